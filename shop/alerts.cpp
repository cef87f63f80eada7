/*
 * Watches the shop database for new orders and payment receipts by comparing the newest ids with
 * remembered ones, and keeps a count of orders needing attention. attach() starts the timer and
 * ties the baseline to changes of the sign-in state; poll() then does the comparing, while
 * refreshBaseline() moves the mark silently. The announce methods raise the same mark, so that a
 * later poll does not report the same record again. The queries go through scalar(), which answers
 * 0 without an active administrator session or an open database.
 */
#include "alerts.h"

#include "base/clock.h"
#include "login/authmanager.h"
#include "platform/soundplayer.h"
#include "shopcontext.h"

#include <QDebug>
#include <QFile>
#include <QSqlQuery>

namespace Shop {

namespace {

// Read once per run and kept, so the bytes stay valid while the platform plays them.
QByteArray g_orderSound;
QByteArray g_receiptSound;

} // namespace

Alerts::Alerts(Context &context) : m_context(context)
{
    m_pollTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

void Alerts::attach(AuthManager *auth)
{
    // May be called again with another manager or none: the old connections go first, or one
    // sign-in change would refresh the baseline twice.
    QObject::disconnect(m_authenticatedConnection);
    QObject::disconnect(m_passwordConnection);
    m_pollTimer.setInterval(TimeScale::scaled(5000));
    m_baselineTaken = false;
    if (auth) {
        m_authenticatedConnection =
            QObject::connect(auth, &AuthManager::authenticatedChanged, this, [this] { refreshBaseline(); });
        m_passwordConnection =
            QObject::connect(auth, &AuthManager::mustChangePasswordChanged, this, [this] { refreshBaseline(); });
    }
    m_pollTimer.start();
}

void Alerts::resetBaseline()
{
    m_baselineTaken = false;
    m_baselineOrderId = 0;
    m_baselineReceiptId = 0;
    // No real count is -1, so the next poll reports the number even when it is 0.
    m_attentionCount = -1;
}

// Runs a query for one number; its SQL must hold exactly one placeholder, which gets the local
// store's seller id. A failure also reads as 0, which is never above a baseline and so raises no
// alert.
qint64 Alerts::scalar(const QString &sql)
{
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return 0;
    QSqlQuery query(m_context.connection);
    if (!runQuery(query, sql, {m_context.localStoreSellerId()}) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

qint64 Alerts::latestOrderId()
{
    return scalar(QStringLiteral("SELECT COALESCE(MAX(o.id),0) FROM shop_orders o WHERE EXISTS(SELECT 1 FROM "
                                 "shop_sub_orders so WHERE so.order_id=o.id AND so.seller_id=?)"));
}

// A receipt counts while it is pending and its payment is still submitted, so the answer can fall
// as receipts are reviewed.
qint64 Alerts::latestPendingReceiptId()
{
    return scalar(
        QStringLiteral("SELECT COALESCE(MAX(r.id),0) FROM shop_payment_receipts r JOIN shop_payments p "
                       "ON p.id=r.payment_id WHERE r.review_status='pending' AND p.status='submitted' AND "
                       "EXISTS(SELECT 1 FROM shop_sub_orders so WHERE so.order_id=p.order_id AND so.seller_id=?)"));
}

int Alerts::orderAttentionCount()
{
    return int(
        scalar(QStringLiteral("SELECT COUNT(DISTINCT o.id) FROM shop_orders o WHERE o.status IN "
                              "('pending_payment','paid','processing') AND EXISTS(SELECT 1 FROM shop_sub_orders so "
                              "WHERE so.order_id=o.id AND so.seller_id=?)")));
}

// Marks everything present as seen. Without a session it only drops the mark, so the first poll
// with one takes it anew in silence.
void Alerts::refreshBaseline()
{
    if (!m_context.adminSessionActive() || !m_context.isOpen()) {
        m_baselineTaken = false;
        return;
    }
    m_baselineOrderId = latestOrderId();
    m_baselineReceiptId = latestPendingReceiptId();
    m_attentionCount = orderAttentionCount();
    m_baselineTaken = true;
    emit attentionOrderCountChanged(m_attentionCount);
}

void Alerts::poll()
{
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return;
    const qint64 order = latestOrderId();
    const qint64 receipt = latestPendingReceiptId();
    const int attention = orderAttentionCount();
    // Compared before the baseline check, so the count is reported even by the poll that takes the
    // baseline.
    if (attention != m_attentionCount) {
        m_attentionCount = attention;
        emit attentionOrderCountChanged(attention);
    }
    if (!m_baselineTaken) {
        m_baselineOrderId = order;
        m_baselineReceiptId = receipt;
        m_baselineTaken = true;
        return;
    }
    // Only ever raised: a receipt reviewed meanwhile lowers the newest pending id, which
    // must not make the next older receipt sound again.
    if (order > m_baselineOrderId) {
        m_baselineOrderId = order;
        playOrderSound();
        emit newOrderDetected(order);
    }
    if (receipt > m_baselineReceiptId) {
        m_baselineReceiptId = receipt;
        playReceiptSound();
        emit newReceiptDetected(receipt);
    }
}

void Alerts::announceOrder(qint64 orderId)
{
    // With the mark at 15, announcing 16 raises it and the next poll stays quiet about 16;
    // announcing 12 leaves 15 in place.
    m_baselineOrderId = qMax(m_baselineOrderId, orderId);
    playOrderSound();
    emit newOrderDetected(orderId);
}

void Alerts::announceReceipt(qint64 receiptId)
{
    m_baselineReceiptId = qMax(m_baselineReceiptId, receiptId);
    playReceiptSound();
    emit newReceiptDetected(receiptId);
}

void Alerts::playOrderSound()
{
    playAlertSound(QStringLiteral(":/shop-sounds/order-arrived.wav"), g_orderSound);
}

void Alerts::playReceiptSound()
{
    playAlertSound(QStringLiteral(":/shop-sounds/receipt-arrived.wav"), g_receiptSound);
}

void Alerts::playAlertSound(const QString &resource, QByteArray &cache)
{
    // A file that cannot be opened leaves the cache empty, so the next alert tries it again.
    if (cache.isEmpty()) {
        QFile file(resource);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[Shop] Cannot load embedded alert sound:" << resource;
            return;
        }
        cache = file.readAll();
    }
    if (!cache.isEmpty())
        Platform::SoundPlayer::instance()->playFromMemory(cache);
}

} // namespace Shop
