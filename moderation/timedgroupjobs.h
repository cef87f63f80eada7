#pragma once

#include "database/writeturn.h"
#include "moderation/moderationcontext.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class QTimer;

// The four timed group jobs: daily reports, due scheduled messages, giveaway draws and quiz
// expiry, each on a repeating timer started with the part, and the job sends that await the
// service's answer before their rows move on. Each timed run ends with the context's
// timedJobRan, whether it found anything to do or not. A job whose time comes while a worker
// holds the write lock runs once the lock is free, rather than holding the window's thread in
// SQLite's busy handler for the worker's whole transaction.
class TimedGroupJobs : public ModerationPart
{
public:
    static constexpr int kDailyReportIntervalMs = 60000;
    static constexpr int kScheduledIntervalMs = 30000;
    static constexpr int kGiveawayIntervalMs = 10000;
    static constexpr int kQuizIntervalMs = 10000;
    // The jobs by the name that ModerationContext::timedJobRan carries after each of their runs.
    static constexpr const char *kDailyReportJob = "daily_report";
    static constexpr const char *kScheduledJob = "scheduled_messages";
    static constexpr const char *kGiveawayJob = "giveaways";
    static constexpr const char *kQuizJob = "quizzes";

    explicit TimedGroupJobs(ModerationContext &context);

    void checkDailyReports();
    void checkScheduledMessages();
    void checkExpiredGiveaways();
    void checkExpiredQuizzes();
    // Answers of the jobs' tracked sends; false when the request id is not a job's.
    bool handleSendAnswer(const QString &requestId, bool success, const QString &error);
    // The sends belong to a client that is gone: their rows stay due and are sent again.
    void forgetSends();
    // Jobs whose time came while another connection held the write lock, waiting for it.
    int jobsWaiting() const { return int(m_dueJobs.size()); }

    // The local date as "day monthname year" of the Jalali calendar.
    static QString reportDateJalali(const QDate &localDate);
    // The next occurrence of a recurring message stored for `scheduledAt`, strictly after
    // `now` (both Unix seconds, read in local time); 0 for a one-time message.
    static qint64 nextScheduledAt(qint64 scheduledAt, const QString &recurringType, qint64 now);

private:
    struct PendingScheduledSend
    {
        int id = 0;
        QString chatId;
        QString label;
        qint64 scheduledAt = 0;
        QString recurringType;
    };
    struct PendingReportSend
    {
        QString chatId;
        QString date;
    };

    using Job = void (TimedGroupJobs::*)();
    // The jobs whose time came, in the order it came, each once; run while the lock is free.
    void runDueJobs();

    QList<QPair<Job, const char *>> m_dueJobs;
    WriteTurn m_writeTurn;
    QTimer *m_dailyReportTimer = nullptr;
    QTimer *m_scheduledMessageTimer = nullptr;
    QTimer *m_giveawayTimer = nullptr;
    QTimer *m_quizTimer = nullptr;
    // Sends of the jobs awaiting their answer, by request id; what they record waits for it.
    QHash<QString, PendingScheduledSend> m_scheduledSends;
    QHash<QString, PendingReportSend> m_reportSends;
};
