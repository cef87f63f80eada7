#pragma once

// Integrity audit (`integrityaudit.cpp` the checks and the result, `integrityauditworker.cpp` the
// thread): `startIntegrityAudit()` (the start-up, 1200 ms after the window loaded, and the banner's
// re-check button) runs the checks on a connection of its own (`Korvane_IntegrityAudit_<uuid>`,
// `query_only`) on a low-priority thread and answers at once; the result arrives through
// `integrityChanged` and `integrityAuditFinished(healthy)`, with `integrityAuditRunning` meanwhile.
// `runIntegrityAudit()` is the waiting form for C++ callers. When SQLite itself finds the file
// damaged (its integrity check, or a corrupt or non-database error) the main connection turns
// `query_only`, a copy of the file (and log) is kept as `nodrel.db.damaged-<time>`, and
// `fileDamaged` / `damagedCopyPath` make the banner say so, show the copy's path and offer the
// restore of a backup; the next opening (a restore) lifts it.

#include "database/databasecontext.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class IntegrityAuditWorker;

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
    // The same, waiting for the checks; answers the new integrityHealthy.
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

    std::unique_ptr<IntegrityAuditWorker> m_audit;
    bool m_integrityHealthy = true;
    QString m_integritySummary;
    QString m_integrityDetails;
    bool m_fileDamaged = false;
    QString m_damagedCopyPath;
};

} // namespace Db
