#pragma once

// `BotEngine` polls getUpdates through a `RiriroVez` (one request at a time, 50 updates), hands
// each new message and button callback out once with `newUpdate` and saves the next offset in
// `bot_state` only after every update of the answer was acknowledged through `acknowledgeMessage`.
// Failed polls back off 2, 4, 8, 16, 32, then 60 s (a 429's Retry-After, 1 to 300 s, takes its
// place); a refused token stops it at once, 15 failures in a row stop it. An update that is never
// handled successfully is delivered at most `BotEngine::kMaxDeliveries` times, then given up with
// an ERROR line so that the updates after it are not held back; updates without chat id or message
// id are filtered. Every interval (poll, 25 s watchdog, 15 s acknowledgement, back-off) goes
// through `TimeScale::scaled`.

#include "botapi/ririrovez.h"
#include "botapi/updatedeliveries.h"
#include "database/database.h"
#include "database/writeturn.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

// Keeps the updates of one bot flowing from the Bot API into the command handler: polls
// getUpdates (one request at a time), hands every message and button callback out once with
// newUpdate, waits for its acknowledgement and advances the stored offset only when the whole
// answer was handled. Backs off after failed polls and stops on a refused token or after 15
// failures in a row. Everything runs on the user-interface thread.
//
// Timers take their intervals through TimeScale, so tests run the whole back-off in seconds.
class BotEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool polling READ isPolling NOTIFY pollingChanged)
    Q_PROPERTY(int pollIntervalMs READ pollIntervalMs WRITE setPollIntervalMs NOTIFY pollIntervalMsChanged)
    Q_PROPERTY(RiriroVez *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(Database *db READ db WRITE setDb NOTIFY dbChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // Running, but the last poll failed and the engine is backing off: the service is not
    // answering. False again after the next poll that succeeds, and whenever the engine stops.
    Q_PROPERTY(bool serviceUnreachable READ serviceUnreachable NOTIFY serviceUnreachableChanged)

public:
    // An update whose handling failed or timed out is delivered again, at most this many times
    // in all; then it is given up with an ERROR line so that later updates are not held back.
    static constexpr int kMaxDeliveries = 5;
    static constexpr int kPollLimit = 50;
    static constexpr int kProcessedCacheSize = 5000;
    static constexpr int kWatchdogMs = 25000;
    static constexpr int kTokenSettleMs = 800;
    static constexpr int kAckTimeoutMs = 15000;
    static constexpr int kMaxConsecutiveErrors = 15;
    // The longest stretch one turn of the event loop hands out updates of an answer for; the
    // rest follow in the next turns, so that a full answer (or one held while a worker had the
    // write lock) does not hold the window for all of its handlers at once.
    static constexpr int kDispatchTurnMs = 4;

    explicit BotEngine(QObject *parent = nullptr);
    ~BotEngine() override;

    bool isRunning() const { return m_running; }
    bool isPolling() const { return m_polling; }
    bool serviceUnreachable() const { return m_running && m_consecutiveErrors > 0; }
    int pollIntervalMs() const { return m_pollIntervalMs; }
    void setPollIntervalMs(int milliseconds);
    RiriroVez *api() const { return m_api; }
    void setApi(RiriroVez *api);
    Database *db() const { return m_db; }
    void setDb(Database *db);
    QString statusText() const { return m_statusText; }

    // The key that identifies one message across deliveries: the chat id's length, ":", the
    // chat id and the message id. The length keeps (g01, 23) and (g012, 3) apart.
    static QString messageIdentityKey(const QString &chatId, const QString &messageId);

signals:
    void runningChanged();
    void serviceUnreachableChanged();
    void pollingChanged();
    void pollIntervalMsChanged();
    void apiChanged();
    void dbChanged();
    void statusTextChanged();
    void updateObserved(const QJsonObject &update);
    void newUpdate(const QJsonObject &update);
    void logMessage(const QString &level, const QString &message);
    void statsUpdated(int polls, int updates, int errors);
    void processingInvalidated();

public slots:
    void start();
    void stop();
    void pollNow();
    void resetOffset();
    bool reloadStateFromDatabase();
    void skipBacklogAndStart();
    void acknowledgeMessage(const QString &chatId, const QString &messageId, bool success, const QString &ackToken);
    void onPollTick();
    void onBotTokenChanged();
    void onUpdatesReceived(const QString &requestId, bool success, const QJsonArray &updates,
                           const QString &nextOffsetId, const QString &error);

private:
    QString trimmedToken() const;
    void setStatusText(const QString &text);
    // Sets the failures in a row, and tells a change of serviceUnreachable (also call it after
    // running changed).
    void setConsecutiveErrors(int count);
    void emitStats();
    bool databaseOperational() const;
    // Another connection holds the file's write lock now (a worker's long write); no wait.
    bool writeLockHeldElsewhere() const;

    // Shared effects of every path that abandons work.
    void invalidatePoll();
    void abandonPoll();
    void dropBatch();
    void dropCaches();

    void loadOffset();
    bool saveOffset(const QString &nextOffsetId);
    void syncTokenFingerprint();

    void handlePollFailure(const QString &error);
    void retryAfterBackoff();
    void onPollWatchdogTimeout();

    // Hands out the held updates of the open answer in order, and closes its batch after the
    // last; stops at one whose turn must wait for a write lock another connection holds, and
    // after kDispatchTurnMs, going on in the next turn of the event loop.
    void dispatchHeldUpdates();
    void processUpdate(const QJsonObject &element);
    void onAckTimeout(const QString &key, quint64 token);
    // Logs how a dispatch was settled; false when it was stale (nothing settled).
    bool reportSettled(const QString &key, UpdateDeliveries::Settled settled, const QString &retryNotice);
    void completeBatch();

    QPointer<RiriroVez> m_api;
    QPointer<Database> m_db;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    QTimer m_watchdogTimer;
    // A token being typed changes with every key; a stopped engine compares it once the typing
    // has paused, so that one edit is one token change, not one per key.
    QTimer m_tokenSettleTimer;
    QString m_currentOffset;
    QString m_statusText;
    bool m_running = false;
    bool m_polling = false;
    int m_pollIntervalMs = 2000;
    quint64 m_pollGeneration = 0;
    quint64 m_pollSequence = 0;
    QString m_currentPollRequestId;
    QString m_knownTokenFingerprint;
    bool m_skipBacklogPending = false;

    UpdateDeliveries m_deliveries{kMaxDeliveries, kProcessedCacheSize};
    // The updates of the open answer not handed out yet: each one's handling writes (its claim,
    // the moderation's rows), so none goes out while a worker holds the write lock; they wait,
    // unacknowledged, and the offset with them, so that an end of the program meanwhile loses
    // none of them (the service delivers them again).
    QJsonArray m_heldUpdates;
    qsizetype m_nextHeldUpdate = 0;
    WriteTurn m_writeTurn{[this] { return writeLockHeldElsewhere(); }};

    int m_pollCount = 0;
    int m_consecutiveErrors = 0;
    bool m_toldUnreachable = false;
    int m_updateCount = 0;
    int m_errorCount = 0;
};
