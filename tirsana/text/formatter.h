#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tirsana::text {

struct HyperlinkData
{
    QString url;
};

struct Link
{
    QString type = QStringLiteral("hyperlink");
    std::optional<HyperlinkData> hyperlinkData;
};

// One formatted range of a message, counted in UTF-16 code units of the final text.
struct Part
{
    QString type;          // Quote, Pre, Bold, Mono, Italic, Underline, Strike, Spoiler, Link, MentionText
    int fromIndex = 0;
    int length = 0;
    QString language;
    QString linkUrl;
    std::optional<Link> link;
    QString mentionGuid;
    QString mentionUserId;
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
