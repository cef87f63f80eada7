#pragma once

#include "database/result.h"
#include "database/workerreads.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class InterruptibleRead;

// The user ids of a group's members read on a worker thread, on a read-only connection of its
// own to the file: a large group's list takes long enough to stall the window. The ids are the
// trimmed, non-empty user_id of the rows of Database::visitUsersWithRoles, in their order.
class MemberIdReads : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(const Result<QStringList> &ids)>;

    MemberIdReads();
    ~MemberIdReads() override;

    // Starts the read of the database file at path, whose worker reads are fileReads
    // (Database::fileReads); answer runs on this object's thread with the ids or the read's
    // failure. A read that is cancelled (or outlived by this object) never answers; one that
    // the database stopped, to close or replace its file, answers
    // InterruptibleRead::cancelledError(), whatever it had read.
    void start(FileReads &fileReads, const QString &path, const QString &chatId, Answer answer);
    // Whether a started read has not answered yet.
    bool reading() const { return bool(m_running); }
    // Stops the running read (its statement interrupted): it does not answer.
    void cancel();

private:
    std::shared_ptr<InterruptibleRead> m_running;
    WorkerReads m_workers;
};
