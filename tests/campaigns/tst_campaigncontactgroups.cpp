/*
 * Exercises the contact groups of the campaign manager: naming, adding and removing members,
 * filling a group by filter, and deletion. Each test opens a CampaignFixture of its own, acts
 * through f.manager, and checks the JSON answer, then often the stored rows through f.rows() or
 * f.scalar(). Time is read from f.clock, so timestamps can be compared exactly. Signal spies are
 * created after the setup calls, so they count just the calls under test.
 */
#include "campaignfixture.h"

#include <QSignalSpy>
#include <QtTest>

class TestCampaignContactGroups : public QObject
{
    Q_OBJECT

private slots:
    void namesAreCheckedByCreateAndByTheColumn();
    void addingCountsChangesAndDuplicates();
    void removingCountsOnlyMembers();
    void addAllByFilterAndSourceGroup();
    void deletionWaitsForActiveCampaigns();
};

// Two different rules guard a name. Creating compares without regard to case, so "Customers" is
// refused beside "customers"; renaming relies on the column and lets "CUSTOMERS" through.
void TestCampaignContactGroups::namesAreCheckedByCreateAndByTheColumn()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const QJsonObject customers =
        f.manager->createContactGroup(QStringLiteral(" customers "), QStringLiteral(" d "), QStringLiteral(" t "));
    QVERIFY(customers.value("ok").toBool());
    // The clock has not been moved since the group was created, so this one text is expected in
    // both created_at and updated_at. The row also shows that name, description and tags are
    // stored trimmed.
    const QString now = CampaignTime::isoUtc(f.clock.nowMs());
    QCOMPARE(f.rows(QStringLiteral("SELECT name,description,tags,created_at,updated_at FROM campaign_contact_groups")),
             QStringList{"customers|d|t|" + now + "|" + now});
    QCOMPARE(f.manager->createContactGroup(QStringLiteral("Customers")),
             CampaignResult::failure(QStringLiteral("گروهی با این نام وجود دارد؛ نام دیگری انتخاب کنید.")));
    const qint64 other = f.manager->createContactGroup(QStringLiteral("other")).value("id").toInteger();
    // Renaming compares exactly, through the column's unique rule.
    QVERIFY(
        f.manager->updateContactGroup(other, QStringLiteral("CUSTOMERS"), QString(), QString()).value("ok").toBool());
    // The refusal carries the database's own error text, so the test looks for the word UNIQUE in
    // it rather than for a fixed message.
    const QJsonObject clash = f.manager->updateContactGroup(other, QStringLiteral("customers"), QString(), QString());
    QVERIFY(!clash.value("ok").toBool());
    QVERIFY(clash.value("error").toString().contains(QStringLiteral("UNIQUE")));
    // Two blanks trim to nothing, and both calls give the same message for that.
    for (const QJsonObject &blank : {f.manager->createContactGroup(QStringLiteral("  ")),
                                     f.manager->updateContactGroup(other, QStringLiteral("  "), QString(), QString())})
        QCOMPARE(blank, CampaignResult::failure(QStringLiteral("نام گروه الزامی است.")));
    QCOMPARE(f.manager->updateContactGroup(999, QStringLiteral("x"), QString(), QString()),
             CampaignResult::failure(QStringLiteral("گروه پیدا نشد.")));
}

// Of the ids {five, five, 0, 999} the first is added and the second is a duplicate. 0 and 999
// belong to no contact; they appear in neither count and do not fail the call.
void TestCampaignContactGroups::addingCountsChangesAndDuplicates()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    const qint64 five = f.manager->addContact("Five", "", "u0five", "", "").value("id").toInteger();
    // Without this second the group's creation time would equal the time of the change, and the
    // check of updated_at below would pass even if nothing had been written.
    f.clock.advanceMs(1000);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QCOMPARE(f.manager->addContactsToGroup(group, {five, five, 0, 999}),
             (QJsonObject{{"ok", true}, {"group_id", group}, {"changed", 1}, {"duplicates", 1}}));
    // One signal for the whole call, not one for each id.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT updated_at FROM campaign_contact_groups")).toString(),
             CampaignTime::isoUtc(f.clock.nowMs()));
    QCOMPARE(f.manager->addContactsToGroup(group, {}),
             CampaignResult::failure(QStringLiteral("حداقل یک مخاطب را انتخاب کنید.")));
    // group is the one group in this database, so the id after it is free.
    QCOMPARE(f.manager->addContactsToGroup(group + 1, {five}),
             CampaignResult::failure(QStringLiteral("گروه پیدا نشد.")));
}

// Contact b exists but is not a member. Removing it alone succeeds with 0 changed, and removing a
// and b together counts 1.
void TestCampaignContactGroups::removingCountsOnlyMembers()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    const qint64 a = f.manager->addContact("A", "", "u0a", "", "").value("id").toInteger();
    const qint64 b = f.manager->addContact("B", "", "u0b", "", "").value("id").toInteger();
    QVERIFY(f.manager->addContactsToGroup(group, {a}).value("ok").toBool());
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QCOMPARE(f.manager->removeContactsFromGroup(group, {b}),
             (QJsonObject{{"ok", true}, {"group_id", group}, {"changed", 0}}));
    QCOMPARE(f.manager->removeContactsFromGroup(group, {a, b}),
             (QJsonObject{{"ok", true}, {"group_id", group}, {"changed", 1}}));
    // Both calls announce a change, including the first, which removed nothing.
    QCOMPARE(changed.count(), 2);
}

void TestCampaignContactGroups::addAllByFilterAndSourceGroup()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 target = f.manager->createContactGroup(QStringLiteral("target")).value("id").toInteger();
    const qint64 source = f.manager->createContactGroup(QStringLiteral("source")).value("id").toInteger();
    const qint64 tehran = f.manager->addContact("Ali", "", "u0a", QStringLiteral("tehran"), "").value("id").toInteger();
    const qint64 tagged =
        f.manager->addContact("Bita", "", "u0b", "", QStringLiteral("vip,tehran")).value("id").toInteger();
    const qint64 other = f.manager->addContact("Cyrus", "", "u0c", "shiraz", "").value("id").toInteger();
    // Suppressed from here on, yet it can still be put into the source group and later into the
    // target.
    QVERIFY(f.manager->unsubscribeContact(other));
    QVERIFY(f.manager->addContactsToGroup(source, {tagged, other}).value("ok").toBool());

    // The filter matches one contact by segment and one by tag, but of these two just the tagged
    // one is in the source group, so 1 is added. The answer returns the filter trimmed, with its
    // capitals kept.
    QCOMPARE(
        f.manager->addAllContactsToGroup(target, QStringLiteral(" TEHRAN "), source),
        (QJsonObject{
            {"ok", true}, {"group_id", target}, {"changed", 1}, {"source_group_id", source}, {"filter", "TEHRAN"}}));
    // Without the source group both contacts match; the tagged one is already a member, so 1 is
    // new.
    QCOMPARE(f.manager->addAllContactsToGroup(target, QStringLiteral("tehran")).value("changed").toInt(), 1);
    // Without a filter every contact, suppressed ones too; again, nobody new.
    QCOMPARE(f.manager->addAllContactsToGroup(target).value("changed").toInt(), 1);
    QCOMPARE(f.manager->addAllContactsToGroup(target).value("changed").toInt(), 0);
    // With the target as its own source the candidates are its present members, so nothing can be
    // added.
    QCOMPARE(f.manager->addAllContactsToGroup(target, QString(), target).value("changed").toInt(), 0);
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id FROM campaign_contact_group_members WHERE group_id=? "
                                   "ORDER BY contact_id"),
                    {target}),
             (QStringList{QString::number(tehran), QString::number(tagged), QString::number(other)}));
    // An underscore is a wildcard of the database's LIKE.
    const qint64 third = f.manager->createContactGroup(QStringLiteral("third")).value("id").toInteger();
    QCOMPARE(f.manager->addAllContactsToGroup(third, QStringLiteral("B_ta")).value("changed").toInt(), 1);
    QCOMPARE(f.manager->addAllContactsToGroup(999), CampaignResult::failure(QStringLiteral("گروه مقصد پیدا نشد.")));
}

// A paused campaign still blocks the deletion of a group it uses; once it is completed the same
// call succeeds.
void TestCampaignContactGroups::deletionWaitsForActiveCampaigns()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    const qint64 a = f.manager->addContact("A", "", "u0a", "", "").value("id").toInteger();
    QVERIFY(f.manager->addContactsToGroup(group, {a}).value("ok").toBool());
    const qint64 paused = f.addCampaign(QStringLiteral("paused"));
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled) VALUES(?,?,1)"),
               {paused, a}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_group_selections(campaign_id,group_id) VALUES(?,?)"),
                   {paused, group}));
    QCOMPARE(
        f.manager->deleteContactGroup(group),
        CampaignResult::failure(QStringLiteral("این گروه در یک کمپین فعال استفاده می\u200cشود و فعلاً قابل حذف نیست.")));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='completed'")));
    QCOMPARE(f.manager->deleteContactGroup(group), (QJsonObject{{"ok", true}, {"id", group}}));
    // The contacts stay; the memberships and selections go with the group.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 1);
    // Counts cannot be negative, so a sum of 0 proves both tables empty with a single query.
    QCOMPARE(f.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM campaign_contact_group_members)+"
                                     "(SELECT COUNT(*) FROM campaign_group_selections)"))
                 .toInt(),
             0);
    QCOMPARE(f.manager->deleteContactGroup(group), CampaignResult::failure(QStringLiteral("گروه پیدا نشد.")));
}

QTEST_GUILESS_MAIN(TestCampaignContactGroups)
#include "tst_campaigncontactgroups.moc"
