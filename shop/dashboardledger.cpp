/*
 * Adds rows to the dashboard's counters, per-currency unpaid sums and per-order line sums, and
 * takes an order's share out again when it is read anew. Payments and sales refer to orders and
 * groups by position, so those positions must stay put. An order has to be taken before its
 * payments and lines, because takePayment reads its sold state and takeLine its subtotal and
 * discount. For an order read again, withdrawOrder clears its counts and leaveBehind detaches its
 * old payments and lines before the new ones are taken.
 */
#include "dashboardledger.h"

#include <limits>

namespace Shop {

using namespace Ledger;

namespace {

struct OrderStatus
{
    bool pendingPayment = false;
    bool toProcess = false; // paid, not yet shipped to the end
    bool sold = false;
};

// A status not named here leaves all three flags false. "shipped" is both to process and sold,
// while "completed" is only sold.
OrderStatus orderStatus(QByteArrayView status)
{
    OrderStatus s;
    s.pendingPayment = status == "pending_payment";
    s.toProcess = status == "paid" || status == "processing" || status == "shipped";
    s.sold = s.toProcess || status == "completed";
    return s;
}

// The order's discount shared out to a line by its part of the subtotal, rounded and made
// whole as the database's CAST(ROUND(discount*1.0*line/subtotal) AS INTEGER) does.
qint64 allocatedDiscount(qint64 subtotal, qint64 discount, qint64 line)
{
    // Without a positive subtotal there is no proportion to share by, and the division below is
    // avoided.
    if (subtotal <= 0)
        return 0;
    // With a subtotal of 300, a discount of 50 and a line of 100 the share is 16.67, which becomes
    // 17.
    double share = double(discount) * double(line) / double(subtotal);
    // As a double this literal is 2^63, one more than qint64 can hold, so a share that reaches it
    // must not be cast.
    constexpr double kLargest = 9223372036854775807.0;
    // Halves round away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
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

} // namespace

// Adds to the counters without looking at what the position held, so an order already taken must
// go through withdrawOrder first. The customer is only stored here; counting it is left to
// addCustomer.
void DashboardLedger::takeOrder(int index, const StatementRow &r, int first)
{
    KeptOrder &o = orders[size_t(index)];
    const int currency = currencies.indexOf(r.utf8(first));
    // Payments number currencies too without growing this list, so it can be several entries
    // short; the new entries start at zero.
    if (size_t(currency) >= unpaid.size())
        unpaid.resize(currency + 1);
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
        ++pendingPayment;
        ++unpaid[currency].first;
        unpaid[currency].second += o.total;
    }
    toProcess += o.toProcess;
}

void DashboardLedger::takePayment(int index, const StatementRow &r, const qint64 *refunds)
{
    KeptOrder &o = orders[size_t(index)];
    // A payment whose time is NULL, text or a blob can never fall in a window, so it is dropped
    // before it can mark the order as collected.
    const int timeType = r.type(3);
    if (timeType != SQLITE_INTEGER && timeType != SQLITE_FLOAT)
        return;
    const QByteArrayView status = r.utf8(5);
    const bool collected = status == "verified" || status == "refunded";
    if (!collected && !o.sold)
        return;
    if (collected)
        o.collected = true;
    // A null refunds pointer means no processed refunds, while a pointer to 0 still marks the
    // payment as refunded.
    payments.push_back({index, currencies.indexOf(r.utf8(2)), collected, refunds != nullptr, PaidTime::of(r, 3),
                        r.integer(3), r.integer(4), refunds ? *refunds : 0});
}

bool DashboardLedger::linesCount(const KeptOrder &o) const
{
    // The open upper end leaves "placed at or after earliest" as the test. An order without a
    // numeric time passes only through its collected payment.
    return o.present && o.sold && (o.collected || o.placedAt.within(earliest, std::numeric_limits<qint64>::max()));
}

void DashboardLedger::takeLine(int index, int group, const StatementRow &r, int first)
{
    KeptOrder &o = orders[size_t(index)];
    const qint64 amount = r.integer(first + 4);
    sales.push_back({index, group, r.integer(first + 3), amount});
    ++o.lines;
    // The sale above keeps the full line amount; the order's sum takes it after the discount. With
    // a subtotal of 300 and a discount of 30, a line of 100 adds 90.
    o.sales += amount - allocatedDiscount(o.subtotal, o.discount, amount);
    o.cost += r.integer(first + 5);
    o.commissions += r.integer(first + 6);
    // A line without a unit cost adds 0 to cost and 1 here, so the order's cost is complete only
    // while this is 0.
    o.missingCost += r.integer(first + 7);
}

void DashboardLedger::addCustomer(qint64 customer)
{
    // The list holds one entry per order, repeats included. With 3, 7, 7 the distinct count is 2;
    // another 7 leaves it, a 5 makes it 3. The count is settled before the insert, which
    // invalidates the iterator.
    const auto at = std::lower_bound(customerIds.begin(), customerIds.end(), customer);
    customers += at == customerIds.end() || *at != customer;
    customerIds.insert(at, customer);
}

void DashboardLedger::removeCustomer(qint64 customer)
{
    const auto at = std::lower_bound(customerIds.begin(), customerIds.end(), customer);
    if (at == customerIds.end() || *at != customer)
        return;
    // The entry found is the first of its equals, so a repeat would follow directly: the distinct
    // count falls only when none does.
    const auto next = customerIds.erase(at);
    customers -= next == customerIds.end() || *next != customer;
}

// Searches the sorted first part by halves and the later groups one by one. A new group goes at
// the end and is not sorted in, because sales hold group positions.
int DashboardLedger::groupOf(QByteArrayView title, QByteArrayView sku, int currency)
{
    BestSeller probe{title.toByteArray(), sku.toByteArray(), currency, -1};
    const auto sortedEnd = groups.begin() + qsizetype(sortedGroups);
    const auto found =
        std::lower_bound(groups.begin(), sortedEnd, probe,
                         [&](const BestSeller &a, const BestSeller &b) { return a.sameAs(b, currencies) < 0; });
    if (found != sortedEnd && found->sameAs(probe, currencies) == 0)
        return int(found - groups.begin());
    for (size_t at = sortedGroups; at < groups.size(); ++at) {
        if (groups[at].holds(title, sku, currency))
            return int(at);
    }
    groups.push_back(std::move(probe));
    return int(groups.size() - 1);
}

void DashboardLedger::withdrawOrder(int index)
{
    KeptOrder &o = orders[size_t(index)];
    if (o.present) {
        if (o.pendingPayment) {
            --pendingPayment;
            --unpaid[size_t(o.currency)].first;
            unpaid[size_t(o.currency)].second -= o.total;
        }
        toProcess -= o.toProcess;
        receiptsPending -= o.receiptsPending;
        removeCustomer(o.customer);
    }
    // Blanking the order also clears present, so a second withdrawal subtracts nothing.
    o = KeptOrder();
}

// Marks are by order position, so new payments and lines of a marked order must be taken only
// afterwards, or they would be detached too. Entries already at -1 are passed over and not counted
// twice.
void DashboardLedger::leaveBehind(const std::vector<char> &withdrawn)
{
    for (KeptPayment &p : payments) {
        if (p.order >= 0 && withdrawn[size_t(p.order)]) {
            p.order = -1;
            ++leftPayments;
        }
    }
    for (KeptSale &s : sales) {
        if (s.order >= 0 && withdrawn[size_t(s.order)]) {
            s.order = -1;
            ++leftSales;
        }
    }
    // Detached entries are erased only once they are more than half: 5 of 10 stay, 6 of 10 go.
    if (leftPayments * 2 > payments.size()) {
        std::erase_if(payments, [](const KeptPayment &p) { return p.order < 0; });
        leftPayments = 0;
    }
    if (leftSales * 2 > sales.size()) {
        std::erase_if(sales, [](const KeptSale &s) { return s.order < 0; });
        leftSales = 0;
    }
}

} // namespace Shop
