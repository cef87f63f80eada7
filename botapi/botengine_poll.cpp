// The poll cycle: sending getUpdates, reading its answer, backing off after failures and the
// watchdog that turns a poll without answer into a failure.
#include "base/clock.h"
#include "botengine.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>

namespace {

const QString kAuthRefusedToken = QStringLiteral(
    "روبیکا توکن را نامعتبر اعلام کرد (INVALID_ACCESS). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات اصلاح کنید و دوباره getMe را آزمایش کنید.");
const QString kAuthRefusedHttp = QStringLiteral(
    "احراز هویت درخواست getUpdates رد شد (HTTP 401). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات بررسی کنید، سپس تست اتصال getMe را اجرا کنید.");
const QString kWatchdogError = QStringLiteral("POLL_WATCHDOG_TIMEOUT: چرخه دریافت پاسخ Poll در مهلت مقرر تکمیل نشد");

// The delay a 429 answer asks for, in seconds, or -1 when it names none that can be read.
int retryAfterSeconds(const QString &error)
{
    // The answer is read from the error text alone, so a delay counts only behind this exact
    // prefix; any other failure gives -1 and keeps the caller's own backoff.
    if (!error.startsWith(QLatin1String("NETWORK_ERROR: HTTP_STATUS_429")))
        return -1;
    const QLatin1String marker("|RETRY_AFTER=");
    const qsizetype at = error.indexOf(marker);
    if (at < 0)
        return -1;
    const qsizetype begin = at + marker.size();
    const qsizetype end = error.indexOf(QLatin1Char('|'), begin);
    bool ok = false;
    // For "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=45|x" the slice between the marker and the
    // next bar is "45". Without a closing bar the length -1 takes the rest of the text. A value
    // that is not a whole number leaves ok false.
    const qlonglong value = error.mid(begin, end < 0 ? -1 : end - begin).toLongLong(&ok);
    if (!ok || value < 0)
        return -1;
    // An asked 0 becomes 1, so a retry never follows without a pause, and 900 becomes 300.
    return int(std::clamp<qlonglong>(value, 1, 300));
}

} // namespace

void BotEngine::pollNow()
{
    // One poll at a time, and none until the previous answer is settled.
    if (!m_api || m_polling || !m_pendingKeys.isEmpty() || m_batchOpen)
        return;
    // Set before the signal goes out, so a slot that calls pollNow again is turned away by the
    // guard above.
    m_polling = true;
    emit pollingChanged();
    ++m_pollCount;
    ++m_pollSequence;
    // Generation 2 and sequence 7 give "poll-2-7". The id is stored and the watchdog armed before
    // the request is sent, so onUpdatesReceived can recognise the answer however soon it comes.
    m_currentPollRequestId = QStringLiteral("poll-%1-%2").arg(m_pollGeneration).arg(m_pollSequence);
    m_watchdogTimer.start(TimeScale::scaled(kWatchdogMs));
    m_api->getUpdatesWithId(m_currentOffset, kPollLimit, m_currentPollRequestId);
}

void BotEngine::onUpdatesReceived(const QString &requestId, bool success, const QJsonArray &updates,
                                  const QString &nextOffsetId, const QString &error)
{
    // An empty id has to be refused by itself: between polls the current id is empty too, and the
    // comparison alone would let it through. As the id is cleared below, a second answer to the
    // same poll is stale as well.
    if (requestId.isEmpty() || requestId != m_currentPollRequestId) {
        qDebug().noquote() << "[BotEngine] Ignoring stale poll response";
        return;
    }
    m_watchdogTimer.stop();
    m_currentPollRequestId.clear();
    if (m_polling) {
        m_polling = false;
        emit pollingChanged();
    }
    // Checked after the id and the polling flag have been released, so an answer that comes after
    // a stop is dropped without leaving the engine marked as polling.
    if (!m_running) {
        qDebug().noquote() << "[BotEngine] Ignoring poll response received after stop";
        return;
    }
    if (!success) {
        handlePollFailure(error);
        return;
    }

    setConsecutiveErrors(0);
    // The updates of this one answer are dropped without dispatch and only its offset is kept. The
    // flag falls before the save, so a single answer is skipped whatever the save returns.
    if (m_skipBacklogPending) {
        m_skipBacklogPending = false;
        if (nextOffsetId.isEmpty()) {
            emit logMessage(QStringLiteral("SKIP"), QStringLiteral("backlog خالی بود."));
        } else if (saveOffset(nextOffsetId)) {
            emit logMessage(QStringLiteral("SKIP"), QStringLiteral("backlog نادیده گرفته شد و offset ذخیره شد."));
        } else {
            emit logMessage(QStringLiteral("ERROR"),
                            QStringLiteral("ذخیره Offset در حالت Skip Backlog ناموفق بود؛ Offset قبلی حفظ شد."));
        }
        emitStats();
        return;
    }

    // From here until the batch is closed pollNow refuses to send, so no further answer is
    // requested while handlers are still working on this one.
    m_batchOpen = true;
    m_batchFailed = false;
    m_batchNextOffset = nextOffsetId;
    m_dispatching = true;
    if (!updates.isEmpty())
        emit logMessage(QStringLiteral("POLL"),
                        QStringLiteral("دریافت ") + QString::number(updates.size()) + QStringLiteral(" رویداد"));
    const quint64 generation = m_pollGeneration;
    for (const QJsonValue &element : updates) {
        // An element that is no object is still handed on, as an empty object.
        processUpdate(element.isObject() ? element.toObject() : QJsonObject());
        // A handler may stop the engine or reset its state while it is handed an update; the
        // rest of this answer then belongs to abandoned work.
        if (generation != m_pollGeneration)
            break;
    }
    // After a change of generation the flag is left alone, since it then describes the newer state
    // and not this loop.
    if (generation == m_pollGeneration)
        m_dispatching = false;
    // Counts the elements received, so a loop that was broken off still adds the full size of the
    // answer.
    m_updateCount += int(updates.size());
    completeBatch();
    emitStats();
}

void BotEngine::handlePollFailure(const QString &error)
{
    ++m_errorCount;
    setConsecutiveErrors(m_consecutiveErrors + 1);
    const int n = m_consecutiveErrors;

    const bool refusedToken = error.startsWith(QLatin1String("INVALID_ACCESS"));
    // A refused token ends polling on the first failure, whatever the length of the streak,
    // because repeating the request with the same token would be refused again.
    if (refusedToken || error.startsWith(QLatin1String("NETWORK_ERROR: HTTP_STATUS_401"))) {
        emitStats();
        stop();
        emit logMessage(QStringLiteral("ERROR"), refusedToken ? kAuthRefusedToken : kAuthRefusedHttp);
        return;
    }

    if (n < kMaxConsecutiveErrors) {
        // The delay doubles with each failure in a row: n = 1 gives 2 seconds, 2 gives 4, 5 gives
        // 32, and 6 gives 64, cut to 60. Limiting the shift to 5 keeps it from overflowing for
        // large n.
        int delaySecs = qMin(2 << qMin(n - 1, 5), 60);
        const int asked = retryAfterSeconds(error);
        // The server's wish replaces the computed delay in both directions: it may shorten a long
        // backoff to 1 second or stretch it to 300, past the 60 of the line above.
        if (asked >= 0)
            delaySecs = asked;
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("خطا در getUpdates: ") + error + QStringLiteral(" — تلاش مجدد در ") +
                            QString::number(delaySecs) + QStringLiteral(" ثانیه") +
                            QStringLiteral(" (وقفه افزایشی با سقف ۶۰ ثانیه)") + QStringLiteral(" (") +
                            QString::number(n) + QStringLiteral("/15)"));
        emitStats();
        // The regular timer rests during the backoff, so that it does not cut the delay short;
        // retryAfterBackoff starts it again.
        m_pollTimer.stop();
        m_retryTimer.start(TimeScale::scaled(qint64(delaySecs) * 1000));
        return;
    }

    const QStringList lines{
        QStringLiteral("❌ ") + error,
        QStringLiteral("🔴 ") + QString::number(n) + QStringLiteral(" خطای پیدرپی. ربات متوقف شد."),
        QStringLiteral("💡 لطفاً این موارد را بررسی کنید:"),
        QStringLiteral("   • اتصال اینترنت"),
        QStringLiteral("   • توکن ربات (تست با getMe)"),
        QStringLiteral("   • احتمالاً روبیکا IP شما را موقتاً مسدود کرده"),
        QStringLiteral("   • استفاده از VPN برای تست"),
    };
    emit logMessage(QStringLiteral("ERROR"), lines.join(QLatin1Char('\n')));
    emitStats();
    stop();
}

void BotEngine::retryAfterBackoff()
{
    if (!m_running)
        return;
    // The interval is restarted before the immediate poll, so the next regular tick is counted
    // from this retry.
    m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
    pollNow();
}

void BotEngine::onPollWatchdogTimeout()
{
    // A timeout that is delivered after its poll was settled finds the flag or the id cleared and
    // must not count as a failure.
    if (!m_running || !m_polling || m_currentPollRequestId.isEmpty())
        return;
    const QString requestId = m_currentPollRequestId;
    qWarning().noquote() << "[BotEngine] Poll watchdog expired:" << requestId;
    // Forgotten before the cancellation, so that the client's own "CANCELLED" answer is stale
    // and exactly one failure, the watchdog's, is counted.
    m_currentPollRequestId.clear();
    m_polling = false;
    emit pollingChanged();
    if (m_api)
        m_api->cancelRequestsById(requestId);
    // Asked again because a slot of pollingChanged, or the cancellation, may have stopped the
    // engine since the first check; a stopped engine gets no failure and no retry.
    if (m_running)
        handlePollFailure(kWatchdogError);
}
