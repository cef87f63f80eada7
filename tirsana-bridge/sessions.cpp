// The running-accounts table: start, sign-in with code hand-over, and stop.
#include "sessions.h"

#include "messagefields.h"
#include "texts.h"
#include "tirsana/core/timescale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
constexpr qint64 codeWaitMs = 300000;
constexpr qint64 requestTimeoutMs = 30000;

// Creates the folder and every missing parent with owner-only access.
bool makeOwnerOnlyPath(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeOwnerOnlyPath(parent))
        return false;
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        return false;
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

QString failureCode(const Error &err)
{
    if (!err)
        return QString();
    const QString status = errors::statusOf(err);
    if (status == QLatin1String("InvalidAuth"))
        return QStringLiteral("invalid_auth");
    if (status == QLatin1String("NotRegistered"))
        return QStringLiteral("not_registered");
    if (status == QLatin1String("CodeIsUsed") || status == QLatin1String("CodeIsExpired") ||
        status == QLatin1String("InvalidInput"))
        return QStringLiteral("code_rejected");
    if (status == QLatin1String("TooRequests"))
        return QStringLiteral("too_many_requests");
    if (errorText(err).contains(texts::codeTimedOut))
        return QStringLiteral("code_timeout");
    if (errors::isConnectionFailure(err))
        return QStringLiteral("network");
    if (const auto typed = errors::asTyped(err)) {
        switch (typed->kind) {
        case errors::Kind::Validation:
            return QStringLiteral("invalid_input");
        case errors::Kind::Auth:
            return QStringLiteral("auth_refused");
        case errors::Kind::Session:
            return QStringLiteral("session_store");
        case errors::Kind::Config:
            return QStringLiteral("config");
        case errors::Kind::Network:
        case errors::Kind::Timeout:
            return QStringLiteral("network");
        default:
            break;
        }
    }
    return QStringLiteral("unknown");
}

void Sessions::removeSession(const std::shared_ptr<Session> &session)
{
    std::lock_guard lock(m_mutex);
    if (m_sessions.value(session->accountId) == session)
        m_sessions.remove(session->accountId);
    m_changed.notify_all();
}

void Sessions::start(const Command &c)
{
    if (c.accountId <= 0 || c.phone.isEmpty() || c.sessionPath.isEmpty() || c.sessionPassphrase.isEmpty()) {
        m_out.emitError(c.accountId, texts::startIncomplete);
        return;
    }
    if (const auto existing = find(c.accountId)) {
        std::lock_guard lock(existing->mutex);
        const QString status = existing->waitingNow ? QStringLiteral("awaiting_code")
                               : existing->started  ? QStringLiteral("verified")
                                                    : QStringLiteral("checking");
        m_out.emitEvent(QStringLiteral("already_connected"), c.accountId,
                        {{QStringLiteral("started"), existing->started},
                         {QStringLiteral("awaitingCode"), existing->waitingNow},
                         {QStringLiteral("status"), status}});
        return;
    }

    const QString folder = QFileInfo(c.sessionPath).absolutePath();
    if (!makeOwnerOnlyPath(folder)) {
        m_out.emitEvent(QStringLiteral("login_error"), c.accountId,
                        {{QStringLiteral("message"), QStringLiteral("cannot create the session folder %1").arg(folder)},
                         {QStringLiteral("code"), QStringLiteral("session_store")}});
        return;
    }

    auto session = std::make_shared<Session>();
    session->accountId = c.accountId;
    session->phone = c.phone;
    session->ctx = Context::withCancel(Context::background());
    std::weak_ptr<Session> weak = session;
    QList<Option> options{withPhoneNumber(c.phone), withFileSessionPassphrase(c.sessionPath, c.sessionPassphrase),
                          withTimeout(requestTimeoutMs),
                          withCodeProvider([this, weak](const Context &ctx, const QString &prompt) -> Result<QString> {
                              const auto s = weak.lock();
                              if (!s)
                                  return contextCanceled();
                              return waitForCode(s, ctx, prompt);
                          })};
    if (!m_proxyUrl.isEmpty())
        options << withProxy(m_proxyUrl);
    auto made = Account::create(options);
    if (!made.ok()) {
        m_out.emitEvent(QStringLiteral("login_error"), c.accountId,
                        {{QStringLiteral("message"), errorText(made.error())},
                         {QStringLiteral("code"), failureCode(made.error())}});
        return;
    }
    session->account = made.value();
    {
        std::lock_guard lock(m_mutex);
        m_sessions.insert(c.accountId, session);
    }
    m_out.emitEvent(QStringLiteral("login_started"), c.accountId, {{QStringLiteral("phone"), c.phone}});
    spawn([this, session] { runSignIn(session); });
}

Result<QString> Sessions::waitForCode(const std::shared_ptr<Session> &session, const Context &ctx,
                                      const QString &prompt)
{
    {
        std::lock_guard lock(session->mutex);
        session->awaitingCode = true;
        session->waitingNow = true;
        session->submitted.reset();
    }
    // Either context ending wakes the wait. The callbacks may run inside ctx.done() below, with
    // the session lock held, so they only notify; the wait rechecks in short slices in case a
    // notification falls between a check and the wait.
    auto wakeUp = [weak = std::weak_ptr<Session>(session)] {
        if (const auto s = weak.lock())
            s->wake.notify_all();
    };
    const int h1 = ctx.onDone(wakeUp);
    const int h2 = session->ctx.onDone(wakeUp);
    // The prompt is the library's, in English; the step and the account's own password hint let
    // the desktop program ask in Persian.
    QJsonObject required{{QStringLiteral("hint"), prompt}, {QStringLiteral("step"), QStringLiteral("code")}};
    static const QRegularExpression passwordPrompt(QStringLiteral("^Password \\[(.*)\\] > $"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    if (const auto match = passwordPrompt.match(prompt); match.hasMatch()) {
        required.insert(QStringLiteral("step"), QStringLiteral("password"));
        required.insert(QStringLiteral("passwordHint"), match.captured(1));
    }
    m_out.emitEvent(QStringLiteral("code_required"), session->accountId, required);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeScale::scaled(codeWaitMs));
    std::unique_lock lock(session->mutex);
    bool answered = false;
    for (;;) {
        if (session->submitted.has_value() || ctx.done() || session->ctx.done()) {
            answered = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        session->wake.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(250)));
    }
    session->waitingNow = false;
    std::optional<QString> code = std::move(session->submitted);
    session->submitted.reset();
    lock.unlock();
    ctx.removeOnDone(h1);
    session->ctx.removeOnDone(h2);

    if (code)
        return *code;
    if (!answered)
        return makeError(texts::codeTimedOut);
    return ctx.done() ? ctx.err() : session->ctx.err();
}

void Sessions::submitCode(const Command &c)
{
    const auto session = find(c.accountId);
    if (!session) {
        m_out.emitError(c.accountId, texts::noSignIn);
        return;
    }
    std::lock_guard lock(session->mutex);
    if (!session->awaitingCode) {
        m_out.emitError(c.accountId, texts::codeNotAsked);
        return;
    }
    if (!session->waitingNow || session->submitted) {
        m_out.emitError(c.accountId, texts::noCodeWanted);
        return;
    }
    // Told while the sign-in cannot take the code yet: once it has the code it may ask again
    // (a wrong two-step password) or fail at once, and the desktop program must read the
    // hand-over before that answer, or it would take the new prompt for a check in progress.
    m_out.emitEvent(QStringLiteral("code_submitted"), c.accountId);
    session->submitted = c.code;
    session->wake.notify_all();
}

void Sessions::runSignIn(std::shared_ptr<Session> session)
{
    const Context &ctx = session->ctx;
    const Error err = session->account->start(ctx, session->phone);

    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        stopping = session->stopping;
        if (!stopping && err)
            m_sessions.remove(session->accountId); // ends by itself; a later stop finds nothing
        m_changed.notify_all();
    }
    if (!stopping && err) {
        m_out.emitEvent(QStringLiteral("login_error"), session->accountId,
                        {{QStringLiteral("message"), errorText(err)}, {QStringLiteral("code"), failureCode(err)}});
        session->account->close();
    } else if (!stopping) {
        {
            std::lock_guard lock(session->mutex);
            session->started = true;
        }
        const QString guid = session->account->getMyGuid();
        m_out.emitEvent(QStringLiteral("login_success"), session->accountId,
                        {{QStringLiteral("guid"), guid}, {QStringLiteral("phone"), session->phone}});
        listenForUpdates(session, guid);
    }
    std::lock_guard lock(session->mutex);
    session->taskDone = true;
    session->wake.notify_all();
}

void Sessions::stop(qint64 accountId)
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_sessions.value(accountId);
        if (session) {
            if (session->stopping)
                return; // a repeated stop adds nothing
            session->stopping = true;
        }
    }
    if (!session) {
        m_out.emitEvent(QStringLiteral("stopped"), accountId);
        return;
    }
    session->ctx.cancel();
    {
        std::lock_guard lock(session->mutex);
        session->wake.notify_all();
    }
    session->account->stop();
    spawn([this, session] { finishStop(session); });
}

void Sessions::finishStop(std::shared_ptr<Session> session)
{
    {
        std::unique_lock lock(session->mutex);
        session->wake.wait(lock, [&] { return session->taskDone; });
    }
    {
        // Request tasks end soon once the session's context is cancelled.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return session->requestTasks == 0; });
    }
    session->account->close();
    removeSession(session);
    m_out.emitEvent(QStringLiteral("stopped"), session->accountId);
}

// ---- The live side of a signed-in account: its update stream, the "message" events made of it,
// the stable-connection report and the end of a stream that nobody asked to stop.

namespace {
constexpr qint64 stableAfterMs = 5000;
} // namespace

void Sessions::listenForUpdates(const std::shared_ptr<Session> &session, const QString &guid)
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
