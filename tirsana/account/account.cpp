/*
 * Builds a user account client from a list of options and then forwards each operation to the part
 * that does its work. Options run inside create() and write to m_settings; create() then adds a
 * store and a transport based on what they left there. After that start() signs in through
 * m_signIn, and later calls go to whichever part owns the operation, all of them built from the
 * one m_settings and m_session. The forwarding methods take no lock and check no argument, so
 * limits, defaults and errors come from the parts unchanged. A caller must hold its shared_ptr
 * while a call runs, because the parts are members and are destroyed with the account.
 */
#include "tirsana/account/account.h"

namespace tirsana::account {

using errors::Kind;

// Nothing is set until create() runs the returned function. The phone is captured by value, so the
// option may outlive the caller's string and may be used for several accounts. The format isn't
// checked here, and an empty Error means success, as in the other options.
Option withPhoneNumber(const QString &phone)
{
    return [phone](Account &a) -> Error {
        a.m_settings.phoneNumber = phone;
        return {};
    };
}

// The store is opened when create() runs the option, not when the option is made, so a store that
// can't be opened shows up as the error of create().
Option withFileSessionPassphrase(const QString &path, const QString &passphrase)
{
    return [path, passphrase](Account &a) -> Error {
        auto store = storage::newFileStoreWithPassphrase(path, passphrase);
        if (!store.ok())
            return store.error();
        // Store and name are set only after the store has opened, so a failure leaves both as they
        // were. The name is the path exactly as the caller gave it, whatever file name the store
        // derives from it.
        a.m_settings.store = store.value();
        a.m_settings.name = path;
        return {};
    };
}

// Options are applied in list order and the last one wins: 5000 followed by 20000 leaves 20000. A
// value of 0 or below doesn't fall back to an earlier one; 5000 followed by 0 makes create() fail.
Option withTimeout(qint64 timeoutMs)
{
    return [timeoutMs](Account &a) -> Error {
        if (timeoutMs <= 0)
            return errors::newError(Kind::Validation, QStringLiteral("timeout must be positive"));
        a.m_settings.timeoutMs = timeoutMs;
        return {};
    };
}

// An empty provider is refused while the account is being made, so the mistake appears in create()
// and not in the middle of a sign-in. Leaving the option out is allowed and keeps the provider
// Settings starts with.
Option withCodeProvider(CodeProvider provider)
{
    return [provider](Account &a) -> Error {
        if (!provider)
            return errors::newError(Kind::Validation, QStringLiteral("code provider cannot be nil"));
        a.m_settings.codeProvider = provider;
        return {};
    };
}

// The URL is stored without a check. It has to be in m_settings before create() builds the
// transport, which receives its proxy at that moment.
Option withProxy(const QString &proxyUrl)
{
    return [proxyUrl](Account &a) -> Error {
        a.m_settings.proxy = proxyUrl;
        return {};
    };
}

// The account shares ownership of the logger, and the option keeps a share of its own, so the
// caller may drop its pointer after create(). Null is refused; to keep the default logger, leave
// the option out.
Option withLogger(std::shared_ptr<core::Logger> logger)
{
    return [logger](Account &a) -> Error {
        if (!logger)
            return errors::newError(Kind::Validation, QStringLiteral("logger cannot be nil"));
        a.m_settings.logger = logger;
        return {};
    };
}

// The member initialisers in the class build all the parts here, before any option has run. A part
// that copied a setting in its constructor would therefore keep the default and miss what the
// options set later.
Account::Account() = default;

// The stream is stopped in the destructor body, while every member still exists. Members are
// destroyed only afterwards, in reverse order of declaration, so m_stream goes before the m_chats
// and m_context it was built from. The store isn't closed explicitly here; that is left to
// close().
Account::~Account()
{
    stop();
}

// Order matters: owner and identity first, then the options, then the defaults for what they left
// open, and last the transport, which needs the final settings. The result is ready for start()
// but not signed in.
Result<std::shared_ptr<Account>> Account::create(const QList<Option> &options)
{
    // The constructor is private, so std::make_shared couldn't reach it; a plain new inside a
    // member function can.
    std::shared_ptr<Account> a(new Account);
    // The owner can't be set in the constructor, because the shared_ptr that manages the account
    // doesn't exist until the line above has finished.
    a->m_messages.setOwner(a);
    a->m_settings.identity = webIdentity(a->m_settings.langCode);
    for (const Option &option : options) {
        // An empty std::function is skipped, since calling one throws std::bad_function_call. A
        // caller can thus leave a place in the list unfilled.
        if (!option)
            continue;
        // The first error ends create() and later options don't run. Options see an account
        // without its default store and without the transport made below, so they should only
        // change settings and not start operations.
        if (Error e = option(*a))
            return e;
    }
    parts::Settings &settings = a->m_settings;
    // The default is chosen after the options, so a store set by withFileSessionPassphrase is kept
    // and no spare one is made.
    if (!settings.store)
        settings.store = std::make_shared<storage::MemoryStore>();
    // These values are copied out of the settings once. Writing to settings.proxy or
    // settings.timeoutMs after this point doesn't change what the transport was given.
    transport::TransportOptions t;
    t.userAgent = a->m_session.userAgent();
    t.proxy = settings.proxy;
    t.timeoutMs = settings.timeoutMs;
    t.maxRetries = settings.maxRetries;
    settings.transport = std::make_unique<transport::Transport>(t);
    // This has to follow the creation of the transport, whose headers it sets. It also replaces
    // the web identity made at the top. The session's agent text stays as it was, so userAgent()
    // doesn't report the value set here.
    if (settings.platform == enums::PlatformAndroid) {
        settings.identity = androidIdentity(settings.langCode);
        settings.transport->setHeader(QStringLiteral("user-agent"), QStringLiteral("okhttp/3.12.1"));
        settings.transport->setHeader(QStringLiteral("origin"), QString());
        settings.transport->setHeader(QStringLiteral("referer"), QString());
    }
    return a;
}

// Ends the update stream only; session, settings and store stay in place. It can run more than
// once for one account, for example from close() and again from the destructor, so the stream's
// own stop() has to accept repeated calls.
void Account::stop()
{
    m_stream.stop();
}

// The stream is stopped before the store is closed, so the stream is told to end while the store
// is still open. The store pointer is kept, which means a second close() calls the store's close()
// again. The returned Error is empty on every path.
Error Account::close()
{
    stop();
    if (m_settings.store)
        m_settings.store->close();
    return {};
}

// This getter and the four after it read m_session, not m_settings, so they reflect the session as
// it is now and not what the options asked for.
QString Account::getMyGuid() const
{
    return m_session.guid();
}

QString Account::auth() const
{
    return m_session.auth();
}

QString Account::userAgent() const
{
    return m_session.userAgent();
}

QString Account::symmetricKey() const
{
    return m_session.symmetricKey();
}

std::optional<transport::DCConfig> Account::dcConfig() const
{
    return m_session.dcConfig();
}

Error Account::start(const Context &ctx, const QString &phone)
{
    return m_signIn.start(ctx, phone);
}

// Goes straight to m_api, without a part that prepares the input. The method name and the fields
// of input must therefore be complete as the caller passes them.
Result<Event> Account::request(const Context &ctx, const QString &apiVersion, const QString &sessionOverride,
                               const QJsonObject &input, const QString &method, int flags)
{
    return m_api.request(ctx, apiVersion, sessionOverride, input, method, flags);
}

Result<Event> Account::sendCode(const Context &ctx, const QString &phone, const QString &passKey,
                                const QString &sendType)
{
    return m_signIn.sendCode(ctx, phone, passKey, sendType);
}

// Code, phone, hash and key are all QString, so two arguments in the wrong order still compile.
// Check the order against the declaration when changing a call.
Result<Event> Account::signIn(const Context &ctx, const QString &code, const QString &phone,
                              const QString &phoneCodeHash, const QString &publicKey)
{
    return m_signIn.signIn(ctx, code, phone, phoneCodeHash, publicKey);
}

Result<Event> Account::registerDevice(const Context &ctx, const QString &deviceModel)
{
    return m_signIn.registerDevice(ctx, deviceModel);
}

// Handled by m_signIn, which is also passed to m_directory and m_messages. For that reason
// m_signIn must stay declared above both of them in the class.
Result<Event> Account::getUserInfo(const Context &ctx, const QString &userGuid)
{
    return m_signIn.getUserInfo(ctx, userGuid);
}

void Account::setWebSocket(std::shared_ptr<transport::WebSocket> ws)
{
    m_stream.setWebSocket(std::move(ws));
}

// The caller gets a share of its own, so the connection object stays alive while it is in use even
// if the stream has moved on to another one.
std::shared_ptr<transport::WebSocket> Account::webSocket() const
{
    return m_stream.webSocket();
}

int Account::addListener(Listener fn, std::shared_ptr<Matcher> matcher)
{
    return m_stream.addListener(std::move(fn), std::move(matcher));
}

int Account::addMessageListener(Listener fn)
{
    return m_stream.addMessageListener(std::move(fn));
}

// Blocks for as long as the stream is kept up, so it needs a thread of its own, and stop() has to
// come from a different thread.
Error Account::listen(const Context &ctx)
{
    return m_stream.listen(ctx);
}

Result<Event> Account::getChats(const Context &ctx, const QString &startId)
{
    return m_chats.getChats(ctx, startId);
}

// m_stream was built with this same m_chats, so a caller's request can run at the same moment as
// the stream's own probe.
Result<Event> Account::getChatsUpdates(const Context &ctx)
{
    return m_chats.getChatsUpdates(ctx);
}

Result<Event> Account::getAvatars(const Context &ctx, const QString &objectGuid)
{
    return m_chats.getAvatars(ctx, objectGuid);
}

Result<Event> Account::setActionChat(const Context &ctx, const QString &objectGuid, const QString &action)
{
    return m_chats.setActionChat(ctx, objectGuid, action);
}

Result<Event> Account::getContacts(const Context &ctx, const QString &startId)
{
    return m_chats.getContacts(ctx, startId);
}

Result<Event> Account::addAddressBook(const Context &ctx, const QString &phone, const QString &firstName,
                                      const QString &lastName)
{
    return m_chats.addAddressBook(ctx, phone, firstName, lastName);
}

Result<Event> Account::deleteContact(const Context &ctx, const QString &userGuid)
{
    return m_chats.deleteContact(ctx, userGuid);
}

Result<Event> Account::getGroupInfo(const Context &ctx, const QString &groupGuid)
{
    return m_groups.getGroupInfo(ctx, groupGuid);
}

Result<Event> Account::editGroupInfo(const Context &ctx, const QString &groupGuid, const QString &title,
                                     const QString &description)
{
    return m_groups.editGroupInfo(ctx, groupGuid, title, description);
}

Result<Event> Account::editGroupInfoFull(const Context &ctx, const QString &groupGuid, const QString &title,
                                         const QString &description, const QJsonObject &extra,
                                         const QStringList &updatedParameters)
{
    return m_groups.editGroupInfoFull(ctx, groupGuid, title, description, extra, updatedParameters);
}

Result<Event> Account::editSlowMode(const Context &ctx, const QString &groupGuid, int seconds)
{
    return m_groups.editSlowMode(ctx, groupGuid, seconds);
}

// No lock is held around the read and the write, so callers changing the default rights of one
// group from several threads must put those calls in order themselves.
Result<Event> Account::lockGroup(const Context &ctx, const QString &groupGuid)
{
    return m_groups.lockGroup(ctx, groupGuid);
}

Result<Event> Account::unlockGroup(const Context &ctx, const QString &groupGuid)
{
    return m_groups.unlockGroup(ctx, groupGuid);
}

Result<Event> Account::addGroupMembers(const Context &ctx, const QString &groupGuid, const QStringList &memberGuids)
{
    return m_groups.addGroupMembers(ctx, groupGuid, memberGuids);
}

Result<Event> Account::banGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    return m_groups.banGroupMember(ctx, groupGuid, memberGuid);
}

Result<Event> Account::unbanGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    return m_groups.unbanGroupMember(ctx, groupGuid, memberGuid);
}

Result<Event> Account::getGroupAllMembers(const Context &ctx, const QString &groupGuid, const QString &startId,
                                          const QString &searchText)
{
    return m_groups.getGroupAllMembers(ctx, groupGuid, startId, searchText);
}

Result<Event> Account::getGroupAdminMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return m_groups.getGroupAdminMembers(ctx, groupGuid, startId);
}

Result<Event> Account::getGroupAdminAccessList(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    return m_groups.getGroupAdminAccessList(ctx, groupGuid, memberGuid);
}

// An empty accessList doesn't mean the same here as in setGroupDefaultAccess: here no list is
// sent, while there an empty list is sent and takes away all default rights.
Result<Event> Account::setGroupAdmin(const Context &ctx, const QString &groupGuid, const QString &memberGuid,
                                     const QString &action, const QStringList &accessList)
{
    return m_groups.setGroupAdmin(ctx, groupGuid, memberGuid, action, accessList);
}

Result<Event> Account::getGroupDefaultAccess(const Context &ctx, const QString &groupGuid)
{
    return m_groups.getGroupDefaultAccess(ctx, groupGuid);
}

Result<Event> Account::setGroupDefaultAccess(const Context &ctx, const QString &groupGuid,
                                             const QStringList &accessList)
{
    return m_groups.setGroupDefaultAccess(ctx, groupGuid, accessList);
}

Result<Event> Account::getGroupLink(const Context &ctx, const QString &groupGuid)
{
    return m_groups.getGroupLink(ctx, groupGuid);
}

Result<Event> Account::setGroupLink(const Context &ctx, const QString &groupGuid)
{
    return m_groups.setGroupLink(ctx, groupGuid);
}

Result<Event> Account::groupPreviewByJoinLink(const Context &ctx, const QString &link)
{
    return m_groups.groupPreviewByJoinLink(ctx, link);
}

Result<Event> Account::getBannedGroupMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return m_groups.getBannedGroupMembers(ctx, groupGuid, startId);
}

Result<Event> Account::getGroupMessageReadParticipants(const Context &ctx, const QString &groupGuid,
                                                       const QString &messageId)
{
    return m_groups.getGroupMessageReadParticipants(ctx, groupGuid, messageId);
}

Result<Event> Account::leaveGroup(const Context &ctx, const QString &groupGuid)
{
    return m_groups.leaveGroup(ctx, groupGuid);
}

Result<Event> Account::getJoinLinks(const Context &ctx, const QString &objectGuid)
{
    return m_joinLinks.getJoinLinks(ctx, objectGuid);
}

Result<Event> Account::createJoinLink(const Context &ctx, const QString &objectGuid, const QString &title,
                                      qint64 expireTime, int usageLimit, bool requestNeeded)
{
    return m_joinLinks.createJoinLink(ctx, objectGuid, title, expireTime, usageLimit, requestNeeded);
}

// Zero differs from createJoinLink: there a usageLimit of 0 means unlimited, here it leaves the
// limit as it is. requestNeeded has three states for the same reason: no value keeps the flag,
// while false switches it off.
Result<Event> Account::editJoinLink(const Context &ctx, const QString &objectGuid, const QString &link,
                                    const QString &title, qint64 expireTime, int usageLimit,
                                    std::optional<bool> requestNeeded)
{
    return m_joinLinks.editJoinLink(ctx, objectGuid, link, title, expireTime, usageLimit, requestNeeded);
}

Result<Event> Account::revokeJoinLink(const Context &ctx, const QString &objectGuid, const QString &link)
{
    return m_joinLinks.revokeJoinLink(ctx, objectGuid, link);
}

Result<Event> Account::getJoinRequests(const Context &ctx, const QString &objectGuid, const QString &cursor)
{
    return m_joinLinks.getJoinRequests(ctx, objectGuid, cursor);
}

Result<Event> Account::actionOnJoinRequest(const Context &ctx, const QString &objectGuid, const QString &userGuid,
                                           const QString &action)
{
    return m_joinLinks.actionOnJoinRequest(ctx, objectGuid, userGuid, action);
}

Result<Event> Account::getBotInfo(const Context &ctx, const QString &botGuid)
{
    return m_directory.getBotInfo(ctx, botGuid);
}

Result<Event> Account::getServiceInfo(const Context &ctx, const QString &serviceGuid)
{
    return m_directory.getServiceInfo(ctx, serviceGuid);
}

Result<Event> Account::getObjectByUsername(const Context &ctx, const QString &username)
{
    return m_directory.getObjectByUsername(ctx, username);
}

Result<Event> Account::getInfo(const Context &ctx, const QString &objectId)
{
    return m_directory.getInfo(ctx, objectId);
}

Result<Event> Account::getChannelInfo(const Context &ctx, const QString &channelGuid)
{
    return m_directory.getChannelInfo(ctx, channelGuid);
}

Result<Event> Account::getChannelAllMembers(const Context &ctx, const QString &channelGuid, const QString &startId,
                                            const QString &searchText, int limit)
{
    return m_directory.getChannelAllMembers(ctx, channelGuid, startId, searchText, limit);
}

Result<Event> Account::channelPreviewByJoinLink(const Context &ctx, const QString &link)
{
    return m_directory.channelPreviewByJoinLink(ctx, link);
}

// Answers plain text instead of an Event. Account resolves nothing by itself; the other methods
// hand their guid arguments to the parts as given, so a caller with many operations on one target
// can look it up once and reuse the result.
Result<QString> Account::getGuid(const Context &ctx, const QString &target)
{
    return m_directory.getGuid(ctx, target);
}

// A text of 9000 ASCII characters without attachment is over the 4200-byte limit and needs at
// least three messages, yet the caller gets a single Event back.
Result<Event> Account::sendMessage(const Context &ctx, const QString &target, const QString &text,
                                   const SendOptions &options)
{
    return m_messages.sendMessage(ctx, target, text, options);
}

Result<Event> Account::editMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                                   const QString &text, const QString &parseMode)
{
    return m_messages.editMessage(ctx, chatGuid, messageId, text, parseMode);
}

Result<Event> Account::deleteMessages(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    return m_messages.deleteMessages(ctx, chatGuid, messageIds);
}

Result<Event> Account::deleteMessagesLocal(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    return m_messages.deleteMessagesLocal(ctx, chatGuid, messageIds);
}

// Source and destination are both QString, with the destination placed after dropAuthor. Swapping
// them compiles and would forward in the wrong direction.
Result<Event> Account::forwardMessages(const Context &ctx, const QString &fromGuid, const QStringList &messageIds,
                                       bool dropAuthor, const QString &toGuid, bool mute)
{
    return m_messages.forwardMessages(ctx, fromGuid, messageIds, dropAuthor, toGuid, mute);
}

Result<Event> Account::setPinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    return m_messages.setPinMessage(ctx, chatGuid, messageId);
}

Result<Event> Account::setUnpinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    return m_messages.setUnpinMessage(ctx, chatGuid, messageId);
}

// Holds the calling thread for the whole delay: 60000 blocks it for a minute unless ctx ends
// sooner. To send and carry on at once, use SendOptions::autoDeleteMs, which waits in a task of
// its own.
Error Account::autoDeleteMessage(const Context &ctx, const QString &chatGuid, const QString &messageId, qint64 delayMs)
{
    return m_messages.autoDeleteMessage(ctx, chatGuid, messageId, delayMs);
}

Result<Event> Account::searchChatMessages(const Context &ctx, const QString &chatGuid, const QString &searchText,
                                          const QString &searchType)
{
    return m_messages.searchChatMessages(ctx, chatGuid, searchText, searchType);
}

Result<Event> Account::getMessages(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit,
                                   const QString &sort)
{
    return m_messages.getMessages(ctx, chatGuid, maxId, limit, sort);
}

Result<Event> Account::getChatHistory(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit)
{
    return m_messages.getChatHistory(ctx, chatGuid, maxId, limit);
}

Result<Event> Account::getMessagesById(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    return m_messages.getMessagesById(ctx, chatGuid, messageIds);
}

Result<Event> Account::getMessageShareUrl(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    return m_messages.getMessageShareUrl(ctx, chatGuid, messageId);
}

Result<Event> Account::getPinnedMessages(const Context &ctx, const QString &chatGuid)
{
    return m_messages.getPinnedMessages(ctx, chatGuid);
}

Error Account::markAsRead(const Context &ctx, const QString &chatGuid)
{
    return m_messages.markAsRead(ctx, chatGuid);
}

// Only reserves the slot. A caller using it directly still has to upload the bytes and send the
// message, steps that sendFile does in one call.
Result<Event> Account::requestSendFile(const Context &ctx, const QString &fileName, qint64 size, const QString &mime)
{
    return m_media.requestSendFile(ctx, fileName, size, mime);
}

// m_media was built with m_messages and sends through it, so target and options follow the same
// rules as in sendMessage.
Result<Event> Account::sendFile(const Context &ctx, const QString &target, const MediaFile &file,
                                const QString &caption, const QString &type, const SendOptions &options)
{
    return m_media.sendFile(ctx, target, file, caption, type, options);
}

Result<Event> Account::sendPhoto(const Context &ctx, const QString &target, const MediaFile &file,
                                 const QString &caption, const SendOptions &options)
{
    return m_media.sendPhoto(ctx, target, file, caption, options);
}

Result<Event> Account::sendVideo(const Context &ctx, const QString &target, const MediaFile &file,
                                 const QString &caption, const SendOptions &options)
{
    return m_media.sendVideo(ctx, target, file, caption, options);
}

Result<Event> Account::sendVoice(const Context &ctx, const QString &target, const MediaFile &file,
                                 const QString &caption, const SendOptions &options)
{
    return m_media.sendVoice(ctx, target, file, caption, options);
}

Result<Event> Account::sendMusic(const Context &ctx, const QString &target, const MediaFile &file,
                                 const QString &caption, const SendOptions &options)
{
    return m_media.sendMusic(ctx, target, file, caption, options);
}

Result<Event> Account::sendDocument(const Context &ctx, const QString &target, const MediaFile &file,
                                    const QString &caption, const SendOptions &options)
{
    return m_media.sendDocument(ctx, target, file, caption, options);
}

// With chunkSize 0 the part size is 1 MiB, so a file of 2.5 MiB takes three parts, the last one
// half full. An empty destPath selects the in-memory result, so a path lost by mistake doesn't
// give an error but bytes in the result.
Result<files::DownloadResult> Account::download(const Context &ctx, const std::shared_ptr<Event> &reference,
                                                const QString &destPath, qint64 chunkSize,
                                                const files::Progress &progress)
{
    return m_media.download(ctx, reference, destPath, chunkSize, progress);
}

} // namespace tirsana::account
