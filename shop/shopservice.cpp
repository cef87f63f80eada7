/*
 * Binds the shop's parts to one database connection and turns what they did into signals. A call
 * goes to the part that does the work through the shared context, its JSON answer is returned
 * unchanged, and an optional notice or list filled by the part supplies the signal's customer
 * details. Signals go out after the part has returned, so listeners hear finished work. The same
 * signals feed the notices of the shop bots opened here, while a timer drives the expiry of unpaid
 * orders. The Json twins at the end parse their text first and then take the same path.
 */
#include "shopservice.h"

#include "bankfields.h"
#include "base/clock.h"
#include "database/botsupport.h"
#include "login/authmanager.h"
#include "shopbot.h"

#include <QDebug>
#include <QSqlQuery>

using namespace Shop;

ShopService::ShopService(QSqlDatabase connection, QObject *parent) : QObject(parent)
{
    // These connect signal to signal, so listeners need to know this object alone and not the
    // alerts part behind it.
    connect(&m_alerts, &Alerts::newOrderDetected, this, &ShopService::newOrderDetected);
    connect(&m_alerts, &Alerts::newReceiptDetected, this, &ShopService::newReceiptDetected);
    connect(&m_alerts, &Alerts::attentionOrderCountChanged, this, &ShopService::attentionOrderCountChanged);
    m_context.setConnection(connection);
    m_reservationTimer.setInterval(TimeScale::scaled(30000));
    // A coarse timer may drift by about 5 percent: at 30000 ms a sweep can come some 1500 ms early
    // or late, which expiry tolerates.
    m_reservationTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_reservationTimer, &QTimer::timeout, this, &ShopService::runReservationCleanup);
    // The sweep timer starts here and only on an open connection. A later setDatabase neither
    // starts nor stops it; while the context is closed, runReservationCleanup lets the ticks pass.
    if (m_context.isOpen()) {
        BankFields::reprotectStoredFields(m_context);
        expireStockReservations();
        m_reservationTimer.start();
    }
}

// Bots point at m_storefront, a member that is destroyed after this body, so their pointers must
// be cleared here. Bots that are already gone read as null and are skipped.
ShopService::~ShopService()
{
    // A bot may outlive the service (its handler holds it): it carries no shop from now on.
    for (const QPointer<ShopBot> &bot : std::as_const(m_bots))
        if (bot)
            bot->setStorefront(nullptr);
}

void ShopService::setDatabase(QSqlDatabase connection)
{
    // A closed or invalid connection becomes an empty one, so later isOpen checks refuse calls
    // early. It also drops this context's handle, which Qt wants released before a connection is
    // removed.
    m_context.setConnection(connection.isValid() && connection.isOpen() ? connection : QSqlDatabase());
    m_alerts.resetBaseline();
}

void ShopService::shutdown()
{
    // The timers stop before the connection goes, so no tick is started against a context that is
    // being emptied.
    m_reservationTimer.stop();
    m_alerts.stop();
    m_context.setConnection(QSqlDatabase());
}

void ShopService::attachAuthManager(AuthManager *auth)
{
    // The login is set in the context first, so that whatever attach starts already finds it
    // there.
    m_context.auth = auth;
    m_alerts.attach(auth);
}

std::unique_ptr<PrivateChats> ShopService::openPrivateChats(PrivateChatHost &host)
{
    auto bot = std::make_unique<ShopBot>(host);
    bot->setStorefront(&m_storefront);
    BotNotices &notices = bot->notices();
    // The notices object is the receiver, so these connections end with it. The signals name a
    // chat but no bot, so the notices of every open bot hear each one.
    connect(this, &ShopService::manualReceiptReviewed, &notices, &BotNotices::notifyReceiptReviewed);
    connect(this, &ShopService::fulfillmentStepUpdated, &notices, &BotNotices::notifyFulfillmentStep);
    connect(this, &ShopService::shipmentRegistered, &notices, &BotNotices::notifyShipment);
    connect(this, &ShopService::orderCompleted, &notices, &BotNotices::notifyOrderCompleted);
    connect(this, &ShopService::refundProcessed, &notices, &BotNotices::notifyRefundProcessed);
    // The bot sells through the storefront's parts directly and does not pass through createOrder
    // or submitManualReceipt, so its own signals must trigger the announcements those two make.
    // With this object as context, the lambdas are dropped when either side is destroyed.
    connect(bot.get(), &ShopBot::orderPlaced, this, [this](qint64 orderId) { announceNewOrder(orderId); });
    connect(bot.get(), &ShopBot::receiptSubmitted, this, [this](qint64 receiptId) { announceNewReceipt(receiptId); });
    // Closed bots are dropped at each opening, which keeps the list from growing over a long run.
    // The list holds weak pointers; the caller owns the returned bot.
    m_bots.removeIf([](const QPointer<ShopBot> &open) { return open.isNull(); });
    m_bots.append(bot.get());
    return bot;
}

void ShopService::runReservationCleanup()
{
    // Upkeep that may as well run at its next turn: while a worker's long write holds the lock,
    // waiting for it would hold the window's thread for the worker's whole transaction.
    if (!m_context.isOpen() || BotSql::writeLockHeldElsewhere(m_context.connection))
        return;
    // Going through the public method also announces the expired orders. A failure is only logged,
    // because the next tick tries again.
    const QJsonObject answer = expireStockReservations();
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning().noquote() << "[ShopService] reservation cleanup failed:"
                             << answer.value(QStringLiteral("error")).toString();
}

QJsonObject ShopService::createOrder(const QString &rubikaUserId, const QString &idempotencyKey,
                                     const QJsonObject &addressSnapshot)
{
    const QJsonObject answer = m_placement.place(rubikaUserId, idempotencyKey, addressSnapshot);
    // Zero means there is nothing to announce. A first call that makes order 57 yields 57 here;
    // repeating it with the same key answers that order again but yields 0, so the operator is not
    // alerted twice.
    if (const qint64 orderId = OrderPlacement::newOrderId(answer))
        announceNewOrder(orderId);
    return answer;
}

QJsonObject ShopService::expireStockReservations()
{
    QList<Reservations::Expired> expired;
    const QJsonObject answer = m_reservations.expire(&expired);
    // Emitted after the sweep has returned, so a slot that runs at once does not work in the
    // middle of its transaction. The list decides who is told, not the answer's "ok".
    for (const Reservations::Expired &order : std::as_const(expired))
        emit paymentHoldExpired(order.chatId, order.orderNumber);
    return answer;
}

QJsonObject ShopService::submitManualReceipt(int paymentId, const QString &rubikaUserId,
                                             const QString &privateStorageKey)
{
    const QJsonObject answer = m_payments.submitReceipt(paymentId, rubikaUserId, privateStorageKey);
    // A missing "ok" reads as false, so an incomplete answer announces nothing.
    if (answer.value(QStringLiteral("ok")).toBool())
        announceNewReceipt(answer.value(QStringLiteral("receiptId")).toInteger());
    return answer;
}

QJsonObject ShopService::reviewManualReceipt(int receiptId, const QString &decision, const QString &reviewerId,
                                             const QString &note)
{
    Receipts::Notice notice;
    const QJsonObject answer = m_receipts.review(receiptId, decision, reviewerId, note, &notice);
    // The chat and order number come from the part's notice, which is used only after success; the
    // decision is passed on as the caller wrote it.
    if (answer.value(QStringLiteral("ok")).toBool())
        emit manualReceiptReviewed(notice.chatId, decision, notice.orderNumber);
    return answer;
}

QJsonObject ShopService::updateOrderFulfillment(int orderId, const QString &nextStatus)
{
    Fulfilment::Notice notice;
    const QJsonObject answer = m_fulfilment.updateStatus(orderId, nextStatus, &notice);
    // Only the move to exactly "completed" is told to the customer; other successful status moves
    // stay silent.
    if (answer.value(QStringLiteral("ok")).toBool() && nextStatus == QLatin1String("completed"))
        emit orderCompleted(notice.chatId, notice.orderNumber);
    return answer;
}

QJsonObject ShopService::setOrderFulfillmentStep(int orderId, const QString &stepKey, bool completed)
{
    Fulfilment::Notice notice;
    const QJsonObject answer = m_fulfilment.setStep(orderId, stepKey, completed, &notice);
    // Clearing a step is told as well as completing it: the signal carries the flag, so listeners
    // must look at it.
    if (answer.value(QStringLiteral("ok")).toBool())
        emit fulfillmentStepUpdated(notice.chatId, notice.orderNumber, notice.stepTitle, completed);
    return answer;
}

QJsonObject ShopService::registerShipment(int orderId, const QString &carrier, const QString &trackingCode,
                                          const QString &notes)
{
    Fulfilment::Notice notice;
    const QJsonObject answer = m_fulfilment.registerShipment(orderId, carrier, trackingCode, notes, &notice);
    // Carrier and tracking code are taken from the notice and not from the arguments, so the
    // customer reads what the part reports as registered.
    if (answer.value(QStringLiteral("ok")).toBool())
        emit shipmentRegistered(notice.chatId, notice.orderNumber, notice.carrier, notice.trackingCode);
    return answer;
}

QJsonObject ShopService::reviewRefund(int refundId, const QString &decision, const QString &actorId,
                                      const QString &providerReference)
{
    Refunds::Notice notice;
    const QJsonObject answer = m_refunds.review(refundId, decision, actorId, providerReference, &notice);
    // Other decisions can succeed too, but only "processed" means money went back, so only that
    // one is announced.
    if (answer.value(QStringLiteral("ok")).toBool() && decision == QLatin1String("processed"))
        emit refundProcessed(notice.chatId, notice.orderNumber, notice.amount, notice.currencyCode,
                             notice.providerReference);
    return answer;
}

QJsonArray ShopService::auditLog(int limit)
{
    QJsonArray entries;
    // An empty array is also the answer without an administrator session, without a connection or
    // after a failed query; callers cannot tell these from an empty log.
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return entries;
    QSqlQuery query(m_context.connection);
    // The limit is held between 1 and 500: 0 or -5 becomes 1, 100 stays, 9000 becomes 500. The
    // lower bound matters because SQLite takes a negative LIMIT as no limit.
    if (!runQuery(query,
                  QStringLiteral("SELECT id,actor_type,actor_id,action,entity_type,entity_id,"
                                 "details_json,created_at FROM shop_audit_logs "
                                 "ORDER BY id DESC LIMIT ?"),
                  {qBound(1, limit, 500)}))
        return entries;
    while (query.next()) {
        // Details that do not parse become an empty object, so one bad row does not hide the entry
        // or end the list.
        const std::optional<QJsonObject> details = parseObject(query.value(6).toString());
        // Values are read by position, 0 to 7 in the order of the SELECT, so a changed column list
        // must be matched here.
        entries.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toInt()},
            {QStringLiteral("actorType"), query.value(1).toString()},
            {QStringLiteral("actorId"), query.value(2).toString()},
            {QStringLiteral("action"), query.value(3).toString()},
            {QStringLiteral("entityType"), query.value(4).toString()},
            {QStringLiteral("entityId"), query.value(5).toString()},
            {QStringLiteral("details"), details.value_or(QJsonObject())},
            {QStringLiteral("createdAt"), query.value(7).toLongLong()},
        });
    }
    return entries;
}

QJsonObject ShopService::health()
{
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("اتصال دیتابیس فروشگاه برقرار نیست."));
    QSqlQuery query(m_context.connection);
    // A missing table fails in exec and an empty one in next; both are reported as a shop
    // structure that is not ready.
    if (!query.exec(QStringLiteral("SELECT version FROM shop_schema_migrations ORDER BY version DESC LIMIT 1")) ||
        !query.next())
        return errorResult(QStringLiteral("ساختار فروشگاه آماده نیست: ") + sqlErrorText(query));
    // With versions 1 to 13 recorded this answers 13. The number is reported as stored and not
    // compared with kSchemaVersion.
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("schemaVersion"), query.value(0).toLongLong()}};
}

// ---- twins that parse their input ----

namespace {

// Text that does not parse never reaches the call, so nothing is written, and the refusal has the
// same error form as other failures. Parsed is deduced from the optional, which lets one helper
// serve objects and arrays.
template <typename Parsed, typename Call>
QString parsedTwin(const std::optional<Parsed> &parsed, const QString &refusal, Call call)
{
    if (!parsed)
        return toCompactJson(errorResult(refusal));
    return toCompactJson(call(*parsed));
}

QString productRefusal()
{
    return QStringLiteral("ساختار محصول معتبر نیست.");
}

} // namespace

QString ShopService::saveStoreProfileJson(const QString &jsonData)
{
    return parsedTwin(parseObject(jsonData), QStringLiteral("ساختار تنظیمات فروشگاه معتبر نیست."),
                      [this](const QJsonObject &data) { return saveStoreProfile(data); });
}

QString ShopService::saveCommissionRuleJson(const QString &jsonData)
{
    return parsedTwin(parseObject(jsonData), QStringLiteral("ساختار قاعده کمیسیون معتبر نیست."),
                      [this](const QJsonObject &data) { return saveCommissionRule(data); });
}

QString ShopService::createProductJson(const QString &jsonData)
{
    return parsedTwin(parseObject(jsonData), productRefusal(),
                      [this](const QJsonObject &data) { return createProduct(data); });
}

QString ShopService::updateProductJson(int productId, const QString &jsonData)
{
    // Capturing by reference holds because parsedTwin runs the lambda before it returns; a
    // deferred call would find productId gone.
    return parsedTwin(parseObject(jsonData), productRefusal(),
                      [&](const QJsonObject &data) { return updateProduct(productId, data); });
}

QString ShopService::saveProductVariantJson(int productId, int variantId, const QString &jsonData)
{
    return parsedTwin(parseObject(jsonData), QStringLiteral("ساختار اطلاعات تنوع محصول معتبر نیست."),
                      [&](const QJsonObject &data) { return saveProductVariant(productId, variantId, data); });
}

QString ShopService::saveDigitalDeliveryItemsJson(int productId, const QString &jsonData)
{
    // The delivery items are a list, so this twin expects a JSON array at the top level, unlike
    // the object twins above.
    return parsedTwin(parseArray(jsonData), QStringLiteral("فهرست منابع دیجیتال معتبر نیست."),
                      [&](const QJsonArray &items) { return saveDigitalDeliveryItems(productId, items); });
}
