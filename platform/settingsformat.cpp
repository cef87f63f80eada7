#include "settingsformat.h"

#include <QDataStream>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <cstring>

namespace Platform {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octValue(char16_t c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// ---- Writing -------------------------------------------------------------------------------

// A key or section name: letters, digits, "_-." as they are, "/" as "\", other characters up
// to U+00FF as %XX and the rest as %UXXXX.
void escapeKey(QStringView key, QByteArray &out)
{
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kUpperHex[ch / 16];
            out += kUpperHex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kUpperHex[(ch >> shift) & 0xF];
        }
    }
}

// How a value holds an ASCII character: as it is, after a backslash, as it is but in a
// quoted value, or by an escape of its own.
enum class AsciiKind : unsigned char { Plain, Backslashed, Separator, Escaped };
struct AsciiTable
{
    AsciiKind of[128] = {};
    constexpr AsciiTable()
    {
        for (int c = 0; c < 128; ++c)
            of[c] = c < 0x20 || c == 0x7F ? AsciiKind::Escaped : AsciiKind::Plain;
        of[int('"')] = of[int('\\')] = AsciiKind::Backslashed;
        of[int(';')] = of[int(',')] = of[int('=')] = AsciiKind::Separator;
    }
};
constexpr AsciiTable kAscii;

// One value's text: C escapes for control characters, quote and backslash, the text in UTF-8
// (bytes above 0x7E escaped for the "@ByteArray(", "@Variant(" and "@DateTime(" forms, which
// hold Latin-1 bytes), and quotes around it when it holds ";", "," or "=" or begins or ends with a space. A hex
// escape makes the hex digits after it escapes too, so that a reader does not take them in.
bool escapeValue(const QString &str, QByteArray &result)
{
    const bool useCodec = !(str.startsWith(QLatin1String("@ByteArray(")) ||
                            str.startsWith(QLatin1String("@Variant(")) || str.startsWith(QLatin1String("@DateTime(")));
    const qsizetype startPos = result.size();
    const qsizetype size = str.size();
    // Three bytes a character is the most UTF-8 needs; escapes that need more grow the room.
    // The first byte is kept for the opening quote, so that a large value is not moved to
    // make room for it.
    const qsizetype body = startPos + 1;
    qsizetype pos = body;
    result.resize(body + size * 3 + 16);
    char *out = result.data();
    auto room = [&](qsizetype need) {
        if (pos + need > result.size()) {
            result.resize(qMax(result.size() * 3 / 2, pos + need));
            out = result.data();
        }
    };
    auto putHexEscape = [&](char16_t ch) {
        room(8);
        out[pos++] = '\\';
        out[pos++] = 'x';
        char digits[4];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[ch & 0xF];
            ch >>= 4;
        } while (ch);
        while (n)
            out[pos++] = digits[--n];
    };
    auto putPair = [&](char a, char b) {
        out[pos++] = a;
        out[pos++] = b;
    };

    // Characters that only UTF-16 pairs make go through a stateful encoder one at a time, as a
    // lone half of a pair must come out as it always has.
    QStringEncoder encoder(QStringEncoder::Utf8);
    bool encoderHoldsHalf = false;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    bool sawNul = false;
    const char16_t *text = reinterpret_cast<const char16_t *>(str.constData());
    for (qsizetype i = 0; i < size; ++i) {
        // The common case first: printable ASCII that is neither escaped nor quoted.
        // ASCII that needs no more than a backslash before it, and the separators that only
        // make the value quoted; two bytes at the most where three are kept for each.
        if (!escapeNextIfDigit && !encoderHoldsHalf) {
            char *o = out + pos;
            qsizetype j = i;
            bool separators = false;
            for (; j < size; ++j) {
                const char16_t c = text[j];
                if (c >= 0x80)
                    break;
                const AsciiKind kind = kAscii.of[c];
                if (kind == AsciiKind::Plain) {
                    *o++ = char(c);
                } else if (kind == AsciiKind::Backslashed) {
                    *o++ = '\\';
                    *o++ = char(c);
                } else if (kind == AsciiKind::Separator) {
                    separators = true;
                    *o++ = char(c);
                } else {
                    break;
                }
            }
            needsQuotes = needsQuotes || separators;
            pos = o - out;
            i = j;
            if (i >= size)
                break;
        }
        room(16 + (size - i) * 3);
        const char16_t ch = text[i];
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            putHexEscape(ch);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            putPair('\\', '0');
            escapeNextIfDigit = true;
            sawNul = true;
            break;
        case '\a':
            putPair('\\', 'a');
            break;
        case '\b':
            putPair('\\', 'b');
            break;
        case '\f':
            putPair('\\', 'f');
            break;
        case '\n':
            putPair('\\', 'n');
            break;
        case '\r':
            putPair('\\', 'r');
            break;
        case '\t':
            putPair('\\', 't');
            break;
        case '\v':
            putPair('\\', 'v');
            break;
        case '"':
        case '\\':
            putPair('\\', char(ch));
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec)) {
                putHexEscape(ch);
                escapeNextIfDigit = true;
            } else if (!useCodec) {
                out[pos++] = char(ch);
            } else if (encoderHoldsHalf || QChar::isSurrogate(ch)) {
                char *end = encoder.appendToBuffer(out + pos, QStringView(text + i, 1));
                pos = end - out;
                encoderHoldsHalf = QChar::isHighSurrogate(ch);
            } else if (ch < 0x80) {
                out[pos++] = char(ch);
            } else if (ch < 0x800) {
                out[pos++] = char(0xC0 | (ch >> 6));
                out[pos++] = char(0x80 | (ch & 0x3F));
            } else {
                out[pos++] = char(0xE0 | (ch >> 12));
                out[pos++] = char(0x80 | ((ch >> 6) & 0x3F));
                out[pos++] = char(0x80 | (ch & 0x3F));
            }
        }
    }
    if (needsQuotes || (pos > body && (out[body] == ' ' || out[pos - 1] == ' '))) {
        room(1);
        out[startPos] = '"';
        out[pos++] = '"';
        result.truncate(pos);
    } else {
        std::memmove(out + startPos, out + body, size_t(pos - body));
        result.truncate(pos - 1);
    }
    return !sawNul;
}

// A value as text, as the store writes it: strings and numbers as they read ("@" doubled at
// the start, "@String(...)" around one holding a NUL), byte arrays as "@ByteArray(...)",
// rectangles, sizes and points as "@Rect(...)" etc., anything else as a data stream.
QString variantToString(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString result = v.toString();
        if (result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        return result;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        // A date and time in the 5.6 stream, which keeps its time zone; anything else in 4.0's.
        const bool dateTime = v.metaType().id() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return (dateTime ? QLatin1String("@DateTime(") : QLatin1String("@Variant(")) +
               QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    }
}

void escapeValueText(const QVariant &value, QByteArray &block)
{
    // A list of one element is written as that element: it reads back as a data stream.
    if (value.metaType().id() == QMetaType::QStringList ||
        (value.metaType().id() == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            // "@Invalid()" reads as an empty list of strings; an empty text would be a list of one.
            block += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                block += ", ";
            escapeValue(variantToString(list.at(i)), block);
        }
        return;
    }
    // A text is its own form unless it begins with "@" or holds a NUL, which the escape finds
    // on its way: a large one is not searched twice.
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        const qsizetype start = block.size();
        if (!text.startsWith(QLatin1Char('@')) && escapeValue(text, block))
            return;
        block.truncate(start);
    }
    escapeValue(variantToString(value), block);
}

// ---- Reading -------------------------------------------------------------------------------

enum Trait : unsigned char { Space = 1, Special = 2 };

// White space and the characters that end a run of a line: the line ends, the quote, the
// comment mark, the equals sign and the escape.
constexpr unsigned char traitOf(unsigned char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

struct TraitTable
{
    unsigned char of[256] = {};
    constexpr TraitTable()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = traitOf(static_cast<unsigned char>(c));
    }
};
constexpr TraitTable kTraits;

// The next logical line from pos: leading white space and comment lines skipped, quoted and
// escaped line ends kept inside it. Its start, length and the first "=" outside quotes (-1
// without one) are returned; false at the end of the text. With stopAtValue, a line that is
// no section ends at that "=", and pos is left where its value begins.
bool readLine(QByteArrayView data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLen, qsizetype &equalsPos,
              bool stopAtValue)
{
    const qsizetype size = data.size();
    const auto *d = reinterpret_cast<const unsigned char *>(data.data());
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && (kTraits.of[d[lineStart]] & Space))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < size) {
        unsigned char ch = d[i];
        while (!(kTraits.of[ch] & Special)) {
            if (++i == size)
                goto done;
            ch = d[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1) {
                equalsPos = i - 1;
                if (stopAtValue && d[lineStart] != '[')
                    goto done;
            }
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const unsigned char next = d[i++];
                if (i < size) {
                    const unsigned char after = d[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && d[i] != '\n' && d[i] != '\r')
                    ++i;
                while (i < size && (kTraits.of[d[i]] & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

QString unescapeKey(QStringView key)
{
    QString result;
    result.reserve(key.size());
    const qsizetype size = key.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = key[i].unicode();
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (key[i + 1] == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        if (first + digits > size) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        const ushort code = key.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// What "\\" and a letter stand for; 0 where the letter begins no such escape.
struct SimpleEscapeTable
{
    char of[256] = {};
    constexpr SimpleEscapeTable()
    {
        const char pairs[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                 {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        for (const auto &p : pairs)
            of[static_cast<unsigned char>(p[0])] = p[1];
    }
};
constexpr SimpleEscapeTable kSimpleEscapes;

struct ValueStopTable
{
    bool of[256] = {};
    constexpr ValueStopTable()
    {
        of[int('\\')] = of[int('"')] = of[int(',')] = true;
        of[int('\n')] = of[int('\r')] = of[int(';')] = true;
    }
};
constexpr ValueStopTable kValueStops;

// A value's text from its UTF-8 bytes up to the end of its line (a line end or ";" outside
// quotes; their count is left in length): C escapes (\x hex and octal too), quoted parts
// and, outside quotes, commas that make it a list. Spaces at either end of an unquoted part
// are dropped. True for a list, whose parts are in list; otherwise the text is in single.
// The text is decoded as it is unescaped, in one pass: all the syntax is ASCII, so a run of
// other bytes is whole characters of a file of valid UTF-8 (which the start checks).
bool unescapeValue(QByteArrayView str, QString &single, QStringList &list, qsizetype &length)
{
    const char *s = str.data();
    const qsizetype size = str.size();
    // The text never grows: an escape is longer than what it stands for, and UTF-8 takes at
    // least as many bytes as UTF-16 takes units.
    QString current(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(current.data());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype n = 0;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    // A text that ends inside an escape keeps its trailing spaces.
    bool endedInEscape = false;
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    auto chopTrailingSpaces = [&] {
        while (n > chopLimit && (out[n - 1] == ' ' || out[n - 1] == '\t'))
            --n;
    };
    auto skipSpaces = [&] {
        while (i < size && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    skipSpaces();
    while (i < size) {
        const char ch = s[i];
        if (!inQuotes && (ch == '\n' || ch == '\r' || ch == ';'))
            break;
        if (ch == '\\') {
            ++i;
            if (i >= size) {
                endedInEscape = true;
                break;
            }
            const char code = s[i++];
            if (const char simple = kSimpleEscapes.of[static_cast<unsigned char>(code)]) {
                out[n++] = char16_t(simple);
                chopLimit = n;
                continue;
            }
            if (code == 'x') {
                if (i >= size) {
                    endedInEscape = true;
                    break;
                }
                if (isHexDigit(uchar(s[i]))) {
                    char16_t value = 0;
                    while (i < size && hexValue(uchar(s[i])) >= 0)
                        value = char16_t((value << 4) + hexValue(uchar(s[i++])));
                    out[n++] = value;
                    chopLimit = n;
                    continue;
                }
            } else if (octValue(uchar(code)) >= 0) {
                char16_t value = char16_t(octValue(uchar(code)));
                while (i < size && octValue(uchar(s[i])) >= 0)
                    value = char16_t((value << 3) + octValue(uchar(s[i++])));
                out[n++] = value;
                chopLimit = n;
                continue;
            } else if (code == '\n' || code == '\r') {
                if (i < size && (s[i] == '\n' || s[i] == '\r') && s[i] != code)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = n;
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = n;
            }
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces();
            isList = true;
            list.append(QString(reinterpret_cast<const QChar *>(out), n));
            n = 0;
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = n;
        } else {
            // A run up to the next character that means something here (line ends and ";"
            // inside quotes are text).
            do {
                const auto c = static_cast<unsigned char>(s[i]);
                if (c < 0x80) {
                    out[n++] = c;
                    ++i;
                    continue;
                }
                qsizetype j = i + 1;
                while (j < size && static_cast<unsigned char>(s[j]) >= 0x80)
                    ++j;
                QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(out + n), QByteArrayView(s + i, j - i));
                n = reinterpret_cast<char16_t *>(end) - out;
                i = j;
            } while (i < size && !kValueStops.of[static_cast<unsigned char>(s[i])]);
        }
    }
    length = i;
    if (!quoted && !endedInEscape)
        chopTrailingSpaces();
    if (isList) {
        list.append(QString(reinterpret_cast<const QChar *>(out), n));
        return true;
    }
    current.truncate(n);
    single = std::move(current);
    return false;
}

QStringList splitArgs(const QString &s, qsizetype idx)
{
    QStringList result;
    QString item;
    for (++idx; idx < s.size(); ++idx) {
        const QChar c = s.at(idx);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

QVariant stringToVariant(const QString &s)
{
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(QStringView(s).sliced(11).chopped(1).toLatin1());
            if (s.startsWith(QLatin1String("@String(")))
                return QVariant(QStringView(s).sliced(8).chopped(1).toString());
            if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
                const bool dateTime = s.at(1) == QLatin1Char('D');
                QByteArray a = QStringView(s).sliced(dateTime ? 10 : 9).chopped(1).toLatin1();
                QDataStream stream(&a, QIODevice::ReadOnly);
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant result;
                stream >> result;
                return result;
            }
            if (s.startsWith(QLatin1String("@Rect("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 4)
                    return QVariant(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()));
            } else if (s.startsWith(QLatin1String("@Size("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 2)
                    return QVariant(QSize(args[0].toInt(), args[1].toInt()));
            } else if (s.startsWith(QLatin1String("@Point("))) {
                const QStringList args = splitArgs(s, 6);
                if (args.size() == 2)
                    return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
            } else if (s == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.sliced(1));
    }
    return QVariant(s);
}

QVariant listToVariant(const QStringList &l)
{
    QStringList strings = l;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const QString &str = strings.at(i);
        if (!str.startsWith(QLatin1Char('@')))
            continue;
        if (str.size() < 2 || str.at(1) != QLatin1Char('@')) {
            QVariantList variants;
            variants.reserve(l.size());
            for (const QString &each : l)
                variants.append(stringToVariant(each));
            return variants;
        }
        strings[i].remove(0, 1);
    }
    return strings;
}

} // namespace

bool readSettingsText(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    QByteArrayView data(bytes);
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString section;
    qsizetype lineStart = 0, lineLen = 0, equalsPos = -1;
    QString single;
    QStringList list;
    while (readLine(data, pos, lineStart, lineLen, equalsPos, true)) {
        const QByteArrayView line = data.sliced(lineStart, lineLen);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArrayView name = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(name.sliced(1))
                                                                             : unescapeKey(QString::fromUtf8(name));
                section += QLatin1Char('/');
            }
            continue;
        }
        // A line without "=" (a comment, or text the store cannot read) holds no key.
        if (equalsPos < 0)
            continue;
        const QString key =
            section + unescapeKey(QString::fromUtf8(data.sliced(lineStart, equalsPos - lineStart).trimmed()));
        single.clear();
        list.clear();
        qsizetype valueLength = 0;
        const bool isList = unescapeValue(data.sliced(pos), single, list, valueLength);
        pos += valueLength;
        if (isList)
            map.insert(key, listToVariant(list));
        else
            map.insert(key, stringToVariant(single));
    }
    return true;
}

bool writeSettingsText(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Sections in the order of their names, the top level ("General") first.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    bool first = true;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        QByteArray head;
        escapeKey(s.key(), head);
        if (head.isEmpty())
            head = "[General]";
        else if (head.compare("general", Qt::CaseInsensitive) == 0)
            head = "[%General]";
        else
            head = '[' + head + ']';
        if (!first)
            head.prepend('\n');
        first = false;
        head += '\n';
        if (device.write(head) != head.size())
            return false;
        for (auto k = s.value().cbegin(); k != s.value().cend(); ++k) {
            QByteArray block;
            escapeKey(k.key(), block);
            block += '=';
            escapeValueText(k.value(), block);
            block += '\n';
            if (device.write(block) != block.size())
                return false;
        }
    }
    return true;
}

QSettings::Format settingsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), readSettingsText, writeSettingsText, Qt::CaseSensitive);
    return format;
}

} // namespace Platform
