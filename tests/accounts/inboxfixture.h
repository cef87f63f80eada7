#pragma once

#include "bridgefixture.h"

#include <QJsonArray>
#include <QJsonDocument>

// The personal inbox on a real database file: one personal account, the recording bridge link
// for the commands the inbox writes, and the event reader for the answers.
class InboxFixture : public BridgeFixture
{
public:
    // Opens the registry with the recording link and saves one personal account; its id.
    qint64 openInbox()
    {
        if (!open())
            return 0;
        return manager->saveUserAccount(QStringLiteral("me"), kPhone).value(QStringLiteral("id")).toInteger();
    }

    QVariant conversation(qint64 account, const QString &chat, const QString &column) const
    {
        return value(QStringLiteral("SELECT %1 FROM personal_conversations WHERE account_id=%2 AND chat_id='%3'")
                         .arg(column)
                         .arg(account)
                         .arg(chat));
    }
    QVariant message(qint64 account, const QString &messageId, const QString &column) const
    {
        return value(QStringLiteral("SELECT %1 FROM personal_messages WHERE account_id=%2 AND message_id='%3'")
                         .arg(column)
                         .arg(account)
                         .arg(messageId));
    }
    int count(const QString &table, const QString &where = QStringLiteral("1")) const
    {
        return value(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }

    // Commands written since the last call.
    QList<QJsonObject> takeCommands() { return std::exchange(bridge.commands, {}); }
    // The value of key in each command written since the last call, in order.
    QStringList takeCommandValues(const QString &key)
    {
        QStringList values;
        for (const QJsonObject &command : takeCommands())
            values << command.value(key).toString();
        return values;
    }

    // Makes every later commit of a transaction that inserted into the table fail, as a file
    // whose commit cannot go through: the insert leaves a deferred foreign key unresolved.
    bool failCommitsAfterInsertInto(const QString &table) const
    {
        return execute({QStringLiteral("CREATE TABLE IF NOT EXISTS commit_guard(account_id INTEGER "
                                       "REFERENCES communication_accounts(id) DEFERRABLE INITIALLY DEFERRED)"),
                        QStringLiteral("CREATE TRIGGER fail_commit_%1 AFTER INSERT ON %1 "
                                       "BEGIN INSERT INTO commit_guard VALUES(-1); END")
                            .arg(table)});
    }
    bool healCommits(const QString &table) const
    {
        return execute({QStringLiteral("DROP TRIGGER fail_commit_%1").arg(table)});
    }

    static QString json(const QJsonObject &object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static QString json(const QJsonArray &array)
    {
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    // A chat entry of the service's chat list.
    static QJsonObject chat(const QString &guid, const QString &title, const QString &lastText, qint64 lastAt,
                            const QString &type = QStringLiteral("User"))
    {
        return {{QStringLiteral("object_guid"), guid},
                {QStringLiteral("abs_object"), QJsonObject{{QStringLiteral("object_guid"), guid},
                                                           {QStringLiteral("title"), title},
                                                           {QStringLiteral("type"), type}}},
                {QStringLiteral("last_message"),
                 QJsonObject{{QStringLiteral("text"), lastText}, {QStringLiteral("time"), lastAt}}}};
    }
    // A live "message" event as the bridge writes it.
    static QJsonObject messageEvent(qint64 account, const QString &chat, const QString &id, const QString &text,
                                    qint64 time, const QString &direction = QStringLiteral("incoming"))
    {
        return {{QStringLiteral("event"), QStringLiteral("message")},
                {QStringLiteral("accountId"), account},
                {QStringLiteral("chatId"), chat},
                {QStringLiteral("messageId"), id},
                {QStringLiteral("senderId"), QStringLiteral("u0sender")},
                {QStringLiteral("text"), text},
                {QStringLiteral("messageType"), QStringLiteral("Text")},
                {QStringLiteral("direction"), direction},
                {QStringLiteral("timestamp"), time},
                {QStringLiteral("payload"), QJsonObject{{QStringLiteral("author_title"), QStringLiteral("Sara")},
                                                        {QStringLiteral("text"), text}}}};
    }
    qint64 nowSecs() const { return clock.nowMs() / 1000; }
};
