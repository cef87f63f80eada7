#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tirsana::text {

// One formatted range of a message, counted in UTF-16 code units of the final text. A text of
// hundreds of thousands of ranges holds as many parts, so a part keeps only what differs
// between them: a link's hyperlink object and a mention's user id are written from linkUrl
// and mentionGuid.
struct Part
{
    QString type;          // Quote, Pre, Bold, Mono, Italic, Underline, Strike, Spoiler, Link, MentionText
    int fromIndex = 0;
    int length = 0;
    QString language;
    QString linkUrl;       // a Link's target, also its hyperlink's url
    QString mentionGuid;   // a mention's target, also its user id
    QString mentionType;   // User, Group, Channel, Bot

    QJsonObject toJson() const;
};

struct Parts
{
    QList<Part> parts;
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
