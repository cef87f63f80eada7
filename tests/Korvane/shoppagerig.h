#pragma once

#include "quicktestsetup.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class ShopFixture;

// What the shop page's QML cases ask of the test: the operator's login, shop data made through
// the service's own operations on the real database file, and a table taken away and given
// back so that a read really fails.
class ShopPageSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    explicit ShopPageSupport(ShopFixture *shop, QObject *parent = nullptr);

    QString screenshotDir() const;

    Q_INVOKABLE bool signIn();
    Q_INVOKABLE void signOut();
    // A published product with onHand units of base stock (physical only); its id. Its title is
    // "محصول " and the SKU unless one is given.
    Q_INVOKABLE int addSellable(const QString &sku, int onHand, int price, const QString &type,
                                const QString &title = QString());
    // A product waiting for review; its id.
    Q_INVOKABLE int addPendingProduct(const QString &sku, const QString &type);
    Q_INVOKABLE int addVariant(int productId, const QString &sku, int onHand);
    // An order of one line of the product for the customer, placed through the cart.
    Q_INVOKABLE int placeOrder(const QString &user, int productId, int quantity);
    // A manual payment of the order and a receipt submitted against it; the receipt's id.
    Q_INVOKABLE int submitReceipt(int orderId, const QString &user, int n);
    // An order placed, paid by receipt and approved; its id.
    Q_INVOKABLE int paidOrder(const QString &user, int productId, int quantity);
    Q_INVOKABLE QString orderStatus(int orderId);
    // The newest payment of the order; 0 when none.
    Q_INVOKABLE int paymentOf(int orderId);
    Q_INVOKABLE QString receiptStatus(int receiptId);
    Q_INVOKABLE int count(const QString &table);
    // How many audit rows of the action the order has: each step completed is one message to
    // the customer.
    Q_INVOKABLE int orderAuditCount(int orderId, const QString &action);
    // Renames the table so that every read of it fails, and back.
    Q_INVOKABLE bool breakTable(const QString &table);
    Q_INVOKABLE bool repairTable(const QString &table);
    // A PNG picture in the test's folder; its file URL.
    Q_INVOKABLE QUrl writePicture(const QString &name, int width, int height);

private:
    ShopFixture *m_shop;
};

// Prepares each engine as the start-up does, over a real shop service on a real database file
// with the real operator login.
class ShopPageSetup : public QuickTestRig
{
    Q_OBJECT

public:
    ShopPageSetup();
    ~ShopPageSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<ShopFixture> m_shop;
};
