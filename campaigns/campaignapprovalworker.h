#pragma once

#include "campaignfreeze.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class Clock;
class QThread;
struct sqlite3;

// Runs one approval's freeze on a connection of its own to the database file, on a thread of
// its own, as one IMMEDIATE transaction there, so that the window keeps drawing while hundreds
// of thousands of queue rows are written. A cancel stops it at its next row or statement and
// rolls it back whole; a kill leaves the transaction uncommitted, which SQLite drops. start(),
// cancel() and wait() belong to the thread that made the object; progress and finished are
// delivered there too.
class CampaignApprovalWorker : public QObject
{
    Q_OBJECT

public:
    // Connection names of approvals begin with this.
    static constexpr const char *kConnectionPrefix = "Korvane_CampaignApproval_";

    explicit CampaignApprovalWorker(QObject *parent = nullptr);
    ~CampaignApprovalWorker() override;

    // Starts the approval of the campaign in the file at path (the campaign's own checks that
    // need this thread passed before); false when one is already running. Stored times come
    // from clock; checkpointPages is the main connection's checkpoint bound (0: SQLite's own).
    bool start(const QString &path, qint64 campaignId, int expectedEligible, const Clock *clock,
               int checkpointPages = 0);
    // Asks a running approval to stop; finished follows with `stopped`. Nothing happens when
    // none runs.
    void cancel();
    // Waits for a running approval to end and answers its outcome (finished is then not
    // emitted for it).
    CampaignFreeze::Outcome wait();
    bool isRunning() const { return m_thread != nullptr; }
    qint64 campaignId() const { return m_campaignId; }

    using StepObserver = std::function<void(CampaignFreeze::Stage stage, qint64 done, qint64 total)>;
    // Called on the worker's thread at every step it reports, after the report went out, so
    // that a test can hold an approval at a known point (set while none runs).
    void setStepObserver(StepObserver observer) { m_observer = std::move(observer); }

signals:
    // Now and then while it runs: done of total in the stage.
    void progress(qint64 campaignId, CampaignFreeze::Stage stage, qint64 done, qint64 total);
    // Once per approval that was not collected by wait().
    void finished(qint64 campaignId, const CampaignFreeze::Outcome &outcome);
    void runningChanged();

private:
    void runOnWorker(const QString &path, qint64 campaignId, int expectedEligible, const Clock *clock,
                     int checkpointPages, int generation); // worker thread
    CampaignFreeze::Outcome join();

    QThread *m_thread = nullptr;
    qint64 m_campaignId = 0;
    int m_generation = 0;
    std::atomic<bool> m_stop{false};
    // The worker's connection while its statements run, for an interruption from this thread.
    QMutex m_handleLock;
    sqlite3 *m_handle = nullptr;
    // Written by the worker before its thread ends, read after it has ended.
    CampaignFreeze::Outcome m_outcome;
    StepObserver m_observer;
};
