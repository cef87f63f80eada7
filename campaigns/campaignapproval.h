#pragma once

#include "campaigneligibility.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

class CampaignContext;
class CampaignRecords;
class CampaignSenderPool;

// A campaign's readiness and approval: the preview of who can be reached now, the preflight
// report with its eight checks, and the approval that freezes the audience into the queue.
// All three count recipients through CampaignEligibility, so an approval from the page never
// meets a count other than the one the page showed. Emits nothing: the caller announces an
// approval.
class CampaignApproval
{
public:
    // ensureReady makes sure the campaign schema is in place and says whether it is.
    CampaignApproval(const CampaignContext &context, const CampaignRecords &records,
                     const CampaignEligibility &eligibility, const CampaignSenderPool &pool,
                     std::function<bool()> ensureReady)
        : m_context(context), m_records(records), m_eligibility(eligibility), m_pool(pool),
          m_ensureReady(std::move(ensureReady))
    {
    }

    // Who the campaign reaches now: {ok, selected, eligible, excluded, sample_message, ...}. With
    // firstEligibleOnly its count stops at 1, all the scheduler needs.
    QJsonObject previewFor(qlonglong campaignId, bool firstEligibleOnly,
                           QList<CampaignEligibility::Recipient> *recipients = nullptr);
    // The report of the checks before an approval, with `ready` when none that blocks failed;
    // laterStart lets a sender that only has to wait pass. Without countAudience the audience
    // is left to the approval, which counts it inside its own transaction.
    QJsonObject preflightFor(qlonglong campaignId, bool laterStart, bool countAudience = true);
    // The checks an approval passes before it freezes anything, all but the audience's: the
    // draft's state and content, and a sender that may send for it now (which only this
    // thread knows).
    bool approvalGate(qlonglong campaignId, bool laterStart);
    // True when the audience was frozen into the queue and the campaign is approved;
    // expectedEligible (when 0 or more) must equal the number of rows frozen.
    bool approveCampaignFor(qlonglong campaignId, bool confirmed, int expectedEligible, bool laterStart);
    // The one-time backfill of an older campaign's audience from the legacy flag: {ok,
    // initialized[, added]} or {ok:false, error}. Emits nothing.
    QJsonObject ensureCampaignAudience(qlonglong campaignId);

private:
    QJsonObject campaignDetails(qlonglong campaignId);
    QList<qint64> eligibleConnections(qint64 campaignId, const QString &mode, bool botsOnly, bool acceptWaits) const;
    QString policyHold(qint64 campaignId, const QString &mode, bool withMedia) const;
    void connectionChecks(QJsonArray &checks, qint64 campaignId, const QString &mode, bool withMedia, bool laterStart,
                          int *connectionCount, int *enabledConnections) const;

    const CampaignContext &m_context;
    const CampaignRecords &m_records;
    const CampaignEligibility &m_eligibility;
    const CampaignSenderPool &m_pool;
    std::function<bool()> m_ensureReady;
};
