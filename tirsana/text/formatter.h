#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tirsana::text {

// The kinds of formatted range.
enum class PartType : quint8 { Quote, Pre, Bold, Mono, Italic, Underline, Strike, Spoiler, Link, MentionText };

// The name the service knows a part type by: "Quote", "Bold", "MentionText" and so on.
const QString &partTypeName(PartType type);

// One formatted range of a message, counted in UTF-16 code units of the final text. A text may
// hold hundreds of thousands of ranges, so a part is four numbers: the few that carry a text
// (a code block's language, a link's url, a mention's guid) point into their Parts' targets.
struct Part
{
    int fromIndex = 0;
    int length = 0;
    PartType type = PartType::Quote;
    int target = -1; // index into Parts::targets, -1 when the part carries no text
};

struct Parts
{
    QList<Part> parts;
    QStringList targets;

    // A code block's language; empty for other parts and for a block without one.
    QString language(const Part &part) const;
    // A link's target, also its hyperlink's url; empty for other parts.
    QString linkUrl(const Part &part) const;
    // A mention's target, also its user id; empty for other parts.
    QString mentionGuid(const Part &part) const;
    // User, Group, Channel or Bot, from a mention's target; empty for other parts.
    QString mentionType(const Part &part) const;

    // One part as the service reads it.
    QJsonObject toJson(const Part &part) const;
    // {"meta_data_parts": [...]}, the form a request's "metadata" carries.
    QJsonObject toJson() const;
};

struct Formatted
{
    QString text;
    std::optional<Parts> parts; // none when no part survives
};

// Turns the lightweight markup (or, through toMarkdown, a few HTML tags) into plain text and
// the service's metadata parts. Stateless; safe from any thread.
class Formatter
{
public:
    Formatted format(const QString &input) const;
    QString toMarkdown(const QString &input) const;
};

// The text without "<", ">" and everything between a "<" and the next ">".
QString stripTags(const QString &input);
// The HTML conversion of toMarkdown, for texts that hold "<" or ">".
QString toMarkdownHtml(const QString &input);

} // namespace tirsana::text
