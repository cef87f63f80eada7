#include "botengine.h"

#include "base/clock.h"
#include "database/botstate.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {

// Kept in bot_state, where a restore keeps the later of two offsets.
const QString kOffsetKey = QString::fromLatin1(Db::BotStateStore::kUpdateOffsetKey);
const QString kFingerprintKey = QString::fromLatin1(Db::BotStateStore::kTokenFingerprintKey);
const QString kStatusStopped = QStringLiteral("متوقف");
const QString kStatusRunning = QStringLiteral("در حال اجرا");
constexpr int kMinPollIntervalMs = 500;

QString fingerprintOf(const QString &trimmedToken)
{
    return QString::fromLatin1(QCryptographicHash::hash(trimmedToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

BotEngine::BotEngine(QObject *parent) : QObject(parent), m_statusText(kStatusStopped)
{
    // Named so that tests can read the intervals the engine chose.
    m_pollTimer.setObjectName(QStringLiteral("pollTimer"));
    m_retryTimer.setObjectName(QStringLiteral("retryTimer"));
    m_watchdogTimer.setObjectName(QStringLiteral("watchdogTimer"));
    m_tokenSettleTimer.setObjectName(QStringLiteral("tokenSettleTimer"));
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
    m_pollTimer.setParent(nullptr);
    m_retryTimer.setParent(nullptr);
    m_watchdogTimer.setParent(nullptr);
    m_tokenSettleTimer.setParent(nullptr);
}

QString BotEngine::messageIdentityKey(const QString &chatId, const QString &messageId)
{
    return QString::number(chatId.size()) + QLatin1Char(':') + chatId + messageId;
}

void BotEngine::setPollIntervalMs(int milliseconds)
{
    const int value = qMax(milliseconds, kMinPollIntervalMs);
    if (value == m_pollIntervalMs)
        return;
    m_pollIntervalMs = value;
    m_pollTimer.setInterval(TimeScale::scaled(value));
    emit pollIntervalMsChanged();
}

QString BotEngine::trimmedToken() const
{
    return m_api ? m_api->botToken().trimmed() : QString();
}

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

    m_running = true;
    m_retryTimer.stop();
    setConsecutiveErrors(0);
    m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
    setStatusText(kStatusRunning);
    emit runningChanged();
    setConsecutiveErrors(m_consecutiveErrors);
    emit logMessage(QStringLiteral("INFO"), QStringLiteral("هسته ربات شروع شد."));
    pollNow();
}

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
    m_skipBacklogPending = true;
    emit logMessage(
        QStringLiteral("INFO"),
        QStringLiteral(
            "حالت Skip Backlog فعال شد. پیام‌های قدیمی نادیده گرفته می‌شوند."));
    start();
}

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
    ++m_pollGeneration;
    m_watchdogTimer.stop();
    m_currentPollRequestId.clear();
    if (m_polling) {
        m_polling = false;
        emit pollingChanged();
    }
}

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
    m_pendingKeys.clear();
    m_ackTokens.clear();
    m_batchNextOffset.clear();
    m_batchOpen = false;
    m_batchFailed = false;
    m_dispatching = false;
}

void BotEngine::dropCaches()
{
    m_processedKeys.clear();
    m_processedOrder.clear();
    m_failedDeliveries.clear();
}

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
    if (m_running && m_api) {
        // The retry timer was stopped above; without the poll timer a running engine would
        // never poll again after this one answer.
        m_pollTimer.start(TimeScale::scaled(m_pollIntervalMs));
        pollNow();
    }
}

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

void BotEngine::loadOffset()
{
    const QString saved = m_db->getBotState(kOffsetKey, QString());
    if (saved.isEmpty()) {
        qDebug().noquote() << "[BotEngine] ⚠️ No saved offset (first run)";
        emit logMessage(QStringLiteral("INFO"), QStringLiteral("offset ذخیرهشدهای وجود ندارد (اجرای اول)"));
        return;
    }
    m_currentOffset = saved;
    qDebug().noquote() << "[BotEngine] Saved offset loaded";
    emit logMessage(QStringLiteral("INFO"), QStringLiteral("offset ذخیره‌شده بازیابی شد."));
}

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

void BotEngine::syncTokenFingerprint()
{
    m_tokenSettleTimer.stop();
    const QString token = trimmedToken();
    if (token.isEmpty())
        return;
    const QString fingerprint = fingerprintOf(token);
    const QString stored = m_db ? m_db->getBotState(kFingerprintKey, QString()) : QString();

    if (stored.isEmpty() && m_knownTokenFingerprint.isEmpty()) {
        m_knownTokenFingerprint = fingerprint;
        if (m_db)
            m_db->setBotState(kFingerprintKey, fingerprint);
        return;
    }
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
    if (m_db) {
        m_db->setBotState(kOffsetKey, QString());
        m_db->setBotState(kFingerprintKey, fingerprint);
    }
    emit logMessage(QStringLiteral("WARNING"), QStringLiteral("هویت توکن ربات تغییر کرد؛ offset قبلی پاک شد."));
}
