#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Sellers of the marketplace model (in practice the local store and any registered sellers)
// and the commission rules, in basis points, that the checkout applies to order lines.
class Sellers
{
public:
    explicit Sellers(Context &context) : m_context(context) {}

    QJsonArray sellers(const QString &status);
    QJsonObject registerSeller(const QString &rubikaUserId, const QString &displayName, const QString &shippingMode);
    QJsonObject setSellerStatus(int sellerId, const QString &status);

    // Seller rules first, then category rules, then global ones; by priority, newest first.
    QJsonArray commissionRules();
    QJsonObject saveCommissionRule(const QJsonObject &data);
    QJsonObject setCommissionRuleActive(int ruleId, bool active);

private:
    Context &m_context;
};

} // namespace Shop
