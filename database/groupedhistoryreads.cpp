/*
 * Runs grouped member-history reads on worker threads and hands each answer back through one
 * signal. start takes the period and path on the calling thread, the worker opens its own SQLite
 * connection, and finish is queued back to this object's thread. The running jobs are kept by read
 * number until finish takes them out, so cancel merely interrupts a job and the answer still goes
 * through finish.
 */
#include "groupedhistoryreads.h"

#include "base/backgroundthread.h"
#include "interruptibleread.h"
#include "membershipanalytics.h"

#include <QJsonArray>
#include <sqlite3.h>

namespace Db {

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
    m_workers.attach(&context.fileReads);
}

GroupedHistoryReads::~GroupedHistoryReads() = default;

int GroupedHistoryReads::start(const QString &chatId, const QStringList &userIds, int days, int limit)
{
    const int read = ++m_lastRead;
    const GroupedHistoryAsk ask = m_analytics.groupedHistoryAsk(chatId, userIds, days, limit);
    const QString path = m_context.databasePath;
    if (ask.readsNothing() || path.isEmpty() || !m_db.isOpen()) {
        // The empty answer is queued rather than emitted here, so the caller holds the read number
        // before the signal names it.
        const QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("rows"), QJsonArray()}};
        QMetaObject::invokeMethod(
            this, [this, read, answer] { emit groupedHistoryRead(read, answer); }, Qt::QueuedConnection);
        return read;
    }
    // The worker may end before this insert, but its finish is queued to this object's thread and
    // so runs after start has returned and the job is in the map.
    m_running.insert(read, m_workers.start([this, read, ask, path](const std::shared_ptr<InterruptibleRead> &job) {
        BackgroundThread::yieldToTheWindowThread();
        QJsonObject answer;
        QString error;
        if (sqlite3 *connection = job->open(path, &error)) {
            const Result<QJsonArray> rows = MembershipAnalytics::readGroupedHistory(connection, ask);
            if (rows.ok())
                answer = {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows.value()}};
            else
                answer = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), rows.error()}};
            // Closed before the answer is queued, so the worker's connection is gone by the time
            // finish runs.
            job->close(connection);
        } else if (!error.isEmpty()) {
            answer = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
        }
        QMetaObject::invokeMethod(
            this, [this, read, answer] { finish(read, answer); }, Qt::QueuedConnection);
    }));
    return read;
}

void GroupedHistoryReads::cancel(int read)
{
    if (const auto job = m_running.value(read))
        job->interrupt();
}

void GroupedHistoryReads::finish(int read, const QJsonObject &rows)
{
    // Taking the job out makes a second finish for the same number return without a signal.
    const auto job = m_running.take(read);
    if (!job)
        return;
    // A read cancelled after its rows were read answers as cancelled all the same: the file it
    // read may have been replaced since.
    const QJsonObject answer = job->cancelled() ? cancelledAnswer() : rows;
    if (!answer.value(QStringLiteral("ok")).toBool() && !answer.value(QStringLiteral("cancelled")).toBool())
        emit errorOccurred(MembershipAnalytics::groupedHistoryFailure() +
                           answer.value(QStringLiteral("error")).toString());
    emit groupedHistoryRead(read, answer);
}

} // namespace Db
