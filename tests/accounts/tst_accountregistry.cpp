/*
 * Drives AccountManager through its public calls and checks the outcome both in the JSON it
 * answers and in the rows that SQL reads from the database file. QtTest calls init() and cleanup()
 * around each test function and each row of its data table, so every case starts with a new
 * fixture: an empty registry, a new manager, and a data protection and session bridge whose
 * failures the test switches on. Only the fake Bot API server lives for the whole run. The
 * addBot() and addUser() helpers create accounts by the manager's own save calls, so nearly every
 * test also depends on saving. Deferred work such as client loading, verification answers and
 * dataChanged arrives only once a test lets the event loop run.
 */
#include "accountfixture.h"
#include "accounts/accountschema.h"
#include "accounts/useraccountcredentials.h"
#include "botapi/ririrovez.h"
#include "campaigns/campaignmanager.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/databasefixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// Account rows, credentials, deletion, bot clients, verification and selection on a real
// database file, with bots verified against the fake Bot API server.
class TestAccountRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveBotAccountRefusals_data();
    void saveBotAccountRefusals();
    void botAccountIsStoredProtected();
    void botTokenUpdateKeepsTheClient();
    void phoneNormalisation_data();
    void phoneNormalisation();
    void userAccountIsStoredProtected();
    void userAccountRefusals();
    void protectionErrorNamesTheKeyFile();
    void credentialsNeverInClearInTheFile();
    void accountListKeysAndDefaults();
    void deleteRefusedWhileInUse_data();
    void deleteRefusedWhileInUse();
    void deleteRemovesTheAccountAndWhatItOwns();
    void deleteOfALiveSessionWaitsForTheStop_data();
    void deleteOfALiveSessionWaitsForTheStop();
    void apiForAccount();
    void verification_data();
    void verification();
    void verificationWithoutClient();
    void selectPersonalAccount_data();
    void selectPersonalAccount();
    void selectCampaignAccount();
    void campaignManagerIsCheckedAndRelayed();
    void restoreReplacesTheRegistryDatabase();
    void dataChangedIsCoalesced();

private:
    // The defaults serve tests that need some account but do not care which. The default phone has
    // to be one the manager accepts, or addUser() would return 0 everywhere.
    qint64 addBot(const QString &name = QStringLiteral("bot"), const QString &token = QStringLiteral("tok-1"));
    qint64 addUser(const QString &name = QStringLiteral("me"), const QString &phone = QStringLiteral("+989121234567"));

    // Replaced for every test. A test may call close() and open() on it to imitate a restart on
    // the same database file.
    std::unique_ptr<AccountFixture> f;
    // Shared by all tests, so a request seen by one test would still be listed in the next without
    // the clearing in init().
    FakeBotApiServer m_server;
};

// A failure here makes QtTest skip all test functions, so no bot test runs without a listening
// server.
void TestAccountRegistry::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.installBaseUrlOverride();
}

// When open() fails, QVERIFY leaves init() and QtTest does not run the test function, so the tests
// use the fixture without checking it again.
void TestAccountRegistry::init()
{
    f = std::make_unique<AccountFixture>();
    QVERIFY(f->open());
    m_server.clearRequests();
}

// Without this reset the next init() would construct the new fixture while the old one still
// exists, because make_unique finishes before the assignment destroys the previous object.
void TestAccountRegistry::cleanup()
{
    f.reset();
}

// Id 0 asks the manager for a new row; any other id means an update. A refusal comes back as 0,
// which no stored account has, so callers can test the result with > 0.
qint64 TestAccountRegistry::addBot(const QString &name, const QString &token)
{
    const QJsonObject saved = f->manager->saveBotAccount(0, name, token);
    return saved.value(QStringLiteral("ok")).toBool() ? saved.value(QStringLiteral("id")).toInteger() : 0;
}

// Same convention as addBot(): 0 means refused. In an empty registry the saved personal account
// also becomes the selected one, which later tests take into account.
qint64 TestAccountRegistry::addUser(const QString &name, const QString &phone)
{
    const QJsonObject saved = f->manager->saveUserAccount(name, phone);
    return saved.value(QStringLiteral("ok")).toBool() ? saved.value(QStringLiteral("id")).toInteger() : 0;
}

void TestAccountRegistry::saveBotAccountRefusals_data()
{
    // QtTest checks that a streamed value has exactly the column's type, which is why the rows
    // write 0LL for this qlonglong column; a plain 0 would be an int.
    QTest::addColumn<qlonglong>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("protectionFails");
    QTest::addColumn<QString>("error");
    // Two spaces count as an empty name, so the name is trimmed before it is judged. The literals
    // need no QString wrapper because QtTest reads a streamed char literal as UTF-8 into a QString
    // column.
    QTest::newRow("empty name") << 0LL << "  "
                                << "t" << false << "نام اتصال را وارد کنید.";
    QTest::newRow("new without token") << 0LL << "b"
                                       << " " << false << "توکن ربات الزامی است.";
    // The operator's text ends with the reason reported by the protection itself, here the
    // fixture's own message in the inner parentheses.
    QTest::newRow("protection fails") << 0LL << "b"
                                      << "t" << true
                                      << "رمزنگاری توکن ناموفق بود؛ اتصال ذخیره نشد. علت: حفاظت داده این سیستم کار "
                                         "نکرد (protection failed (test)).";
    // The registry is empty, so 99 can match no row. Updating an unknown id must fail and must not
    // create an account instead.
    QTest::newRow("unknown id") << 99LL << "b"
                                << "t" << false << "اتصال پیدا نشد.";
}

// Besides the message, each row checks that a refused save leaves no account behind, including the
// case where encryption fails after name and token were accepted.
void TestAccountRegistry::saveBotAccountRefusals()
{
    QFETCH(qlonglong, id);
    QFETCH(QString, name);
    QFETCH(QString, token);
    QFETCH(bool, protectionFails);
    QFETCH(QString, error);
    // No reset is needed afterwards, since the next data row gets a new fixture.
    f->protection->failProtect = protectionFails;
    const QJsonObject answer = f->manager->saveBotAccount(id, name, token);
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(f->manager->accountCount(), 0);
}

// Follows one saved bot through everything the save has to leave behind: the encrypted token, the
// trimmed name, a journal entry, a policy row and a ready client.
void TestAccountRegistry::botAccountIsStoredProtected()
{
    const QJsonObject answer =
        f->manager->saveBotAccount(0, QStringLiteral(" shop bot "), QStringLiteral(" secret-token "));
    QCOMPARE(answer.value(QStringLiteral("message")).toString(), QStringLiteral("اتصال ذخیره شد."));
    const qint64 id = answer.value(QStringLiteral("id")).toInteger();
    QVERIFY(id > 0);
    const QString stored =
        f->value(QStringLiteral("SELECT encrypted_credentials FROM communication_accounts WHERE id = %1").arg(id))
            .toString();
    // The prefix is part of the stored text, and unprotectToken() is given the whole value with
    // it. The result lacks the spaces typed around the token, so trimming happens before
    // encryption.
    QVERIFY(stored.startsWith(QStringLiteral("dpapi:v1:")));
    QCOMPARE(AccountCredentials::unprotectToken(stored), QStringLiteral("secret-token"));
    // The helper joins the columns of a row with a vertical bar, so one string covers name,
    // provider and status.
    QCOMPARE(DatabaseFixtures::rows(f->databasePath(),
                                    QStringLiteral("SELECT name, provider_type, status FROM communication_accounts")),
             QStringList{QStringLiteral("shop bot|rubika_bot_api|configured")});
    QCOMPARE(f->value(QStringLiteral("SELECT event_type FROM account_events WHERE account_id = %1").arg(id)).toString(),
             QStringLiteral("created"));
    QCOMPARE(
        f->value(QStringLiteral("SELECT daily_capacity FROM account_policies WHERE account_id = %1").arg(id)).toInt(),
        60);
    // Nothing has asked for the client by apiForAccount() yet, and it is already reported as
    // loaded.
    QVERIFY(f->manager->accounts().at(0)[QStringLiteral("api_loaded")].toBool());
}

// Code elsewhere may hold the client pointer, so an update has to change the token inside the
// existing object and not replace the object.
void TestAccountRegistry::botTokenUpdateKeepsTheClient()
{
    const qint64 id = addBot();
    // A QPointer becomes null when its object is deleted, so a client destroyed by an update would
    // be noticed and not leave a dangling pointer.
    QPointer<QObject> client = f->manager->apiForAccount(id);
    QVERIFY(client);
    // An empty token keeps the old one.
    QVERIFY(f->manager->saveBotAccount(id, QStringLiteral("renamed"), QString())[QStringLiteral("ok")].toBool());
    QCOMPARE(qobject_cast<RiriroVez *>(client.data())->botToken(), QStringLiteral("tok-1"));
    QVERIFY(f->manager->saveBotAccount(id, QStringLiteral("renamed"), QStringLiteral("tok-2"))[QStringLiteral("ok")]
                .toBool());
    // Same address, new token: the second update reached the object obtained before it.
    QCOMPARE(f->manager->apiForAccount(id), client.data());
    QCOMPARE(qobject_cast<RiriroVez *>(client.data())->botToken(), QStringLiteral("tok-2"));
    // Each successful save of an existing bot writes one "updated" entry, also the first one,
    // which changed only the name.
    QCOMPARE(
        DatabaseFixtures::rows(f->databasePath(), QStringLiteral("SELECT event_type FROM account_events ORDER BY id")),
        (QStringList{QStringLiteral("created"), QStringLiteral("updated"), QStringLiteral("updated")}));
    // A personal account is not a bot to update.
    const qint64 user = addUser();
    QCOMPARE(
        f->manager->saveBotAccount(user, QStringLiteral("x"), QStringLiteral("t"))[QStringLiteral("error")].toString(),
        QStringLiteral("اتصال پیدا نشد."));
}

// An empty expected value means the input is refused. All accepted spellings must end in the same
// form: a plus sign followed by ASCII digits only.
void TestAccountRegistry::phoneNormalisation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("plain") << "+989121234567"
                           << "+989121234567";
    QTest::newRow("spaces, hyphens, parentheses") << " +98 (912) 123-4567 "
                                                  << "+989121234567";
    QTest::newRow("Persian digits") << "+۹۸۹۱۲۱۲۳۴۵۶۷"
                                    << "+989121234567";
    QTest::newRow("Arabic-Indic digits") << "+٩٨٩١٢١٢٣٤٥٦٧"
                                         << "+989121234567";
    // Digits of a possible length that no numbering plan gives out.
    QTest::newRow("eight digits, no such number") << "+12345678"
                                                  << "";
    QTest::newRow("fifteen digits, no such number") << "+123456789012345"
                                                    << "";
    // A leading 00 is read as the international prefix: "0098 912 123 4567" loses its spaces and
    // its 00 becomes a plus sign, giving +989121234567.
    QTest::newRow("0098") << "0098 912 123 4567"
                          << "+989121234567";
    // U+2066 and U+2069 are invisible direction marks that come along when text is copied from
    // mixed-direction lines. They must be dropped, or a number that looks right would be refused.
    QTest::newRow("pasted from a right-to-left line")
        << QStringLiteral("\u2066+98 912 123 4567\u2069") << "+989121234567";
    // Neither character is its ASCII lookalike: U+00A0 is not a plain space and the en dash is not
    // a hyphen, so stripping only the ASCII separators would fail here.
    QTest::newRow("no-break spaces and en dashes") << QStringLiteral("+98\u00A0912–123–4567") << "+989121234567";
    // The plus sign is full-width too, so it has to be converted before the check for a leading
    // plus.
    QTest::newRow("full-width digits") << QStringLiteral("＋９８９１２１２３４５６７") << "+989121234567";
    // Seven digits here and sixteen in the next row lie just outside the eight to fifteen digits
    // tried above.
    QTest::newRow("too short") << "+1234567"
                               << "";
    QTest::newRow("too long") << "+1234567890123456"
                              << "";
    // The national form has no country code, and none is assumed for it.
    QTest::newRow("no plus") << "09121234567"
                             << "";
    QTest::newRow("plus inside") << "+98+9121234567"
                                 << "";
    // No country code starts with 0, so a plus sign does not rescue a number in national form.
    QTest::newRow("leading zero") << "+09121234567"
                                  << "";
    // A letter spoils the whole input. Dropping it like a separator would silently store a number
    // one digit short.
    QTest::newRow("letter") << "+98912123456a"
                            << "";
    QTest::newRow("dots") << "+98.912.123.4567"
                          << "+989121234567";
}

// Each input is tried twice, on the normaliser alone and through a real save, so the two cannot
// disagree about what is acceptable.
void TestAccountRegistry::phoneNormalisation()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalized);
    QCOMPARE(AccountCredentials::normalizePhone(typed), normalized);
    const QJsonObject answer = f->manager->saveUserAccount(QStringLiteral("me"), typed);
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), !normalized.isEmpty());
    // The refusal shows a sample number, so the operator can see the expected form.
    if (normalized.isEmpty())
        QVERIFY(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("+989121234567")));
}

// Saving a personal account encrypts the phone with a newly made session passphrase, selects the
// account and records both the selection and the creation.
void TestAccountRegistry::userAccountIsStoredProtected()
{
    QSignalSpy selected(f->manager.get(), &AccountManager::selectedPersonalAccountChanged);
    const QJsonObject answer =
        f->manager->saveUserAccount(QStringLiteral("personal"), QStringLiteral("+98 912 123 4567"));
    QCOMPARE(answer.value(QStringLiteral("message")).toString(),
             QStringLiteral("حساب کاربری ثبت شد؛ برای دریافت کد تأیید، ورود را آغاز کنید."));
    const qint64 id = answer.value(QStringLiteral("id")).toInteger();
    const auto credentials = AccountCredentials::unprotect(
        f->value(QStringLiteral("SELECT encrypted_credentials FROM communication_accounts WHERE id = %1").arg(id))
            .toString());
    // The result is empty when the stored text cannot be decrypted, so this check has to come
    // before the dereferences below.
    QVERIFY(credentials);
    QCOMPARE(credentials->phone, QStringLiteral("+989121234567"));
    // Sixty-four lowercase hex digits are 32 bytes, so the passphrase has the length of a 256-bit
    // key.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(credentials->sessionPassphrase).hasMatch());
    QCOMPARE(f->manager->selectedPersonalAccountId(), id);
    QCOMPARE(selected.count(), 1);
    // The selection is kept in a key and value table as text, hence the comparison with the id
    // turned into a string.
    QCOMPARE(
        f->value(QStringLiteral("SELECT value FROM communication_account_settings WHERE key = 'personal_account_id'"))
            .toString(),
        QString::number(id));
    QCOMPARE(f->value(QStringLiteral("SELECT event_type FROM account_events")).toString(),
             QStringLiteral("user_account_created"));
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM account_policies")).toInt(), 1);
    // Two accounts never share a passphrase; the same phone twice is allowed.
    const qint64 second = addUser(QStringLiteral("again"), QStringLiteral("+989121234567"));
    QVERIFY(second > id);
    const auto other = AccountCredentials::unprotect(
        f->value(QStringLiteral("SELECT encrypted_credentials FROM communication_accounts WHERE id = %1").arg(second))
            .toString());
    QVERIFY(other && other->sessionPassphrase != credentials->sessionPassphrase);
    // A personal account has no Bot API client.
    QCOMPARE(f->manager->apiForAccount(id), nullptr);
}

// The refusals are provoked one at a time: a blank name, a blank phone, failing protection and a
// detached database. The inputs are valid in the last two, so only the named cause can refuse
// them.
void TestAccountRegistry::userAccountRefusals()
{
    QCOMPARE(f->manager->saveUserAccount(QStringLiteral(" "), QStringLiteral("+989121234567"))[QStringLiteral("error")]
                 .toString(),
             QStringLiteral("نام حساب و شماره تلفن الزامی است."));
    QCOMPARE(f->manager->saveUserAccount(QStringLiteral("n"), QStringLiteral(" "))[QStringLiteral("error")].toString(),
             QStringLiteral("نام حساب و شماره تلفن الزامی است."));
    f->protection->failProtect = true;
    QCOMPARE(f->manager->saveUserAccount(QStringLiteral("n"), QStringLiteral("+989121234567"))[QStringLiteral("error")]
                 .toString(),
             QStringLiteral("رمزنگاری اطلاعات حساب ناموفق بود؛ حساب ثبت نشد. علت: حفاظت داده این سیستم کار نکرد "
                            "(protection failed (test))."));
    // Protection has to work again before the next step, or its error could hide the one about the
    // database.
    f->protection->failProtect = false;
    // Handing over an invalid QSqlDatabase detaches the manager. The restore test uses the same
    // call while the file is being replaced.
    f->manager->reattachDatabase(QSqlDatabase());
    QCOMPARE(f->manager->saveUserAccount(QStringLiteral("n"), QStringLiteral("+989121234567"))[QStringLiteral("error")]
                 .toString(),
             QStringLiteral("دیتابیس در دسترس نیست."));
    QCOMPARE(
        f->manager->saveBotAccount(0, QStringLiteral("n"), QStringLiteral("t"))[QStringLiteral("error")].toString(),
        QStringLiteral("دیتابیس در دسترس نیست."));
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM communication_accounts")).toInt(), 0);
}

// What failed is the key file of this user, and the operator reads which one.
void TestAccountRegistry::protectionErrorNamesTheKeyFile()
{
    const QString keyPath = f->env.root() + QStringLiteral("/damaged.key");
    QFile key(keyPath);
    QVERIFY(key.open(QIODevice::WriteOnly));
    // Ten bytes where the key file must hold 32; both numbers appear in the expected message
    // below.
    key.write(QByteArray("0123456789"));
    key.close();
    Platform::UserKeyDataProtection damaged(keyPath);
    // The global instance now points at a local object, so it must be put back before this
    // function returns. QCOMPARE returns at once when it fails, and for that reason both answers
    // are only collected here and compared after the fixture's protection is installed again.
    Platform::DataProtection::setInstance(&damaged);
    const QString botError =
        f->manager->saveBotAccount(0, QStringLiteral("b"), QStringLiteral("t"))["error"].toString();
    const QString userError =
        f->manager->saveUserAccount(QStringLiteral("n"), QStringLiteral("+989121234567"))["error"].toString();
    Platform::DataProtection::setInstance(f->protection.get());
    const QString reason =
        QStringLiteral("فایل کلید حفاظت داده خراب است (10 بایت دارد، باید 32 بایت باشد): ") + keyPath;
    QCOMPARE(botError, QStringLiteral("رمزنگاری توکن ناموفق بود؛ اتصال ذخیره نشد. علت: ") + reason);
    QCOMPARE(userError, QStringLiteral("رمزنگاری اطلاعات حساب ناموفق بود؛ حساب ثبت نشد. علت: ") + reason);
    QCOMPARE(f->manager->accountCount(), 0);
}

// Searches the raw bytes on disk, because a query could not show text left behind in another part
// of the file.
void TestAccountRegistry::credentialsNeverInClearInTheFile()
{
    addBot(QStringLiteral("b"), QStringLiteral("TOKEN-IN-CLEAR-4711"));
    addUser(QStringLiteral("u"), QStringLiteral("+989127770001"));
    // Closing first lets SQLite finish its writing before the files are read.
    f->close();
    QByteArray bytes;
    // In write-ahead mode recent pages can still sit in the -wal file next to the database. It may
    // also not exist after closing, and then the failed open() just skips it.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(f->databasePath() + suffix);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    // Without this check the searches below would also pass if neither file could be read.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains("TOKEN-IN-CLEAR-4711"));
    // Searched without the plus sign, so the number is found in whichever form it was written.
    QVERIFY(!bytes.contains("989127770001"));
    // Even this key name must not be readable: the credentials are encrypted as a whole, not value
    // by value.
    QVERIFY(!bytes.contains("session_passphrase"));
}

// Fixes the shape of the account list that other code reads by key, then checks that
// sendingAccounts() agrees with it.
void TestAccountRegistry::accountListKeysAndDefaults()
{
    const qint64 bot = addBot();
    const qint64 user = addUser();
    f->bridge.generations.insert(user, 7);
    // Removing the policy row forces the list to fill in defaults. The account must still appear,
    // with policy_present telling the two cases apart.
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(user)}));
    const QJsonArray list = f->manager->accounts();
    QCOMPARE(list.size(), 2);
    const QJsonObject first = list.at(0).toObject();
    const QJsonObject second = list.at(1).toObject();
    QCOMPARE(first[QStringLiteral("id")].toInteger(), user); // newest first
    QCOMPARE(second[QStringLiteral("id")].toInteger(), bot);
    QVERIFY(!first.contains(QStringLiteral("encrypted_credentials")));
    QCOMPARE(first[QStringLiteral("policy_present")].toBool(), false);
    // The defaults for an account without a policy row: enabled, 60 messages a day, and pauses of
    // 300 and 3600 seconds.
    QCOMPARE(first[QStringLiteral("policy_enabled")].toBool(), true);
    QCOMPARE(first[QStringLiteral("policy_daily_capacity")].toInteger(), 60);
    QCOMPARE(first[QStringLiteral("rate_limit_cooldown_seconds")].toInteger(), 300);
    QCOMPARE(first[QStringLiteral("route_failure_cooldown_seconds")].toInteger(), 3600);
    QCOMPARE(first[QStringLiteral("is_user_account")].toBool(), true);
    QCOMPARE(first[QStringLiteral("selected_personal")].toBool(), true);
    QCOMPARE(first[QStringLiteral("connection_generation")].toInteger(), 7);
    QCOMPARE(first[QStringLiteral("auto_connect")].toBool(), false);
    QCOMPARE(second[QStringLiteral("policy_present")].toBool(), true);
    QCOMPARE(second[QStringLiteral("api_loaded")].toBool(), true);
    QCOMPARE(second[QStringLiteral("is_user_account")].toBool(), false);
    // Pins the number of keys, so a key added or removed without updating this test is noticed.
    QCOMPARE(first.keys().size(), 40);
    QCOMPARE(QJsonDocument::fromJson(f->manager->accountsJson().toUtf8()).array(), list);
    // The send side's shorter rows hold the same values under the same keys.
    QVERIFY(f->execute({QStringLiteral("UPDATE communication_accounts SET transport_state='connected', "
                                       "desired_state='online', status='verified' WHERE id = %1")
                            .arg(user),
                        QStringLiteral("UPDATE account_policies SET enabled = 0 WHERE account_id = %1").arg(bot)}));
    // The updates above went straight to the database, so both lists must read the rows again and
    // not repeat earlier values.
    const QJsonArray full = f->manager->accounts();
    const QJsonArray sending = f->manager->sendingAccounts();
    QCOMPARE(sending.size(), full.size());
    const QStringList keys{QStringLiteral("id"),
                           QStringLiteral("provider_type"),
                           QStringLiteral("status"),
                           QStringLiteral("transport_state"),
                           QStringLiteral("desired_state"),
                           QStringLiteral("policy_enabled"),
                           QStringLiteral("api_loaded")};
    for (qsizetype i = 0; i < full.size(); ++i) {
        const QJsonObject whole = full.at(i).toObject();
        const QJsonObject shorter = sending.at(i).toObject();
        // The equal count together with the loop below proves that a shorter row has exactly these
        // seven keys and no others.
        QCOMPARE(shorter.keys().size(), keys.size());
        for (const QString &key : keys)
            QVERIFY2(shorter.value(key) == whole.value(key), qPrintable(key));
    }
    // Newest first puts the bot at index 1, with the policy switched off above, and the personal
    // account at index 0.
    QCOMPARE(sending.at(1).toObject().value(QStringLiteral("policy_enabled")).toBool(), false);
    QCOMPARE(sending.at(0).toObject().value(QStringLiteral("transport_state")).toString(), QStringLiteral("connected"));
}

// Each row holds the SQL that makes account 1 count as used. The tables created here are those the
// test database does not have yet, and the account id 1 is written into the statements.
void TestAccountRegistry::deleteRefusedWhileInUse_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("contact endpoint") << QStringList{
        QStringLiteral("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY)"),
        QStringLiteral("INSERT INTO campaign_contacts (id) VALUES (1)"),
        QStringLiteral("INSERT INTO contact_endpoints (contact_id, account_id, remote_chat_id) VALUES (1, 1, 'c')")};
    QTest::newRow("campaign queue row") << QStringList{
        QStringLiteral("CREATE TABLE campaign_queue (id INTEGER PRIMARY KEY, campaign_id INTEGER, account_id INTEGER)"),
        QStringLiteral("INSERT INTO campaign_queue (campaign_id, account_id) VALUES (1, 1)")};
    // This queue table has no account_id column, so the lookup fails. An unreadable queue must
    // count as "in use", because deleting on a failed check could lose history.
    QTest::newRow("queue unreadable") << QStringList{
        QStringLiteral("CREATE TABLE campaign_queue (id INTEGER PRIMARY KEY)")};
}

void TestAccountRegistry::deleteRefusedWhileInUse()
{
    QFETCH(QStringList, statements);
    const qint64 id = addBot();
    // The statements refer to account 1, so the test means something only if the new bot got that
    // id.
    QCOMPARE(id, 1);
    QVERIFY(f->execute(statements));
    QSignalSpy toasts(f->manager.get(), &AccountManager::toast);
    QVERIFY(!f->manager->deleteAccount(id));
    QCOMPARE(toasts.count(), 1);
    // Argument 0 of the toast is the text and argument 1 its kind.
    QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("warning"));
    QCOMPARE(toasts.at(0).at(0).toString(),
             QStringLiteral(
                 "این اتصال در سوابق مخاطبان یا کمپین\u200cها استفاده شده است؛ برای حفظ تاریخچه حذف نمی\u200cشود."));
    QCOMPARE(f->manager->accountCount(), 1);
}

// Deletes three accounts in turn to show what goes with an account, what stays and where the two
// selections move. With ids from 1 upwards, bot is 1, older 2, user 3 and other 4.
void TestAccountRegistry::deleteRemovesTheAccountAndWhatItOwns()
{
    const qint64 bot = addBot();
    const qint64 older = addUser(QStringLiteral("older"));
    const qint64 user = addUser(QStringLiteral("newest"));
    const qint64 other = addUser(QStringLiteral("other"));
    QVERIFY(f->manager->selectPersonalAccount(user));
    QVERIFY(f->manager->selectCampaignAccount(bot));
    // Templates completed with an account id in place of every %1. The outbox row also uses it in
    // its request id, so the rows of the two accounts differ there.
    const QStringList owned = {
        QStringLiteral("personal_conversations (account_id, chat_id) VALUES (%1, 'c')"),
        QStringLiteral("personal_messages (account_id, remote_chat_id, text, received_at) VALUES (%1, 'c', 't', '')"),
        QStringLiteral(
            "personal_message_reactions (account_id, remote_chat_id, message_id, reaction_id) VALUES (%1, 'c', 'm', 'r')"),
        QStringLiteral("personal_outbox (account_id, chat_id, request_id, kind) VALUES (%1, 'c', 'r%1', 'text')"),
        QStringLiteral("personal_pending_reads (account_id, chat_id) VALUES (%1, 'c')"),
        QStringLiteral("personal_profiles (account_id, guid) VALUES (%1, 'g')"),
        QStringLiteral("personal_media_cache (account_id, file_id) VALUES (%1, 'f')"),
        QStringLiteral("personal_contact_cache (account_id, guid) VALUES (%1, 'g')"),
        QStringLiteral("personal_message_fts (message_db_id, account_id, remote_chat_id, text, sender_name) "
                       "VALUES ('1', '%1', 'c', 't', 's')"),
    };
    QStringList inserts;
    // A second account gets the same rows, so a deletion that forgot its account condition would
    // be caught.
    for (const qint64 id : {user, other})
        for (const QString &row : owned)
            inserts << QStringLiteral("INSERT INTO ") + row.arg(id);
    QVERIFY(f->execute(inserts));
    const QString sessionFile = AccountManager::sessionFileFor(user);
    // The folder may not exist yet. An empty file is enough, since only its removal is checked.
    QVERIFY(QDir().mkpath(QFileInfo(sessionFile).path()));
    QFile file(sessionFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Created after the explicit selection above, so it counts only changes caused by deleting.
    QSignalSpy personalChanged(f->manager.get(), &AccountManager::selectedPersonalAccountChanged);
    QVERIFY(f->manager->deleteAccount(user));
    QVERIFY(!QFile::exists(sessionFile));
    for (const char *table : {"personal_conversations", "personal_messages", "personal_message_reactions",
                              "personal_outbox", "personal_pending_reads", "personal_profiles", "personal_media_cache",
                              "personal_contact_cache", "personal_message_fts", "account_policies"}) {
        // The id is quoted because the full-text table was given it as text. SQLite converts the
        // quoted value when it compares it with an integer column, so one query serves all the
        // tables.
        QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE account_id = '%2'")
                              .arg(QString::fromLatin1(table))
                              .arg(user))
                     .toInt(),
                 0);
        // The policy row comes from saving the account and not from the inserts above, so it is
        // left out of the comparison with the other account.
        if (QByteArray(table) != "account_policies")
            QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE account_id = '%2'")
                                  .arg(QString::fromLatin1(table))
                                  .arg(other))
                         .toInt(),
                     1);
    }
    // The inbox moves to the newest remaining personal account; the journal keeps its rows.
    QCOMPARE(f->manager->selectedPersonalAccountId(), other);
    QCOMPARE(personalChanged.count(), 1);
    QVERIFY(f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE account_id = %1").arg(user)).toInt() >
            0);
    // Of accounts 2 and 4 the selection took 4, the higher id. With 4 gone as well, only 2 is left
    // to take.
    QVERIFY(f->manager->deleteAccount(other));
    QCOMPARE(f->manager->selectedPersonalAccountId(), older);

    QSignalSpy campaignChanged(f->manager.get(), &AccountManager::selectedCampaignAccountChanged);
    QPointer<QObject> client = f->manager->apiForAccount(bot);
    QVERIFY(f->manager->deleteAccount(bot));
    // Deleting the chosen campaign account falls back to 0, the pool, and does not pick another
    // bot.
    QCOMPARE(f->manager->selectedCampaignAccountId(), 0);
    QCOMPARE(campaignChanged.count(), 1);
    // The client may be destroyed a little later than its row, so this lets the event loop run
    // until the pointer is null.
    QTRY_VERIFY(!client);
    QCOMPARE(f->manager->apiForAccount(bot), nullptr);
    // An account already deleted and the id 0 are both answered with false.
    QVERIFY(!f->manager->deleteAccount(bot));
    QVERIFY(!f->manager->deleteAccount(0));
}

// An account with a live session may not vanish under it. Deleting sends a stop, or relies on one
// already pending, and only marks the account; when the stop cannot be sent, nothing is marked and
// the answer is false.
void TestAccountRegistry::deleteOfALiveSessionWaitsForTheStop_data()
{
    QTest::addColumn<bool>("stopPending");
    QTest::addColumn<bool>("stopFails");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("stopRequests");
    QTest::newRow("stop sent") << false << false << true << 1;
    QTest::newRow("stop already pending") << true << false << true << 0;
    QTest::newRow("stop cannot be sent") << false << true << false << 1;
}

// True from deleteAccount() means "accepted" here, not "done": the row still exists until
// completeDeletionAfterStop() is called.
void TestAccountRegistry::deleteOfALiveSessionWaitsForTheStop()
{
    QFETCH(bool, stopPending);
    QFETCH(bool, stopFails);
    QFETCH(bool, answer);
    QFETCH(int, stopRequests);
    const qint64 id = addUser();
    f->bridge.live.insert(id);
    if (stopPending)
        f->bridge.stopPending.insert(id);
    f->bridge.failStops = stopFails;
    QSignalSpy toasts(f->manager.get(), &AccountManager::toast);
    QCOMPARE(f->manager->deleteAccount(id), answer);
    QCOMPARE(f->bridge.stopRequests.size(), stopRequests);
    QCOMPARE(f->manager->isMarkedForDeletion(id), answer);
    QCOMPARE(f->manager->accountCount(), 1);
    if (!answer) {
        // The manager adds no toast of its own when the stop could not be sent.
        QCOMPARE(toasts.count(), 0);
        return;
    }
    QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("info"));
    // The confirmed stop completes the deletion.
    QVERIFY(f->manager->completeDeletionAfterStop(id));
    QCOMPARE(f->manager->accountCount(), 0);
    // The first completion used up the mark, so a repeated stop confirmation deletes nothing.
    QVERIFY(!f->manager->completeDeletionAfterStop(id));
}

// The client is made once per bot and then handed out again; ids 0 and 42 give null.
void TestAccountRegistry::apiForAccount()
{
    const qint64 bot = addBot();
    QObject *client = f->manager->apiForAccount(bot);
    QVERIFY(qobject_cast<RiriroVez *>(client));
    QCOMPARE(f->manager->apiForAccount(bot), client);
    QCOMPARE(f->manager->apiForAccount(0), nullptr);
    QCOMPARE(f->manager->apiForAccount(42), nullptr);
    // A token that can no longer be read gives no client.
    const qint64 unreadable = addBot(QStringLiteral("b2"), QStringLiteral("tok-2"));
    // The old manager is destroyed before the new one is built on the same open database. The new
    // one starts without clients and has to decrypt the stored tokens again.
    f->manager.reset();
    f->manager = std::make_unique<AccountManager>(f->database.get(), f->database->sqlDatabase());
    QVERIFY(f->manager->ensureAccountSchema());
    // Set before the event loop runs again, so the deferred loading cannot create the client
    // first.
    f->protection->failUnprotect = true;
    QCOMPARE(f->manager->apiForAccount(unreadable), nullptr);
    // Index 0 is the second bot, because the list is newest first.
    QCOMPARE(f->manager->accounts().at(0)[QStringLiteral("api_loaded")].toBool(), false);
    f->protection->failUnprotect = false;
    // The deferred loading makes every readable client.
    QTRY_VERIFY(f->manager->accounts().at(0)[QStringLiteral("api_loaded")].toBool());
    QVERIFY(f->manager->accounts().at(1)[QStringLiteral("api_loaded")].toBool());
}

void TestAccountRegistry::verification_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    // The expected message of a refusal is the service's status code and its text joined by a
    // colon.
    QTest::newRow("valid token") << true << "verified"
                                 << "اتصال API پاسخ معتبر داد.";
    QTest::newRow("refused token") << false << "error"
                                   << "INVALID_ACCESS: bad token";
}

// Verification answers in two steps: verifyBotAccount() reports only that the check was started,
// and the result comes later by verificationFinished.
void TestAccountRegistry::verification()
{
    QFETCH(bool, accepted);
    QFETCH(QString, status);
    QFETCH(QString, message);
    const qint64 id = addBot(QStringLiteral("b"), QStringLiteral("tok-v"));
    // Only the refusal has to be queued; with nothing queued the fake server accepts getMe.
    if (!accepted)
        m_server.queueReply(QStringLiteral("getMe"), FakeBotApiReply::serviceError(QStringLiteral("INVALID_ACCESS"),
                                                                                   QStringLiteral("bad token")));
    QSignalSpy finished(f->manager.get(), &AccountManager::verificationFinished);
    QVERIFY(f->manager->verifyBotAccount(id));
    // Read before the event loop has run, so the reply cannot have arrived and the intermediate
    // status is visible.
    QCOMPARE(f->manager->accounts().at(0)[QStringLiteral("status")].toString(), QStringLiteral("checking"));
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).toLongLong(), id);
    QCOMPARE(finished.at(0).at(1).toBool(), accepted);
    QCOMPARE(finished.at(0).at(2).toString(), message);
    QCOMPARE(m_server.lastRequest(QStringLiteral("getMe")).token, QStringLiteral("tok-v"));
    const QJsonObject row = f->manager->accounts().at(0).toObject();
    QCOMPARE(row[QStringLiteral("status")].toString(), status);
    // Success leaves no error text and sets the verification time. A refusal does the opposite,
    // keeping the same message the signal carried.
    QCOMPARE(row[QStringLiteral("last_error")].toString(), accepted ? QString() : message);
    QCOMPARE(row[QStringLiteral("last_verified_at")].toString().isEmpty(), !accepted);
}

void TestAccountRegistry::verificationWithoutClient()
{
    const qint64 user = addUser();
    QSignalSpy finished(f->manager.get(), &AccountManager::verificationFinished);
    // A personal account, an unknown id and 0 have no client to ask. Each call returns false and
    // still emits the signal at once, so a listener waiting for a result is not left hanging.
    for (const qint64 id : {user, qint64(77), qint64(0)})
        QVERIFY(!f->manager->verifyBotAccount(id));
    QCOMPARE(finished.count(), 3);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("توکن قابل بازیابی نیست یا اتصال تعریف نشده است."));
    // The status must not be left at "checking" when no check was started.
    QCOMPARE(f->manager->accounts().at(0)[QStringLiteral("status")].toString(), QStringLiteral("configured"));
}

void TestAccountRegistry::selectPersonalAccount_data()
{
    QTest::addColumn<int>("which"); // 0 = none, 1 = the personal account, 2 = the bot, 3 = unknown
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("changes");
    QTest::newRow("personal account") << 1 << true << false; // already selected by its creation
    QTest::newRow("clear") << 0 << true << true;
    QTest::newRow("a bot") << 2 << false << false;
    QTest::newRow("unknown") << 3 << false << false;
}

// A refused choice must change nothing: no signal, and the earlier selection stays both in memory
// and in the file.
void TestAccountRegistry::selectPersonalAccount()
{
    QFETCH(int, which);
    QFETCH(bool, answer);
    QFETCH(bool, changes);
    const qint64 user = addUser();
    const qint64 bot = addBot();
    // Indexed by the "which" column; 999 belongs to no account.
    const qint64 ids[] = {0, user, bot, 999};
    QSignalSpy changed(f->manager.get(), &AccountManager::selectedPersonalAccountChanged);
    QCOMPARE(f->manager->selectPersonalAccount(ids[which]), answer);
    QCOMPARE(changed.count(), changes ? 1 : 0);
    QCOMPARE(f->manager->selectedPersonalAccountId(), answer ? ids[which] : user);
    // The choice survives a restart.
    f->close();
    QVERIFY(f->open());
    QCOMPARE(f->manager->selectedPersonalAccountId(), answer ? ids[which] : user);
}

// The campaign account may change only while no unfinished campaign depends on another one. Id 0
// stands for the pool of bots and is always accepted.
void TestAccountRegistry::selectCampaignAccount()
{
    const qint64 bot = addBot();
    const qint64 other = addBot(QStringLiteral("b2"), QStringLiteral("tok-2"));
    const qint64 user = addUser();
    QSignalSpy changed(f->manager.get(), &AccountManager::selectedCampaignAccountChanged);
    QSignalSpy toasts(f->manager.get(), &AccountManager::toast);
    // Choosing what is already chosen succeeds without a signal; the single change counted below
    // comes from selecting the bot.
    QVERIFY(f->manager->selectCampaignAccount(0));     // already the pool
    QVERIFY(!f->manager->selectCampaignAccount(user)); // no Bot API client
    QVERIFY(f->manager->selectCampaignAccount(bot));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(
        f->value(QStringLiteral("SELECT value FROM communication_account_settings WHERE key = 'campaign_account_id'"))
            .toString(),
        QString::number(bot));

    // A running engine keeps the choice.
    CampaignManager campaigns(f->database->sqlDatabase());
    f->manager->setCampaignManager(&campaigns);
    // Puts the run state into "running" directly, without starting a real campaign.
    campaigns.run().state().adoptRun(1, true, false);
    QVERIFY(!f->manager->selectCampaignAccount(other));
    // The one toast belongs to the running engine. The earlier refusal of the personal account was
    // silent.
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("warning"));
    campaigns.run().state().adoptRun(0, false, false);

    // Queue rows of a paused campaign sent by another account keep it too; a stopped one does not.
    QVERIFY(f->execute({
        QStringLiteral("CREATE TABLE campaigns (id INTEGER PRIMARY KEY, status TEXT)"),
        QStringLiteral("CREATE TABLE campaign_queue (id INTEGER PRIMARY KEY, campaign_id INTEGER, "
                       "account_id INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("INSERT INTO campaigns VALUES (1, 'paused'), (2, 'stopped')"),
        QStringLiteral("INSERT INTO campaign_queue (campaign_id, account_id) VALUES (1, %1), (2, %2)")
            .arg(bot)
            .arg(user),
    }));
    // The queue row of paused campaign 1 belongs to bot, so other may not take over.
    QVERIFY(!f->manager->selectCampaignAccount(other));
    QCOMPARE(toasts.count(), 2);
    QVERIFY(f->manager->selectCampaignAccount(0));   // the pool is always allowed
    // This also shows that stopped campaign 2 does not count: its row belongs to the personal
    // account and would otherwise block bot.
    QVERIFY(f->manager->selectCampaignAccount(bot)); // its own rows do not block it
    // With campaign 1 completed, no queue row of an unfinished campaign is left and the same
    // choice now succeeds.
    QVERIFY(f->execute({QStringLiteral("UPDATE campaigns SET status = 'completed' WHERE id = 1")}));
    QVERIFY(f->manager->selectCampaignAccount(other));
    QCOMPARE(f->manager->selectedCampaignAccountId(), other);
}

void TestAccountRegistry::campaignManagerIsCheckedAndRelayed()
{
    QObject notAManager;
    f->manager->setCampaignManager(&notAManager);
    // The setter takes any QObject, so an object of the wrong type has to be dropped and not kept
    // as a manager.
    QCOMPARE(f->manager->campaignManager(), nullptr);
    CampaignManager campaigns(f->database->sqlDatabase());
    f->manager->setCampaignManager(&campaigns);
    QCOMPARE(f->manager->campaignManager(), &campaigns);

    QSignalSpy progress(f->manager.get(), &AccountManager::phoneContactsImportProgress);
    QSignalSpy finished(f->manager.get(), &AccountManager::phoneContactsImportFinished);
    QSignalSpy preview(f->manager.get(), &AccountManager::phoneContactsPreviewReady);
    QSignalSpy groupProgress(f->manager.get(), &AccountManager::phoneContactsGroupImportProgress);
    QSignalSpy groupFinished(f->manager.get(), &AccountManager::phoneContactsGroupImportFinished);
    // The numbers are chosen so that checking one argument by position reveals a shifted or
    // dropped argument in the relay.
    emit campaigns.phoneContactsImportProgress(3, 10, 5, 4, 3, 2, 1, 1, 0);
    emit campaigns.phoneContactsImportFinished(3, true, QStringLiteral("done"), 5, 2);
    emit campaigns.phoneContactsPreviewReady(3, QStringLiteral("/p"), {{QStringLiteral("ok"), true}});
    emit campaigns.phoneContactsGroupImportProgress(3, 9, 1, 2, 3, 4, 5, 6, 7, 8);
    emit campaigns.phoneContactsGroupImportFinished(3, 9, false, QStringLiteral("x"), 1, 2, 3, 4, 5, 6);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(1).toInt(), 10);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("done"));
    QCOMPARE(preview.at(0).at(1).toString(), QStringLiteral("/p"));
    // Position 9 is the last of ten arguments, so the whole list has arrived.
    QCOMPARE(groupProgress.at(0).at(9).toInt(), 8);
    QCOMPARE(groupFinished.at(0).at(1).toLongLong(), 9);
    // Attaching the same manager again does not double the relays.
    f->manager->setCampaignManager(&campaigns);
    emit campaigns.phoneContactsImportFinished(3, true, QStringLiteral("again"), 0, 0);
    // One from the first emit and one from this. A second set of connections would have made it
    // three.
    QCOMPARE(finished.count(), 2);
}

void TestAccountRegistry::restoreReplacesTheRegistryDatabase()
{
    // The restore compares the backup with the program's schema, the registry's tables with it,
    // as the start-up installs them.
    Database::setLaterSchemaSteps({&AccountSchema::ensureNow});
    // The schema steps are set on the class and would outlive this test. The guard removes them on
    // every way out, including the early return of a failed check.
    const auto uninstall = qScopeGuard([] { Database::setLaterSchemaSteps({}); });
    const qint64 kept = addBot(QStringLiteral("kept"));
    const QString backup = f->env.root() + QStringLiteral("/backup.db");
    // Taken while only the first bot exists, so the second bot and its selection are absent from
    // the backup.
    QVERIFY(f->database->backupDatabase(backup));
    const qint64 later = addBot(QStringLiteral("later"), QStringLiteral("tok-later"));
    QVERIFY(f->manager->selectCampaignAccount(later));
    QVERIFY(later > kept);

    AccountManager *manager = f->manager.get();
    Database *database = f->database.get();
    // The manager lets go of its connection before the file is replaced and takes the new one
    // afterwards. QtSql expects no user of a connection to remain when it is removed.
    QObject::connect(database, &Database::databaseAboutToBeReplaced, manager,
                     [manager] { manager->reattachDatabase(QSqlDatabase()); });
    QObject::connect(database, &Database::databaseConnectionReplaced, manager,
                     [manager, database] { manager->reattachDatabase(database->sqlDatabase()); });
    QSignalSpy campaignChanged(manager, &AccountManager::selectedCampaignAccountChanged);
    QSignalSpy dataChanged(manager, &AccountManager::dataChanged);
    QPointer<QObject> laterClient = manager->apiForAccount(later);

    QVERIFY(database->restoreDatabase(backup));
    QCOMPARE(campaignChanged.count(), 2); // dropped, then taken again
    // Detaching and attaching each announce changed data, so views are refreshed in both states.
    QVERIFY(dataChanged.count() >= 2);
    // Checked without waiting: the client of an account missing from the backup must already be
    // gone when the restore returns.
    QVERIFY(!laterClient);
    // The selection is read from the restored file, which was saved before any choice was made.
    QCOMPARE(manager->selectedCampaignAccountId(), 0);
    const QJsonArray list = manager->accounts();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0)[QStringLiteral("name")].toString(), QStringLiteral("kept"));
    QVERIFY(manager->apiForAccount(kept));
    // The restored file works with the registry: a new account goes in.
    QVERIFY(addBot(QStringLiteral("after")) > 0);
}

// Several writes in one go must lead to a single refresh. The three changes here emit nothing
// until control returns to the event loop, and then one signal covers them all.
void TestAccountRegistry::dataChangedIsCoalesced()
{
    QSignalSpy changed(f->manager.get(), &AccountManager::dataChanged);
    const qint64 bot = addBot();
    addBot(QStringLiteral("b2"), QStringLiteral("t2"));
    QVERIFY(f->manager->selectCampaignAccount(bot));
    QCOMPARE(changed.count(), 0);
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 1);
    // A direct request takes the same delayed path, and the earlier signal does not suppress it.
    f->manager->scheduleDataChanged();
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 2);
}

// Runs with a QCoreApplication, which gives the event loop without needing a display. The moc
// include is required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountRegistry)
#include "tst_accountregistry.moc"
