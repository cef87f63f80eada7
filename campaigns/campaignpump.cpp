// The run's sequential pump: one row at a time, at most one send in flight, driven by the
// single-shot pump timer. A tick picks the next due row, makes sure a sender may send now,
// opens the attempt in one transaction and only then hands the message to the Bot API client
// or the personal outbox; the outcome handlers re-arm the timer. Every way of giving a row up
// (frequency cap, no route, a local preflight failure) is recorded before the next row.
#include "accounts/accounttime.h"
#include "botapi/ririrovez.h"
#include "campaignrun.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

namespace {

const QString kBotProvider = QStringLiteral("rubika_bot_api");
const QString kPersonalProvider = QStringLiteral("rubika_user_account");

// The row a tick works on, as the pick reads it.
struct PumpRow
{
    qint64 id = 0;
    qint64 contactId = 0;
    QString deliveryChatId;
    QString message;
    QString mediaType;
    QString mediaPath;
    QString caption;
    qint64 accountId = 0;
    qint64 endpointId = 0;
};

const QString kRowColumns = QStringLiteral(
    "q.id,q.contact_id,q.delivery_chat_id,q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
    "q.media_caption_snapshot,q.account_id,q.endpoint_id");

PumpRow rowOf(const QSqlQuery &query)
{
    return {query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString(),
            query.value(3).toString(),   query.value(4).toString(),   query.value(5).toString(),
            query.value(6).toString(),   query.value(7).toLongLong(), query.value(8).toLongLong()};
}

bool acceptedMediaType(const QString &type)
{
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    return types.contains(type);
}

bool readableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile() && info.isReadable();
}

} // namespace

void CampaignRun::pausePump(const QString &statusText, bool persisted, bool dataToo)
{
    m_running = false;
    m_paused = true;
    if (persisted && m_activeCampaignId > 0)
        execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {m_activeCampaignId});
    setStatusText(statusText);
    emit stateChanged();
    if (dataToo)
        emit dataChanged();
}

void CampaignRun::pumpQueue()
{
    DeliveryRunState &d = m_delivery;
    if (!m_running || m_paused || d.sendInFlight)
        return;
    CampaignSenders *senders = m_senders;
    const auto clientReady = [this] {
        auto *client = qobject_cast<RiriroVez *>(m_api.data());
        return client && !client->botToken().trimmed().isEmpty();
    };
    if (!senders && !clientReady())
        return;
    const bool perRow = d.senderChosenPerRow && senders;
    const auto dropSender = [this] {
        m_delivery.senderAccountId = 0;
        setApi(nullptr);
    };

    // The current sender must still be ready and allowed to send.
    if (d.senderAccountId > 0) {
        const QString provider = accountProviderType(d.senderAccountId);
        QString notReady;
        if (provider == kPersonalProvider) {
            QSqlQuery account(m_frame.db);
            const bool ready = BotSql::run(account,
                                           QStringLiteral("SELECT status,transport_state,desired_state,last_error FROM "
                                                          "communication_accounts WHERE id=? LIMIT 1"),
                                           {d.senderAccountId}) &&
                               account.next() && account.value(0).toString() == QLatin1String("verified") &&
                               account.value(1).toString() == QLatin1String("connected") &&
                               account.value(2).toString() == QLatin1String("online");
            if (!ready)
                notReady = QStringLiteral("اتصال حساب شخصی دیگر در وضعیت متصل نیست.");
        } else if (provider == kBotProvider && !clientReady()) {
            notReady = QStringLiteral("Bot API دیگر در دسترس نیست.");
        }
        if (!notReady.isEmpty()) {
            if (perRow) {
                dropSender();
                m_pumpTimer.start(0);
                setStatusText(notReady);
                emit stateChanged();
            } else {
                pausePump(notReady, true, true);
            }
            return;
        }
        QString reason;
        int waitMs = 0;
        if (!checkAccountPolicy(d.senderAccountId, m_activeCampaignId, &reason, &waitMs)) {
            if (perRow) {
                dropSender();
            } else if (reason.startsWith(QLatin1String("WAIT:"))) {
                const QString shown = reason.mid(5);
                setStatusText(shown);
                emit stateChanged();
                const int delay = waitMs >= 1 ? waitMs : qMax(1000, accountMinDelayMs(d.senderAccountId));
                qInfo().noquote() << "[CampaignQueue] waiting for fixed account eligibility; retry_ms=" << delay
                                  << "account_id=" << d.senderAccountId << "reason=" << shown;
                m_pumpTimer.start(delay);
                return;
            } else {
                pausePump(reason.isEmpty() ? QStringLiteral("ارسال با سیاست اتصال متوقف شد") : reason, true, true);
                return;
            }
        }
    }

    // The next due row: pending, or retry once its time has come; never a suppressed contact
    // or one that left the campaign's audience.
    const QString dueLimit = m_frame.now();
    PumpRow row;
    {
        QSqlQuery pick(m_frame.db);
        if (!BotSql::run(pick,
                         QStringLiteral("SELECT %1 FROM campaign_queue q JOIN campaign_contacts c ON c.id=q.contact_id "
                                        "WHERE q.campaign_id=? AND q.status IN ('pending','retry') AND "
                                        "(q.status='pending' OR q.next_retry_at='' OR q.next_retry_at<=?) AND "
                                        "c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                        "am.campaign_id=q.campaign_id AND am.contact_id=c.id AND am.enabled=1) "
                                        "ORDER BY q.id LIMIT 1")
                             .arg(kRowColumns),
                         {m_activeCampaignId, dueLimit})) {
            // A failed read is no empty queue: it must not complete the campaign.
            pausePump(QStringLiteral("خطای پایگاه داده؛ ارسال متوقف شد"), false, false);
            return;
        }
        if (!pick.next()) {
            if (BotSql::stepFailed(pick)) {
                pausePump(QStringLiteral("خطای پایگاه داده؛ ارسال متوقف شد"), false, false);
                return;
            }
            pick.finish();
            pumpNothingDue(dueLimit);
            return;
        }
        row = rowOf(pick);
    }
    d.currentQueueId = row.id;
    d.currentContactId = row.contactId;
    d.currentAttemptId = 0;
    d.currentRequestId.clear();
    d.personalSendRequestId.clear();
    d.personalSendAccepted = false;
    d.personalRequestInFlight = false;

    QString capError;
    if (recentlyMessaged(m_activeCampaignId, row.contactId, &capError)) {
        if (!skipByFrequencyCap(
                QStringLiteral("گیرنده در بازه تعیین\u200cشده Frequency Cap قبلاً پیام دریافت کرده است.")))
            pausePump(QStringLiteral("ثبت رد گیرنده به\u200cدلیل Frequency Cap ناموفق بود؛ کمپین متوقف شد."), true,
                      true);
        return;
    }
    if (!capError.isEmpty()) {
        pausePump(capError, true, true);
        return;
    }

    if (senders && d.senderAccountId == 0) {
        QString reason;
        int waitMs = 0;
        if (!selectSenderAccount(row.id, m_activeCampaignId, &reason, &waitMs)) {
            if (reason.startsWith(QLatin1String("WAIT:"))) {
                const QString shown = reason.mid(5);
                setStatusText(shown);
                const int delay = waitMs >= 1 ? waitMs : 5000;
                qInfo().noquote() << "[CampaignQueue] pending recipients remain queued; automatic resume scheduled; "
                                     "retry_ms="
                                  << delay << "campaign_id=" << m_activeCampaignId << "reason=" << shown;
                emit stateChanged();
                m_pumpTimer.start(delay);
                return;
            }
            const QString handedBack = QString::number(row.id) + QLatin1Char('|');
            const bool wasHandedBack =
                std::any_of(d.routeExclusions.cbegin(), d.routeExclusions.cend(),
                            [&handedBack](const QString &entry) { return entry.startsWith(handedBack); });
            if (wasHandedBack) {
                failUnroutableRecipient(QStringLiteral("برای این گیرنده هیچ مسیر جایگزین واجد شرایطی پیدا نشد؛ این "
                                                       "گیرنده بدون توقف کمپین رد شد."));
                return;
            }
            pausePump(reason.isEmpty() ? QStringLiteral("هیچ اتصال واجد شرایطی برای ادامه صف وجود ندارد") : reason,
                      true, true);
            return;
        }
        QSqlQuery again(m_frame.db);
        if (!BotSql::run(
                again,
                QStringLiteral("SELECT %1 FROM campaign_queue q WHERE q.id=? AND q.status IN ('pending','retry')")
                    .arg(kRowColumns),
                {row.id}) ||
            !again.next()) {
            pausePump(QStringLiteral("خواندن صف پس از تخصیص اتصال ناموفق بود"), false, false);
            return;
        }
        row = rowOf(again);
    }

    QString destination = row.deliveryChatId.trimmed();
    qint64 endpointId = row.endpointId;
    qint64 rowAccount = row.accountId;
    const qint64 sender = d.senderAccountId;
    const QString senderProvider = accountProviderType(sender);
    const bool botSender = senderProvider == kBotProvider;
    if (rowAccount == 0 && sender > 0) {
        const Endpoint endpoint = newestEndpoint(row.contactId, sender, botSender);
        endpointId = endpoint.id;
        if (botSender) {
            QString own = row.deliveryChatId.trimmed();
            QSqlQuery contact(m_frame.db);
            if (BotSql::run(contact, QStringLiteral("SELECT chat_id FROM campaign_contacts WHERE id=?"),
                            {row.contactId}) &&
                contact.next())
                own = contact.value(0).toString().trimmed();
            destination = isBotChatId(own) ? own : endpoint.chatId;
            if (destination.isEmpty() || !isBotChatId(destination))
                endpointId = 0;
        } else {
            destination = endpoint.chatId;
        }
        const bool personalWithoutEndpoint = senderProvider == kPersonalProvider && endpoint.id == 0;
        if (destination.isEmpty() || personalWithoutEndpoint ||
            !execSql(QStringLiteral("UPDATE campaign_queue SET account_id=?,endpoint_id=?,delivery_chat_id=? WHERE "
                                    "id=? AND status IN ('pending','retry')"),
                     {sender, endpointId, destination, row.id})) {
            pausePump(QStringLiteral("تخصیص اتصال به گیرنده ناموفق بود؛ ارسال متوقف شد"), true, true);
            return;
        }
        rowAccount = sender;
    }
    if (rowAccount <= 0 || rowAccount != sender || destination.isEmpty()) {
        pausePump(QStringLiteral("اتصال فعال با اتصال ثبت\u200cشده در صف یکسان نیست یا مقصد معتبر نیست"), true, true);
        return;
    }
    const bool personalSender = senderProvider == kPersonalProvider;
    if (!row.mediaType.isEmpty() && personalSender) {
        if (perRow) {
            dropSender();
            m_pumpTimer.start(0);
        } else {
            pausePump(
                QStringLiteral("ارسال رسانه با حساب شخصی در این نسخه پشتیبانی نمی\u200cشود؛ برای رسانه یک Bot API "
                               "انتخاب کنید."),
                true, true);
        }
        return;
    }

    // The attempt is stored before anything leaves: a request never goes out for a row whose
    // start was not committed.
    d.currentDeliveryChatId = destination;
    d.currentRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 attemptId = 0;
    QString startError;
    if (!beginAttempt(row.id, row.contactId, m_activeCampaignId, sender, endpointId, destination, d.currentRequestId,
                      &attemptId, &startError)) {
        d.sendInFlight = false;
        d.currentRequestId.clear();
        d.currentAttemptId = 0;
        qCritical().noquote() << "[CampaignQueue] Atomic start transition failed; no network request was submitted:"
                              << startError;
        pauseAfterDeliveryIssue(QStringLiteral("ثبت اتمیک شروع تلاش ارسال ناموفق بود؛ هیچ درخواستی ارسال نشد و صف بدون "
                                               "تغییر باقی ماند. %1")
                                    .arg(startError));
        return;
    }
    d.currentAttemptId = attemptId;
    d.sendInFlight = true;

    const auto preflightFailed = [this](const QString &message, const QString &code) {
        m_delivery.sendInFlight = false;
        m_delivery.currentRequestId.clear();
        failSendPreflight(message, code);
    };
    if (personalSender) {
        if (row.message.trimmed().isEmpty()) {
            preflightFailed(QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ هیچ درخواستی ارسال نشد."),
                            QStringLiteral("personal_preflight_failed"));
            return;
        }
        if (!sendPersonalCampaignMessage(row.id, m_activeCampaignId, sender, destination, row.message))
            settleRefusedPersonalStart();
        return;
    }
    auto *client = qobject_cast<RiriroVez *>(m_api.data());
    if (!client) {
        preflightFailed(QStringLiteral("Bot API پیش از ارسال در دسترس نبود؛ هیچ درخواستی به شبکه تحویل نشد."),
                        QStringLiteral("delivery_preflight_failed"));
        return;
    }
    if (row.mediaType.isEmpty()) {
        if (row.message.trimmed().isEmpty()) {
            preflightFailed(QStringLiteral("متن پیام کمپین خالی است؛ هیچ درخواستی ارسال نشد."),
                            QStringLiteral("delivery_preflight_failed"));
            return;
        }
        client->callApiWithId(QStringLiteral("sendMessage"),
                              {{QStringLiteral("chat_id"), destination}, {QStringLiteral("text"), row.message}},
                              d.currentRequestId);
        return;
    }
    if (!readableFile(row.mediaPath.trimmed()) || !acceptedMediaType(row.mediaType)) {
        preflightFailed(
            QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل، دسترسی خواندن یا نوع فایل معتبر نیست و "
                           "هیچ درخواستی ارسال نشد."),
            QStringLiteral("media_preflight_failed"));
        return;
    }
    client->sendFileWithRequestId(destination, row.mediaPath, row.mediaType,
                                  row.caption.isEmpty() ? row.message : row.caption, d.currentRequestId);
}

void CampaignRun::pumpNothingDue(const QString &dueLimit)
{
    QSqlQuery next(m_frame.db);
    if (!BotSql::run(
            next,
            QStringLiteral("SELECT MIN(q.next_retry_at) FROM campaign_queue q JOIN campaign_contacts c ON "
                           "c.id=q.contact_id WHERE q.campaign_id=? AND q.status='retry' AND q.next_retry_at>? "
                           "AND c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                           "am.campaign_id=q.campaign_id AND am.contact_id=c.id AND am.enabled=1)"),
            {m_activeCampaignId, dueLimit}) ||
        !next.next()) {
        pausePump(QStringLiteral("خواندن زمان تلاش مجدد ناموفق بود؛ کمپین متوقف شد"), true, true);
        return;
    }
    const QDateTime at = AccountTime::parseIso(next.value(0).toString());
    next.finish();
    if (at.isValid()) {
        setStatusText(QStringLiteral("تلاش مجدد بعدی در زمان تعیین\u200cشده انجام می\u200cشود"));
        emit stateChanged();
        m_pumpTimer.start(int(qBound(qint64(1000), at.toMSecsSinceEpoch() - m_frame.nowMs(), qint64(86400000))));
        return;
    }
    checkCampaignCompletion();
}

void CampaignRun::settleRefusedPersonalStart()
{
    DeliveryRunState &d = m_delivery;
    d.sendInFlight = false;
    d.currentRequestId.clear();
    QString status;
    {
        QSqlQuery row(m_frame.db);
        if (BotSql::run(row, QStringLiteral("SELECT status FROM campaign_queue WHERE id=?"), {d.currentQueueId}) &&
            row.next())
            status = row.value(0).toString();
    }
    bool storageFault = false;
    if (status == QLatin1String("sending") && d.personalSendRequestId.isEmpty()) {
        // Nothing reached the outbox: the row fails, and a fault every row would meet pauses.
        const QString error = d.personalSendError.isEmpty() ? QStringLiteral("آغاز ارسال کمپین در حساب شخصی ناموفق بود")
                                                            : d.personalSendError;
        storageFault = d.personalSendStorageFault || error.contains(QStringLiteral("ثبت صف ارسال کمپین")) ||
                       error.contains(QStringLiteral("آماده\u200cسازی ثبت صف ارسال")) ||
                       error.contains(QStringLiteral("SQLite")) || error.contains(QStringLiteral("پایگاه داده"));
        const bool unreachable =
            error.contains(QStringLiteral("آغاز نشد")) || error.contains(QStringLiteral("متصل و آماده نیست"));
        if (!persistOutcome(QStringLiteral("failed"), QString(), error, QStringLiteral("personal_delivery_failed"),
                            error, QString())) {
            pauseAfterDeliveryIssue(
                QStringLiteral("ثبت نتیجه خطای پیش از ارسال حساب شخصی ناموفق بود؛ ردیف برای بازیابی "
                               "ایمن در حالت sending باقی ماند. %1")
                    .arg(error));
        } else if (storageFault) {
            qCritical().noquote() << "[CampaignQueue] Paused after personal outbox storage failure:" << error;
            pauseAfterDeliveryIssue(QStringLiteral("ثبت صف ارسال حساب شخصی در پایگاه داده ناموفق بود؛ کمپین متوقف شد و "
                                                   "سایر مخاطبان در صف باقی ماندند. %1")
                                        .arg(error));
        } else if (unreachable) {
            pauseAfterDeliveryIssue(QStringLiteral("Bridge یا اتصال حساب شخصی پیش از ارسال پاسخگو نبود؛ کمپین برای "
                                                   "جلوگیری از خطای تکراری متوقف شد. %1")
                                        .arg(error));
        }
    } else if (status == QLatin1String("uncertain") || d.personalSendAccepted || !d.personalSendRequestId.isEmpty()) {
        // The request may have reached the bridge: it is never sent again without the operator.
        d.personalRequestInFlight = false;
        m_personalPollTimer.stop();
        if (status == QLatin1String("sending")) {
            const QString text =
                QStringLiteral("درخواست حساب شخصی پذیرفته شد اما ثبت شناسه پیگیری ناموفق بود؛ نتیجه باید "
                               "دستی بررسی شود.");
            pauseAfterDeliveryIssue(
                persistPersonalUncertain(text)
                    ? QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری ثبت نشد؛ نتیجه نامشخص "
                                     "است و کمپین برای جلوگیری از ارسال تکراری متوقف شد.")
                    : QStringLiteral("ثبت نتیجه نامشخص حساب شخصی ناموفق بود؛ ردیف برای بازیابی ایمن "
                                     "محفوظ ماند و کمپین متوقف شد."));
        } else {
            pauseAfterDeliveryIssue(
                QStringLiteral("وضعیت ارسال حساب شخصی نامشخص شد؛ برای جلوگیری از ارسال تکراری کمپین "
                               "متوقف شد"));
        }
        d.personalSendAccepted = false;
        d.personalSendRequestId.clear();
    }
    if (!m_running) {
        d.senderAccountId = 0;
        setApi(nullptr);
    } else if (!m_paused && !storageFault) {
        if (d.senderChosenPerRow && m_senders) {
            d.senderAccountId = 0;
            setApi(nullptr);
            m_pumpTimer.start(1000);
        } else {
            m_pumpTimer.start(accountMinDelayMs(d.senderAccountId));
        }
    }
    emit dataChanged();
    emit stateChanged();
}

bool CampaignRun::beginAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId, qint64 endpointId,
                               const QString &destination, const QString &requestId, qint64 *attemptId, QString *error)
{
    *attemptId = 0;
    error->clear();
    if (!m_frame.isOpen() || queueId <= 0 || contactId <= 0 || campaignId <= 0 || accountId <= 0 ||
        requestId.trimmed().isEmpty() || destination.trimmed().isEmpty()) {
        *error = QStringLiteral("پارامترهای شروع تلاش ارسال معتبر نیستند.");
        return false;
    }
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        *error = transaction.errorText();
        qCritical().noquote() << "[CampaignDelivery] Could not begin start transaction:" << *error;
        return false;
    }
    QSqlQuery row(m_frame.db);
    if (!BotSql::run(row,
                     QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                                    "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                                    "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND status IN "
                                    "('pending','retry')"),
                     {accountId, endpointId, destination.trimmed(), queueId, campaignId, contactId}) ||
        row.numRowsAffected() != 1) {
        *error = BotSql::errorText(row);
        if (error->isEmpty())
            *error = QStringLiteral("ردیف صف دیگر در وضعیت pending/retry نیست.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start queue transition failed:" << *error
                              << "affected=" << row.numRowsAffected() << "queue=" << queueId;
        return false;
    }
    QSqlQuery attempt(m_frame.db);
    if (!BotSql::run(
            attempt,
            QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                           "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,?,"
                           "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? AND "
                           "status='sending'"),
            {endpointId, requestId, m_frame.now(), queueId, campaignId}) ||
        attempt.numRowsAffected() != 1) {
        *error = BotSql::errorText(attempt);
        if (error->isEmpty())
            *error = QStringLiteral("ایجاد سابقه تلاش دقیقاً یک ردیف ایجاد نکرد.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start attempt insert failed:" << *error
                              << "affected=" << attempt.numRowsAffected() << "queue=" << queueId;
        return false;
    }
    const qint64 id = attempt.lastInsertId().toLongLong();
    if (id <= 0) {
        *error = QStringLiteral("شناسه سابقه تلاش از SQLite دریافت نشد.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start insert returned invalid attempt id" << queueId;
        return false;
    }
    if (!writeAudit(campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                    QStringLiteral("queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4")
                        .arg(queueId)
                        .arg(id)
                        .arg(accountId)
                        .arg(requestId))) {
        *error = QStringLiteral("ثبت رویداد شروع تلاش در حسابرسی ناموفق بود.");
        qCritical("[CampaignDelivery] Start audit insert failed; rolling back queue and attempt");
        return false;
    }
    if (!transaction.commit()) {
        *error = transaction.errorText();
        qCritical().noquote() << "[CampaignDelivery] Start transaction commit failed:" << *error;
        return false;
    }
    *attemptId = id;
    return true;
}

bool CampaignRun::skipByFrequencyCap(const QString &reasonIn)
{
    DeliveryRunState &d = m_delivery;
    if (d.currentQueueId < 1 || m_activeCampaignId < 1)
        return false;
    const QString reason = reasonIn.trimmed().isEmpty()
                               ? QStringLiteral("این گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده و از این نوبت "
                                                "کمپین رد شد.")
                               : reasonIn.trimmed();
    if (!execSql(QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='',account_id=0,"
                                "endpoint_id=0,delivery_chat_id='' WHERE id=? AND campaign_id=? AND status IN "
                                "('pending','retry')"),
                 {reason, d.currentQueueId, m_activeCampaignId}) ||
        !writeAudit(m_activeCampaignId, d.currentContactId, QStringLiteral("frequency_cap_skipped"),
                    QStringLiteral("queue_id=%1;%2").arg(d.currentQueueId).arg(reason)))
        return false;
    qInfo().noquote() << QStringLiteral("[CampaignFrequency] Recipient skipped by runtime cap queue=%1 contact=%2 "
                                        "campaign=%3")
                             .arg(d.currentQueueId)
                             .arg(d.currentContactId)
                             .arg(m_activeCampaignId);
    releaseRowSender();
    d.currentAttemptId = 0;
    d.currentRequestId.clear();
    d.sendInFlight = false;
    m_pumpTimer.start(0);
    emit dataChanged();
    emit stateChanged();
    return true;
}

bool CampaignRun::failUnroutableRecipient(const QString &reasonIn)
{
    DeliveryRunState &d = m_delivery;
    if (d.currentQueueId < 1 || m_activeCampaignId < 1)
        return false;
    const QString reason =
        reasonIn.trimmed().isEmpty()
            ? QStringLiteral("هیچ مسیر معتبر و قابل\u200cاستفاده\u200cای برای این گیرنده وجود ندارد.")
            : reasonIn.trimmed();
    if (!execSql(
            QStringLiteral("UPDATE campaign_queue SET status='failed',last_error=?,next_retry_at='' WHERE id=? AND "
                           "campaign_id=? AND status IN ('pending','retry')"),
            {reason, d.currentQueueId, m_activeCampaignId}) ||
        !writeAudit(m_activeCampaignId, d.currentContactId, QStringLiteral("recipient_route_unavailable"), reason)) {
        // Left idle, the run would neither send nor pause: it pauses, as the frequency cap does.
        pausePump(QStringLiteral("ثبت رد گیرنده بدون مسیر ناموفق بود؛ کمپین متوقف شد."), true, true);
        return false;
    }
    qInfo().noquote() << QStringLiteral(
                             "[CampaignRoute] Recipient permanently skipped without pausing campaign queue=%1 "
                             "reason=%2")
                             .arg(d.currentQueueId)
                             .arg(reason);
    d.senderAccountId = 0;
    setApi(nullptr);
    m_pumpTimer.start(0);
    emit dataChanged();
    emit stateChanged();
    return true;
}

bool CampaignRun::failSendPreflight(const QString &messageIn, const QString &errorCode)
{
    const QString message = messageIn.trimmed().isEmpty()
                                ? QStringLiteral("خطای پیش\u200cبررسی ارسال؛ درخواست به شبکه تحویل نشد.")
                                : messageIn.trimmed();
    if (persistOutcome(QStringLiteral("failed"), QString(), message, errorCode, message, QString())) {
        pauseAfterDeliveryIssue(
            QStringLiteral("پیش\u200cبررسی ارسال ناموفق بود؛ کمپین متوقف شد تا خطای مشترک اصلاح شود. %1").arg(message));
        return true;
    }
    pauseAfterDeliveryIssue(QStringLiteral("ثبت اتمیک خطای پیش\u200cبررسی ارسال ناموفق بود؛ ردیف برای بازیابی ایمن در "
                                           "حالت sending باقی ماند. %1")
                                .arg(message));
    return false;
}
