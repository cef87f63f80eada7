/*
 * Turns input lines into commands and routes each one by its name. Lines that cannot be decoded
 * and unknown names are answered with an error event, and the loop goes on. Background tasks run
 * on detached threads, which cannot be joined, so a count under the mutex takes the place of
 * joining and stopAll waits for it to reach zero.
 */
#include "bridge.h"

#include "texts.h"
#include "tirsana/security/threadstate.h"

#include <thread>

namespace bridge {

Bridge::Bridge(EventWriter &out) : m_out(out)
{
}

Bridge::~Bridge()
{
    stopAll();
}

bool Bridge::handleLine(const QByteArray &line)
{
    const DecodedCommand decoded = decodeCommand(line);
    if (!decoded.ok) {
        m_out.emitError(0, texts::invalidJson + decoded.error);
        return true;
    }
    // Only tells the caller to end; stopping the accounts is left to stopAll, which the destructor
    // also runs.
    if (decoded.command.command == QLatin1String("shutdown"))
        return false;
    handle(decoded.command);
    return true;
}

void Bridge::handle(const Command &c)
{
    const QString &name = c.command;
    if (name == QLatin1String("ping")) {
        m_out.emitEvent(QStringLiteral("pong"), 0, {{QStringLiteral("version"), bridgeVersion}});
    } else if (name == QLatin1String("start")) {
        start(c);
    } else if (name == QLatin1String("stop")) {
        stop(c.accountId);
    } else if (name == QLatin1String("submit_code")) {
        submitCode(c);
    } else if (name == QLatin1String("shutdown")) {
        stopAll();
    } else if (const Handler handler = requestHandlers().value(name)) {
        (this->*handler)(c);
    } else if (isGroupCommand(name)) {
        groupCommand(c);
    } else {
        m_out.emitError(c.accountId, texts::unknownCommand + name);
    }
}

void Bridge::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        // Counted before the thread exists, so stopAll cannot see zero while a task is about to
        // begin.
        ++m_liveTasks;
    }
    std::thread([this, task = std::move(task)]() mutable {
        task();
        task = nullptr; // drops what the task holds before the bridge may go away
        tirsana::security::releaseThreadState();
        std::lock_guard lock(m_mutex);
        --m_liveTasks;
        m_changed.notify_all();
    }).detach();
}

void Bridge::stopAll()
{
    QList<qint64> ids;
    {
        std::lock_guard lock(m_mutex);
        ids = m_sessions.keys();
    }
    // Works on a copy of the ids, so the table may change while accounts stop.
    for (qint64 id : ids)
        stop(id);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_sessions.isEmpty() && m_liveTasks == 0; });
}

} // namespace bridge
