/*
 * Sets up a complete shop on a database file of its own and fills it with rows for a test. The
 * constructor stores an operator account, opens the database and then builds the login manager and
 * the service on top; the destructor takes them down in reverse. Products, variants, categories
 * and stock go through ShopService, so its rules apply to them. Orders, payments, receipts and
 * refunds are written with plain SQL, which lets a test choose their status, and for orders and
 * payments the time as well. The methods that add a row return its id, or 0 when a step failed.
 */
#include "shopfixture.h"

#include "platform/settingsstore.h"
#include "shop/shopschema.h"
#include "support/loginrounds.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// An operator account as an earlier run stores it: PBKDF2-HMAC-SHA256 of kPassword, derived at
// the test's rounds.
const QString kPassword = QStringLiteral("رمز-Own-2024");
// The stored hash and the stored salt are both made from these bytes; change one without the other
// and signIn() no longer matches the account.
const QByteArray kSalt = QByteArrayLiteral("Velmora-test-salt-32-bytes-long!");

} // namespace

const QString ShopFixture::kOperator = QStringLiteral("shop-operator");

// The order of the steps counts: the account is in the settings before the login manager is made,
// and the database is open before the service takes its connection.
ShopFixture::ShopFixture(Login login)
{
    applyKorvaneApplicationNames();
    useTestDerivationRounds();
    Platform::SoundPlayer::setInstance(&m_sounds);
    {
        // The scope ends this settings object, already synced, before anything below can read the
        // account.
        auto settings = Platform::openUserSettings();
        settings->beginGroup(QStringLiteral("Security/LocalAccount"));
        settings->setValue(QStringLiteral("username"), kOperator);
        settings->setValue(QStringLiteral("salt"), QString::fromLatin1(kSalt.toBase64()));
        settings->setValue(QStringLiteral("passwordHash"),
                           QString::fromLatin1(AuthCrypto::derivePasswordHash(kPassword, kSalt).toBase64()));
        settings->setValue(QStringLiteral("passwordScheme"), QStringLiteral("pbkdf2-sha256-v1"));
        settings->setValue(QStringLiteral("mustChangePassword"), login == Login::PasswordChangePending);
        settings->endGroup();
        Platform::syncSettings(*settings);
    }
    // The step is static state of Database, so it must be set before initStorage() runs and is
    // taken back in the destructor.
    Database::setShopSchemaStep(&Shop::ensureShopSchema);
    m_path = m_env.root() + QStringLiteral("/shop.db");
    m_db = std::make_unique<Database>();
    // Leaves m_auth and m_shop null, which is why the destructor tests m_shop before it calls
    // shutdown().
    if (!m_db->initStorage(m_path))
        return;
    m_auth = std::make_unique<AuthManager>(&m_clock, QStringLiteral("Initial-Pass-1"));
    // Starts the service's clock at the real time, which is also what addOrder() and addPayment()
    // use when no time is given.
    m_shopClock.setMs(QDateTime::currentMSecsSinceEpoch());
    m_shop = std::make_unique<ShopService>(m_db->sqlDatabase());
    m_shop->setClock(&m_shopClock);
    m_shop->attachAuthManager(m_auth.get());
    // A signed-out fixture is ready as it stands; the other kinds are ready only if the login
    // succeeds.
    m_ready = login == Login::SignedOut || signIn();
}

ShopFixture::~ShopFixture()
{
    if (m_shop)
        m_shop->shutdown();
    // The service goes first because it was given the login manager and the database connection;
    // the database goes last.
    m_shop.reset();
    m_auth.reset();
    m_db.reset();
    // The registered player is a member of this object and dies right after this body, so the
    // static pointer to it must not stay behind.
    Platform::SoundPlayer::setInstance(nullptr);
    Database::setShopSchemaStep(nullptr);
}

bool ShopFixture::signIn()
{
    return m_auth->authenticate(kOperator, kPassword);
}

// Binds the values by position to the question marks, the first value to the first mark. A failing
// statement is written out as a warning, so callers that ignore the result still leave a trace.
bool ShopFixture::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db->sqlDatabase());
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        qWarning().noquote() << "fixture statement failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

// Returns the first column of the first row. A failed query or an empty result gives an invalid
// QVariant, which the callers' toLongLong() turns into 0.
QVariant ShopFixture::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db->sqlDatabase());
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}

namespace {

// True when the shop answered ok; a refusal is written out with the call's name, so that a case
// that finds no product says why.
bool answered(const QJsonObject &answer, const char *call)
{
    if (answer.value(QStringLiteral("ok")).toBool())
        return true;
    qWarning().noquote() << "fixture:" << call
                         << "refused:" << QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return false;
}

} // namespace

// The defaults make a product of the fixture's own seller at 1000 IRR. The entries of extra are
// applied over them, and addSellable() relies on this to set its price.
qint64 ShopFixture::addProduct(const QString &sku, const QString &type, const QJsonObject &extra)
{
    QJsonObject data{{QStringLiteral("sellerId"), sellerId()},
                     {QStringLiteral("productType"), type},
                     {QStringLiteral("sku"), sku},
                     {QStringLiteral("title"), QStringLiteral("محصول ") + sku},
                     {QStringLiteral("currencyCode"), QStringLiteral("IRR")},
                     {QStringLiteral("priceAmount"), 1000}};
    const QJsonObject answer = m_shop->createProduct(withChanges(data, extra));
    return answered(answer, "createProduct") ? answer.value(QStringLiteral("id")).toInteger() : 0;
}

// Publishes a physical product but sets no stock; addSellable() is the one that does both.
qint64 ShopFixture::addPublishedProduct(const QString &sku, const QJsonObject &extra)
{
    const qint64 id = addProduct(sku, QStringLiteral("physical"), extra);
    if (id <= 0 || !m_shop->reviewProduct(int(id), QStringLiteral("published")).value(QStringLiteral("ok")).toBool())
        return 0;
    return id;
}

qint64 ShopFixture::addCategory(const QString &slug, int sortOrder)
{
    // A refusal is not reported here: an answer without an id simply becomes 0.
    const QJsonObject answer = m_shop->createCategory(QStringLiteral("دسته ") + slug, slug, 0, sortOrder);
    return answer.value(QStringLiteral("id")).toInteger();
}

qint64 ShopFixture::addSellable(const QString &sku, qint64 onHand, qint64 price, const QString &type,
                                const QJsonObject &extra)
{
    QJsonObject changes = extra;
    // Inserted after extra was copied, so the price argument wins over a priceAmount given there.
    changes.insert(QStringLiteral("priceAmount"), price);
    const qint64 id = addProduct(sku, type, changes);
    if (id <= 0 || !answered(m_shop->reviewProduct(int(id), QStringLiteral("published")), "reviewProduct"))
        return 0;
    // Only physical products get stock. For other types onHand is ignored: 5 units of a "digital"
    // product set nothing.
    if (type == QLatin1String("physical") && !answered(m_shop->setInventory(int(id), 0, int(onHand)), "setInventory"))
        return 0;
    return id;
}

// Saves the variant first, because its stock is set under the new id. If the stock is refused, the
// result is 0 although the variant has been saved.
qint64 ShopFixture::addVariant(qint64 productId, const QString &sku, qint64 onHand, qint64 priceDelta)
{
    const QJsonObject answer =
        m_shop->saveProductVariant(int(productId), 0,
                                   QJsonObject{{QStringLiteral("sku"), sku},
                                               {QStringLiteral("title"), QStringLiteral("تنوع ") + sku},
                                               {QStringLiteral("priceDelta"), priceDelta}});
    const qint64 id = answer.value(QStringLiteral("id")).toInteger();
    if (id <= 0 || !m_shop->setInventory(int(productId), int(id), int(onHand)).value(QStringLiteral("ok")).toBool())
        return 0;
    return id;
}

QJsonObject ShopFixture::address()
{
    return QJsonObject{{QStringLiteral("recipientName"), QStringLiteral("مریم کاظمی")},
                       {QStringLiteral("phone"), QStringLiteral("09120000000")},
                       {QStringLiteral("province"), QStringLiteral("تهران")},
                       {QStringLiteral("city"), QStringLiteral("تهران")},
                       {QStringLiteral("postalCode"), QStringLiteral("1234567890")},
                       {QStringLiteral("addressText"), QStringLiteral("خیابان آزادی، پلاک ۱")}};
}

// Writes an order with a single sub-order that holds all the lines and shares the order's status.
// ShopService is not involved, so none of its order checks run and any status can be set up
// directly. A seller of 0 or less stands for the fixture's own, and a createdAt of 0 or less for
// the present.
qint64 ShopFixture::addOrder(const QString &status, const QList<OrderLine> &lines, qint64 createdAt,
                             const QString &currency, qint64 discount, int seller)
{
    if (seller <= 0)
        seller = sellerId();
    const qint64 now = createdAt > 0 ? createdAt : QDateTime::currentSecsSinceEpoch();
    const int n = ++m_orders;
    // Spreads the orders over three customers: orders 1, 2, 3 and 4 belong to u0customer1,
    // u0customer2, u0customer0 and u0customer1 again. The insert therefore has to tolerate a
    // customer who is already there.
    const QString customer = QStringLiteral("u0customer%1").arg(n % 3);
    exec(QStringLiteral("INSERT OR IGNORE INTO shop_customers(rubika_user_id) VALUES(?)"), {customer});
    const qint64 customerId =
        scalar(QStringLiteral("SELECT id FROM shop_customers WHERE rubika_user_id=?"), {customer}).toLongLong();
    // Two lines of 2 × 100 and 1 × 50 with a discount of 30 give a subtotal of 250 and a total of
    // 220. The sub-order below gets the 250, without the discount.
    qint64 subtotal = 0;
    for (const OrderLine &line : lines)
        subtotal += line.unitPrice * line.quantity;
    if (!exec(QStringLiteral("INSERT INTO shop_orders(order_number,customer_id,status,subtotal_amount,"
                             "discount_amount,total_amount,currency_code,idempotency_key,created_at) "
                             "VALUES(?,?,?,?,?,?,?,?,?)"),
              {QStringLiteral("ORD-%1").arg(n), customerId, status, subtotal, discount, subtotal - discount, currency,
               QStringLiteral("idem-%1").arg(n), now}))
        return 0;
    // The highest id is that of the row just inserted, as long as nothing else writes orders in
    // between. The same holds for the other MAX(id) queries here.
    const qint64 orderId = scalar(QStringLiteral("SELECT MAX(id) FROM shop_orders")).toLongLong();
    exec(QStringLiteral("INSERT INTO shop_sub_orders(order_id,seller_id,status,shipping_mode,"
                        "subtotal_amount) VALUES(?,?,?,'platform',?)"),
         {orderId, seller, status, subtotal});
    const qint64 subId = scalar(QStringLiteral("SELECT MAX(id) FROM shop_sub_orders")).toLongLong();
    for (const OrderLine &line : lines) {
        // A line that names no product refers to a draft digital product of its own, which no
        // listing, storefront or stock figure counts.
        qint64 productId = line.productId;
        if (productId <= 0) {
            // Created at first use and found again by its fixed SKU, so later lines without a
            // product share the one row.
            exec(QStringLiteral("INSERT OR IGNORE INTO shop_products(seller_id,product_type,sku,title,"
                                "price_amount,currency_code) VALUES(?,'digital','FIXTURE-LINE',"
                                "'fixture line',0,'IRR')"),
                 {sellerId()});
            productId = scalar(QStringLiteral("SELECT id FROM shop_products WHERE sku='FIXTURE-LINE'")).toLongLong();
        }
        // Title, SKU, type, price and cost come from the line and not from the product row, so a
        // test can give an order figures that differ from the product's present ones. A failing
        // item returns 0 but leaves the rows written before it.
        if (!exec(QStringLiteral("INSERT INTO shop_order_items(sub_order_id,product_id,"
                                 "product_title_snapshot,sku_snapshot,product_type_snapshot,"
                                 "unit_price_amount,quantity,line_total_amount,commission_amount,"
                                 "unit_cost_snapshot) VALUES(?,?,?,?,?,?,?,?,?,?)"),
                  {subId, productId, line.title, line.sku, line.type, line.unitPrice, line.quantity,
                   line.unitPrice * line.quantity, line.commission, line.unitCost}))
            return 0;
    }
    return orderId;
}

// The amount is stored as given and not compared with the order's total, so a case can pay too
// little or too much.
qint64 ShopFixture::addPayment(qint64 orderId, const QString &status, qint64 amount, qint64 paidAt,
                               const QString &currency)
{
    const qint64 at = paidAt > 0 ? paidAt : QDateTime::currentSecsSinceEpoch();
    // A refunded payment was verified before, so it carries the time as well; with other statuses
    // the empty QVariant stores NULL.
    const QVariant verified =
        status == QLatin1String("verified") || status == QLatin1String("refunded") ? QVariant(at) : QVariant();
    // Counts across all fixtures of the process, so that two payments of order 5 get different
    // keys, such as pay-5-1 and pay-5-2.
    static int n = 0;
    if (!exec(QStringLiteral("INSERT INTO shop_payments(order_id,provider,status,amount,currency_code,"
                             "idempotency_key,verified_at,created_at) VALUES(?,'manual',?,?,?,?,?,?)"),
              {orderId, status, amount, currency, QStringLiteral("pay-%1-%2").arg(orderId).arg(++n), verified, at}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM shop_payments")).toLongLong();
}

// Adds just the row; no image is written for the storage key.
qint64 ShopFixture::addReceipt(qint64 paymentId, const QString &reviewStatus)
{
    if (!exec(QStringLiteral("INSERT INTO shop_payment_receipts(payment_id,storage_key,submitted_by,"
                             "review_status) VALUES(?,'receipts/r.png','u0buyer',?)"),
              {paymentId, reviewStatus}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM shop_payment_receipts")).toLongLong();
}

// Leaves the payment's own row as it is: a test that wants its status to be "refunded" passes that
// to addPayment().
qint64 ShopFixture::addRefund(qint64 paymentId, qint64 amount, const QString &status)
{
    if (!exec(QStringLiteral("INSERT INTO shop_refunds(payment_id,amount,status) VALUES(?,?,?)"),
              {paymentId, amount, status}))
        return 0;
    return scalar(QStringLiteral("SELECT MAX(id) FROM shop_refunds")).toLongLong();
}
