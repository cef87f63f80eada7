#pragma once

#include "dashboardreads.h"
#include "shopcontext.h"

#include <QJsonObject>

namespace Shop {

struct DashboardLedger;

// The reading of the dashboard's ledger of the local seller's store: every table once, for all
// the figures it serves, or, after a change, only the orders that the file's change marks name.
class LedgerReading
{
public:
    LedgerReading(Context &context, int seller);

    // The whole ledger, from its earliest time on. The mark is read before the rows: a write
    // committed while they are read has a higher one, and its orders are read again by the
    // next report.
    bool read(DashboardLedger &ledger);
    // The orders that the change marks after the ledger's name, read again; the catalogue too
    // when it is marked. False with too many changes to read one by one (the caller reads all
    // afresh) or when a read failed (then failure() is set).
    bool readChangesAgain(DashboardLedger &ledger);

    // The first failure's answer, empty while every read went through.
    const QJsonObject &failure() const { return m_reads.failure; }

private:
    bool readOrders(DashboardLedger &ledger);
    bool readProducts(DashboardLedger &ledger);
    bool readPayments(DashboardLedger &ledger);
    bool readLines(DashboardLedger &ledger);
    // The highest change mark of the file.
    bool readLastChange(qint64 *last);
    bool readOrderAgain(qint64 id, DashboardLedger &ledger);

    DashboardReads m_reads;
    int m_seller;
};

} // namespace Shop
