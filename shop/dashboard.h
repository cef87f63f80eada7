#pragma once

#include <QJsonObject>

namespace Shop {

class Context;

// The local store's sales dashboard over the last `days` days: counters, money collected per
// currency (and per local day), unpaid totals, best sellers, stock alerts and gross profit.
// Each table is read once for all the figures it serves and the figures are summed as the rows
// come, rather than grouped by the database (whose grouping sorts every row); money of
// different currencies is never added up.
class Dashboard
{
public:
    explicit Dashboard(Context &context) : m_context(context) {}

    QJsonObject report(int days);

private:
    Context &m_context;
};

} // namespace Shop
