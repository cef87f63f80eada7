#pragma once

// `ShopService` (QML singleton `Shop`) runs on the main database connection; `shopservice.h` lists
// its parts, one file per concern. Its tables (`shop_` prefix, versions 1 to 13 in
// `shop_schema_migrations`) are created and upgraded by `Shop::ensureShopSchema`, which the
// database's table creation runs at every opening and after a restore (installed by the start-up
// code with `Database::setShopSchemaStep`); one transaction per run, so a failed step leaves the
// previous version, and a newer stored version is refused. Money is held in integer minor units
// with a currency code; commission rates in basis points.
//
// - Administration (products, review, categories, variants, stock, digital items, sellers,
//   commission rules, store profile, dashboard, audit log) answers only while the operator is
//   signed in and no forced password change is pending; every administrative change writes an audit
//   row with the operator's name.
// - What customers see works without anyone signed in, so the shop sells while the program runs
//   hidden after logon: the published products (`storefrontPage`, `storefrontProduct`), their
//   pictures, the active categories, and the store's card details through `storefrontProfile` while
//   the store is open. `storeProfile` (the page's) still shows the bank fields to the administrator
//   only.
//
// - `bench/shop/bench_shopqueries` times the storefront queries and the dashboard report on 10,000
//   products, 30,000 variants and 100,000 orders beside the statements of each call replayed, each
//   prepared once. The hot reads and the list pages run as statements the context keeps prepared
//   (`Context::runKept`, `countedPage`); the category lists are kept between calls while the file
//   stays in the same state (schema and data version, the connection's change count, outside a
//   transaction).
//
// The selling side of `ShopService`, each concern a part of its own: the customer and the open cart
// (`cart.cpp`), order placement with stock held for 900 s (`orderplacement.cpp`, `stockholds.cpp`),
// the 30-second expiry sweep (`reservations.cpp`), manual card-to-card payments and receipts
// (`payments.cpp`), the operator's receipt review and lists (`receipts.cpp`), order lists
// (`orderlists.cpp`), fulfilment steps and shipments (`fulfilment.cpp`), refunds (`refunds.cpp`)
// and the customer's digital library (`library.cpp`). The bot's operations need no login; the
// operator's do.
//
// - Every write is one `BEGIN IMMEDIATE` transaction, so two copies of the program on one file (or
//   the sweep and a placement) never sell a unit twice: reserved plus sold stays within stock.
// - Order placement is idempotent by the caller's key: the same key answers the order it made.
// - Time (the hold, deadlines, the sweep) comes through the clock seam `ShopService::setClock`.
// - An order whose receipt waits for the operator's review does not expire, and its stock stays
//   held until the review. An order that expires is announced with `paymentHoldExpired` for the
//   customer's notice.
// - After a rejected receipt the order takes a new receipt for 900 s more: its stock is held again
//   (or the answer asks for a new order when the stock is gone); then it expires.
// - Preparation steps can be completed only while the order is paid or in preparation.
// - A full refund may include the order's shipping; the order then reads refunded and its digital
//   items leave the library.

#include "alerts.h"
#include "botapi/privatechats.h"
#include "botcontext.h"
#include "cart.h"
#include "catalogue.h"
#include "dashboard.h"
#include "digitalitems.h"
#include "fulfilment.h"
#include "inventory.h"
#include "library.h"
#include "orderlists.h"
#include "orderplacement.h"
#include "payments.h"
#include "productimages.h"
#include "products.h"
#include "receipts.h"
#include "receiptstore.h"
#include "refunds.h"
#include "reservations.h"
#include "sellers.h"
#include "shopcontext.h"
#include "storeprofile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QTimer>
#include <QUrl>

class AuthManager;
class Clock;

namespace Shop {
class ShopBot;
}

// The one object through which the program reaches the shop: the QML singleton `Shop` of the
// shop page and the in-process service of the shop bot. A thin face over parts that each own
// one concern, one file each:
//   shopschema.cpp     tables and migrations (run by the database's table creation)
//   shopcontext.cpp      shared routines: administrator gate, results, audit writer
//   shopservice.cpp    lifecycle, timers, connection swap, audit list, health
//   storeprofile.cpp   store profile and shipping policy
//   bankfields.cpp     protected bank fields
//   sellers.cpp        sellers and commission rules
//   products.cpp       products and their review
//   catalogue.cpp      categories and the bot's storefront queries
//   productimages.cpp  product pictures
//   inventory.cpp      variants, stock rows and the stock journal
//   digitalitems.cpp   delivery items of digital products
//   stockholds.cpp     stock held for orders: taken, given back
//   cart.cpp           the customer and the open cart
//   orderplacement.cpp an order made from the cart, with its stock held
//   reservations.cpp   expiry of stock reservations and unpaid orders
//   payments.cpp       manual payment requests and receipts sent for them
//   receiptstore.cpp   receipt photos kept in the private receipt folder
//   receipts.cpp       the operator's review of receipts and their lists
//   orderlists.cpp     the operator's order lists
//   fulfilment.cpp     status moves, preparation checklist and shipment of paid orders
//   refunds.cpp        refunds of verified payments
//   library.cpp        the customer's digital library
//   alerts.cpp         new-order and new-receipt alerts with their sounds (its signals
//                      are relayed as this face's own)
//   dashboard.cpp      the sales dashboard report, over dashboardledger.cpp (what it keeps of
//                      the rows read), ledgerreading.cpp (their reading, whole or again for
//                      changed orders) and dashboardfigures.cpp (a window's figures)
// The page calls the plain invokables and reads their objects and arrays as they are. Every
// invokable whose name ends in Json answers its plain twin's answer as compact JSON text for
// callers that want the text; twins that take jsonData parse it first. Runs on the
// user-interface thread only.
class ShopService : public QObject, public PrivateChatSource
{
    Q_OBJECT
    Q_INTERFACES(PrivateChatSource)

public:
    ShopService(QSqlDatabase connection, QObject *parent = nullptr);
    ~ShopService() override;

    // ---- lifecycle (called by the start-up code) ----
    // Holds the given connection when it is valid and open, else none; resets the alert
    // baseline. Around a restore: empty before the swap, the new connection after it.
    void setDatabase(QSqlDatabase connection);
    // Stops both timers and releases the connection.
    void shutdown();
    // Keeps the operator login (not owned) and starts the alert poll.
    void attachAuthManager(AuthManager *auth);
    // The clock of the checkout's holds and deadlines (not owned); the system clock when null.
    void setClock(const Clock *clock) { m_context.clock = clock; }
    // The shop bot of a bot bound to this shop (the moderation bot's handler): it sells through
    // this shop's parts, hears the customer notices below, and its new orders and receipts
    // are announced here. Told when this service goes.
    std::unique_ptr<PrivateChats> openPrivateChats(PrivateChatHost &host) override;

    // ---- shared with the checkout and the shop bot ----
    Shop::Context &context() { return m_context; }
    bool adminSessionActive() const { return m_context.adminSessionActive(); }
    // A new order or receipt made by the bot: baseline raised, sound, detection signal.
    void announceNewOrder(qint64 orderId) { m_alerts.announceOrder(orderId); }
    void announceNewReceipt(qint64 receiptId) { m_alerts.announceReceipt(receiptId); }
    // The profile as the shop bot shows it to customers: with the card details of an open
    // store whether or not an operator is signed in, so the shop sells unattended.
    QJsonObject storefrontProfile() { return m_profile.storefrontProfile(); }
    QJsonObject storefrontProduct(int productId) { return m_catalogue.storefrontProduct(productId); }
    QJsonObject storefrontPage(int categoryId, int offset, int pageSize)
    {
        return m_catalogue.storefrontPage(categoryId, offset, pageSize);
    }
    QJsonObject storefrontVariants(int productId) { return m_catalogue.storefrontVariants(productId); }
    // Digits U+06F0..U+06F9 and U+0660..U+0669 as ASCII digits.
    static QString toAsciiDigits(const QString &text) { return Shop::StoreProfile::toAsciiDigits(text); }

    // ---- frame ----
    Q_INVOKABLE int localStoreSellerId() const { return m_context.localStoreSellerId(); }
    Q_INVOKABLE QJsonArray auditLog(int limit = 100);
    Q_INVOKABLE QString auditLogJson(int limit = 100) { return Shop::toCompactJson(auditLog(limit)); }
    Q_INVOKABLE QJsonObject health();
    Q_INVOKABLE QString healthJson() { return Shop::toCompactJson(health()); }

    // ---- store profile and shipping policy ----
    Q_INVOKABLE QJsonObject storeProfile() { return m_profile.storeProfile(); }
    Q_INVOKABLE QString storeProfileJson() { return Shop::toCompactJson(storeProfile()); }
    Q_INVOKABLE QJsonObject saveStoreProfile(const QJsonObject &data) { return m_profile.save(data); }
    Q_INVOKABLE QString saveStoreProfileJson(const QString &jsonData);
    Q_INVOKABLE QJsonObject saveShippingPolicy(qlonglong flatAmount, qlonglong freeThreshold = -1)
    {
        return m_profile.saveShippingPolicy(flatAmount, freeThreshold);
    }
    Q_INVOKABLE QString saveShippingPolicyJson(qlonglong flatAmount, qlonglong freeThreshold = -1)
    {
        return Shop::toCompactJson(saveShippingPolicy(flatAmount, freeThreshold));
    }

    // ---- sellers and commission rules ----
    Q_INVOKABLE QJsonArray sellers(const QString &status = QString()) { return m_sellers.sellers(status); }
    Q_INVOKABLE QString sellersJson(const QString &status = QString()) { return Shop::toCompactJson(sellers(status)); }
    Q_INVOKABLE QJsonObject registerSeller(const QString &rubikaUserId, const QString &displayName,
                                           const QString &shippingMode = QStringLiteral("seller"))
    {
        return m_sellers.registerSeller(rubikaUserId, displayName, shippingMode);
    }
    Q_INVOKABLE QJsonObject setSellerStatus(int sellerId, const QString &status)
    {
        return m_sellers.setSellerStatus(sellerId, status);
    }
    Q_INVOKABLE QString setSellerStatusJson(int sellerId, const QString &status)
    {
        return Shop::toCompactJson(setSellerStatus(sellerId, status));
    }
    Q_INVOKABLE QJsonArray commissionRules() { return m_sellers.commissionRules(); }
    Q_INVOKABLE QString commissionRulesJson() { return Shop::toCompactJson(commissionRules()); }
    Q_INVOKABLE QJsonObject saveCommissionRule(const QJsonObject &data) { return m_sellers.saveCommissionRule(data); }
    Q_INVOKABLE QString saveCommissionRuleJson(const QString &jsonData);
    Q_INVOKABLE QJsonObject setCommissionRuleActive(int ruleId, bool active)
    {
        return m_sellers.setCommissionRuleActive(ruleId, active);
    }
    Q_INVOKABLE QString setCommissionRuleActiveJson(int ruleId, bool active)
    {
        return Shop::toCompactJson(setCommissionRuleActive(ruleId, active));
    }

    // ---- products and review ----
    Q_INVOKABLE QJsonObject createProduct(const QJsonObject &data) { return m_products.create(data); }
    Q_INVOKABLE QString createProductJson(const QString &jsonData);
    Q_INVOKABLE QJsonObject updateProduct(int productId, const QJsonObject &data)
    {
        return m_products.update(productId, data);
    }
    Q_INVOKABLE QString updateProductJson(int productId, const QString &jsonData);
    Q_INVOKABLE QJsonArray products(const QString &status = QString(), int sellerId = 0, int categoryId = 0)
    {
        return m_products.list(status, sellerId, categoryId);
    }
    Q_INVOKABLE QJsonObject productsPage(const QString &status, int sellerId, int categoryId, qlonglong afterCreatedAt,
                                         int afterId, int pageSize = 50, const QString &searchText = QString())
    {
        return m_products.page(status, sellerId, categoryId, afterCreatedAt, afterId, pageSize, searchText);
    }
    Q_INVOKABLE QString productsPageJson(const QString &status, int sellerId, int categoryId, qlonglong afterCreatedAt,
                                         int afterId, int pageSize = 50, const QString &searchText = QString())
    {
        return Shop::toCompactJson(
            productsPage(status, sellerId, categoryId, afterCreatedAt, afterId, pageSize, searchText));
    }
    Q_INVOKABLE QJsonObject reviewProduct(int productId, const QString &decision, const QString &note = QString())
    {
        return m_products.review(productId, decision, note);
    }
    Q_INVOKABLE QString reviewProductJson(int productId, const QString &decision, const QString &note = QString())
    {
        return Shop::toCompactJson(reviewProduct(productId, decision, note));
    }

    // ---- categories ----
    Q_INVOKABLE QJsonArray categories(bool activeOnly = true) { return m_catalogue.categories(activeOnly); }
    Q_INVOKABLE QString categoriesJson(bool activeOnly = true) { return Shop::toCompactJson(categories(activeOnly)); }
    Q_INVOKABLE QJsonObject createCategory(const QString &title, const QString &slug, int parentId = 0,
                                           int sortOrder = 0)
    {
        return m_catalogue.createCategory(title, slug, parentId, sortOrder);
    }
    Q_INVOKABLE QString createCategoryJson(const QString &title, const QString &slug, int parentId = 0,
                                           int sortOrder = 0)
    {
        return Shop::toCompactJson(createCategory(title, slug, parentId, sortOrder));
    }

    // ---- product images ----
    Q_INVOKABLE QJsonObject addProductImage(int productId, const QString &sourcePath,
                                            const QString &altText = QString())
    {
        return m_images.addImage(productId, sourcePath, altText);
    }
    Q_INVOKABLE QJsonObject addProductImageFromUrl(int productId, const QUrl &sourceUrl,
                                                   const QString &altText = QString())
    {
        return m_images.addImageFromUrl(productId, sourceUrl, altText);
    }
    Q_INVOKABLE QString addProductImageFromUrlJson(int productId, const QUrl &sourceUrl,
                                                   const QString &altText = QString())
    {
        return Shop::toCompactJson(addProductImageFromUrl(productId, sourceUrl, altText));
    }
    Q_INVOKABLE QString productImagePath(int productId) { return m_images.imagePath(productId); }
    Q_INVOKABLE QUrl productImageUrl(int productId) { return m_images.imageUrl(productId); }

    // ---- variants and inventory ----
    Q_INVOKABLE QJsonArray productVariants(int productId) { return m_inventory.variants(productId); }
    Q_INVOKABLE QString productVariantsJson(int productId) { return Shop::toCompactJson(productVariants(productId)); }
    Q_INVOKABLE QJsonObject saveProductVariant(int productId, int variantId, const QJsonObject &data)
    {
        return m_inventory.saveVariant(productId, variantId, data);
    }
    Q_INVOKABLE QString saveProductVariantJson(int productId, int variantId, const QString &jsonData);
    Q_INVOKABLE QJsonObject setProductVariantActive(int variantId, bool active)
    {
        return m_inventory.setVariantActive(variantId, active);
    }
    Q_INVOKABLE QString setProductVariantActiveJson(int variantId, bool active)
    {
        return Shop::toCompactJson(setProductVariantActive(variantId, active));
    }
    Q_INVOKABLE QJsonArray inventory(int productId = 0) { return m_inventory.stockRows(productId); }
    Q_INVOKABLE QJsonObject inventoryPage(int afterProductId = 0, int afterInventoryId = 0, int pageSize = 50)
    {
        return m_inventory.stockPage(afterProductId, afterInventoryId, pageSize);
    }
    Q_INVOKABLE QString inventoryPageJson(int afterProductId = 0, int afterInventoryId = 0, int pageSize = 50)
    {
        return Shop::toCompactJson(inventoryPage(afterProductId, afterInventoryId, pageSize));
    }
    Q_INVOKABLE QJsonObject setInventory(int productId, int variantId, int onHandQuantity,
                                         const QString &note = QString())
    {
        return m_inventory.setOnHand(productId, variantId, onHandQuantity, note);
    }
    Q_INVOKABLE QString setInventoryJson(int productId, int variantId, int onHandQuantity,
                                         const QString &note = QString())
    {
        return Shop::toCompactJson(setInventory(productId, variantId, onHandQuantity, note));
    }

    // ---- digital delivery items ----
    Q_INVOKABLE QJsonArray digitalDeliveryItems(int productId) { return m_digital.items(productId); }
    Q_INVOKABLE QString digitalDeliveryItemsJson(int productId)
    {
        return Shop::toCompactJson(digitalDeliveryItems(productId));
    }
    // The same items as {ok, items}, or {ok:false, error} saying why they could not be read.
    Q_INVOKABLE QJsonObject readDigitalDeliveryItems(int productId) { return m_digital.read(productId); }
    Q_INVOKABLE QJsonObject saveDigitalDeliveryItems(int productId, const QJsonArray &items)
    {
        return m_digital.save(productId, items);
    }
    Q_INVOKABLE QString saveDigitalDeliveryItemsJson(int productId, const QString &jsonData);

    // ---- customer and cart (served to the bot) ----
    Q_INVOKABLE QJsonObject addToCart(const QString &rubikaUserId, const QString &displayName, int productId,
                                      int quantity, int variantId = 0)
    {
        return m_cart.add(rubikaUserId, displayName, productId, quantity, variantId);
    }
    Q_INVOKABLE QJsonObject cart(const QString &rubikaUserId) { return m_cart.view(rubikaUserId); }
    Q_INVOKABLE QJsonObject updateCartItem(const QString &rubikaUserId, int cartItemId, int quantity)
    {
        return m_cart.update(rubikaUserId, cartItemId, quantity);
    }
    Q_INVOKABLE QJsonObject removeCartItem(const QString &rubikaUserId, int cartItemId)
    {
        return m_cart.remove(rubikaUserId, cartItemId);
    }
    Q_INVOKABLE bool setCustomerChatId(const QString &rubikaUserId, const QString &chatId)
    {
        return m_cart.setChatId(rubikaUserId, chatId);
    }

    // ---- order placement (served to the bot) ----
    // A new order is announced to the operator after its commit; a replay is not.
    Q_INVOKABLE QJsonObject createOrder(const QString &rubikaUserId, const QString &idempotencyKey,
                                        const QJsonObject &addressSnapshot = QJsonObject());

    // ---- stock reservations (the checkout's sweep) ----
    // Each order it expires is told to its customer through paymentHoldExpired.
    Q_INVOKABLE QJsonObject expireStockReservations();

    // ---- manual payments and receipts ----
    Q_INVOKABLE QJsonObject createManualPayment(int orderId, const QString &idempotencyKey)
    {
        return m_payments.createManual(orderId, idempotencyKey);
    }
    Q_INVOKABLE QJsonObject latestPendingManualPayment(const QString &rubikaUserId)
    {
        return m_payments.latestPending(rubikaUserId);
    }
    // A recorded receipt is announced to the operator after its commit.
    Q_INVOKABLE QJsonObject submitManualReceipt(int paymentId, const QString &rubikaUserId,
                                                const QString &privateStorageKey);
    // A receipt photo the bot downloaded, checked and kept in the private receipt folder; and
    // one dropped again when its receipt could not be recorded.
    Shop::ReceiptStore::Stored storeReceiptImage(const QByteArray &bytes) { return Shop::ReceiptStore::store(bytes); }
    bool discardReceiptImage(const QString &key) { return Shop::ReceiptStore::discard(key); }
    Q_INVOKABLE QString receiptLocalPath(const QString &privateStorageKey)
    {
        return m_payments.receiptLocalPath(privateStorageKey);
    }

    // ---- receipt review and lists (operator) ----
    // A successful review is told to the customer through manualReceiptReviewed.
    Q_INVOKABLE QJsonObject reviewManualReceipt(int receiptId, const QString &decision, const QString &reviewerId,
                                                const QString &note = QString());
    Q_INVOKABLE QString reviewManualReceiptJson(int receiptId, const QString &decision, const QString &reviewerId,
                                                const QString &note = QString())
    {
        return Shop::toCompactJson(reviewManualReceipt(receiptId, decision, reviewerId, note));
    }
    Q_INVOKABLE QJsonArray paymentReceipts(const QString &reviewStatus = QString())
    {
        return m_receipts.list(reviewStatus);
    }
    Q_INVOKABLE QJsonObject paymentReceiptsPage(const QString &reviewStatus, int beforeReceiptId, int pageSize = 50,
                                                const QString &searchText = QString())
    {
        return m_receipts.page(reviewStatus, beforeReceiptId, pageSize, searchText);
    }
    Q_INVOKABLE QString paymentReceiptsPageJson(const QString &reviewStatus, int beforeReceiptId, int pageSize = 50,
                                                const QString &searchText = QString())
    {
        return Shop::toCompactJson(paymentReceiptsPage(reviewStatus, beforeReceiptId, pageSize, searchText));
    }

    // ---- order lists (operator) ----
    Q_INVOKABLE QJsonArray orders(const QString &status = QString()) { return m_orderLists.list(status); }
    Q_INVOKABLE QJsonObject ordersPage(const QString &status, qlonglong afterCreatedAt, int afterId, int pageSize = 50,
                                       const QString &searchText = QString())
    {
        return m_orderLists.page(status, afterCreatedAt, afterId, pageSize, searchText);
    }
    Q_INVOKABLE QString ordersPageJson(const QString &status, qlonglong afterCreatedAt, int afterId, int pageSize = 50,
                                       const QString &searchText = QString())
    {
        return Shop::toCompactJson(ordersPage(status, afterCreatedAt, afterId, pageSize, searchText));
    }

    // ---- fulfilment and shipments (operator) ----
    // A completed order is told to the customer through orderCompleted.
    Q_INVOKABLE QJsonObject updateOrderFulfillment(int orderId, const QString &nextStatus);
    Q_INVOKABLE QString updateOrderFulfillmentJson(int orderId, const QString &nextStatus)
    {
        return Shop::toCompactJson(updateOrderFulfillment(orderId, nextStatus));
    }
    // Steps are told to the customer through fulfillmentStepUpdated, a shipment with its
    // carrier and tracking code through shipmentRegistered.
    Q_INVOKABLE QJsonObject setOrderFulfillmentStep(int orderId, const QString &stepKey, bool completed);
    Q_INVOKABLE QString setOrderFulfillmentStepJson(int orderId, const QString &stepKey, bool completed)
    {
        return Shop::toCompactJson(setOrderFulfillmentStep(orderId, stepKey, completed));
    }
    Q_INVOKABLE QJsonObject registerShipment(int orderId, const QString &carrier, const QString &trackingCode,
                                             const QString &notes = QString());
    Q_INVOKABLE QString registerShipmentJson(int orderId, const QString &carrier, const QString &trackingCode,
                                             const QString &notes = QString())
    {
        return Shop::toCompactJson(registerShipment(orderId, carrier, trackingCode, notes));
    }

    // ---- refunds (operator) ----
    Q_INVOKABLE QJsonArray refunds(const QString &status = QString()) { return m_refunds.list(status); }
    Q_INVOKABLE QString refundsJson(const QString &status = QString()) { return Shop::toCompactJson(refunds(status)); }
    Q_INVOKABLE QJsonObject requestRefund(int paymentId, qlonglong amount, const QString &reason)
    {
        return m_refunds.request(paymentId, amount, reason);
    }
    Q_INVOKABLE QString requestRefundJson(int paymentId, qlonglong amount, const QString &reason)
    {
        return Shop::toCompactJson(requestRefund(paymentId, amount, reason));
    }
    // A processed refund is told to the customer through refundProcessed.
    Q_INVOKABLE QJsonObject reviewRefund(int refundId, const QString &decision, const QString &actorId,
                                         const QString &providerReference = QString());
    Q_INVOKABLE QString reviewRefundJson(int refundId, const QString &decision, const QString &actorId,
                                         const QString &providerReference = QString())
    {
        return Shop::toCompactJson(reviewRefund(refundId, decision, actorId, providerReference));
    }

    // ---- the customer's digital library (served to the bot) ----
    Q_INVOKABLE QJsonArray customerDigitalLibrary(const QString &rubikaUserId)
    {
        return m_library.purchases(rubikaUserId);
    }
    Q_INVOKABLE QJsonArray customerDigitalDeliveryItems(const QString &rubikaUserId, int orderItemId)
    {
        return m_library.resources(rubikaUserId, orderItemId);
    }

    // ---- order and receipt alerts ----
    Q_INVOKABLE qlonglong latestOrderId() { return m_alerts.latestOrderId(); }
    Q_INVOKABLE qlonglong latestPendingReceiptId() { return m_alerts.latestPendingReceiptId(); }
    Q_INVOKABLE int orderAttentionCount() { return m_alerts.orderAttentionCount(); }
    Q_INVOKABLE void notifyNewOrder() { m_alerts.playOrderSound(); }
    Q_INVOKABLE void notifyNewReceipt() { m_alerts.playReceiptSound(); }

    // ---- sales dashboard ----
    Q_INVOKABLE QJsonObject dashboardReport(int days = 30) { return m_dashboard.report(days); }
    Q_INVOKABLE QString dashboardReportJson(int days = 30) { return Shop::toCompactJson(dashboardReport(days)); }

signals:
    void manualReceiptReviewed(const QString &chatId, const QString &decision, const QString &orderNumber);
    void fulfillmentStepUpdated(const QString &chatId, const QString &orderNumber, const QString &stepTitle,
                                bool completed);
    // The order was handed to the carrier; carrier and tracking code as registered.
    void shipmentRegistered(const QString &chatId, const QString &orderNumber, const QString &carrier,
                            const QString &trackingCode);
    // The operator finished the order.
    void orderCompleted(const QString &chatId, const QString &orderNumber);
    // Money of the order was given back: this refund's amount and the transfer's reference.
    void refundProcessed(const QString &chatId, const QString &orderNumber, qlonglong amount,
                         const QString &currencyCode, const QString &reference);
    void newOrderDetected(qlonglong orderId);
    void newReceiptDetected(qlonglong receiptId);
    void attentionOrderCountChanged(int count);
    // An unpaid order ran out of its payment time; chatId is empty when the customer's
    // private chat is not known.
    void paymentHoldExpired(const QString &chatId, const QString &orderNumber);

private:
    void runReservationCleanup();

    Shop::Context m_context;
    QTimer m_reservationTimer;
    Shop::StoreProfile m_profile{m_context};
    Shop::Sellers m_sellers{m_context};
    Shop::Products m_products{m_context};
    Shop::Catalogue m_catalogue{m_context};
    Shop::ProductImages m_images{m_context};
    Shop::Inventory m_inventory{m_context};
    Shop::DigitalItems m_digital{m_context};
    Shop::Cart m_cart{m_context};
    Shop::OrderPlacement m_placement{m_context};
    Shop::Reservations m_reservations{m_context};
    Shop::Payments m_payments{m_context};
    Shop::Receipts m_receipts{m_context};
    Shop::OrderLists m_orderLists{m_context};
    Shop::Fulfilment m_fulfilment{m_context};
    Shop::Refunds m_refunds{m_context};
    Shop::Library m_library{m_context};
    Shop::Alerts m_alerts{m_context};
    Shop::Dashboard m_dashboard{m_context};
    // What the shop bots sell through.
    Shop::Storefront m_storefront{m_context, m_profile,   m_catalogue, m_images,
                                  m_cart,    m_placement, m_payments,  m_library};
    QList<QPointer<Shop::ShopBot>> m_bots;
};
