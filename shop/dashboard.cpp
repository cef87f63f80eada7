#include "dashboard.h"

#include "base/clock.h"
#include "dashboardfigures.h"
#include "dashboardledger.h"
#include "ledgerreading.h"

#include <QHash>

namespace Shop {

namespace {

const char kProfitNote[] = "سود ناخالص پس از تخصیص تخفیف سفارش، بهای تمام\u200cشده ثبت\u200cشده، کمیسیون و "
                           "بازپرداخت\u200cهای انجام\u200cشده محاسبه شده است؛ هزینه\u200cهای عملیاتی و هزینه ارسال در "
                           "آن نیست. سفارش\u200cهای قدیمی یا کالاهای فاقد بهای تمام\u200cشده از محاسبه سود همان واحد "
                           "پول خارج می\u200cشوند.";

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
    LedgerReading reading(m_context, seller);
    // The same file and tables, with rows changed since: only the orders changed are read again.
    if (kept && state.sameFile(m_ledgerState)) {
        if (reading.readChangesAgain(*m_ledger)) {
            m_ledgerState = state;
            return m_ledger;
        }
        // Half read again, the reading holds neither state.
        m_ledger.reset();
        if (!reading.failure().isEmpty()) {
            *failure = reading.failure();
            return {};
        }
    }
    auto fresh = std::make_shared<DashboardLedger>();
    fresh->earliest = since;
    if (!reading.read(*fresh)) {
        *failure = reading.failure();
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
    DashboardWindow window{now - qint64(days) * 86400, now, {}, {}};
    QJsonObject report{{QStringLiteral("ok"), true},
                       {QStringLiteral("days"), days},
                       {QStringLiteral("generatedAt"), now},
                       {QStringLiteral("since"), window.since}};
    QJsonObject failure;
    const std::shared_ptr<const DashboardLedger> kept = ledger(seller, window.since, &failure);
    if (!kept)
        return failure;
    const DashboardLedger &l = *kept;
    DashboardFigures figures(m_context, l, seller);
    report.insert(QStringLiteral("ordersTotal"), figures.placeOrders(window));
    report.insert(QStringLiteral("ordersPendingPayment"), l.pendingPayment);
    report.insert(QStringLiteral("ordersToProcess"), l.toProcess);
    report.insert(QStringLiteral("customersTotal"), l.customers);
    report.insert(QStringLiteral("productsPublished"), l.published);
    report.insert(QStringLiteral("receiptsPending"), l.receiptsPending);
    report.insert(QStringLiteral("lowStockCount"), l.lowStock);
    report.insert(QStringLiteral("outOfStockCount"), l.outOfStock);

    QHash<QString, qint64> profitRefunds;
    if (!figures.collectMoney(window, report, profitRefunds))
        return figures.failure();
    report.insert(QStringLiteral("outstandingTotals"), figures.outstandingTotals());
    report.insert(QStringLiteral("bestSellers"), figures.bestSellers(window));
    report.insert(QStringLiteral("stockAlerts"), l.stockAlerts);
    bool allAvailable = true;
    const QJsonArray profit = figures.grossProfit(window, profitRefunds, &allAvailable);
    report.insert(QStringLiteral("grossProfitTotals"), profit);
    report.insert(QStringLiteral("profitAvailable"), !profit.isEmpty() && allAvailable);
    report.insert(QStringLiteral("profitNote"), QString::fromUtf8(kProfitNote));
    return report;
}

} // namespace Shop
