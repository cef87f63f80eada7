#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// How the engine reads a getUpdates answer and each update in it, apart from its delivery
// bookkeeping. Plain functions of their input.
namespace BotUpdates {

// Whether a successful getUpdates answer's data holds "updates" as an array and, when that is
// not empty, a next_offset_id text that is not blank.
bool isBatchShape(const QJsonObject &data);

// The update of one element of a batch: its "update" member when it has one, else itself.
QJsonObject unwrap(const QJsonObject &element);

struct Dispatchable
{
    QJsonObject update; // as handed to the command handler
    QString chatId;
    QString messageId;
};

// A NewMessage not sent by a bot, or a ReceiveQuery button callback turned into a message of
// its own ("inline:<message id>:<button id>", with the chat and sender of the callback), when
// it names its chat and message; nothing for every other update.
std::optional<Dispatchable> dispatchable(const QJsonObject &update);

} // namespace BotUpdates
