#pragma once

#include "database/statementrows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QVariant>
#include <algorithm>
#include <sqlite3.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Shop {

// What the dashboard's ledger keeps of the rows it read.
namespace Ledger {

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

} // namespace Ledger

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
    Ledger::Currencies currencies;
    std::vector<Ledger::KeptOrder> orders; // in the order of the local seller's sub-orders, then as added
    Ledger::IdIndex orderById;
    std::vector<Ledger::KeptPayment> payments;
    std::vector<Ledger::KeptSale> sales;
    size_t leftPayments = 0, leftSales = 0; // those of orders read again
    // One per title, SKU and currency: those of the first reading in their sorted order, then
    // those that orders read again brought.
    std::vector<Ledger::BestSeller> groups;
    size_t sortedGroups = 0;
    qint64 pendingPayment = 0, toProcess = 0, receiptsPending = 0;
    std::vector<qint64> customerIds;               // of every local order, sorted
    qint64 customers = 0;                          // the distinct ones among them
    std::vector<std::pair<qint64, qint64>> unpaid; // count and amount of unpaid orders per currency
    qint64 published = 0, lowStock = 0, outOfStock = 0;
    QJsonArray stockAlerts;

    // The order's row (its columns from `first` on, as ORDER_COLUMNS lists them) at its
    // position, added to the counters.
    void takeOrder(int index, const StatementRow &r, int first);
    // A payment's row (id, order, currency, time, amount, status) of the order at its position,
    // with its processed refunds when it has any.
    void takePayment(int index, const StatementRow &r, const qint64 *refunds);
    // Whether a window from the earliest start on can count the lines of the order: a sold
    // one, placed or with a collected payment from then on.
    bool linesCount(const Ledger::KeptOrder &o) const;
    // A line's row (its columns from `first` on, as LINE_COLUMNS lists them) of the order at its
    // position, under the best seller's group at `group`.
    void takeLine(int index, int group, const StatementRow &r, int first);
    // The customer's order counted among the local orders' customers, or taken out of them.
    void addCustomer(qint64 customer);
    void removeCustomer(qint64 customer);
    // The best seller's group of a title, SKU and currency, made when there is none yet.
    int groupOf(QByteArrayView title, QByteArrayView sku, int currency);
    // Takes what the order at the position added out of the counters; its payments and lines
    // are left behind by leaveBehind.
    void withdrawOrder(int index);
    // Drops the payments and lines of the orders marked, and the dropped ones once they are many.
    void leaveBehind(const std::vector<char> &withdrawn);
};

} // namespace Shop
