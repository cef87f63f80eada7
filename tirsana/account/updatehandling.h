#pragma once

// Inside the update stream: the handling of one pushed message and the limits of its threads.

#include "tirsana/account/updates.h"
#include "tirsana/core/logging.h"

#include <QByteArray>
#include <QJsonObject>
#include <condition_variable>
#include <mutex>

namespace tirsana::account {

// At most `places` holders at once; a waiting acquire ends with the context.
class TaskLimit
{
public:
    explicit TaskLimit(int places) : m_free(places) {}
    // False when ctx ended before a place was free.
    bool acquire(const Context &ctx);
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_free;
};

// What a handler thread needs; copied into it, so it outlives the listen() and the account.
struct MessageHandling
{
    std::shared_ptr<ListenerRegistry> registry;
    std::shared_ptr<core::Logger> logger;
    QByteArray key;
    bool sequential = false;
    bool debug = false;
    Context ctx = Context::background();

    void log(int level, const QString &message) const;
};

// Decrypts data_enc and hands every update of the push to the matching listeners.
void handleWsMessage(const MessageHandling &h, const QJsonObject &message);
// Hands one update of the named kind to the matching listeners.
void dispatchUpdate(const MessageHandling &h, const QString &kindName, const events::Object &update);

// Member names as the logs list them: "[a b c]".
QString keyList(const QStringList &keys);

} // namespace tirsana::account
