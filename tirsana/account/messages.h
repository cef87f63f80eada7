#pragma once

// Sending, editing, deleting, forwarding, pinning and reading messages, and the deletion of a
// sent message after a delay.

#include "base/messagelength.h"
#include "tirsana/account/accountcontext.h"
#include "tirsana/account/directory.h"
#include "tirsana/account/groups.h"
#include "tirsana/account/signin.h"

#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace tirsana::account {

// The attachment of a send: a file reference (an Event with file_id, dc_id, size, mime,
// file_name, access_hash_rec and perhaps thumb_inline, width, height) and how to show it.
struct FileInlineInput
{
    std::shared_ptr<Event> update;
    QString type;  // Image, Video, Voice, Music, File, Gif, VideoMessage; empty means File
    int width = 0; // 0: the reference's, else 200
    int height = 0;
    int time = 0; // below 1 sends 1
    QString performer;
};

// Optional settings of a send.
struct SendOptions
{
    QString replyToMessageId;
    std::optional<QJsonObject> sticker;
    std::shared_ptr<FileInlineInput> fileInline;
    bool isSpoil = false;
    qint64 autoDeleteMs = 0; // above 0: the sent message is deleted again after this long
    QString parseMode;       // empty: the account's
};

// The longest text one message carries, in UTF-8 bytes: the desktop program refuses a longer
// campaign body or inbox text by the same measure.
inline constexpr int maxMessageTextBytes = int(MessageLength::kMaxMessageBytes);

namespace parts {

class Messages : public Part
{
public:
    // The directory, the groups and the sign-in answer the chat information that the pinned
    // messages and the read marks start from.
    Messages(const AccountContext &context, Directory &directory, Groups &groups, SignIn &signIn)
        : Part(context), m_directory(directory), m_groups(groups), m_signIn(signIn)
    {
    }

    // What an auto-delete task keeps alive while it waits: the account that holds this part.
    void setOwner(std::weak_ptr<void> owner) { m_owner = std::move(owner); }

    Result<Event> sendMessage(const Context &ctx, const QString &target, const QString &text,
                              const SendOptions &options);
    Result<Event> editMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                              const QString &text, const QString &parseMode);
    Result<Event> deleteMessages(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> deleteMessagesLocal(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> forwardMessages(const Context &ctx, const QString &fromGuid, const QStringList &messageIds,
                                  bool dropAuthor, const QString &toGuid, bool mute);
    Result<Event> setPinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId);
    Result<Event> setUnpinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId);
    Error autoDeleteMessage(const Context &ctx, const QString &chatGuid, const QString &messageId, qint64 delayMs);
    Result<Event> searchChatMessages(const Context &ctx, const QString &chatGuid, const QString &searchText,
                                     const QString &searchType);
    Result<Event> getMessages(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit,
                              const QString &sort);
    Result<Event> getChatHistory(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit);
    Result<Event> getMessagesById(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> getMessageShareUrl(const Context &ctx, const QString &chatGuid, const QString &messageId);
    Result<Event> getPinnedMessages(const Context &ctx, const QString &chatGuid);
    Error markAsRead(const Context &ctx, const QString &chatGuid);

private:
    Result<Event> deleteWithType(const Context &ctx, const QString &chatGuid, const QStringList &ids,
                                 const QString &type);
    // Deletes the message of a send's answer after the delay, on a task that outlives the call.
    void startAutoDelete(const Event &sentAnswer, qint64 delayMs);

    Directory &m_directory;
    Groups &m_groups;
    SignIn &m_signIn;
    std::weak_ptr<void> m_owner;
};

} // namespace parts

// The text cut into consecutive pieces of at most maxBytes UTF-8 bytes, never inside a character.
QStringList splitLongText(const QString &text, int maxBytes = maxMessageTextBytes);
// The file_inline object of a send with this attachment.
QJsonObject fileInlineJson(const FileInlineInput &input);
// A JSON value as text: texts and numbers held as text unchanged, numbers in decimal (fractions
// cut towards zero), anything else empty.
QString anyToStr(const QJsonValue &value);

} // namespace tirsana::account
