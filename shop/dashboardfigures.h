#pragma once

#include "dashboardreads.h"
#include "shopcontext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <vector>

namespace Shop {

struct DashboardLedger;

// What the window's figures are made of.
struct DashboardWindow
{
    qint64 since, now;
    std::vector<char> placed, paid; // per order: placed, and a collected payment, in the window
};

// The figures of one window of days over the ledger of the local seller's store, summed from
// what the ledger keeps; only the local dates of the payments' days are read.
class DashboardFigures
{
public:
    DashboardFigures(Context &context, const DashboardLedger &ledger, int seller);

    // The orders placed in the window; marks them in window.placed.
    qint64 placeOrders(DashboardWindow &window) const;
    // The window's payments, summed per currency and local day, into the report's
    // currencyTotals and dailyRevenue, and the refunds of sold orders per currency into
    // profitRefunds; marks the orders with a payment collected in the window. False with the
    // failure in failure().
    bool collectMoney(DashboardWindow &window, QJsonObject &report, QHash<QString, qint64> &profitRefunds);
    // The lines of sold orders placed in the window, summed per title, SKU and currency: the
    // eight sold most, then by amount, then by their texts.
    QJsonArray bestSellers(const DashboardWindow &window) const;
    // The margin per currency of the lines of sold orders with a payment collected in the
    // window, less the refunds of sold orders' payments in the window; the gross profit only
    // where every line has its cost. Sets *allAvailable.
    QJsonArray grossProfit(const DashboardWindow &window, const QHash<QString, qint64> &profitRefunds,
                           bool *allAvailable) const;
    // The unpaid orders' count and amount per currency.
    QJsonArray outstandingTotals() const;

    const QJsonObject &failure() const { return m_reads.failure; }

private:
    DashboardReads m_reads;
    const DashboardLedger &m_ledger;
    int m_seller;
};

} // namespace Shop
