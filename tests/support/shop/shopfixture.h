#pragma once

#include "database/database.h"
#include "login/authmanager.h"
#include "platform/soundplayer.h"
#include "shop/shopservice.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QJsonObject>
#include <QList>
#include <QVariant>
#include <memory>

// "<ok>" for a success, otherwise the error text: one column of expectations for both.
inline QString errorOf(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("ok")).toBool() ? QStringLiteral("<ok>")
                                                       : answer.value(QStringLiteral("error")).toString();
}

// base with the keys of changes set; a change whose value is "<absent>" removes the key.
inline QJsonObject withChanges(QJsonObject base, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value() == QJsonValue(QStringLiteral("<absent>")))
            base.remove(it.key());
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// Records every sound instead of playing it.
class RecordingSoundPlayer : public Platform::SoundPlayer
{
public:
    bool playFromMemory(const QByteArray &wavFile) override
    {
        played.append(wavFile);
        return true;
    }
    QList<QByteArray> played;
};

// A private home with a real database file (shop schema included), the operator account of
// an earlier run, and the shop service on the main connection with the login attached.
class ShopFixture
{
public:
    static const QString kOperator;

    enum class Login { SignedIn, SignedOut, PasswordChangePending };
    explicit ShopFixture(Login login = Login::SignedIn);
    ~ShopFixture();

    bool isReady() const { return m_ready; }
    Database &db() { return *m_db; }
    ShopService &shop() { return *m_shop; }
    ShopService *operator->() { return m_shop.get(); }
    AuthManager &auth() { return *m_auth; }
    RecordingSoundPlayer &sounds() { return m_sounds; }
    TestEnvironment &env() { return m_env; }
    // The clock of the checkout's holds and sweep; starts at the real time of construction.
    ManualClock &shopClock() { return m_shopClock; }
    qint64 nowSecs() const { return m_shopClock.nowSecs(); }
    QString path() const { return m_path; }

    bool signIn();
    void signOut() { m_auth->logout(); }

    // Statements written directly by a test on the main connection.
    bool exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    int sellerId() { return m_shop->localStoreSellerId(); }

    // A product of the local store through the service (pending review); its id or 0.
    qint64 addProduct(const QString &sku, const QString &type = QStringLiteral("physical"),
                      const QJsonObject &extra = {});
    // The same, then published through the review.
    qint64 addPublishedProduct(const QString &sku, const QJsonObject &extra = {});
    qint64 addCategory(const QString &slug, int sortOrder = 0);
    // A published product of the given type and price with onHand units of base stock
    // (physical only); its id or 0.
    qint64 addSellable(const QString &sku, qint64 onHand, qint64 price = 1000,
                       const QString &type = QStringLiteral("physical"), const QJsonObject &extra = {});
    // An active variant of a product with onHand units of its own stock; its id or 0.
    qint64 addVariant(qint64 productId, const QString &sku, qint64 onHand, qint64 priceDelta = 0);
    // A delivery address that passes the checkout.
    static QJsonObject address();

    // Commerce rows as the checkout writes them. An order of the local store with one line;
    // its id, or 0.
    struct OrderLine
    {
        qint64 productId = 0;
        QString title = QStringLiteral("کالا");
        QString sku = QStringLiteral("SKU");
        QString type = QStringLiteral("physical");
        qint64 unitPrice = 1000;
        qint64 quantity = 1;
        QVariant unitCost; // null: not known
        qint64 commission = 0;
    };
    qint64 addOrder(const QString &status, const QList<OrderLine> &lines, qint64 createdAt = 0,
                    const QString &currency = QStringLiteral("IRR"), qint64 discount = 0, int sellerId = 0);
    // A payment of the order; its id.
    qint64 addPayment(qint64 orderId, const QString &status, qint64 amount, qint64 paidAt = 0,
                      const QString &currency = QStringLiteral("IRR"));
    qint64 addReceipt(qint64 paymentId, const QString &reviewStatus = QStringLiteral("pending"));
    qint64 addRefund(qint64 paymentId, qint64 amount, const QString &status = QStringLiteral("processed"));

private:
    TestEnvironment m_env;
    ManualClock m_clock;
    ManualClock m_shopClock;
    RecordingSoundPlayer m_sounds;
    QString m_path;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<ShopService> m_shop;
    int m_orders = 0;
    bool m_ready = false;
};
