#pragma once

// `tirsana-bridge` is a console program without window: commands come as one JSON object per line
// on standard input (at most 2 MiB a line), events go out as one compact JSON object per line on
// standard output, written under one lock; log lines go to standard error. The static library
// `tirsana_bridge` holds the command decoder (`command.h`), the line reader, the event writer and
// the `Bridge` class with the table of running accounts (`sessions.cpp`: start, sign-in with the
// code hand-over, stop; `updates.cpp`: the update stream, live "message" events, connection_stable
// and connection_error) and the request commands: `requests.cpp` (dispatch table and the task
// frame: every service call runs as a task of its account under its own time limit, and a stop
// waits for the account's tasks), `messagecommands.cpp` (send_text, get_history with its cursor,
// search_messages, message_action, forward_message, auto_delete_message, get_message_share_url),
// `chatcommands.cpp` (get_chats, get_chats_updates, mark_seen, chat_action, get_contacts,
// delete_contact, leave_group, get_pinned_messages, get_group_message_read_participants),
// `mediacommands.cpp` (send_media, download_media; `rangeddownload.cpp` fetches files of unknown
// size into a resumable ".part" file), `groupcommands.cpp` (group administration and add_contact,
// one table entry per command) and `avatarcommands.cpp` with `avatarcache.h` (get_avatar: at most
// two downloads at once; the cache is `Korvane/avatars` in the user cache folder with the
// downloaded picture and its 512 x 512 round ".avatar.png", each written to a temporary file beside
// it and renamed). `messagefields.h` turns message updates and history rows into the fields the
// desktop program reads. It links only `tirsana`. JSON numbers that become integers (account ids,
// times, sizes, on both sides of the bridge and in the client library) go through
// `base/jsonnumber.h`, which answers nothing for NaN, an infinity or a value beyond 64 bits instead
// of converting it.
//
// Environment read at start-up (inherited from the desktop program): `TIRSANA_PROXY` (proxy URL of
// every account's client; empty for direct), `TIRSANA_EXTRA_CA_FILE` (one more trusted CA in PEM,
// for test set-ups with their own CA; certificate checks stay on), `TIRSANA_TIME_SCALE` (factor of
// the library's and the bridge's waits, for tests) and the library's service address settings.
// Tests in `tests/tirsana-bridge/` start the built program as a child process (`BridgeProcess`),
// against the fake user-account service; `fuzz/bridge/` fuzzes the command decoder and the
// normalisation of the service's answers.
//
// How the program ends: "shutdown", the end of its input, a read error or a command line over 2 MiB
// stop every account and end it; the last two write their reason to standard error. A closed event
// output (the desktop program went away) does the same: SIGPIPE is ignored, the failed write is
// logged, every account is stopped and the program exits with 0 even while its input stays open.

#include "command.h"
#include "eventwriter.h"
#include "tirsana/account/account.h"
#include "tirsana/core/context.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

namespace bridge {

inline const QString bridgeVersion = QStringLiteral("4.0.0");

// One running account: its client, the cancellation of its work, and the hand-over of a login
// code from "submit_code" to the waiting sign-in.
struct Session
{
    qint64 accountId = 0;
    QString phone;
    std::shared_ptr<tirsana::account::Account> account;
    tirsana::Context ctx = tirsana::Context::background();

    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;      // the sign-in succeeded
    bool awaitingCode = false; // a code or password was asked for at least once
    bool waitingNow = false;   // the sign-in waits for one at this moment
    std::optional<QString> submitted;
    bool stopping = false;    // guarded by the bridge's table lock
    int requestTasks = 0;     // running request tasks; guarded by the bridge's table lock
    bool taskDone = false;    // the sign-in task has returned
    bool streamEnded = false; // the update stream has ended; guarded by the bridge's table lock
};

// Whether a request command may use the account now.
enum class Readiness { NotRunning, SigningIn, Ready };

// The command loop's state: the table of running accounts and the handling of every command.
// Commands arrive on one thread; each account's sign-in and its stop run as tasks of their own.
// A short English code of a sign-in or connection failure ("invalid_auth", "network",
// "code_rejected", ...), which events carry beside the library's message so that the desktop
// program can say it in Persian.
QString failureCode(const tirsana::Error &err);

class Bridge
{
public:
    explicit Bridge(EventWriter &out);
    ~Bridge();

    // Handles one raw input line. Returns false when the program should end ("shutdown").
    bool handleLine(const QByteArray &line);
    void handle(const Command &command);
    // Stops every running account and waits until each has reported "stopped".
    void stopAll();

    // Extra options of every account's client (the proxy of the environment); tests set them.
    void setClientProxy(const QString &proxyUrl) { m_proxyUrl = proxyUrl; }

private:
    void start(const Command &c);
    void stop(qint64 accountId);
    void submitCode(const Command &c);
    using Handler = void (Bridge::*)(const Command &);
    static const QHash<QString, Handler> &requestHandlers();

    // Request commands; each checks its keys at once and runs the service call as a task.
    void sendText(const Command &c);
    void getHistory(const Command &c);
    void searchMessages(const Command &c);
    void messageAction(const Command &c);
    void forwardMessage(const Command &c);
    void autoDeleteMessage(const Command &c);
    void getMessageShareUrl(const Command &c);
    void sendMedia(const Command &c);
    void downloadMedia(const Command &c);
    void getChats(const Command &c);
    void getChatsUpdates(const Command &c);
    void markSeen(const Command &c);
    void chatAction(const Command &c);
    void getContacts(const Command &c);
    void targetCommand(const Command &c);
    void pinnedOrReaders(const Command &c);
    void getAvatar(const Command &c);
    void messageReaction(const Command &c);
    static bool isGroupCommand(const QString &name);
    void groupCommand(const Command &c);
    // Answers the chat's avatar (avatar_result or request_error "avatar") once one of the two
    // download slots is free; nothing when none frees up in time.
    void answerAvatar(const tirsana::Context &ctx, tirsana::account::Account &account, qint64 accountId,
                      const QString &chatId, const QString &requestId);

    // The account's session (null when it does not run) and whether requests may use it.
    std::shared_ptr<Session> accountSession(qint64 accountId, Readiness *readiness);
    // Runs work as a concurrent task under a context that ends after limitMs or with the session.
    void runRequest(std::shared_ptr<Session> session, qint64 limitMs,
                    std::function<void(const tirsana::Context &, tirsana::account::Account &)> work);
    // The service id of a send target: ids unchanged, the account itself for "me", "self" and
    // "cloud", anything else looked up at the service.
    static tirsana::Result<QString> resolveTarget(const tirsana::Context &ctx, tirsana::account::Account &account,
                                                  const QString &target);
    void requestError(const QString &request, qint64 accountId, const QString &message, QJsonObject keys = {});
    void runSignIn(std::shared_ptr<Session> session);
    tirsana::Result<QString> waitForCode(const std::shared_ptr<Session> &session, const tirsana::Context &ctx,
                                         const QString &prompt);
    // Turns the account's message updates into "message" events and listens until the stream
    // ends; a stream that ends without a stop is reported as connection_error.
    void listenForUpdates(const std::shared_ptr<Session> &session, const QString &guid);
    void finishStop(std::shared_ptr<Session> session);
    void removeSession(const std::shared_ptr<Session> &session);
    void spawn(std::function<void()> task);
    std::shared_ptr<Session> find(qint64 accountId);

    EventWriter &m_out;
    QString m_proxyUrl;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<qint64, std::shared_ptr<Session>> m_sessions;
    int m_liveTasks = 0; // tasks that have not returned yet
    std::counting_semaphore<2> m_avatarSlots{2};
};

} // namespace bridge
