#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bridge {

// One command line of the desktop program. A key that the line leaves out keeps its empty value.
struct Command
{
    QString command;
    qint64 accountId = 0;
    QString phone, sessionPath, sessionPassphrase, code, target, text, chatId, maxId;
    qint64 limit = 0;
    QString sort, startId, searchText, groupGuid, userGuid, path, mediaJson, caption, mediaType;
    QString firstName, lastName, action;
    QStringList accessList;
    qint64 slowMode = 0;
    QString groupTitle, groupDescription, messageId, requestId, targetChatId;
    bool hideAuthor = false;
    bool isMute = false;
    QString hashLink, linkTitle;
    qint64 expirationSec = 0;
    qint64 usageLimit = 0;
    bool requestNeeded = false;
    qint64 delaySec = 0;
    QString replyToMessageId, reactionId;
    bool remove = false;
};

struct DecodedCommand
{
    bool ok = false;
    Command command;
    QString error; // the decoder's text when ok is false
};

// Decodes one line: a JSON object whose known keys have the right JSON types (null counts as
// missing). Unknown keys are ignored. Never fails on any bytes other than by ok == false.
DecodedCommand decodeCommand(const QByteArray &line);

} // namespace bridge
