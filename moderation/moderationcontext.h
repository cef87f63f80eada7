#pragma once

#include "database/writeturn.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class Clock;
class Database;
class RiriroVez;

// What every part of the moderation bot shares: the Bot API client and the database the face
// is bound to, the clock, the senders that every part writes to a chat with, and the signals
// through which the parts report (the face relays each to its own signal of the same name).
// A part holds the context and, where it needs one, a neighbour handed to its constructor;
// never the face.
class ModerationContext : public QObject
{
    Q_OBJECT

public:
    ModerationContext();

    // The key of the per-member memories: chat id, ":", user id.
    static QString chatUserKey(const QString &chatId, const QString &userId);
    // A group or channel id: trimmed, at least 6 characters, "g0" or "c0" first.
    static bool isGroupChatId(const QString &chatId);

    QPointer<RiriroVez> api;
    QPointer<Database> db;
    // The Bot API's answers, to the client's requests and to the parts' own posts and
    // downloads, handled in the order they came: at once while nothing waits, else from the
    // event loop once no worker's connection holds the write lock.
    WriteQueue answers;
    // An answer that writes what the service said of a member (a ban's outcome, a member's
    // status) in its turn, holding the write lock from its first read to its last write: the
    // lock is taken without waiting, and an answer that finds it held goes back in turn, since
    // a worker may begin between the queue's look and the answer's writes. At the end (ending)
    // the answer waits for the lock instead: the work that held it has stopped.
    void memberAnswerInTurn(std::function<void()> answer);
    // The answer in its turn: it goes back first when the lock is taken.
    void memberAnswerNow(std::function<void()> answer);
    bool ending = false;

    // Time source of the pipeline and the jobs; null restores the system clock.
    void setClock(const Clock *clock) { m_clock = clock; }
    const Clock *clock() const;
    qint64 nowSecs() const;

    // Plain text to a chat through the client; dropped without a client.
    void sendText(const QString &chatId, const QString &text);
    // prefix + the member's name + suffix, the name a mention of the member in a group.
    void sendMentionMessage(const QString &chatId, const QString &userId, const QString &prefix, const QString &suffix);
    // The group's goodbye text for a member who left or was banned, when the group has it on.
    void sendGoodbyeIfEnabled(const QString &chatId, const QString &userName);
    // first_name of the user's row, else the fallback.
    QString storedFirstName(const QString &userId, const QString &fallback) const;
    // The text with the bot token replaced, for log lines.
    QString redacted(const QString &text) const;
    // ERROR line naming a read that could not be made and what was left undone for it (by
    // default: the message, not processed, comes again).
    void reportFailedRead(const QString &read, const QString &chatId, const QString &error,
                          const QString &consequence = QString());

signals:
    void logMessage(const QString &level, const QString &message);
    void commandHandled(const QString &command, const QString &chatId, const QString &result);
    void dailyReportSent(const QString &chatId);
    void scheduledMessageSent(int id, const QString &chatId);
    void giveawayDrawn(int giveawayId, const QString &chatId);
    // A member joined the group's active giveaway: its participant count changed.
    void giveawayJoined(int giveawayId, const QString &chatId);
    void quizExpired(int quizId, const QString &chatId);
    void quizAnswered(int quizId, const QString &chatId);
    // A timed group job ran on its timer (its name: TimedGroupJobs::kDailyReportJob, …), whatever
    // it found to do.
    void timedJobRan(const QString &job);
    void memberModerationUpdated(const QString &chatId, const QString &userId, bool success, const QString &action);
    void memberStatusUpdated(const QString &chatId, const QString &userId);
    void updateProcessingFinished(const QString &chatId, const QString &messageId, bool success,
                                  const QString &ackToken);
    void memberSyncProgress(const QString &chatId, bool active, int total, int completed, int succeeded, int failed,
                            int remaining, int retryable);

private:
    const Clock *m_clock = nullptr;
};

// One concern of the moderation bot with the state it owns, built on the shared context.
class ModerationPart : public QObject
{
public:
    explicit ModerationPart(ModerationContext &context) : m_context(context) {}

protected:
    ModerationContext &m_context;
};
