#include "groupedhistoryreads.h"

#include "base/backgroundthread.h"
#include "membershipanalytics.h"

#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <sqlite3.h>

namespace Db {

// A read in flight: the worker's connection, while it is open, so that a cancel from the
// starting thread can interrupt its statement.
struct GroupedHistoryReads::Job
{
    std::atomic_bool cancelled{false};
    QMutex mutex;
    sqlite3 *connection = nullptr;

    void interrupt()
    {
        cancelled = true;
        QMutexLocker locked(&mutex);
        if (connection)
            sqlite3_interrupt(connection);
    }
};

namespace {

QJsonObject cancelledAnswer()
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("cancelled"), true},
            {QStringLiteral("error"), QStringLiteral("cancelled")}};
}

} // namespace

GroupedHistoryReads::GroupedHistoryReads(Context &context, MembershipAnalytics &analytics)
    : Part(context), m_analytics(analytics)
{
    m_workers.setMaxThreadCount(1);
}

GroupedHistoryReads::~GroupedHistoryReads()
{
    stopAll();
}

int GroupedHistoryReads::start(const QString &chatId, const QStringList &userIds, int days, int limit)
{
    const int read = ++m_lastRead;
    const GroupedHistoryAsk ask = m_analytics.groupedHistoryAsk(chatId, userIds, days, limit);
    const QString path = m_context.databasePath;
    if (ask.readsNothing() || path.isEmpty() || !m_db.isOpen()) {
        const QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("rows"), QJsonArray()}};
        QMetaObject::invokeMethod(
            this, [this, read, answer] { emit groupedHistoryRead(read, answer); }, Qt::QueuedConnection);
        return read;
    }
    const auto job = std::make_shared<Job>();
    m_running.insert(read, job);
    m_workers.start([this, job, read, ask, path] {
        BackgroundThread::yieldToTheWindowThread();
        QJsonObject answer;
        sqlite3 *connection = nullptr;
        const int opened = job->cancelled ? SQLITE_INTERRUPT
                                          : sqlite3_open_v2(path.toUtf8().constData(), &connection,
                                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened == SQLITE_OK) {
            sqlite3_busy_timeout(connection, 5000);
            {
                QMutexLocker locked(&job->mutex);
                job->connection = connection;
            }
            // A cancel that came before the connection was known interrupts it now.
            if (job->cancelled)
                sqlite3_interrupt(connection);
            const Result<QJsonArray> rows = MembershipAnalytics::readGroupedHistory(connection, ask);
            if (rows.ok())
                answer = {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows.value()}};
            else
                answer = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), rows.error()}};
            QMutexLocker locked(&job->mutex);
            job->connection = nullptr;
        } else if (opened != SQLITE_INTERRUPT) {
            answer = {{QStringLiteral("ok"), false},
                      {QStringLiteral("error"),
                       QString::fromUtf8(connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened))}};
        }
        sqlite3_close(connection);
        if (job->cancelled)
            answer = cancelledAnswer();
        QMetaObject::invokeMethod(
            this, [this, read, answer] { finish(read, answer); }, Qt::QueuedConnection);
    });
    return read;
}

void GroupedHistoryReads::cancel(int read)
{
    if (const auto job = m_running.value(read))
        job->interrupt();
}

void GroupedHistoryReads::stopAll()
{
    for (const auto &job : std::as_const(m_running))
        job->interrupt();
    m_workers.waitForDone();
}

void GroupedHistoryReads::finish(int read, const QJsonObject &answer)
{
    if (!m_running.remove(read))
        return;
    if (!answer.value(QStringLiteral("ok")).toBool() && !answer.value(QStringLiteral("cancelled")).toBool())
        emit errorOccurred(MembershipAnalytics::groupedHistoryFailure() +
                           answer.value(QStringLiteral("error")).toString());
    emit groupedHistoryRead(read, answer);
}

} // namespace Db
