/*
 * Reads the member ids of one group on a worker thread and hands them to a callback through this
 * object's event loop. m_running holds the one read whose answer is still wanted; start() and
 * cancel() let go of the one before, whose result is then discarded without calling back.
 */
#include "memberidreads.h"

#include "base/backgroundthread.h"
#include "database/interruptibleread.h"
#include "database/members.h"
#include "database/statementrows.h"

#include <sqlite3.h>

namespace {

Result<QStringList> readIds(sqlite3 *connection, const QString &chatId)
{
    sqlite3_stmt *statement = nullptr;
    // step carries the prepare's code too, so a failed prepare skips the loop and is reported
    // below.
    int step = sqlite3_prepare_v2(connection, Db::Members::memberIdsSql(), -1, &statement, nullptr);
    QStringList ids;
    if (step == SQLITE_OK) {
        sqlite3_bind_text16(statement, 1, chatId.utf16(), int(chatId.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        const StatementRow row(statement);
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            const QString id = row.text(0).trimmed();
            if (!id.isEmpty())
                ids.append(id);
        }
    }
    // Only SQLITE_DONE counts as success, so an interrupted loop does not pass a partial list off
    // as the whole.
    const QString error = step == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(connection));
    sqlite3_finalize(statement);
    if (!error.isNull())
        return Result<QStringList>::failed(error);
    return ids;
}

} // namespace

MemberIdReads::MemberIdReads() = default;

MemberIdReads::~MemberIdReads()
{
    cancel();
}

void MemberIdReads::start(FileReads &fileReads, const QString &path, const QString &chatId, Answer answer)
{
    cancel();
    m_workers.attach(&fileReads);
    m_running = m_workers.start(
        [this, path, chatId, answer = std::move(answer)](const std::shared_ptr<InterruptibleRead> &job) {
            BackgroundThread::yieldToTheWindowThread();
            Result<QStringList> ids;
            QString error;
            if (sqlite3 *connection = job->open(path, &error)) {
                ids = readIds(connection, chatId);
                job->close(connection);
            } else {
                ids = Result<QStringList>::failed(error);
            }
            // A read cancelled before it opened has failed with an empty error; this gives it the
            // cancelled text.
            if (job->cancelled())
                ids = Result<QStringList>::failed(InterruptibleRead::cancelledError());
            // Queued, so that with start() called on this object's thread even a very quick read
            // is answered after m_running is set.
            QMetaObject::invokeMethod(
                this,
                [this, job, ids, answer] {
                    // A later start or a cancel replaced this read: its read is no longer held here.
                    if (m_running != job)
                        return;
                    // Stopped after it had read: the file it read may have been replaced since.
                    const Result<QStringList> answered =
                        job->cancelled() ? Result<QStringList>::failed(InterruptibleRead::cancelledError()) : ids;
                    // Cleared before the callback, which may start another read without having it
                    // erased here.
                    m_running.reset();
                    answer(answered);
                },
                Qt::QueuedConnection);
        });
}

void MemberIdReads::cancel()
{
    if (const auto job = std::exchange(m_running, nullptr))
        job->interrupt();
}
