#pragma once

#include <QJsonObject>

namespace Shop {

class Context;

// The local store's sales dashboard over the last `days` days: counters, money collected per
// currency (and per local day), unpaid totals, best sellers, stock alerts and gross profit.
// The database aggregates every figure, each table read once where one pass serves several
// figures; money of different currencies is never added up.
class Dashboard
{
public:
    explicit Dashboard(Context &context) : m_context(context) {}

    QJsonObject report(int days);

private:
    Context &m_context;
};

} // namespace Shop
