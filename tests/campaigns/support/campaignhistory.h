#pragma once

#include "campaigns/campaigndeliverystate.h"

#include <QList>
#include <QString>

class CampaignFixture;

// Campaign histories written by the program's own code, for the reporting queries to read: the
// contacts, each campaign's audience, its draft, approval and start go through the campaign
// manager; the send queue deals the rows to the accounts (partitionQueueForLanes), each attempt
// is a lane's lease of its next due row and the attempt it opens (leaseNextQueueRow,
// beginConcurrentAttempt), and every outcome goes through the transaction the send queue stores
// its results with (attempt, queue row and audit row together). Only the frequency-cap skip is
// written here. Time comes from the fixture's manual clock, so a history is the same on every run.
struct CampaignHistoryPlan
{
    // Campaigns of the history, one started on each day; all of them over the same contacts.
    int campaigns = 3;
    // Contacts, and so queue rows of each campaign.
    int recipients = 40;
    // The newest campaign is left running with this share of its rows never sent (percent).
    int unsentPercentOfLast = 25;
    // Between two outcomes on the clock.
    qint64 stepMs = 20'000;
    // Outcomes written per enclosing transaction; larger is faster for big histories.
    int batch = 200;
};

// What one campaign of the history became.
struct CampaignHistoryRun
{
    qint64 campaignId = 0;
    QString status; // as stored once the history is made
    qint64 startedMs = 0;
    int sent = 0;
    int failed = 0;
    int uncertain = 0;
    int retryWaiting = 0; // rows left in retry, waiting for their next attempt
    int retryDue = 0;     // of those, the ones whose retry time had come when the history ended
    int skipped = 0;
    int pending = 0;
    int rateLimited = 0; // failures the audit writer marks as rate-limit events
    int attempts = 0;
};

class CampaignHistory
{
public:
    // The fixture must be open; the history attaches its account registry to the manager.
    explicit CampaignHistory(CampaignFixture &fixture) : m_f(fixture) {}

    // Two bot accounts and one personal account, the contacts, then the campaigns of the plan,
    // oldest first. False with error() on the first step that fails.
    bool make(const CampaignHistoryPlan &plan = {});
    QString error() const { return m_error; }

    // Bot, bot, personal: the senders the send queue deals every campaign's rows to in turn.
    QList<qint64> accounts;
    QList<CampaignHistoryRun> runs;

    // How row i of campaign k ends; the same for every size, so small and large histories have
    // the same mix. Rows of the last campaign past the unsent share stay pending. A retried row
    // is attempted again when a lease of its account finds it due, as the queue does; a
    // RetryWaiting row answers every attempt with a transient error, so it ends as the queue's
    // retry rules leave it: waiting for its next retry, or failed once they are spent.
    enum class Outcome { Sent, Failed, Uncertain, RetryThenSent, RetryThenRateLimited, RetryWaiting, Skipped };
    static Outcome outcomeOf(int campaignIndex, int row);

private:
    bool makeAccounts();
    bool makeContacts(int count);
    bool runCampaign(int index, const CampaignHistoryPlan &plan);
    // The lane's lease of its account's next due row and the attempt it opens, as a lane's turn
    // does before it hands the message over. False when nothing is due for the account; a
    // failure to open the attempt is an error().
    bool claim(ConcurrentLane &lane, bool *failed);
    // The outcome through the send queue's transaction, the status the row got in *stored and
    // its retry time in *storedRetryAt; the lane is left without a row.
    bool settle(ConcurrentLane &lane, const QString &status, const QString &error, QString *stored,
                QString *storedRetryAt);
    // The runtime frequency cap's skip. Written here: the queue skips a row for the cap only when
    // its recipient was sent to within the cap's days, and these recipients never were.
    bool skip(qint64 campaignId, qint64 queueId, qint64 contactId);
    bool fail(const QString &step);

    CampaignFixture &m_f;
    QString m_error;
    int m_requests = 0;
};
