/*
 * Moves one order of the local store from paid to completed and keeps its preparation checklist.
 * Each public operation that changes data checks the session and its arguments, begins a
 * StoreOrderWrite, reads the order inside that transaction, applies its changes with an audit row
 * and then commits. An error answer returns before the commit. What the customer is to be told is
 * gathered from the first read, but handed to the caller only after the commit succeeds. The
 * sub-order row of the local seller is moved together with the order row, so both hold the same
 * status.
 */
#include "fulfilment.h"

#include "database/botsupport.h"
#include "login/authmanager.h"
#include "shopcontext.h"

#include <QSqlQuery>
#include <QStringList>

namespace Shop {

namespace {

// The checklist in its order; the last is set by the shipment only.
const QStringList &stepKeys()
{
    // The position in this list carries meaning: setStep() looks one place back for the step that
    // must be done first and clears the places after a reopened one, and stepTitle() maps each
    // position to a title. Reordering or inserting a key means changing those two as well.
    static const QStringList keys{QStringLiteral("received"), QStringLiteral("preparing"),
                                  QStringLiteral("quality_check"), QStringLiteral("packaging"),
                                  QStringLiteral("handed_to_carrier")};
    return keys;
}

// Has to equal the last entry of stepKeys(). setStep() refuses this key as an argument, and its
// loop over later steps stops just before it and removes it separately.
const QString kCarrierStep = QStringLiteral("handed_to_carrier");

// Completes a step (again): inserted, or its time and actor renewed.
bool completeStep(const QSqlDatabase &db, qint64 orderId, int sellerId, const QString &key, const QString &actor,
                  qint64 now, QString *error)
{
    // The upsert keeps one row per order, seller and step, so completing a step twice is no error
    // and setStep() can test the previous step for a count of exactly 1. The changed-row count is
    // not asked for, as either branch writes the row.
    return execute(db,
                   QStringLiteral("INSERT INTO shop_order_fulfillment_steps(order_id,seller_id,step_key,"
                                  "completed_at,updated_by) VALUES(?,?,?,?,?) ON CONFLICT(order_id,seller_id,"
                                  "step_key) DO UPDATE SET completed_at=excluded.completed_at,"
                                  "updated_by=excluded.updated_by"),
                   {orderId, sellerId, key, now, actor}, nullptr, error);
}

// Moves the local store's part of the order along with the order; false where none moved.
bool moveSubOrder(const QSqlDatabase &db, qint64 orderId, int sellerId, const QString &status, qint64 now)
{
    // An UPDATE that matches nothing still runs without an SQL error, so the count is what reveals
    // a missing sub-order. More than one matching row is accepted.
    int changed = 0;
    return execute(db,
                   QStringLiteral("UPDATE shop_sub_orders SET status=?,updated_at=? WHERE order_id=? AND seller_id=?"),
                   {status, now, orderId, sellerId}, &changed) &&
           changed >= 1;
}

// A change to one of the local store's orders: the store's seller, and the write transaction
// the change runs in once begun.
struct StoreOrderWrite
{
    // Members are initialised in the order of their declaration, not of this list: db must stay
    // declared before transaction, which is built from it.
    explicit StoreOrderWrite(const Context &context)
        : sellerId(context.localStoreSellerId()), db(context.connection), transaction(db)
    {
    }
    // Empty once the local store is there and the transaction began, else the error answer:
    // beginFailure before the database's text where the transaction did not begin.
    QJsonObject begin(const QString &beginFailure)
    {
        // Checked before the transaction begins, so nothing is opened when there is no local
        // store.
        if (sellerId < 1)
            return errorResult(QStringLiteral("فروشگاه محلی معتبر پیدا نشد."));
        if (!transaction.begin())
            return errorResult(beginFailure + transaction.errorText());
        // The empty object means success; callers test isEmpty() and return anything else to their
        // own caller unchanged.
        return {};
    }

    const int sellerId;
    const QSqlDatabase db;
    // Lives as long as the struct, so an operation keeps its StoreOrderWrite as a local until
    // after commit().
    BotSql::ImmediateTransaction transaction;
};

} // namespace

// Goods to ship go paid, processing, shipped, completed; an order without them goes paid,
// processing, completed. No step can be skipped, reversed or repeated: processing to completed is
// false when physical is true, and processing to processing is false for both kinds.
bool Fulfilment::transitionAllowed(const QString &from, const QString &to, bool physical)
{
    if (from == QLatin1String("paid"))
        return to == QLatin1String("processing");
    // The two kinds of order part here: physical goods must pass through shipped, while an order
    // without them has nothing to ship and completes directly.
    if (from == QLatin1String("processing"))
        return (to == QLatin1String("shipped") && physical) || (to == QLatin1String("completed") && !physical);
    if (from == QLatin1String("shipped"))
        return to == QLatin1String("completed") && physical;
    // Reached for completed, which is final, and for any status not named above, so such an order
    // cannot be moved by the operator.
    return false;
}

// indexOf() gives -1 for an unknown key, which lands in the default branch. The case numbers are
// positions in stepKeys(), so both must change together.
QString Fulfilment::stepTitle(const QString &stepKey)
{
    switch (stepKeys().indexOf(stepKey)) {
    case 0:
        return QStringLiteral("دریافت سفارش");
    case 1:
        return QStringLiteral("آماده\u200cسازی کالا");
    case 2:
        return QStringLiteral("کنترل و بررسی کالا");
    case 3:
        return QStringLiteral("بسته\u200cبندی سفارش");
    case 4:
        return QStringLiteral("تحویل به شرکت حمل\u200cونقل");
    default:
        return QString();
    }
}

// Reads the present status and the kinds of items in one query, asks transitionAllowed(), then
// updates order, sub-order, audit log and, on delivery, the shipment. It writes no carrier,
// tracking code or checklist step; registerShipment() does that.
QJsonObject Fulfilment::updateStatus(int orderId, const QString &nextStatus, Notice *notice)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (orderId < 1)
        return errorResult(QStringLiteral("شناسه سفارش معتبر نیست."));
    // The three statuses an operator may ask for. Paid is missing because it is only a starting
    // point here, and refusing early avoids opening a transaction for a target that no transition
    // reaches.
    if (nextStatus != QLatin1String("processing") && nextStatus != QLatin1String("shipped") &&
        nextStatus != QLatin1String("completed"))
        return errorResult(QStringLiteral("وضعیت درخواستی برای گردش سفارش مجاز نیست."));
    StoreOrderWrite write(m_context);
    if (const QJsonObject refused = write.begin(QStringLiteral("شروع تراکنش تغییر وضعیت سفارش ناموفق بود: "));
        !refused.isEmpty())
        return refused;
    const int sellerId = write.sellerId;
    const QSqlDatabase &db = write.db;
    const qint64 now = m_context.nowSecs();
    QSqlQuery order(db);
    // The inner join on the seller's sub-order makes an order of another seller look like a
    // missing one. The customer is left-joined, so an order without a customer row is still found,
    // with an empty chat id. The seller id is bound first because its placeholder comes first in
    // the text.
    if (!runQuery(order,
                  QStringLiteral("SELECT o.status,"
                                 "(SELECT COUNT(*) FROM shop_order_items oi WHERE oi.sub_order_id=so.id "
                                 "AND oi.product_type_snapshot='physical'),"
                                 "(SELECT COUNT(*) FROM shop_order_items oi WHERE oi.sub_order_id=so.id),"
                                 "o.order_number,COALESCE(c.rubika_chat_id,'') "
                                 "FROM shop_orders o JOIN shop_sub_orders so ON so.order_id=o.id "
                                 "AND so.seller_id=? LEFT JOIN shop_customers c ON c.id=o.customer_id WHERE o.id=?"),
                  {sellerId, orderId}) ||
        !order.next())
        return errorResult(QStringLiteral("سفارش متعلق به فروشگاه محلی پیدا نشد."));
    const QString current = order.value(0).toString();
    // One physical item is enough: an order with 1 physical and 2 digital items counts as physical
    // and has to be shipped before it can be completed.
    const bool physical = order.value(1).toLongLong() > 0;
    const qint64 items = order.value(2).toLongLong();
    // Filled by position in the order of Notice's fields: chat id, order number, then step title,
    // carrier and tracking code, which stay empty for a plain status move.
    const Notice told{order.value(4).toString(), order.value(3).toString(), QString(), QString(), QString()};
    // The needed columns are copied by now; finishing the query ends the read before the same
    // connection writes.
    order.finish();
    // Without this check an order with no items would count as non-physical and could go from
    // processing straight to completed.
    if (items <= 0)
        return errorResult(QStringLiteral("سفارش فاقد اقلام معتبر است."));
    if (!transitionAllowed(current, nextStatus, physical))
        return errorResult(
            QStringLiteral("تغییر وضعیت از «%1» به «%2» در این نوع سفارش مجاز نیست.").arg(current, nextStatus));
    // The old status is repeated in the WHERE clause, so the row changes only if it still holds
    // the status the transition was judged on. Any count other than 1 is a failure.
    int changed = 0;
    if (!execute(db, QStringLiteral("UPDATE shop_orders SET status=?,updated_at=? WHERE id=? AND status=?"),
                 {nextStatus, now, orderId, current}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت سفارش ناموفق بود."));
    if (!moveSubOrder(db, orderId, sellerId, nextStatus, now))
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت بخش فروشنده ناموفق بود."));
    // Written before the commit, so the status is not committed without its audit row.
    if (!m_context.writeAudit(QStringLiteral("order_status_changed"), QStringLiteral("order"), QString::number(orderId),
                              QLatin1String(kLocalAdmin),
                              {{QStringLiteral("from"), current}, {QStringLiteral("to"), nextStatus}}))
        return errorResult(QStringLiteral("ثبت رویداد ممیزی تغییر وضعیت سفارش ناموفق بود."));
    QString error;
    // From shipped the only allowed target is completed, so this is the moment of delivery. A
    // delivery time already stored is kept, and the row count is ignored: an order without a
    // shipment row still completes.
    if (current == QLatin1String("shipped") &&
        !execute(db,
                 QStringLiteral("UPDATE shop_order_shipments SET delivered_at=?,updated_at=? WHERE order_id=? "
                                "AND seller_id=? AND delivered_at IS NULL"),
                 {now, now, orderId, sellerId}, nullptr, &error))
        return errorResult(QStringLiteral("ثبت زمان تحویل مرسوله ناموفق بود: ") + error);
    if (!write.transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی وضعیت سفارش ناموفق بود: ") + write.transaction.errorText());
    // Set after the commit, so a caller that sends the notice does not announce a change that was
    // refused. A null pointer means that the caller wants none.
    if (notice)
        *notice = told;
    return QJsonObject{
        {QStringLiteral("ok"), true}, {QStringLiteral("orderId"), orderId}, {QStringLiteral("status"), nextStatus}};
}

// Completing a step requires the one before it; reopening a step also clears all later ones.
// Together these keep the completed steps an unbroken run from the start of the list.
QJsonObject Fulfilment::setStep(int orderId, const QString &stepKey, bool completed, Notice *notice)
{
    if (!m_context.adminSessionActive())
        return errorResult(QStringLiteral("برای تغییر وضعیت سفارش باید وارد حساب مدیر شوید."));
    // An unknown key gives -1 and is refused along with the carrier step, so from here on the
    // position is between 0 and 3.
    const int position = stepKeys().indexOf(stepKey);
    if (orderId < 1 || position < 0 || stepKey == kCarrierStep)
        return errorResult(QStringLiteral(
            "مرحله انتخاب\u200cشده معتبر نیست؛ تحویل به حمل\u200cونقل فقط با ثبت مرسوله انجام می\u200cشود."));
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    StoreOrderWrite write(m_context);
    if (const QJsonObject refused = write.begin(QStringLiteral("شروع تراکنش تغییر مرحله سفارش ناموفق بود: "));
        !refused.isEmpty())
        return refused;
    const int sellerId = write.sellerId;
    const QSqlDatabase &db = write.db;
    const qint64 now = m_context.nowSecs();
    QSqlQuery order(db);
    // The result is kept apart from next() so that the answer below adds the database's text only
    // when the query itself failed. EXISTS demands at least one physical item in this seller's
    // part, as other orders have no checklist.
    const bool read =
        runQuery(order,
                 QStringLiteral("SELECT o.order_number,COALESCE(c.rubika_chat_id,''),o.status FROM shop_orders o "
                                "LEFT JOIN shop_customers c ON c.id=o.customer_id WHERE o.id=? AND EXISTS("
                                "SELECT 1 FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                                "WHERE so.order_id=o.id AND so.seller_id=? AND oi.product_type_snapshot='physical')"),
                 {orderId, sellerId});
    if (!read || !order.next())
        return errorResult(QStringLiteral("سفارش فیزیکی متعلق به این فروشگاه پیدا نشد: ") +
                           (read ? QString() : sqlErrorText(order)));
    const Notice told{order.value(1).toString(), order.value(0).toString(), stepTitle(stepKey), QString(), QString()};
    const QString status = order.value(2).toString();
    order.finish();
    const QString actor = m_context.auth->username();
    QString error;
    if (completed) {
        // Preparation starts once the order is paid and ends with the shipment: a step of an
        // unpaid, failed or expired order would tell the customer of work that is not done.
        if (status != QLatin1String("paid") && status != QLatin1String("processing"))
            return errorResult(QStringLiteral(
                "مراحل آماده\u200cسازی فقط برای سفارش پرداخت\u200cشده یا در حال آماده\u200cسازی قابل تکمیل است."));
        // The first step has no predecessor. For the others the row of the step before must exist:
        // packaging at position 3 needs quality_check at position 2.
        if (position > 0) {
            QSqlQuery previous(db);
            if (!runQuery(previous,
                          QStringLiteral("SELECT COUNT(*) FROM shop_order_fulfillment_steps WHERE order_id=? "
                                         "AND seller_id=? AND step_key=?"),
                          {orderId, sellerId, stepKeys().at(position - 1)}) ||
                !previous.next() || previous.value(0).toLongLong() != 1)
                return errorResult(
                    QStringLiteral("ابتدا مرحله قبلی را تکمیل کنید تا ترتیب آماده\u200cسازی سفارش حفظ شود."));
        }
        if (!completeStep(db, orderId, sellerId, stepKey, actor, now, &error))
            return errorResult(QStringLiteral("ذخیره مرحله سفارش ناموفق بود: ") + error);
    } else {
        // Once the goods have left, the checklist is fixed. Reopening has no further condition on
        // the status, unlike completing.
        if (status == QLatin1String("shipped") || status == QLatin1String("completed"))
            return errorResult(QStringLiteral("پس از تحویل مرسوله، بازگرداندن مراحل قبلی مجاز نیست."));
        const QString remove =
            QStringLiteral("DELETE FROM shop_order_fulfillment_steps WHERE order_id=? AND seller_id=? AND step_key=?");
        // Deleting a row that is not there is no error and the count is not asked for, so
        // reopening a step that is already open succeeds.
        if (!execute(db, remove, {orderId, sellerId, stepKey}, nullptr, &error))
            return errorResult(QStringLiteral("لغو مرحله سفارش ناموفق بود: ") + error);
        // Stops before position 4, the carrier step. Reopening preparing at position 1 removes
        // positions 2 and 3; reopening packaging at position 3 runs no round.
        for (int later = position + 1; later < 4; ++later)
            if (!execute(db, remove, {orderId, sellerId, stepKeys().at(later)}, nullptr, &error))
                return errorResult(QStringLiteral("بازنشانی مراحل بعدی سفارش ناموفق بود: ") + error);
        if (!execute(db, remove, {orderId, sellerId, kCarrierStep}, nullptr, &error))
            return errorResult(QStringLiteral("بازنشانی مرحله تحویل به حمل\u200cونقل ناموفق بود: ") + error);
    }
    if (!m_context.writeAudit(
            completed ? QStringLiteral("fulfillment_step_completed") : QStringLiteral("fulfillment_step_reopened"),
            QStringLiteral("order"), QString::number(orderId), actor, {{QStringLiteral("step"), stepKey}}))
        return errorResult(QStringLiteral("ثبت تاریخچه مرحله سفارش ناموفق بود: ") + sqlErrorText(db.lastError()));
    if (!write.transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی مرحله سفارش ناموفق بود: ") + write.transaction.errorText());
    if (notice)
        *notice = told;
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("orderId"), orderId},
                       {QStringLiteral("stepKey"), stepKey},
                       {QStringLiteral("completed"), completed}};
}

// Stores carrier and tracking code and moves the order from processing to shipped in the same
// transaction, so the shipment row and the new status are committed together. Here alone the
// carrier step is completed.
QJsonObject Fulfilment::registerShipment(int orderId, const QString &carrierText, const QString &trackingText,
                                         const QString &notesText, Notice *notice)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // Trimmed before the checks, so text of blanks alone counts as empty, and the trimmed form is
    // what gets stored, audited and returned.
    const QString carrier = carrierText.trimmed();
    const QString tracking = trackingText.trimmed();
    const QString notes = notesText.trimmed();
    // Carrier and tracking code are required, notes may be empty. The limits count UTF-16 units,
    // as QString::size() does, and the limit itself is still accepted.
    if (orderId < 1 || carrier.isEmpty() || carrier.size() > 100 || tracking.isEmpty() || tracking.size() > 120 ||
        notes.size() > 1000)
        return errorResult(QStringLiteral(
            "نام شرکت حمل\u200cونقل و کد رهگیری معتبر الزامی است؛ طول توضیحات نیز باید کمتر از ۱۰۰۰ نویسه باشد."));
    StoreOrderWrite write(m_context);
    if (const QJsonObject refused = write.begin(QStringLiteral("شروع تراکنش ثبت مرسوله ناموفق بود: "));
        !refused.isEmpty())
        return refused;
    const int sellerId = write.sellerId;
    const QSqlDatabase &db = write.db;
    const qint64 now = m_context.nowSecs();
    QSqlQuery order(db);
    if (!runQuery(order,
                  QStringLiteral("SELECT o.status,(SELECT COUNT(*) FROM shop_order_items oi "
                                 "WHERE oi.sub_order_id=so.id AND oi.product_type_snapshot='physical'),"
                                 "o.order_number,COALESCE(c.rubika_chat_id,'') FROM shop_orders o "
                                 "JOIN shop_sub_orders so ON so.order_id=o.id AND so.seller_id=? "
                                 "LEFT JOIN shop_customers c ON c.id=o.customer_id WHERE o.id=?"),
                  {sellerId, orderId}) ||
        !order.next())
        return errorResult(QStringLiteral("سفارش متعلق به فروشگاه محلی پیدا نشد."));
    const QString status = order.value(0).toString();
    const qint64 physical = order.value(1).toLongLong();
    const Notice told{order.value(3).toString(), order.value(2).toString(), stepTitle(kCarrierStep), carrier, tracking};
    order.finish();
    // Also stops a second registration: after the first one the order is shipped, no longer
    // processing.
    if (status != QLatin1String("processing") || physical < 1)
        return errorResult(QStringLiteral("ثبت مرسوله فقط برای سفارش فیزیکی در مرحله آماده\u200cسازی مجاز است."));
    // Looks for the table first, so that a database without it gets an answer about its structure
    // instead of a bare SQL error from the insert.
    QSqlQuery table(db);
    if (!runQuery(table, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' "
                                        "AND name='shop_order_shipments'")) ||
        !table.next())
        return errorResult(QStringLiteral("جدول مرسوله وجود ندارد؛ مهاجرت ساختار فروشگاه را بررسی کنید."));
    table.finish();
    const QString ids = QStringLiteral(" [orderId=%1, sellerId=%2]").arg(orderId).arg(sellerId);
    QString error;
    int changed = 0;
    // The conflict is on the order alone, so an order has one shipment row. An existing row is
    // overwritten only if it belongs to the same seller, and its delivery time is cleared because
    // the new shipment is not delivered yet.
    if (!execute(db,
                 QStringLiteral("INSERT INTO shop_order_shipments(order_id,seller_id,carrier,tracking_code,"
                                "shipped_at,notes,updated_at) VALUES(?,?,?,?,?,?,?) ON CONFLICT(order_id) DO UPDATE "
                                "SET carrier=excluded.carrier,tracking_code=excluded.tracking_code,"
                                "notes=excluded.notes,shipped_at=excluded.shipped_at,updated_at=excluded.updated_at,"
                                "delivered_at=NULL WHERE shop_order_shipments.seller_id=excluded.seller_id"),
                 {orderId, sellerId, carrier, tracking, now, notes, now}, &changed, &error))
        return errorResult(QStringLiteral("ذخیره اطلاعات مرسوله ناموفق بود: ") + error + ids);
    // A row of another seller fails the WHERE of the upsert: the statement succeeds but changes 0
    // rows, which is told apart from an SQL error here.
    if (changed != 1)
        return errorResult(QStringLiteral("رکورد مرسوله به\u200cروزرسانی نشد؛ ممکن است این سفارش قبلاً به "
                                          "فروشنده دیگری تخصیص یافته باشد.") +
                           ids);
    // The count is reused from the insert and judged again. The status in the WHERE clause makes
    // the update fail when the order is no longer processing.
    if (!execute(
            db,
            QStringLiteral("UPDATE shop_orders SET status='shipped',updated_at=? WHERE id=? AND status='processing'"),
            {now, orderId}, &changed) ||
        changed != 1)
        return errorResult(QStringLiteral("تغییر وضعیت سفارش به ارسال\u200cشده ناموفق بود."));
    if (!moveSubOrder(db, orderId, sellerId, QStringLiteral("shipped"), now))
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت بخش فروشنده ناموفق بود."));
    const QString actor = m_context.auth->username();
    if (!completeStep(db, orderId, sellerId, kCarrierStep, actor, now, &error))
        return errorResult(QStringLiteral("ثبت مرحله تحویل به شرکت حمل\u200cونقل ناموفق بود: ") + error);
    if (!m_context.writeAudit(QStringLiteral("shipment_registered"), QStringLiteral("order_shipment"),
                              QString::number(orderId), actor,
                              {{QStringLiteral("carrier"), carrier}, {QStringLiteral("trackingCode"), tracking}}))
        return errorResult(QStringLiteral("ثبت رویداد ممیزی مرسوله ناموفق بود."));
    if (!write.transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی مرسوله ناموفق بود: ") + write.transaction.errorText());
    // Unlike a status move, this notice carries all five fields, with the title of the carrier
    // step among them.
    if (notice)
        *notice = told;
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("orderId"), orderId},
                       {QStringLiteral("status"), QStringLiteral("shipped")},
                       {QStringLiteral("carrier"), carrier},
                       {QStringLiteral("trackingCode"), tracking}};
}

} // namespace Shop
