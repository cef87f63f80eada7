/*
 * Walks a personal account's contact book page by page, then starts the import that waits for it.
 * request opens the sync and sends the first page command; handlePage parses each answer on a pool
 * thread; onPageParsed stores it and sends the next command or goes to finish, while a page error,
 * failed store or failed send goes to fail. The sync mark and the waiting job are kept in
 * m_contacts, and finish and fail both take the job from endSync. importToCampaignFromCache stands
 * apart: it goes straight to the campaign side without a walk.
 */
#include "contactsync.h"

#include "accountanswers.h"
#include "campaignside.h"
#include "personalgroups.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace {

const QString kBadFileOrAccount = QStringLiteral("فایل مخاطبین یا حساب روبیکا معتبر نیست.");
const QString kNoCampaignManager = QStringLiteral("مدیر کمپین آماده نیست.");
const QString kSyncDidNotStart = QStringLiteral("شروع همگام\u200cسازی مخاطبین روبیکا ناموفق بود.");

bool fileExists(const QString &path)
{
    return !path.trimmed().isEmpty() && QFileInfo(path).isFile();
}

bool started(const QJsonObject &answer)
{
    // Both flags have to be true; a missing key reads as false, so an empty answer counts as not
    // started.
    return answer.value(QStringLiteral("ok")).toBool() && answer.value(QStringLiteral("started")).toBool();
}

QString errorOr(const QJsonObject &answer, const QString &fallback)
{
    const QString error = answer.value(QStringLiteral("error")).toString();
    return error.isEmpty() ? fallback : error;
}

} // namespace

bool ContactSync::request(qint64 id)
{
    if (id < 1 || m_contacts.isSyncing(id))
        return false;
    // The sync is opened before the command goes out and closed again when the send fails, so that
    // a failed start does not block the next one.
    if (!m_contacts.beginSync(id, m_context.nowSecs()))
        return false;
    if (!m_context.sendBridgeCommand(PersonalGroups::contactsPage(id, QString()))) {
        m_contacts.endSync(id);
        return false;
    }
    return true;
}

void ContactSync::handlePage(qint64 accountId, const QString &resultJson)
{
    // A page that arrives after the sync has ended or was cleared is dropped unparsed.
    if (!m_contacts.isSyncing(accountId))
        return;
    QPointer<ContactSync> guard(this);
    // The parse touches neither the database nor this object; its result comes back to the
    // user-interface thread, where the guard is read.
    QThreadPool::globalInstance()->start([guard, accountId, resultJson] {
        const ContactBook::Page page = ContactBook::parsePage(resultJson);
        // Queued on the application object and not on this one, which may be destroyed while the
        // page is parsed; guard is then null and the result is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, accountId, page, resultJson] {
                if (guard)
                    guard->onPageParsed(accountId, page, resultJson);
            },
            Qt::QueuedConnection);
    });
}

void ContactSync::onPageParsed(qint64 accountId, const ContactBook::Page &page, const QString &resultJson)
{
    // Checked again because the sync may have ended while the page was being parsed.
    if (!m_contacts.isSyncing(accountId))
        return;
    if (!page.error.isEmpty()) {
        fail(accountId, page.error);
        return;
    }
    const auto next = m_contacts.storePage(accountId, page, m_context.nowSecs());
    if (!next.ok()) {
        fail(accountId, QStringLiteral("ذخیره دفترچه مخاطبین روبیکا ناموفق بود: ") + next.error());
        return;
    }
    // Sent only once the page is stored, so a listener that reads the contacts on this event finds
    // them there.
    emit m_context.userAccountEvent(accountId, QStringLiteral("contacts_result"),
                                    {{QStringLiteral("resultJson"), resultJson}});
    if (next.value().isEmpty()) {
        finish(accountId);
        return;
    }
    // Without fail here the sync would stay open with no page on its way, and later requests for
    // the account would be refused.
    if (!m_context.sendBridgeCommand(PersonalGroups::contactsPage(accountId, next.value())))
        fail(accountId, QStringLiteral("درخواست صفحه بعدی مخاطبین روبیکا ارسال نشد."));
}

void ContactSync::finish(qint64 accountId)
{
    const qint64 withPhone = m_contacts.storedWithPhone(accountId);
    // Closes the sync and hands back the waiting job; Kind::None means the walk was started with
    // no import behind it.
    const ContactBook::Job job = m_contacts.endSync(accountId);
    CampaignSide *campaigns = m_context.campaignSide();
    switch (job.kind) {
    case ContactBook::Job::Kind::None:
        break;
    case ContactBook::Job::Kind::Preview:
        // Each of these three branches answers the preview with a failure; when
        // previewPhoneContactsFileAsync does start, nothing is emitted here.
        if (withPhone == 0)
            emit phoneContactsPreviewReady(
                accountId, job.path,
                failureAnswer(
                    QStringLiteral("دفترچه مخاطبین روبیکا دریافت شد، اما هیچ مخاطب دارای شماره قابل تطبیق در کش "
                                   "ذخیره نشد.")));
        else if (!campaigns)
            emit phoneContactsPreviewReady(accountId, job.path, failureAnswer(kNoCampaignManager));
        else if (!campaigns->previewPhoneContactsFileAsync(job.path, accountId))
            emit phoneContactsPreviewReady(
                accountId, job.path, failureAnswer(QStringLiteral("شروع محاسبه پیش\u200cنمایش مخاطبین ناموفق بود.")));
        break;
    case ContactBook::Job::Kind::GroupImport: {
        const QJsonObject answer = campaigns ? campaigns->importPhoneNumbersToGroup(job.path, job.groupId, accountId)
                                             : failureAnswer(kNoCampaignManager);
        // Only a failed start is reported here, with all counts at zero.
        if (!started(answer))
            emit phoneContactsGroupImportFinished(
                accountId, job.groupId, false, errorOr(answer, QStringLiteral("شروع تطبیق مخاطبین گروه ناموفق بود.")),
                0, 0, 0, 0, 0, 0);
        break;
    }
    }
    // The walk itself succeeded, so this goes out even when the handover above failed.
    emit m_context.userAccountEvent(accountId, QStringLiteral("contacts_sync_finished"),
                                    {{QStringLiteral("cached"), withPhone}});
}

void ContactSync::fail(qint64 accountId, const QString &reason)
{
    // A waiting job alone is enough to go on, so that its caller still gets an answer; with
    // neither, nothing is emitted.
    if (!m_contacts.isSyncing(accountId) && !m_contacts.hasJob(accountId))
        return;
    const ContactBook::Job job = m_contacts.endSync(accountId);
    switch (job.kind) {
    case ContactBook::Job::Kind::None:
        break;
    case ContactBook::Job::Kind::Preview:
        emit phoneContactsPreviewReady(accountId, job.path, failureAnswer(reason));
        break;
    case ContactBook::Job::Kind::GroupImport:
        emit phoneContactsGroupImportFinished(accountId, job.groupId, false, reason, 0, 0, 0, 0, 0, 0);
        break;
    }
    qWarning().noquote() << QStringLiteral("[AccountManager][PhoneImport] contacts sync failed accountId=%1 reason=%2")
                                .arg(accountId)
                                .arg(reason);
    emit m_context.userAccountEvent(accountId, QStringLiteral("contacts_sync_failed"),
                                    {{QStringLiteral("error"), reason}});
}

bool ContactSync::startSyncFor(qint64 accountId, const ContactBook::Job &job)
{
    // The job is stored before the request because finish and fail look for it when the sync ends;
    // a failed start drops it, or hasJob would refuse later imports.
    m_contacts.setJob(accountId, job);
    if (request(accountId))
        return true;
    m_contacts.dropJob(accountId);
    return false;
}

bool ContactSync::preparePreview(qint64 accountId, const QString &path)
{
    auto refuse = [&](const QString &error) {
        emit phoneContactsPreviewReady(accountId, path, failureAnswer(error));
        return false;
    };
    if (accountId < 1 || !fileExists(path))
        return refuse(kBadFileOrAccount);
    // Refused rather than queued: startSyncFor would call setJob over a job that still waits.
    if (m_contacts.hasJob(accountId) || m_contacts.isSyncing(accountId))
        return refuse(QStringLiteral("همگام\u200cسازی مخاطبین این حساب از قبل در حال اجراست."));
    // Tested before the walk, which would otherwise fetch all its pages only to fail in finish.
    if (!m_context.campaignManager)
        return refuse(kNoCampaignManager);
    if (!startSyncFor(accountId, {ContactBook::Job::Kind::Preview, path, 0}))
        return refuse(kSyncDidNotStart);
    emit phoneContactsImportProgress(accountId, 0, 0, 0, 0, 0, 0, 0, 0);
    return true;
}

bool ContactSync::importToCampaignFromCache(qint64 accountId, const QString &path, const QString &segment)
{
    auto refuse = [&](const QString &error) {
        emit phoneContactsImportFinished(accountId, false, error, 0, 0);
        return false;
    };
    if (accountId < 1 || !fileExists(path))
        return refuse(kBadFileOrAccount);
    if (!m_context.campaignManager)
        return refuse(kNoCampaignManager);
    const QJsonObject answer = m_context.campaignSide()->importPhoneContactsFromFile(path, accountId, segment);
    if (!started(answer))
        return refuse(errorOr(answer, QStringLiteral("شروع وارد کردن مخاطبین ناموفق بود.")));
    return true;
}

bool ContactSync::importToGroup(qint64 accountId, const QString &path, qint64 groupId)
{
    auto refuse = [&](const QString &error) {
        emit phoneContactsGroupImportFinished(accountId, groupId, false, error, 0, 0, 0, 0, 0, 0);
        return false;
    };
    if (accountId < 1 || groupId < 1 || !fileExists(path))
        return refuse(QStringLiteral("فایل، گروه یا حساب روبیکا معتبر نیست."));
    if (!m_context.campaignManager)
        return refuse(kNoCampaignManager);
    // hasJob comes first so that setJob is not reached while another import waits; a walk already
    // running without a job is refused by request, inside startSyncFor.
    if (m_contacts.hasJob(accountId) || !startSyncFor(accountId, {ContactBook::Job::Kind::GroupImport, path, groupId}))
        return refuse(kSyncDidNotStart);
    emit phoneContactsGroupImportProgress(accountId, groupId, 0, 0, 0, 0, 0, 0, 0, 0);
    emit m_context.toast(QStringLiteral("همگام\u200cسازی مخاطبین روبیکا و تطبیق شماره\u200cها آغاز شد."),
                         QStringLiteral("success"));
    return true;
}
