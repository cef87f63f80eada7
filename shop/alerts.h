#pragma once

// Alert sounds for new orders and receipts go through `Platform::SoundPlayer`; this system has no
// audio output yet, so they are not heard (said once in the log).

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

class AuthManager;

namespace Shop {

class Context;

// While an administrator is signed in, new orders of the local store and new receipts waiting
// for review are detected every 5 s against a baseline (what existed at sign-in counts as
// seen), announced with a short sound and the detection signals; the number of orders needing
// attention is reported when it changes. The service relays the signals as its own.
class Alerts : public QObject
{
    Q_OBJECT

public:
    explicit Alerts(Context &context);

    void attach(AuthManager *auth);
    // Forgets the baseline; the next poll with an administrator takes it anew, silently.
    void resetBaseline();
    void stop() { m_pollTimer.stop(); }

    qint64 latestOrderId();
    qint64 latestPendingReceiptId();
    int orderAttentionCount();
    void playOrderSound();
    void playReceiptSound();
    // An order or receipt made by the bot: raises the baseline, sounds and signals at once.
    void announceOrder(qint64 orderId);
    void announceReceipt(qint64 receiptId);

signals:
    void newOrderDetected(qlonglong orderId);
    void newReceiptDetected(qlonglong receiptId);
    void attentionOrderCountChanged(int count);

private:
    void poll();
    void refreshBaseline();
    qint64 scalar(const QString &sql);
    static void playAlertSound(const QString &resource, QByteArray &cache);

    Context &m_context;
    QTimer m_pollTimer;
    QMetaObject::Connection m_authenticatedConnection;
    QMetaObject::Connection m_passwordConnection;
    qint64 m_baselineOrderId = 0;
    qint64 m_baselineReceiptId = 0;
    int m_attentionCount = -1;
    bool m_baselineTaken = false;
};

} // namespace Shop
