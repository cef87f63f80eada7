#pragma once

#include "support/shop/shopfixture.h"

// The customer's road through the real service: cart, order, manual payment, receipt, and
// the operator's review. Each step answers 0 (or false) when it did not succeed.
namespace CheckoutFlow {

inline qint64 placeOrder(ShopFixture &shop, const QString &user, const QList<QPair<qint64, int>> &lines,
                         const QString &key = QString())
{
    for (const auto &line : lines)
        if (!shop->addToCart(user, QString(), int(line.first), line.second)["ok"].toBool())
            return 0;
    static int placed = 0;
    return shop
        ->createOrder(user, key.isEmpty() ? QStringLiteral("key-%1-%2").arg(user).arg(++placed) : key,
                      ShopFixture::address())["orderId"]
        .toInteger();
}

inline qint64 payment(ShopFixture &shop, qint64 orderId)
{
    return shop->createManualPayment(int(orderId), QStringLiteral("rubika-manual-order-%1").arg(orderId))["paymentId"]
        .toInteger();
}

inline QString receiptKey(int n)
{
    return QStringLiteral("%1.jpg").arg(n, 32, 16, QLatin1Char('0'));
}

inline qint64 submit(ShopFixture &shop, qint64 paymentId, const QString &user, int n = 1)
{
    return shop->submitManualReceipt(int(paymentId), user, receiptKey(n))["receiptId"].toInteger();
}

inline bool review(ShopFixture &shop, qint64 receiptId, const QString &decision)
{
    return shop->reviewManualReceipt(int(receiptId), decision, QStringLiteral("local-store-owner"))["ok"].toBool();
}

// An order of the lines placed, paid by receipt and approved; its id.
inline qint64 paidOrder(ShopFixture &shop, const QString &user, const QList<QPair<qint64, int>> &lines)
{
    const qint64 order = placeOrder(shop, user, lines);
    const qint64 pay = order > 0 ? payment(shop, order) : 0;
    const qint64 receipt = pay > 0 ? submit(shop, pay, user) : 0;
    return receipt > 0 && review(shop, receipt, QStringLiteral("approved")) ? order : 0;
}

} // namespace CheckoutFlow
