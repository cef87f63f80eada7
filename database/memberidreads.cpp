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
    int step = sqlite3_prepare_v2(connection, Db::Members::usersWithRolesSql(), -1, &statement, nullptr);
    QStringList ids;
    if (step == SQLITE_OK) {
        sqlite3_bind_text16(statement, 1, chatId.utf16(), int(chatId.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        const int column = Db::MemberList::column("user_id");
        const StatementRow row(statement);
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            const QString id = row.text(column).trimmed();
            if (!id.isEmpty())
                ids.append(id);
        }
    }
    const QString error = step == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(connection));
    sqlite3_finalize(statement);
    if (!error.isNull())
        return Result<QStringList>::failed(error);
    return ids;
}

} // namespace

MemberIdReads::MemberIdReads()
{
    m_workers.setMaxThreadCount(1);
}

MemberIdReads::~MemberIdReads()
{
    stopAll();
}

void MemberIdReads::start(const QString &databasePath, const QString &chatId, Answer answer)
{
    cancel();
    const auto job = std::make_shared<InterruptibleRead>();
    m_running = job;
    m_workers.start([this, job, databasePath, chatId, answer = std::move(answer)] {
        BackgroundThread::yieldToTheWindowThread();
        Result<QStringList> ids;
        QString error;
        if (sqlite3 *connection = job->open(databasePath, &error)) {
            ids = readIds(connection, chatId);
            job->close(connection);
        } else {
            ids = Result<QStringList>::failed(error);
        }
        if (job->cancelled())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, job, ids, answer] {
                // A later start or a cancel replaced this read.
                if (job->cancelled() || m_running != job)
                    return;
                m_running.reset();
                answer(ids);
            },
            Qt::QueuedConnection);
    });
}

void MemberIdReads::cancel()
{
    if (const auto job = std::exchange(m_running, nullptr))
        job->interrupt();
}

void MemberIdReads::stopAll()
{
    cancel();
    m_workers.waitForDone();
}
