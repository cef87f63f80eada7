/*
 * Decides whether a draft campaign may be approved and, on confirmation, turns it into a queue.
 * The preview counts the audience and renders a sample message. The preflight builds on stored
 * details, optionally on that preview, and on the state of the sending accounts, and gathers
 * everything into a list of checks whose blocking entries decide `ready`. Approval seeds the
 * audience first, then runs the same preflight without counting and the freeze inside one
 * transaction, so what was checked is what gets queued. The methods share one database context and
 * answer failures as values: JSON with `ok` false, or plain false.
 */
#include "campaignapproval.h"

#include "accounts/accounttime.h"
#include "campaignaccountstates.h"
#include "campaignaudienceseed.h"
#include "campaigncontext.h"
#include "campaignfreeze.h"
#include "campaignrecords.h"
#include "campaignsenderpool.h"
#include "campaigntemplates.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QSqlQuery>

namespace {

// Later comparisons with `users` and `selected` are exact, so a stored " Users " has to become
// "users" here. An unknown or empty mode is passed on unchanged and takes the branches of a mode
// that is neither.
QString normalizedMode(const QString &stored)
{
    return stored.trimmed().toLower();
}

// Gives every entry the same five keys, because the verdict loop in `preflightFor` reads
// `blocking` and `ok` back out of the array. An entry with `blocking` false can inform the
// operator but cannot stop an approval.
void preflightCheck(QJsonArray &checks, const QString &key, const QString &label, bool ok, bool blocking,
                    const QString &detail)
{
    checks.append(QJsonObject{{QStringLiteral("key"), key},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("ok"), ok},
                              {QStringLiteral("blocking"), blocking},
                              {QStringLiteral("detail"), detail}});
}

} // namespace

// ---- what the checks ask of the campaign's other parts ----

QJsonObject CampaignApproval::ensureCampaignAudience(qlonglong campaignId)
{
    // Nothing is seeded until the readiness callback agrees; a refusal comes back in the same
    // shape as any other failed read, so callers need only test `ok`.
    if (!m_ensureReady())
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    return CampaignAudienceSeed::answer(m_context, campaignId);
}

QJsonObject CampaignApproval::campaignDetails(qlonglong campaignId)
{
    if (!m_ensureReady())
        return CampaignResult::failure(QStringLiteral("مدیر کمپین آماده نیست."));
    return m_records.details(campaignId);
}

// `acceptWaits` receives the preflight's `laterStart`, and `botsOnly` is set only when the route
// for media is being checked.
QList<qint64> CampaignApproval::eligibleConnections(qint64 campaignId, const QString &mode, bool botsOnly,
                                                    bool acceptWaits) const
{
    return m_pool.eligibleConnections(campaignId, mode, botsOnly, acceptWaits);
}

// ---- preview ----

QJsonObject CampaignApproval::previewFor(qlonglong campaignId, bool firstEligibleOnly,
                                         QList<CampaignEligibility::Recipient> *recipients)
{
    // The counts below read the audience members, so these must be in place first. A failed
    // seeding is returned as it stands, and its error text later becomes the detail of the
    // audience check.
    const QJsonObject audience = ensureCampaignAudience(campaignId);
    if (!audience.value(QStringLiteral("ok")).toBool())
        return audience;
    QSqlQuery row(m_context.db);
    // A failing statement and an unknown id give the same answer, so the preview cannot tell a
    // database error from a missing campaign.
    if (!BotSql::run(
            row,
            QStringLiteral("SELECT title,body,target_segment,media_type,media_path,media_caption,status,approved,"
                           "connection_mode,frequency_cap_days FROM campaigns WHERE id=?"),
            {campaignId}) ||
        !row.next())
        return CampaignResult::failure(QStringLiteral("کمپین پیدا نشد."));
    CampaignEligibility::Campaign campaign;
    campaign.id = campaignId;
    const QString body = row.value(1).toString();
    campaign.segment = row.value(2).toString();
    const QString mediaType = row.value(3).toString();
    const QString mediaPath = row.value(4).toString();
    campaign.mode = normalizedMode(row.value(8).toString());
    // A NULL or negative cap becomes 0, which the preflight words as no cap.
    campaign.frequencyDays = qMax(0, row.value(9).toInt());
    // The path alone decides whether the campaign carries media; a path of blanks counts as a text
    // message, whatever the type says.
    campaign.withMedia = !mediaPath.trimmed().isEmpty();
    // `media_invalid` only reports: the preview stays `ok` with a missing file or unknown media
    // type, and the refusal is left to the preflight's own media check.
    QJsonObject preview{
        {QStringLiteral("ok"), true},
        {QStringLiteral("id"), campaignId},
        {QStringLiteral("title"), row.value(0).toString()},
        {QStringLiteral("body"), body},
        {QStringLiteral("segment"), campaign.segment},
        {QStringLiteral("status"), row.value(6).toString()},
        {QStringLiteral("approved"), row.value(7).toInt() == 1},
        {QStringLiteral("media_type"), mediaType},
        {QStringLiteral("media_path"), mediaPath},
        {QStringLiteral("media_caption"), row.value(5).toString()},
        {QStringLiteral("connection_mode"), campaign.mode},
        {QStringLiteral("frequency_cap_days"), campaign.frequencyDays},
        {QStringLiteral("media_requires_bot"), campaign.withMedia},
        {QStringLiteral("media_invalid"),
         campaign.withMedia && (!CampaignRecords::isMediaType(mediaType) || !QFileInfo(mediaPath).isFile())}};
    // Ends the SELECT before other statements run on the same connection. Every column must have
    // been copied out by now, since the row cannot be read afterwards.
    row.finish();
    // Media needs a bot and this mode offers none, so the audience is not counted at all. The
    // answer is still `ok` with zeros, which makes the preflight's audience check fail.
    // `frequency_excluded` is absent here and `recipients` is left untouched.
    if (campaign.withMedia && campaign.mode == QLatin1String("users")) {
        preview.insert(QStringLiteral("sample_message"), QString());
        preview.insert(QStringLiteral("eligible"), 0);
        preview.insert(QStringLiteral("selected"), 0);
        preview.insert(QStringLiteral("excluded"), 0);
        return preview;
    }
    // Tells a failed frequency lookup apart from other counting errors, so that the operator gets
    // a fitting message; other errors carry the driver's text.
    CampaignEligibility::Failure failure = CampaignEligibility::Failure::None;
    const Result<CampaignEligibility::Count> counted =
        m_eligibility.count(campaign, recipients != nullptr, &failure, firstEligibleOnly);
    if (!counted.ok()) {
        if (failure == CampaignEligibility::Failure::FrequencyWindow)
            return CampaignResult::failure(QStringLiteral("بررسی محدودیت تکرار مخاطب ناموفق بود."));
        return CampaignResult::failure(QStringLiteral("شمارش مخاطبان واجد شرایط ناموفق بود: %1").arg(counted.error()));
    }
    // Stays 0 when the count cannot be read; the preview goes on instead of failing.
    qint64 selected = 0;
    QSqlQuery count(m_context.db);
    if (BotSql::run(count,
                    QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
                    {campaignId}) &&
        count.next())
        selected = count.value(0).toLongLong();
    const qint64 eligible = counted.value().eligible;
    // Filled only after a successful count, so on each earlier return the caller's list keeps what
    // it held.
    if (recipients)
        *recipients = counted.value().recipients;
    preview.insert(QStringLiteral("selected"), selected);
    preview.insert(QStringLiteral("eligible"), eligible);
    // With 120 selected and 95 eligible this is 25. The floor matters when the selected count
    // could not be read: 0 minus 95 would otherwise show as a negative number.
    preview.insert(QStringLiteral("excluded"), qMax<qint64>(0, selected - eligible));
    preview.insert(QStringLiteral("frequency_excluded"), counted.value().frequencyExcluded);
    // Without a sample name there is nobody to address the sample to, so it is left empty rather
    // than rendered with a blank name.
    preview.insert(QStringLiteral("sample_message"), counted.value().sampleName.isEmpty()
                                                         ? QString()
                                                         : ::renderCampaignMessage(body, counted.value().sampleName));
    return preview;
}

// ---- preflight ----

QJsonObject CampaignApproval::preflightFor(qlonglong campaignId, bool laterStart, bool countAudience)
{
    // `ok` says that the checks were carried out, `ready` that they allow approval. Both start
    // false, so the early returns below need only add the check that explains them.
    QJsonObject report{
        {QStringLiteral("ok"), false}, {QStringLiteral("ready"), false}, {QStringLiteral("campaign_id"), campaignId}};
    QJsonArray checks;
    const QString campaignLabel = QStringLiteral("کمپین");
    if (campaignId <= 0) {
        preflightCheck(checks, QStringLiteral("campaign"), campaignLabel, false, true,
                       QStringLiteral("شناسه کمپین نامعتبر است."));
        report.insert(QStringLiteral("checks"), checks);
        return report;
    }
    const QJsonObject details = campaignDetails(campaignId);
    if (!details.value(QStringLiteral("ok")).toBool()) {
        preflightCheck(checks, QStringLiteral("campaign"), campaignLabel, false, true,
                       QStringLiteral("کمپین پیدا نشد."));
        report.insert(QStringLiteral("checks"), checks);
        return report;
    }
    const QString title = details.value(QStringLiteral("title")).toString().trimmed();
    const QString body = details.value(QStringLiteral("body")).toString().trimmed();
    const QString mediaType = details.value(QStringLiteral("media_type")).toString().trimmed();
    const QString mediaPath = details.value(QStringLiteral("media_path")).toString().trimmed();
    const QString mode = normalizedMode(details.value(QStringLiteral("connection_mode")).toString());
    const int capDays = details.value(QStringLiteral("frequency_cap_days")).toInt();

    // Both conditions are needed: a campaign still marked as draft but already approved must not
    // be approved a second time.
    const bool isDraft = details.value(QStringLiteral("status")).toString() == QLatin1String("draft") &&
                         !details.value(QStringLiteral("approved")).toBool();
    preflightCheck(checks, QStringLiteral("state"), QStringLiteral("وضعیت کمپین"), isDraft, true,
                   isDraft ? QStringLiteral("پیش\u200cنویس آماده بررسی است.")
                           : QStringLiteral("فقط پیش\u200cنویس تأییدنشده قابل تأیید است."));
    preflightCheck(checks, QStringLiteral("title"), QStringLiteral("عنوان"), !title.isEmpty(), true,
                   title.isEmpty() ? QStringLiteral("عنوان کمپین وارد نشده است.") : title);
    // What a recipient receives is the body with the contact's name in its placeholders. A
    // message longer than one message of the service would reach each recipient as several,
    // while pacing, the daily limits and the report count one: the longest of them must fit.
    // The approval counts the audience itself, inside its transaction, and judges a
    // personalised message there, recipient by recipient.
    const QString storedBody = details.value(QStringLiteral("body")).toString();
    // The match is exact and case-sensitive. Only a personalised body needs the recipients, since
    // its length varies with the name; for a fixed body the list stays empty and the text is
    // judged once.
    const bool personalised = storedBody.contains(QLatin1String("{name}"));
    QList<CampaignEligibility::Recipient> kept;
    const QJsonObject preview =
        countAudience ? previewFor(campaignId, false, personalised ? &kept : nullptr) : QJsonObject();
    const QString tooLong =
        personalised && !countAudience ? QString() : CampaignFreeze::longestMessageRefusal(storedBody, kept);
    // Either text or media is enough, but a message that is too long fails even when media is
    // attached.
    const bool content = (!body.isEmpty() || !mediaPath.isEmpty()) && tooLong.isEmpty();
    preflightCheck(checks, QStringLiteral("content"), QStringLiteral("محتوا"), content, true,
                   !tooLong.isEmpty() ? tooLong
                   : content          ? QStringLiteral("متن یا رسانه آماده است.")
                             : QStringLiteral("متن پیام یا رسانه\u200cای برای ارسال وجود ندارد."));
    // The equality demands both or neither: two empty values pass as a text message, while a type
    // without a path, or a path without a type, fails. When both are set, the type must be known
    // and the file must exist at this moment.
    const bool media =
        mediaType.isEmpty() == mediaPath.isEmpty() &&
        (mediaPath.isEmpty() || (CampaignRecords::isMediaType(mediaType) && QFileInfo(mediaPath).isFile()));
    preflightCheck(checks, QStringLiteral("media_file"), QStringLiteral("فایل رسانه"), media, true,
                   media ? QStringLiteral("نوع و فایل رسانه معتبر است.")
                         : QStringLiteral("نوع رسانه و مسیر فایل باید با هم معتبر باشند؛ فایل را دوباره انتخاب کنید."));

    // When the audience is not counted the preview is an empty object, so both figures read as 0
    // and the report carries zeros that say nothing about the real audience.
    const qint64 selected = preview.value(QStringLiteral("selected")).toInteger();
    const qint64 eligible = preview.value(QStringLiteral("eligible")).toInteger();
    // The check is left out entirely when counting is skipped; adding it with zeros would block
    // each approval.
    if (countAudience) {
        const bool previewOk = preview.value(QStringLiteral("ok")).toBool();
        preflightCheck(checks, QStringLiteral("audience"), QStringLiteral("مخاطبان"),
                       previewOk && selected > 0 && eligible > 0, true,
                       previewOk ? QStringLiteral("انتخاب\u200cشده: %1 • واجد شرایط ارسال: %2")
                                       .arg(QLocale(QLocale::Persian, QLocale::Iran).toString(selected),
                                            QLocale(QLocale::Persian, QLocale::Iran).toString(eligible))
                                 : preview.value(QStringLiteral("error")).toString());
    }

    int connectionCount = 0, enabledConnections = 0;
    connectionChecks(checks, campaignId, mode, !mediaPath.isEmpty(), laterStart, &connectionCount, &enabledConnections);
    // Always passes and never blocks; it only tells the operator which cap applies.
    preflightCheck(checks, QStringLiteral("frequency"), QStringLiteral("محدودیت تکرار"), true, false,
                   capDays >= 1 ? QStringLiteral("عدم ارسال مجدد به گیرنده در %1 روز اخیر.").arg(capDays)
                                : QStringLiteral("برای این کمپین سقف تکرار بین کمپین\u200cها تعیین نشده است."));
    // One failed blocking check settles the verdict, so the search stops there; the array itself
    // still holds all the checks for display.
    bool ready = true;
    for (const QJsonValue &check : checks) {
        const QJsonObject item = check.toObject();
        if (item.value(QStringLiteral("blocking")).toBool() && !item.value(QStringLiteral("ok")).toBool()) {
            ready = false;
            break;
        }
    }
    report.insert(QStringLiteral("ok"), true);
    report.insert(QStringLiteral("ready"), ready);
    report.insert(QStringLiteral("checks"), checks);
    report.insert(QStringLiteral("selected"), selected);
    report.insert(QStringLiteral("eligible"), eligible);
    report.insert(QStringLiteral("sample_message"), preview.value(QStringLiteral("sample_message")).toString());
    report.insert(QStringLiteral("connection_mode"), mode);
    report.insert(QStringLiteral("connection_count"), connectionCount);
    report.insert(QStringLiteral("enabled_connection_count"), enabledConnections);
    return report;
}

// Why no sender is ready when their own policy holds them (a rest, the day's or the
// campaign's capacity), which is no fault of the account or of its API: what holds them and
// until when; empty when nothing of the policy does.
QString CampaignApproval::policyHold(qint64 campaignId, const QString &mode, bool withMedia) const
{
    const auto states = m_pool.accountStates(campaignId, {mode, withMedia});
    if (!states.ok())
        return {};
    // 0 means that no rest end is known yet. The earliest one is kept, because sending can resume
    // with the first account: rests ending at 14:30 and 15:10 give two resting accounts and 14:30.
    qint64 restEnd = 0;
    int resting = 0, capped = 0;
    for (const CampaignAccountState &state : states.value()) {
        if (state.state == QLatin1String("resting")) {
            ++resting;
            const QDateTime until = AccountTime::parseIso(state.restUntil);
            if (until.isValid() && (restEnd == 0 || until.toMSecsSinceEpoch() < restEnd))
                restEnd = until.toMSecsSinceEpoch();
        } else if (state.state == QLatin1String("daily_limit") || state.state == QLatin1String("campaign_limit")) {
            ++capped;
        }
    }
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    // A rest is reported before a cap because it has an end to name. If none of the rest times can
    // be parsed, `restEnd` is still 0 and the caps are tried instead.
    if (resting > 0 && restEnd > 0)
        return QStringLiteral("%1 اتصال طبق سیاست ارسال در استراحت است؛ نخستین استراحت تا ساعت %2 "
                              "تمام می\u200cشود و ارسال پس از آن ادامه می\u200cیابد.")
            .arg(persian.toString(resting),
                 persian.toString(QDateTime::fromMSecsSinceEpoch(restEnd).toLocalTime().time(),
                                  QStringLiteral("HH:mm")));
    if (capped > 0)
        return QStringLiteral("%1 اتصال به سقف ارسال روزانه یا سهم این کمپین در سیاست ارسال رسیده است.")
            .arg(persian.toString(capped));
    return {};
}

// The checks of the senders and of the media's route, with the campaign's connections counted.
void CampaignApproval::connectionChecks(QJsonArray &checks, qint64 campaignId, const QString &mode, bool withMedia,
                                        bool laterStart, int *connectionCount, int *enabledConnections) const
{
    // SUM over no rows is NULL, which reads as 0, so a campaign without connections gives 0 and 0.
    // A failed query leaves the caller's zeros in place.
    QSqlQuery connections(m_context.db);
    if (BotSql::run(
            connections,
            QStringLiteral("SELECT COUNT(*),SUM(CASE WHEN enabled=1 THEN 1 ELSE 0 END) FROM campaign_connections "
                           "WHERE campaign_id=?"),
            {campaignId}) &&
        connections.next()) {
        *connectionCount = connections.value(0).toInt();
        *enabledConnections = connections.value(1).toInt();
    }
    connections.finish();
    // The policy is asked only when no sender is ready, as its answer serves solely to explain
    // that.
    const QList<qint64> senders = eligibleConnections(campaignId, mode, false, laterStart);
    const QString held = senders.isEmpty() ? policyHold(campaignId, mode, withMedia) : QString();
    QString sendersDetail;
    // The reasons go from the most specific to the most general: nothing enabled by hand, then
    // held by policy, then not ready for some other cause. The first is tested before the policy
    // because the operator must choose a connection before anything else can help.
    if (mode == QLatin1String("selected")) {
        if (!senders.isEmpty())
            sendersDetail = QStringLiteral("%1 اتصال انتخاب\u200cشده واقعاً آماده اجراست.")
                                .arg(QLocale(QLocale::Persian, QLocale::Iran).toString(senders.size()));
        else if (*enabledConnections < 1)
            sendersDetail =
                QStringLiteral("حالت «انتخاب دستی» است اما هیچ اتصال فعالی برای این کمپین انتخاب نشده است.");
        else if (!held.isEmpty())
            sendersDetail = held;
        else
            sendersDetail =
                QStringLiteral("اتصال\u200cهای انتخاب\u200cشده فعلاً آماده اجرا نیستند؛ تأیید حساب، اتصال زنده و "
                               "سیاست ارسال را بررسی کنید.");
    } else {
        sendersDetail =
            !senders.isEmpty() ? QStringLiteral("%1 اتصال واقعی و آماده برای این سیاست موجود است.")
                                     .arg(QLocale(QLocale::Persian, QLocale::Iran).toString(senders.size()))
            : !held.isEmpty()
                ? held
                : QStringLiteral("هیچ اتصال واقعی و آماده\u200cای برای این سیاست ارسال وجود ندارد؛ وضعیت حساب "
                                 "و API را بررسی کنید.");
    }
    // Accounts of either kind count here; whether one of them can carry media is judged separately
    // below.
    preflightCheck(checks, QStringLiteral("connections"), QStringLiteral("اتصالات ارسال"), !senders.isEmpty(), true,
                   sendersDetail);
    if (!withMedia) {
        preflightCheck(checks, QStringLiteral("media_route"), QStringLiteral("مسیر رسانه"), true, false,
                       QStringLiteral("پیام متنی است؛ محدودیت رسانه وجود ندارد."));
    } else {
        // Asks again for bots only, so a media campaign whose ready senders are all user accounts
        // passes the previous check and is stopped by this one. The `users` mode fails without a
        // query.
        const bool route =
            mode != QLatin1String("users") && !eligibleConnections(campaignId, mode, true, laterStart).isEmpty();
        preflightCheck(checks, QStringLiteral("media_route"), QStringLiteral("مسیر رسانه"), route, true,
                       route
                           ? QStringLiteral("رسانه از یک ربات Bot API بارگذاری\u200cشده و تأییدشده قابل ارسال است.")
                           : QStringLiteral("رسانه به یک ربات Bot API آماده نیاز دارد؛ ربات ممکن است بارگذاری نشده یا "
                                            "حساب آن تأیید نشده باشد."));
    }
}

// ---- approval ----

bool CampaignApproval::approvalGate(qlonglong campaignId, bool laterStart)
{
    // Runs the preflight without counting, so a true answer covers neither the audience size nor
    // the length of a personalised message; both are left to the freeze that follows.
    return campaignId > 0 && preflightFor(campaignId, laterStart, false).value(QStringLiteral("ready")).toBool();
}

bool CampaignApproval::approveCampaignFor(qlonglong campaignId, bool confirmed, int expectedEligible, bool laterStart)
{
    // An unconfirmed call ends before anything is written, including the audience seeding.
    if (!confirmed || campaignId <= 0)
        return false;
    // The backfill commits on its own first; then the checks and the freeze read the audience
    // once, inside the one transaction that writes the queue.
    if (!ensureCampaignAudience(campaignId).value(QStringLiteral("ok")).toBool())
        return false;
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return false;
    // Must stay between begin and freeze: a check made before the transaction could be outdated by
    // the time the queue is written. With counting off it does not seed the audience again inside
    // the transaction.
    if (!approvalGate(campaignId, laterStart))
        return false;
    // The caller's `expectedEligible` is handed to the freeze, and anything but an approved result
    // leaves without a commit.
    if (!CampaignFreeze::run(m_context, campaignId, expectedEligible).approved)
        return false;
    // The commit's own result is returned, so a campaign is reported as approved only once its
    // queue has really been stored.
    return transaction.commit();
}
