/*
 * Backfills a campaign's audience through seed(), which reports the step where it stopped.
 * ensure() and ensureOn() turn that step into texts for their own callers, and answer() wraps
 * ensure() as JSON. The campaign's flag is read before the write transaction begins, so a campaign
 * already marked costs one select. The insert and the mark share one commit.
 */
#include "campaignaudienceseed.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace CampaignAudienceSeed {

namespace {

// Rows that collide with a unique key are skipped instead of failing the statement. The
// placeholders take the campaign id, then the same time twice.
const QString kBackfill =
    QStringLiteral("INSERT OR IGNORE INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source,"
                   "selected_at,updated_at) SELECT ?, id, 1, 'legacy_campaign_enabled', ?, ? FROM campaign_contacts "
                   "WHERE campaign_enabled=1 AND suppressed=0");
// Nobody checks how many rows this changed, so a campaign marked meanwhile by another connection
// is no failure.
const QString kMark =
    QStringLiteral("UPDATE campaigns SET audience_initialized=1 WHERE id=? AND audience_initialized=0");

enum class Step { Read, Begin, Insert, Mark, Commit, Done, AlreadySeeded };

// added counts only for Step::Done; error stays empty on both successful steps.
struct Run
{
    Step step = Step::Done;
    int added = 0;
    QString error;
};

Run seed(const QSqlDatabase &db, qint64 campaignId, const QString &now)
{
    QSqlQuery flag(db);
    if (!BotSql::run(flag, QStringLiteral("SELECT audience_initialized FROM campaigns WHERE id=?"), {campaignId}) ||
        !flag.next())
        return {Step::Read, 0, BotSql::errorText(flag)};
    if (flag.value(0).toLongLong() == 1)
        return {Step::AlreadySeeded, 0, {}};
    // The select was stepped once and is still open; finishing it releases its read before the
    // write transaction begins.
    flag.finish();
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return {Step::Begin, 0, transaction.errorText()};
    QSqlQuery insert(db);
    if (!BotSql::run(insert, kBackfill, {campaignId, now, now}))
        return {Step::Insert, 0, BotSql::errorText(insert)};
    // The driver may report -1 for an unknown count, which becomes 0. Ignored rows are not
    // counted: 120 flagged contacts with 20 already members give 100.
    const int added = qMax(0, insert.numRowsAffected());
    QSqlQuery mark(db);
    if (!BotSql::run(mark, kMark, {campaignId}))
        return {Step::Mark, 0, BotSql::errorText(mark)};
    if (!transaction.commit())
        return {Step::Commit, 0, transaction.errorText()};
    return {Step::Done, added, {}};
}

} // namespace

Outcome ensure(const QSqlDatabase &db, qint64 campaignId, const QString &now)
{
    const Run run = seed(db, campaignId, now);
    switch (run.step) {
    case Step::AlreadySeeded:
        return {true, false, 0, {}};
    case Step::Done:
        return {true, true, run.added, {}};
    case Step::Read:
        return {false, false, 0, QStringLiteral("کمپین پیدا نشد.")};
    case Step::Begin:
        return {false, false, 0, QStringLiteral("شروع آماده\u200cسازی فهرست کمپین ناموفق بود.")};
    case Step::Insert:
        return {false, false, 0, run.error};
    // Both share the text after the switch, which has no default, so a compiler can warn about an
    // unhandled new Step.
    case Step::Mark:
    case Step::Commit:
        break;
    }
    return {false, false, 0, QStringLiteral("ثبت فهرست کمپین ناموفق بود.")};
}

bool ensureOn(const QSqlDatabase &db, qint64 campaignId, const QString &now, QString *error)
{
    if (campaignId < 1)
        return true;
    const Run run = seed(db, campaignId, now);
    QString text;
    switch (run.step) {
    case Step::AlreadySeeded:
    case Step::Done:
        return true;
    case Step::Read:
        text = QStringLiteral("کمپین برای بارگذاری مخاطبان پیدا نشد.");
        break;
    case Step::Begin:
        text = QStringLiteral("شروع آماده\u200cسازی فهرست مخاطبان کمپین ناموفق بود.");
        break;
    case Step::Insert:
        text = run.error;
        break;
    case Step::Mark:
    case Step::Commit:
        text = QStringLiteral("ثبت فهرست مخاطبان کمپین ناموفق بود: %1").arg(run.error);
        break;
    }
    // Written on failure only; after a success the caller's string is as it was.
    if (error)
        *error = text;
    return false;
}

QJsonObject answer(const CampaignContext &context, qint64 campaignId)
{
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    const Outcome outcome = ensure(context.db, campaignId, context.now());
    if (!outcome.ok)
        return CampaignResult::failure(outcome.error);
    QJsonObject result{{QStringLiteral("ok"), true}, {QStringLiteral("initialized"), true}};
    // An added of 0 means the backfill ran and inserted nobody; a missing key means it had run
    // before.
    if (outcome.seededNow)
        result.insert(QStringLiteral("added"), outcome.added);
    return result;
}

} // namespace CampaignAudienceSeed
