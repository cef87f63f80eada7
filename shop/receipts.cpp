/*
 * Decides on manual payment receipts and lists them for the local store's seller. review() checks
 * the request, opens one transaction, marks the receipt and then hands over to approve() or
 * reject(), which write through the same connection and report by the "ok" field of their answer.
 * Only review() commits, so a refusal at any step ends the review before the commit. Both branches
 * start from the order's active stock reservations. The two listings share one SELECT and one row
 * converter, and page() adds search, a cursor and a total count.
 */
#include "receipts.h"

#include "database/botsupport.h"
#include "login/authmanager.h"
#include "shopcontext.h"
#include "stockholds.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// The text ends inside an open WHERE clause with a trailing space, so callers append further "AND
// ..." conditions directly. Its first placeholder is the seller id and must be bound first. EXISTS
// is used instead of a join so that an order with several sub-orders of the seller still yields
// each receipt once.
const char kReceiptColumns[] = "SELECT r.id,r.payment_id,r.storage_key,r.submitted_by,r.review_status,r.reviewed_by,"
                               "r.review_note,r.submitted_at,pay.order_id,pay.amount,pay.currency_code "
                               "FROM shop_payment_receipts r JOIN shop_payments pay ON pay.id=r.payment_id "
                               "WHERE EXISTS(SELECT 1 FROM shop_sub_orders lso WHERE lso.order_id=pay.order_id "
                               "AND lso.seller_id=?) ";

// Columns are read by position, so this must change together with the column order of
// kReceiptColumns. A NULL text column, such as the reviewer of an undecided receipt, comes out as
// an empty string and a NULL number as 0.
QJsonObject receiptEntry(const QSqlQuery &query)
{
    return QJsonObject{
        {QStringLiteral("receiptId"), query.value(0).toLongLong()},
        {QStringLiteral("paymentId"), query.value(1).toLongLong()},
        {QStringLiteral("privateStorageKey"), query.value(2).toString()},
        {QStringLiteral("submittedBy"), query.value(3).toString()},
        {QStringLiteral("reviewStatus"), query.value(4).toString()},
        {QStringLiteral("reviewedBy"), query.value(5).toString()},
        {QStringLiteral("reviewNote"), query.value(6).toString()},
        {QStringLiteral("submittedAt"), query.value(7).toLongLong()},
        {QStringLiteral("orderId"), query.value(8).toLongLong()},
        {QStringLiteral("amount"), query.value(9).toLongLong()},
        {QStringLiteral("currencyCode"), query.value(10).toString()},
    };
}

// Filled by brace initialisation from the columns id, inventory_id, quantity, so the field order
// has to match that query.
struct Reservation
{
    qint64 id;
    qint64 inventoryId;
    qint64 quantity;
};

// Appends the order's active reservations to the list, oldest id first. The rows are read in full
// before the callers start changing reservation statuses, so their loops never walk a result set
// they are modifying. No reservations is a success with nothing appended.
bool activeReservations(const QSqlDatabase &db, qint64 orderId, QList<Reservation> *list)
{
    QSqlQuery query(db);
    if (!runQuery(query,
                  QStringLiteral("SELECT id,inventory_id,quantity FROM shop_stock_reservations "
                                 "WHERE order_id=? AND status='active' ORDER BY id"),
                  {orderId}))
        return false;
    while (query.next())
        list->append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    // next() returns false both at the end of the rows and on an error. Without this check, a read
    // that broke off halfway would pass for a complete list.
    return !BotSql::stepFailed(query);
}

} // namespace

// Runs the whole decision as one unit: checks, a guarded change of the receipt from pending, the
// branch for the decision, then the commit. The notice may be null, and it is written only on
// success.
QJsonObject Receipts::review(int receiptId, const QString &decision, const QString &reviewerId, const QString &note,
                             Notice *notice)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // The decision must match exactly, without trimming or case folding, because the same string
    // is later stored as review_status. The reviewer id may not be blank, and its length is
    // measured untrimmed: 128 characters pass, 129 are refused.
    const bool approved = decision == QLatin1String("approved");
    if (receiptId < 1 || reviewerId.trimmed().isEmpty() || reviewerId.size() > 128 ||
        (!approved && decision != QLatin1String("rejected")))
        return errorResult(QStringLiteral("اطلاعات بررسی رسید معتبر نیست."));
    const QSqlDatabase db = m_context.connection;
    // Begun before the receipt is read, so that the status checks below and the writes that rely
    // on them belong to the same transaction.
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش بررسی رسید ناموفق بود."));
    // One timestamp is taken for the whole review, so the receipt, stock, order and ledger rows
    // written here carry the same time.
    const qint64 now = m_context.nowSecs();

    QSqlQuery receipt(db);
    // Finds only receipts of manual payments on orders that include a sub-order of the local
    // seller. The customer is left-joined, so an order without a customer row can still be
    // reviewed, with an empty chat id. A failed query and an unknown receipt give the same answer.
    if (!runQuery(receipt,
                  QStringLiteral("SELECT r.payment_id,r.review_status,pay.order_id,pay.amount,pay.status,"
                                 "o.order_number,COALESCE(c.rubika_chat_id,'') "
                                 "FROM shop_payment_receipts r JOIN shop_payments pay ON pay.id=r.payment_id "
                                 "JOIN shop_orders o ON o.id=pay.order_id "
                                 "LEFT JOIN shop_customers c ON c.id=o.customer_id "
                                 "WHERE r.id=? AND pay.provider='manual' AND EXISTS(SELECT 1 FROM "
                                 "shop_sub_orders lso WHERE lso.order_id=o.id AND lso.seller_id=?)"),
                  {receiptId, m_context.localStoreSellerId()}) ||
        !receipt.next())
        return errorResult(QStringLiteral("رسید پرداخت پیدا نشد."));
    const qint64 paymentId = receipt.value(0).toLongLong();
    const qint64 orderId = receipt.value(2).toLongLong();
    const qint64 amount = receipt.value(3).toLongLong();
    // Index 6 is the chat id and index 5 the order number, swapped against the SELECT to suit the
    // field order of Notice. The values are copied now because the query is finished before they
    // are needed.
    const Notice told{receipt.value(6).toString(), receipt.value(5).toString()};
    // Both states must hold: the receipt still undecided and its payment still waiting for a
    // decision. A second review of the same receipt therefore stops here, before anything is
    // written.
    if (receipt.value(1).toString() != QLatin1String("pending") ||
        receipt.value(4).toString() != QLatin1String("submitted"))
        return errorResult(QStringLiteral("این رسید قبلاً بررسی شده یا در وضعیت قابل بررسی نیست."));
    // Ends the read statement once its values are copied, so it does not stay open across the
    // writes and the commit.
    receipt.finish();

    int changed = 0;
    // The pending test is repeated in the WHERE clause, and exactly one changed row is required.
    // The reviewer stored is the username of the login session. The note is trimmed first and then
    // cut, so a 620 character note keeps its first 500.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_payment_receipts SET review_status=?,reviewed_by=?,review_note=?,"
                                "reviewed_at=? WHERE id=? AND review_status='pending'"),
                 {decision, m_context.auth->username(), note.trimmed().left(500), now, receiptId}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("ثبت نتیجه بررسی رسید ناموفق بود."));

    const QJsonObject answer =
        approved ? approve(receiptId, paymentId, orderId, amount, now) : reject(receiptId, orderId, now);
    // Leaves before the commit, so the receipt's new status is not committed without the stock and
    // order changes that belong to it.
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    if (!transaction.commit())
        return errorResult(approved ? QStringLiteral("ثبت نهایی پرداخت ناموفق بود.")
                                    : QStringLiteral("ثبت نتیجه بررسی ناموفق بود."));
    // Filled only after the commit succeeded, so the caller has nothing to tell the customer about
    // a decision that was not stored.
    if (notice)
        *notice = told;
    return answer;
}

// Fails the payment, gives back each held reservation, then moves the order and its sub-orders to
// payment_failed with a new deadline. Must run inside the transaction of review(), which has
// already checked the payment status and marked the receipt.
QJsonObject Receipts::reject(qint64 receiptId, qint64 orderId, qint64 now)
{
    const QSqlDatabase db = m_context.connection;
    // The payment is looked up through the receipt, since this method is not given the payment id.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_payments SET status='failed' WHERE id=(SELECT payment_id "
                                "FROM shop_payment_receipts WHERE id=?)"),
                 {receiptId}))
        return errorResult(QStringLiteral("ثبت رد پرداخت ناموفق بود."));
    QList<Reservation> held;
    if (!activeReservations(db, orderId, &held))
        return errorResult(QStringLiteral("خواندن رزروهای پرداخت ردشده ناموفق بود."));
    for (const Reservation &r : std::as_const(held)) {
        // Each reservation has to be returned completely. Any result other than Done ends the
        // review, even if earlier reservations in the loop were already given back, and those
        // changes then stay uncommitted too.
        switch (StockHolds::giveBack(db, r.id, r.inventoryId, r.quantity, orderId, QStringLiteral("released"),
                                     QStringLiteral("رد رسید پرداخت"), now)) {
        case StockHolds::Returned::Done:
            break;
        case StockHolds::Returned::BookMismatch:
            return errorResult(QStringLiteral("آزادسازی رزرو پرداخت ردشده ناموفق بود."));
        case StockHolds::Returned::NotMarked:
            return errorResult(QStringLiteral("ثبت آزادسازی رزرو پرداخت ردشده ناموفق بود."));
        case StockHolds::Returned::NotJournalled:
            return errorResult(QStringLiteral("ثبت گردش آزادسازی رزرو ناموفق بود."));
        }
    }
    // The rejection notice asks for a correct receipt: the order takes one for another hold
    // time, and the sweep expires it (telling the customer) when none comes.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_orders SET status='payment_failed',payment_expires_at=?,updated_at=? "
                                "WHERE id=? AND status='pending_payment'"),
                 {now + StockHolds::kHoldSeconds, now, orderId}))
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت سفارش ردشده ناموفق بود."));
    // The number of changed rows is not asked for, as an order may have several sub-orders. Those
    // that are no longer in pending_payment keep their status.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_sub_orders SET status='payment_failed',updated_at=? "
                                "WHERE order_id=? AND status='pending_payment'"),
                 {now, orderId}))
        return errorResult(QStringLiteral("به\u200cروزرسانی زیرسفارش ردشده ناموفق بود."));
    if (!m_context.writeAudit(QStringLiteral("manual_receipt_rejected"), QStringLiteral("payment_receipt"),
                              QString::number(receiptId), QLatin1String(kLocalAdmin)))
        return errorResult(QStringLiteral("ثبت رویداد ممیزی رد رسید ناموفق بود."));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("receiptId"), receiptId},
                       {QStringLiteral("paymentStatus"), QStringLiteral("failed")}};
}

// Turns the held stock into a sale, then marks the payment, order and sub-orders, credits the
// ledger, and copies the digital content. Must run inside the transaction of review(), since a
// failure at a late step has to take the earlier stock changes with it.
QJsonObject Receipts::approve(qint64 receiptId, qint64 paymentId, qint64 orderId, qint64 amount, qint64 now)
{
    const QSqlDatabase db = m_context.connection;
    // Every active reservation of the order is still held: the sweep keeps the stock of an
    // order whose receipt waits for review, whatever its hold time says.
    QList<Reservation> held;
    if (!activeReservations(db, orderId, &held))
        return errorResult(QStringLiteral("بررسی رزروهای سفارش ناموفق بود."));
    QSqlQuery physical(db);
    // Requires one active reservation per physical order item: three physical items with two
    // reservations are refused before any stock is touched. An order with only digital items
    // compares 0 with 0 and passes, and the stock loop below then does nothing.
    if (!runQuery(physical,
                  QStringLiteral("SELECT COUNT(*) FROM shop_order_items oi JOIN shop_sub_orders so "
                                 "ON so.id=oi.sub_order_id WHERE so.order_id=? "
                                 "AND oi.product_type_snapshot='physical'"),
                  {orderId}) ||
        !physical.next() || physical.value(0).toLongLong() != held.size())
        return errorResult(QStringLiteral("همه کالاهای فیزیکی سفارش رزرو معتبر ندارند؛ پرداخت تأیید نشد."));
    physical.finish();
    for (const Reservation &r : std::as_const(held)) {
        int changed = 0;
        // Both quantities drop together, because reserved units are still counted as on hand. With
        // 10 on hand, 4 reserved and a quantity of 3, the row becomes 7 and 1, and the unreserved
        // 6 stay the same. The WHERE conditions keep either number from going below zero; if one
        // is too small, no row changes and the approval is refused.
        if (!execute(db,
                     QStringLiteral("UPDATE shop_inventory SET on_hand_qty=on_hand_qty-?,reserved_qty=reserved_qty-?,"
                                    "updated_at=? WHERE id=? AND on_hand_qty>=? AND reserved_qty>=?"),
                     {r.quantity, r.quantity, now, r.inventoryId, r.quantity, r.quantity}, &changed) ||
            changed != 1)
            return errorResult(QStringLiteral("کسر قطعی موجودی ناموفق بود؛ پرداخت تأیید نشد."));
        // The status test with the changed-row check means a reservation can be consumed only
        // once, so its stock is not deducted twice.
        if (!execute(db,
                     QStringLiteral("UPDATE shop_stock_reservations SET status='consumed' WHERE id=? "
                                    "AND status='active'"),
                     {r.id}, &changed) ||
            changed != 1)
            return errorResult(QStringLiteral("نهایی\u200cسازی رزرو موجودی ناموفق بود."));
        // The movement is journalled as a negative delta, so a sale of 3 units is recorded as -3.
        if (!execute(db,
                     QStringLiteral("INSERT INTO shop_inventory_movements(inventory_id,movement_type,quantity_delta,"
                                    "reference_type,reference_id,note,created_at) VALUES(?,'sale',?,'order',?,?,?)"),
                     {r.inventoryId, -r.quantity, orderId, QStringLiteral("تأیید پرداخت دستی"), now}))
            return errorResult(QStringLiteral("ثبت گردش فروش موجودی ناموفق بود."));
    }
    int changed = 0;
    // Only a payment that is still submitted can become verified; zero changed rows refuse the
    // approval.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_payments SET status='verified',verified_at=? WHERE id=? "
                                "AND status='submitted'"),
                 {now, paymentId}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("تأیید نهایی پرداخت ناموفق بود."));
    // Exactly one order must leave pending_payment here. An order in any other state, such as
    // payment_failed, cannot be paid by this approval.
    if (!execute(db,
                 QStringLiteral("UPDATE shop_orders SET status='paid',updated_at=? WHERE id=? "
                                "AND status='pending_payment'"),
                 {now, orderId}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت سفارش ناموفق بود."));
    if (!execute(db,
                 QStringLiteral("UPDATE shop_sub_orders SET status='paid',updated_at=? WHERE order_id=? "
                                "AND status='pending_payment'"),
                 {now, orderId}))
        return errorResult(QStringLiteral("به\u200cروزرسانی سفارش\u200cهای فروشندگان ناموفق بود."));
    const int sellerId = m_context.localStoreSellerId();
    // Stem of the idempotency keys. Order 42 of seller 7 gives "order-42-seller-7-sale" and
    // "order-42-seller-7-commission", so the two entries stay distinct while a repeat would
    // produce the same keys.
    const QString prefix = QStringLiteral("order-%1-seller-%2-").arg(orderId).arg(sellerId);
    // The first three placeholders fill the key, note and time in the SELECT list; the last two
    // choose the sub-order. OR IGNORE makes a row that conflicts with an existing unique value
    // count as success instead of ending the approval.
    if (!execute(db,
                 QStringLiteral("INSERT OR IGNORE INTO shop_seller_ledger_entries(seller_id,entry_type,amount_delta,"
                                "currency_code,reference_type,reference_id,idempotency_key,note,created_at) "
                                "SELECT so.seller_id,'sale_credit',so.subtotal_amount,o.currency_code,'order',o.id,"
                                "?,?,? FROM shop_sub_orders so JOIN shop_orders o ON o.id=so.order_id "
                                "WHERE so.order_id=? AND so.seller_id=?"),
                 {prefix + QStringLiteral("sale"), QStringLiteral("فروش تأییدشده"), now, orderId, sellerId}))
        return errorResult(QStringLiteral("ثبت درآمد فروشنده در دفتر مالی ناموفق بود."));
    // The commission is a separate negative entry rather than a reduced credit: a subtotal of 1000
    // with a commission of 50 gives +1000 and -50. A commission of zero writes no entry.
    if (!execute(db,
                 QStringLiteral("INSERT OR IGNORE INTO shop_seller_ledger_entries(seller_id,entry_type,amount_delta,"
                                "currency_code,reference_type,reference_id,idempotency_key,note,created_at) "
                                "SELECT so.seller_id,'commission_debit',-so.commission_amount,o.currency_code,"
                                "'order',o.id,?,?,? FROM shop_sub_orders so JOIN shop_orders o ON o.id=so.order_id "
                                "WHERE so.order_id=? AND so.seller_id=? AND so.commission_amount>0"),
                 {prefix + QStringLiteral("commission"), QStringLiteral("کمیسیون پلتفرم"), now, orderId, sellerId}))
        return errorResult(QStringLiteral("ثبت کمیسیون در دفتر مالی ناموفق بود."));
    if (!m_context.writeAudit(QStringLiteral("manual_payment_verified"), QStringLiteral("payment"),
                              QString::number(paymentId), QLatin1String(kLocalAdmin)))
        return errorResult(QStringLiteral("ثبت رویداد ممیزی تأیید پرداخت ناموفق بود."));
    QSqlQuery copy(db);
    // Copies one row for each pairing of a digital order item with an active delivery item of its
    // product, so later edits to the source do not alter the copied fields. A product without
    // active delivery items adds no rows, and this is not treated as a failure.
    if (!runQuery(copy,
                  QStringLiteral("INSERT OR IGNORE INTO shop_order_item_digital_resources(order_item_id,"
                                 "source_delivery_item_id,content_type,title,description,resource_url,"
                                 "sort_order,created_at) SELECT oi.id,d.id,d.content_type,d.title,d.description,"
                                 "d.resource_url,d.sort_order,? FROM shop_order_items oi "
                                 "JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                                 "JOIN shop_digital_delivery_items d ON d.product_id=oi.product_id "
                                 "AND d.is_active=1 WHERE so.order_id=? AND oi.product_type_snapshot='digital'"),
                  {now, orderId}))
        return errorResult(QStringLiteral("ثبت نسخه تحویل محتوای دیجیتال سفارش ناموفق بود: ") + sqlErrorText(copy));
    QSqlQuery transactionRow(db);
    // A plain INSERT, unlike the ledger and digital copies: a conflict is an error and stops the
    // approval. The key comes from the receipt, so receipt 17 gives "manual-receipt-17".
    if (!runQuery(transactionRow,
                  QStringLiteral("INSERT INTO shop_payment_transactions(payment_id,transaction_key,event_type,"
                                 "amount,raw_status,verified,created_at) "
                                 "VALUES(?,?,'manual_receipt_approved',?,'approved',1,?)"),
                  {paymentId, QStringLiteral("manual-receipt-%1").arg(receiptId), amount, now}))
        return errorResult(QStringLiteral("ثبت تراکنش مالی ناموفق بود: ") + sqlErrorText(transactionRow));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("receiptId"), receiptId},
                       {QStringLiteral("paymentId"), paymentId},
                       {QStringLiteral("orderId"), orderId},
                       {QStringLiteral("paymentStatus"), QStringLiteral("verified")},
                       {QStringLiteral("orderStatus"), QStringLiteral("paid")},
                       {QStringLiteral("consumedReservations"), qint64(held.size())}};
}

// Answers with a bare array, so a refusal, an error and a store without receipts look the same to
// the caller. A blank status means no status filter.
QJsonArray Receipts::list(const QString &reviewStatus)
{
    QJsonArray entries;
    const int sellerId = m_context.localStoreSellerId();
    if (!m_context.adminSessionActive() || !m_context.isOpen() || sellerId <= 0)
        return entries;
    const QString status = reviewStatus.trimmed();
    QSqlQuery query(m_context.connection);
    QVariantList values{sellerId};
    QString sql = QLatin1String(kReceiptColumns);
    if (!status.isEmpty()) {
        sql += QStringLiteral("AND r.review_status=? ");
        values.append(status);
    }
    if (!runQuery(query, sql + QStringLiteral("ORDER BY r.id DESC"), values))
        return entries;
    while (query.next())
        entries.append(receiptEntry(query));
    // A read that failed partway yields an empty array, not the entries gathered so far, so a
    // partial list is not mistaken for the full one.
    if (BotSql::stepFailed(query))
        return QJsonArray();
    return entries;
}

// Builds one filter for both the page query and the count query, and adds the cursor to the page
// query only. Unlike list(), it reports refusals and failures as error objects, while a store
// without a valid seller id gets an empty page.
QJsonObject Receipts::page(const QString &reviewStatus, int beforeReceiptId, int pageSize, const QString &searchText)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    const int sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return emptyPage();
    // Keeps the page size between 1 and 100: 0 becomes 1 and 500 becomes 100.
    const int size = qBound(1, pageSize, 100);
    const QString status = reviewStatus.trimmed();
    const QString search = searchText.trimmed();
    QString filter;
    QVariantList values{sellerId};
    if (!status.isEmpty()) {
        filter += QStringLiteral("AND r.review_status=? ");
        values.append(status);
    }
    if (!search.isEmpty()) {
        // Matches anywhere in the submitter or the order id, so "12" finds orders 12, 120 and 512.
        // The pattern is bound twice, once for each LIKE.
        const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
        filter += QStringLiteral("AND (r.submitted_by LIKE ? OR CAST(pay.order_id AS TEXT) LIKE ?) ");
        values << pattern << pattern;
    }
    // The copy has to be taken after the filter values and before the cursor. The count then binds
    // only seller and filter, and covers all matching receipts rather than those left after the
    // cursor.
    QVariantList pageValues = values;
    QString cursor;
    if (beforeReceiptId > 0) {
        cursor = QStringLiteral("AND r.id<? ");
        pageValues.append(beforeReceiptId);
    }
    // Asks for one row beyond the page, 21 for a page of 20, so that a following page can be
    // detected. It is bound last because LIMIT is the last placeholder.
    pageValues.append(size + 1);
    // The shared filter refers to the aliases r and pay, so the count query has to declare the
    // same ones as kReceiptColumns and also take the seller id first.
    QJsonObject page = countedPage(
        m_context, QLatin1String(kReceiptColumns) + filter + cursor + QStringLiteral("ORDER BY r.id DESC LIMIT ?"),
        pageValues, size, receiptEntry, QStringLiteral("دریافت صفحه رسیدها ناموفق بود: "),
        QStringLiteral("SELECT COUNT(*) FROM shop_payment_receipts r JOIN shop_payments pay "
                       "ON pay.id=r.payment_id WHERE EXISTS(SELECT 1 FROM shop_sub_orders lso "
                       "WHERE lso.order_id=pay.order_id AND lso.seller_id=?) ") +
            filter,
        values, QStringLiteral("شمارش رسیدها ناموفق بود: "));
    if (!page.value(QStringLiteral("ok")).toBool())
        return page;
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    // The last receipt id is the cursor for the next call, whose "r.id<?" continues just below it.
    // An empty page gives 0, which as beforeReceiptId means no cursor and starts again from the
    // newest receipt.
    page.insert(QStringLiteral("nextId"), items.isEmpty() ? 0 : items.last()[QStringLiteral("receiptId")].toInteger());
    return page;
}

} // namespace Shop
