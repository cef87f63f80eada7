#include "accountscontext.h"
#include "database/botsupport.h"
#include "database/statementrows.h"
#include "personalbridge.h"
#include "personalinbox.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>
#include <sqlite3.h>

// The event reader's bursts. Live messages that arrive together are applied one after the
// other, as single lines are, inside one write transaction: a message costs several writes, and a
// commit each would cost more than the writes. A statement that fails undoes only itself, as
// it does outside a transaction, so a bad line leaves the others of its burst as they are.
// Only a fault of the whole database (a full disk, an I/O error) makes SQLite end the
// transaction itself; the messages applied so far in it are lost then, as in a crash before
// the commit, and the rest of the burst is applied statement by statement.

namespace {

// One burst's write transaction on the shared connection.
class BurstTransaction
{
public:
    explicit BurstTransaction(const QSqlDatabase &db) : m_transaction(db), m_handle(sqliteHandleOf(db))
    {
        // Inside a transaction someone else holds open the lines go into that one.
        if (!m_handle || !sqlite3_get_autocommit(m_handle))
            return;
        m_open = m_transaction.begin();
        if (!m_open)
            qWarning().noquote() << "[AccountBridge] Burst applied line by line; no write transaction:"
                                 << m_transaction.errorText();
    }
    bool isOpen() const { return m_open; }
    // False once SQLite has ended the transaction under a failed statement, with the last
    // error of the connection.
    bool survived(QString *error)
    {
        if (m_open && sqlite3_get_autocommit(m_handle)) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_handle));
            m_open = false;
            m_transaction.rollback(); // nothing left to undo; forgets the transaction
            return false;
        }
        return true;
    }
    // Commits; false with the reason when nothing of the burst was stored.
    bool commit(QString *error)
    {
        if (!m_open)
            return true;
        m_open = false;
        if (m_transaction.commit())
            return true;
        *error = m_transaction.errorText();
        return false;
    }

private:
    BotSql::ImmediateTransaction m_transaction;
    sqlite3 *m_handle;
    bool m_open = false;
};

// Events that share a burst's transaction: their writes are single statements.
bool sharesBurst(const QJsonObject &object)
{
    const QJsonValue event = object.value(QLatin1String("event"));
    return event == QLatin1String("message") || event == QLatin1String("pong");
}

} // namespace

void PersonalBridge::receiveBridgeLines(const QList<QByteArray> &lines)
{
    // Any output, readable or not, shows that the child is alive.
    m_lastOutput.start();
    m_queuedLines.append(lines);
    applyQueuedLines();
}

void PersonalBridge::applyQueuedLines(bool drain)
{
    m_burstScheduled = false;
    if (m_queuedLines.isEmpty())
        return;
    // A signal handler that spins an event loop inside a burst gets no burst of its own; the
    // lines wait for the one that runs.
    if (m_applyingBurst)
        return;
    m_applyingBurst = true;
    do {
        const QSqlDatabase db = m_context.connection;
        const BridgeLog::Batch logLines(m_log);
        std::optional<BurstTransaction> burst;
        std::optional<PersonalInbox::SchemaHold> schema;
        int inTransaction = 0;
        const auto endBurst = [&] {
            // The rows the burst's lines wrote again go in once, before the commit.
            m_inbox.endBurstWrites(true);
            schema.reset();
            QString error;
            if (burst && !burst->commit(&error)) {
                m_log.append(QStringLiteral("BRIDGE_BURST_COMMIT_FAILED"), 0,
                             QStringLiteral("lines=%1 error=%2").arg(inTransaction).arg(error.left(300)));
                qWarning().noquote() << "[AccountBridge] A burst of bridge events could not be committed:" << error;
            }
            burst.reset();
            inTransaction = 0;
        };
        QElapsedTimer spent;
        spent.start();
        int applied = 0;
        bool slowLines = false; // lines applied on their own, whose cost has no bound
        while (!m_queuedLines.isEmpty()) {
            if (!drain && (applied >= kBurstLines || (slowLines && spent.elapsed() >= kBurstBudgetMs)))
                break;
            QJsonObject object;
            QByteArray line;
            const bool readable = readBridgeLine(m_queuedLines.takeFirst(), &object, &line);
            ++applied;
            if (!readable)
                continue;
            if (!sharesBurst(object)) {
                endBurst();
                slowLines = true;
                applyBridgeEvent(object, line);
                continue;
            }
            if (!burst) {
                burst.emplace(db);
                schema.emplace(m_inbox, burst->isOpen());
                if (burst->isOpen())
                    m_inbox.holdBurstWrites();
            }
            applyBridgeEvent(object, line);
            if (burst->isOpen())
                ++inTransaction;
            QString error;
            if (!burst->survived(&error)) {
                // What the burst held is gone with the lines that wrote it.
                m_inbox.endBurstWrites(false);
                schema.reset();
                m_log.append(QStringLiteral("BRIDGE_BURST_ROLLED_BACK"), 0,
                             QStringLiteral("lines=%1 error=%2").arg(inTransaction).arg(error.left(300)));
                qWarning().noquote() << "[AccountBridge] A burst of bridge events was rolled back:" << error;
            }
        }
        endBurst();
    } while (drain && !m_queuedLines.isEmpty());
    m_applyingBurst = false;
    if (!m_queuedLines.isEmpty() && !m_burstScheduled) {
        m_burstScheduled = true;
        QTimer::singleShot(0, this, [this] { applyQueuedLines(); });
    }
}
