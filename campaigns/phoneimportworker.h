#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class CampaignContext;
class WorkerContext;

// The thread the phone imports write on, with a connection of its own to the window's file,
// opened by the first task of an import and closed by release() at its end (so that no
// connection of it stays open across a restore of the file). Tasks run one after another in
// the order given; each one's continuation runs afterwards on the thread of this object.
class PhoneImportWorker : public QObject
{
    Q_OBJECT

public:
    explicit PhoneImportWorker(const CampaignContext &main, QObject *parent = nullptr);
    // Waits for the task that runs; the continuations still to come are dropped.
    ~PhoneImportWorker() override;

    // task gets the worker's context, or nullptr with the reason when its connection cannot open.
    using Task = std::function<void(CampaignContext *context, const QString &error)>;
    void run(Task task, std::function<void()> then);
    // Closes the worker's connection after the tasks given so far.
    void release();
    // Lets the data go on the worker's thread: freeing the rows of a large file is work that
    // grows with it.
    void letGo(std::shared_ptr<void> data);

private:
    void ensureStarted();

    const CampaignContext &m_main;
    QThread m_thread;
    QObject *m_threadObject = nullptr; // lives on m_thread
    // Touched only by tasks on m_thread.
    std::shared_ptr<std::unique_ptr<WorkerContext>> m_context;
};
