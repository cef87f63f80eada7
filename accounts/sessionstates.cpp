/*
 * Keeps the stored state of an account's session in two places: its row in communication_accounts,
 * and its session files in the sessions folder under the application's local data. The row methods
 * work on the context's connection and stamp times from the context's clock, and the writes
 * succeed only when exactly one row was changed. The file methods share one path rule, so the
 * folder name in sessionPathFor and closeSessionsFolder has to stay the same. No method here opens
 * a transaction, so writes that belong together need one around the calls.
 */
#include "sessionstates.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "bridgelog.h"
#include "sqlstatement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

// Id 7 gives sessions/rubika_user_7.json under the local data folder, with the platform's own
// separators (backslashes on Windows). The id is the only part that varies, so the same account
// finds its file again at every start.
QString SessionStates::sessionPathFor(qint64 id)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("sessions/rubika_user_%1.json").arg(id)));
}

// The answer tells whether the folder exists. A refused change of permissions is only warned about
// and still gives true.
bool SessionStates::closeSessionsFolder(bool makeIfMissing)
{
    constexpr QFileDevice::Permissions ownerFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        return false;
    const QString folder = QDir(base).filePath(QStringLiteral("sessions"));
    if (!QFileInfo(folder).isDir()) {
        if (!makeIfMissing)
            return false;
        // mkdir makes a single level, so the base folder has to be there first. A failed mkdir is
        // accepted when the folder exists by then, as when another process made it after the check
        // above.
        QDir().mkpath(base);
        // Made with the owner's mode, so that it is never open to others, not even a moment.
        if (!QDir().mkdir(folder, ownerFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    if (!QFile::setPermissions(folder, ownerFolder))
        qWarning().noquote() << "[AccountManager] The sessions folder could not be closed to other users:" << folder;
    return true;
}

// Both the context and the log are kept by address, not copied, so they must outlive this object.
SessionStates::SessionStates(AccountsContext &context, const BridgeLog *log) : m_context(context), m_log(log)
{
}

QString SessionStates::nowIso() const
{
    return AccountTime::isoNow(m_context.clock());
}

void SessionStates::log(const QString &tag, qint64 id, const QString &detail) const
{
    m_log->append(tag, id, detail);
}

// False stands for four cases alike: no open connection, a failed query, no such id, or a row of
// another provider. *status is left untouched in all of them.
bool SessionStates::isPersonalRow(qint64 id, QString *status) const
{
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT status FROM communication_accounts WHERE id=? "
                                 "AND provider_type='rubika_user_account'"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return false;
    if (status)
        *status = query.value(0).toString();
    return true;
}

void SessionStates::discardStoredSession(qint64 id)
{
    // The bridge keeps the session at the path it is given, with ".bin" appended.
    const QString path = QDir::fromNativeSeparators(SessionStates::sessionPathFor(id));
    bool removed = false;
    // The remove call stands before the ||, so it runs for both names. The other way round, a
    // removed first file would end the test early and leave the ".bin" file in place.
    for (const QString &file : {path, path + QStringLiteral(".bin")})
        removed = QFile::remove(file) || removed;
    log(QStringLiteral("SESSION_DISCARDED"), id,
        QStringLiteral("The service refused the stored session; the next start signs in anew. removed=%1")
            .arg(removed ? QStringLiteral("true") : QStringLiteral("false")));
}

// Matches by id alone, whatever the provider, unlike the two writes below. Leaving out lastError
// clears the error stored earlier.
bool SessionStates::writeAccountStatus(qint64 id, const QString &status, const QString &lastError)
{
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen()) {
        log(QStringLiteral("ACCOUNT_STATUS_WRITE_FAILED"), id,
            QStringLiteral("target=%1 reason=database_not_open").arg(status));
        return false;
    }
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("UPDATE communication_accounts SET status=?, last_error=?, updated_at=? "
                                      "WHERE id=?"))) {
        log(QStringLiteral("ACCOUNT_STATUS_WRITE_FAILED"), id,
            QStringLiteral("target=%1 stage=prepare error=%2").arg(status, query.lastError().text()));
        return false;
    }
    // The order follows the question marks of the statement. The default lastError is a null text,
    // which this bind turns into an empty one; addBindValue alone would send NULL.
    SqlStatement::bind(query, {status, lastError, nowIso(), id});
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        log(QStringLiteral("ACCOUNT_STATUS_WRITE_FAILED"), id,
            QStringLiteral("target=%1 stage=exec error=%2 nativeError=%3")
                .arg(status, error.text(), error.nativeErrorCode()));
        qWarning().noquote() << "[AccountManager] Account status update failed for" << id << "target=" + status
                             << error.text();
        return false;
    }
    // 0 means that no row has this id. SQLite counts a matched row as changed even when the new
    // values equal the old ones, so writing the same status twice succeeds both times.
    const int rows = query.numRowsAffected();
    if (rows != 1) {
        log(QStringLiteral("ACCOUNT_STATUS_WRITE_FAILED"), id,
            QStringLiteral("target=%1 stage=affected_rows rows=%2").arg(status).arg(rows));
        return false;
    }
    return true;
}

// All three states and the event are overwritten together, so a caller that changes one must pass
// the current values of the others.
bool SessionStates::writeConnectionStates(qint64 id, const QString &auth, const QString &transport,
                                          const QString &desired, const QString &lastEvent)
{
    if (id < 1)
        return false;
    // Read once, so that last_transport_event_at and updated_at carry the same instant.
    const QString now = nowIso();
    // run answers -1 for a failure and 0 when no personal row has the id; the comparison with 1
    // turns both into false.
    return SqlStatement::run(
               m_context.connection,
               QStringLiteral("UPDATE communication_accounts SET auth_state=?, transport_state=?, desired_state=?, "
                              "last_transport_event_at=?, last_bridge_event=?, updated_at=? "
                              "WHERE id=? AND provider_type='rubika_user_account'"),
               {auth, transport, desired, now, lastEvent, now, id}) == 1;
}

// The old error and the leftover sign-in step and hint are cleared by the same UPDATE that sets
// the status, so no reader sees a verified row with half of them. The auth, transport and desired
// states are not touched; source goes to the log only.
bool SessionStates::persistVerifiedState(qint64 id, const QString &source)
{
    QSqlDatabase db = m_context.connection;
    const QString tag = QStringLiteral("VERIFIED_STATE_WRITE_FAILED");
    if (!db.isValid() || !db.isOpen()) {
        log(tag, id, QStringLiteral("source=%1 reason=database_not_open").arg(source));
        return false;
    }
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("UPDATE communication_accounts SET status='verified', last_error='', "
                                      "updated_at=?, last_verified_at=?, auth_step='', auth_hint='' "
                                      "WHERE id=? AND provider_type='rubika_user_account'"))) {
        log(tag, id, QStringLiteral("source=%1 stage=prepare error=%2").arg(source, query.lastError().text()));
        return false;
    }
    const QString now = nowIso();
    query.addBindValue(now);
    query.addBindValue(now);
    query.addBindValue(id);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        log(tag, id,
            QStringLiteral("source=%1 stage=exec error=%2 nativeError=%3")
                .arg(source, error.text(), error.nativeErrorCode()));
        qWarning().noquote() << "[AccountManager] Verified account state update failed for" << id << error.text();
        return false;
    }
    const int rows = query.numRowsAffected();
    if (rows != 1) {
        log(tag, id,
            QStringLiteral("source=%1 stage=affected_rows rows=%2; account may be missing or wrong provider")
                .arg(source)
                .arg(rows));
        return false;
    }
    log(QStringLiteral("VERIFIED_STATE_PERSISTED"), id, QStringLiteral("source=%1 rows=1").arg(source));
    return true;
}
