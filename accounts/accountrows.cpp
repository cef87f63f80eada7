/*
 * Carries out account changes in a fixed pattern: input and stored row are checked first, the
 * store is written next, and the bot clients and selections held in memory follow. Two operations
 * end later than the call that starts them: a bot check finishes in onVerificationAnswer, and
 * removing a personal account with a live session leaves a mark that completeDeletionAfterStop
 * picks up. Both removal paths meet in deleteNow. The save methods answer with a JSON object
 * carrying either the new state or a failure text, while the others report through their return
 * value, signals and toasts.
 */
#include "accountrows.h"

#include "accountanswers.h"
#include "accountselection.h"
#include "accountstore.h"
#include "botapi/ririrovez.h"
#include "botapi/ririrovezresult.h"
#include "botclients.h"
#include "bridgelink.h"
#include "campaignside.h"
#include "database/protectedtoken.h"
#include "sessionstates.h"
#include "useraccountcredentials.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

const QString kDatabaseUnavailable = QStringLiteral("دیتابیس در دسترس نیست.");

} // namespace

// deleteNow removes exactly this path, so the suffix has to stay the same as the one used where
// the session is written.
QString AccountRows::sessionFileFor(qint64 id)
{
    return SessionStates::sessionPathFor(id) + QStringLiteral(".bin");
}

int AccountRows::count() const
{
    const auto count = m_store.count();
    return count.ok() ? count.value() : 0;
}

Result<QJsonArray> AccountRows::entries() const
{
    return readEntries(false);
}

Result<QJsonArray> AccountRows::sendingEntries() const
{
    return readEntries(true);
}

// The store knows nothing of clients or the bridge link, so both are handed in as callbacks that
// it can ask per account id. Without a link the connection generation reads as 0.
Result<QJsonArray> AccountRows::readEntries(bool sendingOnly) const
{
    AccountStore::EntryContext context;
    context.selectedCampaign = m_selection.campaignAccountId();
    context.selectedPersonal = m_selection.personalAccountId();
    context.apiLoaded = [this](qint64 id) { return m_clients.contains(id); };
    context.connectionGeneration = [this](qint64 id) {
        return m_context.link ? m_context.link->connectionGeneration(id) : 0;
    };
    const auto entries = sendingOnly ? m_store.sendingEntries(context) : m_store.entries(context);
    // A closed store is not logged, but its error still reaches the caller in the result.
    if (!entries.ok() && m_store.isOpen())
        qWarning().noquote() << "[AccountManager] Account list could not be read:" << entries.error();
    return entries;
}

// Reads the row on each call, so a client whose account is gone, is no longer a bot or cannot be
// read is dropped here instead of being handed out again.
RiriroVez *AccountRows::botClientFor(qint64 id)
{
    if (id < 1)
        return nullptr;
    const auto row = m_store.row(id);
    if (!row.ok() || row.value().id == 0 || !row.value().isBot()) {
        m_clients.remove(id);
        return nullptr;
    }
    // An empty token gives no client: the credentials count as unreadable.
    return m_clients.ensure(id, AccountCredentials::unprotectToken(row.value().encryptedCredentials));
}

// A client already in memory is returned without reading the row or decrypting the token; only a
// miss goes through botClientFor, which does both. A personal account without a client therefore
// gives null.
QObject *AccountRows::apiFor(qint64 id)
{
    if (RiriroVez *client = m_clients.find(id))
        return client;
    return botClientFor(id);
}

void AccountRows::loadBotClients()
{
    const auto bots = m_store.rowsOfProvider(QString::fromLatin1(AccountStore::kBotProvider));
    if (!bots.ok()) {
        qWarning().noquote() << "[AccountManager] Bot accounts could not be read:" << bots.error();
        return;
    }
    for (const AccountStore::Row &bot : bots.value()) {
        // One unreadable token is logged and the loop goes on, so the remaining bots still get
        // their clients.
        if (!m_clients.ensure(bot.id, AccountCredentials::unprotectToken(bot.encryptedCredentials)))
            qWarning().noquote() << "[AccountManager] Token of bot account" << bot.id << "cannot be read";
    }
}

// An id of 0 or less creates an account and needs a token; a positive id edits an existing bot,
// where the token may be left empty. All checks and the encryption come before the write, so a
// refusal leaves the stored row as it was.
QJsonObject AccountRows::saveBot(qint64 id, const QString &name, const QString &token)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedToken = token.trimmed();
    if (trimmedName.isEmpty())
        return failureAnswer(QStringLiteral("نام اتصال را وارد کنید."));
    if (id <= 0 && trimmedToken.isEmpty())
        return failureAnswer(QStringLiteral("توکن ربات الزامی است."));
    if (!m_store.isOpen())
        return failureAnswer(kDatabaseUnavailable);
    if (id > 0) {
        const auto row = m_store.row(id);
        if (!row.ok())
            return failureAnswer(row.error());
        if (row.value().id == 0 || !row.value().isBot())
            return failureAnswer(QStringLiteral("اتصال پیدا نشد."));
    }
    // Stays empty when an edit brings no new token, and updateBotAccount then receives the empty
    // text.
    QString protectedToken;
    if (!trimmedToken.isEmpty()) {
        protectedToken = AccountCredentials::protectToken(trimmedToken);
        // The result is tested before it goes near the database, so a token whose encryption
        // failed is not stored.
        if (!AccountCredentials::isProtected(protectedToken))
            return failureAnswer(QStringLiteral("رمزنگاری توکن ناموفق بود؛ اتصال ذخیره نشد. علت: ") +
                                 ProtectedToken::failureText());
    }

    qint64 savedId = id;
    if (id <= 0) {
        const auto inserted = m_store.insertAccount(QString::fromLatin1(AccountStore::kBotProvider), trimmedName,
                                                    protectedToken, QStringLiteral("created"));
        if (!inserted.ok())
            return failureAnswer(inserted.error());
        savedId = inserted.value();
    } else {
        const auto updated = m_store.updateBotAccount(id, trimmedName, protectedToken);
        if (!updated.ok())
            return failureAnswer(updated.error());
        // The update can succeed as a statement and still report false; that is answered like the
        // missing row above.
        if (!updated.value())
            return failureAnswer(QStringLiteral("اتصال پیدا نشد."));
    }
    // Runs after the row is written, so a failed save does not change the client in use. A change
    // of name alone leaves the client untouched.
    if (!trimmedToken.isEmpty())
        m_clients.ensure(savedId, trimmedToken);
    m_context.scheduleDataChanged();
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("id"), savedId},
            {QStringLiteral("message"), QStringLiteral("اتصال ذخیره شد.")}};
}

// Registers the account and selects it, but starts no login; the answer tells the operator to do
// that next.
QJsonObject AccountRows::saveUser(const QString &name, const QString &phone)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty() || phone.trimmed().isEmpty())
        return failureAnswer(QStringLiteral("نام حساب و شماره تلفن الزامی است."));
    const QString normalized = AccountCredentials::normalizePhone(phone);
    if (normalized.isEmpty())
        return failureAnswer(
            QStringLiteral("شماره تلفن معتبر نیست؛ شماره را با کد کشور، علامت + در ابتدا و ۸ تا ۱۵ رقم وارد کنید؛ "
                           "مانند +989121234567."));
    if (!m_store.isOpen())
        return failureAnswer(kDatabaseUnavailable);
    // The phone number and a newly made session passphrase are encrypted together as one value, so
    // the passphrase has to be read back from this row later.
    const QString credentials = AccountCredentials::protect({normalized, AccountCredentials::newSessionPassphrase()});
    if (!AccountCredentials::isProtected(credentials))
        return failureAnswer(QStringLiteral("رمزنگاری اطلاعات حساب ناموفق بود؛ حساب ثبت نشد. علت: ") +
                             ProtectedToken::failureText());
    const auto inserted = m_store.insertAccount(QString::fromLatin1(AccountStore::kUserProvider), trimmedName,
                                                credentials, QStringLiteral("user_account_created"));
    if (!inserted.ok())
        return failureAnswer(inserted.error());
    // The account is already stored at this point, so a failed selection is logged and the answer
    // still reports success.
    if (!selectPersonal(inserted.value()))
        qWarning().noquote() << "[AccountManager] New personal account" << inserted.value() << "could not be selected";
    m_context.scheduleDataChanged();
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("id"), inserted.value()},
        {QStringLiteral("message"), QStringLiteral("حساب کاربری ثبت شد؛ برای دریافت کد تأیید، ورود را آغاز کنید.")}};
}

// True means deleted or waiting for deletion: with a live personal session the row is still there
// when this returns.
bool AccountRows::remove(qint64 id)
{
    if (id < 1 || !m_store.isOpen())
        return false;
    const auto row = m_store.row(id);
    if (!row.ok() || row.value().id == 0)
        return false;
    const auto uses = m_store.usageCount(id);
    // A count that cannot be read is treated like an account in use, so a database error cannot
    // lead to a deletion.
    if (!uses.ok() || uses.value() > 0) {
        emit m_context.toast(QStringLiteral("این اتصال در سوابق مخاطبان یا کمپین\u200cها استفاده شده است؛ "
                                            "برای حفظ تاریخچه حذف نمی\u200cشود."),
                             QStringLiteral("warning"));
        return false;
    }
    const bool personal = row.value().isUser();
    if (personal && m_context.link && m_context.link->isSessionLive(id)) {
        // The mark is set before the stop is requested, so a confirmation that comes during the
        // call already finds it. If a stop is already pending, no second one is asked for; if the
        // request is refused, the mark is withdrawn.
        m_deleteAfterStop.insert(id);
        if (!m_context.link->isStopPending(id) && !m_context.link->stopUserAccount(id)) {
            m_deleteAfterStop.remove(id);
            return false;
        }
        emit m_context.toast(QStringLiteral("قطع اتصال حساب در حال انجام است؛ حذف پس از تأیید قطع اتصال "
                                            "تکمیل می\u200cشود."),
                             QStringLiteral("info"));
        return true;
    }
    return deleteNow(id, personal);
}

bool AccountRows::completeDeletionAfterStop(qint64 id)
{
    // Taking the mark out is also the test for it, so a second stop confirmation for the same id
    // deletes nothing.
    if (!m_deleteAfterStop.remove(id))
        return false;
    return deleteNow(id, true);
}

// The row goes first. If that fails, the session file, the client and both selections stay as they
// are.
bool AccountRows::deleteNow(qint64 id, bool personal)
{
    const auto deleted = m_store.deleteAccount(id);
    if (!deleted.ok()) {
        qWarning().noquote() << "[AccountManager] Account" << id << "could not be deleted:" << deleted.error();
        return false;
    }
    if (!deleted.value())
        return false;
    if (personal) {
        const QString file = sessionFileFor(id);
        if (QFile::exists(file) && !QFile::remove(file))
            qWarning().noquote() << "[AccountManager] Session file of account" << id << "could not be removed";
    } else {
        m_clients.remove(id);
    }
    // The campaign selection falls back to 0, no account, and no other account takes its place.
    if (m_selection.campaignAccountId() == id) {
        m_selection.setCampaignAccountId(0);
        m_selection.store(AccountSelection::kCampaignKey, 0);
        emit selectedCampaignAccountChanged();
    }
    if (m_selection.personalAccountId() == id) {
        // The row is already deleted, so the query cannot return the same account again. A failed
        // query leaves 0, no selection.
        const auto newest = m_store.newestUserAccount();
        const qint64 next = newest.ok() ? newest.value() : 0;
        m_selection.setPersonalAccountId(next);
        m_selection.store(AccountSelection::kPersonalKey, next);
        emit selectedPersonalAccountChanged();
    }
    m_context.scheduleDataChanged();
    return true;
}

// True means that the request was queued, not that the token works; the outcome arrives through
// verificationFinished. Without a client that signal is emitted before the method returns false.
bool AccountRows::verifyBot(qint64 id)
{
    RiriroVez *client = botClientFor(id);
    if (!client) {
        emit verificationFinished(id, false, QStringLiteral("توکن قابل بازیابی نیست یا اتصال تعریف نشده است."));
        return false;
    }
    m_store.setVerification(id, QStringLiteral("checking"), QString(), false);
    // The answer may arrive after this object is gone; the guarded pointer turns the callback into
    // a no-op then.
    QPointer<AccountRows> self(this);
    client->enqueueRequest(QStringLiteral("getMe"), QJsonObject(), [self, id](const QJsonObject &answer) {
        if (self)
            self->onVerificationAnswer(id, answer);
    });
    m_context.scheduleDataChanged();
    return true;
}

// A success stores an empty error text, a failure stores the API's message. The signal goes out
// even when the result could not be written.
void AccountRows::onVerificationAnswer(qint64 id, const QJsonObject &answer)
{
    const bool success = BotApiResult::isSuccess(answer);
    const QString message = success ? QStringLiteral("اتصال API پاسخ معتبر داد.") : BotApiResult::errorText(answer);
    if (!m_store.setVerification(id, success ? QStringLiteral("verified") : QStringLiteral("error"),
                                 success ? QString() : message, success))
        qWarning().noquote() << "[AccountManager] Verification result of account" << id << "was not stored";
    emit verificationFinished(id, success, message);
    emit m_context.dataChanged();
}

// An id of 0 clears the selection and skips the row check.
bool AccountRows::selectPersonal(qint64 id)
{
    if (!m_store.isOpen() || id < 0)
        return false;
    if (id > 0) {
        const auto row = m_store.row(id);
        if (!row.ok() || row.value().id == 0 || !row.value().isUser())
            return false;
    }
    // Written to the store before memory, so a failed write leaves the current selection in force.
    if (!m_selection.store(AccountSelection::kPersonalKey, id))
        return false;
    if (id != m_selection.personalAccountId()) {
        m_selection.setPersonalAccountId(id);
        emit selectedPersonalAccountChanged();
        m_context.scheduleDataChanged();
    }
    return true;
}

// Choosing the current account again succeeds at once, even while a campaign runs.
bool AccountRows::selectCampaign(qint64 id)
{
    if (id == m_selection.campaignAccountId())
        return true;
    if (!m_store.isOpen() || id < 0)
        return false;
    const QString refusal =
        QStringLiteral("برای تغییر اتصال، کمپین\u200cهای در حال اجرا باید متوقف شوند؛ کمپین متوقف\u200cشده فقط با "
                       "اتصال ثبت\u200cشده در صف قابل ادامه است.");
    // A running engine blocks any change, including clearing with 0. Otherwise active queue rows
    // of other accounts block it: with account 5 requested and 3 such rows of account 2, the count
    // is 3 and the change is refused. A failed count also blocks.
    bool blocked = campaignEngineRunning();
    if (!blocked && id > 0) {
        const auto others = m_store.activeQueueRowsOfOtherAccounts(id);
        blocked = !others.ok() || others.value() > 0;
    }
    if (blocked) {
        emit m_context.toast(refusal, QStringLiteral("warning"));
        return false;
    }
    // The account must yield an API client before it is stored as the selection.
    if (id > 0 && !apiFor(id))
        return false;
    if (!m_selection.store(AccountSelection::kCampaignKey, id))
        return false;
    m_selection.setCampaignAccountId(id);
    emit selectedCampaignAccountChanged();
    m_context.scheduleDataChanged();
    return true;
}

bool AccountRows::campaignEngineRunning() const
{
    // Without a campaign side there is nothing to run, which counts as not running.
    const CampaignSide *side = m_context.campaignSide();
    return side && side->running();
}
