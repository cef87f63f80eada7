#pragma once

// Integrity audit (`integrityaudit.cpp` the checks and the result, `integrityauditworker.cpp` the
// thread): `startIntegrityAudit()` (the banner's re-check button) runs the checks on a connection
// of its own (`Korvane_IntegrityAudit_<uuid>`, `query_only`) on a thread of the lowest priority
// and answers at once. 1200 ms after the window loaded the start-up calls `startStartupAudit()`:
// the whole audit after an unclean end or once a week (the time of the last one is the bot_state
// key `integrity_full_audit_at`), otherwise only `PRAGMA quick_check`, its reads paced to a few
// per cent of a core (pacedreads.h), so that an ordinary start of a large file leaves the program
// idle instead of keeping a core busy. The result arrives through
// `integrityChanged` and `integrityAuditFinished(healthy)`, with `integrityAuditRunning` meanwhile.
// `runIntegrityAudit()` is the waiting form for C++ callers. When SQLite itself finds the file
// damaged (its integrity check, or a corrupt or non-database error) the main connection turns
// `query_only`, a copy of the file (and log) is kept as `nodrel.db.damaged-<time>`, and
// `fileDamaged` / `damagedCopyPath` make the banner say so, show the copy's path and offer the
// restore of a backup; the next opening (a restore) lifts it.

#include "database/databasecontext.h"
#include "database/integrityauditworker.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace Db {

// The integrity audit of the open file and its findings. The audit only reads: it reports
// what needs the operator's attention and repairs nothing, except that a file found damaged is
// copied aside and written no more on the main connection. Its checks run on a connection of
// their own on a worker thread; the results are applied here, on the main connection's thread.
class IntegrityAudit : public Part
{
    Q_OBJECT

public:
    explicit IntegrityAudit(Context &context);
    ~IntegrityAudit() override;

    // Starts every check on a connection of its own on a worker thread and answers at once;
    // when they are done the three integrity properties are set, integrityChanged is emitted
    // once and integrityAuditFinished follows. A request while one runs joins it. With the
    // main connection closed: the closed state at once, and false.
    bool startIntegrityAudit();
    // The start's check, on the worker as above: the whole audit after an unclean end of the
    // run before (Context::lastEndUnclean) or when the last whole audit is a week old (kept in
    // the file); otherwise SQLite's quick check alone, whose "ok" leaves the three properties
    // as they are (a finding sets them as the audit does). integrityAuditFinished follows both.
    bool startStartupAudit();
    // Whether the check that finished last was the whole audit.
    bool lastAuditFull() const { return m_lastAuditFull; }
    // The same as startIntegrityAudit, waiting for the checks; answers the new integrityHealthy.
    bool runIntegrityAudit();
    // Stops a running audit (its statement is interrupted) without changing the properties;
    // run before a restore and before the main connection closes.
    void stopIntegrityAudit();
    bool integrityAuditRunning() const;

    bool integrityHealthy() const { return m_integrityHealthy; }
    QString integritySummary() const { return m_integritySummary; }
    QString integrityDetails() const { return m_integrityDetails; }
    // The audit found the file itself damaged: nothing is written on the main connection any
    // more until it is opened anew, and a copy of the file as it was is kept at
    // damagedCopyPath (empty when the copy could not be made).
    bool fileDamaged() const { return m_fileDamaged; }
    QString damagedCopyPath() const { return m_damagedCopyPath; }
    // A connection opened anew (after a restore too) is on a file not yet found damaged.
    void forgetDamage();

signals:
    void integrityChanged();
    // After integrityChanged of every audit that ran to its end.
    void integrityAuditFinished(bool healthy);
    void integrityAuditRunningChanged();

private:
    // Sets the three properties from the findings (none: the main connection is closed),
    // emits integrityChanged and integrityAuditFinished and logs; answers the health.
    bool applyIntegrityFindings(const std::optional<QStringList> &findings, bool damaged = false);
    // The file is damaged: a copy of it is kept and the main connection refuses every write.
    void holdDamagedFile();
    bool start(IntegrityAuditWorker::Depth depth);
    bool applyFindingsOf(IntegrityAuditWorker::Depth depth, const QStringList &findings, bool damaged);
    // Keeps when the last whole audit ended, for the start's schedule.
    void recordFullAudit(qint64 secondsSinceEpoch);

    std::unique_ptr<IntegrityAuditWorker> m_audit;
    bool m_integrityHealthy = true;
    QString m_integritySummary;
    QString m_integrityDetails;
    bool m_fileDamaged = false;
    bool m_lastAuditFull = false;
    QString m_damagedCopyPath;
};

} // namespace Db
