/*
 * Checks how AccountManager syncs an account's contact book and runs the phone imports that depend
 * on it, with the test standing in for both neighbours. Commands to the bridge are recorded by the
 * fixture, the test hands page texts to handleContactsPage, and signal spies catch what the
 * manager reports. A waiting job reaches the scripted campaign manager once the walk has ended, so
 * a test requests the job first, feeds the pages next and looks at the recorded calls last.
 * Results of a page may come after the call returns, which is why those checks use the QTRY
 * macros.
 */
#include "accountfixture.h"
#include "accounts/contactbook.h"
#include "campaigns/campaignmanager.h"
#include "support/botapi/logcapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

// The real campaign manager on the test's database, its signals and run state its own, with
// the three phone-import entry points the registry calls answering what the test scripts.
class ScriptedCampaignManager : public CampaignManager
{
    Q_OBJECT

public:
    explicit ScriptedCampaignManager(QSqlDatabase connection) : CampaignManager(connection) {}

    // The overrides record their arguments as one line split by bars and return the scripted
    // answer, so a test compares a whole call as a single string. This one gives
    // "import|path|account|segment".
    Q_INVOKABLE QJsonObject importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                        const QString &segment) override
    {
        calls.append(QStringLiteral("import|%1|%2|%3").arg(path).arg(accountId).arg(segment));
        return importAnswer;
    }
    // The group comes before the account here, while AccountManager::importPhoneContactsToGroup
    // takes account, file, group. An import for group 9 is therefore recorded as
    // "group|path|9|account", and swapped ids would show in the comparison.
    Q_INVOKABLE QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId,
                                                      qlonglong accountId) override
    {
        calls.append(QStringLiteral("group|%1|%2|%3").arg(path).arg(groupId).arg(accountId));
        return groupAnswer;
    }
    // The return value tells whether the preview began, not what it found; the override emits no
    // result signal either.
    Q_INVOKABLE bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId) override
    {
        calls.append(QStringLiteral("preview|%1|%2").arg(path).arg(accountId));
        return previewStarts;
    }

    // The defaults describe a job that started, so a test that scripts nothing follows the success
    // path. The two flags are separate because "ok" without "started" still counts as a failure,
    // as importFromCache checks.
    QJsonObject importAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
    QJsonObject groupAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
    bool previewStarts = true;
    // Calls in the order they came; an empty list shows that no job got through to the campaign
    // manager.
    QStringList calls;
};

// The personal contact book: page parsing, the sync walk over the bridge into the cache, and
// the phone imports that wait for it.
class TestContactBook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row too, so a row starts with a new database,
    // an unused bridge and no recorded calls.
    void init();
    void cleanup();

    void parsePage_data();
    void parsePage();
    void pageLimits();
    void syncWalksEveryPage();
    void syncCountsTheStoredPhones_data();
    void syncCountsTheStoredPhones();
    void syncRefusals();
    void failedSyncReportsAndForgets();
    void previewAfterSync_data();
    void previewAfterSync();
    void previewRefusals_data();
    void previewRefusals();
    void groupImportAfterSync_data();
    void groupImportAfterSync();
    void groupImportRefusals();
    void importFromCache_data();
    void importFromCache();

private:
    // With the defaults the page is the last one: no next id and has_continue false.
    static QString page(const QJsonArray &users, const QString &next = QString(), bool more = false);
    // Answers the bridge's pages until the sync of the account ends.
    void answerPages(qint64 accountId, const QList<QString> &pages);

    // Declared ahead of m_campaigns because members are destroyed in reverse order: the campaign
    // manager then goes before the connection it uses, the same order cleanup keeps.
    std::unique_ptr<AccountFixture> f;
    std::unique_ptr<ScriptedCampaignManager> m_campaigns;
    qint64 m_user = 0;
    QString m_file;
};

void TestContactBook::init()
{
    f = std::make_unique<AccountFixture>();
    QVERIFY(f->open());
    m_user = f->addUser();
    // Needs the opened fixture, since it shares that database connection. The account manager gets
    // a plain pointer and this class stays the owner; tests that reset m_campaigns rely on the
    // account manager noticing that it is gone.
    m_campaigns = std::make_unique<ScriptedCampaignManager>(f->database->sqlDatabase());
    f->manager->setCampaignManager(m_campaigns.get());
    // The file has to exist on disk, because a path to a missing file is refused before a sync
    // starts.
    m_file = f->env.writeFile(QStringLiteral("numbers.txt"), "+989120000001\n");
    QVERIFY(!m_file.isEmpty());
}

void TestContactBook::cleanup()
{
    m_campaigns.reset(); // it holds the fixture's connection
    f.reset();
}

QString TestContactBook::page(const QJsonArray &users, const QString &next, bool more)
{
    QJsonObject body{{QStringLiteral("users"), users}, {QStringLiteral("has_continue"), more}};
    // The key is left out, not sent empty, when there is no further page.
    if (!next.isEmpty())
        body.insert(QStringLiteral("next_start_id"), next);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Feeds the pages one at a time, moving on when the current one has caused at least one new event.
// A middle page causes contacts_result; the last causes contacts_result and then the closing
// event. Since the wait can end at the first of these, callers wait themselves for the closing
// event or the recorded call.
void TestContactBook::answerPages(qint64 accountId, const QList<QString> &pages)
{
    QSignalSpy events(f->manager.get(), &AccountManager::userAccountEvent);
    for (const QString &text : pages) {
        // Counted before the page is handed over, so that an event sent during the call itself is
        // seen as new.
        const int before = events.count();
        f->manager->handleContactsPage(accountId, text);
        QTRY_VERIFY(events.count() > before);
    }
}

// The rows cover the shapes a page may have: the list under "users", "contacts" or "items", at the
// top or below "data", and several key names for the guid, name and phone.
void TestContactBook::parsePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("contacts"); // guid|name|phone|username
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("error");
    const QString bad = QStringLiteral("پاسخ دفترچه مخاطبین روبیکا قابل خواندن نیست.");
    // First and last name are joined with a space, giving "u1|Ali R|98912|ali". The next id is
    // kept because has_continue is true.
    QTest::newRow("users with more")
        << R"({"users":[{"user_guid":"u1","first_name":"Ali","last_name":"R","phone":"98912","username":"ali"}],"next_start_id":"p2","has_continue":true})"
        << QStringList{"u1|Ali R|98912|ali"} << "p2"
        << "";
    // has_continue decides: it is false, so the "p2" in the text is dropped and the empty next id
    // marks the end. A contact with nothing but a guid is still kept, as "u1|||".
    QTest::newRow("last page") << R"({"users":[{"user_guid":"u1"}],"next_start_id":"p2","has_continue":false})"
                               << QStringList{"u1|||"} << ""
                               << "";
    QTest::newRow("contacts below data")
        << R"({"data":{"contacts":[{"guid":"u2","name":"Sara","phone_number":"98935"}]}})"
        << QStringList{"u2|Sara|98935|"} << ""
        << "";
    // The object without a guid and the bare 7 are dropped without an error, so odd entries do not
    // cost the rest of the page.
    QTest::newRow("items, no guid skipped")
        << R"({"items":[{"object_guid":"u3","title":"T"},{"first_name":"x"},7]})" << QStringList{"u3|T||"} << ""
        << "";
    // An empty list is a valid page with no error, unlike the two unreadable texts below.
    QTest::newRow("empty book") << R"({"users":[]})" << QStringList{} << ""
                                << "";
    QTest::newRow("not JSON") << "{oops" << QStringList{} << "" << bad;
    // Well-formed JSON, yet refused with the same message, since the top level has to be an
    // object.
    QTest::newRow("an array") << "[1,2]" << QStringList{} << "" << bad;
}

void TestContactBook::parsePage()
{
    QFETCH(QString, text);
    QFETCH(QStringList, contacts);
    QFETCH(QString, next);
    QFETCH(QString, error);
    const ContactBook::Page parsed = ContactBook::parsePage(text);
    QStringList got;
    // Missing fields leave neighbouring bars, so a value that landed in the wrong field would
    // change the string.
    for (const ContactBook::Contact &c : parsed.contacts)
        got << QStringList{c.guid, c.name, c.phone, c.username}.join(QLatin1Char('|'));
    QCOMPARE(got, contacts);
    QCOMPARE(parsed.nextStartId, next);
    QCOMPARE(parsed.error, error);
}

void TestContactBook::pageLimits()
{
    QJsonArray many;
    // The <= builds one contact more than the limit. Removing the last one below lands exactly on
    // the limit, which must still pass.
    for (int i = 0; i <= ContactBook::kMaxPageContacts; ++i)
        many.append(QJsonObject{{QStringLiteral("user_guid"), QString::number(i)}});
    QVERIFY(!ContactBook::parsePage(page(many)).error.isEmpty());
    many.removeLast();
    QCOMPARE(ContactBook::parsePage(page(many)).contacts.size(), ContactBook::kMaxPageContacts);
    // The padding alone is kMaxPageBytes long, so the JSON around it takes the text over the
    // limit. The list is empty, which leaves size as the reason for the error and not the number
    // of contacts.
    const QString huge =
        QStringLiteral("{\"users\":[],\"pad\":\"%1\"}").arg(QString(ContactBook::kMaxPageBytes, QLatin1Char('x')));
    QVERIFY(!ContactBook::parsePage(huge).error.isEmpty());
}

void TestContactBook::syncWalksEveryPage()
{
    // A row from an earlier sync. The count of 0 further down, checked before a page has been
    // handed over, shows that starting a walk clears the cache.
    QVERIFY(f->execute(
        {QStringLiteral("INSERT INTO personal_contact_cache (account_id, guid, phone) VALUES (%1, 'old', '1')")
             .arg(m_user)}));
    QVERIFY(f->manager->requestPersonalContacts(m_user));
    QVERIFY(!f->manager->requestPersonalContacts(m_user)); // one walk at a time
    QCOMPARE(f->bridge.commands.size(), 1);
    // The empty startId asks for the first page of the book.
    QCOMPARE(f->bridge.commands.at(0), (QJsonObject{{QStringLiteral("command"), QStringLiteral("get_contacts")},
                                                    {QStringLiteral("accountId"), m_user},
                                                    {QStringLiteral("startId"), QString()}}));
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM personal_contact_cache")).toInt(), 0);

    QSignalSpy events(f->manager.get(), &AccountManager::userAccountEvent);
    // The page announces "p2" and more to come, so the manager must send a second get_contacts. u2
    // has no phone, which matters for the count below.
    const QString first = page({QJsonObject{{QStringLiteral("user_guid"), QStringLiteral("u1")},
                                            {QStringLiteral("phone"), QStringLiteral("98912")}},
                                QJsonObject{{QStringLiteral("user_guid"), QStringLiteral("u2")}}},
                               QStringLiteral("p2"), true);
    const QString second = page({QJsonObject{{QStringLiteral("user_guid"), QStringLiteral("u3")},
                                             {QStringLiteral("phone"), QStringLiteral("98935")}}});
    answerPages(m_user, {first, second});
    // Two contacts_result events, one for each page, then contacts_sync_finished.
    QTRY_COMPARE(events.count(), 3);
    QCOMPARE(f->bridge.commands.size(), 2);
    QCOMPARE(f->bridge.commands.at(1)[QStringLiteral("startId")].toString(), QStringLiteral("p2"));
    QCOMPARE(events.at(0).at(1).toString(), QStringLiteral("contacts_result"));
    // The page text is passed on unchanged, character for character.
    QCOMPARE(events.at(0).at(2).value<QJsonObject>()[QStringLiteral("resultJson")].toString(), first);
    QCOMPARE(events.at(2).at(1).toString(), QStringLiteral("contacts_sync_finished"));
    // "cached" counts contacts with a phone, not rows: u1 and u3 have one and u2 has none, so it
    // is 2 while the table holds three rows.
    QCOMPARE(events.at(2).at(2).value<QJsonObject>()[QStringLiteral("cached")].toInteger(), 2);
    // The inner select sorts the guids so that the joined text can be compared as one string.
    QCOMPARE(f->value(QStringLiteral(
                          "SELECT group_concat(guid) FROM (SELECT guid FROM personal_contact_cache ORDER BY guid)"))
                 .toString(),
             QStringLiteral("u1,u2,u3"));
    // The walk is over: a late page changes nothing, and a new walk may start.
    f->manager->handleContactsPage(m_user, first);
    QVERIFY(f->manager->requestPersonalContacts(m_user));
}

void TestContactBook::syncCountsTheStoredPhones_data()
{
    // Two pages of the book; a contact the service hands again replaces its row.
    QTest::addColumn<QJsonArray>("first");
    QTest::addColumn<QJsonArray>("second");
    QTest::addColumn<int>("cached");
    // Without a phone argument the key is left out altogether, while an empty string is sent as
    // such. The rows need both forms.
    const auto contact = [](const char *guid, const QJsonValue &phone = QJsonValue()) {
        QJsonObject item{{QStringLiteral("user_guid"), QLatin1String(guid)}};
        if (!phone.isNull())
            item.insert(QStringLiteral("phone"), phone);
        return item;
    };
    // u1 is first stored with a number, then replaced by a row without one, and u2 brings its own:
    // the result is 1. Adding up phones page by page would give 2.
    QTest::newRow("the phone gone on a later page")
        << QJsonArray{contact("u1", QStringLiteral("98912"))} << QJsonArray{contact("u1"), contact("u2", "98935")} << 1;
    // The reverse case: u2 gains its phone when its row is replaced, and u1 stays without one, so
    // the count is 1.
    QTest::newRow("the phone given on a later page")
        << QJsonArray{contact("u1"), contact("u2")} << QJsonArray{contact("u2", QStringLiteral("98935"))} << 1;
    // Both pages give u1 a phone, but there is one row for it, so it counts once.
    QTest::newRow("the same contact on both pages") << QJsonArray{contact("u1", QStringLiteral("98912"))}
                                                    << QJsonArray{contact("u1", QStringLiteral("98913"))} << 1;
    // The later entry wins within a page as well: u1 ends without a phone and the count is 0.
    QTest::newRow("a contact twice on one page")
        << QJsonArray{contact("u1", QStringLiteral("98912")), contact("u1")} << QJsonArray{} << 0;
    // A phone sent as a JSON number counts like text. Three spaces and an empty string do not,
    // which leaves 1 of three contacts.
    QTest::newRow("a number and blank phones") << QJsonArray{contact("u1", 98912), contact("u2", QStringLiteral("   "))}
                                               << QJsonArray{contact("u3", QStringLiteral(""))} << 1;
    // A count of 0 is still a finished sync, not a failed one.
    QTest::newRow("an empty book") << QJsonArray{} << QJsonArray{} << 0;
}

void TestContactBook::syncCountsTheStoredPhones()
{
    QFETCH(QJsonArray, first);
    QFETCH(QJsonArray, second);
    QFETCH(int, cached);
    // What the last walk left must not count in this one.
    QVERIFY(f->execute(
        {QStringLiteral("INSERT INTO personal_contact_cache (account_id, guid, phone) VALUES (%1, 'old', '1')")
             .arg(m_user)}));
    QSignalSpy events(f->manager.get(), &AccountManager::userAccountEvent);
    QVERIFY(f->manager->requestPersonalContacts(m_user));
    // The first page announces a second in each row, even when it holds no contacts, so the walk
    // gives the same three events throughout.
    answerPages(m_user, {page(first, QStringLiteral("p2"), true), page(second)});
    QTRY_COMPARE(events.count(), 3);
    QCOMPARE(events.at(2).at(1).toString(), QStringLiteral("contacts_sync_finished"));
    QCOMPARE(events.at(2).at(2).value<QJsonObject>()[QStringLiteral("cached")].toInteger(), cached);
    // The count the sync kept is what its cache holds.
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM personal_contact_cache WHERE account_id = %1 AND "
                                     "TRIM(COALESCE(phone, '')) <> ''")
                          .arg(m_user))
                 .toInt(),
             cached);
}

void TestContactBook::syncRefusals()
{
    QVERIFY(!f->manager->requestPersonalContacts(0));
    // Makes the bridge turn the command down. The request must then return false and must not
    // leave the account marked as syncing, or the next request would be refused as a second walk.
    f->bridge.failWrites = true;
    QVERIFY(!f->manager->requestPersonalContacts(m_user));
    f->bridge.failWrites = false;
    QVERIFY(f->manager->requestPersonalContacts(m_user)); // the failed start left no mark
}

// Starts a group import, which waits for the sync it sets off, and then fails that sync. The
// failure has to reach both audiences: the waiting job through its finished signal and the account
// through contacts_sync_failed.
void TestContactBook::failedSyncReportsAndForgets()
{
    QVERIFY(f->manager->importPhoneContactsToGroup(m_user, m_file, 4));
    QSignalSpy finished(f->manager.get(), &AccountManager::phoneContactsGroupImportFinished);
    QSignalSpy events(f->manager.get(), &AccountManager::userAccountEvent);
    // Set up before the failure so that the log line falls inside the capture.
    LogCapture log;
    f->manager->failContactSync(m_user, QStringLiteral("stopped"));
    QCOMPARE(finished.count(), 1);
    // Argument 2 is the success flag and argument 3 the reason, which is passed on as given.
    QCOMPARE(finished.at(0).at(2).toBool(), false);
    QCOMPARE(finished.at(0).at(3).toString(), QStringLiteral("stopped"));
    QCOMPARE(events.at(0).at(1).toString(), QStringLiteral("contacts_sync_failed"));
    QCOMPARE(events.at(0).at(2).value<QJsonObject>()[QStringLiteral("error")].toString(), QStringLiteral("stopped"));
    QCOMPARE(log.linesContaining(
                    QStringLiteral("[AccountManager][PhoneImport] contacts sync failed accountId=%1 reason=stopped")
                        .arg(m_user))
                 .size(),
             1);
    // Harmless a second time; no job starts at a later page.
    f->manager->failContactSync(m_user, QStringLiteral("again"));
    // The second reason causes no event, because the first failure already closed the walk.
    QCOMPARE(events.count(), 1);
    // An empty last page would complete an open walk and release the import. Nothing may be
    // waiting for it now, hence no recorded call.
    f->manager->handleContactsPage(m_user, page({}));
    QVERIFY(m_campaigns->calls.isEmpty());
    // A page that cannot be read fails the walk.
    QVERIFY(f->manager->requestPersonalContacts(m_user));
    f->manager->handleContactsPage(m_user, QStringLiteral("{broken"));
    // The second event overall: the unreadable page reports a failure without a contacts_result
    // before it.
    QTRY_COMPARE(events.count(), 2);
    QCOMPARE(events.at(1).at(1).toString(), QStringLiteral("contacts_sync_failed"));
}

void TestContactBook::previewAfterSync_data()
{
    QTest::addColumn<bool>("withPhone");
    QTest::addColumn<bool>("previewStarts");
    QTest::addColumn<QString>("error"); // empty: the manager's preview runs
    QTest::newRow("matchable contacts") << true << true << "";
    // The sync itself succeeds here. The preview is then not attempted, since without phones there
    // is nothing to match the file against.
    QTest::newRow("no phone in the book")
        << false << true << "دفترچه مخاطبین روبیکا دریافت شد، اما هیچ مخاطب دارای شماره قابل تطبیق در کش ذخیره نشد.";
    // Here the campaign manager is called and answers false, so the account manager has to report
    // the error in its place.
    QTest::newRow("preview does not start") << true << false << "شروع محاسبه پیش\u200cنمایش مخاطبین ناموفق بود.";
}

void TestContactBook::previewAfterSync()
{
    QFETCH(bool, withPhone);
    QFETCH(bool, previewStarts);
    QFETCH(QString, error);
    m_campaigns->previewStarts = previewStarts;
    QSignalSpy progress(f->manager.get(), &AccountManager::phoneContactsImportProgress);
    QSignalSpy ready(f->manager.get(), &AccountManager::phoneContactsPreviewReady);
    QVERIFY(f->manager->preparePhoneContactsPreview(m_user, m_file));
    // Progress 0 is reported at once, before a page has come, so the wait for the sync is visible
    // to the user.
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(1).toInt(), 0);
    QJsonObject contact{{QStringLiteral("user_guid"), QStringLiteral("u1")}};
    if (withPhone)
        contact.insert(QStringLiteral("phone"), QStringLiteral("989120000001"));
    // A single page without a next id ends the walk straight away and releases the preview.
    answerPages(m_user, {page({contact})});
    // Either outcome ends the wait: an error through the ready signal, or a call recorded by the
    // campaign manager.
    QTRY_VERIFY(ready.count() > 0 || !m_campaigns->calls.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(m_campaigns->calls, QStringList{QStringLiteral("preview|%1|%2").arg(m_file).arg(m_user)});
        // When the preview starts, the account manager sends no result of its own. The result is
        // left to the campaign manager, which in this test emits none.
        QCOMPARE(ready.count(), 0);
    } else {
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(1).toString(), m_file);
        QCOMPARE(ready.at(0).at(2).value<QJsonObject>()[QStringLiteral("error")].toString(), error);
    }
}

// The number picks what init's working setup loses in previewRefusals. A bad account and a missing
// file share one message.
void TestContactBook::previewRefusals_data()
{
    QTest::addColumn<int>("situation");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad account") << 0 << "فایل مخاطبین یا حساب روبیکا معتبر نیست.";
    QTest::newRow("missing file") << 1 << "فایل مخاطبین یا حساب روبیکا معتبر نیست.";
    QTest::newRow("sync running") << 2 << "همگام\u200cسازی مخاطبین این حساب از قبل در حال اجراست.";
    QTest::newRow("no campaign manager") << 3 << "مدیر کمپین آماده نیست.";
    QTest::newRow("bridge refuses") << 4 << "شروع همگام\u200cسازی مخاطبین روبیکا ناموفق بود.";
}

void TestContactBook::previewRefusals()
{
    QFETCH(int, situation);
    QFETCH(QString, error);
    qint64 id = situation == 0 ? 0 : m_user;
    const QString path = situation == 1 ? f->env.root() + QStringLiteral("/absent.txt") : m_file;
    // A walk already open for the account makes the preview refuse; it does not join that walk.
    if (situation == 2)
        QVERIFY(f->manager->requestPersonalContacts(m_user));
    if (situation == 3)
        m_campaigns.reset();
    if (situation == 4)
        f->bridge.failWrites = true;
    QSignalSpy ready(f->manager.get(), &AccountManager::phoneContactsPreviewReady);
    QSignalSpy progress(f->manager.get(), &AccountManager::phoneContactsImportProgress);
    // A refusal is complete when the call returns: false as the answer and one ready signal with
    // the reason. That is why the checks below do not wait.
    QVERIFY(!f->manager->preparePhoneContactsPreview(id, path));
    QCOMPARE(ready.count(), 1);
    // The whole object is compared, so an extra key would fail the test too.
    QCOMPARE(ready.at(0).at(2).value<QJsonObject>(),
             (QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}));
    QCOMPARE(progress.count(), 0);
    if (situation == 4) { // nothing is left waiting
        f->bridge.failWrites = false;
        // The new manager replaces the one from init, so it has to be handed over again. The
        // preview that follows can start only if the refused one left neither a job nor a running
        // sync behind.
        m_campaigns = std::make_unique<ScriptedCampaignManager>(f->database->sqlDatabase());
        f->manager->setCampaignManager(m_campaigns.get());
        QVERIFY(f->manager->preparePhoneContactsPreview(m_user, m_file));
    }
}

void TestContactBook::groupImportAfterSync_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("error"); // empty: the manager's import started
    QTest::newRow("started") << QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}} << "";
    QTest::newRow("manager refuses") << QJsonObject{{QStringLiteral("ok"), false},
                                                    {QStringLiteral("error"), QStringLiteral("busy")}}
                                     << "busy";
    // An answer without an error text gets the general message, so the user is not shown an empty
    // reason. The row above passes "busy" on as it is.
    QTest::newRow("silent refusal") << QJsonObject{{QStringLiteral("ok"), false}}
                                    << "شروع تطبیق مخاطبین گروه ناموفق بود.";
}

void TestContactBook::groupImportAfterSync()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, error);
    m_campaigns->groupAnswer = answer;
    QSignalSpy toasts(f->manager.get(), &AccountManager::toast);
    QSignalSpy progress(f->manager.get(), &AccountManager::phoneContactsGroupImportProgress);
    QSignalSpy finished(f->manager.get(), &AccountManager::phoneContactsGroupImportFinished);
    QVERIFY(f->manager->importPhoneContactsToGroup(m_user, m_file, 9));
    // The toast reports success for the started sync, before it is known whether the campaign
    // manager will take the import. Even the rows that end in an error see it.
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("success"));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(1).toLongLong(), 9);
    // The contact has no phone, and the import is still passed on. The preview stops in that case
    // with an error of its own.
    answerPages(m_user, {page({QJsonObject{{QStringLiteral("user_guid"), QStringLiteral("u")}}})});
    QTRY_COMPARE(m_campaigns->calls.size(), 1);
    QCOMPARE(m_campaigns->calls.first(), QStringLiteral("group|%1|9|%2").arg(m_file).arg(m_user));
    // finished stays silent when the import has started, as the job then belongs to the campaign
    // manager. It is sent here just for a refusal.
    QCOMPARE(finished.count(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(finished.at(0).at(3).toString(), error);
}

void TestContactBook::groupImportRefusals()
{
    QSignalSpy finished(f->manager.get(), &AccountManager::phoneContactsGroupImportFinished);
    // A zero group, a zero account and an empty path each give one finished signal with the same
    // message. The indexes below follow the order of these calls.
    QVERIFY(!f->manager->importPhoneContactsToGroup(m_user, m_file, 0));
    QVERIFY(!f->manager->importPhoneContactsToGroup(0, m_file, 3));
    QVERIFY(!f->manager->importPhoneContactsToGroup(m_user, QString(), 3));
    QCOMPARE(finished.count(), 3);
    QCOMPARE(finished.at(0).at(3).toString(), QStringLiteral("فایل، گروه یا حساب روبیکا معتبر نیست."));
    f->bridge.failWrites = true;
    QVERIFY(!f->manager->importPhoneContactsToGroup(m_user, m_file, 3));
    QCOMPARE(finished.at(3).at(3).toString(), QStringLiteral("شروع همگام\u200cسازی مخاطبین روبیکا ناموفق بود."));
    // The bridge still refuses writes at this point, yet the error is about the campaign manager.
    // This fixes the order of the checks: the manager is looked at before a command is sent.
    m_campaigns.reset();
    QVERIFY(!f->manager->importPhoneContactsToGroup(m_user, m_file, 3));
    QCOMPARE(finished.at(4).at(3).toString(), QStringLiteral("مدیر کمپین آماده نیست."));
}

void TestContactBook::importFromCache_data()
{
    QTest::addColumn<int>("situation"); // 0 fine, 1 bad account, 2 missing file, 3 no manager, 4/5 manager refuses
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("started") << 0 << true << "";
    QTest::newRow("bad account") << 1 << false << "فایل مخاطبین یا حساب روبیکا معتبر نیست.";
    QTest::newRow("missing file") << 2 << false << "فایل مخاطبین یا حساب روبیکا معتبر نیست.";
    QTest::newRow("no manager") << 3 << false << "مدیر کمپین آماده نیست.";
    QTest::newRow("manager's error") << 4 << false << "یک عملیات وارد کردن مخاطبین در حال اجراست.";
    // "ok" is true but "started" is false. That counts as a failure, and as the answer has no
    // error text the general message is used.
    QTest::newRow("not started") << 5 << false << "شروع وارد کردن مخاطبین ناموفق بود.";
}

void TestContactBook::importFromCache()
{
    QFETCH(int, situation);
    QFETCH(bool, answer);
    QFETCH(QString, error);
    if (situation == 3)
        m_campaigns.reset();
    if (situation == 4)
        m_campaigns->importAnswer = {
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("یک عملیات وارد کردن مخاطبین در حال اجراست.")}};
    if (situation == 5)
        m_campaigns->importAnswer = {{QStringLiteral("ok"), true}, {QStringLiteral("started"), false}};
    QSignalSpy finished(f->manager.get(), &AccountManager::phoneContactsImportFinished);
    const QString path = situation == 2 ? QStringLiteral("/nowhere/x.txt") : m_file;
    // The account manager answers within the call, from the contacts already cached, so no pages
    // are fed and nothing is waited for.
    QCOMPARE(
        f->manager->importPhoneContactsToCampaignFromCache(situation == 1 ? 0 : m_user, path, QStringLiteral("vip")),
        answer);
    QVERIFY(f->bridge.commands.isEmpty()); // never a sync
    if (answer) {
        QCOMPARE(m_campaigns->calls, QStringList{QStringLiteral("import|%1|%2|vip").arg(m_file).arg(m_user)});
        // As with the other imports, a start is not reported as finished; that signal is kept for
        // the refusals below.
        QCOMPARE(finished.count(), 0);
        return;
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(finished.at(0).at(2).toString(), error);
}

// Runs without a GUI but with an event loop, which the QTRY waits need. The moc include after it
// is required because the Q_OBJECT classes are declared in this source file.
QTEST_GUILESS_MAIN(TestContactBook)
#include "tst_contactbook.moc"
