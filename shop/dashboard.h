#pragma once

#include "shopcontext.h"

#include <QJsonObject>
#include <memory>

namespace Shop {

struct DashboardLedger;

// The local store's sales dashboard over the last `days` days: counters, money collected per
// currency (and per local day), unpaid totals, best sellers, stock alerts and gross profit.
// Each table is read once for all the figures it serves and the figures are summed as the rows
// come, rather than grouped by the database (whose grouping sorts every row); money of
// different currencies is never added up. What was read is kept, so that a report again, or
// over a window that starts no earlier, reads only the local dates of its days while the file
// stays as it was, and after a change only the orders that the change marks name.
class Dashboard
{
public:
    explicit Dashboard(Context &context);
    ~Dashboard();

    static constexpr int kLongestWindowDays = 365;

    QJsonObject report(int days);

private:
    // The kept reading when it holds the window from since on, or one read afresh for it; null
    // with the failure answer in *failure.
    std::shared_ptr<const DashboardLedger> ledger(int seller, qint64 since, QJsonObject *failure);

    Context &m_context;
    std::shared_ptr<DashboardLedger> m_ledger;
    FileState m_ledgerState;
    int m_ledgerSeller = 0;
};

} // namespace Shop
