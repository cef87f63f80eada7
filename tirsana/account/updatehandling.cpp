/*
 * Decrypts one pushed message, splits it into single updates and runs the matching listeners on
 * each. handleWsMessage decrypts and parses, then calls dispatchUpdate per update, which copies
 * the registrations under the read lock and calls the listeners without it. A sequential account
 * runs them one after another on the handler's thread; otherwise each gets a detached thread, with
 * a TaskLimit place taken before the thread starts and given back at its end.
 */
#include "tirsana/account/updatehandling.h"

#include "tirsana/security/security.h"
#include "tirsana/security/threadstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <exception>
#include <thread>

namespace tirsana::account {

namespace {
// An exception_ptr gives no direct access to what it holds, so it is thrown again here just to
// sort it by type.
QString exceptionText(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

// Runs one listener; a thrown exception is caught and reported like a returned error.
Error callListener(const ListenerEntry &entry, const Context &ctx, events::Event &update, QString *thrown)
{
    try {
        return entry.fn(ctx, update);
    } catch (...) {
        *thrown = exceptionText(std::current_exception());
        return {};
    }
}
} // namespace

bool TaskLimit::acquire(const Context &ctx)
{
    // A waiter is woken by a release or by the end of the context; the context's deadline is
    // only noticed when asked, so the wait is also bounded by the time left.
    struct Wake
    {
        TaskLimit *limit;
        std::mutex mutex;
        bool active = true;
    };
    // A callback may still be running in another thread when acquire returns, so it shares this
    // object instead of pointing at the stack. The limit inside is a plain pointer, followed only
    // while active is set.
    auto wake = std::make_shared<Wake>();
    wake->limit = this;
    const int handle = ctx.onDone([wake] {
        std::lock_guard guard(wake->mutex);
        if (wake->active) {
            std::lock_guard lock(wake->limit->m_mutex);
            wake->limit->m_cv.notify_all();
        }
    });
    bool got = false;
    {
        std::unique_lock lock(m_mutex);
        while (!ctx.done()) {
            if (m_free > 0) {
                --m_free;
                got = true;
                break;
            }
            const qint64 left = ctx.remainingMs();
            if (left < 0)
                m_cv.wait(lock);
            else
                m_cv.wait_for(lock, std::chrono::milliseconds(left + 1));
        }
    }
    ctx.removeOnDone(handle);
    // Waits for a callback already past its active test and turns later ones into no-ops, so none
    // touches the limit after this call.
    std::lock_guard guard(wake->mutex);
    wake->active = false;
    return got;
}

// Gives back a place taken by an acquire that returned true. The count has no upper bound here, so
// an extra release would let in more holders than the constructor allowed.
void TaskLimit::release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_free;
    }
    m_cv.notify_one();
}

void MessageHandling::log(int level, const QString &message) const
{
    core::logf(logger.get(), level, QStringLiteral("account: ") + message);
}

QString keyList(const QStringList &keys)
{
    return QLatin1Char('[') + keys.join(QLatin1Char(' ')) + QLatin1Char(']');
}

void handleWsMessage(const MessageHandling &h, const QJsonObject &message)
{
    // This runs as the body of a detached handler thread, where an escaping exception would end
    // the process, so failures of decoding and dispatch are caught and logged below.
    try {
        const QJsonValue dataEnc = message.value(QStringLiteral("data_enc"));
        if (!dataEnc.isString() || dataEnc.toString().isEmpty())
            return;
        const QString cipherText = dataEnc.toString();
        auto plain = security::decrypt(cipherText, h.key);
        if (!plain.ok()) {
            h.log(
                core::LevelWarn,
                QStringLiteral("ws decrypt failed (len=%1): %2").arg(cipherText.size()).arg(errorText(plain.error())));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(plain.value(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            // JSON that parses but is, say, an array leaves no parse error to quote, so it gets
            // its own text.
            const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : QStringLiteral("not a JSON object");
            h.log(core::LevelWarn, QStringLiteral("ws json decode failed: %1").arg(why));
            // The plain text is the account's private traffic: its size is all a log may keep.
            h.log(core::LevelDebug,
                  QStringLiteral("ws undecodable payload: %1 bytes withheld").arg(plain.value().size()));
            return;
        }
        QJsonObject updates = doc.object();
        if (h.debug)
            h.log(core::LevelDebug, QStringLiteral("DECRYPTED keys: %1").arg(keyList(updates.keys())));
        // Taken out before the loop, then put into each update: {"user_guid": "u1",
        // "message_updates": [{...}, {...}]} gives two dispatches of kind "message_updates", each
        // with user_guid "u1". A guid that is not a string becomes an empty one.
        const QJsonValue guidValue = updates.take(QStringLiteral("user_guid"));
        const QString userGuid = guidValue.isString() ? guidValue.toString() : QString();
        for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
            if (!it.value().isArray())
                continue;
            const QJsonArray list = it.value().toArray();
            for (const QJsonValue &item : list) {
                if (!item.isObject())
                    continue;
                QJsonObject update = item.toObject();
                update.insert(QStringLiteral("user_guid"), userGuid);
                if (h.debug)
                    h.log(core::LevelDebug, QStringLiteral("ws update name=%1 type=%2")
                                                .arg(it.key(), update.value(QStringLiteral("type")).toString()));
                dispatchUpdate(h, it.key(), events::objectFromJson(update));
            }
        }
    } catch (...) {
        h.log(core::LevelError, QStringLiteral("ws handler panic: %1").arg(exceptionText(std::current_exception())));
    }
}

void dispatchUpdate(const MessageHandling &h, const QString &kindName, const events::Object &update)
{
    QList<ListenerEntry> entries;
    {
        // Only the copy is made under the lock, so a listener may register another one, which
        // needs the write lock, without blocking on its own dispatch. values() follows the ids, so
        // listeners come in the order of registration.
        QReadLocker lock(&h.registry->lock);
        entries = h.registry->entries.values();
    }
    const QString wanted = capitalizeKind(kindName);
    const events::Event shared(update);
    QList<ListenerEntry> matching;
    for (const ListenerEntry &entry : std::as_const(entries)) {
        if (entry.matcher->kind() == wanted && entry.matcher->match(h.ctx, shared))
            matching.append(entry);
    }
    if (matching.isEmpty())
        return;

    if (h.sequential) {
        events::Event event(update);
        for (const ListenerEntry &entry : std::as_const(matching)) {
            QString thrown;
            const Error err = callListener(entry, h.ctx, event, &thrown);
            if (!thrown.isEmpty()) // ends the whole message, as the handler's own failure would
                throw std::runtime_error(QStringLiteral("listener %1: %2").arg(wanted, thrown).toStdString());
            // Ends this update only; handleWsMessage goes on with the next one of the same push.
            if (isStopDispatch(err))
                return;
            if (err)
                h.log(core::LevelInfo, QStringLiteral("listener %1: %2").arg(wanted, errorText(err)));
        }
        return;
    }

    // Made anew for each update and shared, because the detached threads may give their places
    // back after this function has returned.
    auto limit = std::make_shared<TaskLimit>(wsMaxListenersPerUpdate);
    for (const ListenerEntry &entry : std::as_const(matching)) {
        // Each listener gets its own top level, so that one listener's set() reaches no other.
        auto copy = events::newObject();
        copy->members = update->members;
        // With 70 matches, the first 64 start without waiting and the 65th waits here until one of
        // them is done. When the context has ended, the remaining listeners are not called for
        // this update.
        if (!limit->acquire(h.ctx))
            return;
        std::thread(security::releasingThreadState([h, entry, copy, limit, wanted] {
            events::Event event(copy);
            QString thrown;
            const Error err = callListener(entry, h.ctx, event, &thrown);
            if (!thrown.isEmpty())
                h.log(core::LevelError, QStringLiteral("listener %1 panic: %2").arg(wanted, thrown));
            else if (err && !isStopDispatch(err))
                h.log(core::LevelInfo, QStringLiteral("listener %1: %2").arg(wanted, errorText(err)));
            // callListener catches what the listener throws, so a throwing listener gives its
            // place back too.
            limit->release();
        })).detach();
    }
}

} // namespace tirsana::account
