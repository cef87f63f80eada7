#include "dashboard.h"

#include "base/clock.h"
#include "database/statementrows.h"
#include "shopframe.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <map>
#include <sqlite3.h>
#include <unordered_map>
#include <vector>

namespace Shop {

namespace {

#define LOCAL_ORDER "EXISTS(SELECT 1 FROM shop_sub_orders so WHERE so.order_id=o.id AND so.seller_id=?)"
#define PAID_TIME "COALESCE(p.verified_at,p.created_at)"
#define SOLD "o.status IN ('paid','processing','shipped','completed')"

const char kProfitNote[] = "سود ناخالص پس از تخصیص تخفیف سفارش، بهای تمام\u200cشده ثبت\u200cشده، کمیسیون و "
                           "بازپرداخت\u200cهای انجام\u200cشده محاسبه شده است؛ هزینه\u200cهای عملیاتی و هزینه ارسال در "
                           "آن نیست. سفارش\u200cهای قدیمی یا کالاهای فاقد بهای تمام\u200cشده از محاسبه سود همان واحد "
                           "پول خارج می\u200cشوند.";

// The currency codes met in a report, each numbered once in the order first met.
class Currencies
{
public:
    int indexOf(QByteArrayView code)
    {
        for (size_t i = 0; i < m_codes.size(); ++i) {
            if (QByteArrayView(m_codes[i]) == code)
                return int(i);
        }
        m_codes.push_back(code.toByteArray());
        return int(m_codes.size() - 1);
    }
    size_t size() const { return m_codes.size(); }
    const QByteArray &bytes(int index) const { return m_codes[size_t(index)]; }
    QString text(int index) const { return QString::fromUtf8(bytes(index)); }
    // Their numbers in the order the database sorts their texts (by their bytes).
    std::vector<int> inOrder() const
    {
        std::vector<int> order(m_codes.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [this](int a, int b) { return bytes(a) < bytes(b); });
        return order;
    }

private:
    std::vector<QByteArray> m_codes;
};

struct LocalOrder
{
    bool present; // its row was read
    int currency;
    bool placed; // placed within the window
    bool sold;
    bool paid; // a collected payment within the window
    qint64 subtotal;
    qint64 discount;
};

// The position of each of a list of row ids: a table of the id range where the ids lie
// close together (as the ids the database hands out do), a hash of them otherwise.
class IdIndex
{
public:
    explicit IdIndex(const std::vector<qint64> &ids)
    {
        if (ids.empty())
            return;
        const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
        const quint64 span = quint64(*high) - quint64(*low);
        if (span < 4 * quint64(ids.size()) + 4096) {
            m_first = *low;
            m_dense.assign(size_t(span) + 1, -1);
            for (size_t i = 0; i < ids.size(); ++i)
                m_dense[size_t(ids[i] - m_first)] = int(i);
            return;
        }
        m_sparse.reserve(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            m_sparse.emplace(ids[i], int(i));
    }
    // The id's position, or -1.
    int find(qint64 id) const
    {
        if (!m_dense.empty()) {
            const quint64 at = quint64(id) - quint64(m_first);
            return at < m_dense.size() ? m_dense[size_t(at)] : -1;
        }
        const auto found = m_sparse.find(id);
        return found == m_sparse.end() ? -1 : found->second;
    }

private:
    qint64 m_first = 0;
    std::vector<int> m_dense;
    std::unordered_map<qint64, int> m_sparse;
};

struct OrderStatus
{
    bool pendingPayment = false;
    bool toProcess = false; // paid, not yet shipped to the end
    bool sold = false;
};

OrderStatus orderStatus(QByteArrayView status)
{
    OrderStatus s;
    s.pendingPayment = status == "pending_payment";
    s.toProcess = status == "paid" || status == "processing" || status == "shipped";
    s.sold = s.toProcess || status == "completed";
    return s;
}

// value>=since AND value<=now as the database compares a column's value with two whole
// numbers: NULL is never within, and a text or a blob sorts above every number.
bool withinWindow(const StatementRow &row, int column, qint64 since, qint64 now)
{
    switch (row.type(column)) {
    case SQLITE_INTEGER: {
        const qint64 value = row.integer(column);
        return value >= since && value <= now;
    }
    case SQLITE_FLOAT: {
        const double value = row.real(column);
        return value >= double(since) && value <= double(now);
    }
    default:
        return false;
    }
}

// A payment time as the database holds it: a whole number, or a number with a fraction.
struct PaidTime
{
    bool whole = true;
    qint64 integer = 0;
    double real = 0;

    static PaidTime of(const StatementRow &row, int column)
    {
        if (row.type(column) == SQLITE_INTEGER)
            return {true, row.integer(column), 0};
        return {false, 0, row.real(column)};
    }
    double order() const { return whole ? double(integer) : real; }
    QVariant value() const { return whole ? QVariant(integer) : QVariant(real); }
};

// The payments of one currency whose times, shifted by the offset from UTC at the report's
// time, fall in one day.
struct DayGroup
{
    std::pair<int, qint64> key; // currency and day number
    PaidTime first, last;
    qint64 gross = 0, refunds = 0, soldRefunds = 0, collected = 0;
    bool soldRefundsSeen = false;
};

// The order's discount shared out to a line by its part of the subtotal, rounded and made
// whole as the database's CAST(ROUND(discount*1.0*line/subtotal) AS INTEGER) does.
qint64 allocatedDiscount(const LocalOrder &order, qint64 line)
{
    if (order.subtotal <= 0)
        return 0;
    double share = double(order.discount) * double(line) / double(order.subtotal);
    constexpr double kLargest = 9223372036854775807.0;
    if (share >= 0 && share < kLargest - 1)
        share = double(qint64(share + 0.5));
    else if (share < 0 && -share < kLargest - 1)
        share = -double(qint64(-share + 0.5));
    if (share <= -kLargest)
        return std::numeric_limits<qint64>::min();
    if (share >= kLargest)
        return std::numeric_limits<qint64>::max();
    return qint64(share);
}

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

// A best seller's group: the lines of one title, SKU and currency.
struct BestSeller
{
    QByteArray title, sku;
    int currency;
    int next; // the product's next group, or -1
    qint64 quantity = 0, amount = 0;

    bool holds(QByteArrayView t, QByteArrayView s, int c) const { return c == currency && t == title && s == sku; }
    // Below, equal or above 0 as title, SKU and currency sort against the other's (by their bytes).
    int sameAs(const BestSeller &o, const Currencies &currencies) const
    {
        if (const int c = title.compare(o.title))
            return c;
        if (const int c = sku.compare(o.sku))
            return c;
        return currencies.bytes(currency).compare(currencies.bytes(o.currency));
    }
};

} // namespace

QJsonObject Dashboard::report(int days)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه در دسترس نیست."));
    const int seller = m_context.localStoreSellerId();
    if (seller <= 0)
        return errorResult(QStringLiteral("فروشگاه محلی معتبر پیدا نشد."));

    const qint64 now = Clock::system()->nowSecs();
    days = qBound(1, days, 365);
    const qint64 since = now - qint64(days) * 86400;
    QJsonObject report{{QStringLiteral("ok"), true},
                       {QStringLiteral("days"), days},
                       {QStringLiteral("generatedAt"), now},
                       {QStringLiteral("since"), since}};

    // Runs one statement and hands each row to row; false (with the failure answer in *failure)
    // when it fails.
    QJsonObject failure;
    const auto rows = [&](const char *sql, const QVariantList &values, const QString &message, const auto &row) {
        QSqlQuery query(m_context.connection);
        query.setForwardOnly(true);
        if (!runQuery(query, QString::fromUtf8(sql), values)) {
            failure = errorResult(message + sqlErrorText(query));
            return false;
        }
        while (query.next())
            row(query);
        if (query.lastError().isValid()) {
            failure = errorResult(message + sqlErrorText(query));
            return false;
        }
        return true;
    };
    const QString counterFailure = QStringLiteral("محاسبه شاخص\u200cهای داشبورد ناموفق بود: ");
    // Steps one statement kept on the connection with the values bound in order, handing each
    // row to row; false (with the failure answer in failure) when it fails.
    const auto scan = [&](const char *sql, const QVariantList &values, const QString &message, const auto &row) {
        QSqlError error;
        sqlite3_stmt *statement = m_context.keptHandle(QString::fromUtf8(sql), &error);
        if (!statement) {
            failure = errorResult(message + sqlErrorText(error));
            return false;
        }
        for (int i = 0; i < values.size(); ++i)
            StatementRows::bind(statement, i + 1, values.at(i));
        int code = SQLITE_ROW;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            row(StatementRow(statement));
        if (code != SQLITE_DONE)
            failure = errorResult(message + QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
        // Reset at once, so that the finished read keeps no snapshot pinned.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return code == SQLITE_DONE;
    };

    // Every local order is read once, for the order counters, the unpaid totals and the
    // customers, and kept by its id and its sub-order's for its payments and lines below. The
    // figures are summed here rather than grouped by the database: its grouping sorts every row.
    std::vector<LocalOrder> orders;
    Currencies currencies;
    std::vector<std::pair<qint64, qint64>> unpaid; // count and amount per currency
    std::vector<qint64> customers;
    qint64 ordersTotal = 0, pendingPayment = 0, toProcess = 0;
    // The local seller's sub-orders first, then every order in the file's order: a lookup of
    // each order by its id would cost more than reading the orders of other sellers too.
    std::vector<qint64> orderIds, subOrderIds;
    if (!scan("SELECT order_id,id FROM shop_sub_orders WHERE seller_id=?", {seller}, counterFailure,
              [&](const StatementRow &r) {
                  orderIds.push_back(r.integer(0));
                  subOrderIds.push_back(r.integer(1));
              }))
        return failure;
    const IdIndex orderById(orderIds), orderBySubOrder(subOrderIds);
    orders.resize(orderIds.size());
    customers.reserve(orderIds.size());
    if (!scan("SELECT id,currency_code,created_at,status,total_amount,customer_id,subtotal_amount,discount_amount "
              "FROM shop_orders",
              {}, counterFailure, [&](const StatementRow &r) {
                  const int index = orderById.find(r.integer(0));
                  if (index < 0)
                      return;
                  const int currency = currencies.indexOf(r.utf8(1));
                  if (size_t(currency) >= unpaid.size())
                      unpaid.resize(currency + 1);
                  const bool placed = withinWindow(r, 2, since, now);
                  ordersTotal += placed;
                  const OrderStatus status = orderStatus(r.utf8(3));
                  if (status.pendingPayment) {
                      ++pendingPayment;
                      ++unpaid[currency].first;
                      unpaid[currency].second += r.integer(4);
                  }
                  toProcess += status.toProcess;
                  customers.push_back(r.integer(5));
                  orders[size_t(index)] = {true, currency, placed, status.sold, false, r.integer(6), r.integer(7)};
              }))
        return failure;
    std::sort(customers.begin(), customers.end());
    const qint64 customerCount = std::unique(customers.begin(), customers.end()) - customers.begin();
    QJsonArray outstanding;
    for (const int currency : currencies.inOrder()) {
        if (size_t(currency) < unpaid.size() && unpaid[currency].first > 0)
            outstanding.append(QJsonObject{{QStringLiteral("currencyCode"), currencies.text(currency)},
                                           {QStringLiteral("amount"), unpaid[currency].second},
                                           {QStringLiteral("orderCount"), unpaid[currency].first}});
    }
    // The receipts waiting for review whose payment is of a local order.
    qint64 receiptsPending = 0;
    if (!scan("SELECT p.order_id FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
              "WHERE r.review_status='pending'",
              {}, counterFailure, [&](const StatementRow &r) {
                  const int index = orderById.find(r.integer(0));
                  receiptsPending += index >= 0 && orders[size_t(index)].present;
              }))
        return failure;

    qint64 published = 0;
    if (!scan("SELECT COUNT(*) FROM shop_products WHERE status='published' AND seller_id=?", {seller}, counterFailure,
              [&](const StatementRow &r) { published = r.integer(0); }))
        return failure;

    // Every physical product's smallest free quantity (0 without a stock row), found from one
    // read of the stock rows, serves both stock counters and the alerts.
    std::unordered_map<qint64, qint64> leastFree;
    if (!scan("SELECT product_id,on_hand_qty-reserved_qty FROM shop_inventory", {}, counterFailure,
              [&](const StatementRow &r) {
                  const auto found = leastFree.try_emplace(r.integer(0), r.integer(1));
                  if (!found.second)
                      found.first->second = std::min(found.first->second, r.integer(1));
              }))
        return failure;
    qint64 lowStock = 0, outOfStock = 0;
    std::vector<StockAlert> alerts;
    if (!scan("SELECT id,title,sku FROM shop_products WHERE seller_id=? AND product_type='physical'", {seller},
              counterFailure, [&](const StatementRow &r) {
                  const auto found = leastFree.find(r.integer(0));
                  const qint64 free = found == leastFree.end() ? 0 : found->second;
                  if (free > 5)
                      return;
                  ++lowStock;
                  outOfStock += free <= 0;
                  alerts.push_back({free, r.utf8(1).toByteArray(), r.utf8(2).toByteArray(), r.integer(0)});
              }))
        return failure;
    const size_t alerted = std::min<size_t>(alerts.size(), 12);
    std::partial_sort(alerts.begin(), alerts.begin() + alerted, alerts.end());
    QJsonArray stockAlerts;
    for (size_t i = 0; i < alerted; ++i)
        stockAlerts.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(alerts[i].title)},
                                       {QStringLiteral("sku"), QString::fromUtf8(alerts[i].sku)},
                                       {QStringLiteral("availableQuantity"), int(alerts[i].free)}});
    report.insert(QStringLiteral("ordersTotal"), ordersTotal);
    report.insert(QStringLiteral("ordersPendingPayment"), pendingPayment);
    report.insert(QStringLiteral("ordersToProcess"), toProcess);
    report.insert(QStringLiteral("customersTotal"), customerCount);
    report.insert(QStringLiteral("productsPublished"), published);
    report.insert(QStringLiteral("receiptsPending"), receiptsPending);
    report.insert(QStringLiteral("lowStockCount"), lowStock);
    report.insert(QStringLiteral("outOfStockCount"), outOfStock);

    // The window's payments of local orders, each read once, summed per currency and local day.
    // The local date of a payment time costs more than the rest of its row, so it is taken once
    // per day-long group: the payments are grouped by their time shifted by the offset from UTC
    // at `now`, and a group whose first and last payment have that offset lies within one
    // local date. Where the offset changed within the window (a daylight-saving switch), the
    // days are grouped per payment instead.
    const QString moneyFailure = QStringLiteral("گزارش مبالغ دریافتی ناموفق بود: ");
    std::unordered_map<qint64, qint64> refunded; // processed refunds per payment
    if (!scan("SELECT payment_id,SUM(amount) FROM shop_refunds WHERE status='processed' GROUP BY payment_id", {},
              moneyFailure, [&](const StatementRow &r) { refunded.emplace(r.integer(0), r.integer(1)); }))
        return failure;
    qint64 offset = 0;
    if (!scan("SELECT CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?", {now, now}, moneyFailure,
              [&](const StatementRow &r) { offset = r.integer(0); }))
        return failure;
    std::vector<DayGroup> groups;
    std::map<std::pair<int, qint64>, int> groupByKey;
    int lastGroup = -1;
    if (!scan("SELECT p.id,p.order_id,p.currency_code," PAID_TIME ",p.amount,p.status "
              "FROM shop_payments p WHERE " PAID_TIME ">=? AND " PAID_TIME "<=?",
              {since, now}, moneyFailure, [&](const StatementRow &r) {
                  const int index = orderById.find(r.integer(1));
                  if (index < 0 || !orders[size_t(index)].present)
                      return;
                  LocalOrder &o = orders[size_t(index)];
                  const QByteArrayView status = r.utf8(5);
                  const bool collected = status == "verified" || status == "refunded";
                  if (collected)
                      o.paid = true;
                  if (!collected && !o.sold)
                      return;
                  const PaidTime t = PaidTime::of(r, 3);
                  const std::pair<int, qint64> key{currencies.indexOf(r.utf8(2)),
                                                   (r.integer(3) + offset + 8640000000000) / 86400};
                  // Payments come mostly in time order: the group of the row before is most often theirs.
                  if (lastGroup < 0 || groups[lastGroup].key != key) {
                      const auto found = groupByKey.try_emplace(key, int(groups.size()));
                      if (found.second)
                          groups.push_back({key, t, t});
                      lastGroup = found.first->second;
                  }
                  DayGroup &g = groups[lastGroup];
                  if (t.order() < g.first.order())
                      g.first = t;
                  if (t.order() > g.last.order())
                      g.last = t;
                  const auto refund = refunded.find(r.integer(0));
                  if (collected) {
                      g.gross += r.integer(4);
                      ++g.collected;
                      if (refund != refunded.end())
                          g.refunds += refund->second;
                  }
                  if (o.sold && refund != refunded.end()) {
                      g.soldRefunds += refund->second;
                      g.soldRefundsSeen = true;
                  }
              }))
        return failure;

    struct CurrencyMoney
    {
        qint64 gross = 0, refunds = 0, soldRefunds = 0, collected = 0;
        bool soldRefundsSeen = false;
    };
    std::vector<CurrencyMoney> money(currencies.size());
    std::vector<std::pair<QByteArray, const DayGroup *>> revenueDays;
    bool oneOffset = true;
    for (const DayGroup &g : groups) {
        QByteArray day;
        bool sameOffset = false;
        const QVariant first = g.first.value(), last = g.last.value();
        if (!scan("SELECT strftime('%Y-%m-%d',datetime(?,'unixepoch','localtime')),"
                  "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=? AND "
                  "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=?",
                  {first, first, first, offset, last, last, offset}, moneyFailure, [&](const StatementRow &r) {
                      day = r.utf8(0).toByteArray();
                      sameOffset = r.integer(1) != 0;
                  }))
            return failure;
        oneOffset = oneOffset && sameOffset;
        CurrencyMoney &m = money[g.key.first];
        m.gross += g.gross;
        m.refunds += g.refunds;
        m.soldRefunds += g.soldRefunds;
        m.soldRefundsSeen = m.soldRefundsSeen || g.soldRefundsSeen;
        m.collected += g.collected;
        if (g.collected > 0)
            revenueDays.emplace_back(day, &g);
    }
    QJsonArray currencyTotals;
    QHash<QString, qint64> profitRefunds;
    for (const int currency : currencies.inOrder()) {
        const CurrencyMoney &m = money[currency];
        if (m.soldRefundsSeen)
            profitRefunds.insert(currencies.text(currency), m.soldRefunds);
        if (m.collected <= 0)
            continue;
        currencyTotals.append(QJsonObject{{QStringLiteral("currencyCode"), currencies.text(currency)},
                                          {QStringLiteral("grossCollected"), m.gross},
                                          {QStringLiteral("processedRefunds"), m.refunds},
                                          {QStringLiteral("netCollected"), qMax<qint64>(0, m.gross - m.refunds)}});
    }
    QJsonArray dailyRevenue;
    if (oneOffset) {
        std::sort(revenueDays.begin(), revenueDays.end(), [&](const auto &a, const auto &b) {
            if (a.first != b.first)
                return a.first < b.first;
            return currencies.bytes(a.second->key.first) < currencies.bytes(b.second->key.first);
        });
        for (const auto &[day, g] : revenueDays)
            dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), currencies.text(g->key.first)},
                                            {QStringLiteral("day"), QString::fromUtf8(day)},
                                            {QStringLiteral("amount"), g->gross}});
    } else if (!rows("SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                     ",'unixepoch','localtime')) AS day,SUM(p.amount) "
                     "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                     "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME
                     "<=? AND " LOCAL_ORDER " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                     {since, now, seller}, QStringLiteral("محاسبه روند روزانه فروش ناموفق بود: "),
                     [&](const QSqlQuery &q) {
                         dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                         {QStringLiteral("day"), q.value(1).toString()},
                                                         {QStringLiteral("amount"), q.value(2).toLongLong()}});
                     })) {
        return failure;
    }

    // The local seller's lines of sold orders, each read once: the lines of orders placed in
    // the window make the best sellers (summed per title, SKU and currency), those of orders
    // paid in the window the margin per currency.
    struct Margin
    {
        qint64 sales = 0, cost = 0, commissions = 0, missing = 0;
        bool seen = false;
    };
    // The best sellers' groups of each product, found by its id before their texts are compared,
    // so that a line costs no hashing of its texts; groups of one title, SKU and currency under
    // several products are merged after.
    std::vector<BestSeller> sellerGroups;
    std::unordered_map<qint64, int> firstOfProduct;
    std::vector<Margin> margins(currencies.size());
    // Only lines of sold orders placed or paid in the window count. Sub-order ids grow with
    // time, so the lines from the smallest such sub-order on hold them all: a short window
    // reads its few recent lines through the index of the sub-order, a long one every line in
    // the table's order (a lookup of each would cost more than the read of all).
    qint64 firstSubOrder = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i < orders.size(); ++i) {
        const LocalOrder &o = orders[i];
        if (o.present && o.sold && (o.placed || o.paid))
            firstSubOrder = std::min(firstSubOrder, subOrderIds[i]);
    }
    const size_t linesAfter =
        size_t(std::count_if(subOrderIds.begin(), subOrderIds.end(), [&](qint64 id) { return id >= firstSubOrder; }));
    const bool fewLines = linesAfter * 4 < subOrderIds.size();
    if (firstSubOrder != std::numeric_limits<qint64>::max() &&
        !scan(fewLines
                  ? "SELECT sub_order_id,product_id,product_title_snapshot,sku_snapshot,quantity,line_total_amount,"
                    "COALESCE(unit_cost_snapshot,0)*quantity,commission_amount,unit_cost_snapshot IS NULL "
                    "FROM shop_order_items INDEXED BY idx_shop_order_items_sub_order WHERE sub_order_id>=?"
                  : "SELECT sub_order_id,product_id,product_title_snapshot,sku_snapshot,quantity,line_total_amount,"
                    "COALESCE(unit_cost_snapshot,0)*quantity,commission_amount,unit_cost_snapshot IS NULL "
                    "FROM shop_order_items WHERE +sub_order_id>=?",
              {firstSubOrder}, QStringLiteral("گزارش کالاهای پرفروش ناموفق بود: "), [&](const StatementRow &r) {
                  const int index = orderBySubOrder.find(r.integer(0));
                  if (index < 0)
                      return;
                  const LocalOrder &o = orders[size_t(index)];
                  if (!o.present || !o.sold || !(o.placed || o.paid))
                      return;
                  const qint64 amount = r.integer(5);
                  if (o.placed) {
                      const QByteArrayView title = r.utf8(2), sku = r.utf8(3);
                      const auto first = firstOfProduct.try_emplace(r.integer(1), -1).first;
                      int at = first->second;
                      while (at >= 0 && !sellerGroups[size_t(at)].holds(title, sku, o.currency))
                          at = sellerGroups[size_t(at)].next;
                      if (at < 0) {
                          sellerGroups.push_back({title.toByteArray(), sku.toByteArray(), o.currency, first->second});
                          at = first->second = int(sellerGroups.size() - 1);
                      }
                      sellerGroups[size_t(at)].quantity += r.integer(4);
                      sellerGroups[size_t(at)].amount += amount;
                  }
                  if (o.paid) {
                      Margin &m = margins[o.currency];
                      m.seen = true;
                      m.sales += amount - allocatedDiscount(o, amount);
                      m.cost += r.integer(6);
                      m.commissions += r.integer(7);
                      m.missing += r.integer(8);
                  }
              }))
        return failure;

    std::sort(sellerGroups.begin(), sellerGroups.end(),
              [&](const BestSeller &a, const BestSeller &b) { return a.sameAs(b, currencies) < 0; });
    std::vector<BestSeller> best;
    for (BestSeller &g : sellerGroups) {
        if (!best.empty() && best.back().sameAs(g, currencies) == 0) {
            best.back().quantity += g.quantity;
            best.back().amount += g.amount;
        } else {
            best.push_back(std::move(g));
        }
    }
    const size_t shown = std::min<size_t>(best.size(), 8);
    std::partial_sort(best.begin(), best.begin() + shown, best.end(), [&](const BestSeller &a, const BestSeller &b) {
        if (a.quantity != b.quantity)
            return a.quantity > b.quantity;
        if (a.amount != b.amount)
            return a.amount > b.amount;
        return a.sameAs(b, currencies) < 0;
    });
    QJsonArray bestSellers;
    for (size_t i = 0; i < shown; ++i)
        bestSellers.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(best[i].title)},
                                       {QStringLiteral("sku"), QString::fromUtf8(best[i].sku)},
                                       {QStringLiteral("quantity"), best[i].quantity},
                                       {QStringLiteral("salesAmount"), best[i].amount},
                                       {QStringLiteral("currencyCode"), currencies.text(best[i].currency)}});

    QJsonArray grossProfit;
    bool allAvailable = true;
    for (const int currency : currencies.inOrder()) {
        const Margin &m = margins[currency];
        if (!m.seen)
            continue;
        const qint64 refunds = profitRefunds.value(currencies.text(currency), 0);
        QJsonObject element{{QStringLiteral("currencyCode"), currencies.text(currency)},
                            {QStringLiteral("salesAfterDiscount"), m.sales},
                            {QStringLiteral("costOfGoods"), m.cost},
                            {QStringLiteral("commissions"), m.commissions},
                            {QStringLiteral("processedRefunds"), refunds},
                            {QStringLiteral("missingCostItemCount"), m.missing},
                            {QStringLiteral("available"), m.missing == 0}};
        if (m.missing == 0)
            element.insert(QStringLiteral("grossProfit"), m.sales - refunds - m.commissions - m.cost);
        else
            allAvailable = false;
        grossProfit.append(element);
    }

    report.insert(QStringLiteral("currencyTotals"), currencyTotals);
    report.insert(QStringLiteral("dailyRevenue"), dailyRevenue);
    report.insert(QStringLiteral("outstandingTotals"), outstanding);
    report.insert(QStringLiteral("bestSellers"), bestSellers);
    report.insert(QStringLiteral("stockAlerts"), stockAlerts);
    report.insert(QStringLiteral("grossProfitTotals"), grossProfit);
    report.insert(QStringLiteral("profitAvailable"), !grossProfit.isEmpty() && allAvailable);
    report.insert(QStringLiteral("profitNote"), QString::fromUtf8(kProfitNote));
    return report;
}

} // namespace Shop
