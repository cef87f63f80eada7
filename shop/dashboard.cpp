#include "dashboard.h"

#include "base/clock.h"
#include "database/statementrows.h"
#include "shopcontext.h"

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

// The position of each of a list of row ids: a table of the id range where the ids lie
// close together (as the ids the database hands out do), a hash of them otherwise (and of
// the ids added later beyond the table's range).
class IdIndex
{
public:
    IdIndex() = default;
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
            if (at < m_dense.size())
                return m_dense[size_t(at)];
        }
        if (m_sparse.empty())
            return -1;
        const auto found = m_sparse.find(id);
        return found == m_sparse.end() ? -1 : found->second;
    }
    // One more id, not yet in the index.
    void add(qint64 id, int position)
    {
        if (!m_dense.empty() && id >= m_first) {
            const quint64 at = quint64(id) - quint64(m_first);
            // New ids follow the highest: the table grows by a little at a time.
            if (at < m_dense.size() + 4096) {
                if (at >= m_dense.size())
                    m_dense.resize(size_t(at) + 1, -1);
                m_dense[size_t(at)] = position;
                return;
            }
        }
        m_sparse[id] = position;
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

// A time as a row holds it, compared with the window as the database compares a column's value
// with two whole numbers (value>=since AND value<=now): NULL is never within, and a text or a
// blob sorts above every number.
struct Moment
{
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;

    static Moment of(const StatementRow &row, int column)
    {
        Moment m;
        m.type = row.type(column);
        if (m.type == SQLITE_INTEGER)
            m.integer = row.integer(column);
        else if (m.type == SQLITE_FLOAT)
            m.real = row.real(column);
        return m;
    }
    bool within(qint64 since, qint64 now) const
    {
        switch (type) {
        case SQLITE_INTEGER:
            return integer >= since && integer <= now;
        case SQLITE_FLOAT:
            return real >= double(since) && real <= double(now);
        default:
            return false;
        }
    }
};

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
qint64 allocatedDiscount(qint64 subtotal, qint64 discount, qint64 line)
{
    if (subtotal <= 0)
        return 0;
    double share = double(discount) * double(line) / double(subtotal);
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

// A local order as every report reads it, whatever its window: the order's time and state and
// the sums of its lines (sales after the order's discount, cost, commissions, lines without a
// cost).
// A local order as every report reads it, whatever its window: the order's time and state,
// what it adds to the counters, and the sums of its lines (sales after the order's discount,
// cost, commissions, lines without a cost).
struct KeptOrder
{
    bool present = false; // its row was read
    bool sold = false;
    bool pendingPayment = false;
    bool toProcess = false;
    bool collected = false; // it has a collected payment from the ledger's earliest start on
    int currency = 0;
    qint64 subOrder = 0; // the local seller's sub-order
    qint64 customer = 0;
    qint64 total = 0, subtotal = 0, discount = 0;
    qint64 receiptsPending = 0;
    Moment placedAt;
    int lines = 0;
    qint64 sales = 0, cost = 0, commissions = 0, missingCost = 0;
};

// A payment of a local order that a window can count: collected, or of a sold order. An
// order read again leaves its earlier payments and lines behind with order -1.
struct KeptPayment
{
    int order;
    int currency;
    bool collected;
    bool refunded; // it has processed refunds
    PaidTime time;
    qint64 wholeTime; // the time as a whole number, as SQLite converts it
    qint64 amount;
    qint64 refunds;
};

// A line of a sold local order, under its best seller's group.
struct KeptSale
{
    int order;
    int group;
    qint64 quantity, amount;
};

// What the window's figures are made of.
struct Window
{
    qint64 since, now;
    std::vector<char> placed, paid; // per order: placed, and a collected payment, in the window
};

} // namespace

// Everything a report reads of the file that does not depend on its window; a report in the
// same state of the file reuses it and reads nothing more than the local dates of its days.
// After a change it reads again only the orders that the file's change marks name (the shop's
// tables mark every order whose rows were written, and the catalogue), and keeps the rest.
struct DashboardLedger
{
    // The start of the window it was read for: the payments and lines it holds are those of
    // this time on.
    qint64 earliest = 0;
    qint64 lastChange = 0; // the highest change mark it holds
    Currencies currencies;
    std::vector<KeptOrder> orders; // in the order of the local seller's sub-orders, then as added
    IdIndex orderById;
    std::vector<KeptPayment> payments;
    std::vector<KeptSale> sales;
    size_t leftPayments = 0, leftSales = 0; // those of orders read again
    // One per title, SKU and currency: those of the first reading in their sorted order, then
    // those that orders read again brought.
    std::vector<BestSeller> groups;
    size_t sortedGroups = 0;
    qint64 pendingPayment = 0, toProcess = 0, receiptsPending = 0;
    std::vector<qint64> customerIds;               // of every local order, sorted
    qint64 customers = 0;                          // the distinct ones among them
    std::vector<std::pair<qint64, qint64>> unpaid; // count and amount of unpaid orders per currency
    qint64 published = 0, lowStock = 0, outOfStock = 0;
    QJsonArray stockAlerts;
};

namespace {

// The reads of one report on the shop's connection; the first failure is kept as the answer.
class Reads
{
public:
    explicit Reads(Context &context) : m_context(context) {}

    QJsonObject failure;

    // Steps one statement kept on the connection with the values bound in order, handing each
    // row to row; false (with the failure answer in failure) when it fails.
    template <typename Row>
    bool scan(const char *sql, const QVariantList &values, const QString &message, const Row &row)
    {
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
    }

    // The same through Qt's layer, for a statement read seldom.
    template <typename Row>
    bool rows(const char *sql, const QVariantList &values, const QString &message, const Row &row)
    {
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
    }

private:
    Context &m_context;
};

QString counterFailure()
{
    return QStringLiteral("محاسبه شاخص\u200cهای داشبورد ناموفق بود: ");
}

QString moneyFailure()
{
    return QStringLiteral("گزارش مبالغ دریافتی ناموفق بود: ");
}

QString linesFailure()
{
    return QStringLiteral("گزارش کالاهای پرفروش ناموفق بود: ");
}

// The columns of an order that a reading keeps, after its id.
#define ORDER_COLUMNS "currency_code,created_at,status,total_amount,customer_id,subtotal_amount,discount_amount"
// The columns of a line that a reading keeps, after its sub-order.
#define LINE_COLUMNS                                                                                                   \
    "product_id,product_title_snapshot,sku_snapshot,quantity,line_total_amount,"                                       \
    "COALESCE(unit_cost_snapshot,0)*quantity,commission_amount,unit_cost_snapshot IS NULL"

// The order's row (its columns from `first` on, as ORDER_COLUMNS lists them) at its position,
// added to the counters.
void takeOrder(DashboardLedger &ledger, int index, const StatementRow &r, int first)
{
    KeptOrder &o = ledger.orders[size_t(index)];
    const int currency = ledger.currencies.indexOf(r.utf8(first));
    if (size_t(currency) >= ledger.unpaid.size())
        ledger.unpaid.resize(currency + 1);
    const OrderStatus status = orderStatus(r.utf8(first + 2));
    o.present = true;
    o.sold = status.sold;
    o.pendingPayment = status.pendingPayment;
    o.toProcess = status.toProcess;
    o.currency = currency;
    o.placedAt = Moment::of(r, first + 1);
    o.total = r.integer(first + 3);
    o.customer = r.integer(first + 4);
    o.subtotal = r.integer(first + 5);
    o.discount = r.integer(first + 6);
    if (o.pendingPayment) {
        ++ledger.pendingPayment;
        ++ledger.unpaid[currency].first;
        ledger.unpaid[currency].second += o.total;
    }
    ledger.toProcess += o.toProcess;
}

// A payment's row (id, order, currency, time, amount, status) of the order at its position,
// with its processed refunds when it has any.
void takePayment(DashboardLedger &ledger, int index, const StatementRow &r, const qint64 *refunds)
{
    KeptOrder &o = ledger.orders[size_t(index)];
    const int timeType = r.type(3);
    if (timeType != SQLITE_INTEGER && timeType != SQLITE_FLOAT)
        return;
    const QByteArrayView status = r.utf8(5);
    const bool collected = status == "verified" || status == "refunded";
    if (!collected && !o.sold)
        return;
    if (collected)
        o.collected = true;
    ledger.payments.push_back({index, ledger.currencies.indexOf(r.utf8(2)), collected, refunds != nullptr,
                               PaidTime::of(r, 3), r.integer(3), r.integer(4), refunds ? *refunds : 0});
}

// Whether a window from the ledger's earliest start on can count the lines of the order: a
// sold one, placed or with a collected payment from then on.
bool linesCount(const DashboardLedger &ledger, const KeptOrder &o)
{
    return o.present && o.sold &&
           (o.collected || o.placedAt.within(ledger.earliest, std::numeric_limits<qint64>::max()));
}

// A line's row (its columns from `first` on, as LINE_COLUMNS lists them) of the order at its
// position, under the best seller's group at `group`.
void takeLine(DashboardLedger &ledger, int index, int group, const StatementRow &r, int first)
{
    KeptOrder &o = ledger.orders[size_t(index)];
    const qint64 amount = r.integer(first + 4);
    ledger.sales.push_back({index, group, r.integer(first + 3), amount});
    ++o.lines;
    o.sales += amount - allocatedDiscount(o.subtotal, o.discount, amount);
    o.cost += r.integer(first + 5);
    o.commissions += r.integer(first + 6);
    o.missingCost += r.integer(first + 7);
}

// The customer's order counted among the local orders' customers, or taken out of them.
void addCustomer(DashboardLedger &ledger, qint64 customer)
{
    const auto at = std::lower_bound(ledger.customerIds.begin(), ledger.customerIds.end(), customer);
    ledger.customers += at == ledger.customerIds.end() || *at != customer;
    ledger.customerIds.insert(at, customer);
}

void removeCustomer(DashboardLedger &ledger, qint64 customer)
{
    const auto at = std::lower_bound(ledger.customerIds.begin(), ledger.customerIds.end(), customer);
    if (at == ledger.customerIds.end() || *at != customer)
        return;
    const auto next = ledger.customerIds.erase(at);
    ledger.customers -= next == ledger.customerIds.end() || *next != customer;
}

// Every local order is read once, for the order counters, the unpaid totals and the customers.
// The figures are summed here rather than grouped by the database: its grouping sorts every
// row. The local seller's sub-orders come first (one per order at most), then every order in
// the file's order: a lookup of each order by its id would cost more than reading the orders
// of other sellers too.
bool readOrders(Reads &reads, int seller, DashboardLedger &ledger)
{
    std::vector<qint64> ids;
    if (!reads.scan("SELECT order_id,id FROM shop_sub_orders WHERE seller_id=?", {seller}, counterFailure(),
                    [&](const StatementRow &r) {
                        ids.push_back(r.integer(0));
                        ledger.orders.emplace_back().subOrder = r.integer(1);
                    }))
        return false;
    ledger.orderById = IdIndex(ids);
    ledger.customerIds.reserve(ids.size());
    if (!reads.scan("SELECT id," ORDER_COLUMNS " FROM shop_orders", {}, counterFailure(), [&](const StatementRow &r) {
            const int index = ledger.orderById.find(r.integer(0));
            if (index < 0)
                return;
            takeOrder(ledger, index, r, 1);
            ledger.customerIds.push_back(ledger.orders[size_t(index)].customer);
        }))
        return false;
    std::sort(ledger.customerIds.begin(), ledger.customerIds.end());
    for (size_t i = 0; i < ledger.customerIds.size(); ++i)
        ledger.customers += i == 0 || ledger.customerIds[i] != ledger.customerIds[i - 1];
    // The receipts waiting for review whose payment is of a local order.
    return reads.scan("SELECT p.order_id FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
                      "WHERE r.review_status='pending'",
                      {}, counterFailure(), [&](const StatementRow &r) {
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
bool readProducts(Reads &reads, int seller, DashboardLedger &ledger)
{
    ledger.published = ledger.lowStock = ledger.outOfStock = 0;
    ledger.stockAlerts = QJsonArray();
    if (!reads.scan("SELECT COUNT(*) FROM shop_products WHERE status='published' AND seller_id=?", {seller},
                    counterFailure(), [&](const StatementRow &r) { ledger.published = r.integer(0); }))
        return false;
    std::unordered_map<qint64, qint64> leastFree;
    if (!reads.scan("SELECT product_id,on_hand_qty-reserved_qty FROM shop_inventory", {}, counterFailure(),
                    [&](const StatementRow &r) {
                        const auto found = leastFree.try_emplace(r.integer(0), r.integer(1));
                        if (!found.second)
                            found.first->second = std::min(found.first->second, r.integer(1));
                    }))
        return false;
    std::vector<StockAlert> alerts;
    if (!reads.scan("SELECT id,title,sku FROM shop_products WHERE seller_id=? AND product_type='physical'", {seller},
                    counterFailure(), [&](const StatementRow &r) {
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
bool readPayments(Reads &reads, DashboardLedger &ledger)
{
    std::unordered_map<qint64, qint64> refunded; // processed refunds per payment
    if (!reads.scan("SELECT payment_id,SUM(amount) FROM shop_refunds WHERE status='processed' GROUP BY payment_id", {},
                    moneyFailure(), [&](const StatementRow &r) { refunded.emplace(r.integer(0), r.integer(1)); }))
        return false;
    // From the reading's earliest time on, through the index of the payment time, which holds
    // every column read: the bound above leaves out times that are no number, as a window does.
    return reads.scan("SELECT p.id,p.order_id,p.currency_code," PAID_TIME ",p.amount,p.status FROM shop_payments p "
                      "WHERE " PAID_TIME ">=? AND " PAID_TIME "<=?",
                      {ledger.earliest, std::numeric_limits<qint64>::max()}, moneyFailure(),
                      [&](const StatementRow &r) {
                          const int index = ledger.orderById.find(r.integer(1));
                          if (index < 0 || !ledger.orders[size_t(index)].present)
                              return;
                          const auto refund = refunded.find(r.integer(0));
                          takePayment(ledger, index, r, refund == refunded.end() ? nullptr : &refund->second);
                      });
}

// The local seller's lines of sold orders, each read once: each order's sums for the margin,
// and each line under its best seller's group (one title, SKU and currency). A line finds its
// product's groups by the product's id before their texts are compared, so that it costs no
// hashing of its texts; groups of one title, SKU and currency under several products are
// merged after.
bool readLines(Reads &reads, DashboardLedger &ledger)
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
        counted[i] = linesCount(ledger, ledger.orders[i]);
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
        reads.scan(fewLines ? "SELECT sub_order_id," LINE_COLUMNS " FROM shop_order_items INDEXED BY "
                              "idx_shop_order_items_sub_order WHERE sub_order_id>=?"
                            : "SELECT sub_order_id," LINE_COLUMNS " FROM shop_order_items WHERE +sub_order_id>=?",
                   {firstSubOrder}, linesFailure(), [&](const StatementRow &r) {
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
                       takeLine(ledger, index, at, r, 1);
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

// The highest change mark of the file.
bool readLastChange(Reads &reads, qint64 *last)
{
    return reads.scan("SELECT COALESCE(MAX(change_number),0) FROM shop_report_changes", {}, counterFailure(),
                      [&](const StatementRow &r) { *last = r.integer(0); });
}

// The mark is read before the rows: a write committed while they are read has a higher one,
// and its orders are read again by the next report.
bool readLedger(Reads &reads, int seller, DashboardLedger &ledger)
{
    return readLastChange(reads, &ledger.lastChange) && readOrders(reads, seller, ledger) &&
           readProducts(reads, seller, ledger) && readPayments(reads, ledger) && readLines(reads, ledger);
}

// The best seller's group of a title, SKU and currency, made when there is none yet.
int groupOf(DashboardLedger &ledger, QByteArrayView title, QByteArrayView sku, int currency)
{
    BestSeller probe{title.toByteArray(), sku.toByteArray(), currency, -1};
    const auto sortedEnd = ledger.groups.begin() + qsizetype(ledger.sortedGroups);
    const auto found =
        std::lower_bound(ledger.groups.begin(), sortedEnd, probe,
                         [&](const BestSeller &a, const BestSeller &b) { return a.sameAs(b, ledger.currencies) < 0; });
    if (found != sortedEnd && found->sameAs(probe, ledger.currencies) == 0)
        return int(found - ledger.groups.begin());
    for (size_t at = ledger.sortedGroups; at < ledger.groups.size(); ++at) {
        if (ledger.groups[at].holds(title, sku, currency))
            return int(at);
    }
    ledger.groups.push_back(std::move(probe));
    return int(ledger.groups.size() - 1);
}

// Takes what the order at the position added out of the ledger; its payments and lines are
// left behind by leaveBehind.
void withdrawOrder(DashboardLedger &ledger, int index)
{
    KeptOrder &o = ledger.orders[size_t(index)];
    if (o.present) {
        if (o.pendingPayment) {
            --ledger.pendingPayment;
            --ledger.unpaid[size_t(o.currency)].first;
            ledger.unpaid[size_t(o.currency)].second -= o.total;
        }
        ledger.toProcess -= o.toProcess;
        ledger.receiptsPending -= o.receiptsPending;
        removeCustomer(ledger, o.customer);
    }
    o = KeptOrder();
}

// Drops the payments and lines of the orders marked, and the dropped ones once they are many.
void leaveBehind(DashboardLedger &ledger, const std::vector<char> &withdrawn)
{
    for (KeptPayment &p : ledger.payments) {
        if (p.order >= 0 && withdrawn[size_t(p.order)]) {
            p.order = -1;
            ++ledger.leftPayments;
        }
    }
    for (KeptSale &s : ledger.sales) {
        if (s.order >= 0 && withdrawn[size_t(s.order)]) {
            s.order = -1;
            ++ledger.leftSales;
        }
    }
    if (ledger.leftPayments * 2 > ledger.payments.size()) {
        std::erase_if(ledger.payments, [](const KeptPayment &p) { return p.order < 0; });
        ledger.leftPayments = 0;
    }
    if (ledger.leftSales * 2 > ledger.sales.size()) {
        std::erase_if(ledger.sales, [](const KeptSale &s) { return s.order < 0; });
        ledger.leftSales = 0;
    }
}

// One order read again, as the first reading read it: its local sub-order, its row, its
// pending receipts, its payments from the earliest start on and, when they count, its lines.
bool readOrderAgain(Reads &reads, int seller, qint64 id, DashboardLedger &ledger)
{
    qint64 subOrder = 0;
    if (!reads.scan("SELECT id FROM shop_sub_orders WHERE seller_id=? AND order_id=?", {seller, id}, counterFailure(),
                    [&](const StatementRow &r) { subOrder = r.integer(0); }))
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
    if (!reads.scan("SELECT " ORDER_COLUMNS " FROM shop_orders WHERE id=?", {id}, counterFailure(),
                    [&](const StatementRow &r) { takeOrder(ledger, index, r, 0); }))
        return false;
    KeptOrder &o = ledger.orders[size_t(index)];
    if (!o.present)
        return true;
    addCustomer(ledger, o.customer);
    if (!reads.scan("SELECT COUNT(*) FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
                    "WHERE p.order_id=? AND r.review_status='pending'",
                    {id}, counterFailure(), [&](const StatementRow &r) { o.receiptsPending = r.integer(0); }))
        return false;
    ledger.receiptsPending += o.receiptsPending;
    if (!reads.scan("SELECT p.id,p.order_id,p.currency_code," PAID_TIME ",p.amount,p.status,(SELECT SUM(f.amount) "
                    "FROM shop_refunds f WHERE f.payment_id=p.id AND f.status='processed') FROM shop_payments p "
                    "WHERE p.order_id=? AND " PAID_TIME ">=? AND " PAID_TIME "<=?",
                    {id, ledger.earliest, std::numeric_limits<qint64>::max()}, moneyFailure(),
                    [&](const StatementRow &r) {
                        const qint64 refunds = r.integer(6);
                        takePayment(ledger, index, r, r.type(6) == SQLITE_NULL ? nullptr : &refunds);
                    }))
        return false;
    if (!linesCount(ledger, o))
        return true;
    return reads.scan("SELECT " LINE_COLUMNS " FROM shop_order_items WHERE sub_order_id=?", {subOrder}, linesFailure(),
                      [&](const StatementRow &r) {
                          takeLine(ledger, index, groupOf(ledger, r.utf8(1), r.utf8(2), o.currency), r, 0);
                      });
}

// The orders that the change marks after the ledger's name, read again; the catalogue too
// when it is marked. False with too many changes to read one by one (the caller reads all
// afresh) or when a read failed (then failure is set).
bool readChangesAgain(Reads &reads, int seller, DashboardLedger &ledger)
{
    constexpr size_t kMostOrders = 500;
    std::vector<qint64> changed;
    bool catalogue = false;
    qint64 last = ledger.lastChange;
    if (!reads.scan("SELECT order_id,change_number FROM shop_report_changes WHERE change_number>?", {ledger.lastChange},
                    counterFailure(), [&](const StatementRow &r) {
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
            withdrawOrder(ledger, index);
            withdrawn[size_t(index)] = 1;
        }
    }
    leaveBehind(ledger, withdrawn);
    for (const qint64 id : changed) {
        if (!readOrderAgain(reads, seller, id, ledger))
            return false;
    }
    if (catalogue && !readProducts(reads, seller, ledger))
        return false;
    ledger.lastChange = last;
    return true;
}

qint64 placeOrders(const DashboardLedger &ledger, Window &window)
{
    qint64 placed = 0;
    window.placed.assign(ledger.orders.size(), 0);
    for (size_t i = 0; i < ledger.orders.size(); ++i) {
        const KeptOrder &o = ledger.orders[i];
        window.placed[i] = o.present && o.placedAt.within(window.since, window.now);
        placed += window.placed[i];
    }
    return placed;
}

// The money collected in the window per currency and its refunds.
struct CurrencyMoney
{
    qint64 gross = 0, refunds = 0, soldRefunds = 0, collected = 0;
    bool soldRefundsSeen = false;
};

// The window's payments, summed per currency and local day; marks the orders with a payment
// collected in the window.
// The local date of a payment time costs more than the rest of its row, so it is taken once
// per day-long group: the payments are grouped by their time shifted by the offset from UTC
// at `now`, and a group whose first and last payment have that offset lies within one
// local date. Where the offset changed within the window (a daylight-saving switch), the
// days are grouped per payment instead.
bool collectMoney(Reads &reads, const DashboardLedger &ledger, int seller, Window &window, QJsonObject &report,
                  QHash<QString, qint64> &profitRefunds)
{
    qint64 offset = 0;
    if (!reads.scan("SELECT CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?",
                    {window.now, window.now}, moneyFailure(), [&](const StatementRow &r) { offset = r.integer(0); }))
        return false;
    window.paid.assign(ledger.orders.size(), 0);
    std::vector<DayGroup> groups;
    std::map<std::pair<int, qint64>, int> groupByKey;
    int lastGroup = -1;
    for (const KeptPayment &p : ledger.payments) {
        if (p.order < 0)
            continue;
        if (!(p.time.whole ? p.time.integer >= window.since && p.time.integer <= window.now
                           : p.time.real >= double(window.since) && p.time.real <= double(window.now)))
            continue;
        const bool sold = ledger.orders[size_t(p.order)].sold;
        if (p.collected)
            window.paid[size_t(p.order)] = 1;
        const std::pair<int, qint64> key{p.currency, (p.wholeTime + offset + 8640000000000) / 86400};
        // Payments come mostly in time order: the group of the one before is most often theirs.
        if (lastGroup < 0 || groups[lastGroup].key != key) {
            const auto found = groupByKey.try_emplace(key, int(groups.size()));
            if (found.second)
                groups.push_back({key, p.time, p.time});
            lastGroup = found.first->second;
        }
        DayGroup &g = groups[lastGroup];
        if (p.time.order() < g.first.order())
            g.first = p.time;
        if (p.time.order() > g.last.order())
            g.last = p.time;
        if (p.collected) {
            g.gross += p.amount;
            ++g.collected;
            g.refunds += p.refunds;
        }
        if (sold && p.refunded) {
            g.soldRefunds += p.refunds;
            g.soldRefundsSeen = true;
        }
    }

    const Currencies &currencies = ledger.currencies;
    std::vector<CurrencyMoney> money(currencies.size());
    std::vector<std::pair<QByteArray, const DayGroup *>> revenueDays;
    bool oneOffset = true;
    for (const DayGroup &g : groups) {
        QByteArray day;
        bool sameOffset = false;
        const QVariant first = g.first.value(), last = g.last.value();
        if (!reads.scan("SELECT strftime('%Y-%m-%d',datetime(?,'unixepoch','localtime')),"
                        "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=? AND "
                        "CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?=?",
                        {first, first, first, offset, last, last, offset}, moneyFailure(), [&](const StatementRow &r) {
                            day = r.utf8(0).toByteArray();
                            sameOffset = r.integer(1) != 0;
                        }))
            return false;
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
    } else if (!reads.rows("SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                           ",'unixepoch','localtime')) AS day,SUM(p.amount) "
                           "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                           "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME
                           "<=? AND " LOCAL_ORDER " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                           {window.since, window.now, seller}, QStringLiteral("محاسبه روند روزانه فروش ناموفق بود: "),
                           [&](const QSqlQuery &q) {
                               dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                               {QStringLiteral("day"), q.value(1).toString()},
                                                               {QStringLiteral("amount"), q.value(2).toLongLong()}});
                           })) {
        return false;
    }
    report.insert(QStringLiteral("currencyTotals"), currencyTotals);
    report.insert(QStringLiteral("dailyRevenue"), dailyRevenue);
    return true;
}

// The lines of sold orders placed in the window, summed per title, SKU and currency: the
// eight sold most, then by amount, then by their texts.
QJsonArray bestSellers(const DashboardLedger &ledger, const Window &window)
{
    struct Sum
    {
        qint64 quantity = 0, amount = 0;
        bool seen = false;
    };
    std::vector<Sum> sums(ledger.groups.size());
    for (const KeptSale &sale : ledger.sales) {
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
    std::partial_sort(sold.begin(), sold.begin() + shown, sold.end(), [&](int a, int b) {
        if (sums[size_t(a)].quantity != sums[size_t(b)].quantity)
            return sums[size_t(a)].quantity > sums[size_t(b)].quantity;
        if (sums[size_t(a)].amount != sums[size_t(b)].amount)
            return sums[size_t(a)].amount > sums[size_t(b)].amount;
        // The first reading's groups lie in the order of their texts; those added later do not.
        if (size_t(a) < ledger.sortedGroups && size_t(b) < ledger.sortedGroups)
            return a < b;
        return ledger.groups[size_t(a)].sameAs(ledger.groups[size_t(b)], ledger.currencies) < 0;
    });
    QJsonArray best;
    for (size_t i = 0; i < shown; ++i) {
        const BestSeller &g = ledger.groups[size_t(sold[i])];
        best.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(g.title)},
                                {QStringLiteral("sku"), QString::fromUtf8(g.sku)},
                                {QStringLiteral("quantity"), sums[size_t(sold[i])].quantity},
                                {QStringLiteral("salesAmount"), sums[size_t(sold[i])].amount},
                                {QStringLiteral("currencyCode"), ledger.currencies.text(g.currency)}});
    }
    return best;
}

// The margin per currency of the lines of sold orders with a payment collected in the window,
// less the refunds of sold orders' payments in the window; the gross profit only where every
// line has its cost. Sets profitAvailable.
QJsonArray grossProfit(const DashboardLedger &ledger, const Window &window, const QHash<QString, qint64> &profitRefunds,
                       bool *allAvailable)
{
    struct Margin
    {
        qint64 sales = 0, cost = 0, commissions = 0, missing = 0;
        bool seen = false;
    };
    std::vector<Margin> margins(ledger.currencies.size());
    for (size_t i = 0; i < ledger.orders.size(); ++i) {
        const KeptOrder &o = ledger.orders[i];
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
    for (const int currency : ledger.currencies.inOrder()) {
        const Margin &m = margins[currency];
        if (!m.seen)
            continue;
        const qint64 refunds = profitRefunds.value(ledger.currencies.text(currency), 0);
        QJsonObject element{{QStringLiteral("currencyCode"), ledger.currencies.text(currency)},
                            {QStringLiteral("salesAfterDiscount"), m.sales},
                            {QStringLiteral("costOfGoods"), m.cost},
                            {QStringLiteral("commissions"), m.commissions},
                            {QStringLiteral("processedRefunds"), refunds},
                            {QStringLiteral("missingCostItemCount"), m.missing},
                            {QStringLiteral("available"), m.missing == 0}};
        if (m.missing == 0)
            element.insert(QStringLiteral("grossProfit"), m.sales - refunds - m.commissions - m.cost);
        else
            *allAvailable = false;
        profit.append(element);
    }
    return profit;
}

// The unpaid orders' count and amount per currency.
QJsonArray outstandingTotals(const DashboardLedger &ledger)
{
    QJsonArray outstanding;
    for (const int currency : ledger.currencies.inOrder()) {
        if (size_t(currency) < ledger.unpaid.size() && ledger.unpaid[size_t(currency)].first > 0)
            outstanding.append(QJsonObject{{QStringLiteral("currencyCode"), ledger.currencies.text(currency)},
                                           {QStringLiteral("amount"), ledger.unpaid[size_t(currency)].second},
                                           {QStringLiteral("orderCount"), ledger.unpaid[size_t(currency)].first}});
    }
    return outstanding;
}

} // namespace

Dashboard::Dashboard(Context &context) : m_context(context)
{
}

Dashboard::~Dashboard() = default;

std::shared_ptr<const DashboardLedger> Dashboard::ledger(int seller, qint64 since, QJsonObject *failure)
{
    const FileState state = m_context.fileState();
    // The kept reading holds every time from its earliest on: a window that starts before it
    // (a longer one, or a clock set back) needs a reading of its own.
    const bool kept = m_ledger && m_ledgerSeller == seller && since >= m_ledger->earliest;
    if (kept && state == m_ledgerState)
        return m_ledger;
    Reads reads(m_context);
    // The same file and tables, with rows changed since: only the orders changed are read again.
    if (kept && state.sameFile(m_ledgerState)) {
        if (readChangesAgain(reads, seller, *m_ledger)) {
            m_ledgerState = state;
            return m_ledger;
        }
        // Half read again, the reading holds neither state.
        m_ledger.reset();
        if (!reads.failure.isEmpty()) {
            *failure = reads.failure;
            return {};
        }
    }
    auto fresh = std::make_shared<DashboardLedger>();
    fresh->earliest = since;
    if (!readLedger(reads, seller, *fresh)) {
        *failure = reads.failure;
        return {};
    }
    // Read inside a transaction, it may hold rows that a rollback takes back: not kept, and a
    // reading kept from before stays for the reports after the transaction.
    if (state.known()) {
        m_ledger = fresh;
        m_ledgerState = state;
        m_ledgerSeller = seller;
    }
    return fresh;
}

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
    days = qBound(1, days, kLongestWindowDays);
    Window window{now - qint64(days) * 86400, now, {}, {}};
    QJsonObject report{{QStringLiteral("ok"), true},
                       {QStringLiteral("days"), days},
                       {QStringLiteral("generatedAt"), now},
                       {QStringLiteral("since"), window.since}};
    QJsonObject failure;
    const std::shared_ptr<const DashboardLedger> kept = ledger(seller, window.since, &failure);
    if (!kept)
        return failure;
    const DashboardLedger &l = *kept;
    report.insert(QStringLiteral("ordersTotal"), placeOrders(l, window));
    report.insert(QStringLiteral("ordersPendingPayment"), l.pendingPayment);
    report.insert(QStringLiteral("ordersToProcess"), l.toProcess);
    report.insert(QStringLiteral("customersTotal"), l.customers);
    report.insert(QStringLiteral("productsPublished"), l.published);
    report.insert(QStringLiteral("receiptsPending"), l.receiptsPending);
    report.insert(QStringLiteral("lowStockCount"), l.lowStock);
    report.insert(QStringLiteral("outOfStockCount"), l.outOfStock);

    Reads reads(m_context);
    QHash<QString, qint64> profitRefunds;
    if (!collectMoney(reads, l, seller, window, report, profitRefunds))
        return reads.failure;
    report.insert(QStringLiteral("outstandingTotals"), outstandingTotals(l));
    report.insert(QStringLiteral("bestSellers"), bestSellers(l, window));
    report.insert(QStringLiteral("stockAlerts"), l.stockAlerts);
    bool allAvailable = true;
    const QJsonArray profit = grossProfit(l, window, profitRefunds, &allAvailable);
    report.insert(QStringLiteral("grossProfitTotals"), profit);
    report.insert(QStringLiteral("profitAvailable"), !profit.isEmpty() && allAvailable);
    report.insert(QStringLiteral("profitNote"), QString::fromUtf8(kProfitNote));
    return report;
}

} // namespace Shop
