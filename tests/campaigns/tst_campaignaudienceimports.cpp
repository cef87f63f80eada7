/*
 * Checks how contacts enter the campaign book from synced personal accounts and from managed
 * groups, and how an imported source is then switched on for campaigns. The tests seed the source
 * tables with SQL, call the manager, and compare its JSON answer with the rows left in the
 * contact, endpoint and audit tables. Importing and activating are separate steps: an import
 * writes contacts and their endpoints, and activation later sets campaign_enabled on those that
 * qualify. Activation is also run in batches with a stop flag, and through the worker request.
 * Each test opens its own fixture, so none depends on another's rows.
 */
#include "campaignfixture.h"
#include "campaigns/campaignaudienceimports.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kNoPersonal = QStringLiteral("هیچ حساب شخصی روبیکای متصل پیدا نشد.");
const QString kNothingStaged = QStringLiteral(
    "هیچ مخاطب شخصی در حافظه محلی پیدا نشد. ابتدا مخاطبین حساب روبیکا را همگام\u200cسازی کنید و دوباره تلاش کنید.");

} // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared here as well
// as defined below, or it is not run.
class TestCampaignAudienceImports : public QObject
{
    Q_OBJECT

private slots:
    void personalAccountsBecomeContactsWithEndpoints();
    void personalImportChoosesItsAccounts();
    void managedGroupMembers();
    void managedGroupRefusals();
    void sourcesOfferedForImport();
    void activationRaisesTheLegacyFlag();
    void cancelledActivationRaisesNothing();
    void workerActivationAnswersAsTheCall();
};

// Three tables feed one import: cached contacts, profiles and conversations. Rows are merged by
// guid into one contact, while an endpoint is kept for each pair of contact and account.
void TestCampaignAudienceImports::personalAccountsBecomeContactsWithEndpoints()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 one = f.addAccount("rubika_user_account", "one");
    const qint64 two = f.addAccount("rubika_user_account", "two");
    // The same guid under both accounts must give one contact with two endpoints. The blank guid
    // must give nothing, as there is no chat to send to.
    QVERIFY(
        f.exec("INSERT INTO personal_contact_cache(account_id,guid,name) VALUES(?,'u0both','Ali'),(?,'u0both','Ali B'),"
               "(?,'  ','blank')",
               {one, two, one}));
    QVERIFY(f.exec("INSERT INTO personal_profiles(account_id,guid,display_name) VALUES(?,'u0kept','Profile')", {two}));
    // Of these five conversations only u0chat may pass. The group and the channel fail on type,
    // u0gone on is_removed and u0hidden on is_hidden. The type 'User' with a capital shows that
    // letter case does not matter, and the empty title makes the contact fall back to its chat id
    // as name.
    QVERIFY(f.exec("INSERT INTO personal_conversations(account_id,chat_id,title,chat_type,is_removed,is_hidden) VALUES"
                   "(?,'u0chat','','User',0,0),(?,'g0group','G','group',0,0),(?,'c0chan','C','channel',0,0),"
                   "(?,'u0gone','Gone','user',1,0),(?,'u0hidden','Hidden','private',0,1)",
                   {one, one, one, one, one}));
    // An existing contact keeps its segment and takes the source only where it had none.
    QVERIFY(f.exec("INSERT INTO campaign_contacts(name,chat_id,segment,source_key,suppressed) "
                   "VALUES('Old','u0kept','vip','',1)"));
    // The spy has to exist before the import, as it records only signals emitted after it is
    // connected. One import must announce itself once, however many contacts it touches.
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // Added are u0both and u0chat, updated is u0kept. The four endpoints are u0both under each
    // account, u0chat under the first and u0kept under the second.
    QCOMPARE(f.manager->importConnectedPersonalAudience(), (QJsonObject{{"ok", true},
                                                                        {"added", 2},
                                                                        {"updated", 1},
                                                                        {"endpoints", 4},
                                                                        {"accounts_used", 2},
                                                                        {"operator_activation_available", true}}));
    QCOMPARE(changed.count(), 1);
    // u0kept takes the profile's name but stays suppressed: an import must not bring back a
    // contact that was barred from sending.
    QCOMPARE(f.rows("SELECT name,chat_id,segment,source_key,suppressed FROM campaign_contacts ORDER BY chat_id"),
             (QStringList{"Ali B|u0both|connected|connected_account_contact|0",
                          "u0chat|u0chat|connected|connected_account_contact|0",
                          "Profile|u0kept|vip|connected_account_contact|1"}));
    QCOMPARE(f.rows("SELECT c.chat_id,e.account_id,e.status FROM contact_endpoints e JOIN campaign_contacts c "
                    "ON c.id=e.contact_id ORDER BY c.chat_id,e.account_id"),
             (QStringList{"u0both|" + QString::number(one) + "|active", "u0both|" + QString::number(two) + "|active",
                          "u0chat|" + QString::number(one) + "|active", "u0kept|" + QString::number(two) + "|active"}));
    // The audit holds one row for the whole import, under contact id 0, with the counts in its
    // detail.
    QCOMPARE(f.rows("SELECT contact_id,action,detail FROM campaign_audit"),
             QStringList{"0|connected_personal_audience_imported|accounts=2;added=2;updated=1;endpoints=4"});

    // Again with the same data: nobody new, every endpoint refreshed.
    QVERIFY(f.exec("UPDATE contact_endpoints SET status='inactive'"));
    // Moving the clock makes the new updated_at differ from the first import's, so the check below
    // cannot pass on old timestamps.
    f.clock.advanceMs(1000);
    // Account 0 means all personal accounts, and a segment of blanks is accepted like a missing
    // one.
    const QJsonObject again = f.manager->importConnectedPersonalAudience(0, QStringLiteral("  "));
    QCOMPARE(again.value("added").toInt(), 0);
    // All three contacts count as updated although their data is the same: the count is of known
    // contacts met again, not of changed rows.
    QCOMPARE(again.value("updated").toInt(), 3);
    QCOMPARE(again.value("endpoints").toInt(), 4);
    // DISTINCT folds the four endpoints into one row only if they share status and time, so a
    // single endpoint left inactive or with its old time would show up as a second row.
    QCOMPARE(f.rows("SELECT DISTINCT status,updated_at FROM contact_endpoints"),
             QStringList{"active|" + CampaignTime::isoUtc(f.clock.nowMs())});
}

void TestCampaignAudienceImports::personalImportChoosesItsAccounts()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // With no account at all the refusal is about the account, not about missing contacts; the
    // order of the two checks decides which message the user reads.
    QCOMPARE(f.manager->importConnectedPersonalAudience(), CampaignResult::failure(kNoPersonal));
    const qint64 bot = f.addAccount("rubika_bot_api", "bot");
    const qint64 one = f.addAccount("rubika_user_account", "one");
    const qint64 two = f.addAccount("rubika_user_account", "two");
    // A bot account exists but is not a personal one, so naming it is refused just as an unknown
    // id is.
    QCOMPARE(f.manager->importConnectedPersonalAudience(bot), CampaignResult::failure(kNoPersonal));
    QCOMPARE(f.manager->importConnectedPersonalAudience(999), CampaignResult::failure(kNoPersonal));
    // A negative id is treated like 0, all personal accounts. Accounts are found this time, so the
    // refusal moves on to the empty cache.
    QCOMPARE(f.manager->importConnectedPersonalAudience(-1), CampaignResult::failure(kNothingStaged));
    QCOMPARE(f.manager->importConnectedPersonalAudience(0), CampaignResult::failure(kNothingStaged));
    QVERIFY(f.exec("INSERT INTO personal_contact_cache(account_id,guid,name) VALUES(?,'u0a','A'),(?,'u0b','B')",
                   {one, two}));
    // Naming one account must leave the other's contact u0a out, and the segment is stored
    // trimmed, " team " as "team".
    const QJsonObject onlyTwo = f.manager->importConnectedPersonalAudience(two, QStringLiteral(" team "));
    QCOMPARE(onlyTwo.value("accounts_used").toInt(), 1);
    QCOMPARE(f.rows("SELECT name,segment FROM campaign_contacts"), QStringList{"B|team"});
    // A failed import leaves no audit row and nothing staged behind for the next one.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_audit").toInt(), 1);
}

// Members come from group_members, with names looked up in users, and departed or banned ones are
// left out. One account, if given, supplies the endpoints.
void TestCampaignAudienceImports::managedGroupMembers()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 bot = f.addAccount("rubika_bot_api", "bot");
    QVERIFY(f.exec("INSERT INTO groups(chat_id,title) VALUES('g0shop','Shop')"));
    // The names cover the joining rules: first and last name with a blank between them, a lone
    // first name trimmed to "Reza", and for u0nouser, who has no row here, the user id itself.
    QVERIFY(f.exec("INSERT INTO users(user_id,first_name,last_name) VALUES('u0full','Sara','Karimi'),"
                   "('u0first',' Reza ',''),('u0left','L',''),('u0kicked','K',''),('u0banned','B','')"));
    // Exclusion works on two columns. The status 'LEFT' or 'Kicked' drops a member in any letter
    // case, and the role 'banned' drops one even while the status still says member. An empty
    // status does not exclude, so three of the six remain.
    QVERIFY(f.exec("INSERT INTO group_members(chat_id,user_id,role,rubika_status) VALUES"
                   "('g0shop','u0full','member','member'),('g0shop','u0first','admin','creator'),"
                   "('g0shop','u0nouser','member',''),('g0shop','u0left','member','LEFT'),"
                   "('g0shop','u0kicked','member','Kicked'),('g0shop','u0banned','banned','member')"));
    QVERIFY(f.exec("INSERT INTO campaign_contacts(name,chat_id,segment,source_key) VALUES('Old','u0full','vip','x')"));
    // The group id is trimmed before the lookup and is returned trimmed in group_chat_id.
    const QJsonObject result = f.manager->importManagedGroupMembers(" g0shop ", "", "", bot);
    QCOMPARE(result, (QJsonObject{{"ok", true},
                                  {"added", 2},
                                  {"updated", 1},
                                  {"endpoints", 3},
                                  {"group_chat_id", "g0shop"},
                                  {"operator_activation_available", true}}));
    // Unlike the personal import, this one replaces the segment of a known contact, 'vip' by
    // 'imported', yet it too keeps a source that was already set, here 'x'.
    QCOMPARE(f.rows("SELECT name,chat_id,segment,source_key FROM campaign_contacts ORDER BY chat_id"),
             (QStringList{"Reza|u0first|imported|managed_group", "Sara Karimi|u0full|imported|x",
                          "u0nouser|u0nouser|imported|managed_group"}));
    QCOMPARE(f.scalar("SELECT detail FROM campaign_audit").toString(),
             QStringLiteral("group=g0shop;added=2;updated=1"));
    // Without an account no endpoint is written.
    QCOMPARE(f.manager->importManagedGroupMembers("g0shop", "buyers").value("endpoints").toInt(), 0);
    // An account that does not exist cannot hold endpoints: the whole import is undone.
    QVERIFY(f.exec("INSERT INTO group_members(chat_id,user_id) VALUES('g0shop','u0late')"));
    // u0late is new, so its contact would be written before the endpoint that breaks the foreign
    // key. Finding neither that contact nor a third audit row shows that they share one
    // transaction.
    const QJsonObject refused = f.manager->importManagedGroupMembers("g0shop", "", "", 999);
    QVERIFY(!refused.value("ok").toBool());
    QVERIFY(refused.value("error").toString().contains("FOREIGN KEY"));
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE chat_id='u0late'").toInt(), 0);
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_audit").toInt(), 2);
}

// Two refusals and one case that is not a refusal: a blank id, a group that was never synced, and
// a known group without a usable member.
void TestCampaignAudienceImports::managedGroupRefusals()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.manager->importManagedGroupMembers("  "),
             CampaignResult::failure(QStringLiteral("شناسه گروه الزامی است.")));
    QCOMPARE(
        f.manager->importManagedGroupMembers("g0none"),
        CampaignResult::failure(QStringLiteral("گروه در داده\u200cهای همگام\u200cشده پیدا نشد. ابتدا اعضای گروه را "
                                               "از حساب مجاز همگام کنید.")));
    QVERIFY(f.exec("INSERT INTO groups(chat_id,title) VALUES('g0empty','')"));
    QVERIFY(f.exec("INSERT INTO group_members(chat_id,user_id,role) VALUES('g0empty','u0b','banned')"));
    // A group whose only member is banned still succeeds with zero counts and gets its audit row,
    // whereas the personal import refuses when it finds nothing.
    QCOMPARE(f.manager->importManagedGroupMembers("g0empty"), (QJsonObject{{"ok", true},
                                                                           {"added", 0},
                                                                           {"updated", 0},
                                                                           {"endpoints", 0},
                                                                           {"group_chat_id", "g0empty"},
                                                                           {"operator_activation_available", true}}));
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_audit WHERE action='managed_group_audience_imported'").toInt(), 1);
}

void TestCampaignAudienceImports::sourcesOfferedForImport()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.exec("INSERT INTO groups(chat_id,title) VALUES('g0b','beta'),('g0a','Alpha'),('g0none','')"));
    QVERIFY(
        f.exec("INSERT INTO group_members(chat_id,user_id,role) VALUES('g0a','u1','member'),('g0a','u2','banned')"));
    // The order follows the stored title, so the untitled group comes first although it is shown
    // under its chat id. The member count is of all rows: g0a reports 2, yet an import would take
    // only u1, as u2 is banned.
    QCOMPARE(f.manager->managedGroupSources(),
             (QJsonArray{QJsonObject{{"chat_id", "g0none"}, {"title", "g0none"}, {"member_count", 0}},
                         QJsonObject{{"chat_id", "g0a"}, {"title", "Alpha"}, {"member_count", 2}},
                         QJsonObject{{"chat_id", "g0b"}, {"title", "beta"}, {"member_count", 0}}}));
}

// A source can be named by its key or by an account alone; with neither, the call is refused
// rather than applied to the whole book.
void TestCampaignAudienceImports::activationRaisesTheLegacyFlag()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.manager->activateImportedAudience(),
             CampaignResult::failure(QStringLiteral("منبع مخاطبان برای فعال\u200cسازی مشخص نشده است.")));
    const qint64 account = f.addAccount("rubika_user_account", "one");
    // Each contact tests one condition: 1 qualifies, 2 is suppressed, 3 has no chat id, 4 is
    // already enabled and in another segment, 5 comes from another source.
    QVERIFY(
        f.exec("INSERT INTO campaign_contacts(id,name,chat_id,source_key,segment,suppressed,campaign_enabled) VALUES"
               "(1,'A','u0a','managed_group','imported',0,0),(2,'B','u0b','managed_group','imported',1,0),"
               "(3,'C','','managed_group','imported',0,0),(4,'D','u0d','managed_group','other',0,1),"
               "(5,'E','u0e','connected_account_contact','connected',0,0)"));
    QVERIFY(f.exec("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) VALUES"
                   "(5,?,'u0e','active'),(4,?,'u0d','inactive')",
                   {account, account}));
    // Two are activated, 1 and 4. Contact 4 counts although its flag was already up, and its
    // segment does not matter because none was asked for.
    QCOMPARE(
        f.manager->activateImportedAudience(" managed_group "),
        (QJsonObject{{"ok", true}, {"activated", 2}, {"source", "managed_group"}, {"segment", ""}, {"account_id", 0}}));
    QCOMPARE(f.rows("SELECT id FROM campaign_contacts WHERE campaign_enabled=1 ORDER BY id"), (QStringList{"1", "4"}));
    // By account, the active endpoint selects contact 5, while the inactive one does not select 4.
    // With no source given, the answer and the audit carry the name in_app_source_import.
    QCOMPARE(f.manager->activateImportedAudience("", "", account), (QJsonObject{{"ok", true},
                                                                                {"activated", 1},
                                                                                {"source", "in_app_source_import"},
                                                                                {"segment", ""},
                                                                                {"account_id", account}}));
    // Activation writes one audit row per contact, unlike an import, which writes one for the
    // whole run.
    QCOMPARE(
        f.rows("SELECT contact_id,detail FROM campaign_audit WHERE action='audience_source_activated' ORDER BY id"),
        (QStringList{"1|managed_group", "4|managed_group", "5|in_app_source_import"}));
}

namespace {

// Contacts of one imported source, none of them active yet.
void addSource(CampaignFixture &f, int contacts)
{
    // Names and chat ids carry the loop index, C0 with u0c0, C1 with u0c1, so no two contacts
    // share a chat id.
    for (int i = 0; i < contacts; ++i)
        QVERIFY(f.exec("INSERT INTO campaign_contacts(name,chat_id,source_key,segment,suppressed,campaign_enabled) "
                       "VALUES(?,?,'managed_group','imported',0,0)",
                       {QStringLiteral("C%1").arg(i), QStringLiteral("u0c%1").arg(i)}));
}

// Contacts and audit rows are read as one list, so a single comparison catches a raised flag, a
// touched updated_at or a stray audit row. Ordering by the letter and the id keeps two readings
// comparable.
const QString kActivationState =
    QStringLiteral("SELECT 'c',id,campaign_enabled,updated_at FROM campaign_contacts UNION ALL "
                   "SELECT 'a',id,action,detail FROM campaign_audit ORDER BY 1,2");

} // namespace

// Stopped after its first batch, the activation has raised no flag and written no audit row.
void TestCampaignAudienceImports::cancelledActivationRaisesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    addSource(f, 25);
    const QStringList before = f.rows(kActivationState);
    std::atomic<bool> stop{false};
    WorkBatches batches;
    batches.contacts = 10;
    batches.stop = &stop;
    QList<qint64> reached;
    // Progress is reported before the first batch and after a finished one. With 25 contacts in
    // batches of 10, the stop set at 10 must take effect before 20 is reached.
    batches.progress = [&](qint64 done, qint64 total) {
        QCOMPARE(total, 25);
        reached.append(done);
        if (done >= 10)
            stop = true;
    };
    // The importer is called directly, as the batch size and the stop flag are passed to it and
    // not to the manager's call.
    CampaignAudienceImports imports(f.manager->context());
    QCOMPARE(imports.activateImported(QStringLiteral("managed_group"), QString(), 0, batches),
             (QJsonObject{{"ok", false},
                          {"cancelled", true},
                          {"error", QStringLiteral("فعال\u200cسازی مخاطبان لغو شد؛ هیچ مخاطبی فعال نشد.")}}));
    QCOMPARE(reached, (QList<qint64>{0, 10}));
    QCOMPARE(f.rows(kActivationState), before);
}

// From the window the activation runs on the contact book's worker, waiting there for a write
// lock the window's connection holds while the window's event loop goes on; then it answers as
// the call does. A request naming no source is refused at once.
void TestCampaignAudienceImports::workerActivationAnswersAsTheCall()
{
    CampaignFixture f;
    QVERIFY(f.open());
    addSource(f, 12);
    QCOMPARE(f.manager->requestActivateImportedAudience(),
             CampaignResult::failure(QStringLiteral("منبع مخاطبان برای فعال\u200cسازی مشخص نشده است.")));
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    // Holding the write lock here keeps the worker from finishing early. Without it, the twelve
    // contacts could be done before the busy check below, and the test would pass or fail by
    // timing.
    QVERIFY(f.exec("BEGIN IMMEDIATE"));
    QCOMPARE(f.manager->requestActivateImportedAudience(QStringLiteral(" managed_group ")),
             (QJsonObject{{"ok", true}, {"started", true}}));
    QCOMPARE(f.manager->contactWorkKind(), QStringLiteral("activate_imported"));
    bool served = false;
    // The timer fires only if this thread's event loop turns, so it shows that the window stays
    // responsive while the work waits.
    QTimer::singleShot(0, [&served] { served = true; });
    QTRY_VERIFY(served);
    QVERIFY(f.manager->contactWorkBusy());
    QVERIFY(f.exec("ROLLBACK"));
    // QSignalSpy::wait sees only signals emitted while it waits. The lock released just above is
    // what puts the end of the work after this point.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("activate_imported"));
    QCOMPARE(finished.first().at(1).toJsonObject(),
             (QJsonObject{
                 {"ok", true}, {"activated", 12}, {"source", "managed_group"}, {"segment", ""}, {"account_id", 0}}));
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE campaign_enabled=1").toInt(), 12);
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM campaign_audit WHERE action='audience_source_activated'").toInt(), 12);
}

// The guiless main still creates a QCoreApplication, whose event loop the worker test needs for
// its timer and signal. The moc include after it is required because the Q_OBJECT class is defined
// in this source file.
QTEST_GUILESS_MAIN(TestCampaignAudienceImports)
#include "tst_campaignaudienceimports.moc"
