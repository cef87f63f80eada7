#pragma once

// The bridge program's client of the service's user-account protocol: discovery, encrypted and
// signed requests, sign-in with code and two-step password, the sealed session file, text
// formatting, typed errors, file transfer. It links only Qt Core/Gui/Network/WebSockets, OpenSSL
// and the base library. `Account` is the face; its work is done by the parts in
// `tirsana/account/` (namespace `parts`), built from one `AccountContext`.
//
// - Message operations (`messages.cpp`): `sendMessage` cuts a text longer than 4200 UTF-8 bytes
//   without attachment into pieces at character boundaries (`splitLongText`) and sends them as
//   plain text, each with its own `rnd`. With `SendOptions::autoDeleteMs` above 0 a sent message
//   is deleted again after the delay by a task of its own that keeps the account alive.
//   `getPinnedMessages` and `markAsRead` are there too.
// - Chat, contact, user, channel, group and join-link operations (`chats.cpp`, `directory.cpp`,
//   `groups.cpp`, `joinlinks.cpp`) are one request each and answer the service's data or the
//   request's error unchanged. `lockGroup` and `unlockGroup` read the default rights and write them
//   back without or with "SendMessages"; no rights left go out as an empty list, never null.
//   `getGuid` (`directory.cpp`) resolves a GUID, "@name", a /joing/ or /joinc/ link or anything
//   `getInfo` knows.

#include "tirsana/account/accountcontext.h"
#include "tirsana/account/chats.h"
#include "tirsana/account/directory.h"
#include "tirsana/account/groups.h"
#include "tirsana/account/joinlinks.h"
#include "tirsana/account/media.h"
#include "tirsana/account/messages.h"
#include "tirsana/account/signin.h"
#include "tirsana/account/updates.h"
#include "tirsana/account/updatestream.h"
#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/core/logging.h"
#include "tirsana/enums/enums.h"
#include "tirsana/events/event.h"
#include "tirsana/files/files.h"
#include "tirsana/security/security.h"
#include "tirsana/storage/store.h"
#include "tirsana/text/formatter.h"
#include "tirsana/transport/transport.h"
#include "tirsana/transport/websocket.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tirsana::account {

using events::Event;

class Account;
// An option of Account::create; the first failing option ends create with its error.
using Option = std::function<Error(Account &)>;

Option withPhoneNumber(const QString &phone);
// A sealed session file at the path (".bin" appended unless present).
Option withFileSessionPassphrase(const QString &path, const QString &passphrase);
Option withTimeout(qint64 timeoutMs);
Option withCodeProvider(CodeProvider provider);
// Proxy URL (http://, socks5://) of the transport and the update stream; empty means direct.
Option withProxy(const QString &proxyUrl);
Option withLogger(std::shared_ptr<core::Logger> logger);

// One personal account of the service: settings, session, keys, transport and session store.
// A face over the parts of accountcontext.h, forwarding each call to the part that owns its state.
// Made by create(), started once by start() (which blocks for the whole sign-in), then used
// for operations from any number of threads until stop() or close(). Every operation blocks
// its caller; none may be called from the transport's own thread.
class Account
{
public:
    static Result<std::shared_ptr<Account>> create(const QList<Option> &options);
    ~Account();

    // Loads the stored session, checks it with the service and, when needed, signs in with the
    // phone (or the one given to withPhoneNumber) through the code provider; then saves.
    Error start(const Context &ctx, const QString &phone = QString());
    void stop();
    Error close();
    bool isStopped() const { return m_stream.isStopped(); }

    QString getMyGuid() const;
    QString auth() const;
    QString userAgent() const;
    QString name() const { return m_settings.name; }
    QString phoneNumber() const { return m_settings.phoneNumber; }
    QString platform() const { return m_settings.platform; }
    QString parseMode() const { return m_settings.parseMode; }
    qint64 timeoutMs() const { return m_settings.timeoutMs; }
    const text::Formatter &formatter() const { return m_settings.formatter; }
    transport::Transport *transport() const { return m_settings.transport.get(); }
    std::optional<transport::DCConfig> dcConfig() const;
    core::Logger *logger() const { return m_settings.logger.get(); }
    const Identity &identity() const { return m_settings.identity; }
    // The payload key text; its bytes decrypt pushed updates.
    QString symmetricKey() const;
    bool isSequential() const { return m_settings.sequential; }
    bool isDebug() const { return m_settings.debug.load(); }
    void setDebug(bool on) { m_settings.debug = on; }

    // The update stream's current connection, guarded for stop() from another thread.
    void setWebSocket(std::shared_ptr<transport::WebSocket> ws);
    std::shared_ptr<transport::WebSocket> webSocket() const;

    // One call of the user-account API: encrypted, signed when signed in, decrypted, and the
    // service's status turned into the answer's data or a typed error. Empty version means
    // "6", empty override the account's auth, empty method "getUserInfo".
    Result<Event> request(const Context &ctx, const QString &apiVersion, const QString &sessionOverride,
                          const QJsonObject &input, const QString &method, int flags);

    // Asks for a login code; sendType empty means "SMS"; only "SMS" and "Internal" are taken.
    Result<Event> sendCode(const Context &ctx, const QString &phone, const QString &passKey, const QString &sendType);
    Result<Event> signIn(const Context &ctx, const QString &code, const QString &phone, const QString &phoneCodeHash,
                         const QString &publicKey);
    Result<Event> registerDevice(const Context &ctx, const QString &deviceModel);
    // The user's information; an empty guid asks for the account itself.
    Result<Event> getUserInfo(const Context &ctx, const QString &userGuid = QString());

    // Message operations. "me", "self" and "cloud" (any case) address the account itself;
    // a text longer than maxMessageTextBytes without attachment goes as several messages.
    Result<Event> sendMessage(const Context &ctx, const QString &target, const QString &text,
                              const SendOptions &options = SendOptions());
    Result<Event> editMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                              const QString &text, const QString &parseMode = QString());
    Result<Event> deleteMessages(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> deleteMessagesLocal(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> forwardMessages(const Context &ctx, const QString &fromGuid, const QStringList &messageIds,
                                  bool dropAuthor, const QString &toGuid, bool mute);
    Result<Event> setPinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId);
    Result<Event> setUnpinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId);
    // Waits delayMs (unscaled) or until ctx ends, then deletes the message.
    Error autoDeleteMessage(const Context &ctx, const QString &chatGuid, const QString &messageId, qint64 delayMs);
    Result<Event> searchChatMessages(const Context &ctx, const QString &chatGuid, const QString &searchText,
                                     const QString &searchType = QString());
    Result<Event> getMessages(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit,
                              const QString &sort = QString());
    Result<Event> getChatHistory(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit);
    Result<Event> getMessagesById(const Context &ctx, const QString &chatGuid, const QStringList &messageIds);
    Result<Event> getMessageShareUrl(const Context &ctx, const QString &chatGuid, const QString &messageId);

    // ---- Files: media sends and downloads. Safe from many threads at once; each call makes
    // its own uploader or downloader on the account's HTTPS client.
    using MediaFile = account::MediaFile;
    // An upload slot: the answer holds id, dc_id, upload_url and access_hash_send.
    Result<Event> requestSendFile(const Context &ctx, const QString &fileName, qint64 size, const QString &mime);
    // Uploads the file (unless it is a reference) in 1 MiB parts, adds a thumbnail for the
    // types Image, Video, Gif and VideoMessage (sending as File when none can be made) and
    // sends it with the caption through sendMessage; the answer is that of the send. A failed
    // upload sends nothing and gives the upload's error.
    Result<Event> sendFile(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                           const QString &type, const SendOptions &options = SendOptions());
    Result<Event> sendPhoto(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options = SendOptions()); // type Image
    Result<Event> sendVideo(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options = SendOptions()); // type Video
    Result<Event> sendVoice(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options = SendOptions()); // type Voice
    Result<Event> sendMusic(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options = SendOptions()); // type Music
    Result<Event> sendDocument(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                               const SendOptions &options = SendOptions()); // type File
    // Downloads the file a reference names: to destPath (written whole or not at all; when its
    // last element has no extension, one from the reference's MIME type is added and the
    // result's path says so), or into memory (result bytes, at most 50 MiB) when destPath is
    // empty. chunkSize below 1 means 1 MiB; at most 8 MiB.
    Result<files::DownloadResult> download(const Context &ctx, const std::shared_ptr<Event> &reference,
                                           const QString &destPath, qint64 chunkSize = 0,
                                           const files::Progress &progress = {});

    // Chat, contact, user, channel, group and join-link operations, and the message operations
    // that read state. Each sends one request (two for lockGroup, unlockGroup, getPinnedMessages
    // and markAsRead) and answers the service's data or the error of request() unchanged.
    // An empty start id or cursor asks for the first page.
    Result<Event> getChats(const Context &ctx, const QString &startId = QString());
    // The chat changes of the last 150 s; also the update stream's keep-alive probe.
    Result<Event> getChatsUpdates(const Context &ctx);
    Result<Event> getAvatars(const Context &ctx, const QString &objectGuid);
    // The action (Mute, Unmute, Archive, UnArchive, Pin, Unpin, Typing, ...) goes unchanged.
    Result<Event> setActionChat(const Context &ctx, const QString &objectGuid, const QString &action);
    Result<Event> getContacts(const Context &ctx, const QString &startId = QString());
    // All three names are sent, an empty last name included.
    Result<Event> addAddressBook(const Context &ctx, const QString &phone, const QString &firstName,
                                 const QString &lastName);
    Result<Event> deleteContact(const Context &ctx, const QString &userGuid);
    Result<Event> getBotInfo(const Context &ctx, const QString &botGuid);
    Result<Event> getServiceInfo(const Context &ctx, const QString &serviceGuid);
    // One leading "@" is dropped; goes under the temporary session.
    Result<Event> getObjectByUsername(const Context &ctx, const QString &username);
    // The information of any object by its id's kind (c0, g0, b0, s0, u0); anything else is
    // taken for a user name.
    Result<Event> getInfo(const Context &ctx, const QString &objectId);
    Result<Event> getChannelInfo(const Context &ctx, const QString &channelGuid);
    // A limit of 0 or below sends none (the service's default).
    Result<Event> getChannelAllMembers(const Context &ctx, const QString &channelGuid, const QString &startId,
                                       const QString &searchText, int limit);
    // The link may be whole or only its last part; goes under the temporary session.
    Result<Event> channelPreviewByJoinLink(const Context &ctx, const QString &link);

    Result<Event> getGroupInfo(const Context &ctx, const QString &groupGuid);
    // Empty title or description is left unchanged.
    Result<Event> editGroupInfo(const Context &ctx, const QString &groupGuid, const QString &title,
                                const QString &description);
    // Extra settings replace title or description of the same name; updatedParameters names
    // what changes (sent as a list, an empty one included).
    Result<Event> editGroupInfoFull(const Context &ctx, const QString &groupGuid, const QString &title,
                                    const QString &description, const QJsonObject &extra,
                                    const QStringList &updatedParameters);
    Result<Event> editSlowMode(const Context &ctx, const QString &groupGuid, int seconds);
    // Takes or gives back the members' SendMessages right, keeping every other default right.
    // Not atomic: a change between the read and the write is overwritten.
    Result<Event> lockGroup(const Context &ctx, const QString &groupGuid);
    Result<Event> unlockGroup(const Context &ctx, const QString &groupGuid);
    Result<Event> addGroupMembers(const Context &ctx, const QString &groupGuid, const QStringList &memberGuids);
    Result<Event> banGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    Result<Event> unbanGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    Result<Event> getGroupAllMembers(const Context &ctx, const QString &groupGuid, const QString &startId,
                                     const QString &searchText);
    Result<Event> getGroupAdminMembers(const Context &ctx, const QString &groupGuid, const QString &startId);
    Result<Event> getGroupAdminAccessList(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    // action SetAdmin or UnsetAdmin; an empty access list sends none.
    Result<Event> setGroupAdmin(const Context &ctx, const QString &groupGuid, const QString &memberGuid,
                                const QString &action, const QStringList &accessList);
    Result<Event> getGroupDefaultAccess(const Context &ctx, const QString &groupGuid);
    // The list is always sent as a JSON list, an empty one for no rights.
    Result<Event> setGroupDefaultAccess(const Context &ctx, const QString &groupGuid, const QStringList &accessList);
    Result<Event> getGroupLink(const Context &ctx, const QString &groupGuid);
    // Issues a new link; the old one stops working.
    Result<Event> setGroupLink(const Context &ctx, const QString &groupGuid);
    // The link may be whole or only its last part; goes under the temporary session.
    Result<Event> groupPreviewByJoinLink(const Context &ctx, const QString &link);
    Result<Event> getBannedGroupMembers(const Context &ctx, const QString &groupGuid, const QString &startId);
    Result<Event> getGroupMessageReadParticipants(const Context &ctx, const QString &groupGuid,
                                                  const QString &messageId);
    Result<Event> leaveGroup(const Context &ctx, const QString &groupGuid);

    // Join links of a group or channel. The link arguments may be whole links.
    Result<Event> getJoinLinks(const Context &ctx, const QString &objectGuid);
    // expireTime 0 or below: no expiry; usageLimit 0: unlimited (always sent).
    Result<Event> createJoinLink(const Context &ctx, const QString &objectGuid, const QString &title, qint64 expireTime,
                                 int usageLimit, bool requestNeeded);
    // Changes only what is given: a title, an expiry or usage limit above 0, a flag.
    Result<Event> editJoinLink(const Context &ctx, const QString &objectGuid, const QString &link, const QString &title,
                               qint64 expireTime, int usageLimit, std::optional<bool> requestNeeded);
    Result<Event> revokeJoinLink(const Context &ctx, const QString &objectGuid, const QString &link);
    Result<Event> getJoinRequests(const Context &ctx, const QString &objectGuid, const QString &cursor = QString());
    // action Accept or Reject.
    Result<Event> actionOnJoinRequest(const Context &ctx, const QString &objectGuid, const QString &userGuid,
                                      const QString &action);

    // The object GUID of a target: a GUID as it stands, an "@" user name, a /joing/ or /joinc/
    // link, or anything getInfo() knows.
    Result<QString> getGuid(const Context &ctx, const QString &target);
    // The chat's pinned messages; {"messages": []} without asking further when none are pinned.
    Result<Event> getPinnedMessages(const Context &ctx, const QString &chatGuid);
    // Marks the chat read up to its last message.
    Error markAsRead(const Context &ctx, const QString &chatGuid);

    // Update stream (updates.h has the contract and an example).
    // A new listener id (1, 2, 3 ...), or -1 and nothing registered without fn or matcher.
    int addListener(Listener fn, std::shared_ptr<Matcher> matcher);
    // addListener for the "MessageUpdates" kind.
    int addMessageListener(Listener fn);
    // Keeps the update stream up until stop()/close() (null) or the end of ctx (its error).
    Error listen(const Context &ctx);
    // Sequential: the listeners of one update run one after another on one shared Event.
    void setSequential(bool on) { m_settings.sequential = on; }

private:
    Account();
    friend Option withPhoneNumber(const QString &);
    friend Option withFileSessionPassphrase(const QString &, const QString &);
    friend Option withTimeout(qint64);
    friend Option withCodeProvider(CodeProvider);
    friend Option withProxy(const QString &);
    friend Option withLogger(std::shared_ptr<core::Logger>);

    // The parts, in the order they are built: each is handed only parts above it.
    parts::Settings m_settings;
    parts::Session m_session;
    parts::Api m_api{m_settings, m_session};
    parts::AccountContext m_context{m_settings, m_session, m_api};
    parts::SignIn m_signIn{m_context};
    parts::Chats m_chats{m_context};
    parts::Groups m_groups{m_context};
    parts::JoinLinks m_joinLinks{m_context};
    parts::Directory m_directory{m_context, m_signIn, m_groups};
    parts::Messages m_messages{m_context, m_directory, m_groups, m_signIn};
    parts::Media m_media{m_context, m_messages};
    parts::UpdateStream m_stream{m_context, m_chats};
};

} // namespace tirsana::account
