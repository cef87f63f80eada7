#include "compactjson.h"

#include "bytewords.h"

namespace CompactJson {

namespace {

// Deeper texts are rare in an event line; they are written again rather than followed.
constexpr int kMaxDepth = 32;
constexpr int kMaxDigits = 18; // every such integer is a 64-bit one, which Qt keeps exact

class Scanner
{
public:
    explicit Scanner(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool atEnd() const { return m_at == m_end; }

    bool object(int depth, QList<Member> *members)
    {
        if (depth > kMaxDepth || !take('{'))
            return false;
        if (take('}'))
            return true;
        QByteArrayView previous;
        bool first = true;
        do {
            QByteArrayView key;
            if (!keyText(&key))
                return false;
            // Qt keeps an object's keys sorted and each once; for ASCII keys its order is the
            // order of the bytes.
            if (!first && !(previous < key))
                return false;
            first = false;
            previous = key;
            if (!take(':'))
                return false;
            const char *from = m_at;
            if (!value(depth + 1))
                return false;
            if (members)
                members->append(Member{key, QByteArrayView(from, m_at - from)});
        } while (take(','));
        return take('}');
    }

private:
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool value(int depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return object(depth, nullptr);
        case '[':
            return array(depth);
        case '"':
            return text();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return integer();
        }
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth || !take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!value(depth + 1))
                return false;
        } while (take(','));
        return take(']');
    }

    bool word(QByteArrayView expected)
    {
        if (m_end - m_at < expected.size() || QByteArrayView(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }

    bool integer()
    {
        const bool negative = take('-');
        const char *digits = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        const qsizetype count = m_at - digits;
        if (count < 1 || count > kMaxDigits)
            return false;
        // "01" is no JSON, and "-0" is written back as "0".
        if (*digits == '0' && (count > 1 || negative))
            return false;
        // A fraction or an exponent is a floating-point number, which Qt writes in a form of
        // its own.
        return m_at == m_end || (*m_at != '.' && *m_at != 'e' && *m_at != 'E');
    }

    bool keyText(QByteArrayView *key)
    {
        if (!take('"'))
            return false;
        const char *from = m_at;
        m_at = plainAsciiEnd(m_at, m_end);
        // Anything but the closing quote (a backslash, a control character, a byte that is no
        // ASCII, the end) leaves a key that is not taken as it stands.
        if (m_at == m_end || *m_at != '"')
            return false;
        *key = QByteArrayView(from, m_at - from);
        ++m_at;
        return true;
    }

    bool text()
    {
        if (!take('"'))
            return false;
        for (;;) {
            // A text in another script is mostly sequences one after the other.
            while (m_at != m_end && static_cast<unsigned char>(*m_at) >= 0x80) {
                if (!utf8Sequence())
                    return false;
            }
            m_at = plainAsciiEnd(m_at, m_end);
            if (m_at == m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (m_end - m_at < 2)
                    return false;
                switch (m_at[1]) {
                case '"':
                case '\\':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    m_at += 2;
                    continue;
                default:
                    return false; // "\/" and "\u..." are written back in another form
                }
            }
            // A control character or delete is escaped by the writer.
            if (c < 0x80 || !utf8Sequence())
                return false;
        }
    }

    // The first byte from at on that is no printable ASCII, or is a quote or a backslash; end
    // when there is none. Eight bytes at a time while they last: keys and most texts of an
    // event line are ASCII.
    static const char *plainAsciiEnd(const char *at, const char *end)
    {
        using namespace ByteWords;
        for (; end - at >= kSize; at += kSize) {
            const quint64 word = load(at);
            const quint64 marks =
                nonAscii(word) | below(word, 0x20) | equal(word, '"') | equal(word, '\\') | equal(word, 0x7f);
            if (marks)
                return at + firstMarked(marks);
        }
        for (; at != end; ++at) {
            const unsigned char c = static_cast<unsigned char>(*at);
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
                break;
        }
        return at;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate,
    // nothing above U+10FFFF); a malformed one would be replaced when read.
    bool utf8Sequence()
    {
        const unsigned char lead = static_cast<unsigned char>(*m_at);
        int length = 0;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (m_end - m_at < length)
            return false;
        const unsigned char second = static_cast<unsigned char>(m_at[1]);
        if (second < low || second > high)
            return false;
        for (int i = 2; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(m_at[i]);
            if (next < 0x80 || next > 0xbf)
                return false;
        }
        m_at += length;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

std::optional<QList<Member>> members(QByteArrayView text)
{
    Scanner scanner(text);
    QList<Member> found;
    // An event line has about a dozen members: room for them at once, not grown one by one.
    found.reserve(16);
    if (!scanner.object(0, &found) || !scanner.atEnd())
        return std::nullopt;
    return found;
}

} // namespace CompactJson
