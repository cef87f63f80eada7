#include "tirsana/text/formatter.h"
#include "tirsana/text/markdownscan.h"

#include <QJsonArray>
#include <algorithm>

namespace tirsana::text {

QJsonObject Part::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), type);
    o.insert(QStringLiteral("from_index"), fromIndex);
    if (length)
        o.insert(QStringLiteral("length"), length);
    if (!language.isEmpty())
        o.insert(QStringLiteral("language"), language);
    if (!linkUrl.isEmpty()) {
        o.insert(QStringLiteral("link_url"), linkUrl);
        o.insert(QStringLiteral("link"), QJsonObject{{QStringLiteral("type"), QStringLiteral("hyperlink")},
                                                     {QStringLiteral("hyperlink_data"),
                                                      QJsonObject{{QStringLiteral("url"), linkUrl}}}});
    }
    if (!mentionGuid.isEmpty()) {
        o.insert(QStringLiteral("mention_text_object_guid"), mentionGuid);
        o.insert(QStringLiteral("mention_text_user_id"), mentionGuid);
    }
    if (!mentionType.isEmpty())
        o.insert(QStringLiteral("mention_text_object_type"), mentionType);
    return o;
}

QJsonObject Parts::toJson() const
{
    QJsonArray list;
    for (const Part &p : parts)
        list.append(p.toJson());
    return QJsonObject{{QStringLiteral("meta_data_parts"), list}};
}

namespace {
// Nesting deeper than this stays plain text: a quote of thousands of ">" costs a bounded
// number of passes and no input can exhaust the stack.
constexpr int maxNesting = 16;

enum class Kind : quint8 { Quote, Pre, Bold, Mono, Italic, Underline, Strike, Spoiler, Link, Mention };

// One formatted range while formatting runs; language and link target live in a side table,
// so that a text with hundreds of thousands of ranges stays cheap to sort and filter.
struct Span
{
    int from = 0;
    int length = 0;
    Kind kind = Kind::Quote;
    int extra = -1; // index into the extras: a code block's language or a link's target
};

struct Level
{
    QString text;
    QList<Span> spans; // the kept ones: sorted, inside the text, without overlap
};

Kind kindOf(Markup markup)
{
    switch (markup) {
    case Markup::Quote: return Kind::Quote;
    case Markup::Pre: return Kind::Pre;
    case Markup::Bold: return Kind::Bold;
    case Markup::Mono: return Kind::Mono;
    case Markup::Italic: return Kind::Italic;
    case Markup::Underline: return Kind::Underline;
    case Markup::Strike: return Kind::Strike;
    case Markup::Spoiler: return Kind::Spoiler;
    case Markup::Link: return Kind::Link;
    }
    return Kind::Quote;
}

const QString &typeName(Kind kind)
{
    static const QString names[] = {
        QStringLiteral("Quote"),  QStringLiteral("Pre"),    QStringLiteral("Bold"),
        QStringLiteral("Mono"),   QStringLiteral("Italic"), QStringLiteral("Underline"),
        QStringLiteral("Strike"), QStringLiteral("Spoiler"), QStringLiteral("Link"),
        QStringLiteral("MentionText"),
    };
    return names[int(kind)];
}

QString mentionTypeFor(QChar first)
{
    switch (first.unicode()) {
    case 'u': return QStringLiteral("User");
    case 'g': return QStringLiteral("Group");
    case 'c': return QStringLiteral("Channel");
    case 'b': return QStringLiteral("Bot");
    default: return QString();
    }
}

bool isLeadSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The lines of a quote without their leading "> " or ">".
QString unquoted(QStringView quote)
{
    QString out;
    out.reserve(quote.size());
    qsizetype lineStart = 0;
    while (lineStart <= quote.size()) {
        qsizetype lineEnd = quote.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = quote.size();
        QStringView line = quote.mid(lineStart, lineEnd - lineStart);
        if (line.startsWith(QLatin1String("> ")))
            line = line.mid(2);
        else if (line.startsWith(QLatin1Char('>')))
            line = line.mid(1);
        out += line;
        if (lineEnd < quote.size())
            out += QLatin1Char('\n');
        lineStart = lineEnd + 1;
    }
    return out;
}

Level formatLevel(QStringView input, int depth, QStringList &extras);

// Whether a text holds no character that can start markup; such a text formats to itself.
bool isPlain(QStringView text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case '>': case '`': case '*': case '_': case '-': case '~': case '|': case '[':
            return false;
        default:
            break;
        }
    }
    return true;
}

// Formats a marker's content one level deeper, appends its text to `work` and its ranges,
// moved to where the text starts, to `spans`; answers the text's length.
int appendInner(QStringView content, int depth, QString &work, QStringList &extras, QList<Span> &spans)
{
    const int from = int(work.size());
    if (isPlain(content)) {
        const QStringView text = content.trimmed();
        work += text;
        return int(text.size());
    }
    Level inner = formatLevel(content, depth + 1, extras);
    for (Span s : std::as_const(inner.spans)) {
        s.from += from;
        spans.append(s);
    }
    if (work.isEmpty())
        work = std::move(inner.text); // a match over the whole text: no copy
    else
        work += inner.text;
    return int(work.size()) - from;
}

// Offsets are UTF-16 code units throughout: the output is built at the same unit positions
// the service counts in, so no separate character table is needed. The output grows by
// appending, so one level costs time linear in its input.
Level formatLevel(QStringView input, int depth, QStringList &extras)
{
    QString work;
    QList<Span> spans;
    qsizetype copied = 0;
    if (depth < maxNesting) {
        MarkdownScanner scanner(input);
        while (const std::optional<MarkupMatch> m = scanner.next()) {
            if (work.isNull())
                work.reserve(input.size());
            work += input.mid(copied, m->start - copied);
            copied = m->end;
            const int from = int(work.size());
            const QStringView content = input.mid(m->contentStart, m->contentEnd - m->contentStart);
            Span span;
            span.kind = kindOf(m->kind);
            span.from = from;
            if (m->kind == Markup::Quote) {
                span.length = appendInner(unquoted(content), depth, work, extras, spans);
            } else if (m->kind == Markup::Pre) {
                QStringView code = content;
                const qsizetype nl = content.indexOf(QLatin1Char('\n'));
                const QStringView firstLine = (nl >= 0 ? content.left(nl) : content).trimmed();
                if (nl >= 0 && !firstLine.isEmpty() && firstLine.at(0).unicode() < 128
                    && firstLine.at(0).isLetterOrNumber()) {
                    span.extra = int(extras.size());
                    extras.append(firstLine.toString());
                    code = content.mid(nl + 1);
                }
                work += code;
                span.length = int(code.size());
            } else if (m->kind == Markup::Link) {
                const QStringView target = input.mid(m->targetStart, m->targetEnd - m->targetStart);
                if (!mentionTypeFor(target.at(0)).isEmpty())
                    span.kind = Kind::Mention;
                span.extra = int(extras.size());
                extras.append(target.toString());
                work += content;
                span.length = int(content.size());
            } else {
                span.length = appendInner(content, depth, work, extras, spans);
            }
            spans.append(span);
        }
    }
    if (spans.isEmpty() && copied == 0)
        return {input.trimmed().toString(), {}};
    work += input.mid(copied);

    int lead = 0;
    while (lead < work.size() && isLeadSpace(work.at(lead)))
        ++lead;
    Level level{std::move(work).trimmed(), {}};
    if (spans.isEmpty())
        return level;

    // Ranges that start together keep the order they were found in: inner before outer.
    const int total = int(level.text.size());
    const auto byStart = [](const Span &a, const Span &b) { return a.from < b.from; };
    if (!std::is_sorted(spans.cbegin(), spans.cend(), byStart))
        std::stable_sort(spans.begin(), spans.end(), byStart);
    int lastEnd = 0;
    for (Span s : std::as_const(spans)) {
        if (lead > 0)
            s.from = qMax(0, s.from - lead);
        if (s.length < 0 || s.from > total)
            continue;
        if (s.from + s.length > total)
            s.length = total - s.from;
        if (s.length == 0 || s.from < lastEnd)
            continue;
        lastEnd = s.from + s.length;
        level.spans.append(s);
    }
    return level;
}

Part toPart(const Span &s, const QStringList &extras)
{
    Part p;
    p.type = typeName(s.kind);
    p.fromIndex = s.from;
    p.length = s.length;
    if (s.kind == Kind::Pre && s.extra >= 0) {
        p.language = extras.at(s.extra);
    } else if (s.kind == Kind::Mention) {
        const QString &target = extras.at(s.extra);
        p.mentionGuid = target;
        p.mentionType = mentionTypeFor(target.at(0));
    } else if (s.kind == Kind::Link) {
        const QString &target = extras.at(s.extra);
        p.linkUrl = target;
    }
    return p;
}
} // namespace

Formatted Formatter::format(const QString &input) const
{
    QStringList extras;
    Level level = formatLevel(input, 0, extras);
    if (level.spans.isEmpty())
        return {std::move(level.text), std::nullopt};
    Parts kept;
    kept.parts.reserve(level.spans.size());
    for (const Span &s : std::as_const(level.spans))
        kept.parts.append(toPart(s, extras));
    return {std::move(level.text), std::move(kept)};
}

QString Formatter::toMarkdown(const QString &input) const
{
    if (!input.contains(QLatin1Char('<')) && !input.contains(QLatin1Char('>')))
        return input.trimmed();
    return toMarkdownHtml(input);
}

} // namespace tirsana::text
