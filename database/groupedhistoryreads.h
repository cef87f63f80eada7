#pragma once

#include "database/databasecontext.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>

class InterruptibleRead;

namespace Db {

class MembershipAnalytics;

// The grouped member history of a list of members read on a worker thread, on a connection of
// its own to the file: the list can hold a whole large group, and its read grows with the
// members' transitions. Each read has a number; its answer comes by groupedHistoryRead on the
// thread that started it, and a read the caller no longer wants is cancelled (its statement
// interrupted) by that number.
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
    // Stops the read: it answers {ok: false, cancelled: true}. Nothing for a read that ended.
    void cancel(int read);
    // Cancels every read and waits for their threads: before the main connection closes, so
    // that no other connection is on the file when it is replaced.
    void stopAll();

signals:
    // {ok: true, rows} with the rows of getGroupedMembershipStatusHistoryInRange, or {ok: false,
    // error} (and cancelled: true when cancel stopped it).
    void groupedHistoryRead(int read, const QJsonObject &answer);

private:
    void finish(int read, const QJsonObject &answer);

    MembershipAnalytics &m_analytics;
    QMap<int, std::shared_ptr<InterruptibleRead>> m_running;
    int m_lastRead = 0;
    QThreadPool m_workers;
};

} // namespace Db
