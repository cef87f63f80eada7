#include "tirsana/text/formatter.h"

#include <iterator>
#include <optional>
#include <vector>

namespace tirsana::text {

QString stripTags(const QString &input)
{
    QString out;
    out.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype close = input.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0)
                i = close;
            continue;
        }
        if (c == QLatin1Char('>'))
            continue;
        out.append(c);
    }
    return out;
}

namespace {
// Each conversion is one pass over the text that copies what it does not replace. Every search
// of a pass moves forward only, so a text of thousands of tags that never close costs as much
// as one of closed pairs.
//
// Tag names compare without case the way they always have: besides ASCII case, the Kelvin sign
// stands for "k" and the long s for "s". White space inside a tag is ASCII only.
char16_t folded(char16_t u)
{
    if (u >= u'A' && u <= u'Z')
        return char16_t(u + 32);
    if (u == 0x212A)
        return u'k';
    if (u == 0x017F)
        return u's';
    return u;
}

bool isSpace(char16_t u)
{
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isQuote(char16_t u)
{
    return u == u'"' || u == u'\'';
}

// Whether `name` (lower-case ASCII) follows at `at`.
bool nameAt(QStringView text, qsizetype at, QLatin1String name)
{
    if (at + name.size() > text.size())
        return false;
    const char16_t *d = text.utf16() + at;
    for (qsizetype k = 0; k < name.size(); ++k) {
        if (folded(d[k]) != char16_t(name.at(k).unicode()))
            return false;
    }
    return true;
}

struct Closer
{
    qsizetype start = -1;
    qsizetype end = -1;
};

// A text read by position, without the bounds checks of QStringView::at.
struct Text
{
    explicit Text(const QString &s) : view(s), d(reinterpret_cast<const char16_t *>(s.utf16())), n(s.size()) {}
    QStringView view;
    const char16_t *d;
    qsizetype n;

    // The first `c` at or after `from`, or -1.
    qsizetype find(char16_t c, qsizetype from) const
    {
        for (qsizetype i = from; i < n; ++i) {
            if (d[i] == c)
                return i;
        }
        return -1;
    }
    // The end of "</", blanks, the name and ">" at `at`, or -1.
    qsizetype closerEndAt(qsizetype at, QLatin1String name) const
    {
        if (at + 1 >= n || d[at] != u'<' || d[at + 1] != u'/')
            return -1;
        qsizetype k = at + 2;
        while (k < n && isSpace(d[k]))
            ++k;
        if (!nameAt(view, k, name))
            return -1;
        k += name.size();
        return k < n && d[k] == u'>' ? k + 1 : -1;
    }
    // The first closing tag of `name` at or after `from`.
    Closer firstCloser(qsizetype from, QLatin1String name) const
    {
        for (qsizetype at = from; at + 1 < n; ++at) {
            if (d[at] != u'<' || d[at + 1] != u'/')
                continue;
            const qsizetype end = closerEndAt(at, name);
            if (end >= 0)
                return {at, end};
        }
        return {};
    }
    // The first "<" and name at or after `from`, or -1.
    qsizetype nextOpener(qsizetype from, QLatin1String name) const
    {
        const char16_t first = char16_t(name.front().unicode());
        for (qsizetype at = from; at + 1 < n; ++at) {
            if (d[at] == u'<' && folded(d[at + 1]) == first && nameAt(view, at + 1, name))
                return at;
        }
        return -1;
    }
};

// The names of the tags that come in pairs, and of the paragraph's closer.
const QLatin1String closerNames[] = {
    QLatin1String("pre"),    QLatin1String("b"),    QLatin1String("strong"), QLatin1String("i"),
    QLatin1String("em"),     QLatin1String("u"),    QLatin1String("s"),      QLatin1String("del"),
    QLatin1String("strike"), QLatin1String("code"), QLatin1String("a"),      QLatin1String("blockquote"),
    QLatin1String("p"),
};

// The closing tags a text holds at all, and whether it holds a ">": a pass whose tag needs one
// that is missing cannot match, so it is skipped without a scan of its own.
struct Presence
{
    explicit Presence(const QString &input)
    {
        const Text text(input);
        for (qsizetype at = 0; at < text.n; ++at) {
            const char16_t c = text.d[at];
            if (c == u'>') {
                gt = true;
            } else if (c == u'<' && at + 1 < text.n && text.d[at + 1] == u'/') {
                qsizetype from = at + 2;
                while (from < text.n && isSpace(text.d[from]))
                    ++from;
                qsizetype end = from;
                while (end < text.n && end - from <= 10 && folded(text.d[end]) >= u'a' && folded(text.d[end]) <= u'z')
                    ++end;
                if (end == from || end >= text.n || text.d[end] != u'>')
                    continue;
                for (std::size_t k = 0; k < std::size(closerNames); ++k) {
                    if (closerNames[k].size() == end - from && nameAt(text.view, from, closerNames[k]))
                        closers |= 1u << k;
                }
            }
        }
    }
    bool closes(QLatin1String name) const
    {
        for (std::size_t k = 0; k < std::size(closerNames); ++k) {
            if (closerNames[k] == name)
                return closers & (1u << k);
        }
        return false;
    }
    quint32 closers = 0;
    bool gt = false;
};

// The first entry of a list in text order at or after a position, for positions asked in
// growing order: the cursor only moves forward.
template <typename T, qsizetype (*position)(const T &)> class Forward
{
public:
    explicit Forward(const std::vector<T> &list) : m_list(list) {}
    const T *atOrAfter(qsizetype from)
    {
        while (m_next < m_list.size() && position(m_list[m_next]) < from)
            ++m_next;
        return m_next < m_list.size() ? &m_list[m_next] : nullptr;
    }

private:
    const std::vector<T> &m_list;
    std::size_t m_next = 0;
};

qsizetype itself(const qsizetype &at)
{
    return at;
}

qsizetype closerStart(const Closer &closer)
{
    return closer.start;
}

using ForwardPositions = Forward<qsizetype, itself>;
using ForwardClosers = Forward<Closer, closerStart>;

// The text being rewritten by one pass: what the pass leaves is copied as it goes.
class Rewrite
{
public:
    explicit Rewrite(const QString &input) : m_input(input) {}
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        if (m_out.isNull())
            m_out.reserve(m_input.size());
        m_out += QStringView(m_input).mid(m_copied, from - m_copied);
        m_out += with;
        m_copied = to;
    }
    qsizetype copied() const { return m_copied; }
    // The new text, or none when the pass replaced nothing.
    std::optional<QString> result()
    {
        if (m_out.isNull())
            return std::nullopt;
        m_out += QStringView(m_input).mid(m_copied);
        return std::move(m_out);
    }

private:
    const QString &m_input;
    QString m_out;
    qsizetype m_copied = 0;
};

// The replacement of a tag pair: the content and the rule's marker.
using Convert = QString (*)(QStringView content, QLatin1String marker);

QString wrapped(QStringView content, QLatin1String marker)
{
    QString out;
    out.reserve(content.size() + 2 * marker.size());
    out += marker;
    out += content;
    out += marker;
    return out;
}

// Every "<name…>content</name>" (the opening tag up to its first ">", the content up to the
// first closing tag after it) replaced by convert(content, marker). Once an opening tag finds
// no ">" or no closing tag after it, no later one can, so the pass ends there.
std::optional<QString> replacePairs(const QString &input, QLatin1String name, Convert convert, QLatin1String marker)
{
    const Text text(input);
    Rewrite rewrite(input);
    for (qsizetype at = text.nextOpener(0, name); at >= 0; at = text.nextOpener(rewrite.copied(), name)) {
        const qsizetype gt = text.find(u'>', at + 1 + name.size());
        if (gt < 0)
            break;
        const Closer closer = text.firstCloser(gt + 1, name);
        if (closer.start < 0)
            break;
        rewrite.replace(at, closer.end, convert(text.view.mid(gt + 1, closer.start - gt - 1), marker));
    }
    return rewrite.result();
}

// Every "<br>" and "<br/>" (blanks allowed before the "/" or ">") by a line feed.
std::optional<QString> replaceBreaks(const QString &input)
{
    const Text text(input);
    Rewrite rewrite(input);
    for (qsizetype at = text.nextOpener(0, QLatin1String("br")); at >= 0;
         at = text.nextOpener(qMax(at + 1, rewrite.copied()), QLatin1String("br"))) {
        qsizetype k = at + 3;
        while (k < text.n && isSpace(text.d[k]))
            ++k;
        if (k < text.n && text.d[k] == u'/')
            ++k;
        if (k < text.n && text.d[k] == u'>')
            rewrite.replace(at, k + 1, u"\n");
    }
    return rewrite.result();
}

// Every "<p…>" up to its first ">" dropped.
std::optional<QString> dropParagraphOpeners(const QString &input)
{
    const Text text(input);
    Rewrite rewrite(input);
    for (qsizetype at = text.nextOpener(0, QLatin1String("p")); at >= 0;
         at = text.nextOpener(rewrite.copied(), QLatin1String("p"))) {
        const qsizetype gt = text.find(u'>', at + 2);
        if (gt < 0)
            break;
        rewrite.replace(at, gt + 1, {});
    }
    return rewrite.result();
}

// Every "</p>" (blanks allowed after the "/") by two line feeds.
std::optional<QString> replaceParagraphClosers(const QString &input)
{
    const Text text(input);
    Rewrite rewrite(input);
    for (Closer closer = text.firstCloser(0, QLatin1String("p")); closer.start >= 0;
         closer = text.firstCloser(closer.end, QLatin1String("p")))
        rewrite.replace(closer.start, closer.end, u"\n\n");
    return rewrite.result();
}

struct Anchor
{
    qsizetype href = 0; // where "href=" starts
    qsizetype urlStart = 0;
    qsizetype urlEnd = 0;    // the quote that ends the address
    qsizetype textStart = 0; // after the opening tag's ">"
    Closer closer;
};

qsizetype anchorHref(const Anchor &a)
{
    return a.href;
}

// Every "<a…href="url"…>text</a>" replaced by "[text](url)". The opening tag takes the last
// href= before its first ">" that leads to a whole link; the address runs to the next quote of
// either kind (and may hold a ">"), the tag to the first ">" after that quote, the text to the
// first "</a>" after the tag. Whether an href= leads to a whole link depends on its position
// only, so each is worked out once.
std::optional<QString> replaceAnchors(const QString &input)
{
    const Text text(input);
    std::vector<qsizetype> gts, quotes, hrefs, openers;
    std::vector<Closer> closers;
    for (qsizetype i = 0; i < text.n; ++i) {
        const char16_t c = text.d[i];
        if (c == u'>') {
            gts.push_back(i);
        } else if (isQuote(c)) {
            quotes.push_back(i);
        } else if (c == u'<') {
            if (nameAt(text.view, i + 1, QLatin1String("a")))
                openers.push_back(i);
            const qsizetype end = text.closerEndAt(i, QLatin1String("a"));
            if (end >= 0)
                closers.push_back({i, end});
        } else if ((c == u'h' || c == u'H') && i + 5 < text.n && isQuote(text.d[i + 5]) &&
                   nameAt(text.view, i, QLatin1String("href="))) {
            hrefs.push_back(i);
        }
    }
    if (openers.empty() || closers.empty())
        return std::nullopt;

    std::vector<Anchor> whole; // in the order of their href=
    ForwardPositions nextQuote(quotes), nextGt(gts);
    ForwardClosers nextCloser(closers);
    for (const qsizetype href : hrefs) {
        Anchor a;
        a.href = href;
        a.urlStart = href + 6;
        const qsizetype *urlEnd = nextQuote.atOrAfter(a.urlStart);
        if (!urlEnd)
            break;
        a.urlEnd = *urlEnd;
        if (a.urlEnd == a.urlStart)
            continue;
        const qsizetype *gt = nextGt.atOrAfter(a.urlEnd + 1);
        if (!gt)
            break;
        a.textStart = *gt + 1;
        const Closer *closer = nextCloser.atOrAfter(a.textStart);
        if (!closer)
            break;
        a.closer = *closer;
        whole.push_back(a);
    }

    Rewrite rewrite(input);
    ForwardPositions firstGt(gts);
    Forward<Anchor, anchorHref> firstAnchorAfter(whole);
    for (const qsizetype at : openers) {
        if (at < rewrite.copied())
            continue;
        const qsizetype *gt = firstGt.atOrAfter(at + 2);
        if (!gt)
            break;
        // The last whole link whose href= lies inside this opening tag.
        const Anchor *after = firstAnchorAfter.atOrAfter(*gt);
        const std::size_t next = after ? std::size_t(after - whole.data()) : whole.size();
        if (next == 0 || whole[next - 1].href < at + 2)
            continue;
        const Anchor *a = &whole[next - 1];
        QString link;
        link.reserve(a->closer.start - a->textStart + a->urlEnd - a->urlStart + 4);
        link += QLatin1Char('[');
        link += text.view.mid(a->textStart, a->closer.start - a->textStart);
        link += QLatin1String("](");
        link += text.view.mid(a->urlStart, a->urlEnd - a->urlStart);
        link += QLatin1Char(')');
        rewrite.replace(at, a->closer.end, link);
    }
    return rewrite.result();
}

QString codeBlock(QStringView content, QLatin1String)
{
    const QString inner = content.trimmed().toString();
    QString language;
    const qsizetype code = inner.indexOf(QLatin1String("<code"));
    if (code >= 0) {
        const qsizetype close = inner.indexOf(QLatin1Char('>'), code);
        if (close >= 0) {
            const QString tag = inner.mid(code, close - code);
            const qsizetype lang = tag.indexOf(QLatin1String("language-"));
            if (lang >= 0) {
                const QString rest = tag.mid(lang + 9);
                qsizetype stop = -1;
                for (qsizetype i = 0; i < rest.size() && stop < 0; ++i) {
                    const QChar c = rest.at(i);
                    if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(' '))
                        stop = i;
                }
                if (stop > 0)
                    language = rest.left(stop);
            }
        }
    }
    return QStringLiteral("\n```") + language + QLatin1Char('\n') + stripTags(inner) + QStringLiteral("\n```\n");
}

QString quoteBlock(QStringView content, QLatin1String)
{
    QStringList lines = content.trimmed().toString().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("> "));
    return lines.join(QLatin1Char('\n'));
}

struct PairRule
{
    QLatin1String name;
    Convert convert;
    QLatin1String marker;
};
} // namespace

QString toMarkdownHtml(const QString &input)
{
    // In this order: a later pass may match what an earlier one left.
    static const PairRule beforeLinks[] = {
        {QLatin1String("pre"), codeBlock, {}},
        {QLatin1String("b"), wrapped, QLatin1String("**")},
        {QLatin1String("strong"), wrapped, QLatin1String("**")},
        {QLatin1String("i"), wrapped, QLatin1String("__")},
        {QLatin1String("em"), wrapped, QLatin1String("__")},
        {QLatin1String("u"), wrapped, QLatin1String("--")},
        {QLatin1String("s"), wrapped, QLatin1String("~~")},
        {QLatin1String("del"), wrapped, QLatin1String("~~")},
        {QLatin1String("strike"), wrapped, QLatin1String("~~")},
        {QLatin1String("code"), wrapped, QLatin1String("`")},
    };
    QString text = input;
    std::optional<Presence> present(std::in_place, text);
    const auto apply = [&](std::optional<QString> changed) {
        if (!changed)
            return;
        text = std::move(*changed);
        present.emplace(text);
    };
    for (const PairRule &rule : beforeLinks) {
        if (present->closes(rule.name))
            apply(replacePairs(text, rule.name, rule.convert, rule.marker));
    }
    if (present->closes(QLatin1String("a")))
        apply(replaceAnchors(text));
    if (present->closes(QLatin1String("blockquote")))
        apply(replacePairs(text, QLatin1String("blockquote"), quoteBlock, {}));
    if (present->gt)
        apply(replaceBreaks(text));
    if (present->gt)
        apply(dropParagraphOpeners(text));
    if (present->closes(QLatin1String("p")))
        apply(replaceParagraphClosers(text));
    return text.trimmed();
}

} // namespace tirsana::text
