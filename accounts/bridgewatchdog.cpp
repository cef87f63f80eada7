/*
 * Compares one clock reading with the start times kept for running syncs, history loads, avatars,
 * previews and downloads, and ends or forgets what passed its limit. Expired pending requests are
 * then logged and waiting reads retried, whether or not the bridge runs. Only after that comes the
 * child itself: tick() counts the pings it could write, while heard() and pongReceived() reset the
 * silence clock and the count that decide on a kill.
 */
#include "bridgewatchdog.h"

#include "accountscontext.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "bridgeregistry.h"
#include "personalinbox.h"
#include "sqlstatement.h"

#include <QSqlQuery>

namespace {

// The keys are copied out first, so callers can remove entries from the same hash while they loop.
// An age equal to the limit is not yet late, and sorting replaces the arbitrary order of QHash.
template <typename Key> QList<Key> olderThan(const QHash<Key, qint64> &record, qint64 now, qint64 limit)
{
    QList<Key> out;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (now - it.value() > limit)
            out.append(it.key());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

void BridgeWatchdog::tick()
{
    const qint64 now = m_context.clock().nowSecs();

    for (qint64 id : m_registry.contactSyncsOlderThan(now, 180))
        m_registry.failContactSync(id, QStringLiteral("زمان همگام\u200cسازی دفترچه مخاطبین روبیکا به پایان رسید؛ لطفاً "
                                                      "اتصال حساب را بررسی و دوباره تلاش کنید."));

    InFlightRecords &inFlight = m_context.inFlight;
    for (qint64 id : olderThan(inFlight.chatListSync, now, 120)) {
        m_inbox.finishChatListSync(id, false, QStringLiteral("زمان همگام\u200cسازی فهرست گفتگوها به پایان رسید."));
        emit m_context.personalDataChanged(id, QStringLiteral("sync_error"), QString());
    }

    for (const QString &key : olderThan(inFlight.history, now, 90)) {
        inFlight.history.remove(key);
        // The key is the account id, a bar and the chat id: "12|abc" gives 12 and "abc". Only the
        // first bar splits, and without one the whole key is read as the id and the chat stays
        // empty.
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        bool ok = false;
        qint64 id = key.left(bar).toLongLong(&ok);
        if (!ok)
            id = 0;
        const QString chat = bar < 0 ? QString() : key.mid(bar + 1);
        SqlStatement::run(m_context.connection,
                          QStringLiteral("UPDATE personal_conversations SET sync_state='error', sync_error=?, "
                                         "sync_retry_at=?, sync_started_at=0, updated_at=? "
                                         "WHERE account_id=? AND chat_id=?"),
                          {QStringLiteral("زمان همگام\u200cسازی تاریخچه به پایان رسید."), now + 30, now, id, chat});
        if (id > 0)
            emit m_context.personalDataChanged(id, QStringLiteral("history_sync"), chat);
    }

    for (const QString &key : olderThan(inFlight.avatar, now, 45))
        inFlight.avatar.remove(key);
    for (const QString &key : olderThan(inFlight.mediaPreview, now, 90))
        inFlight.mediaPreview.remove(key);
    for (const QString &key : olderThan(inFlight.mediaDownload, now, 900))
        inFlight.mediaDownload.remove(key);

    for (const PendingRequests::Expired &expired : m_context.pending.expire(now))
        m_context.log.append(QStringLiteral("PERSONAL_REQUEST_TIMEOUT"), expired.entry.accountId,
                             QStringLiteral("operation=%1 requestId=%2 age=%3")
                                 .arg(expired.entry.operation, expired.requestId)
                                 .arg(expired.ageSecs));

    m_inbox.retryPendingReads();

    if (!m_child.isRunning())
        return;
    // Pings left unanswered by an earlier child must not count against a new one, so count and
    // silence start afresh.
    if (m_pingsOfStart != m_child.startCount()) {
        m_pingsOfStart = m_child.startCount();
        m_unansweredPings = 0;
        m_lastOutput.start();
    }
    if (m_unansweredPings >= kHangAfterPings && m_lastOutput.isValid() &&
        m_lastOutput.elapsed() > TimeScale::scaledLimit(kHangAfterMs)) {
        m_context.log.append(QStringLiteral("PROCESS_UNRESPONSIVE"), 0,
                             QStringLiteral("pings=%1 silentMs=%2; ending the bridge so that its accounts reconnect")
                                 .arg(m_unansweredPings)
                                 .arg(m_lastOutput.elapsed()));
        // Cleared so that the next tick does not kill again on the old count.
        m_unansweredPings = 0;
        m_child.kill();
        return;
    }
    // Every fourth tick: a pong at least every 20 s keeps a live bridge within the 30 s that
    // the diagnostics call healthy.
    if (m_pingCountdown-- <= 0) {
        // Counts 3, 2, 1 on the ticks between, then pings at 0.
        m_pingCountdown = 3;
        // A ping that could not be written is not counted as unanswered.
        if (m_child.write({{QStringLiteral("command"), QStringLiteral("ping")}}))
            ++m_unansweredPings;
    }
}
