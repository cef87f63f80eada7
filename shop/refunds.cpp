/*
 * Lists, requests and settles refunds of payments whose order holds a sub-order of the local
 * seller. request checks an amount against what is left of that seller's share and adds a row;
 * review then moves the row from requested to approved or rejected, or from approved to processed.
 * Processing also debits the seller's ledger and, once the whole payment is given back, closes the
 * payment, the order and its sub-orders. Each of the two writing methods does its reads, checks,
 * updates and audit entry in one immediate transaction, and a failure on the way returns before
 * the commit.
 */
#include "refunds.h"

#include "database/botsupport.h"
#include "login/authmanager.h"
#include "shopcontext.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// Expects the surrounding query to name shop_payments "pay" and takes one bound value, the seller
// id. EXISTS rather than a join keeps one row for each refund or payment even when the seller has
// several sub-orders in the order.
const char kLocalOrder[] =
    "EXISTS(SELECT 1 FROM shop_sub_orders lso WHERE lso.order_id=pay.order_id AND lso.seller_id=?)";

} // namespace

QJsonArray Refunds::list(const QString &status)
{
    QJsonArray entries;
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return entries;
    QString sql =
        QStringLiteral("SELECT f.id,f.payment_id,f.amount,f.reason,f.status,f.provider_reference,f.requested_at,"
                       "COALESCE(f.processed_at,0),pay.order_id,pay.currency_code FROM shop_refunds f "
                       "JOIN shop_payments pay ON pay.id=f.payment_id WHERE ") +
        QLatin1String(kLocalOrder);
    // Values are bound by position: the seller id belongs to kLocalOrder, which stands before the
    // optional status test.
    QVariantList values{m_context.localStoreSellerId()};
    const QString wanted = status.trimmed();
    if (!wanted.isEmpty()) {
        sql += QStringLiteral(" AND f.status=?");
        values.append(wanted);
    }
    QSqlQuery query(m_context.connection);
    if (!runQuery(query, sql + QStringLiteral(" ORDER BY f.id DESC LIMIT 500"), values))
        return entries;
    while (query.next())
        entries.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("paymentId"), query.value(1).toLongLong()},
            {QStringLiteral("amount"), query.value(2).toLongLong()},
            {QStringLiteral("reason"), query.value(3).toString()},
            {QStringLiteral("status"), query.value(4).toString()},
            {QStringLiteral("providerReference"), query.value(5).toString()},
            {QStringLiteral("requestedAt"), query.value(6).toLongLong()},
            {QStringLiteral("processedAt"), query.value(7).toLongLong()},
            {QStringLiteral("orderId"), query.value(8).toLongLong()},
            {QStringLiteral("currencyCode"), query.value(9).toString()},
        });
    // next() returns false on an error as well as at the end, so the rows read so far are dropped
    // rather than returned as if they were the full list.
    if (BotSql::stepFailed(query))
        return QJsonArray();
    return entries;
}

QJsonObject Refunds::request(int paymentId, qlonglong amount, const QString &reason)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (paymentId < 1 || amount < 1 || reason.trimmed().isEmpty() || reason.size() > 500)
        return errorResult(QStringLiteral("اطلاعات درخواست بازپرداخت معتبر نیست."));
    const QSqlDatabase db = m_context.connection;
    // The immediate transaction takes the write lock before the sums are read. Without it, two
    // requests on one payment could both see the same remainder and together go over it.
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش بازپرداخت ناموفق بود."));
    const int sellerId = m_context.localStoreSellerId();
    // The local store's share is its items and the order's shipping, which the store charged:
    // a full refund of an order gives the shipping back too.
    QSqlQuery payment(db);
    // The seller id is bound twice, first for the subtotal and last for kLocalOrder, with the
    // payment id between them. An unknown payment, another provider, another seller's order and a
    // payment that is not verified all get the same answer.
    if (!runQuery(payment,
                  QStringLiteral("SELECT pay.amount,pay.status,"
                                 "(SELECT COALESCE(SUM(so.subtotal_amount),0) FROM shop_sub_orders so "
                                 "WHERE so.order_id=pay.order_id AND so.seller_id=?)+o.shipping_amount "
                                 "FROM shop_payments pay JOIN shop_orders o ON o.id=pay.order_id "
                                 "WHERE pay.id=? AND pay.provider IN ('manual','gateway') AND ") +
                      QLatin1String(kLocalOrder),
                  {sellerId, paymentId, sellerId}) ||
        !payment.next() || payment.value(1).toString() != QLatin1String("verified"))
        return errorResult(QStringLiteral("پرداخت تأییدشده\u200cای برای بازپرداخت پیدا نشد."));
    // The smaller of the payment and the seller's share is the ceiling. With a payment of 500,000,
    // items of 300,000 and shipping of 50,000, the most that can be refunded is 350,000.
    const qint64 refundable = qMin(payment.value(0).toLongLong(), payment.value(2).toLongLong());
    // Ends the read, so that no open statement is left when the transaction commits.
    payment.finish();
    QSqlQuery committed(db);
    // Requested and approved refunds count as well as processed ones, since they may still be paid
    // out. A rejected one drops out of the sum, which frees its amount for a new request.
    if (!runQuery(committed,
                  QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM shop_refunds WHERE payment_id=? "
                                 "AND status IN ('requested','approved','processed')"),
                  {paymentId}) ||
        !committed.next())
        return errorResult(QStringLiteral("محاسبه بازپرداخت\u200cهای قبلی ناموفق بود."));
    const qint64 taken = committed.value(0).toLongLong();
    committed.finish();
    // With 350,000 refundable and 200,000 taken, 150,000 passes and 150,001 is refused.
    // Subtracting, rather than adding amount to taken, keeps a huge amount from overflowing.
    if (taken > refundable || refundable - taken < amount)
        return errorResult(QStringLiteral("مبلغ بازپرداخت از مانده سهم فروشگاه محلی بیشتر است."));
    QSqlQuery insert(db);
    // No status is given, so the row takes the column's default. review approves or rejects only a
    // row that reads 'requested', so the two must agree.
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_refunds(payment_id,amount,reason,requested_at) VALUES(?,?,?,?)"),
                  {paymentId, amount, reason.trimmed(), m_context.nowSecs()}))
        return errorResult(QStringLiteral("ثبت درخواست بازپرداخت ناموفق بود: ") + sqlErrorText(insert));
    const qint64 refundId = insert.lastInsertId().toLongLong();
    // Written inside the transaction: if the audit entry fails, the refund row is not committed
    // either.
    if (!m_context.writeAudit(QStringLiteral("refund_requested"), QStringLiteral("refund"), QString::number(refundId),
                              QLatin1String(kLocalAdmin)))
        return errorResult(QStringLiteral("ثبت رویداد بازپرداخت ناموفق بود."));
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت درخواست بازپرداخت ناموفق بود."));
    return okResult(refundId);
}

QJsonObject Refunds::review(int refundId, const QString &decision, const QString &actorId,
                            const QString &providerReference, Notice *notice)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const bool processed = decision == QLatin1String("processed");
    if (refundId < 1 || actorId.trimmed().isEmpty() || actorId.size() > 128 ||
        (!processed && decision != QLatin1String("approved") && decision != QLatin1String("rejected")) ||
        providerReference.size() > 160)
        return errorResult(QStringLiteral("اطلاعات بررسی بازپرداخت معتبر نیست."));
    // Only the processed step needs a reference; an approval or a rejection may leave it empty.
    if (processed && providerReference.trimmed().isEmpty())
        return errorResult(QStringLiteral("برای ثبت بازپرداخت انجام\u200cشده، شناسه تراکنش الزامی است."));
    const QSqlDatabase db = m_context.connection;
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش بررسی بازپرداخت ناموفق بود."));
    const qint64 now = m_context.nowSecs();
    const int sellerId = m_context.localStoreSellerId();
    QSqlQuery refund(db);
    // The customer is joined with LEFT JOIN, so a refund whose order has no customer row can still
    // be reviewed; its chat id is then empty.
    if (!runQuery(refund,
                  QStringLiteral("SELECT f.payment_id,f.amount,f.status,pay.order_id,pay.amount,pay.currency_code,"
                                 "o.order_number,COALESCE(c.rubika_chat_id,'') "
                                 "FROM shop_refunds f JOIN shop_payments pay ON pay.id=f.payment_id "
                                 "JOIN shop_orders o ON o.id=pay.order_id "
                                 "LEFT JOIN shop_customers c ON c.id=o.customer_id WHERE f.id=? AND ") +
                      QLatin1String(kLocalOrder),
                  {refundId, sellerId}) ||
        !refund.next())
        return errorResult(QStringLiteral("درخواست بازپرداخت پیدا نشد."));
    const qint64 paymentId = refund.value(0).toLongLong();
    const qint64 amount = refund.value(1).toLongLong();
    const QString current = refund.value(2).toString();
    const qint64 orderId = refund.value(3).toLongLong();
    const qint64 paymentAmount = refund.value(4).toLongLong();
    const QString currency = refund.value(5).toString();
    // Built here because the row's values are gone after finish(). It reaches the caller only
    // after the commit.
    const Notice told{refund.value(7).toString(), refund.value(6).toString(), amount, currency,
                      providerReference.trimmed()};
    refund.finish();
    // These two tests allow requested to approved or rejected, and approved to processed. A
    // processed or rejected refund fits neither, so review cannot change it again.
    if (!processed && current != QLatin1String("requested"))
        return errorResult(QStringLiteral("این درخواست قبلاً بررسی شده است."));
    if (processed && current != QLatin1String("approved"))
        return errorResult(QStringLiteral("فقط بازپرداخت تأییدشده قابل ثبت به\u200cعنوان انجام\u200cشده است."));
    int changed = 0;
    // The status just read is part of the WHERE clause, so a row that no longer has it is not
    // touched and changed stays 0. Each decision overwrites the reference, while processed_at is
    // set only by the processed step.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_refunds SET status=?,provider_reference=?,"
                                "processed_at=CASE WHEN ? THEN ? ELSE processed_at END WHERE id=? AND status=?"),
                 {decision, providerReference.trimmed(), processed ? 1 : 0, now, refundId, current}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("به\u200cروزرسانی درخواست بازپرداخت ناموفق بود."));
    if (processed) {
        QSqlQuery sum(db);
        // The update above is already visible in this transaction, so the sum includes the present
        // refund. For a payment of 500,000 with 200,000 processed earlier, a refund of 300,000
        // reaches the total and closes the order; one of 299,999 leaves the statuses as they are.
        if (!runQuery(sum,
                      QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM shop_refunds WHERE payment_id=? "
                                     "AND status='processed'"),
                      {paymentId}) ||
            !sum.next())
            return errorResult(QStringLiteral("محاسبه مجموع بازپرداخت ناموفق بود."));
        const qint64 refunded = sum.value(0).toLongLong();
        sum.finish();
        if (refunded >= paymentAmount) {
            if (!execute(db, QStringLiteral("UPDATE shop_payments SET status='refunded' WHERE id=?"), {paymentId}))
                return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت پرداخت ناموفق بود."));
            if (!execute(db, QStringLiteral("UPDATE shop_orders SET status='refunded',updated_at=? WHERE id=?"),
                         {now, orderId}))
                return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت سفارش بازپرداخت\u200cشده ناموفق بود."));
            // Covers the sub-orders of all sellers in the order, not just the local one, because
            // the whole payment has gone back.
            if (!execute(db,
                         QStringLiteral("UPDATE shop_sub_orders SET status='refunded',updated_at=? WHERE order_id=?"),
                         {now, orderId}))
                return errorResult(QStringLiteral("به\u200cروزرسانی زیرسفارش\u200cهای بازپرداخت\u200cشده ناموفق بود."));
        }
        // The debit is stored as a negative amount, under a key made from the refund id, such as
        // refund-42. OR IGNORE skips a row that would break a uniqueness rule instead of failing
        // the review. The last two values pick the local seller's sub-order, from which the seller
        // id is taken.
        if (!execute(db,
                     QStringLiteral("INSERT OR IGNORE INTO shop_seller_ledger_entries(seller_id,entry_type,"
                                    "amount_delta,currency_code,reference_type,reference_id,idempotency_key,note,"
                                    "created_at) SELECT so.seller_id,'refund_debit',?,?,'refund',?,?,?,? "
                                    "FROM shop_sub_orders so WHERE so.order_id=? AND so.seller_id=?"),
                     {-amount, currency, refundId, QStringLiteral("refund-%1").arg(refundId),
                      QStringLiteral("بازپرداخت تأییدشده"), now, orderId, sellerId}))
            return errorResult(QStringLiteral("ثبت دفتر مالی بازپرداخت ناموفق بود."));
    }
    // The decision becomes part of the event name, for example refund_approved.
    if (!m_context.writeAudit(QStringLiteral("refund_") + decision, QStringLiteral("refund"), QString::number(refundId),
                              QLatin1String(kLocalAdmin), {{QStringLiteral("providerReference"), providerReference}}))
        return errorResult(QStringLiteral("ثبت رویداد ممیزی بازپرداخت ناموفق بود."));
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی بازپرداخت ناموفق بود."));
    // Filled only after the commit, so a customer is not told of a refund that was not recorded.
    // For an approval or a rejection *notice is left untouched.
    if (processed && notice)
        *notice = told;
    return okResult(refundId);
}

} // namespace Shop
