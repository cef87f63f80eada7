/*
 * Drives a campaign's record from creation through editing, cloning and listing to deletion, and
 * checks after a call both the answer and what the tables hold. Calls go through CampaignManager,
 * except the bare cascade, which is called on CampaignDeletion directly; rows are put in with SQL
 * where a state would otherwise need a real run. Tests that touch the database open their own
 * fixture, so counts over whole tables are exact. What they share is one media file, which has to
 * exist before the first test that names it. Refusals are compared by their full operator text, so
 * a changed wording in the program fails here.
 */
#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kDraftOnly = QStringLiteral("فقط پیش\u200cنویس تأییدنشده قابل ویرایش است.");

// Gives an empty object when the id is not in the list. Its values then read as false, empty and
// 0, so a caller should also check something that an empty object cannot satisfy, such as a reason
// text or a value's type.
QJsonObject summaryOf(const QJsonArray &list, qint64 id)
{
    for (const QJsonValue &value : list) {
        if (value.toObject().value("id").toInteger() == id)
            return value.toObject();
    }
    return {};
}

} // namespace

// Qt Test calls the private slots itself: initTestCase first, then the tests, and a slot named
// with _data before the test of that name to fill its table. Renaming one of such a pair without
// the other leaves the test without its rows.
class TestCampaignRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createChecksItsInput_data();
    void createChecksItsInput();
    void createdDraftIsStoredWithItsAuditRow();
    void editChecksInOrder_data();
    void editChecksInOrder();
    void editKeepingMediaRechecksTheFile();
    void cloneCopiesConnectionsAndAudience();
    void cloneOfNothingWritesNothing();
    void listCarriesDeletionHints_data();
    void listCarriesDeletionHints();
    void detailsOfAMissingCampaign();
    void jalaliText_data();
    void jalaliText();

    void deletionRefusals_data();
    void deletionRefusals();
    void deletedDraftLeavesOneAuditRow();
    void unsettledRowBlocksUntilResolved();
    void stoppedCampaignGoesWithItsRows();
    void cascadeRemovesAnythingWithoutTrace();

private:
    // Set once in initTestCase and then read by the tests; a test that has to delete its media
    // writes a file of its own instead.
    QString m_mediaFile;
    // The directory and the picture in it are removed when the test object is destroyed, so they
    // last through the tests.
    QTemporaryDir m_dir;
};

// If this fails, Qt Test skips the tests that follow, so they can count on the file being there.
void TestCampaignRecords::initTestCase()
{
    m_mediaFile = m_dir.filePath(QStringLiteral("picture.jpg"));
    QFile file(m_mediaFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These four bytes are no picture, and campaigns of type Image are still accepted with them:
    // the record checks look at the file's presence, not at its content.
    file.write("jpeg");
}

// Each row after the first has a good title and varies the media or the template, so a refusal has
// one possible cause.
void TestCampaignRecords::createChecksItsInput_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<bool>("created");
    // A title of blanks is refused like an empty one, since the title is trimmed before it is
    // judged.
    QTest::newRow("blank title") << "   "
                                 << ""
                                 << ""
                                 << "" << false;
    // The title alone is enough for a draft; the body may still be empty at this point.
    QTest::newRow("title, empty body") << "Spring"
                                       << ""
                                       << ""
                                       << "" << true;
    // The file exists here, so the refusal is for the type's spelling: the names are
    // case-sensitive, and "Image" with the same file is accepted below.
    QTest::newRow("type in lower case") << "Spring"
                                        << "image"
                                        << "@file"
                                        << "" << false;
    // Type and path are given together or not at all; this row and the next break the rule from
    // either side.
    QTest::newRow("type without path") << "Spring"
                                       << "Image"
                                       << ""
                                       << "" << false;
    QTest::newRow("path without type") << "Spring"
                                       << ""
                                       << "@file"
                                       << "" << false;
    QTest::newRow("missing file") << "Spring"
                                  << "Gif"
                                  << "/no/such/file.gif"
                                  << "" << false;
    QTest::newRow("image with file") << "Spring"
                                     << "Image"
                                     << "@file"
                                     << "" << true;
    // The template is looked up by name, and the test saves only "Welcome", so "Nowhere" is
    // refused and not stored as it is.
    QTest::newRow("unknown template") << "Spring"
                                      << ""
                                      << ""
                                      << "Nowhere" << false;
    QTest::newRow("known template") << "Spring"
                                    << ""
                                    << ""
                                    << "Welcome" << true;
}

// A refusal has to leave nothing behind: the id is not positive, no signal goes out and the
// campaigns table stays empty. An accepted call gives one row and one signal.
void TestCampaignRecords::createChecksItsInput()
{
    QFETCH(QString, title);
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, templateName);
    QFETCH(bool, created);
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.manager->saveTemplate(0, QStringLiteral("Welcome"), QStringLiteral("Hi {name}")).value("ok").toBool());
    // "@file" in the table means the picture made by initTestCase.
    if (path == QLatin1String("@file"))
        path = m_mediaFile;
    // The spy is attached after the template is saved, so whatever that call emits is not counted
    // as the campaign's.
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    const qint64 id = f.manager->createRichCampaign(title, QString(), QString(), type, path, QString(), templateName);
    QCOMPARE(id > 0, created);
    QCOMPARE(data.size(), created ? 1 : 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), created ? 1 : 0);
}

// Creates two drafts that differ in their segment, to show the trimming of the input and the
// default segment.
void TestCampaignRecords::createdDraftIsStoredWithItsAuditRow()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Blanks around title and body are cut off, and a segment of blanks becomes "all".
    const qint64 blank =
        f.manager->createCampaign(QStringLiteral("  Spring  "), QStringLiteral(" Hello "), QStringLiteral("   "));
    const qint64 segment = f.manager->createCampaign(QStringLiteral("Summer"), QString(), QStringLiteral("  vip  "));
    QVERIFY(blank > 0 && segment > blank);
    // rows() joins the cells of a row with '|', so the expected text reads in the order of the
    // selected columns. The creation time comes from the fixture's clock, which is why it can be
    // compared to the millisecond.
    QCOMPARE(f.rows(QStringLiteral("SELECT title,body,target_segment,status,approved,connection_mode,"
                                   "frequency_cap_days,audience_initialized,created_at FROM campaigns WHERE id=?"),
                    {blank}),
             QStringList{"Spring|Hello|all|draft|0|pool|0|1|" + CampaignTime::isoUtc(f.clock.nowMs())});
    QCOMPARE(f.scalar(QStringLiteral("SELECT target_segment FROM campaigns WHERE id=?"), {segment}).toString(),
             QStringLiteral("vip"));
    // The audit keeps the trimmed title as its detail, one row for each draft and in the order
    // they were made.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,action,detail FROM campaign_audit ORDER BY id")),
             (QStringList{QString::number(blank) + "|campaign_created|Spring",
                          QString::number(segment) + "|campaign_created|Summer"}));
}

// An empty error means that the edit is accepted. The rows with bad input use a draft, so the
// status cannot be the cause; the rows with another status have input that a draft would accept,
// so the status must be.
void TestCampaignRecords::editChecksInOrder_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("zeroId");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("error");
    QTest::newRow("id 0 with a title") << "draft" << true << ""
                                       << ""
                                       << "" << QStringLiteral("شناسه و عنوان کمپین الزامی است.");
    QTest::newRow("type without path") << "draft" << false << "Video"
                                       << ""
                                       << "" << QStringLiteral("نوع و مسیر رسانه باید هم\u200cزمان تعیین شوند.");
    // The file is there, so the unknown type is what gets refused, with a message different from
    // the one for a missing path.
    QTest::newRow("unknown type") << "draft" << false << "Movie"
                                  << "@file"
                                  << "" << QStringLiteral("نوع رسانه معتبر نیست.");
    // The type is a known one here, which leaves the path as the single thing wrong.
    QTest::newRow("missing file") << "draft" << false << "File"
                                  << "/no/such/file"
                                  << "" << QStringLiteral("فایل رسانه پیدا نشد.");
    QTest::newRow("unknown template") << "draft" << false << ""
                                      << ""
                                      << "Nowhere" << QStringLiteral("قالب انتخاب\u200cشده پیدا نشد.");
    QTest::newRow("approved") << "approved" << false << ""
                              << ""
                              << "" << kDraftOnly;
    QTest::newRow("scheduled") << "scheduled" << false << ""
                               << ""
                               << "" << kDraftOnly;
    QTest::newRow("running") << "running" << false << ""
                             << ""
                             << "" << kDraftOnly;
    QTest::newRow("draft") << "draft" << false << "Image"
                           << "@file"
                           << "" << QString();
}

// Runs one edit for each row of the table and then checks either the stored result or that nothing
// was touched.
void TestCampaignRecords::editChecksInOrder()
{
    QFETCH(QString, status);
    QFETCH(bool, zeroId);
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, templateName);
    QFETCH(QString, error);
    CampaignFixture f;
    QVERIFY(f.open());
    // A draft is not approved and the other statuses are, so status and approval agree as they
    // would in a real record.
    const qint64 id = f.addCampaign(status, QStringLiteral("Before"), QString(), status == "draft" ? 0 : 1);
    if (path == QLatin1String("@file"))
        path = m_mediaFile;
    const QJsonObject answer =
        f.manager->updateCampaignDraftRich(zeroId ? 0 : id, QStringLiteral(" After "), QStringLiteral("Body"),
                                           QString(), templateName, type, path, QStringLiteral("Caption"));
    // One column decides both checks: with no expected error, "ok" has to be true and the error
    // text empty.
    QCOMPARE(answer.value("ok").toBool(), error.isEmpty());
    QCOMPARE(answer.value("error").toString(), error);
    if (error.isEmpty()) {
        QCOMPARE(answer.value("id").toInteger(), id);
        // There is one campaign in the database, so no WHERE is needed. The title has lost its
        // blanks, and the empty segment has been stored as "all", as on creation.
        QCOMPARE(f.rows(QStringLiteral("SELECT title,body,target_segment,media_type,media_caption FROM campaigns")),
                 QStringList{"After|Body|all|Image|Caption"});
        // The fixture inserts the campaign without an audit row, so the edit's row is the only
        // one. It names the media type and the new title.
        QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit")),
                 QStringList{"campaign_draft_updated|media=Image;title=After"});
    } else {
        // The refused edit left the old title and wrote no audit row.
        QCOMPARE(f.scalar(QStringLiteral("SELECT title FROM campaigns")).toString(), QStringLiteral("Before"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
    }
}

// updateCampaignDraft takes no media arguments: the stored type, path and caption stay as they
// are, but the file is looked for again on every edit. A draft whose picture has vanished can
// therefore not even be renamed by this call.
void TestCampaignRecords::editKeepingMediaRechecksTheFile()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // The test removes this file further down, so it must not be the picture the other tests
    // share.
    const QString picture = f.env.writeFile(QStringLiteral("kept.png"), "png");
    const qint64 id = f.manager->createRichCampaign(QStringLiteral("Media"), QString(), QString(),
                                                    QStringLiteral("Image"), picture, QStringLiteral("Cap"));
    QVERIFY(id > 0);
    QVERIFY(f.manager->updateCampaignDraft(id, QStringLiteral("Renamed"), QStringLiteral("B"), QString())
                .value("ok")
                .toBool());
    QCOMPARE(f.rows(QStringLiteral("SELECT title,media_type,media_caption FROM campaigns")),
             QStringList{"Renamed|Image|Cap"});
    QVERIFY(QFile::remove(picture));
    // Nothing about the media was passed, yet the edit is refused for the file that was just
    // removed.
    QCOMPARE(
        f.manager->updateCampaignDraft(id, QStringLiteral("Again"), QString(), QString()).value("error").toString(),
        QStringLiteral("فایل رسانه پیدا نشد."));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='approved',approved=1")));
    // Three things are wrong at once: the campaign is approved, the title is empty and the file is
    // gone. The answer is the one about the status, so that check comes before the other two, and
    // changing the order would change what the operator is told.
    QCOMPARE(f.manager->updateCampaignDraft(id, QString(), QString(), QString()).value("error").toString(), kDraftOnly);
}

// Gives the source a value other than the default in every group of settings, so that each column
// of the copy shows whether it was carried over or reset.
void TestCampaignRecords::cloneCopiesConnectionsAndAudience()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.manager->saveTemplate(0, QStringLiteral("Welcome"), QStringLiteral("Hi")).value("ok").toBool());
    const qint64 source = f.manager->createRichCampaign(QStringLiteral("Spring"), QStringLiteral("Hi {name}"),
                                                        QStringLiteral("vip"), QStringLiteral("Image"), m_mediaFile,
                                                        QStringLiteral("Cap"), QStringLiteral("Welcome"));
    QVERIFY(source > 0);
    // The source looks like a finished weekly campaign. Its content, connection mode and frequency
    // cap should pass to the copy; the status, approval, schedule, recurrence and uncertain limit
    // should not.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='completed',approved=1,connection_mode='selected',"
                                  "frequency_cap_days=7,scheduled_at='2025-02-01T10:00:00.000Z',recurrence_enabled=1,"
                                  "recurrence_type='weekly',safety_max_uncertain=9 WHERE id=?"),
                   {source}));
    // One connection is enabled and one is not, which shows that the flag is copied and not just
    // the account; the audience rows below do the same.
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,3,1),(?,4,0)"),
               {source, source}));
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source) "
                              "VALUES(?,10,1,'operator'),(?,11,0,'contact_group')"),
               {source, source}));
    // The group selection and the sent queue row are there to be left out: the checks at the end
    // expect neither with the copy.
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO campaign_group_selections(campaign_id,group_id) VALUES(?,5)"), {source}));
    f.addQueueRow(source, QStringLiteral("sent"));

    const qint64 copy = f.manager->cloneCampaign(source);
    QVERIFY(copy > source);
    // The tail after the caption reads: draft, not approved, selected connections, a cap of 7
    // days, an empty schedule (the two bars side by side), recurrence off, type "once", and an
    // uncertain limit of 3 where the source had 9.
    const QString mediaRow =
        "Spring — کپی|Hi {name}|vip|Welcome|Image|" + m_mediaFile + "|Cap|draft|0|selected|7||0|once|3";
    QCOMPARE(f.rows(QStringLiteral("SELECT title,body,target_segment,template_name,media_type,media_path,media_caption,"
                                   "status,approved,connection_mode,frequency_cap_days,scheduled_at,recurrence_enabled,"
                                   "recurrence_type,safety_max_uncertain FROM campaigns WHERE id=?"),
                    {copy}),
             QStringList{mediaRow});
    QCOMPARE(
        f.rows(QStringLiteral("SELECT account_id,enabled FROM campaign_connections WHERE campaign_id=? ORDER BY 1"),
               {copy}),
        (QStringList{"3|1", "4|0"}));
    // The members and their flags are the same, but the source of the selection is rewritten for
    // both, so an operator's choice and a contact group can no longer be told apart in the copy.
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id,enabled,selection_source FROM campaign_audience_members "
                                   "WHERE campaign_id=? ORDER BY 1"),
                    {copy}),
             (QStringList{"10|1|cloned_campaign", "11|0|cloned_campaign"}));
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_group_selections WHERE campaign_id=?"), {copy}).toInt(),
        0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {copy}).toInt(), 0);
    // The audit row belongs to the copy and names the source, which is how a clone can be traced
    // back.
    QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit WHERE campaign_id=?"), {copy}),
             QStringList{"campaign_cloned|source_campaign=" + QString::number(source)});
}

// Id 0 and an id that does not exist both answer 0, with no campaign and no audit row left from
// the attempt.
void TestCampaignRecords::cloneOfNothingWritesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.manager->cloneCampaign(0), 0);
    QCOMPARE(f.manager->cloneCampaign(42), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

// The queue column lists the statuses of the rows to add, and the last column says how many of
// them count as active. Over the table, pending, uncertain, sending and retry are active; sent,
// failed, skipped, cancelled and unsubscribed are settled.
void TestCampaignRecords::listCarriesDeletionHints_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("startedAt");
    QTest::addColumn<int>("approved");
    QTest::addColumn<QStringList>("queue");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("active");
    const QString run = QStringLiteral("2025-01-02T10:00:00.000Z");
    QTest::newRow("draft") << "draft"
                           << "" << 0 << QStringList{} << true << QStringLiteral("پیش\u200cنویس آماده حذف است.") << 0;
    QTest::newRow("approved, clear queue") << "approved"
                                           << "" << 1 << QStringList{"sent", "cancelled"} << true
                                           << QStringLiteral("کمپین تأییدشده اما اجرانشده آماده حذف است.") << 0;
    // Both rows are pending, so the count is 2 and an otherwise deletable campaign is held back.
    QTest::newRow("approved, pending rows")
        << "approved"
        << "" << 1 << QStringList{"pending", "pending"} << false
        << QStringLiteral("ابتدا باید رکوردهای فعال صف تعیین\u200cتکلیف شوند.") << 2;
    // A completed campaign can still be blocked: the uncertain row waits for a finding, so it
    // counts as active and the sent one does not.
    QTest::newRow("completed, uncertain row")
        << "completed" << run << 1 << QStringList{"sent", "uncertain"} << false
        << QStringLiteral("هنوز رکورد فعال در صف وجود دارد؛ ابتدا صف را تعیین\u200cتکلیف کنید.") << 1;
    QTest::newRow("completed with failures") << "completed_with_failures" << run << 1
                                             << QStringList{"sent", "failed", "skipped", "cancelled", "unsubscribed"}
                                             << true << QStringLiteral("کمپین برای حذف دائمی آماده است.") << 0;
    QTest::newRow("scheduled") << "scheduled"
                               << "" << 1 << QStringList{} << false
                               << QStringLiteral("ابتدا زمان\u200cبندی کمپین را لغو کنید.") << 0;
    // There are two active rows here as well, but the reason given is the running state: the
    // status is judged before the queue.
    QTest::newRow("running") << "running" << run << 1 << QStringList{"sending", "retry"} << false
                             << QStringLiteral("کمپین در حال اجراست؛ ابتدا توقف کامل را انجام دهید.") << 2;
    QTest::newRow("paused") << "paused" << run << 1 << QStringList{} << false
                            << QStringLiteral("کمپین در حالت توقف موقت است؛ ابتدا توقف کامل را انجام دهید.") << 0;
    // Approved again but with a start time: the earlier run is what forbids the deletion, even
    // with an empty queue.
    QTest::newRow("approved after a run")
        << "approved" << run << 1 << QStringList{} << false
        << QStringLiteral("این کمپین قبلاً اجرا شده است و برای حفظ سوابق عملیاتی حذف آن مجاز نیست.") << 0;
    // A status the program does not know is refused, so a new status stays undeletable until it is
    // given a rule.
    QTest::newRow("unknown status") << "archived"
                                    << "" << 0 << QStringList{} << false
                                    << QStringLiteral("حذف این کمپین در وضعیت فعلی مجاز نیست.") << 0;
}

// Compares the hint in the list with the table and then tries the deletion, so the hint and the
// deletion cannot drift apart unnoticed.
void TestCampaignRecords::listCarriesDeletionHints()
{
    QFETCH(QString, status);
    QFETCH(QString, startedAt);
    QFETCH(int, approved);
    QFETCH(QStringList, queue);
    QFETCH(bool, allowed);
    QFETCH(QString, reason);
    QFETCH(int, active);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.addCampaign(status, QStringLiteral("C"), startedAt, approved);
    for (const QString &row : queue)
        f.addQueueRow(id, row);
    // If the campaign were missing from the list, the summary would be empty and the comparison of
    // the reason would fail.
    const QJsonObject summary = summaryOf(f.manager->campaigns(), id);
    QCOMPARE(summary.value("delete_allowed").toBool(), allowed);
    QCOMPARE(summary.value("delete_reason").toString(), reason);
    QCOMPARE(summary.value("active_queue").toInt(), active);
    // The JSON types are part of what readers of the list depend on: recurrence_enabled is a
    // number while approved is a true boolean.
    QVERIFY(summary.value("recurrence_enabled").isDouble());
    QVERIFY(summary.value("approved").isBool());
    // The deletion itself agrees with the hint.
    QCOMPARE(f.manager->deleteCampaign(id).value("ok").toBool(), allowed);
}

void TestCampaignRecords::detailsOfAMissingCampaign()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // The database is still empty, so an id of 9 finds nothing and the answer carries an error.
    QCOMPARE(f.manager->campaignDetails(9).value("error").toString(), QStringLiteral("کمپین پیدا نشد."));
    const qint64 id =
        f.manager->createCampaign(QStringLiteral("Spring"), QStringLiteral("Body"), QStringLiteral("vip"));
    const QJsonObject details = f.manager->campaignDetails(id);
    QVERIFY(details.value("ok").toBool());
    QCOMPARE(details.value("segment").toString(), QStringLiteral("vip"));
    QCOMPARE(details.value("approved").toBool(), false);
    // A campaign without a schedule has an empty Jalali text, not the text of some default date.
    QCOMPARE(details.value("scheduled_at_jalali").toString(), QString());
    // The text form has to be a JSON array, which its first character is enough to show.
    QCOMPARE(f.manager->campaignsJson().left(1), QStringLiteral("["));
}

// Each row gives a time zone, a stored ISO time and the Jalali text expected in that zone. Text
// that is empty, blank or no date gives an empty result.
void TestCampaignRecords::jalaliText_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("jalali");
    // Tehran is 3:30 ahead of UTC, so 08:30 becomes 12:00; 20 March 2024 is the first day of 1403.
    QTest::newRow("nowruz 1403") << QByteArray("Asia/Tehran") << "2024-03-20T08:30:00.000Z"
                                 << "1403/01/01 12:00";
    // 20:45 UTC is 00:15 of the next day in Tehran, so the date has to be taken after the shift to
    // local time. Taken before, it would still be the last day of 1403.
    QTest::newRow("next local day") << QByteArray("Asia/Tehran") << "2025-03-20T20:45:00.000Z"
                                    << "1404/01/01 00:15";
    // The local time is 23:59:59.999. Seconds are cut off, not rounded, else the text would move
    // to the next minute, day and year. The day is 30 Esfand, which exists in leap years such as
    // 1403.
    QTest::newRow("seconds dropped") << QByteArray("Asia/Tehran") << "2025-03-20T20:29:59.999Z"
                                     << "1403/12/30 23:59";
    QTest::newRow("end of shahrivar") << QByteArray("Asia/Tehran") << "2025-09-22T10:05:00.000Z"
                                      << "1404/06/31 13:35";
    QTest::newRow("without milliseconds") << QByteArray("Asia/Tehran") << "2024-03-20T08:30:00Z"
                                          << "1403/01/01 12:00";
    // An offset in the text is honoured: 12:00 at +03:30 is the same instant as 08:30 UTC in the
    // first row.
    QTest::newRow("with offset") << QByteArray("Asia/Tehran") << "2024-03-20T12:00:00+03:30"
                                 << "1403/01/01 12:00";
    // This row and the next are one minute apart around the change to summer time. 00:59 UTC is
    // 01:59 at one hour ahead, and 01:00 UTC is 03:00 at two, so a fixed offset for the zone would
    // fail one of them.
    QTest::newRow("before summer time") << QByteArray("Europe/Berlin") << "2025-03-30T00:59:00.000Z"
                                        << "1404/01/10 01:59";
    QTest::newRow("after summer time") << QByteArray("Europe/Berlin") << "2025-03-30T01:00:00.000Z"
                                       << "1404/01/10 03:00";
    // The clocks went back at 01:00 UTC, so 01:30 UTC is 02:30 at one hour ahead. That local time
    // occurs twice in the night, and the conversion must start from the UTC instant.
    QTest::newRow("summer time ends") << QByteArray("Europe/Berlin") << "2025-10-26T01:30:00.000Z"
                                      << "1404/08/04 02:30";
    QTest::newRow("empty") << QByteArray("Asia/Tehran") << ""
                           << "";
    QTest::newRow("blanks") << QByteArray("Asia/Tehran") << "   "
                            << "";
    QTest::newRow("no date") << QByteArray("Asia/Tehran") << "yesterday"
                             << "";
}

void TestCampaignRecords::jalaliText()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, iso);
    QFETCH(QString, jalali);
    // The zone has to be switched before the conversion, since toJalaliText takes no zone and
    // works with the local one.
    ZoneSwitch local(zone);
    QCOMPARE(CampaignTime::toJalaliText(iso), jalali);
}

// A status left empty means that no campaign is made, and "-" means id 0. The messages are those
// of the deletion itself and are worded differently from the hints in the list, so both sets need
// changing together.
void TestCampaignRecords::deletionRefusals_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("startedAt");
    QTest::addColumn<QString>("error");
    QTest::newRow("running") << "running"
                             << "" << QStringLiteral("کمپین در حال ارسال است. ابتدا توقف کامل را انجام دهید.");
    QTest::newRow("paused") << "paused"
                            << ""
                            << QStringLiteral(
                                   "کمپین متوقف موقت است و هنوز اجرای فعال دارد. ابتدا «توقف کامل» را انجام دهید.");
    QTest::newRow("scheduled") << "scheduled"
                               << ""
                               << QStringLiteral("کمپین زمان\u200cبندی فعال دارد. ابتدا زمان\u200cبندی را لغو کنید.");
    // The start time alone makes the difference: an approved campaign that never started can be
    // deleted.
    QTest::newRow("approved after a run")
        << "approved"
        << "2025-01-01T10:00:00.000Z"
        << QStringLiteral("این کمپین قبلاً اجرا شده است و حذف دائمی آن برای حفظ سوابق عملیاتی مجاز نیست.");
    QTest::newRow("unknown status") << "archived"
                                    << "" << QStringLiteral("وضعیت فعلی کمپین برای حذف دائمی مجاز نیست.");
    QTest::newRow("missing") << ""
                             << "" << QStringLiteral("کمپین پیدا نشد.");
    QTest::newRow("id 0") << "-"
                          << "" << QStringLiteral("شناسه کمپین معتبر نیست.");
}

// Checks that a refusal gives its reason and leaves no audit row, through deleteCampaign as well
// as deleteDraft.
void TestCampaignRecords::deletionRefusals()
{
    QFETCH(QString, status);
    QFETCH(QString, startedAt);
    QFETCH(QString, error);
    CampaignFixture f;
    QVERIFY(f.open());
    // The database is new, so 77 is an id that no campaign has; it stays in use for the row with
    // the empty status.
    qint64 id = 77;
    if (status == QLatin1String("-"))
        id = 0;
    else if (!status.isEmpty())
        id = f.addCampaign(status, QStringLiteral("C"), startedAt, 1);
    const QJsonObject answer = f.manager->deleteCampaign(id);
    QCOMPARE(answer.value("ok").toBool(), false);
    QCOMPARE(answer.value("error").toString(), error);
    // deleteDraft gives just a yes or no, and it has to refuse the same campaigns.
    QVERIFY(!f.manager->deleteDraft(id));
    // A negative id is answered like 0, as invalid and not as a campaign that was not found.
    QCOMPARE(f.manager->deleteCampaign(-5).value("error").toString(), QStringLiteral("شناسه کمپین معتبر نیست."));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

// Puts a row in each table that refers to the draft, to see which of them go with it.
void TestCampaignRecords::deletedDraftLeavesOneAuditRow()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.manager->createCampaign(QStringLiteral("Spring"), QString(), QString());
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id) VALUES(?,1)"), {id}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id) VALUES(?,1)"), {id}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_recovery_events(campaign_id) VALUES(?)"), {id}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_group_selections(campaign_id,group_id) VALUES(?,1)"), {id}));
    // Attached after the campaign was created, so the one signal counted is the deletion's.
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    const QJsonObject answer = f.manager->deleteCampaign(id);
    QVERIFY(answer.value("ok").toBool());
    QCOMPARE(answer.value("campaign_id").toInteger(), id);
    QCOMPARE(answer.value("title").toString(), QStringLiteral("Spring"));
    QCOMPARE(answer.value("status").toString(), QStringLiteral("draft"));
    QCOMPARE(answer.value("message").toString(), QStringLiteral("کمپین به\u200cصورت دائمی حذف شد."));
    QCOMPARE(data.size(), 1);
    // The audit row of the creation has gone with the campaign. The one that remains is stored
    // under campaign id 0, so that it belongs to no campaign, and keeps the former id, title,
    // status and approval in its text.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,contact_id,action,detail FROM campaign_audit")),
             QStringList{
                 QStringLiteral("0|0|campaign_deleted_permanently|campaign_id=%1;title=Spring;status=draft;approved=0")
                     .arg(id)});
    // A table name cannot be bound as a parameter, so it is put into the SQL text; the names are
    // the fixed ones listed here.
    for (const char *table :
         {"campaigns", "campaign_audience_members", "campaign_connections", "campaign_recovery_events"})
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
    // Contact-group selections stay as they were.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_group_selections")).toInt(), 1);
}

// The same completed campaign is refused while a row is uncertain and deleted once that row is
// settled, so the row and not the status was the obstacle.
void TestCampaignRecords::unsettledRowBlocksUntilResolved()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Done"),
                                    QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    const qint64 row = f.addQueueRow(id, QStringLiteral("uncertain"));
    QCOMPARE(
        f.manager->deleteCampaign(id).value("error").toString(),
        QStringLiteral("هنوز رکورد فعال در صف وجود دارد. ابتدا اجرای کمپین را متوقف و صف را تعیین\u200cتکلیف کنید."));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_queue SET status='failed' WHERE id=?"), {row}));
    // Despite its name, deleteDraft also deletes a completed campaign; it is not limited to
    // drafts.
    QVERIFY(f.manager->deleteDraft(id));
}

// A stopped campaign may be deleted although it has run. Its queue rows, their attempts and its
// audit rows go too, while those of a second campaign have to stay.
void TestCampaignRecords::stoppedCampaignGoesWithItsRows()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.addCampaign(QStringLiteral("stopped"), QStringLiteral("Halt"), QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    // The second campaign is the control: a deletion without the right condition in one of the
    // tables would take its rows as well.
    const qint64 other = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Other"));
    for (const char *status : {"sent", "failed", "cancelled"}) {
        const qint64 row = f.addQueueRow(id, QLatin1String(status));
        // Attempts refer to a queue row and not to a campaign, so the deletion has to find them
        // through the queue before those rows are gone.
        QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?,?)"), {row, status}));
    }
    const qint64 kept = f.addQueueRow(other, QStringLiteral("sent"));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?,'sent')"), {kept}));
    QVERIFY(CampaignAudit::write(f.manager->context(), id, 0, QStringLiteral("campaign_paused"),
                                 QStringLiteral("operator_pause")));
    QVERIFY(CampaignAudit::write(f.manager->context(), other, 0, QStringLiteral("campaign_paused"),
                                 QStringLiteral("operator_pause")));
    QVERIFY(f.manager->deleteCampaign(id).value("ok").toBool());
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id FROM campaign_queue")), QStringList{QString::number(other)});
    QCOMPARE(f.rows(QStringLiteral("SELECT queue_id FROM delivery_attempts")), QStringList{QString::number(kept)});
    // The second campaign's row was written first and comes first by id; the record of the
    // deletion follows under id 0. The deleted campaign's own pause is no longer there.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,action FROM campaign_audit ORDER BY id")),
             (QStringList{QString::number(other) + "|campaign_paused", "0|campaign_deleted_permanently"}));
}

// The cascade is the bare removal: it takes a running campaign with a row in flight, which
// deleteCampaign refuses, sends no dataChanged and writes no audit row. A caller that needs the
// checks, the signal or the record has to provide them or use deleteCampaign.
void TestCampaignRecords::cascadeRemovesAnythingWithoutTrace()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"), QStringLiteral("2025-01-01T10:00:00.000Z"), 1);
    f.addQueueRow(id, QStringLiteral("sending"));
    QVERIFY(CampaignAudit::write(f.manager->context(), id, 0, QStringLiteral("delivery_attempt_started"), QString()));
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    // Id 0 is refused even here, where the status is not looked at.
    QVERIFY(!CampaignDeletion(f.manager->context()).deleteCascade(0));
    QVERIFY(CampaignDeletion(f.manager->context()).deleteCascade(id));
    QCOMPARE(data.size(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue")).toInt(), 0);
    // The audit row written above is gone and none has taken its place, unlike after
    // deleteCampaign.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCampaignRecords)
#include "tst_campaignrecords.moc"
