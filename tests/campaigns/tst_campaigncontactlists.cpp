/*
 * Checks the contact and group pages that the campaign manager returns as JSON, both from direct
 * calls and from workers that answer through a signal. A request carries a number that comes back
 * as the first argument of the signal, with the JSON text as the second; tests match answers by
 * that number, since they may arrive in any order. The fixture gives each test its own database,
 * filled partly through the manager and partly by SQL where exact ids or flags are needed. Several
 * tests ask the same question both ways and require equal answers.
 */
#include "campaignfixture.h"
#include "campaigns/campaigncontactlists.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Text that is not a JSON object gives an empty object, in which a missing number reads as 0. A
// check that expects 0 therefore says little unless another check shows that the answer was there.
QJsonObject parsed(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Takes both shapes the manager returns, page rows that are objects with an id and the bare
// numbers of contactIdsForSelection(), and keeps their order.
QList<qint64> idsOf(const QJsonArray &rows)
{
    QList<qint64> ids;
    for (const QJsonValue &row : rows)
        ids.append(row.isObject() ? row.toObject().value("id").toInteger() : row.toInteger());
    return ids;
}

// n contacts with ids 1..n, named "c<id>", each with a chat id.
bool addContacts(CampaignFixture &f, int n)
{
    // The recursion starts from the row 1 before it tests the limit, so n has to be at least 1; 0
    // would still insert one contact. The ids are written out so that tests can name contacts by
    // number.
    return f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                 "INSERT INTO campaign_contacts(id,name,chat_id,segment) "
                                 "SELECT i,'c'||i,'u0c'||i,'all' FROM n")
                      .arg(n));
}

} // namespace

class TestCampaignContactLists : public QObject
{
    Q_OBJECT

private slots:
    void pagesClampAndTheAsyncAnswerCorrectsItsOffset();
    void listModes_data();
    void listModes();
    void filtersAndColumns();
    void groupsWithTheirCounts();
    void aCampaignThatDoesNotExist();
    void workersReadWhileTheMainConnectionWrites();
    void workerSeedsAnOlderCampaign();
    void answeredAtOnceBeforeTheSchema();
    void workerOpenFailure();
};

// Of 250 contacts 120 are in the segment "vip", listed with the highest id first, so offset 0 is
// id 120. A direct call leaves an offset beyond the end as it is; a worker moves it back to the
// last page and reports the offset it used.
void TestCampaignContactLists::pagesClampAndTheAsyncAnswerCorrectsItsOffset()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(addContacts(f, 250));
    QVERIFY(f.exec("UPDATE campaign_contacts SET segment='vip' WHERE id<=120"));
    const auto page = [&](int offset, int limit) {
        return parsed(f.manager->contactsPageAdvancedJson("vip", "all", offset, limit));
    };
    // A limit of 0 is raised to 1.
    QCOMPARE(page(0, 0).value("rows").toArray().size(), 1);
    QCOMPARE(page(0, 500).value("rows").toArray().size(), 120);
    // All 250 contacts match here, so the 200 rows come from the upper bound of the limit. The 120
    // rows above were simply all there were.
    QCOMPARE(parsed(f.manager->contactsPageAdvancedJson("", "all", 0, 500)).value("rows").toArray().size(), 200);
    // A negative offset counts as 0, which gives the first two ids.
    QCOMPARE(idsOf(page(-5, 2).value("rows").toArray()), (QList<qint64>{120, 119}));
    // The page is empty but the total is still 120, so a caller can tell an offset past the end
    // from a filter without matches.
    const QJsonObject beyond = page(500, 50);
    QCOMPARE(beyond.value("rows").toArray().size(), 0);
    QCOMPARE(beyond.value("total").toInt(), 120);
    QVERIFY(!beyond.contains("offset"));

    QSignalSpy answers(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    f.manager->requestContactsPageAdvanced("vip", "all", 500, 50, 0, 7);
    f.manager->requestContactsPageAdvanced("nobody", "all", 500, 50, 0, 8);
    f.manager->requestContactsPageAdvanced("vip", "all", 60, 50, 0, 9);
    QTRY_COMPARE(answers.count(), 3);
    // Keyed by request number because the three workers may finish in any order.
    QHash<int, QJsonObject> byRequest;
    for (const QList<QVariant> &answer : answers)
        byRequest.insert(answer.at(0).toInt(), parsed(answer.at(1).toString()));
    // With 120 rows and a limit of 50, pages start at 0, 50 and 100, so 500 falls back to 100.
    // That page holds the remaining 20 contacts, ids 20 down to 1.
    QCOMPARE(byRequest.value(7).value("offset").toInt(), 100);
    QCOMPARE(idsOf(byRequest.value(7).value("rows").toArray()).size(), 20);
    QCOMPARE(idsOf(byRequest.value(7).value("rows").toArray()).last(), 1);
    // No contact matches this filter, so there is no last page to go back to and the offset
    // becomes 0.
    QCOMPARE(byRequest.value(8).value("offset").toInt(), 0);
    QCOMPARE(byRequest.value(8).value("total").toInt(), 0);
    // 60 lies within the 120 rows and is left alone, although it is no multiple of 50; the first
    // row is id 120 - 60 = 60.
    QCOMPARE(byRequest.value(9).value("offset").toInt(), 60);
    QCOMPARE(idsOf(byRequest.value(9).value("rows").toArray()).first(), 60);
}

// A row gives a mode as typed, the form in which the answer repeats it, and the ids expected from
// the page and from contactIdsForSelection(). The two lists are kept apart because the last row
// has a mode for which they differ.
void TestCampaignContactLists::listModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withCampaign");
    QTest::addColumn<QString>("answerMode");
    QTest::addColumn<qint64>("groupId");
    QTest::addColumn<QList<qint64>>("ids");          // the pages, ascending
    QTest::addColumn<QList<qint64>>("selectionIds"); // contactIdsForSelection
    // Contacts 1..6: 1 and 2 selected for the campaign, 3 unselected, 4 suppressed, 5 and 6 from
    // a managed group; group 7 holds 1, 3 and 5, group 3 holds 2 and 4.
    const QList<qint64> all{1, 2, 3, 4, 5, 6};
    QTest::newRow("all") << "all" << true << "all" << qint64(0) << all << all;
    QTest::newRow("empty is all") << "  " << true << "all" << qint64(0) << all << all;
    QTest::newRow("selected") << " Selected " << true << "selected" << qint64(0) << QList<qint64>{1, 2}
                              << QList<qint64>{1, 2};
    // Contact 3 has an audience row with enabled 0, and 4, 5 and 6 have no row at all; both cases
    // count as unselected. Suppression plays no part here, so 4 is included.
    QTest::newRow("unselected") << "unselected" << true << "unselected" << qint64(0) << QList<qint64>{3, 4, 5, 6}
                                << QList<qint64>{3, 4, 5, 6};
    // Without a campaign there is no selection to compare with, and the mode lists all contacts.
    // "suppressed" below reads the contact itself and keeps working.
    QTest::newRow("selected without campaign") << "selected" << false << "selected" << qint64(0) << all << all;
    QTest::newRow("suppressed without campaign")
        << "suppressed" << false << "suppressed" << qint64(0) << QList<qint64>{4} << QList<qint64>{4};
    QTest::newRow("available") << "available" << true << "available" << qint64(0) << QList<qint64>{1, 2, 3, 5, 6}
                               << QList<qint64>{1, 2, 3, 5, 6};
    // The mode is compared with the contacts' source_key, which the test sets on 5 and 6. As the
    // next row shows, this too needs a campaign.
    QTest::newRow("source key") << "managed_group" << true << "managed_group" << qint64(0) << QList<qint64>{5, 6}
                                << QList<qint64>{5, 6};
    QTest::newRow("source key without campaign")
        << "managed_group" << false << "managed_group" << qint64(0) << all << all;
    // Both conditions apply: group 7 holds 1, 3 and 5, the campaign has 1 and 2, and 1 is left.
    // The answer trims the ends of the mode and lowers its case but keeps the blanks around the
    // bar.
    QTest::newRow("group with sub-mode") << " Group:7 | Selected " << true << "group:7 | selected" << qint64(7)
                                         << QList<qint64>{1} << QList<qint64>{1};
    QTest::newRow("group alone") << "group:7" << true << "group:7" << qint64(7) << QList<qint64>{1, 3, 5}
                                 << QList<qint64>{1, 3, 5};
    QTest::newRow("group, bar and nothing")
        << "group:7|" << true << "group:7|" << qint64(7) << QList<qint64>{1, 3, 5} << QList<qint64>{1, 3, 5};
    // "abc" is no number, so the group id is 0 and the list is not narrowed.
    QTest::newRow("group of letters") << "group:abc" << true << "group:abc" << qint64(0) << all << all;
    // The page ignores the second group and lists the members of group 3, while the selection
    // finds nobody.
    QTest::newRow("group within group") << "group:3|group:4" << true << "group:3|group:4" << qint64(3)
                                        << QList<qint64>{2, 4} << QList<qint64>{};
}

void TestCampaignContactLists::listModes()
{
    QFETCH(QString, mode);
    QFETCH(bool, withCampaign);
    QFETCH(QString, answerMode);
    QFETCH(qint64, groupId);
    QFETCH(QList<qint64>, ids);
    QFETCH(QList<qint64>, selectionIds);
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(addContacts(f, 6));
    const qint64 campaign = f.manager->createCampaign("Spring", "Hi", "all");
    QVERIFY(f.exec("UPDATE campaign_contacts SET suppressed=1 WHERE id=4"));
    QVERIFY(f.exec("UPDATE campaign_contacts SET source_key='managed_group' WHERE id IN (5,6)"));
    // Contact 3 gets a row with enabled 0, so a query that looked just for the presence of a row
    // would wrongly call it selected.
    QVERIFY(
        f.exec("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled) VALUES(?,1,1),(?,2,1),(?,3,0)",
               {campaign, campaign, campaign}));
    QVERIFY(f.exec("INSERT INTO campaign_contact_groups(id,name) VALUES(3,'three'),(7,'seven')"));
    QVERIFY(
        f.exec("INSERT INTO campaign_contact_group_members(group_id,contact_id) VALUES(7,1),(7,3),(7,5),(3,2),(3,4)"));
    // 0 means that no campaign is given, and the answer repeats it as campaign_id.
    const qint64 campaignId = withCampaign ? campaign : 0;

    const QJsonObject page = parsed(f.manager->contactsPageAdvancedJson("", mode, 0, 200, campaignId));
    QVERIFY2(page.value("ok").toBool(), qPrintable(page.value("error").toString()));
    QCOMPARE(page.value("mode").toString(), answerMode);
    QCOMPARE(page.value("group_id").toInteger(), groupId);
    QCOMPARE(page.value("campaign_id").toInteger(), campaignId);
    QList<qint64> pageIds = idsOf(page.value("rows").toArray());
    // The page puts the highest id first while the table lists ids ascending.
    // contactIdsForSelection() below is compared unsorted, so its own order has to be ascending.
    std::sort(pageIds.begin(), pageIds.end());
    QCOMPARE(pageIds, ids);
    QCOMPARE(page.value("total").toInt(), ids.size());
    for (const QJsonValue &row : page.value("rows").toArray())
        QCOMPARE(row.toObject().value("group_id").toInteger(), groupId);
    QCOMPARE(idsOf(f.manager->contactIdsForSelection(" ", mode, campaignId)), selectionIds);

    // The worker answers the same rows.
    QSignalSpy answer(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    f.manager->requestContactsPageAdvanced("", mode, 0, 200, campaignId, 1);
    QVERIFY(answer.wait());
    // The worker's answer has one key more than the direct one. take() reads the offset and
    // removes it, after which the two objects have to be equal.
    QJsonObject fromWorker = parsed(answer.first().at(1).toString());
    QCOMPARE(fromWorker.take("offset").toInt(), 0);
    QCOMPARE(fromWorker, page);
}

// Compares the three ways to list contacts: the advanced page, the simple page and the plain list.
// They differ in the columns they search, in how they treat blanks in the filter and in the keys
// they return.
void TestCampaignContactLists::filtersAndColumns()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 campaign = f.manager->createCampaign("Spring", "Hi", "all");
    const qint64 tagged = f.manager->addContact("Bita", "09121111111", "u0b", "north", "vip").value("id").toInteger();
    const qint64 spaced = f.manager->addContact("Reza Karimi", "", "u0r", "", "").value("id").toInteger();
    // Sets the flag on the contact itself, with no campaign involved. The check with a campaign
    // further down depends on this flag being 1.
    QVERIFY(f.manager->setContactCampaignEnabled(tagged, true).value("ok").toBool());

    // Tags are searched by the advanced page only.
    QCOMPARE(parsed(f.manager->contactsPageAdvancedJson("VIP", "all", 0, 50)).value("total").toInt(), 1);
    QCOMPARE(parsed(f.manager->contactsPageJson("VIP", 0, 50)).value("total").toInt(), 0);
    QCOMPARE(parsed(f.manager->contactsPageJson("   ", 0, 50)).value("total").toInt(), 2);
    QCOMPARE(parsed(f.manager->contactsPageJson("B_ta", 0, 50)).value("total").toInt(), 1);
    // The plain list takes its filter as given: a leading space is part of the pattern.
    QCOMPARE(idsOf(f.manager->contacts(" Karimi")), QList<qint64>{spaced});
    // The name starts with the searched word, so no blank stands before it and the pattern with
    // the leading blank finds nothing.
    QCOMPARE(idsOf(f.manager->contacts(" Bita")), QList<qint64>{});
    QCOMPARE(idsOf(f.manager->contacts()), (QList<qint64>{spaced, tagged}));

    const QJsonObject row = f.manager->contacts("Bita").first().toObject();
    // The whole object is compared, so an added or missing key fails the test. The phone number
    // comes back in its +98 form without the leading 0, and the two flags are the numbers 0 and 1,
    // not booleans.
    QCOMPARE(row, (QJsonObject{{"id", tagged},
                               {"name", "Bita"},
                               {"phone", "+989121111111"},
                               {"chat_id", "u0b"},
                               {"segment", "north"},
                               {"source", ""},
                               {"tags", "vip"},
                               {"suppressed", 0},
                               {"campaign_enabled", 1}}));
    // With a campaign the selection column is the campaign's audience, not the legacy flag.
    const QJsonObject simple = parsed(f.manager->contactsPageJson("Bita", 0, 50, campaign));
    // The row is otherwise the same as without a campaign. campaign_enabled drops to 0 although
    // the contact's own flag is 1, because the contact is not in this campaign's audience.
    QJsonObject expected = row;
    expected.insert("campaign_id", campaign);
    expected.insert("campaign_enabled", 0);
    QCOMPARE(simple.value("rows").toArray().first().toObject(), expected);
    QVERIFY(!simple.contains("mode"));
    QCOMPARE(f.manager->contactsJson("nothing-matches"), QStringLiteral("[]"));
}

void TestCampaignContactLists::groupsWithTheirCounts()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 campaign = f.manager->createCampaign("Spring", "Hi", "all");
    QVERIFY(addContacts(f, 3));
    const qint64 empty = f.manager->createContactGroup("empty").value("id").toInteger();
    // The clock moves on between the creations so that the groups do not share a creation time;
    // the page below lists the latest one first.
    f.clock.advanceMs(1000);
    const qint64 chosen = f.manager->createContactGroup("chosen", "vip buyers").value("id").toInteger();
    f.clock.advanceMs(1000);
    const qint64 muted = f.manager->createContactGroup("muted").value("id").toInteger();
    QVERIFY(f.manager->addContactsToGroup(chosen, {1, 2, 3}).value("ok").toBool());
    QVERIFY(f.manager->addContactsToGroup(muted, {3}).value("ok").toBool());
    // Contact 3 is in both groups. It stays in their totals but no longer counts as available.
    QVERIFY(f.manager->unsubscribeContact(3));
    QVERIFY(f.exec("INSERT INTO campaign_group_selections(campaign_id,group_id) VALUES(?,?),(?,?)",
                   {campaign, chosen, campaign, muted}));

    const QJsonObject page = parsed(f.manager->contactGroupsPageJson("", campaign));
    QVERIFY(page.value("ok").toBool());
    const QJsonArray rows = page.value("rows").toArray();
    QCOMPARE(idsOf(rows), (QList<qint64>{muted, chosen, empty}));
    const auto counts = [](const QJsonValue &row) {
        const QJsonObject o = row.toObject();
        return QList<int>{o.value("total").toInt(), o.value("available").toInt(), o.value("selected").toInt()};
    };
    // This group is selected for the campaign, yet its one member is suppressed, so both available
    // and selected are 0.
    QCOMPARE(counts(rows.at(0)), (QList<int>{1, 0, 0}));
    // Three members less the suppressed one leave 2 available, and since the group is selected the
    // same 2 count as selected.
    QCOMPARE(counts(rows.at(1)), (QList<int>{3, 2, 2}));
    QCOMPARE(counts(rows.at(2)), (QList<int>{0, 0, 0}));
    // Without the campaign nothing is selected; the filter reads the description too.
    QCOMPARE(counts(parsed(f.manager->contactGroupsPageJson()).value("rows").toArray().at(1)), (QList<int>{3, 2, 0}));
    QCOMPARE(idsOf(parsed(f.manager->contactGroupsPageJson(" buyers ")).value("rows").toArray()),
             QList<qint64>{chosen});

    QSignalSpy answer(f.manager.get(), &CampaignManager::contactGroupsPageFinished);
    f.manager->requestContactGroupsPage("", campaign, 41);
    QVERIFY(answer.wait());
    QCOMPARE(answer.first().at(0).toInt(), 41);
    // Unlike a contacts page, the groups page from the worker has no extra key and equals the
    // direct answer as it is.
    QCOMPARE(parsed(answer.first().at(1).toString()), page);
}

// No campaign has the id 77. The contact pages report an error, with a different text from the
// worker than from the direct calls.
void TestCampaignContactLists::aCampaignThatDoesNotExist()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(addContacts(f, 2));
    const QJsonObject missing{{"ok", false}, {"error", QStringLiteral("کمپین پیدا نشد.")}};
    QCOMPARE(parsed(f.manager->contactsPageAdvancedJson("", "all", 0, 50, 77)), missing);
    QCOMPARE(parsed(f.manager->contactsPageJson("", 0, 50, 77)), missing);
    // This call returns a bare array with no place for an error, so an unknown campaign looks the
    // same as an empty selection.
    QCOMPARE(f.manager->contactIdsForSelection("", "all", 77), QJsonArray());
    // The groups page does not require the campaign to exist and still answers ok.
    QVERIFY(parsed(f.manager->contactGroupsPageJson("", 77)).value("ok").toBool());
    QSignalSpy answer(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    f.manager->requestContactsPageAdvanced("", "all", 0, 50, 77, 3);
    QVERIFY(answer.wait());
    QCOMPARE(parsed(answer.first().at(1).toString()),
             (QJsonObject{{"ok", false}, {"error", QStringLiteral("کمپین برای بارگذاری مخاطبان پیدا نشد.")}}));
}

// The main connection holds a write transaction open; the workers, each on a connection of
// its own, read the last committed state meanwhile, and every request is answered once.
void TestCampaignContactLists::workersReadWhileTheMainConnectionWrites()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(addContacts(f, 300));
    // A QSqlDatabase copy is a handle to the same connection, so the commit() below ends the
    // transaction begun here by SQL.
    QSqlDatabase main = f.database->sqlDatabase();
    // IMMEDIATE takes the write lock at once, not at the first INSERT, so the lock is held before
    // any request goes out.
    QVERIFY(f.exec("BEGIN IMMEDIATE"));
    QVERIFY(f.exec("INSERT INTO campaign_contacts(name,chat_id) VALUES('uncommitted','u0new')"));

    QSignalSpy answers(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    QSignalSpy groups(f.manager.get(), &CampaignManager::contactGroupsPageFinished);
    for (int request = 1; request <= 12; ++request)
        f.manager->requestContactsPageAdvanced("", "all", request * 10, 10, 0, request);
    f.manager->requestContactGroupsPage("", 0, 99);
    QTRY_COMPARE(answers.count(), 12);
    QTRY_COMPARE(groups.count(), 1);
    // The count of 12 alone could hide one request answered twice and another not at all; 12
    // different numbers rule that out.
    QSet<int> seen;
    for (const QList<QVariant> &answer : answers) {
        const int request = answer.at(0).toInt();
        seen.insert(request);
        const QJsonObject page = parsed(answer.at(1).toString());
        QCOMPARE(page.value("total").toInt(), 300);
        // Request 1 asks for offset 10 of 300 contacts, highest id first, and so starts at 290.
        // Had the uncommitted row been visible, the total would be 301 and the ids shifted by one.
        QCOMPARE(idsOf(page.value("rows").toArray()).first(), 300 - request * 10);
    }
    QCOMPARE(seen.size(), 12);
    QVERIFY(main.commit());
    QCOMPARE(parsed(f.manager->contactsPageAdvancedJson("", "all", 0, 10)).value("total").toInt(), 301);
    // Each worker removed its connection.
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.contains("Worker_"), qPrintable(name));
}

// Asking for a page can also write: a campaign whose audience_initialized is 0 first gets its
// audience from the contacts' campaign_enabled flag. Contacts 1, 2 and 3 carry the flag, but 3 is
// suppressed, so 1 and 2 are taken.
void TestCampaignContactLists::workerSeedsAnOlderCampaign()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(addContacts(f, 4));
    QVERIFY(f.exec("UPDATE campaign_contacts SET campaign_enabled=1 WHERE id IN (1,2,3)"));
    QVERIFY(f.exec("UPDATE campaign_contacts SET suppressed=1 WHERE id=3"));
    const qint64 older = f.addCampaign("draft");
    QCOMPARE(f.scalar("SELECT audience_initialized FROM campaigns WHERE id=?", {older}).toInt(), 0);
    QSignalSpy answer(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    f.manager->requestContactsPageAdvanced("", "selected", 0, 50, older, 5);
    QVERIFY(answer.wait());
    QCOMPARE(idsOf(parsed(answer.first().at(1).toString()).value("rows").toArray()), (QList<qint64>{2, 1}));
    QCOMPARE(f.rows("SELECT contact_id,enabled,selection_source FROM campaign_audience_members ORDER BY contact_id"),
             (QStringList{"1|1|legacy_campaign_enabled", "2|1|legacy_campaign_enabled"}));
    // The worker sets this mark in the database on its own connection, and the main connection
    // sees it here.
    QCOMPARE(f.scalar("SELECT audience_initialized FROM campaigns WHERE id=?", {older}).toInt(), 1);
    // Seeded once: the main connection now finds nothing left to do.
    QCOMPARE(f.manager->ensureCampaignAudience(older), (QJsonObject{{"ok", true}, {"initialized", true}}));
}

void TestCampaignContactLists::answeredAtOnceBeforeTheSchema()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Closing the connection makes the manager unready, so no worker can be of use.
    f.database->sqlDatabase().close();
    QSignalSpy contacts(f.manager.get(), &CampaignManager::contactsPageAdvancedFinished);
    QSignalSpy groups(f.manager.get(), &CampaignManager::contactGroupsPageFinished);
    f.manager->requestContactsPageAdvanced("", "all", 0, 50, 0, 11);
    f.manager->requestContactGroupsPage("", 0, 12);
    // Compared directly, without waiting: the answer is emitted inside the request call, before it
    // returns. The spies therefore have to exist before the requests are made.
    QCOMPARE(contacts.count(), 1);
    QCOMPARE(contacts.first().at(0).toInt(), 11);
    QCOMPARE(parsed(contacts.first().at(1).toString()),
             (QJsonObject{{"ok", false}, {"error", QStringLiteral("مدیر کمپین آماده نیست.")}}));
    QCOMPARE(groups.count(), 1);
    QCOMPARE(parsed(groups.first().at(1).toString()),
             (QJsonObject{{"ok", false}, {"error", QStringLiteral("پایگاه\u200cداده کمپین آماده نیست.")}}));
}

// Calls the worker functions directly with a path that cannot be opened, on the test's own thread
// and without a fixture.
void TestCampaignContactLists::workerOpenFailure()
{
    const QJsonObject answer =
        parsed(CampaignContactLists::contactsPageWorker("/no/such/folder/nodrel.db", "", "all", 0, 50, 0));
    QCOMPARE(answer.value("ok").toBool(), false);
    // What follows the colon is the driver's own wording, so just the beginning of the message is
    // compared.
    QVERIFY(answer.value("error").toString().startsWith(
        QStringLiteral("بازکردن پایگاه\u200cداده برای بارگذاری مخاطبین ناموفق بود: ")));
    QVERIFY(parsed(CampaignContactLists::contactGroupsPageWorker("/no/such/folder/nodrel.db", "", 0))
                .value("error")
                .toString()
                .startsWith(QStringLiteral("بازکردن پایگاه\u200cداده برای بارگذاری گروه\u200cها ناموفق بود: ")));
}

QTEST_GUILESS_MAIN(TestCampaignContactLists)
#include "tst_campaigncontactlists.moc"
