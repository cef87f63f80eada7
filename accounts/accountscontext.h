#pragma once

#include "bridgelog.h"
#include "pendingrequests.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

class AccountSelection;
class BridgeLink;
class CampaignSide;
class Clock;
class QTimer;

// What the account manager waits for besides the pending requests, each key with the Unix
// seconds at which the wait began. The inbox's request writers fill them; answers, the
// bridge's exit and the watchdog empty them.
struct InFlightRecords
{
    QHash<qint64, qint64> chatListSync;       // account id
    QHash<qint64, qint64> lastChatListSyncAt; // account id
    QHash<QString, qint64> history;           // "<account>|<chat>"
    QHash<QString, qint64> avatar;            // "<account>|<chat>"
    QHash<QString, qint64> mediaPreview;      // "<account>|<file>|thumb" or "|full"
    QHash<QString, qint64> mediaDownload;     // "<account>|<file>"

    static QString key(qint64 accountId, const QString &id)
    {
        return QString::number(accountId) + QLatin1Char('|') + id.trimmed();
    }
    // What a new bridge process cannot answer any more; downloads go on being waited for.
    void clearOnExit();
};

// What every part of the account registry shares: the connection and the clock, the link to
// the bridge with the supervision's bookkeeping (requests awaiting their answer, waits in
// flight, the bridge log), the selected inbox account, the campaign side, and the notifier
// through which the parts announce changes (the face relays each signal as its own of the same name). A part
// holds the context and the neighbours handed to its constructor; never the face.
class AccountsContext : public QObject
{
    Q_OBJECT

public:
    AccountsContext();
    ~AccountsContext() override;

    // The registry's connection; invalid while none is open (before a restore).
    QSqlDatabase connection;
    // The link commands reach the bridge through; not owned. Without one nothing is written.
    BridgeLink *link = nullptr;
    // The chosen accounts (not owned); the inbox reads the shown one from here.
    const AccountSelection *selection = nullptr;
    // The campaign manager (a library above this one), seen only as a CampaignSide.
    QPointer<QObject> campaignManager;
    // The bridge supervision's bookkeeping, which its event reader and watchdog settle.
    PendingRequests pending;
    InFlightRecords inFlight;
    BridgeLog log;
    // The current session epoch of an account, stamped on each pending request; 0 without one.
    std::function<qint64(qint64 accountId)> sessionEpoch;

    // Time of the stored stamps (the system clock unless one is set; null restores it).
    void setClock(const Clock *clock);
    const Clock &clock() const { return *m_clock; }
    qint64 nowSecs() const;

    bool connectionOpen() const { return connection.isValid() && connection.isOpen(); }
    // Another connection holds the file's write lock (a worker's transaction): the look of the
    // library's write turns and queues.
    bool writeLockHeldElsewhere() const;
    // The campaign side of the campaign manager; null while none is set.
    CampaignSide *campaignSide() const;
    qint64 selectedPersonalAccountId() const;

    // Writes one command through the link; false without a link or when not written.
    bool sendBridgeCommand(const QJsonObject &command);
    // The same for a command a builder made; false, with nothing written, when it made none.
    bool sendBridgeCommand(const std::optional<QJsonObject> &command) { return command && sendBridgeCommand(*command); }
    // The bridge program runs (through the link).
    bool bridgeRunning() const;
    // A fresh request id registered for an answer to come, with the account's session epoch.
    QString registerPendingRequest(qint64 accountId, const QString &operation, const QString &chatId = QString());
    void forgetPendingRequest(const QString &requestId) { pending.forget(requestId); }

    // One coalesced dataChanged: a burst of calls raises it once, 60 ms after the first.
    void scheduleDataChanged();

signals:
    void dataChanged();
    void toast(const QString &message, const QString &kind);
    void userAccountEvent(qlonglong accountId, const QString &eventType, const QJsonObject &payload);
    void personalDataChanged(qlonglong accountId, const QString &scope, const QString &chatId);
    void personalIncomingMessageStored(qlonglong accountId, const QString &chatId, const QString &senderId,
                                       const QString &messageId, const QString &text);
    void personalNotification(qlonglong accountId, const QString &title, const QString &body);
    // The inbox page was shown or hidden (the sessions keep their chat lists fresh meanwhile).
    void inboxActivityChanged(bool active);

private:
    const Clock *m_clock;
    QTimer *m_dataChangedTimer = nullptr;
    bool m_dataChangedPending = false;
};
