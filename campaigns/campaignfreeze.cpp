#include "campaignfreeze.h"

#include "base/messagelength.h"
#include "campaignaudit.h"
#include "campaigneligibility.h"
#include "campaignframe.h"
#include "campaignphone.h"
#include "campaignrecords.h"
#include "campaigntemplates.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <memory>
#include <sqlite3.h>

namespace {

// The stored media pair is usable: both empty, or a known type with a file at the path.
bool mediaPairValid(const QString &type, const QString &path)
{
    const bool noType = type.trimmed().isEmpty();
    const bool noPath = path.trimmed().isEmpty();
    if (noType != noPath)
        return false;
    if (noPath)
        return true;
    return CampaignRecords::isMediaType(type) && QFileInfo(path).isFile();
}

// The first value of the statement's first row; a failed statement counts 0.
qint64 countOf(const CampaignFrame &frame, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(frame.db);
    if (!BotSql::run(query, sql, values) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

CampaignFreeze::Outcome refused()
{
    return {};
}

CampaignFreeze::Outcome failed(const QString &error)
{
    qWarning().noquote() << "[CampaignManager] SQL:" << error;
    CampaignFreeze::Outcome outcome;
    outcome.error = error;
    return outcome;
}

CampaignFreeze::Outcome stopped()
{
    CampaignFreeze::Outcome outcome;
    outcome.stopped = true;
    return outcome;
}

// Rows of one insert: at most 900 bound values, as SQLite builds of every age accept.
constexpr int kChunk = 100;

QString insertFor(int rows)
{
    QStringList groups;
    for (int i = 0; i < rows; ++i)
        groups << QStringLiteral("(?,?,'pending',?,?,?,?,?,?,?,0,0)");
    return QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,message_snapshot,"
                          "media_type_snapshot,media_path_snapshot,media_caption_snapshot,chat_id_snapshot,"
                          "delivery_chat_id,recipient_key,account_id,endpoint_id) VALUES") +
           groups.join(QLatin1Char(','));
}

} // namespace

namespace CampaignFreeze {

QString longestMessageRefusal(const QString &body, const QList<CampaignEligibility::Recipient> &recipients)
{
    if (!body.contains(QLatin1String("{name}")) || recipients.isEmpty())
        return MessageLength::tooLongText(body);
    const QByteArray bodyUtf8 = body.toUtf8();
    const auto judged = [&](const QByteArray &name) {
        const QString refusal = MessageLength::tooLongText(QString::fromUtf8(::renderCampaignMessage(bodyUtf8, name)));
        return refusal.isEmpty() ? refusal : QStringLiteral("برای «%1»: %2").arg(QString::fromUtf8(name), refusal);
    };
    const CampaignEligibility::Recipient *longest = nullptr;
    for (const CampaignEligibility::Recipient &recipient : recipients) {
        if (recipient.name.contains('{')) {
            const QString refusal = judged(recipient.name);
            if (!refusal.isEmpty())
                return refusal;
        }
        if (!longest || recipient.name.size() > longest->name.size())
            longest = &recipient;
    }
    return judged(longest->name);
}

Outcome run(const CampaignFrame &frame, qint64 campaignId, int expectedEligible, const Watch &watch)
{
    QSqlQuery row(frame.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT body,target_segment,media_type,media_path,media_caption,connection_mode,"
                                    "frequency_cap_days FROM campaigns WHERE id=? AND status='draft' AND approved=0"),
                     {campaignId}) ||
        !row.next())
        return refused();
    const QString body = row.value(0).toString();
    CampaignEligibility::Campaign campaign;
    campaign.id = campaignId;
    campaign.segment = row.value(1).toString();
    const QString mediaType = row.value(2).toString();
    const QString mediaPath = row.value(3).toString();
    const QString caption = row.value(4).toString();
    campaign.mode = row.value(5).toString().trimmed().toLower();
    campaign.frequencyDays = qMax(0, row.value(6).toInt());
    campaign.withMedia = !mediaPath.trimmed().isEmpty();
    row.finish();

    if (campaign.mode == QLatin1String("selected") &&
        countOf(frame, QStringLiteral("SELECT COUNT(*) FROM campaign_connections WHERE campaign_id=? AND enabled=1"),
                {campaignId}) < 1)
        return refused();
    if (body.trimmed().isEmpty() && mediaPath.trimmed().isEmpty())
        return refused();
    if (!mediaPairValid(mediaType, mediaPath))
        return refused();
    if (campaign.withMedia) {
        if (campaign.mode == QLatin1String("users"))
            return refused();
        const QString usableBot =
            QStringLiteral("ca.provider_type='rubika_bot_api' AND ca.status='verified' AND "
                           "COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1)=1");
        const qint64 bots =
            campaign.mode == QLatin1String("selected")
                ? countOf(frame,
                          QStringLiteral("SELECT COUNT(*) FROM communication_accounts ca JOIN campaign_connections cc "
                                         "ON cc.account_id=ca.id AND cc.campaign_id=? AND cc.enabled=1 WHERE ") +
                              usableBot,
                          {campaignId})
                : countOf(frame, QStringLiteral("SELECT COUNT(*) FROM communication_accounts ca WHERE ") + usableBot,
                          {});
        if (bots < 1)
            return refused();
    }

    // The selected contacts: the reading stage's total, and the room its scan makes at once.
    const qint64 selected = countOf(
        frame, QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
        {campaignId});
    if (watch.stopped())
        return stopped();
    CampaignEligibility::Watch reading;
    reading.stop = watch.stop;
    reading.expectedRows = selected;
    if (watch.progress)
        reading.read = [&watch, selected](qint64 read) { watch.progress(Stage::Reading, read, qMax(read, selected)); };
    CampaignEligibility::Failure failure = CampaignEligibility::Failure::None;
    const Result<CampaignEligibility::Count> counted =
        CampaignEligibility(frame).count(campaign, true, &failure, false, &reading);
    if (failure == CampaignEligibility::Failure::Stopped || watch.stopped())
        return stopped();
    if (!counted.ok())
        return failed(counted.error());
    const QList<CampaignEligibility::Recipient> &recipients = counted.value().recipients;
    const qint64 count = recipients.size();
    if (count == 0 || (expectedEligible >= 0 && expectedEligible != count))
        return refused();
    // Each recipient's message must go as one message of the service.
    if (!longestMessageRefusal(body, recipients).isEmpty())
        return refused();

    // The full chunk's statement is prepared once and the tail's once. Values are bound on
    // SQLite's handle: Qt's layer looks each of the 900 parameters up by name.
    const QByteArray bodyUtf8 = body.toUtf8();
    const QByteArray captionUtf8 = caption.toUtf8();
    const QByteArray mediaTypeUtf8 = mediaType.toUtf8();
    const QByteArray mediaPathUtf8 = mediaPath.toUtf8();
    std::unique_ptr<HandleStatement> full;
    std::unique_ptr<HandleStatement> tail;
    QList<QByteArray> texts;
    texts.reserve(kChunk * 2);
    for (qint64 start = 0; start < count; start += kChunk) {
        if (watch.stopped())
            return stopped();
        const int rows = int(qMin<qint64>(kChunk, count - start));
        std::unique_ptr<HandleStatement> &insert = rows == kChunk ? full : tail;
        if (!insert) {
            insert = std::make_unique<HandleStatement>(frame.db, insertFor(rows));
            if (!insert->prepared())
                return failed(insert->errorText());
        }
        // The rendered texts, bound in place: they live until the chunk is written.
        texts.clear();
        int parameter = 1;
        for (int i = 0; i < rows; ++i) {
            const CampaignEligibility::Recipient &recipient = recipients.at(int(start) + i);
            insert->bind(parameter++, qint64(campaignId));
            insert->bind(parameter++, recipient.contactId);
            insert->bindUtf8InPlace(parameter++, texts.emplaceBack(::renderCampaignMessage(bodyUtf8, recipient.name)));
            insert->bindUtf8InPlace(parameter++, mediaTypeUtf8);
            insert->bindUtf8InPlace(parameter++, mediaPathUtf8);
            insert->bindUtf8InPlace(parameter++, captionUtf8.isEmpty()
                                                     ? QByteArrayView("")
                                                     : QByteArrayView(texts.emplaceBack(
                                                           ::renderCampaignMessage(captionUtf8, recipient.name))));
            insert->bindUtf8InPlace(parameter++, recipient.chat);
            insert->bindUtf8InPlace(parameter++, recipient.chat);
            insert->bindUtf8InPlace(parameter++, recipient.key);
        }
        if (insert->step() != SQLITE_DONE)
            return watch.stopped() ? stopped() : failed(insert->errorText());
        insert->reset();
        if (watch.progress)
            watch.progress(Stage::Writing, start + rows, count);
    }
    if (watch.stopped())
        return stopped();
    if (!frame.exec(QStringLiteral("UPDATE campaigns SET approved=1,status='approved' WHERE id=? AND status='draft' "
                                   "AND approved=0"),
                    {campaignId}) ||
        frame.changes() != 1)
        return refused();
    QString auditError;
    if (!CampaignAudit::write(frame, campaignId, 0, QStringLiteral("campaign_approved"),
                              QStringLiteral("audience snapshot size=%1;mode=%2;frequency_days=%3")
                                  .arg(count)
                                  .arg(campaign.mode)
                                  .arg(campaign.frequencyDays),
                              &auditError))
        return failed(auditError);
    Outcome outcome;
    outcome.approved = true;
    outcome.queued = count;
    return outcome;
}

bool keepCanonicalPhones(const CampaignFrame &frame, const Watch &watch, QString *error)
{
    // Batches short enough that the window's own writes wait for one only briefly.
    constexpr int kBatch = 2000;
    const qint64 missing =
        countOf(frame, QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE phone_canonical IS NULL"), {});
    if (missing == 0)
        return true;
    qint64 done = 0;
    qint64 after = 0;
    HandleStatement pick(frame.db, QStringLiteral("SELECT id,phone FROM campaign_contacts WHERE phone_canonical IS "
                                                  "NULL AND id>? ORDER BY id LIMIT %1")
                                       .arg(kBatch));
    HandleStatement keep(frame.db, QStringLiteral("UPDATE campaign_contacts SET phone_canonical=? WHERE id=?"));
    if (!pick.prepared() || !keep.prepared()) {
        *error = pick.prepared() ? keep.errorText() : pick.errorText();
        return false;
    }
    for (;;) {
        if (watch.stopped())
            return true;
        BotSql::ImmediateTransaction transaction(frame.db);
        if (!transaction.begin()) {
            *error = transaction.errorText();
            return false;
        }
        pick.bind(1, after);
        QList<std::pair<qint64, QString>> batch;
        const StatementRow row = pick.row();
        int step = SQLITE_DONE;
        while ((step = pick.step()) == SQLITE_ROW)
            batch.append({row.integer(0), CampaignPhone::normalizeCampaignPhone(row.text(1))});
        pick.reset();
        if (step != SQLITE_DONE) {
            *error = pick.errorText();
            return watch.stopped();
        }
        if (batch.isEmpty())
            return transaction.commit() || watch.stopped();
        for (const auto &[id, canonical] : batch) {
            keep.bind(1, canonical);
            keep.bind(2, id);
            if (keep.step() != SQLITE_DONE) {
                *error = keep.errorText();
                return watch.stopped();
            }
            keep.reset();
        }
        if (!transaction.commit()) {
            *error = transaction.errorText();
            return false;
        }
        after = batch.constLast().first;
        done += batch.size();
        if (watch.progress)
            watch.progress(Stage::Preparing, done, qMax(done, missing));
    }
}

} // namespace CampaignFreeze
