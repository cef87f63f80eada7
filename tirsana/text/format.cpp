#include "tirsana/text/formatter.h"

#include <QJsonArray>
#include <QRegularExpression>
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
    if (!linkUrl.isEmpty())
        o.insert(QStringLiteral("link_url"), linkUrl);
    if (link) {
        QJsonObject l{{QStringLiteral("type"), link->type}};
        if (link->hyperlinkData)
            l.insert(QStringLiteral("hyperlink_data"), QJsonObject{{QStringLiteral("url"), link->hyperlinkData->url}});
        o.insert(QStringLiteral("link"), l);
    }
    if (!mentionGuid.isEmpty())
        o.insert(QStringLiteral("mention_text_object_guid"), mentionGuid);
    if (!mentionUserId.isEmpty())
        o.insert(QStringLiteral("mention_text_user_id"), mentionUserId);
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
struct Marker
{
    const char *prefix;
    const char *type;
    int group;
};

// Order matters: three backticks before one.
const Marker markers[] = {
    {">", "Quote", 0},   {"```", "Pre", 1},    {"**", "Bold", 2},   {"`", "Mono", 3},  {"__", "Italic", 4},
    {"--", "Underline", 5}, {"~~", "Strike", 6}, {"||", "Spoiler", 7}, {"[", "Link", 8},
};

const QRegularExpression &markdownPattern()
{
    static const QRegularExpression re(
        QStringLiteral("(?m)(?:^(?:> ?[^\\n]*\\n?)+)"
                       "|```([\\s\\S]*?)```"
                       "|\\*\\*([^\\n*]+?)\\*\\*"
                       "|`([^\n`]+?)`"
                       "|__([^\\n_]+?)__"
                       "|--([^\\n-]+?)--"
                       "|~~([^\\n~]+?)~~"
                       "|\\|\\|([^\\n|]+?)\\|\\|"
                       "|\\[([^\\]]+?)\\]\\((\\S+)\\)"));
    return re;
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
} // namespace

// Offsets are UTF-16 code units throughout: the working copy is edited at the same unit
// positions the service counts in, so no separate character table is needed.
Formatted Formatter::format(const QString &input) const
{
    QString work = input;
    int removed = 0;
    QList<Part> parts;

    auto it = markdownPattern().globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString matched = m.captured(0);
        const Marker *marker = nullptr;
        for (const Marker &row : markers) {
            if (matched.startsWith(QLatin1String(row.prefix))) {
                marker = &row;
                break;
            }
        }
        if (!marker)
            continue;
        const int start = int(m.capturedStart(0));
        const int from = start - removed;
        const int at = qMax(0, from);
        const QString type = QLatin1String(marker->type);
        QString replacement;

        if (type == QLatin1String("Quote")) {
            QStringList lines = matched.split(QLatin1Char('\n'));
            for (QString &line : lines) {
                if (line.startsWith(QLatin1String("> ")))
                    line.remove(0, 2);
                else if (line.startsWith(QLatin1Char('>')))
                    line.remove(0, 1);
            }
            const Formatted inner = format(lines.join(QLatin1Char('\n')));
            if (inner.parts) {
                for (Part p : inner.parts->parts) {
                    p.fromIndex += from;
                    parts.append(p);
                }
            }
            Part quote;
            quote.type = type;
            quote.fromIndex = from;
            quote.length = int(inner.text.size());
            parts.append(quote);
            replacement = inner.text;
        } else {
            QString content = m.captured(marker->group);
            const bool raw = type == QLatin1String("Pre") || type == QLatin1String("Link");
            if (!raw) {
                const Formatted inner = format(content);
                if (inner.parts) {
                    for (Part p : inner.parts->parts) {
                        p.fromIndex += from;
                        parts.append(p);
                    }
                }
                content = inner.text;
            }
            Part part;
            part.type = type;
            part.fromIndex = from;
            part.length = int(content.size());
            if (type == QLatin1String("Pre")) {
                const qsizetype nl = content.indexOf(QLatin1Char('\n'));
                const QString firstLine = (nl >= 0 ? content.left(nl) : content).trimmed();
                if (nl >= 0 && !firstLine.isEmpty() && firstLine.at(0).unicode() < 128 && firstLine.at(0).isLetterOrNumber()) {
                    part.language = firstLine;
                    content = content.mid(nl + 1);
                    part.length = int(content.size());
                }
            } else if (type == QLatin1String("Link")) {
                const QString target = m.captured(9);
                const QString mention = target.isEmpty() ? QString() : mentionTypeFor(target.at(0));
                if (!mention.isEmpty()) {
                    part.type = QStringLiteral("MentionText");
                    part.mentionGuid = target;
                    part.mentionUserId = target;
                    part.mentionType = mention;
                } else {
                    part.linkUrl = target;
                    part.link = Link{QStringLiteral("hyperlink"), HyperlinkData{target}};
                }
            }
            parts.append(part);
            replacement = content;
        }

        const int end = qMin(int(m.capturedEnd(0)) - removed, int(work.size()));
        work.replace(at, qMax(0, end - at), replacement);
        removed += int(matched.size() - replacement.size());
    }

    int lead = 0;
    while (lead < work.size() && isLeadSpace(work.at(lead)))
        ++lead;
    const QString result = work.trimmed();
    if (parts.isEmpty())
        return {result, std::nullopt};

    const int total = int(result.size());
    std::stable_sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) { return a.fromIndex < b.fromIndex; });
    Parts kept;
    int lastEnd = 0;
    for (Part p : parts) {
        if (lead > 0)
            p.fromIndex = qMax(0, p.fromIndex - lead);
        if (p.length < 0 || p.fromIndex > total)
            continue;
        if (p.fromIndex + p.length > total)
            p.length = total - p.fromIndex;
        if (p.length == 0 || p.fromIndex < lastEnd)
            continue;
        lastEnd = p.fromIndex + p.length;
        kept.parts.append(p);
    }
    if (kept.parts.isEmpty())
        return {result, std::nullopt};
    return {result, kept};
}

QString Formatter::toMarkdown(const QString &input) const
{
    if (!input.contains(QLatin1Char('<')) && !input.contains(QLatin1Char('>')))
        return input.trimmed();
    return toMarkdownHtml(input);
}

} // namespace tirsana::text
