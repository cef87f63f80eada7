/*
 * Turns one line of JSON into a Command, or into an error text when the line cannot be used.
 * decodeCommand first parses the bytes and insists on an object at the top level, then has a
 * Reader copy the known keys into the command's fields one by one. The Reader does not stop at a
 * key of the wrong type: it notes the first mismatch and lets the remaining reads run. That noted
 * text, empty or not, decides at the end whether the command is ok.
 */
#include "command.h"

#include "base/jsonnumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace bridge {

namespace {

// Walks the object's keys; the first type mismatch is kept as the error.
class Reader
{
public:
    // Keeps a reference, not a copy, so the object must outlive the reader.
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    // Missing and null keys return before the assignment, so the default set in Command stands.
    void text(const char *key, QString &out)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isString())
            return fail(key, "string");
        out = v.toString();
    }

    void integer(const char *key, qint64 &out)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        // Numbers above 2^53 have already lost digits as doubles; take only exact integers
        // inside the 64-bit range.
        const std::optional<qint64> whole = JsonNumber::exactInteger(v);
        if (!whole)
            return fail(key, "integer");
        out = *whole;
    }

    void boolean(const char *key, bool &out)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isBool())
            return fail(key, "boolean");
        out = v.toBool();
    }

    void texts(const char *key, QStringList &out)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isArray())
            return fail(key, "array of strings");
        // Collected aside so that a bad item leaves the field untouched: ["a", 1] stores nothing,
        // not a list holding "a".
        QStringList list;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return fail(key, "array of strings");
            list << item.toString();
        }
        out = list;
    }

    QString error() const { return m_error; }

private:
    // Keeps the earliest mismatch and drops later ones. A number under "phone" gives "key phone:
    // expected string".
    void fail(const char *key, const char *expected)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("key %1: expected %2").arg(QLatin1String(key), QLatin1String(expected));
    }

    const QJsonObject &m_object;
    QString m_error;
};

} // namespace

DecodedCommand decodeCommand(const QByteArray &line)
{
    DecodedCommand out;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A blank line has no useful error position, so it gets a fixed text; other parse errors
        // carry the parser's message and byte offset.
        out.error = line.trimmed().isEmpty()
                        ? QStringLiteral("unexpected end of JSON input")
                        : QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return out;
    }
    // A line such as [1] is valid JSON and gets past the parser, but has no keys to read.
    if (!doc.isObject()) {
        out.error = QStringLiteral("a command must be a JSON object");
        return out;
    }
    // A named local, because the reader below refers to it until the last key is read.
    const QJsonObject object = doc.object();
    Reader r(object);
    Command &c = out.command;
    // The order of the reads decides which mismatch is reported: for {"text":1,"phone":2} the
    // error names phone, which is read before text.
    r.text("command", c.command);
    r.integer("accountId", c.accountId);
    r.text("phone", c.phone);
    r.text("sessionPath", c.sessionPath);
    r.text("sessionPassphrase", c.sessionPassphrase);
    r.text("code", c.code);
    r.text("target", c.target);
    r.text("text", c.text);
    r.text("chatId", c.chatId);
    r.text("maxId", c.maxId);
    r.integer("limit", c.limit);
    r.text("sort", c.sort);
    r.text("startId", c.startId);
    r.text("searchText", c.searchText);
    r.text("groupGuid", c.groupGuid);
    r.text("userGuid", c.userGuid);
    r.text("path", c.path);
    r.text("mediaJson", c.mediaJson);
    r.text("caption", c.caption);
    r.text("mediaType", c.mediaType);
    r.text("firstName", c.firstName);
    r.text("lastName", c.lastName);
    r.text("action", c.action);
    r.texts("accessList", c.accessList);
    r.integer("slowMode", c.slowMode);
    r.text("groupTitle", c.groupTitle);
    r.text("groupDescription", c.groupDescription);
    r.text("messageId", c.messageId);
    r.text("requestId", c.requestId);
    r.text("targetChatId", c.targetChatId);
    r.boolean("hideAuthor", c.hideAuthor);
    r.boolean("isMute", c.isMute);
    r.text("hashLink", c.hashLink);
    r.text("linkTitle", c.linkTitle);
    r.integer("expirationSec", c.expirationSec);
    r.integer("usageLimit", c.usageLimit);
    r.boolean("requestNeeded", c.requestNeeded);
    r.integer("delaySec", c.delaySec);
    r.text("replyToMessageId", c.replyToMessageId);
    r.text("reactionId", c.reactionId);
    r.boolean("remove", c.remove);
    // After a mismatch the command still holds the fields that did decode, so callers must look at
    // ok before using it.
    out.error = r.error();
    out.ok = out.error.isEmpty();
    return out;
}

} // namespace bridge
