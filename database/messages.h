#pragma once

#include "database/databasecontext.h"

#include <QString>
#include <QStringList>

namespace Db {

// Message claims: each group message is taken on at most once, by the pair of chat id and
// message id; a message without id is never de-duplicated.
class Messages : public Part
{
public:
    explicit Messages(Context &context) : Part(context) {}

    bool recordMessage(const QString &chatId, const QString &userId, const QString &messageType,
                       const QString &messageId = QString());
    bool messageExists(const QString &chatId, const QString &messageId);
    QString getMessageSender(const QString &chatId, const QString &messageId);
    QStringList getRecentMessageIds(const QString &chatId, int count = 30);
    // Whether a message with that id is recorded for the chat (false for an empty id).
    Result<bool> messageRecorded(const QString &chatId, const QString &messageId);
};

} // namespace Db
