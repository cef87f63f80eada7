#include "tirsana/text/formatter.h"

#include <algorithm>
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
// Each conversion is one pass over the text that copies what it does not replace. A pass finds
// its tags by searches that only move forward, so a text of thousands of tags that never close
// costs as much as one of closed pairs.
//
// Tag names compare without case the way they always have: besides ASCII case, the Kelvin sign
// stands for "k" and the long s for "s". White space inside a closing tag is ASCII only.
bool letterIs(QChar c, char lower)
{
    const char16_t u = c.unicode();
    if (u == char16_t(lower) || u == char16_t(lower - 'a' + 'A'))
        return true;
    return (lower == 'k' && u == 0x212A) || (lower == 's' && u == 0x017F);
}

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Whether `name` (lower-case ASCII) follows at `at`.
bool nameAt(QStringView text, qsizetype at, QLatin1String name)
{
    if (at + name.size() > text.size())
        return false;
    for (qsizetype k = 0; k < name.size(); ++k) {
        if (!letterIs(text.at(at + k), name.at(k).toLatin1()))
            return false;
    }
    return true;
}

// "<" and the name at `at`.
bool openerAt(QStringView text, qsizetype at, QLatin1String name)
{
    return text.at(at) == QLatin1Char('<') && nameAt(text, at + 1, name);
}

// The end of "</", blanks, the name and ">" at `at`, or -1.
qsizetype closerEndAt(QStringView text, qsizetype at, QLatin1String name)
{
    if (at + 1 >= text.size() || text.at(at) != QLatin1Char('<') || text.at(at + 1) != QLatin1Char('/'))
        return -1;
    qsizetype k = at + 2;
    while (k < text.size() && isSpace(text.at(k)))
        ++k;
    if (!nameAt(text, k, name))
        return -1;
    k += name.size();
    return k < text.size() && text.at(k) == QLatin1Char('>') ? k + 1 : -1;
}

struct Closer
{
    qsizetype start = -1;
    qsizetype end = -1;
};

// The first closing tag of `name` at or after `from`.
Closer firstCloser(QStringView text, qsizetype from, QLatin1String name)
{
    for (qsizetype at = text.indexOf(QLatin1String("</"), from); at >= 0;
         at = text.indexOf(QLatin1String("</"), at + 1)) {
        const qsizetype end = closerEndAt(text, at, name);
        if (end >= 0)
            return {at, end};
    }
    return {};
}

// The next "<" and name at or after `from`, or -1.
qsizetype nextOpener(QStringView text, qsizetype from, QLatin1String name)
{
    for (qsizetype at = text.indexOf(QLatin1Char('<'), from); at >= 0;
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        if (openerAt(text, at, name))
            return at;
    }
    return -1;
}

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
// first closing tag after it) replaced by convert(content, marker). Once an opening tag finds no ">"
// or no closing tag after it, no later one can, so the pass ends there.
QString replacePairs(const QString &input, QLatin1String name, Convert convert, QLatin1String marker)
{
    const QStringView text(input);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = nextOpener(text, 0, name); at >= 0; at = nextOpener(text, copied, name)) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), at + 1 + name.size());
        if (gt < 0)
            break;
        const Closer closer = firstCloser(text, gt + 1, name);
        if (closer.start < 0)
            break;
        if (out.isNull())
            out.reserve(input.size());
        out += text.mid(copied, at - copied);
        out += convert(text.mid(gt + 1, closer.start - gt - 1), marker);
        copied = closer.end;
    }
    if (copied == 0)
        return input;
    out += text.mid(copied);
    return out;
}

// Every "<p…>" up to its first ">" dropped.
QString dropParagraphOpeners(const QString &input)
{
    const QStringView text(input);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = nextOpener(text, 0, QLatin1String("p")); at >= 0;
         at = nextOpener(text, copied, QLatin1String("p"))) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), at + 2);
        if (gt < 0)
            break;
        if (out.isNull())
            out.reserve(input.size());
        out += text.mid(copied, at - copied);
        copied = gt + 1;
    }
    if (copied == 0)
        return input;
    out += text.mid(copied);
    return out;
}

// Every tag that `endAt` (given the text and the position of a "<") accepts, up to the end it
// answers, replaced by `replacement`.
template<typename EndAt>
QString replaceTags(const QString &input, QLatin1String replacement, EndAt endAt)
{
    const QStringView text(input);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at + 1)) {
        const qsizetype end = endAt(text, at);
        if (end < 0)
            continue;
        if (out.isNull())
            out.reserve(input.size());
        out += text.mid(copied, at - copied);
        out += replacement;
        copied = end;
        at = end - 1;
    }
    if (copied == 0)
        return input;
    out += text.mid(copied);
    return out;
}

// Every "<br>" and "<br/>" (blanks allowed before the "/" or ">") by a line feed.
QString replaceBreaks(const QString &input)
{
    return replaceTags(input, QLatin1String("\n"), [](QStringView text, qsizetype at) -> qsizetype {
        if (!nameAt(text, at + 1, QLatin1String("br")))
            return -1;
        qsizetype k = at + 3;
        while (k < text.size() && isSpace(text.at(k)))
            ++k;
        if (k < text.size() && text.at(k) == QLatin1Char('/'))
            ++k;
        return k < text.size() && text.at(k) == QLatin1Char('>') ? k + 1 : -1;
    });
}

// Every "</p>" (blanks allowed after the "/") by two line feeds.
QString replaceParagraphClosers(const QString &input)
{
    return replaceTags(input, QLatin1String("\n\n"), [](QStringView text, qsizetype at) {
        return closerEndAt(text, at, QLatin1String("p"));
    });
}

// The first position in the sorted `positions` at or after `from`, or -1.
qsizetype firstAtOrAfter(const std::vector<qsizetype> &positions, qsizetype from)
{
    const auto it = std::lower_bound(positions.cbegin(), positions.cend(), from);
    return it == positions.cend() ? -1 : *it;
}

struct Anchor
{
    qsizetype href = 0;      // where "href=" starts
    qsizetype urlStart = 0;
    qsizetype urlEnd = 0;    // the quote that ends the address
    qsizetype textStart = 0; // after the opening tag's ">"
    Closer closer;
};

// Every "<a…href="url"…>text</a>" replaced by "[text](url)". The opening tag takes the last
// href= before its first ">" that leads to a whole link; the address runs to the next quote of
// either kind (and may hold a ">"), the tag to the first ">" after that quote, the text to the
// first "</a>" after the tag. Whether an href= leads to a whole link depends on its position
// only, so each is worked out once, from sorted positions.
QString replaceAnchors(const QString &input)
{
    const QStringView text(input);
    std::vector<qsizetype> gts, quotes, hrefs, openers;
    std::vector<Closer> closers;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('>')) {
            gts.push_back(i);
        } else if (isQuote(c)) {
            quotes.push_back(i);
        } else if (c == QLatin1Char('<')) {
            if (nameAt(text, i + 1, QLatin1String("a")))
                openers.push_back(i);
            const qsizetype end = closerEndAt(text, i, QLatin1String("a"));
            if (end >= 0)
                closers.push_back({i, end});
        } else if (nameAt(text, i, QLatin1String("href=")) && i + 5 < text.size() && isQuote(text.at(i + 5))) {
            hrefs.push_back(i);
        }
    }
    if (openers.empty() || closers.empty())
        return input;

    std::vector<Anchor> whole; // in the order of their href=
    for (const qsizetype href : hrefs) {
        Anchor a;
        a.href = href;
        a.urlStart = href + 6;
        a.urlEnd = firstAtOrAfter(quotes, a.urlStart);
        if (a.urlEnd <= a.urlStart)
            continue;
        const qsizetype gt = firstAtOrAfter(gts, a.urlEnd + 1);
        if (gt < 0)
            continue;
        a.textStart = gt + 1;
        const auto closer = std::lower_bound(closers.cbegin(), closers.cend(), a.textStart,
                                             [](const Closer &c, qsizetype from) { return c.start < from; });
        if (closer == closers.cend())
            continue;
        a.closer = *closer;
        whole.push_back(a);
    }

    QString out;
    qsizetype copied = 0;
    for (const qsizetype at : openers) {
        if (at < copied)
            continue;
        const qsizetype firstGt = firstAtOrAfter(gts, at + 2);
        if (firstGt < 0)
            break;
        // The last whole link whose href= lies inside this opening tag.
        const auto after = std::lower_bound(whole.cbegin(), whole.cend(), firstGt,
                                            [](const Anchor &a, qsizetype gt) { return a.href < gt; });
        if (after == whole.cbegin())
            continue;
        const Anchor &a = *(after - 1);
        if (a.href < at + 2)
            continue;
        if (out.isNull())
            out.reserve(input.size());
        out += text.mid(copied, at - copied);
        out += QLatin1Char('[');
        out += text.mid(a.textStart, a.closer.start - a.textStart);
        out += QLatin1String("](");
        out += text.mid(a.urlStart, a.urlEnd - a.urlStart);
        out += QLatin1Char(')');
        copied = a.closer.end;
    }
    if (copied == 0)
        return input;
    out += text.mid(copied);
    return out;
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
    for (const PairRule &rule : beforeLinks)
        text = replacePairs(text, rule.name, rule.convert, rule.marker);
    text = replaceAnchors(text);
    text = replacePairs(text, QLatin1String("blockquote"), quoteBlock, {});
    text = replaceBreaks(text);
    text = dropParagraphOpeners(text);
    text = replaceParagraphClosers(text);
    return text.trimmed();
}

} // namespace tirsana::text
