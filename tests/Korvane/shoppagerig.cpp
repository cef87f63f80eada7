/*
 * Lets the QML cases of a page test act on a shop from outside the page. Its helpers pass through
 * one support object to a single ShopFixture, which the rig owns and the support object only
 * points at. Set-up builds the fixture first, then publishes the support object and the fixture's
 * own service and login, so that cases and page work on the same data. The fixture therefore has
 * to outlive both, and goes in tearDown(), once the base rig has taken them back.
 */
#include "shoppagerig.h"

#include "base/clock.h"
#include "database/database.h"
#include "quicktestsetup.h"
#include "shop/checkoutflow.h"
#include "support/shop/shopfixture.h"

#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>

ShopPageSupport::ShopPageSupport(ShopFixture *shop, QObject *parent) : QObject(parent), m_shop(shop)
{
}

QString ShopPageSupport::screenshotDir() const
{
    return screenshotFolder();
}

bool ShopPageSupport::signIn()
{
    // An operator already signed in counts as success, so a case may call this again without a
    // second login.
    return m_shop->auth().authenticated() || m_shop->signIn();
}

void ShopPageSupport::signOut()
{
    m_shop->signOut();
}

int ShopPageSupport::addSellable(const QString &sku, int onHand, int price, const QString &type, const QString &title)
{
    QJsonObject extra;
    // An empty title leaves the key out, so that the fixture never receives an empty one.
    if (!title.isEmpty())
        extra.insert(QStringLiteral("title"), title);
    return int(m_shop->addSellable(sku, onHand, price, type, extra));
}

int ShopPageSupport::addPendingProduct(const QString &sku, const QString &type)
{
    return int(m_shop->addProduct(sku, type));
}

int ShopPageSupport::addVariant(int productId, const QString &sku, int onHand)
{
    return int(m_shop->addVariant(productId, sku, onHand));
}

int ShopPageSupport::placeOrder(const QString &user, int productId, int quantity)
{
    // The inner braces are one order line: product 7 and quantity 2 go in as {{7, 2}}.
    return int(CheckoutFlow::placeOrder(*m_shop, user, {{productId, quantity}}));
}

int ShopPageSupport::submitReceipt(int orderId, const QString &user, int n)
{
    const qint64 payment = CheckoutFlow::payment(*m_shop, orderId);
    // Without a payment nothing is submitted, and the case gets 0 instead of a receipt id.
    return payment > 0 ? int(CheckoutFlow::submit(*m_shop, payment, user, n)) : 0;
}

int ShopPageSupport::paidOrder(const QString &user, int productId, int quantity)
{
    return int(CheckoutFlow::paidOrder(*m_shop, user, {{productId, quantity}}));
}

QString ShopPageSupport::orderStatus(int orderId)
{
    return m_shop->scalar(QStringLiteral("SELECT status FROM shop_orders WHERE id=?"), {orderId}).toString();
}

int ShopPageSupport::paymentOf(int orderId)
{
    // MAX over no rows is NULL, which COALESCE turns into 0; payments 3 and 8 give 8.
    return m_shop->scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM shop_payments WHERE order_id=?"), {orderId})
        .toInt();
}

QString ShopPageSupport::receiptStatus(int receiptId)
{
    return m_shop->scalar(QStringLiteral("SELECT review_status FROM shop_payment_receipts WHERE id=?"), {receiptId})
        .toString();
}

namespace {
bool plainName(const QString &table)
{
    // A table name cannot be bound as a value and goes into the SQL text, hence this check:
    // shop_orders passes, while Orders2 and an empty name do not.
    static const QRegularExpression name(QStringLiteral("^[a-z_]+$"));
    return name.match(table).hasMatch();
}
} // namespace

int ShopPageSupport::count(const QString &table)
{
    // -1 tells a refused name from an empty table's 0.
    return plainName(table) ? m_shop->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt() : -1;
}

int ShopPageSupport::orderAuditCount(int orderId, const QString &action)
{
    // The id is bound as text, so order 12 is looked up as '12'.
    return m_shop
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM shop_audit_logs WHERE entity_type='order' AND entity_id=? "
                                "AND action=?"),
                 {QString::number(orderId), action})
        .toInt();
}

bool ShopPageSupport::breakTable(const QString &table)
{
    // Both %1 take the name: shop_orders becomes shop_orders_away. repairTable() adds the suffix
    // itself, so it takes the original name too.
    return plainName(table) && m_shop->exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(table));
}

bool ShopPageSupport::repairTable(const QString &table)
{
    return plainName(table) && m_shop->exec(QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(table));
}

QUrl ShopPageSupport::writePicture(const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage's pixels are uninitialised until filled.
    image.fill(QColor(QStringLiteral("#2563eb")));
    const QString path = m_shop->env().root() + QLatin1Char('/') + name;
    // A failed save, as with a zero width, gives an empty URL.
    return image.save(path, "PNG") ? QUrl::fromLocalFile(path) : QUrl();
}

ShopPageSetup::ShopPageSetup() = default;
// Defined here, where ShopFixture is complete, as the unique_ptr needs that to delete it.
ShopPageSetup::~ShopPageSetup() = default;

void ShopPageSetup::setUp()
{
    // The service's alert poll runs every 50 ms, so new orders and the attention count reach
    // the page quickly.
    TimeScale::setFactor(0.01);
    m_shop = std::make_unique<ShopFixture>();
    // A write that meets the log checkpointer's round waits for it as long as the program's does:
    // the scaled time-out (100 ms) ran out on a loaded machine and a fixture's write was refused.
    QSqlQuery(m_shop->db().sqlDatabase())
        .exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(Database::kBusyTimeoutMs));
    publish(QStringLiteral("ShopTest"), std::make_unique<ShopPageSupport>(m_shop.get()));
    publishSingletons({.shop = &m_shop->shop(), .auth = &m_shop->auth()});
}

void ShopPageSetup::tearDown()
{
    m_shop.reset();
}
