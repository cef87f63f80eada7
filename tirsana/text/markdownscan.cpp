/*
 * Finds marked-up ranges in a text, one per call of next(), from left to right. The character at a
 * position picks the helper that tries to match there; it returns a whole match or nothing, and
 * then the scan moves on by one character. Helpers look ahead through cursors that remember their
 * last answer, so a long row of openers that never close does not rescan the same stretch.
 */
#include "tirsana/text/markdownscan.h"

namespace tirsana::text {

namespace {
constexpr char16_t lineFeed = u'\n';

// The blanks that end a link target: ASCII white space only, characters above 127 never count.
bool isBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

MarkupMatch matched(Markup kind, qsizetype start, qsizetype contentStart, qsizetype contentEnd, qsizetype end)
{
    MarkupMatch m;
    m.kind = kind;
    m.start = start;
    m.contentStart = contentStart;
    m.contentEnd = contentEnd;
    m.end = end;
    return m;
}
} // namespace

// Returns the text's size when nothing matches. No position from scannedFrom up to found satisfies
// the predicate, so the remembered answer holds for any `from` in that span. This needs a separate
// cursor for each predicate.
template <typename Pred> qsizetype MarkdownScanner::nextWhere(Cursor &cursor, qsizetype from, Pred is) const
{
    if (cursor.found >= 0 && from >= cursor.scannedFrom && from <= cursor.found)
        return cursor.found;
    qsizetype at = from;
    while (at < m_text.size() && !is(at))
        ++at;
    cursor.scannedFrom = from;
    cursor.found = at;
    return at;
}

std::optional<MarkupMatch> MarkdownScanner::next()
{
    const qsizetype n = m_text.size();
    for (qsizetype i = m_pos; i < n; ++i) {
        std::optional<MarkupMatch> m;
        switch (m_text[i].unicode()) {
        case u'>':
            if (i == 0 || m_text[i - 1] == lineFeed)
                m = quoteAt(i);
            break;
        case u'`':
            // An unclosed fence can still yield Mono: in "```a`" positions 0 and 1 fail on empty
            // content, and position 2 matches up to 5.
            m = preAt(i);
            if (!m)
                m = delimitedAt(i, Markup::Mono, u'`', 1, m_mono);
            break;
        case u'*':
            m = delimitedAt(i, Markup::Bold, u'*', 2, m_bold);
            break;
        case u'_':
            m = delimitedAt(i, Markup::Italic, u'_', 2, m_italic);
            break;
        case u'-':
            m = delimitedAt(i, Markup::Underline, u'-', 2, m_underline);
            break;
        case u'~':
            m = delimitedAt(i, Markup::Strike, u'~', 2, m_strike);
            break;
        case u'|':
            m = delimitedAt(i, Markup::Spoiler, u'|', 2, m_spoiler);
            break;
        case u'[':
            m = linkAt(i);
            break;
        default:
            break;
        }
        if (m) {
            // Resuming at the end keeps matches from overlapping, so markup inside a match is not
            // reported separately.
            m_pos = m->end;
            return m;
        }
    }
    m_pos = n;
    return std::nullopt;
}

std::optional<MarkupMatch> MarkdownScanner::quoteAt(qsizetype i)
{
    const qsizetype n = m_text.size();
    qsizetype end = i;
    // Adjacent lines that start with ">" form one quote, marks and last line feed included: ">
    // a\n> b\nc" gives 0 to 8.
    while (end < n && m_text[end] == u'>') {
        qsizetype nl = m_text.indexOf(QChar(lineFeed), end);
        if (nl < 0)
            nl = n;
        end = nl < n ? nl + 1 : n;
    }
    return matched(Markup::Quote, i, i, end, end);
}

std::optional<MarkupMatch> MarkdownScanner::preAt(qsizetype i)
{
    const qsizetype n = m_text.size();
    auto isFence = [this, n](qsizetype k) {
        return k + 2 < n && m_text[k] == u'`' && m_text[k + 1] == u'`' && m_text[k + 2] == u'`';
    };
    if (!isFence(i))
        return std::nullopt;
    const qsizetype close = nextWhere(m_fence, i + 3, isFence);
    if (close >= n)
        return std::nullopt;
    return matched(Markup::Pre, i, i + 3, close, close + 3);
}

std::optional<MarkupMatch> MarkdownScanner::delimitedAt(qsizetype i, Markup kind, QChar marker, int width,
                                                        Cursor &stops)
{
    const qsizetype n = m_text.size();
    for (int k = 1; k < width; ++k) {
        if (i + k >= n || m_text[i + k] != marker)
            return std::nullopt;
    }
    const qsizetype open = i + width;
    // The content holds neither a line feed nor the marker, so it can only end at the first of them.
    const qsizetype stop =
        nextWhere(stops, open, [this, marker](qsizetype k) { return m_text[k] == marker || m_text[k] == lineFeed; });
    // Empty content is refused, so "***a**" fails at 0 and matches from 1. The second test also
    // covers a stop at the text's end and keeps the loop below in range.
    if (stop == open || stop + width > n)
        return std::nullopt;
    for (int k = 0; k < width; ++k) {
        if (m_text[stop + k] != marker)
            return std::nullopt;
    }
    return matched(kind, i, open, stop, stop + width);
}

std::optional<MarkupMatch> MarkdownScanner::linkAt(qsizetype i)
{
    const qsizetype n = m_text.size();
    const qsizetype close = nextWhere(m_bracket, i + 1, [this](qsizetype k) { return m_text[k] == u']'; });
    if (close == i + 1 || close + 1 >= n || m_text[close + 1] != u'(')
        return std::nullopt;
    const qsizetype target = close + 2;
    const qsizetype runEnd = nextWhere(m_blank, target, [this](qsizetype k) { return isBlank(m_text[k].unicode()); });
    // The last ")" depends only on where the run ends, so links that share a run search for it
    // once.
    if (runEnd != m_runEnd) {
        // The target takes the longest stretch of the run that ends in ")".
        m_runEnd = runEnd;
        m_runLastParen = -1;
        for (qsizetype k = runEnd - 1; k >= 0 && !isBlank(m_text[k].unicode()); --k) {
            if (m_text[k] == u')') {
                m_runLastParen = k;
                break;
            }
        }
    }
    // The backward search may pass the target's start; a ")" found there, or one that leaves the
    // target empty, makes no link. In "[a](x)(y)" the target is "x)(y".
    if (m_runLastParen < target + 1)
        return std::nullopt;
    MarkupMatch m = matched(Markup::Link, i, i + 1, close, m_runLastParen + 1);
    m.targetStart = target;
    m.targetEnd = m_runLastParen;
    return m;
}

} // namespace tirsana::text
