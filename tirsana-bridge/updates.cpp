// The live side of a signed-in account: its update stream, the "message" events made of it, the
// stable-connection report and the end of a stream that nobody asked to stop.
#include "bridge.h"
#include "messagefields.h"
#include "texts.h"
#include "tirsana/core/timescale.h"

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
constexpr qint64 stableAfterMs = 5000;
} // namespace

void Bridge::listenForUpdates(const std::shared_ptr<Session> &session, const QString &guid)
{
    const Context &ctx = session->ctx;
    const qint64 accountId = session->accountId;
    std::weak_ptr<Session> weak = session;
    session->account->addMessageListener([this, weak, accountId, guid](const Context &, Event &update) -> Error {
        const auto s = weak.lock();
        if (!s)
            return {};
        {
            std::lock_guard lock(m_mutex);
            if (s->stopping || m_sessions.value(accountId) != s)
                return {}; // a late update of a session that is going away
        }
        m_out.emitEvent(QStringLiteral("message"), accountId, messageEventPayload(update.toJsonObject(), guid));
        return {};
    });

    // The session counts as stable when, a while after the sign-in, its stream is still open and
    // it is still the account's current session and not stopping.
    spawn([this, session, guid] {
        if (session->ctx.sleepFor(TimeScale::scaled(stableAfterMs)))
            return;
        std::lock_guard lock(m_mutex);
        if (!session->stopping && !session->streamEnded && m_sessions.value(session->accountId) == session)
            m_out.emitEvent(QStringLiteral("connection_stable"), session->accountId, {{QStringLiteral("guid"), guid}});
    });

    const Error ended = session->account->listen(ctx);
    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        session->streamEnded = true;
        stopping = session->stopping;
        if (!stopping && m_sessions.value(accountId) == session)
            m_sessions.remove(accountId); // a later stop finds nothing and answers at once
        m_changed.notify_all();
    }
    if (stopping)
        return;            // the stop reports "stopped" once the work has ended
    session->ctx.cancel(); // ends the request tasks still running on the session
    m_out.emitEvent(QStringLiteral("connection_error"), accountId,
                    {{QStringLiteral("message"), ended ? errorText(ended) : texts::streamClosed},
                     {QStringLiteral("code"), ended ? failureCode(ended) : QStringLiteral("stream_closed")}});
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return session->requestTasks == 0; });
    }
    session->account->close();
}

} // namespace bridge
