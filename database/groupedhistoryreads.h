#pragma once

#include "database/databasecontext.h"
#include "database/workerreads.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class InterruptibleRead;

namespace Db {

class MembershipAnalytics;

// The grouped member history of a list of members read on a worker thread, on a connection of
// its own to the file: the list can hold a whole large group, and its read grows with the
// members' transitions. Each read has a number; its answer comes by groupedHistoryRead on the
// thread that started it, and a read the caller no longer wants is cancelled (its statement
// interrupted) by that number. The reads are stopped with the file's others (Context::fileReads)
// before the main connection closes.
class GroupedHistoryReads : public Part
{
    Q_OBJECT

public:
    GroupedHistoryReads(Context &context, MembershipAnalytics &analytics);
    ~GroupedHistoryReads() override;

    // Starts the read that MembershipAnalytics::getGroupedMembershipStatusHistoryInRange makes,
    // its period taken now; the read's number (from 1 on). groupedHistoryRead follows every
    // start, at once for a list that reads nothing.
    int start(const QString &chatId, const QStringList &userIds, int days, int limit);
    // Stops the read: it answers {ok: false, cancelled: true}, as does a read that the file's
    // close stopped. Nothing for a read that answered.
    void cancel(int read);

signals:
    // {ok: true, rows} with the rows of getGroupedMembershipStatusHistoryInRange, or {ok: false,
    // error} (and cancelled: true when cancel stopped it).
    void groupedHistoryRead(int read, const QJsonObject &answer);

private:
    void finish(int read, const QJsonObject &rows);

    MembershipAnalytics &m_analytics;
    QMap<int, std::shared_ptr<InterruptibleRead>> m_running;
    int m_lastRead = 0;
    WorkerReads m_workers;
};

} // namespace Db
