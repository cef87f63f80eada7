#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace Shop {

class Context;

// The checkout's sweep: stock held for unpaid orders goes back when its time is over, and
// orders whose payment time is over (holding no live reservation) expire with their open
// payments and pending receipts. An order whose receipt waits for the operator's review is
// neither released nor expired: the customer has paid as far as they can tell, and the
// review decides.
class Reservations
{
public:
    explicit Reservations(Context &context) : m_context(context) {}

    // An order the sweep expired, with what its customer is told through.
    struct Expired
    {
        qint64 orderId = 0;
        QString orderNumber;
        QString chatId; // empty when the customer's private chat is not known
    };

    // {ok:true, expiredCount, expiredOrders} or, after a rollback, {ok:false, error}. The
    // orders expired by a successful sweep are appended to *expired.
    QJsonObject expire(QList<Expired> *expired = nullptr);

private:
    Context &m_context;
};

} // namespace Shop
