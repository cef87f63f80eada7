/*
 * Polls a bot's updates one request at a time, hands each new message out through newUpdate and
 * moves the stored offset once the whole answer is settled without a failure. pollNow sends the
 * request, onUpdatesReceived accepts only the answer to the current request id, and
 * dispatchHeldUpdates passes its updates to processUpdate in short turns. Receivers report back
 * through acknowledgeMessage, or onAckTimeout does it for them, and completeBatch then writes the
 * offset. Until that batch is closed no further poll goes out. m_pollGeneration tells abandoned
 * work from current work, and a stored token fingerprint ties the offset to one bot.
 */
#include "botengine.h"

#include "base/clock.h"
#include "botupdates.h"
#include "database/botstatestore.h"
#include "database/botsupport.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>

namespace {

// Kept in bot_state, where a restore keeps the later of two offsets.
const QString kOffsetKey = QString::fromLatin1(Db::BotStateStore::kUpdateOffsetKey);
// Holds a hash of the token the stored offset belongs to, so that a different token can be
// recognised later.
const QString kFingerprintKey = QString::fromLatin1(Db::BotStateStore::kTokenFingerprintKey);
const QString kStatusStopped = QStringLiteral("متوقف");
const QString kStatusRunning = QStringLiteral("در حال اجرا");
// The lowest interval setPollIntervalMs accepts: a request for 100 ms becomes 500 ms.
constexpr int kMinPollIntervalMs = 500;

// Expects the token already trimmed. A stray space would give another hash, which
// syncTokenFingerprint would take for another bot and answer by clearing the offset.
QString fingerprintOf(const QString &trimmedToken)
{
    return QString::fromLatin1(QCryptographicHash::hash(trimmedToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Sets the timers up without starting any. The poll timer repeats; the retry, watchdog and token
// timers fire once per start.
BotEngine::BotEngine(QObject *parent) : QObject(parent), m_statusText(kStatusStopped)
{
    // Named so that tests can read the intervals the engine chose.
    m_pollTimer.setObjectName(QStringLiteral("pollTimer"));
    m_retryTimer.setObjectName(QStringLiteral("retryTimer"));
    m_watchdogTimer.setObjectName(QStringLiteral("watchdogTimer"));
    m_tokenSettleTimer.setObjectName(QStringLiteral("tokenSettleTimer"));
    // The timers are members, so QObject doesn't know them as children by itself; with a parent,
    // findChild can reach them by name.
    m_pollTimer.setParent(this);
    m_retryTimer.setParent(this);
    m_watchdogTimer.setParent(this);
    m_tokenSettleTimer.setParent(this);
    m_tokenSettleTimer.setSingleShot(true);
    m_tokenSettleTimer.setInterval(TimeScale::scaled(kTokenSettleMs));
    connect(&m_tokenSettleTimer, &QTimer::timeout, this, &BotEngine::syncTokenFingerprint);

    m_pollTimer.setInterval(TimeScale::scaled(m_pollIntervalMs));
    m_retryTimer.setSingleShot(true);
    m_watchdogTimer.setSingleShot(true);
    m_watchdogTimer.setInterval(TimeScale::scaled(kWatchdogMs));
    connect(&m_pollTimer, &QTimer::timeout, this, &BotEngine::onPollTick);
    connect(&m_retryTimer, &QTimer::timeout, this, &BotEngine::retryAfterBackoff);
    connect(&m_watchdogTimer, &QTimer::timeout, this, &BotEngine::onPollWatchdogTimeout);
}

BotEngine::~BotEngine()
{
    // Nothing is cancelled here: the client would answer the cancellation synchronously into
    // an object that is half destroyed. Its late answer simply finds no receiver.
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    // The timers are destroyed as members. They leave the child list first, because QObject's
    // destructor deletes whatever it still finds there.
    m_pollTimer.setParent(nullptr);
    m_retryTimer.setParent(nullptr);
    m_watchdogTimer.setParent(nullptr);
    m_tokenSettleTimer.setParent(nullptr);
}

// The length of the chat id in front keeps different pairs apart: chat "ab" with message "c1"
// gives "2:abc1", chat "abc" with message "1" gives "3:abc1". Without it both would be "abc1".
QString BotEngine::messageIdentityKey(const QString &chatId, const QString &messageId)
{
    return QString::number(chatId.size()) + QLatin1Char(':') + chatId + messageId;
}

// A running poll timer takes the new interval at once. One stopped for a backoff stays stopped,
// and retryAfterBackoff starts it with the new value.
void BotEngine::setPollIntervalMs(int milliseconds)
{
    const int value = qMax(milliseconds, kMinPollIntervalMs);
    if (value == m_pollIntervalMs)
        return;
    m_pollIntervalMs = value;
    m_pollTimer.setInterval(TimeScale::scaled(value));
    emit pollIntervalMsChanged();
}

// Empty both without a client and with a blank token, so callers can test for the two cases
// together.
QString BotEngine::trimmedToken() const
{
    return m_api ? m_api->botToken().trimmed() : QString();
}

// Emits the signal only when the answer of serviceUnreachable differs from the one last told.
// start and stop call this again with an unchanged count, so that the comparison is repeated after
// m_running has changed.
void BotEngine::setConsecutiveErrors(int count)
{
    m_consecutiveErrors = count;
    if (serviceUnreachable() != m_toldUnreachable) {
        m_toldUnreachable = serviceUnreachable();
        emit serviceUnreachableChanged();
    }
}

void BotEngine::setStatusText(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void BotEngine::emitStats()
{
    emit statsUpdated(m_pollCount, m_updateCount, m_errorCount);
}

bool BotEngine::databaseOperational() const
{
    return m_db && m_db->isOperational();
}

bool BotEngine::writeLockHeldElsewhere() const
{
    return m_db && BotSql::writeLockHeldElsewhere(m_db->sqlDatabase());
}

// Does nothing on a running engine, and refuses with a logged error when the client or the token
// is missing.
void BotEngine::start()
{
    if (m_running)
        return;
    if (!m_api) {
        emit logMessage(QStringLiteral("ERROR"), QStringLiteral("RiriroVez تنظیم نشده است."));
        return;
    }
    if (trimmedToken().isEmpty()) {
        emit logMessage(QStringLiteral("ERROR"), QStringLiteral("توکن ربات تنظیم نشده است."));
        return;
    }
    // A token of another bot clears the offset before the first poll.
    syncTokenFingerprint();

    // Set after the fingerprint check, which stops a running engine when the token is another
    // bot's. This way the check clears the old offset and the start still goes on.
    m_running = true;
    m_retryTimer.stop();
    setConsecutiveErrors(0);
    m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
    setStatusText(kStatusRunning);
    emit runningChanged();
    setConsecutiveErrors(m_consecutiveErrors);
    emit logMessage(QStringLiteral("INFO"), QStringLiteral("هسته ربات شروع شد."));
    // The first poll goes out now instead of after a full interval.
    pollNow();
}

// Starts the engine so that the first successful answer only moves the offset and its updates are
// not handed out. A running engine is stopped first, because start would return at once.
void BotEngine::skipBacklogAndStart()
{
    if (m_running)
        stop();
    if (!m_api) {
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("RiriroVez تنظیم نشده است؛ شروع با Skip Backlog انجام نشد."));
        return;
    }
    if (trimmedToken().isEmpty()) {
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("توکن ربات تنظیم نشده است؛ شروع با Skip Backlog انجام نشد."));
        return;
    }
    // Set after stop, which clears the flag, and after the checks that start repeats, so that a
    // refused start can't leave it set for a later ordinary one.
    m_skipBacklogPending = true;
    emit logMessage(
        QStringLiteral("INFO"),
        QStringLiteral(
            "حالت Skip Backlog فعال شد. پیام‌های قدیمی نادیده گرفته می‌شوند."));
    start();
}

// Leaves the offset where it is, so updates not yet acknowledged are delivered again after the
// next start. The timers, the poll and the batch are cleared before the signals go out, so
// receivers see an engine that has already stopped.
void BotEngine::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_skipBacklogPending = false;
    m_pollTimer.stop();
    m_retryTimer.stop();
    abandonPoll();
    dropBatch();
    emit processingInvalidated();
    setStatusText(kStatusStopped);
    emit runningChanged();
    setConsecutiveErrors(m_consecutiveErrors);
    emit logMessage(QStringLiteral("INFO"), QStringLiteral("هسته ربات متوقف شد."));
}

void BotEngine::onPollTick()
{
    if (m_running)
        pollNow();
}

// A running engine checks the token at once. A stopped one waits for the settle timer, which
// starts again with each change, so a token being typed is compared once it rests and half-typed
// ones don't clear the offset.
void BotEngine::onBotTokenChanged()
{
    if (trimmedToken().isEmpty()) {
        m_tokenSettleTimer.stop();
        if (m_running)
            stop();
        emit logMessage(QStringLiteral("WARNING"), QStringLiteral("توکن ربات خالی شد؛ اجرای ربات متوقف شد."));
        return;
    }
    // A running engine must not poll another bot with this bot's offset for a moment longer.
    if (m_running)
        syncTokenFingerprint();
    else
        m_tokenSettleTimer.start();
}

void BotEngine::invalidatePoll()
{
    // A dispatch loop still on the stack and a turn already posted both compare this number with
    // the one they began with, and give up when it has changed.
    ++m_pollGeneration;
    // The held rest of an answer belongs to the abandoned work: it was never acknowledged, so
    // the offset stays before it and the service delivers it again.
    m_writeTurn.cancel();
    m_heldUpdates = QJsonArray();
    m_nextHeldUpdate = 0;
    m_watchdogTimer.stop();
    m_currentPollRequestId.clear();
    if (m_polling) {
        m_polling = false;
        emit pollingChanged();
    }
}

// Goes further than invalidatePoll by also cancelling the request at the client. With no poll in
// flight it just drops the held updates and raises the generation.
void BotEngine::abandonPoll()
{
    // The client answers a cancellation before cancelRequestsById returns; the request id is
    // forgotten first so that the answer is recognised as stale and not counted as a failure.
    const QString requestId = m_currentPollRequestId;
    invalidatePoll();
    if (m_api && !requestId.isEmpty())
        m_api->cancelRequestsById(requestId);
}

void BotEngine::dropBatch()
{
    m_deliveries.dropBatch();
}

// Called where the offset is reset, reloaded or passes to another bot. A remembered key would make
// processUpdate skip a message that is now meant to come again. A plain stop or a change of client
// drops the batch alone.
void BotEngine::dropCaches()
{
    m_deliveries.dropCaches();
}

// Replaces the client while keeping the engine running if it was. Pending work of the previous
// client is cancelled and its batch dropped before the new one is connected.
void BotEngine::setApi(RiriroVez *api)
{
    if (api == m_api)
        return;
    if (RiriroVez *previous = m_api) {
        // Disconnected first, so that none of the cancelled answers reaches the engine.
        disconnect(previous, nullptr, this, nullptr);
        previous->cancelAllRequests();
    }
    m_retryTimer.stop();
    invalidatePoll();
    dropBatch();
    setConsecutiveErrors(0);
    m_api = api;
    if (api) {
        connect(api, &RiriroVez::updatesReceivedTracked, this, &BotEngine::onUpdatesReceived);
        connect(api, &RiriroVez::botTokenChanged, this, &BotEngine::onBotTokenChanged);
    }
    emit apiChanged();
    emit processingInvalidated();
    syncTokenFingerprint();
    // Checked again because the new client may carry another bot's token, in which case
    // syncTokenFingerprint has just stopped the engine.
    if (m_running && m_api) {
        // The retry timer was stopped above; without the poll timer a running engine would
        // never poll again after this one answer.
        m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
        pollNow();
    }
}

// The offset is loaded before the fingerprint is compared, so that an offset stored for another
// bot's token is cleared again before it is used. Without a database the offset in memory stays.
void BotEngine::setDb(Database *db)
{
    if (db == m_db)
        return;
    m_db = db;
    if (db)
        loadOffset();
    emit dbChanged();
    syncTokenFingerprint();
}

// Needs a database to be set. When nothing is saved, the offset in memory is kept, unlike in
// reloadStateFromDatabase, which takes over the empty value.
void BotEngine::loadOffset()
{
    const QString saved = m_db->getBotState(kOffsetKey, QString());
    if (saved.isEmpty()) {
        qDebug().noquote() << "[BotEngine] ⚠️ No saved offset (first run)";
        emit logMessage(QStringLiteral("INFO"),
                        QStringLiteral("offset ذخیره‌شده‌ای وجود ندارد (اجرای اول)"));
        return;
    }
    m_currentOffset = saved;
    qDebug().noquote() << "[BotEngine] Saved offset loaded";
    emit logMessage(QStringLiteral("INFO"), QStringLiteral("offset ذخیره‌شده بازیابی شد."));
}

// Writes the database first and the memory second, so a failed write leaves m_currentOffset as it
// was. An empty offset is refused here; the methods that clear the offset write it directly.
bool BotEngine::saveOffset(const QString &nextOffsetId)
{
    if (nextOffsetId.isEmpty())
        return false;
    if (!databaseOperational()) {
        qWarning().noquote() << "[BotEngine] Cannot persist offset: database is not operational";
        return false;
    }
    if (!m_db->setBotState(kOffsetKey, nextOffsetId)) {
        qWarning().noquote() << "[BotEngine] Failed to persist offset";
        return false;
    }
    m_currentOffset = nextOffsetId;
    return true;
}

// Clears the stored offset first and returns if that fails, with the poll, batch and caches
// untouched. A reset only in memory would be undone by the next load.
void BotEngine::resetOffset()
{
    if (!databaseOperational()) {
        emit logMessage(
            QStringLiteral("ERROR"),
            QStringLiteral("Reset Offset انجام نشد: دیتابیس در دسترس یا عملیاتی نیست؛ Offset فعلی حفظ شد."));
        return;
    }
    if (!m_db->setBotState(kOffsetKey, QString())) {
        emit logMessage(
            QStringLiteral("ERROR"),
            QStringLiteral(
                "Reset Offset انجام نشد: پاک‌کردن Offset در SQLite ناموفق بود؛ وضعیت فعلی حفظ شد."));
        return;
    }
    // The old poll goes before the offset is cleared, so that its answer can't move the offset
    // forward again. The batch must be dropped before pollNow below, which does nothing while one
    // is open.
    abandonPoll();
    m_currentOffset.clear();
    dropBatch();
    dropCaches();
    setConsecutiveErrors(0);
    emit processingInvalidated();
    m_retryTimer.stop();
    if (m_running) {
        m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
        pollNow();
    }
    emit logMessage(
        QStringLiteral("INFO"),
        QStringLiteral(
            "Offset در دیتابیس پاک شد؛ پاسخ‌های Poll قبلی بی‌اعتبار شدند و دریافت از ابتدا آغاز شد."));
}

// Takes over the state of a database whose content may have changed, and leaves the engine
// stopped. A false result from the second check comes after the state has already been replaced.
bool BotEngine::reloadStateFromDatabase()
{
    if (m_running)
        stop();
    if (!databaseOperational()) {
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("بارگذاری مجدد وضعیت ربات انجام نشد؛ دیتابیس عملیاتی نیست."));
        return false;
    }
    abandonPoll();
    m_pollTimer.stop();
    m_retryTimer.stop();
    m_skipBacklogPending = false;
    m_currentOffset = m_db->getBotState(kOffsetKey, QString());
    dropCaches();
    dropBatch();
    setConsecutiveErrors(0);
    emit processingInvalidated();
    syncTokenFingerprint();
    if (!databaseOperational()) {
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("وضعیت ربات بارگذاری شد اما اعتبارسنجی نهایی دیتابیس ناموفق بود."));
        return false;
    }
    emit logMessage(
        QStringLiteral("INFO"),
        QStringLiteral("وضعیت داخلی ربات از دیتابیس فعلی همگام‌سازی شد."));
    return true;
}

// Compares the current token with the one the offset belongs to. An empty token is not compared,
// so clearing the field and entering the same token again keeps the offset.
void BotEngine::syncTokenFingerprint()
{
    m_tokenSettleTimer.stop();
    const QString token = trimmedToken();
    if (token.isEmpty())
        return;
    const QString fingerprint = fingerprintOf(token);
    const QString stored = m_db ? m_db->getBotState(kFingerprintKey, QString()) : QString();

    // No token has been seen before, neither in the database nor in memory: this one is adopted
    // and the offset is kept.
    if (stored.isEmpty() && m_knownTokenFingerprint.isEmpty()) {
        m_knownTokenFingerprint = fingerprint;
        if (m_db)
            m_db->setBotState(kFingerprintKey, fingerprint);
        return;
    }
    // The stored fingerprint goes before the remembered one, because it describes the offset in
    // the same database. The one in memory serves when there is no database or it holds none yet.
    const QString reference = stored.isEmpty() ? m_knownTokenFingerprint : stored;
    if (reference == fingerprint) {
        m_knownTokenFingerprint = fingerprint;
        if (m_db && stored.isEmpty())
            m_db->setBotState(kFingerprintKey, fingerprint);
        return;
    }

    // The token now belongs to another bot: the offset and everything remembered about the
    // previous bot's messages mean nothing for this one.
    if (m_running)
        stop();
    invalidatePoll();
    m_currentOffset.clear();
    dropCaches();
    dropBatch();
    setConsecutiveErrors(0);
    m_retryTimer.stop();
    emit processingInvalidated();
    m_knownTokenFingerprint = fingerprint;
    // The offset is cleared before the new fingerprint is written. If the program ends between the
    // two, the old fingerprint is still stored and the next comparison clears the offset again.
    if (m_db) {
        m_db->setBotState(kOffsetKey, QString());
        m_db->setBotState(kFingerprintKey, fingerprint);
    }
    emit logMessage(QStringLiteral("WARNING"), QStringLiteral("هویت توکن ربات تغییر کرد؛ offset قبلی پاک شد."));
}

// ---- The poll cycle: sending getUpdates, reading its answer, backing off after failures and the
// watchdog that turns a poll without answer into a failure.

namespace {

const QString kAuthRefusedToken = QStringLiteral(
    "روبیکا توکن را نامعتبر اعلام کرد (INVALID_ACCESS). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات اصلاح کنید و دوباره getMe را آزمایش کنید.");
const QString kAuthRefusedHttp = QStringLiteral(
    "احراز هویت درخواست getUpdates رد شد (HTTP 401). ربات برای جلوگیری از تلاش‌های تکراری متوقف شد. توکن را در تنظیمات بررسی کنید، سپس تست اتصال getMe را اجرا کنید.");
// Passed to handlePollFailure like an error of the client. It matches none of the prefixes tested
// there, so it gets the ordinary growing delay.
const QString kWatchdogError = QStringLiteral("POLL_WATCHDOG_TIMEOUT: چرخه دریافت پاسخ Poll در مهلت مقرر تکمیل نشد");

// The delay a 429 answer asks for, in seconds, or -1 when it names none that can be read.
int retryAfterSeconds(const QString &error)
{
    if (!error.startsWith(QLatin1String("NETWORK_ERROR: HTTP_STATUS_429")))
        return -1;
    const QLatin1String marker("|RETRY_AFTER=");
    const qsizetype at = error.indexOf(marker);
    if (at < 0)
        return -1;
    // The number runs to the next "|" or to the end of the text: "|RETRY_AFTER=45|" and a final
    // "|RETRY_AFTER=45" both give 45.
    const qsizetype begin = at + marker.size();
    const qsizetype end = error.indexOf(QLatin1Char('|'), begin);
    bool ok = false;
    const qlonglong value = error.mid(begin, end < 0 ? -1 : end - begin).toLongLong(&ok);
    if (!ok || value < 0)
        return -1;
    // Keeps the wait between 1 second and 5 minutes: 0 becomes 1 and 900 becomes 300.
    return int(std::clamp<qlonglong>(value, 1, 300));
}

} // namespace

void BotEngine::pollNow()
{
    // One poll at a time, and none until the previous answer is settled.
    if (!m_api || m_polling || m_deliveries.anyWaiting() || m_deliveries.batchOpen())
        return;
    m_polling = true;
    emit pollingChanged();
    ++m_pollCount;
    ++m_pollSequence;
    // The sequence number sets apart polls of one generation, as ordinary polls don't raise it.
    // The 17th poll in generation 3 is "poll-3-17".
    m_currentPollRequestId = QStringLiteral("poll-%1-%2").arg(m_pollGeneration).arg(m_pollSequence);
    // Started before the request, so that an answer arriving within the call below finds the
    // watchdog running and stops it.
    m_watchdogTimer.start(TimeScale::scaled(kWatchdogMs));
    m_api->getUpdatesWithId(m_currentOffset, kPollLimit, m_currentPollRequestId);
}

void BotEngine::onUpdatesReceived(const QString &requestId, bool success, const QJsonArray &updates,
                                  const QString &nextOffsetId, const QString &error)
{
    // The empty id is refused by itself: after a poll is forgotten the current id is empty too,
    // and the two would match.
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
    if (!m_running) {
        qDebug().noquote() << "[BotEngine] Ignoring poll response received after stop";
        return;
    }
    if (!success) {
        handlePollFailure(error);
        return;
    }

    setConsecutiveErrors(0);
    // The flag outlives failed polls, so the skip happens at the first answer that succeeds. It
    // covers that one answer and is cleared even when the offset can't be saved.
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

    // Opened for an empty answer as well, since its next offset may still have to be saved by
    // completeBatch.
    m_deliveries.openBatch(nextOffsetId);
    if (!updates.isEmpty())
        emit logMessage(QStringLiteral("POLL"),
                        QStringLiteral("دریافت ") + QString::number(updates.size()) + QStringLiteral(" رویداد"));
    m_updateCount += int(updates.size());
    m_heldUpdates = updates;
    m_nextHeldUpdate = 0;
    dispatchHeldUpdates();
    emitStats();
}

// Hands out the held updates from m_nextHeldUpdate on. It is entered again from a posted call when
// a turn has used up its time, and through m_writeTurn when it had to wait for the write lock.
void BotEngine::dispatchHeldUpdates()
{
    const quint64 generation = m_pollGeneration;
    QElapsedTimer turn;
    turn.start();
    // Lets each turn that isn't held up by the lock hand out at least one update before the time
    // limit counts, so a long answer keeps moving.
    bool handedOne = false;
    while (m_nextHeldUpdate < m_heldUpdates.size()) {
        if (handedOne && turn.elapsed() >= kDispatchTurnMs) {
            // Posted, not a zero timer: what the handlers posted meanwhile runs first, and an
            // answer abandoned before the next turn is not handed out further.
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (generation == m_pollGeneration)
                        dispatchHeldUpdates();
                },
                Qt::QueuedConnection);
            return;
        }
        // Asked before the index moves, so the update that had to wait is the first one handed out
        // afterwards.
        if (m_writeTurn.mustWait([this] { dispatchHeldUpdates(); }))
            return;
        handedOne = true;
        // The element is copied and the index moved before the handler runs, because a handler
        // that stops the engine empties m_heldUpdates. An element that isn't an object goes on as
        // an empty one.
        const QJsonValue element = m_heldUpdates.at(m_nextHeldUpdate++);
        processUpdate(element.isObject() ? element.toObject() : QJsonObject());
        // A handler may stop the engine or reset its state while it is handed an update; the
        // rest of this answer then belongs to abandoned work.
        if (generation != m_pollGeneration) {
            completeBatch();
            return;
        }
    }
    m_heldUpdates = QJsonArray();
    m_nextHeldUpdate = 0;
    // Acknowledgements given during the loop call completeBatch too; the dispatching mark is
    // lifted here, after the last held update has been handed out.
    m_deliveries.setDispatching(false);
    completeBatch();
}

// Ends in one of three ways: a refused token stops the engine at once, too many failures in a row
// stop it as well, and anything else schedules a retry.
void BotEngine::handlePollFailure(const QString &error)
{
    ++m_errorCount;
    setConsecutiveErrors(m_consecutiveErrors + 1);
    const int n = m_consecutiveErrors;

    const bool refusedToken = error.startsWith(QLatin1String("INVALID_ACCESS"));
    if (refusedToken || error.startsWith(QLatin1String("NETWORK_ERROR: HTTP_STATUS_401"))) {
        emitStats();
        stop();
        emit logMessage(QStringLiteral("ERROR"), refusedToken ? kAuthRefusedToken : kAuthRefusedHttp);
        return;
    }

    if (n < kMaxConsecutiveErrors) {
        // Doubles the wait with each failure: 2, 4, 8, 16 and 32 seconds, then 2 << 5 = 64 cut to
        // 60. Limiting the shift to 5 keeps it from overflowing at high counts.
        int delaySecs = qMin(2 << qMin(n - 1, 5), 60);
        const int asked = retryAfterSeconds(error);
        // The service's own delay replaces the computed one, even when it is shorter or goes
        // beyond the 60 seconds.
        if (asked >= 0)
            delaySecs = asked;
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("خطا در getUpdates: ") + error + QStringLiteral(" — تلاش مجدد در ") +
                            QString::number(delaySecs) + QStringLiteral(" ثانیه") +
                            QStringLiteral(" (وقفه افزایشی با سقف ۶۰ ثانیه)") + QStringLiteral(" (") +
                            QString::number(n) + QStringLiteral("/15)"));
        emitStats();
        // Without this the repeating timer would poll again in the middle of the wait.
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

// Starts the poll timer before polling, so that a failure answered within pollNow can stop it
// again for the next wait.
void BotEngine::retryAfterBackoff()
{
    if (!m_running)
        return;
    m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
    pollNow();
}

void BotEngine::onPollWatchdogTimeout()
{
    if (!m_running || !m_polling || m_currentPollRequestId.isEmpty())
        return;
    const QString requestId = m_currentPollRequestId;
    qWarning().noquote() << "[BotEngine] Poll watchdog expired:" << requestId;
    // Forgotten before the cancellation, so that the client's own "CANCELLED" answer is stale
    // and exactly one failure, the watchdog's, is counted.
    m_currentPollRequestId.clear();
    // Cleared by hand, because the client's answer to the cancellation is now stale and won't do
    // it; pollNow would otherwise refuse every later poll.
    m_polling = false;
    emit pollingChanged();
    if (m_api)
        m_api->cancelRequestsById(requestId);
    // Checked once more, since a receiver of pollingChanged may have stopped the engine in the
    // meantime.
    if (m_running)
        handlePollFailure(kWatchdogError);
}

// ---- Dispatch of single updates, their acknowledgement and the closing of a poll answer's batch.

void BotEngine::processUpdate(const QJsonObject &element)
{
    const QJsonObject observed = BotUpdates::unwrap(element);
    // Emitted for every element, including duplicates and those that are not dispatched below.
    emit updateObserved(observed);
    std::optional<BotUpdates::Dispatchable> ready = BotUpdates::dispatchable(observed);
    // An update that can't be dispatched is never put among the waiting ones, so no
    // acknowledgement is expected for it.
    if (!ready)
        return;
    QJsonObject update = std::move(ready->update);
    const QString &chatId = ready->chatId;
    const QString &messageId = ready->messageId;
    const QString key = messageIdentityKey(chatId, messageId);

    // The two checks in memory come before the database query. A skipped duplicate isn't
    // dispatched again, so it adds nothing for the batch to wait for.
    if (m_deliveries.handled(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (in-memory cache)";
        return;
    }
    if (m_deliveries.waiting(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (acknowledgement pending)";
        return;
    }
    // Without a working database this check is left out and the message is handed on.
    if (databaseOperational() && m_db->messageExists(chatId, messageId)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (database)";
        return;
    }

    // Pending with its token before newUpdate, so an acknowledgement given during the emission
    // is accepted.
    const quint64 token = m_deliveries.dispatch(key);
    // Carries the token, so that a timer left from an earlier delivery of the same message isn't
    // taken for the current one. With the engine as its context, the call is dropped when the
    // engine is destroyed.
    QTimer::singleShot(TimeScale::scaled(kAckTimeoutMs), this, [this, key, token] { onAckTimeout(key, token); });
    qDebug().noquote() << "[BotEngine] Dispatching update for processing";
    // Sent as text because a JSON number is held as a double in many readers, which can't keep
    // every 64-bit integer above 2^53 exact.
    update.insert(QStringLiteral("_botengine_ack_token"), QString::number(token));
    emit newUpdate(update);
}

// Receivers of newUpdate report here with the token they were given. A report for a delivery that
// is no longer current is ignored, and any other may be the one that completes the batch.
void BotEngine::acknowledgeMessage(const QString &chatId, const QString &messageId, bool success,
                                   const QString &ackToken)
{
    if (chatId.isEmpty() || messageId.isEmpty())
        return;
    const QString key = messageIdentityKey(chatId, messageId);
    if (!reportSettled(
            key, m_deliveries.acknowledge(key, ackToken, success),
            QStringLiteral(
                "پردازش پیام تأیید نشد؛ Offset ثابت می‌ماند تا پیام دوباره دریافت شود.")))
        return;
    completeBatch();
}

// An acknowledgement doesn't cancel the timer, so this also runs for messages settled long ago; a
// stale result ends it without a log entry.
void BotEngine::onAckTimeout(const QString &key, quint64 token)
{
    if (!reportSettled(
            key, m_deliveries.timedOut(key, token),
            QStringLiteral(
                "مهلت دریافت ACK پیام به پایان رسید؛ Offset ثابت می‌ماند.")))
        return;
    completeBatch();
}

// Returns false only for a stale report, which tells the caller to leave the batch alone. The
// caller's notice is used just for a retry; giving up has its own message.
bool BotEngine::reportSettled(const QString &key, UpdateDeliveries::Settled settled, const QString &retryNotice)
{
    switch (settled) {
    case UpdateDeliveries::Settled::Stale:
        return false;
    case UpdateDeliveries::Settled::Handled:
        break;
    case UpdateDeliveries::Settled::Retry:
        emit logMessage(QStringLiteral("WARNING"), retryNotice);
        break;
    case UpdateDeliveries::Settled::GivenUp: {
        const int failures = m_deliveries.lastGivenUpDeliveries();
        qWarning().noquote() << "[BotEngine] Update given up after" << failures << "failed deliveries:" << key;
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("Update %1 was not handled after %2 deliveries; it is given up "
                                       "so that the updates after it can be processed.")
                            .arg(key)
                            .arg(failures));
        break;
    }
    }
    return true;
}

// Called whenever a delivery is settled or the dispatch ends, and returns until the whole batch is
// settled. It then closes the batch, unless the offset's write has to wait for the lock, in which
// case it is called again later.
void BotEngine::completeBatch()
{
    if (!m_deliveries.batchSettled())
        return;
    // An answer that leaves the offset where it stands (an idle poll) writes nothing and logs
    // nothing: the log tells of the offset moving, not of every poll.
    const QString nextOffset = m_deliveries.batchNextOffset();
    const bool offsetMoves = !nextOffset.isEmpty() && nextOffset != m_currentOffset;
    // The offset's write waits for a worker's write lock as the updates do.
    if (!m_deliveries.batchFailed() && offsetMoves && m_writeTurn.mustWait([this] { completeBatch(); }))
        return;
    // One failed message keeps the offset for the whole answer, so the next poll fetches all of it
    // again. Messages already handled are then skipped as duplicates in processUpdate.
    if (m_deliveries.batchFailed()) {
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral(
                "حداقل یک پیام تأیید نشد؛ Offset تغییر نکرد و پیام‌ها دوباره دریافت خواهند شد."));
    } else if (offsetMoves) {
        // The write lock is taken without waiting: a worker may begin between the turn's look at
        // it and the offset's write. Found taken, the write waits for it again.
        BotSql::ImmediateTransaction held(m_db ? m_db->sqlDatabase() : QSqlDatabase());
        const bool holding = m_db && held.beginWithoutWait();
        // Only a busy lock is worth waiting for. When the transaction can't begin for another
        // reason, the offset is still written below, without one.
        if (!holding && held.busy()) {
            m_writeTurn.waitAgain(this, [this] { completeBatch(); });
            return;
        }
        const QString offsetBefore = m_currentOffset;
        // saveOffset changes m_currentOffset before the commit, which is why the earlier value is
        // kept and put back when the commit fails.
        if (saveOffset(nextOffset) && (!holding || held.commit())) {
            // The offset moved past every update of this answer; none of them comes back.
            m_deliveries.forgetFailures();
            emit logMessage(
                QStringLiteral("INFO"),
                QStringLiteral(
                    "تمام پیام‌های batch تأیید شدند و Offset با موفقیت در دیتابیس ذخیره شد."));
        } else {
            // A commit that failed took the written offset back with it.
            m_currentOffset = offsetBefore;
            emit logMessage(
                QStringLiteral("ERROR"),
                QStringLiteral(
                    "پردازش پیام‌ها تأیید شد اما ذخیره Offset ناموفق بود؛ Offset قبلی حفظ شد."));
        }
    }
    // Closed even when the offset wasn't saved, because an open batch blocks pollNow. The next
    // tick of the poll timer then asks again from the current offset.
    m_deliveries.closeBatch();
}
