#pragma once

#include <QJsonObject>

namespace Shop {

class Context;

// The checkout's sweep: stock held for unpaid orders goes back when its time is over, and
// orders whose payment time is over (holding no live reservation) expire with their open
// payments and pending receipts.
class Reservations
{
public:
    explicit Reservations(Context &context) : m_context(context) {}

    // {ok:true, expiredCount, expiredOrders} or, after a rollback, {ok:false, error}.
    QJsonObject expire();

private:
    Context &m_context;
};

} // namespace Shop
