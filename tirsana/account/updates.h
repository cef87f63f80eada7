#pragma once

// Update stream (`tirsana/account/updates.h`, `updatestream.cpp`, `updatehandling.cpp`,
// `listeners/`): `Account::listen` dials the update-stream address, sends the hand-shake, sends
// "{}" and asks `getChatsUpdates` every 10 s, decrypts each push's `data_enc` with the account's
// key and hands every update to the listeners whose `Matcher` wants it (`addMessageListener` for
// "MessageUpdates"). Failed dials wait 1, 2, 4 ... 60 s, a connection that was read from is
// redialled after about 1 s; a message above 8 MiB fails the read and the connection is redialled.
// `listen` ends only with `stop()`/`close()` or its context. An undecodable push is logged by its
// size, never by its text.

// The update stream of an account: listeners, matchers and the reconnection schedule.
//
// Use (the bridge does exactly this, in the thread that ran Account::start):
//
//     account->addMessageListener([](const Context &ctx, Event &update) -> Error {
//         // update: one object of the "message_updates" list of a push, with "user_guid" set
//         // to the account's guid; read it with update.objectGuid(), update.messageId(),
//         // update.text(), update.authorGuid(), update.toJsonObject() ...
//         return {};
//     });
//     const Error ended = account->listen(ctx); // blocks until stop() or the end of ctx
//
// listen() returns null after stop()/close(), ctx.err() when ctx ended, and the discovery
// error when the account has no update-stream address and discovery fails; it never returns
// for a dropped, silent or refused connection: those are logged and redialled after
// 1, 2, 4 ... 60 s (times TimeScale::factor()). Listeners run on threads of the library,
// concurrently and possibly out of order, and may still run shortly after listen() returned.

#include "tirsana/account/listeners/listeners.h"
#include "tirsana/core/context.h"
#include "tirsana/events/event.h"

#include <QMap>
#include <QReadWriteLock>
#include <QString>
#include <functional>
#include <memory>

namespace tirsana::account {

// Called with one update; the event is the listener's own top-level copy (nested objects are
// shared and read-only) unless the account is sequential. Any error but errStopDispatch() is
// logged with the listener's kind.
using Listener = std::function<Error(const Context &ctx, events::Event &update)>;

// The same contract as listeners::MatcherChain, as the stream asks it.
class Matcher
{
public:
    virtual ~Matcher() = default;
    virtual QString kind() const = 0;
    virtual bool match(const Context &ctx, const events::Event &update) const = 0;
};

// A Matcher asking the chain (null when the chain is null).
std::shared_ptr<Matcher> listenerChain(std::shared_ptr<listeners::MatcherChain> chain);

// "account: stop dispatch": a sequential listener returning it stops the later listeners of the
// same update; it is never logged.
Error errStopDispatch();
bool isStopDispatch(const Error &err);

struct ListenerEntry
{
    Listener fn;
    std::shared_ptr<Matcher> matcher;
};

// The registrations of one account; shared with handler threads that outlive a listen().
struct ListenerRegistry
{
    mutable QReadWriteLock lock;
    QMap<int, ListenerEntry> entries;
    int nextId = 0;
};

// An update kind of a push in PascalCase: "message_updates" gives "MessageUpdates"; empty
// pieces between underscores vanish and only a first ASCII letter is raised.
QString capitalizeKind(const QString &name);

// The reconnection schedule: the first wait after a failed dial, the wait after the one given
// (doubled, at most a minute), and the wait before redialling a connection that was read from.
inline constexpr qint64 wsFirstBackoffMs = 1000;
inline constexpr qint64 wsMaxBackoffMs = 60000;
inline constexpr qint64 wsRedialAfterReadMs = 1000;
inline constexpr qint64 wsBackoffAfterReadMs = 2000;
inline constexpr qint64 wsKeepAliveIntervalMs = 10000;
inline constexpr int wsMaxMessagesInHandling = 64;
inline constexpr int wsMaxListenersPerUpdate = 64;
qint64 nextBackoffMs(qint64 backoffMs);
// A duration as the logs write it: "500ms", "2s", "1m0s".
QString formatDurationMs(qint64 ms);

} // namespace tirsana::account
