#pragma once

#include <QStringView>
#include <optional>

namespace tirsana::text {

// The kinds of markup, in the order in which they are tried at one position.
enum class Markup { Quote, Pre, Bold, Mono, Italic, Underline, Strike, Spoiler, Link };

struct MarkupMatch
{
    Markup kind = Markup::Quote;
    qsizetype start = 0; // the whole match, in UTF-16 units of the scanned text
    qsizetype end = 0;
    qsizetype contentStart = 0; // the content (for a link: its text; for a quote: the whole match)
    qsizetype contentEnd = 0;
    qsizetype targetStart = 0; // a link's target
    qsizetype targetEnd = 0;
};

// Finds the successive non-overlapping matches of the lightweight markup, left to right; at
// one position the kinds are tried in the order of Markup and the first that fits wins:
//   a run of lines that each begin with ">" (taking the line feed of each),
//   ```content``` (may span lines),
//   **content**, `content`, __content__, --content--, ~~content~~, ||content|| (content not
//   empty, without a line feed and without the marker's character),
//   [text](target) (text not empty and without "]"; target the longest run of non-blank
//   characters that ends in ")").
// Each "next stop" is found by a cursor that only moves forward, so one pass over a text
// costs time linear in its length whatever the markup, also for openers that never close.
class MarkdownScanner
{
public:
    explicit MarkdownScanner(QStringView text) : m_text(text) {}

    std::optional<MarkupMatch> next();

private:
    // The first position at or after `from` where `is` holds, or the text's size. Queries come
    // with growing `from`, so the cursor's last answer usually still holds.
    struct Cursor
    {
        qsizetype scannedFrom = 0;
        qsizetype found = -1;
    };
    template <typename Pred> qsizetype nextWhere(Cursor &cursor, qsizetype from, Pred is) const;

    std::optional<MarkupMatch> quoteAt(qsizetype i);
    std::optional<MarkupMatch> preAt(qsizetype i);
    // `content` between markers of `width` times `marker`.
    std::optional<MarkupMatch> delimitedAt(qsizetype i, Markup kind, QChar marker, int width, Cursor &stops);
    std::optional<MarkupMatch> linkAt(qsizetype i);

    QStringView m_text;
    qsizetype m_pos = 0;
    Cursor m_fence, m_bold, m_mono, m_italic, m_underline, m_strike, m_spoiler, m_bracket, m_blank;
    // The last ")" of the most recent non-blank run looked at, keyed by the run's end.
    qsizetype m_runEnd = -1;
    qsizetype m_runLastParen = -1;
};

} // namespace tirsana::text
