#include "tirsana/text/formatter.h"
#include "tirsana/text/markdownscan.h"

#include <QJsonArray>

namespace tirsana::text {

namespace {
QString mentionTypeFor(QChar first)
{
    switch (first.unicode()) {
    case 'u':
        return QStringLiteral("User");
    case 'g':
        return QStringLiteral("Group");
    case 'c':
        return QStringLiteral("Channel");
    case 'b':
        return QStringLiteral("Bot");
    default:
        return QString();
    }
}
} // namespace

const QString &partTypeName(PartType type)
{
    static const QString names[] = {
        QStringLiteral("Quote"),  QStringLiteral("Pre"),         QStringLiteral("Bold"),   QStringLiteral("Mono"),
        QStringLiteral("Italic"), QStringLiteral("Underline"),   QStringLiteral("Strike"), QStringLiteral("Spoiler"),
        QStringLiteral("Link"),   QStringLiteral("MentionText"),
    };
    return names[int(type)];
}

QString Parts::language(const Part &part) const
{
    return part.type == PartType::Pre && part.target >= 0 ? targets.at(part.target) : QString();
}

QString Parts::linkUrl(const Part &part) const
{
    return part.type == PartType::Link ? targets.at(part.target) : QString();
}

QString Parts::mentionGuid(const Part &part) const
{
    return part.type == PartType::MentionText ? targets.at(part.target) : QString();
}

QString Parts::mentionType(const Part &part) const
{
    return part.type == PartType::MentionText ? mentionTypeFor(targets.at(part.target).at(0)) : QString();
}

QJsonObject Parts::toJson(const Part &part) const
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), partTypeName(part.type));
    o.insert(QStringLiteral("from_index"), part.fromIndex);
    if (part.length)
        o.insert(QStringLiteral("length"), part.length);
    if (part.type == PartType::Pre && part.target >= 0)
        o.insert(QStringLiteral("language"), targets.at(part.target));
    if (part.type == PartType::Link) {
        const QString &url = targets.at(part.target);
        o.insert(QStringLiteral("link_url"), url);
        o.insert(QStringLiteral("link"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("hyperlink")},
                             {QStringLiteral("hyperlink_data"), QJsonObject{{QStringLiteral("url"), url}}}});
    }
    if (part.type == PartType::MentionText) {
        const QString &guid = targets.at(part.target);
        o.insert(QStringLiteral("mention_text_object_guid"), guid);
        o.insert(QStringLiteral("mention_text_user_id"), guid);
        o.insert(QStringLiteral("mention_text_object_type"), mentionTypeFor(guid.at(0)));
    }
    return o;
}

QJsonObject Parts::toJson() const
{
    QJsonArray list;
    for (const Part &p : parts)
        list.append(toJson(p));
    return QJsonObject{{QStringLiteral("meta_data_parts"), list}};
}

namespace {
// Nesting deeper than this stays plain text: a quote of thousands of ">" costs a bounded
// number of passes and no input can exhaust the stack.
constexpr int maxNesting = 16;

struct Level
{
    QString text;
    QList<Part> spans; // the kept ones: sorted, inside the text, without overlap
};

PartType typeOf(Markup markup)
{
    switch (markup) {
    case Markup::Quote:
        return PartType::Quote;
    case Markup::Pre:
        return PartType::Pre;
    case Markup::Bold:
        return PartType::Bold;
    case Markup::Mono:
        return PartType::Mono;
    case Markup::Italic:
        return PartType::Italic;
    case Markup::Underline:
        return PartType::Underline;
    case Markup::Strike:
        return PartType::Strike;
    case Markup::Spoiler:
        return PartType::Spoiler;
    case Markup::Link:
        return PartType::Link;
    }
    return PartType::Quote;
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

Level formatLevel(QStringView input, int depth, QStringList &targets);

// Whether a text holds no character that can start markup; such a text formats to itself.
bool isPlain(QStringView text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case '>':
        case '`':
        case '*':
        case '_':
        case '-':
        case '~':
        case '|':
        case '[':
            return false;
        default:
            break;
        }
    }
    return true;
}

// Formats a marker's content one level deeper, appends its text to `work` and its ranges,
// moved to where the text starts, to `spans`; answers the text's length.
int appendInner(QStringView content, int depth, QString &work, QStringList &targets, QList<Part> &spans)
{
    const int from = int(work.size());
    if (isPlain(content)) {
        const QStringView text = content.trimmed();
        work += text;
        return int(text.size());
    }
    Level inner = formatLevel(content, depth + 1, targets);
    for (Part s : std::as_const(inner.spans)) {
        s.fromIndex += from;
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
Level formatLevel(QStringView input, int depth, QStringList &targets)
{
    QString work;
    QList<Part> spans;
    qsizetype copied = 0;
    if (depth < maxNesting) {
        MarkdownScanner scanner(input);
        while (const std::optional<MarkupMatch> m = scanner.next()) {
            if (work.isNull())
                work.reserve(input.size());
            work += input.mid(copied, m->start - copied);
            copied = m->end;
            const QStringView content = input.mid(m->contentStart, m->contentEnd - m->contentStart);
            const qsizetype innerFrom = spans.size();
            Part span;
            span.type = typeOf(m->kind);
            span.fromIndex = int(work.size());
            if (m->kind == Markup::Quote) {
                span.length = appendInner(unquoted(content), depth, work, targets, spans);
            } else if (m->kind == Markup::Pre) {
                QStringView code = content;
                const qsizetype nl = content.indexOf(QLatin1Char('\n'));
                const QStringView firstLine = (nl >= 0 ? content.left(nl) : content).trimmed();
                if (nl >= 0 && !firstLine.isEmpty() && firstLine.at(0).unicode() < 128 &&
                    firstLine.at(0).isLetterOrNumber()) {
                    span.target = int(targets.size());
                    targets.append(firstLine.toString());
                    code = content.mid(nl + 1);
                }
                work += code;
                span.length = int(code.size());
            } else if (m->kind == Markup::Link) {
                const QStringView target = input.mid(m->targetStart, m->targetEnd - m->targetStart);
                if (!mentionTypeFor(target.at(0)).isEmpty())
                    span.type = PartType::MentionText;
                span.target = int(targets.size());
                targets.append(target.toString());
                work += content;
                span.length = int(content.size());
            } else {
                span.length = appendInner(content, depth, work, targets, spans);
            }
            // The ranges stay ordered by start without sorting: a range goes before those of
            // its content, after the ones that start with it (inner before outer, as found).
            qsizetype at = innerFrom;
            while (at < spans.size() && spans.at(at).fromIndex <= span.fromIndex)
                ++at;
            spans.insert(at, span);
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

    const int total = int(level.text.size());
    // The kept ranges are compacted in place: a text of many ranges needs no second list.
    Part *const first = spans.data();
    const qsizetype count = spans.size();
    qsizetype kept = 0;
    int lastEnd = 0;
    for (qsizetype i = 0; i < count; ++i) {
        Part s = first[i];
        if (lead > 0)
            s.fromIndex = qMax(0, s.fromIndex - lead);
        if (s.length < 0 || s.fromIndex > total)
            continue;
        if (s.fromIndex + s.length > total)
            s.length = total - s.fromIndex;
        if (s.length == 0 || s.fromIndex < lastEnd)
            continue;
        lastEnd = s.fromIndex + s.length;
        first[kept++] = s;
    }
    spans.resize(kept);
    level.spans = std::move(spans);
    return level;
}
} // namespace

Formatted Formatter::format(const QString &input) const
{
    Parts kept;
    Level level = formatLevel(input, 0, kept.targets);
    if (level.spans.isEmpty())
        return {std::move(level.text), std::nullopt};
    kept.parts = std::move(level.spans);
    return {std::move(level.text), std::move(kept)};
}

QString Formatter::toMarkdown(const QString &input) const
{
    if (!input.contains(QLatin1Char('<')) && !input.contains(QLatin1Char('>')))
        return input.trimmed();
    return toMarkdownHtml(input);
}

} // namespace tirsana::text
