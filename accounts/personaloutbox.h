#pragma once

// - `personaloutbox.cpp`: texts (`sendUserAccountMessage`), files (`sendPersonalMedia`) and
//   campaign texts (`sendCampaignText`) go through `personal_outbox`. A send stores its outbox row
//   and, for the operator's sends, its local "pending" message in one transaction, and writes the
//   bridge command only after that commit, so that a command that may have gone out always has its
//   row; a program killed in between finds the row at the next start and records it "unknown",
//   never resent. A command that cannot be written leaves the row "failed" (and its message),
//   written once a worker that took the write lock after the commit is done with it. A
//   command whose line would be longer than the bridge reads (2 MiB) is never written
//   (`BridgeChild::write` refuses it with an error toast and `COMMAND_TOO_LONG` in the bridge log);
//   a text, caption or campaign text that long is refused before anything is stored, with
//   "متن پیام بیش از حد بلند است و فرستاده نشد؛ …".
// - Every retry has one owner. The 5-second resend timer (`outboxRetryTick`, only while the inbox
//   page is shown) takes the operator's texts and files that failed for a transient reason that
//   says nothing went out, at most 8 a tick, with back-off (10, 30, 70, 150 s; 5 attempts in all);
//   `retryPersonalMessage(account, requestId)` is the page's retry of one failed (or, once the
//   operator confirmed, unknown) message and sends the same row again under a new request id, never
//   a new message; campaign texts are retried by the campaign queue alone. `campaignOutboxStatus`
//   answers the campaign queue's polls and reads only.

#include "database/writeturn.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

class AccountsContext;
class PersonalInbox;

// The persistent queue of everything sent through a personal account: the operator's texts
// and files (each with a local message row in "pending") and the campaign texts that the
// campaign send queue hands over. A send stores its rows in one transaction and only then
// writes its command, so that a send whose command may have gone out always has its row; the
// acknowledgement settles the rows later (OutboxSettlement).
//
// Every retry has one owner. The resend timer takes the operator's texts and files that failed
// for a reason that says nothing went out; the page's retry takes the same row again (never a
// new message); campaign texts are retried by the campaign queue alone, which heard of their
// failure. A row whose send may have reached the service ("unknown") is never resent by itself.
class PersonalOutbox
{
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr int kRetryBatch = 8;
    static constexpr qint64 kFirstRetrySecs = 10;
    // How long an acknowledgement is waited for before the campaign side hears "unknown".
    static constexpr qint64 kAckWaitSecs = 120;

    // inbox: the store of the local message rows of the operator's sends.
    PersonalOutbox(AccountsContext &context, PersonalInbox &inbox);

    bool sendText(qint64 id, const QString &target, const QString &message, const QString &replyToMessageId);
    // Why the bridge would refuse this file before uploading it (missing, a folder, empty), in
    // its own words; empty when it would take it.
    static QString mediaRefusal(const QString &path);
    bool sendMedia(qint64 id, const QString &target, const QString &path, const QString &mediaType,
                   const QString &caption);
    QJsonObject sendCampaignText(qint64 id, const QString &target, const QString &message);
    // The request id of the outbox entry that the newest operator text or file stored; empty
    // when it stored nothing. A send that answered false yet stored its entry is the outbox's to
    // retry: a page that sends the message anew would deliver it twice.
    QString lastStoredRequestId() const { return m_lastStoredRequestId; }

    // Resends due operator rows that failed transiently (while the inbox is shown).
    void retryTick();
    // The operator's retry of one own message by its request id: its outbox row, when "failed"
    // or "unknown", is sent again under a new request id. False for campaign texts, rows on
    // their way or delivered, and when nothing could be written. While a worker holds the write
    // lock (or took it after the look) the retry waits its turn, after the retries before it,
    // and answers true: the page hears of the message once it went out, or, when the row was
    // no longer to be retried by then, is told to read the conversation again.
    bool retryMessage(qint64 id, const QString &requestId);
    // How a campaign send stands, by request id; reads only.
    QJsonObject campaignStatus(qint64 accountId, const QString &requestId) const;
    // Stores the failures of command writes that still wait for a worker's write lock, waiting
    // for it as long as the busy time-out allows: at the end, once the work that held it stopped.
    void storeWaitingFailures();
    // Carries out the operator's retries that still wait for a worker's write lock, waiting for
    // it as long as the busy time-out allows: at the end, while the bridge still takes commands.
    // A retry that cannot have the lock even so leaves its row failed, as the page shows it
    // again at the next start.
    void carryOutWaitingRetries();

    // Seconds until the next resend: after a written resend (pending) and after a failed one.
    static qint64 resendDelay(int storedAttempts) { return qMin<qint64>(10LL << qMin(storedAttempts + 1, 4), 300); }
    static qint64 rewriteDelay(int storedAttempts) { return qMin<qint64>(10LL << qMin(storedAttempts, 4), 300); }

private:
    struct Row
    {
        qint64 id = 0;
        qint64 accountId = 0;
        QString chatId;
        QString requestId;
        QString kind;
        QString payload;
        QString localPath;
        QString status;
        int attempts = 0;
    };
    // Steps of a resend shared by the timer and the operator: a new request id, the command
    // rebuilt from the payload, the rows moved along in one transaction, then the write. The
    // transaction waits for no lock: *busy tells that another connection held it and nothing
    // was done.
    bool resend(const Row &row, bool *busy);
    QJsonObject rebuildCommand(const Row &row, const QString &requestId) const;
    // Stores the outbox row and, for an operator send, its local message row in one
    // transaction; the message row's id in *messageRowId.
    bool storeSend(qint64 id, const QString &target, const QString &requestId, const QString &kind,
                   const QJsonObject &payload, const QString &localPath, const QJsonObject *message,
                   qint64 *messageRowId, QString *error);
    // A command that could not be written after its rows were committed: the row goes to
    // "failed" (due again at nextRetryAt, never when 0), with its local message when localRow.
    struct WriteFailure
    {
        qint64 accountId = 0;
        QString chatId;
        QString requestId;
        QString error;
        bool localRow = false;
        qint64 nextRetryAt = 0;
        // False for a resend, whose move to "pending" counted the attempt.
        bool countsAttempt = true;
    };
    // The failure's writes take the write lock without waiting and hold it over both rows: a
    // worker may have begun since the send's commit. Found taken, they wait their turn, before
    // the failures that came after them, and the page hears of the rows once they are written.
    void markWriteFailed(const WriteFailure &failure);
    // False when another connection held the lock and nothing was written.
    bool writeFailure(const WriteFailure &failure, bool late);
    // The failure's turn in the queue: put back first while the lock is taken.
    std::function<void()> lateFailure(const WriteFailure &failure);
    // A page's retry that found the lock taken, in its turn: put back first while it still is.
    std::function<void()> lateRetry(const Row &row);

    QSqlDatabase db() const;
    qint64 now() const;

    AccountsContext &m_context;
    PersonalInbox &m_inbox;
    QString m_lastStoredRequestId;
    WriteQueue m_failures;
    WriteQueue m_retries;
    bool m_ending = false;
    bool m_lockKeptAtEnd = false; // a retry at the end found the lock held after its wait
};
