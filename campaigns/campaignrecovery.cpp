/*
 * Brings campaign data back to a consistent state after a run ended in the middle of sending. The
 * start-up path applies the schema, notes which campaigns were running and what they had in
 * flight, writes their audit entries, moves the states and commits, all in one transaction. The
 * noting must come before the moving, because the recovery clears the very states it counts. A
 * separate path does a narrower job for a single campaign, in its own transaction and without
 * reporting a result.
 */
#include "campaignrecovery.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaignschema.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The failure text opens the log line, ahead of the database's error, and tells which recovery
// step broke.
bool runLogged(const CampaignContext &context, const char *failure, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(context.db);
    if (BotSql::run(query, sql, values))
        return true;
    qWarning().noquote() << "[CampaignManager]" << failure << BotSql::errorText(query);
    return false;
}

} // namespace

// interrupted must point to a list, since ids are appended without a null test and earlier entries
// are kept; notice may be null. Ids can already be in the list when a later step fails, so they
// count only after a true result.
bool CampaignRecovery::prepare(const CampaignContext &context, QList<qint64> *interrupted, QString *notice)
{
    if (!context.isOpen()) {
        qWarning("[CampaignManager] initialize failed: database connection is not open");
        return false;
    }
    // The recovery writes, so the write lock is taken at the begin rather than at the first
    // update (a deferred begin could fail half-way on a lock it cannot upgrade).
    BotSql::ImmediateTransaction transaction(context.db);
    if (!transaction.begin()) {
        qWarning().noquote() << "[CampaignManager] initialize failed to start transaction:" << transaction.errorText();
        return false;
    }
    // Runs first inside the transaction, because the queries below rely on the tables and columns
    // it provides.
    if (!CampaignSchema::apply(context))
        return false;
    // What each interrupted campaign left in flight, before the recovery moves it.
    QSqlQuery running(context.db);
    QStringList told;
    // Writes the counts with Persian digits, so 12 appears as ۱۲ in the audit entry and the
    // notice.
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    // Counts sending and leased rows separately, since the first will become uncertain and the
    // second will return to the queue. A running campaign with neither is still listed, with two
    // zeros.
    if (!BotSql::run(running, QStringLiteral(
                                  "SELECT c.id,c.title,"
                                  "(SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=c.id "
                                  "AND q.status='sending'),"
                                  "(SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=c.id "
                                  "AND q.status='leased') FROM campaigns c WHERE c.status='running' ORDER BY c.id"))) {
        qWarning().noquote() << "[CampaignManager] interrupted campaigns could not be read:"
                             << BotSql::errorText(running);
        return false;
    }
    while (running.next()) {
        const qint64 id = running.value(0).toLongLong();
        const QString uncertain = persian.toString(running.value(2).toLongLong());
        const QString requeued = persian.toString(running.value(3).toLongLong());
        interrupted->append(id);
        // Written ahead of the updates it describes, which is sound because both commit together
        // or not at all.
        if (!CampaignAudit::write(context, id, 0, QStringLiteral("campaign_recovered_after_interruption"),
                                  QStringLiteral("برنامه هنگام ارسال بسته شد؛ کمپین متوقف شد، %1 ارسال نامشخص "
                                                 "برای بررسی و %2 ردیف به صف برگشت.")
                                      .arg(uncertain, requeued)))
            return false;
        // Title and counts are filled in by one arg call, so a title containing "%2" is left as it
        // is.
        told.append(QStringLiteral("«%1»: %2 ارسال نامشخص، %3 ردیف به صف برگشت")
                        .arg(running.value(1).toString(), uncertain, requeued));
    }
    // Ends the read before the updates and the commit run on the same connection.
    running.finish();
    if (!recoverInterrupted(context))
        return false;
    if (!transaction.commit()) {
        qWarning().noquote() << "[CampaignManager] initialize commit failed:" << transaction.errorText();
        return false;
    }
    // Set only after the commit, so the operator is not told of a recovery that did not hold.
    // Several campaigns are joined into one text, and an empty string replaces any old notice when
    // none was running.
    if (notice)
        *notice =
            told.isEmpty()
                ? QString()
                : QStringLiteral(
                      "برنامه هنگام ارسال کمپین بسته شده بود؛ کمپین برای جلوگیری از ارسال تکراری "
                      "متوقف شد (%1). ارسال‌های نامشخص را در گزارش تحویل بررسی کنید و سپس "
                      "کمپین را ادامه دهید.")
                      .arg(told.join(QStringLiteral("؛ ")));
    return true;
}

namespace CampaignRecovery {

// Opens no transaction, so the caller must hold one for the four updates to stand or fall
// together. The && chain stops at the first failure. The queue and attempt updates are not limited
// to running campaigns: a row left sending or leased under a paused one is moved too. Returned
// rows lose their account, endpoint, delivery chat and request id, so that they can be assigned
// afresh, while an earlier error text is kept.
bool recoverInterrupted(const CampaignContext &context)
{
    const QString now = context.now();
    return runLogged(context, "queue recovery failed:",
                     QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error="
                                    "'ارسال هنگام خروج برنامه در وضعیت نامشخص باقی مانده است.' "
                                    "WHERE status='sending'")) &&
           runLogged(context, "attempt recovery failed:",
                     QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error="
                                    "'درخواست هنگام خروج برنامه در وضعیت نامشخص باقی مانده است.',finished_at=? "
                                    "WHERE status='sending'"),
                     {now}) &&
           context.exec(QStringLiteral("UPDATE campaign_queue SET status='pending',account_id=0,endpoint_id=0,"
                                       "delivery_chat_id='',personal_request_id='',last_error=CASE WHEN last_error='' "
                                       "THEN 'تخصیص اتصال پس از راه\u200cاندازی بازیابی شد.' ELSE last_error END "
                                       "WHERE status='leased'")) &&
           context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE status='running'"));
}

// Touches one campaign only and leaves its leased rows alone; recoverInterrupted is what returns
// those to pending.
void persistInterruption(const CampaignContext &context, qint64 campaignId)
{
    const QString now = context.now();
    BotSql::ImmediateTransaction transaction(context.db);
    if (!transaction.begin())
        return;
    context.exec(QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error="
                                "'اتصال پایگاه\u200cداده هنگام اجرای کمپین جایگزین شد؛ نتیجه ارسال نیازمند بررسی است.' "
                                "WHERE campaign_id=? AND status='sending'"),
                 {campaignId});
    // Attempts are found through their queue rows by campaign, whatever status those rows have, so
    // the update above does not hide them.
    context.exec(
        QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error="
                       "'اتصال پایگاه\u200cداده هنگام اجرای کمپین جایگزین شد.',finished_at=? "
                       "WHERE status='sending' AND queue_id IN (SELECT id FROM campaign_queue WHERE campaign_id=?)"),
        {now, campaignId});
    // The status condition keeps a campaign that has already stopped or completed from being
    // turned into a paused one.
    context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"), {campaignId});
    transaction.commit();
}

} // namespace CampaignRecovery
