/*
 * Turns a ledger already held in memory into the report's figures for one time window, summing by
 * currency index so that currencies stay apart. The order of calls matters: placeOrders() fills
 * the window's placed flags that bestSellers() reads, and collectMoney() fills the paid flags and
 * the refund map that grossProfit() needs. Both flag lists run parallel to the ledger's orders.
 * The database is asked only for the offset from UTC, for local dates and, when that offset
 * changed within the window, for daily revenue.
 */
#include "dashboardfigures.h"

#include "dashboardledger.h"

#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace Shop {

using namespace Ledger;

namespace {

// The payments of one currency whose times, shifted by the offset from UTC at the report's
// time, fall in one day.
struct DayGroup
{
    // The day number serves grouping only; the date shown comes from the database.
    std::pair<int, qint64> key; // currency and day number
    PaidTime first, last;
    // gross and refunds cover collected payments, and collected is their count, not an amount.
    // soldRefunds covers refunded payments of sold orders, whether collected or not.
    qint64 gross = 0, refunds = 0, soldRefunds = 0, collected = 0;
    // Tells refunds that sum to zero from no refunded payment at all.
    bool soldRefundsSeen = false;
};

// The money collected in the window per currency and its refunds.
struct CurrencyMoney
{
    qint64 gross = 0, refunds = 0, soldRefunds = 0, collected = 0;
    bool soldRefundsSeen = false;
};

} // namespace

DashboardFigures::DashboardFigures(Context &context, const DashboardLedger &ledger, int seller)
    : m_reads(context), m_ledger(ledger), m_seller(seller)
{
}

qint64 DashboardFigures::placeOrders(DashboardWindow &window) const
{
    qint64 placed = 0;
    // One flag per ledger position, including orders no longer present, because sales refer to
    // orders by that position.
    window.placed.assign(m_ledger.orders.size(), 0);
    for (size_t i = 0; i < m_ledger.orders.size(); ++i) {
        const KeptOrder &o = m_ledger.orders[i];
        // Each flag is 0 or 1, so adding them up counts the orders placed.
        window.placed[i] = o.present && o.placedAt.within(window.since, window.now);
        placed += window.placed[i];
    }
    return placed;
}

// The local date of a payment time costs more than the rest of its row, so it is taken once
// per day-long group: the payments are grouped by their time shifted by the offset from UTC
// at `now`, and a group whose first and last payment have that offset lies within one
// local date. Where the offset changed within the window (a daylight-saving switch), the
// days are grouped per payment instead.
bool DashboardFigures::collectMoney(DashboardWindow &window, QJsonObject &report, QHash<QString, qint64> &profitRefunds)
{
    // The local wall clock read as if it were UTC, less the true time: at UTC+3:30 this gives
    // 12600 seconds.
    qint64 offset = 0;
    if (!m_reads.scan("SELECT CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?",
                      {window.now, window.now}, DashboardReads::moneyFailure(),
                      [&](const StatementRow &r) { offset = r.integer(0); }))
        return false;
    window.paid.assign(m_ledger.orders.size(), 0);
    std::vector<DayGroup> groups;
    std::map<std::pair<int, qint64>, int> groupByKey;
    // An index rather than a pointer, since groups may move in memory as it grows.
    int lastGroup = -1;
    for (const KeptPayment &p : m_ledger.payments) {
        // A negative position has no order and would index outside the flags and orders below.
        if (p.order < 0)
            continue;
        // Both ends of the window count. Times that are not whole are compared as reals, so with
        // now at 1000 a payment at 1000.5 is left out.
        if (!(p.time.whole ? p.time.integer >= window.since && p.time.integer <= window.now
                           : p.time.real >= double(window.since) && p.time.real <= double(window.now)))
            continue;
        const bool sold = m_ledger.orders[size_t(p.order)].sold;
        // One collected payment inside the window is enough for grossProfit() to take in the whole
        // order.
        if (p.collected)
            window.paid[size_t(p.order)] = 1;
        // The added constant is exactly 100,000,000 days, so day borders stay put while the sum
        // stays positive. Without it division would round towards zero, and shifted times -1 and 1
        // would both land in day 0; with it they fall in days 99,999,999 and 100,000,000.
        const std::pair<int, qint64> key{p.currency, (p.wholeTime + offset + 8640000000000) / 86400};
        // Payments come mostly in time order: the group of the one before is most often theirs.
        if (lastGroup < 0 || groups[lastGroup].key != key) {
            // The index is stored only for a new key, and the push_back that follows must put the
            // group at exactly that index.
            const auto found = groupByKey.try_emplace(key, int(groups.size()));
            if (found.second)
                groups.push_back({key, p.time, p.time});
            lastGroup = found.first->second;
        }
        DayGroup &g = groups[lastGroup];
        // Payments may come out of time order, so both ends are widened by comparison. The offset
        // check below relies on them being the true extremes.
        if (p.time.order() < g.first.order())
            g.first = p.time;
        if (p.time.order() > g.last.order())
            g.last = p.time;
        if (p.collected) {
            g.gross += p.amount;
            ++g.collected;
            g.refunds += p.refunds;
        }
        // Kept apart from the collected branch, because a refund on a sold order lowers profit
        // even when its payment is not counted as collected.
        if (sold && p.refunded) {
            g.soldRefunds += p.refunds;
            g.soldRefundsSeen = true;
        }
    }

    const Currencies &currencies = m_ledger.currencies;
    std::vector<CurrencyMoney> money(currencies.size());
    // Pointers into groups are valid from here on, as no group is added any more.
    std::vector<std::pair<QByteArray, const DayGroup *>> revenueDays;
    bool oneOffset = true;
    for (const DayGroup &g : groups) {
        QByteArray day;
        bool sameOffset = false;
        const QVariant first = g.first.value(), last = g.last.value();
        // The day is the date of the first payment alone. It speaks for the whole group only if
        // the second column is 1, meaning that both ends have the offset used for grouping.
        if (!m_reads.scan("SELECT strftime('%Y-%m-%d',datetime(?,'unixepoch','localtime')),"
                          "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=? AND "
                          "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=?",
                          {first, first, first, offset, last, last, offset}, DashboardReads::moneyFailure(),
                          [&](const StatementRow &r) {
                              day = r.utf8(0).toByteArray();
                              sameOffset = r.integer(1) != 0;
                          }))
            return false;
        // One group that fails the check sends the entire daily list to the query below. The
        // currency totals stay right, since they don't depend on where days begin.
        oneOffset = oneOffset && sameOffset;
        CurrencyMoney &m = money[g.key.first];
        m.gross += g.gross;
        m.refunds += g.refunds;
        m.soldRefunds += g.soldRefunds;
        m.soldRefundsSeen = m.soldRefundsSeen || g.soldRefundsSeen;
        m.collected += g.collected;
        // A group holding only uncollected payments gives no revenue day.
        if (g.collected > 0)
            revenueDays.emplace_back(day, &g);
    }
    QJsonArray currencyTotals;
    for (const int currency : currencies.inOrder()) {
        const CurrencyMoney &m = money[currency];
        // Done before the skip below, so that refunds reach grossProfit() even for a currency with
        // nothing collected in the window.
        if (m.soldRefundsSeen)
            profitRefunds.insert(currencies.text(currency), m.soldRefunds);
        if (m.collected <= 0)
            continue;
        // The net stops at zero: 100 collected with 120 refunded shows 0, while the refunds still
        // show 120.
        currencyTotals.append(QJsonObject{{QStringLiteral("currencyCode"), currencies.text(currency)},
                                          {QStringLiteral("grossCollected"), m.gross},
                                          {QStringLiteral("processedRefunds"), m.refunds},
                                          {QStringLiteral("netCollected"), qMax<qint64>(0, m.gross - m.refunds)}});
    }
    QJsonArray dailyRevenue;
    if (oneOffset) {
        // Dates written year first sort by time as plain bytes; the currency code then settles
        // equal days, as in the ORDER BY of the query below.
        std::sort(revenueDays.begin(), revenueDays.end(), [&](const auto &a, const auto &b) {
            if (a.first != b.first)
                return a.first < b.first;
            return currencies.bytes(a.second->key.first) < currencies.bytes(b.second->key.first);
        });
        for (const auto &[day, g] : revenueDays)
            dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), currencies.text(g->key.first)},
                                            {QStringLiteral("day"), QString::fromUtf8(day)},
                                            {QStringLiteral("amount"), g->gross}});
    } else if (!m_reads.rows("SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                             ",'unixepoch','localtime')) AS day,SUM(p.amount) "
                             "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                             "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME
                             "<=? AND " LOCAL_ORDER " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                             {window.since, window.now, m_seller},
                             QStringLiteral("محاسبه روند روزانه فروش ناموفق بود: "), [&](const QSqlQuery &q) {
                                 // Here the database dates each payment by itself, with the offset
                                 // in force at that moment. The amounts are gross, as in the other
                                 // branch.
                                 dailyRevenue.append(
                                     QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                 {QStringLiteral("day"), q.value(1).toString()},
                                                 {QStringLiteral("amount"), q.value(2).toLongLong()}});
                             })) {
        return false;
    }
    // Both lists are inserted only once everything has succeeded, so a failure adds neither of
    // them to the report.
    report.insert(QStringLiteral("currencyTotals"), currencyTotals);
    report.insert(QStringLiteral("dailyRevenue"), dailyRevenue);
    return true;
}

QJsonArray DashboardFigures::bestSellers(const DashboardWindow &window) const
{
    struct Sum
    {
        qint64 quantity = 0, amount = 0;
        // Marks a group with at least one sale in the window, even if its quantities sum to zero.
        bool seen = false;
    };
    std::vector<Sum> sums(m_ledger.groups.size());
    for (const KeptSale &sale : m_ledger.sales) {
        // The sign is tested first, because a negative position cast to size_t would read far
        // outside the flags.
        if (sale.order < 0 || !window.placed[size_t(sale.order)])
            continue;
        Sum &s = sums[size_t(sale.group)];
        s.quantity += sale.quantity;
        s.amount += sale.amount;
        s.seen = true;
    }
    std::vector<int> sold;
    for (size_t i = 0; i < sums.size(); ++i) {
        if (sums[i].seen)
            sold.push_back(int(i));
    }
    const size_t shown = std::min<size_t>(sold.size(), 8);
    // Only the first eight places are put in order. Quantity decides, then amount: 6 units come
    // before 5, and 5 units for 300 before 5 for 200.
    std::partial_sort(sold.begin(), sold.begin() + shown, sold.end(), [&](int a, int b) {
        if (sums[size_t(a)].quantity != sums[size_t(b)].quantity)
            return sums[size_t(a)].quantity > sums[size_t(b)].quantity;
        if (sums[size_t(a)].amount != sums[size_t(b)].amount)
            return sums[size_t(a)].amount > sums[size_t(b)].amount;
        // The first reading's groups lie in the order of their texts; those added later do not.
        if (size_t(a) < m_ledger.sortedGroups && size_t(b) < m_ledger.sortedGroups)
            return a < b;
        // Pairs with a later group are compared by text. This has to agree with the index order
        // used above, or the sort would be given contradictory answers.
        return m_ledger.groups[size_t(a)].sameAs(m_ledger.groups[size_t(b)], m_ledger.currencies) < 0;
    });
    QJsonArray best;
    for (size_t i = 0; i < shown; ++i) {
        const BestSeller &g = m_ledger.groups[size_t(sold[i])];
        best.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(g.title)},
                                {QStringLiteral("sku"), QString::fromUtf8(g.sku)},
                                {QStringLiteral("quantity"), sums[size_t(sold[i])].quantity},
                                {QStringLiteral("salesAmount"), sums[size_t(sold[i])].amount},
                                {QStringLiteral("currencyCode"), m_ledger.currencies.text(g.currency)}});
    }
    return best;
}

QJsonArray DashboardFigures::grossProfit(const DashboardWindow &window, const QHash<QString, qint64> &profitRefunds,
                                         bool *allAvailable) const
{
    struct Margin
    {
        qint64 sales = 0, cost = 0, commissions = 0, missing = 0;
        bool seen = false;
    };
    std::vector<Margin> margins(m_ledger.currencies.size());
    for (size_t i = 0; i < m_ledger.orders.size(); ++i) {
        const KeptOrder &o = m_ledger.orders[i];
        // An order without lines would add nothing but still mark its currency as seen, producing
        // a row of zeros.
        if (!o.present || !o.sold || !window.paid[i] || o.lines == 0)
            continue;
        Margin &m = margins[size_t(o.currency)];
        m.seen = true;
        m.sales += o.sales;
        m.cost += o.cost;
        m.commissions += o.commissions;
        m.missing += o.missingCost;
    }
    QJsonArray profit;
    *allAvailable = true;
    for (const int currency : m_ledger.currencies.inOrder()) {
        const Margin &m = margins[currency];
        // A currency with refunds but no paid, sold order in the window gets no row.
        if (!m.seen)
            continue;
        // These are the refunds of payments timed within the window, whereas sales, cost and
        // commissions are those of whole orders.
        const qint64 refunds = profitRefunds.value(m_ledger.currencies.text(currency), 0);
        QJsonObject element{{QStringLiteral("currencyCode"), m_ledger.currencies.text(currency)},
                            {QStringLiteral("salesAfterDiscount"), m.sales},
                            {QStringLiteral("costOfGoods"), m.cost},
                            {QStringLiteral("commissions"), m.commissions},
                            {QStringLiteral("processedRefunds"), refunds},
                            {QStringLiteral("missingCostItemCount"), m.missing},
                            {QStringLiteral("available"), m.missing == 0}};
        // Sales of 1000 less refunds of 100, commissions of 50 and cost of 600 give 250. The
        // result may be negative. A single item with no recorded cost leaves the figure out, as
        // the profit would otherwise look too high.
        if (m.missing == 0)
            element.insert(QStringLiteral("grossProfit"), m.sales - refunds - m.commissions - m.cost);
        else
            *allAvailable = false;
        profit.append(element);
    }
    // With no rows allAvailable is still true, so the caller has to test for an empty list as
    // well.
    return profit;
}

// Takes the ledger's unpaid sums as they stand, with no regard to the window.
QJsonArray DashboardFigures::outstandingTotals() const
{
    QJsonArray outstanding;
    for (const int currency : m_ledger.currencies.inOrder()) {
        // The unpaid list may be shorter than the currency list, hence the size check first. In
        // each pair, first is the number of orders and second the amount owed.
        if (size_t(currency) < m_ledger.unpaid.size() && m_ledger.unpaid[size_t(currency)].first > 0)
            outstanding.append(QJsonObject{{QStringLiteral("currencyCode"), m_ledger.currencies.text(currency)},
                                           {QStringLiteral("amount"), m_ledger.unpaid[size_t(currency)].second},
                                           {QStringLiteral("orderCount"), m_ledger.unpaid[size_t(currency)].first}});
    }
    return outstanding;
}

} // namespace Shop
