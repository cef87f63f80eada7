#include "ledgerreading.h"

#include "dashboardledger.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace Shop {

using namespace Ledger;

namespace {

// A product low in stock: the least free first, then by title as the database's NOCASE
// collation orders it (ASCII letters without their case, byte by byte, the shorter first on a
// tie), then by id.
struct StockAlert
{
    static uchar asciiLower(uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c; }

    qint64 free;
    QByteArray title, sku;
    qint64 id;

    bool operator<(const StockAlert &o) const
    {
        if (free != o.free)
            return free < o.free;
        const qsizetype common = std::min(title.size(), o.title.size());
        for (qsizetype i = 0; i < common; ++i) {
            const uchar a = asciiLower(uchar(title[i])), b = asciiLower(uchar(o.title[i]));
            if (a != b)
                return a < b;
        }
        if (title.size() != o.title.size())
            return title.size() < o.title.size();
        return id < o.id;
    }
};

} // namespace

LedgerReading::LedgerReading(Context &context, int seller) : m_reads(context), m_seller(seller)
{
}

// Every local order is read once, for the order counters, the unpaid totals and the customers.
// The figures are summed here rather than grouped by the database: its grouping sorts every
// row. The local seller's sub-orders come first (one per order at most), then every order in
// the file's order: a lookup of each order by its id would cost more than reading the orders
// of other sellers too.
bool LedgerReading::readOrders(DashboardLedger &ledger)
{
    std::vector<qint64> ids;
    if (!m_reads.scan("SELECT order_id,id FROM shop_sub_orders WHERE seller_id=?", {m_seller},
                      DashboardReads::counterFailure(), [&](const StatementRow &r) {
                          ids.push_back(r.integer(0));
                          ledger.orders.emplace_back().subOrder = r.integer(1);
                      }))
        return false;
    ledger.orderById = IdIndex(ids);
    ledger.customerIds.reserve(ids.size());
    if (!m_reads.scan("SELECT id," ORDER_COLUMNS " FROM shop_orders", {}, DashboardReads::counterFailure(),
                      [&](const StatementRow &r) {
                          const int index = ledger.orderById.find(r.integer(0));
                          if (index < 0)
                              return;
                          ledger.takeOrder(index, r, 1);
                          ledger.customerIds.push_back(ledger.orders[size_t(index)].customer);
                      }))
        return false;
    std::sort(ledger.customerIds.begin(), ledger.customerIds.end());
    for (size_t i = 0; i < ledger.customerIds.size(); ++i)
        ledger.customers += i == 0 || ledger.customerIds[i] != ledger.customerIds[i - 1];
    // The receipts waiting for review whose payment is of a local order.
    return m_reads.scan("SELECT p.order_id FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
                        "WHERE r.review_status='pending'",
                        {}, DashboardReads::counterFailure(), [&](const StatementRow &r) {
                            const int index = ledger.orderById.find(r.integer(0));
                            if (index < 0 || !ledger.orders[size_t(index)].present)
                                return;
                            ++ledger.orders[size_t(index)].receiptsPending;
                            ++ledger.receiptsPending;
                        });
}

// The published products and the stock: every physical product's smallest free quantity (0
// without a stock row), found from one read of the stock rows, serves both stock counters and
// the alerts.
bool LedgerReading::readProducts(DashboardLedger &ledger)
{
    ledger.published = ledger.lowStock = ledger.outOfStock = 0;
    ledger.stockAlerts = QJsonArray();
    if (!m_reads.scan("SELECT COUNT(*) FROM shop_products WHERE status='published' AND seller_id=?", {m_seller},
                      DashboardReads::counterFailure(),
                      [&](const StatementRow &r) { ledger.published = r.integer(0); }))
        return false;
    std::unordered_map<qint64, qint64> leastFree;
    if (!m_reads.scan("SELECT product_id,on_hand_qty-reserved_qty FROM shop_inventory", {},
                      DashboardReads::counterFailure(), [&](const StatementRow &r) {
                          const auto found = leastFree.try_emplace(r.integer(0), r.integer(1));
                          if (!found.second)
                              found.first->second = std::min(found.first->second, r.integer(1));
                      }))
        return false;
    std::vector<StockAlert> alerts;
    if (!m_reads.scan("SELECT id,title,sku FROM shop_products WHERE seller_id=? AND product_type='physical'",
                      {m_seller}, DashboardReads::counterFailure(), [&](const StatementRow &r) {
                          const auto found = leastFree.find(r.integer(0));
                          const qint64 free = found == leastFree.end() ? 0 : found->second;
                          if (free > 5)
                              return;
                          ++ledger.lowStock;
                          ledger.outOfStock += free <= 0;
                          alerts.push_back({free, r.utf8(1).toByteArray(), r.utf8(2).toByteArray(), r.integer(0)});
                      }))
        return false;
    const size_t alerted = std::min<size_t>(alerts.size(), 12);
    std::partial_sort(alerts.begin(), alerts.begin() + alerted, alerts.end());
    for (size_t i = 0; i < alerted; ++i)
        ledger.stockAlerts.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(alerts[i].title)},
                                              {QStringLiteral("sku"), QString::fromUtf8(alerts[i].sku)},
                                              {QStringLiteral("availableQuantity"), int(alerts[i].free)}});
    return true;
}

// The payments of local orders that a window can count (those with a time a window from the
// earliest start on can hold), each with its processed refunds.
bool LedgerReading::readPayments(DashboardLedger &ledger)
{
    std::unordered_map<qint64, qint64> refunded; // processed refunds per payment
    if (!m_reads.scan("SELECT payment_id,SUM(amount) FROM shop_refunds WHERE status='processed' GROUP BY payment_id",
                      {}, DashboardReads::moneyFailure(),
                      [&](const StatementRow &r) { refunded.emplace(r.integer(0), r.integer(1)); }))
        return false;
    // From the reading's earliest time on, through the index of the payment time, which holds
    // every column read: the bound above leaves out times that are no number, as a window does.
    return m_reads.scan("SELECT p.id,p.order_id,p.currency_code," PAID_TIME ",p.amount,p.status FROM shop_payments p "
                        "WHERE " PAID_TIME ">=? AND " PAID_TIME "<=?",
                        {ledger.earliest, std::numeric_limits<qint64>::max()}, DashboardReads::moneyFailure(),
                        [&](const StatementRow &r) {
                            const int index = ledger.orderById.find(r.integer(1));
                            if (index < 0 || !ledger.orders[size_t(index)].present)
                                return;
                            const auto refund = refunded.find(r.integer(0));
                            ledger.takePayment(index, r, refund == refunded.end() ? nullptr : &refund->second);
                        });
}

// The local seller's lines of sold orders, each read once: each order's sums for the margin,
// and each line under its best seller's group (one title, SKU and currency). A line finds its
// product's groups by the product's id before their texts are compared, so that it costs no
// hashing of its texts; groups of one title, SKU and currency under several products are
// merged after.
bool LedgerReading::readLines(DashboardLedger &ledger)
{
    // Only lines of sold orders that a window can hold count. Sub-order ids grow with time, so
    // the lines from the smallest such sub-order on hold them all: when those are few they are
    // read through the index of the sub-order, else every line in the table's order (a lookup
    // of each would cost more than the read of all).
    std::vector<char> counted(ledger.orders.size(), 0);
    std::vector<qint64> subOrders(ledger.orders.size());
    qint64 firstSubOrder = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i < ledger.orders.size(); ++i) {
        subOrders[i] = ledger.orders[i].subOrder;
        counted[i] = ledger.linesCount(ledger.orders[i]);
        if (counted[i])
            firstSubOrder = std::min(firstSubOrder, subOrders[i]);
    }
    if (firstSubOrder == std::numeric_limits<qint64>::max())
        return true;
    const size_t linesAfter =
        size_t(std::count_if(subOrders.begin(), subOrders.end(), [&](qint64 id) { return id >= firstSubOrder; }));
    const bool fewLines = linesAfter * 4 < subOrders.size();
    const IdIndex orderBySubOrder(subOrders);
    std::vector<BestSeller> groups;
    std::unordered_map<qint64, int> firstOfProduct;
    const bool read =
        m_reads.scan(fewLines ? "SELECT sub_order_id," LINE_COLUMNS " FROM shop_order_items INDEXED BY "
                                "idx_shop_order_items_sub_order WHERE sub_order_id>=?"
                              : "SELECT sub_order_id," LINE_COLUMNS " FROM shop_order_items WHERE +sub_order_id>=?",
                     {firstSubOrder}, DashboardReads::linesFailure(), [&](const StatementRow &r) {
                         const int index = orderBySubOrder.find(r.integer(0));
                         if (index < 0 || !counted[size_t(index)])
                             return;
                         const QByteArrayView title = r.utf8(2), sku = r.utf8(3);
                         const int currency = ledger.orders[size_t(index)].currency;
                         const auto first = firstOfProduct.try_emplace(r.integer(1), -1).first;
                         int at = first->second;
                         while (at >= 0 && !groups[size_t(at)].holds(title, sku, currency))
                             at = groups[size_t(at)].next;
                         if (at < 0) {
                             groups.push_back({title.toByteArray(), sku.toByteArray(), currency, first->second});
                             at = first->second = int(groups.size() - 1);
                         }
                         ledger.takeLine(index, at, r, 1);
                     });
    if (!read)
        return false;
    // The groups in their sorted order, one per title, SKU and currency.
    std::vector<int> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const Currencies &currencies = ledger.currencies;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return groups[size_t(a)].sameAs(groups[size_t(b)], currencies) < 0; });
    std::vector<int> merged(groups.size());
    for (const int at : order) {
        if (ledger.groups.empty() || ledger.groups.back().sameAs(groups[size_t(at)], currencies) != 0)
            ledger.groups.push_back(std::move(groups[size_t(at)]));
        merged[size_t(at)] = int(ledger.groups.size() - 1);
    }
    ledger.sortedGroups = ledger.groups.size();
    for (KeptSale &sale : ledger.sales)
        sale.group = merged[size_t(sale.group)];
    return true;
}

bool LedgerReading::readLastChange(qint64 *last)
{
    return m_reads.scan("SELECT COALESCE(MAX(change_number),0) FROM shop_report_changes", {},
                        DashboardReads::counterFailure(), [&](const StatementRow &r) { *last = r.integer(0); });
}

bool LedgerReading::read(DashboardLedger &ledger)
{
    return readLastChange(&ledger.lastChange) && readOrders(ledger) && readProducts(ledger) && readPayments(ledger) &&
           readLines(ledger);
}

// One order read again, as the first reading read it: its local sub-order, its row, its
// pending receipts, its payments from the earliest start on and, when they count, its lines.
bool LedgerReading::readOrderAgain(qint64 id, DashboardLedger &ledger)
{
    qint64 subOrder = 0;
    if (!m_reads.scan("SELECT id FROM shop_sub_orders WHERE seller_id=? AND order_id=?", {m_seller, id},
                      DashboardReads::counterFailure(), [&](const StatementRow &r) { subOrder = r.integer(0); }))
        return false;
    if (subOrder == 0)
        return true;
    int index = ledger.orderById.find(id);
    if (index < 0) {
        index = int(ledger.orders.size());
        ledger.orders.emplace_back();
        ledger.orderById.add(id, index);
    }
    ledger.orders[size_t(index)].subOrder = subOrder;
    if (!m_reads.scan("SELECT " ORDER_COLUMNS " FROM shop_orders WHERE id=?", {id}, DashboardReads::counterFailure(),
                      [&](const StatementRow &r) { ledger.takeOrder(index, r, 0); }))
        return false;
    KeptOrder &o = ledger.orders[size_t(index)];
    if (!o.present)
        return true;
    ledger.addCustomer(o.customer);
    if (!m_reads.scan("SELECT COUNT(*) FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
                      "WHERE p.order_id=? AND r.review_status='pending'",
                      {id}, DashboardReads::counterFailure(),
                      [&](const StatementRow &r) { o.receiptsPending = r.integer(0); }))
        return false;
    ledger.receiptsPending += o.receiptsPending;
    if (!m_reads.scan("SELECT p.id,p.order_id,p.currency_code," PAID_TIME ",p.amount,p.status,(SELECT SUM(f.amount) "
                      "FROM shop_refunds f WHERE f.payment_id=p.id AND f.status='processed') FROM shop_payments p "
                      "WHERE p.order_id=? AND " PAID_TIME ">=? AND " PAID_TIME "<=?",
                      {id, ledger.earliest, std::numeric_limits<qint64>::max()}, DashboardReads::moneyFailure(),
                      [&](const StatementRow &r) {
                          const qint64 refunds = r.integer(6);
                          ledger.takePayment(index, r, r.type(6) == SQLITE_NULL ? nullptr : &refunds);
                      }))
        return false;
    if (!ledger.linesCount(o))
        return true;
    return m_reads.scan("SELECT " LINE_COLUMNS " FROM shop_order_items WHERE sub_order_id=?", {subOrder},
                        DashboardReads::linesFailure(), [&](const StatementRow &r) {
                            ledger.takeLine(index, ledger.groupOf(r.utf8(1), r.utf8(2), o.currency), r, 0);
                        });
}

bool LedgerReading::readChangesAgain(DashboardLedger &ledger)
{
    constexpr size_t kMostOrders = 500;
    std::vector<qint64> changed;
    bool catalogue = false;
    qint64 last = ledger.lastChange;
    if (!m_reads.scan("SELECT order_id,change_number FROM shop_report_changes WHERE change_number>?",
                      {ledger.lastChange}, DashboardReads::counterFailure(), [&](const StatementRow &r) {
                          if (r.integer(0) == 0)
                              catalogue = true;
                          else
                              changed.push_back(r.integer(0));
                          last = std::max(last, r.integer(1));
                      }))
        return false;
    if (changed.size() > kMostOrders)
        return false;
    std::vector<char> withdrawn(ledger.orders.size(), 0);
    for (const qint64 id : changed) {
        const int index = ledger.orderById.find(id);
        if (index >= 0) {
            ledger.withdrawOrder(index);
            withdrawn[size_t(index)] = 1;
        }
    }
    ledger.leaveBehind(withdrawn);
    for (const qint64 id : changed) {
        if (!readOrderAgain(id, ledger))
            return false;
    }
    if (catalogue && !readProducts(ledger))
        return false;
    ledger.lastChange = last;
    return true;
}

} // namespace Shop
