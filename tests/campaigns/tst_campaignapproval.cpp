// Preview, preflight and approval of a campaign on a real file with real account rows: who can
// be reached now, the eight readiness checks, and the frozen queue.
#include "campaignfixture.h"
#include "phones/phonenumber.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>

namespace {

// A draft in mode pool with a ready bot behind the registry, and n selected contacts that
// bot can address; the contacts' ids.
struct World
{
    CampaignFixture f;
    qint64 bot = 0;
    qint64 campaign = 0;
    // In creation order: index i holds the contact named C(i+1) with the chat id u0c(i+1). Several
    // tests spell out these names and chat ids in their expected rows.
    QList<qint64> contacts;

    // Builds the world step by step and gives up at the first failure, so callers wrap it in
    // QVERIFY. With n = 0 the draft exists without any audience, which previewCounts uses to add
    // its own contacts.
    bool open(int n, const QString &body = QStringLiteral("سلام {name}"))
    {
        if (!f.open())
            return false;
        f.manager->setAccountManager(f.accounts.get());
        bot = f.addReadyBot(QStringLiteral("Bot"));
        campaign = f.addDraft(body);
        for (int i = 0; i < n; ++i) {
            const qint64 id =
                f.addContact(QStringLiteral("C%1").arg(i + 1), QString(), QStringLiteral("u0c%1").arg(i + 1));
            contacts << id;
            if (!f.select(campaign, id))
                return false;
        }
        return bot > 0 && campaign > 0;
    }
    int queueRows() const
    {
        return f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {campaign}).toInt();
    }
    // Joins the status and the approved flag into one text such as "draft/0" or "approved/1", so
    // one comparison catches a campaign where the two disagree.
    QString status() const
    {
        return f.scalar(QStringLiteral("SELECT status||'/'||approved FROM campaigns WHERE id=?"), {campaign})
            .toString();
    }
};

// Keeps the order of the report's checks, so the expected lists in preflight_data must follow that
// order too.
QStringList failedChecks(const QJsonObject &report)
{
    QStringList keys;
    for (const QJsonValue &value : report.value(QStringLiteral("checks")).toArray()) {
        if (!value.toObject().value(QStringLiteral("ok")).toBool())
            keys << value.toObject().value(QStringLiteral("key")).toString();
    }
    return keys;
}

// Going through QVariant turns a boolean field into "true" or "false", which is how the blocking
// flag is compared. A check that is absent gives "(missing)", whereas a present check without the
// field gives an empty text.
QString check(const QJsonObject &report, const QString &key, const QString &field = QStringLiteral("detail"))
{
    for (const QJsonValue &value : report.value(QStringLiteral("checks")).toArray()) {
        if (value.toObject().value(QStringLiteral("key")).toString() == key)
            return value.toObject().value(field).toVariant().toString();
    }
    return QStringLiteral("(missing)");
}

// Holds the manager's next approval on its worker at the first step of the stage that is at
// least half-way through it, until released: the test then acts while the approval is
// half-done.
struct ApprovalHold
{
    // Both semaphores start empty: reached lets the test wait for the worker, and go lets the
    // worker wait for the test.
    QSemaphore reached;
    QSemaphore go;
    // Written on the worker's thread and read on the test's, hence atomic. -1 means that nothing
    // has been held yet; afterwards it keeps the number of items done at the hold.
    std::atomic<qint64> heldAt{-1};

    // The observer captures this object, so it must be cleared on the worker before the hold goes
    // out of scope if another approval may still run.
    void arm(CampaignApprovalWorker &worker, CampaignFreeze::Stage stage)
    {
        worker.setStepObserver([this, stage](CampaignFreeze::Stage at, qint64 done, qint64 total) {
            // Comparing done * 2 with total avoids rounding: of 258 rows, the first step reporting
            // 129 or more is held. The heldAt test makes it happen once, so later steps of the
            // same run pass straight through.
            if (at != stage || heldAt >= 0 || done * 2 < total)
                return;
            // Stored before the release, so the test reads the final value once it has acquired
            // reached.
            heldAt = done;
            reached.release();
            go.acquire();
        });
    }
};

// The queue rows of a campaign as approval writes them, ids left out.
QStringList queueOf(const CampaignFixture &f, qint64 campaign)
{
    return f.rows(QStringLiteral("SELECT contact_id,status,message_snapshot,media_caption_snapshot,chat_id_snapshot,"
                                 "delivery_chat_id,recipient_key,account_id,endpoint_id FROM campaign_queue WHERE "
                                 "campaign_id=? ORDER BY id"),
                  {campaign});
}

// The trigger that keeps the sent counts, as the file holds it.
QString sentCountTrigger(const CampaignFixture &f)
{
    return f
        .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND "
                               "name='trg_campaign_queue_sent_insert'"))
        .toString();
}

// A row inserted as sent is counted for its campaign and account.
bool sentInsertCounted(const CampaignFixture &f, qint64 campaign)
{
    // A campaign and account without a count row read as 0, so the first sent row is measured like
    // later ones.
    const auto count = [&] {
        return f
            .scalar(QStringLiteral("SELECT COALESCE((SELECT sent_count FROM campaign_account_sent_counts WHERE "
                                   "campaign_id=? AND account_id=77),0)"),
                    {campaign})
            .toInt();
    };
    const int before = count();
    return f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id) "
                                 "VALUES(?,0,'sent',77)"),
                  {campaign}) &&
           count() == before + 1;
}

// Phones for the contacts: every seventh repeats the one before it written another way, so
// that the two share a recipient key.
void givePhones(CampaignFixture &f, const QList<qint64> &contacts)
{
    for (int i = 0; i < contacts.size(); ++i) {
        const QString phone =
            i % 7 == 6 ? QStringLiteral("0912 %1").arg(1000000 + i - 1) : QStringLiteral("+98912%1").arg(1000000 + i);
        f.exec(QStringLiteral("UPDATE campaign_contacts SET phone=? WHERE id=?"), {phone, contacts.at(i)});
    }
}

} // namespace

// Each test builds its own World on its own file, so the order of the slots carries no meaning.
// The approval is exercised in three ways: on the calling thread, on the worker, and in a child
// process that is killed.
class TestCampaignApproval : public QObject
{
    Q_OBJECT

private slots:
    void preflight_data();
    void preflight();
    void preflightOfNothing();
    void previewCounts();
    void approvalFreezesTheQueue();
    void approvalRefusals_data();
    void approvalRefusals();
    void previewAndApprovalAgree();
    void frequencyCap_data();
    void frequencyCap();
    void unconfirmedApprovalReadsNothing();
    void workerApprovalFreezesTheSameQueue();
    void cancelledApprovalWritesNothing_data();
    void cancelledApprovalWritesNothing();
    void killedApprovalLosesNothingCommitted();
    void canonicalPhoneFollowsThePhone();
};

void TestCampaignApproval::preflight_data()
{
    // The setup text selects a branch in preflight. A text that matches no branch, such as the
    // empty one, leaves the ready draft as it is, so a new row needs its branch as well.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QStringList>("failing");

    QTest::newRow("ready draft") << "" << true << QStringList();
    QTest::newRow("approved already") << "approved" << false << QStringList{"state"};
    // Status and flag contradict each other. The state check wants a draft that is also not marked
    // approved.
    QTest::newRow("draft with approved 1") << "inconsistent" << false << QStringList{"state"};
    QTest::newRow("blank title") << "blank title" << false << QStringList{"title"};
    // The media path is enough for the content check even with an empty body, so the missing type
    // is reported once, under media_file.
    QTest::newRow("no body, media path without type") << "path only" << false << QStringList{"media_file"};
    // The media type is matched with its case: "Image" passes and "image" does not, although the
    // file is the same.
    QTest::newRow("media type in lower case") << "lower image" << false << QStringList{"media_file"};
    QTest::newRow("image with a file") << "image" << true << QStringList();
    // Media needs a bot, and this mode allows personal accounts alone. No recipient and no
    // connection is left, so three checks fail for one cause.
    QTest::newRow("users mode with media")
        << "users media" << false << QStringList{"audience", "connections", "media_route"};
    QTest::newRow("text to personal accounts only") << "personal only" << true << QStringList();
    // The audience check still passes here, so the fault is reported at the connections, where the
    // operator can mend it.
    QTest::newRow("selected, nothing chosen") << "selected none" << false << QStringList{"connections"};
    QTest::newRow("selected 5, none reachable") << "unreachable" << false << QStringList{"audience"};
    // The policy window is the one minute from 00:00 to 00:01. The row depends on the fixture's
    // clock standing outside it.
    QTest::newRow("outside active hours") << "inactive hours" << false << QStringList{"connections"};
    QTest::newRow("the only bot resting") << "resting" << false << QStringList{"connections"};
    QTest::newRow("frequency cap 0 is never blocking") << "cap 0" << true << QStringList();
    // A body longer than one message of the service would reach every recipient as several.
    QTest::newRow("body of 3 MiB") << "huge body" << false << QStringList{"content"};
    // 4200 Latin characters take 4200 bytes, the exact limit named in the detail text further
    // down, so the limit itself still passes.
    QTest::newRow("body as long as one message") << "longest body" << true << QStringList();
}

void TestCampaignApproval::preflight()
{
    QFETCH(QString, setup);
    QFETCH(bool, ready);
    QFETCH(QStringList, failing);
    World w;
    QVERIFY(w.open(5));
    CampaignFixture &f = w.f;
    // The X's are replaced by a unique part, and opening creates the file, so the path exists for
    // the media check. The file is removed with this object, which must therefore live until the
    // preflight has run.
    QTemporaryFile image(f.env.root() + QStringLiteral("/imgXXXXXX.png"));
    QVERIFY(image.open());
    // The assignments become part of the SQL text, while values are bound. The campaign id is
    // appended last because its placeholder closes the statement.
    const auto set = [&](const QString &assignments, const QVariantList &values = {}) {
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET %1 WHERE id=?").arg(assignments),
                       values + QVariantList{w.campaign}));
    };
    if (setup == QLatin1String("approved"))
        set(QStringLiteral("status='approved',approved=1"));
    else if (setup == QLatin1String("inconsistent"))
        set(QStringLiteral("approved=1"));
    else if (setup == QLatin1String("blank title"))
        set(QStringLiteral("title='  '"));
    else if (setup == QLatin1String("path only"))
        set(QStringLiteral("body='',media_path=?"), {image.fileName()});
    else if (setup == QLatin1String("lower image"))
        set(QStringLiteral("media_type='image',media_path=?"), {image.fileName()});
    else if (setup == QLatin1String("image"))
        set(QStringLiteral("media_type='Image',media_path=?"), {image.fileName()});
    else if (setup == QLatin1String("users media"))
        set(QStringLiteral("connection_mode='users',media_type='Image',media_path=?"), {image.fileName()});
    else if (setup == QLatin1String("personal only")) {
        // Takes the bot out of service, so the personal account added next is the one route left.
        QVERIFY(f.exec(QStringLiteral("UPDATE communication_accounts SET status='created' WHERE id=?"), {w.bot}));
        f.addReadyPersonal(QStringLiteral("Phone"));
    } else if (setup == QLatin1String("selected none"))
        set(QStringLiteral("connection_mode='selected'"));
    else if (setup == QLatin1String("unreachable"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET chat_id=''")));
    else if (setup == QLatin1String("inactive hours"))
        QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET active_from='00:00',active_to='00:01'")));
    else if (setup == QLatin1String("cap 0"))
        set(QStringLiteral("frequency_cap_days=0"));
    else if (setup == QLatin1String("resting"))
        QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET rest_until=? WHERE account_id=?"),
                       {CampaignTime::isoUtc(f.clock.nowMs() + 600'000), w.bot}));
    else if (setup == QLatin1String("huge body"))
        set(QStringLiteral("body=?"), {QString(3 * 1024 * 1024, QLatin1Char('x'))});
    else if (setup == QLatin1String("longest body"))
        set(QStringLiteral("body=?"), {QString(4200, QLatin1Char('x'))});

    const QJsonObject report = f.manager->campaignPreflight(w.campaign);
    QVERIFY(report.value(QStringLiteral("ok")).toBool());
    // An existing campaign gets all eight checks, passed or not. Comparing the failing keys below
    // would not notice a check that had dropped out.
    QCOMPARE(report.value(QStringLiteral("checks")).toArray().size(), 8);
    QCOMPARE(failedChecks(report), failing);
    QCOMPARE(report.value(QStringLiteral("ready")).toBool(), ready);
    if (setup == QLatin1String("unreachable"))
        QCOMPARE(check(report, QStringLiteral("audience")), QStringLiteral("انتخاب\u200cشده: ۵ • واجد شرایط ارسال: ۰"));
    if (setup == QLatin1String("selected none"))
        QCOMPARE(check(report, QStringLiteral("connections")),
                 QStringLiteral("حالت «انتخاب دستی» است اما هیچ اتصال فعالی برای این کمپین انتخاب نشده است."));
    // A rest of the policy holds the bot: the check says so and when it ends, not that the
    // account or its API is at fault.
    if (setup == QLatin1String("resting"))
        QCOMPARE(check(report, QStringLiteral("connections")),
                 QStringLiteral("۱ اتصال طبق سیاست ارسال در استراحت است؛ نخستین استراحت تا ساعت %1 تمام می\u200cشود "
                                "و ارسال پس از آن ادامه می\u200cیابد.")
                     .arg(QLocale(QLocale::Persian, QLocale::Iran)
                              .toString(QDateTime::fromMSecsSinceEpoch(f.clock.nowMs() + 600'000).toLocalTime().time(),
                                        QStringLiteral("HH:mm"))));
    // For a plain text the media route has no say, so its check must not be marked as blocking.
    if (setup == QLatin1String("personal only"))
        QCOMPARE(check(report, QStringLiteral("media_route"), QStringLiteral("blocking")), QStringLiteral("false"));
    // 3 * 1024 * 1024 is 3,145,728 characters. The detail gives this number and both limits in
    // Persian digits: 4,200 bytes hold 4,200 Latin characters, or 2,100 Persian ones at two bytes
    // each.
    if (setup == QLatin1String("huge body"))
        QCOMPARE(check(report, QStringLiteral("content")),
                 QStringLiteral("متن پیام ۳٬۱۴۵٬۷۲۸ نویسه است و در یک پیام جا نمی\u200cشود؛ از این متن ۴٬۲۰۰ نویسه در "
                                "یک پیام جا می\u200cگیرد (یک پیام تا ۴٬۲۰۰ بایت است: ۴٬۲۰۰ نویسه لاتین یا ۲٬۱۰۰ نویسه "
                                "فارسی). متن را کوتاه کنید تا در چند پیام جدا فرستاده نشود."));
    if (setup == QLatin1String("cap 0"))
        QCOMPARE(check(report, QStringLiteral("frequency")),
                 QStringLiteral("برای این کمپین سقف تکرار بین کمپین\u200cها تعیین نشده است."));
    // The counts are compared for the ready rows, where all five contacts can be reached.
    if (ready) {
        QCOMPARE(report.value(QStringLiteral("eligible")).toInt(), 5);
        QCOMPARE(report.value(QStringLiteral("selected")).toInt(), 5);
    }
}

void TestCampaignApproval::preflightOfNothing()
{
    World w;
    QVERIFY(w.open(0));
    // Zero and negative ids are refused as invalid, while 999 is well formed but belongs to no
    // campaign. The draft from open(0) exists, so the table is not empty either.
    for (const qint64 id : {qint64(0), qint64(-3), qint64(999)}) {
        const QJsonObject report = w.f.manager->campaignPreflight(id);
        QVERIFY(!report.value(QStringLiteral("ok")).toBool());
        QVERIFY(!report.value(QStringLiteral("ready")).toBool());
        QCOMPARE(report.value(QStringLiteral("checks")).toArray().size(), 1);
        QCOMPARE(check(report, QStringLiteral("campaign")),
                 id > 0 ? QStringLiteral("کمپین پیدا نشد.") : QStringLiteral("شناسه کمپین نامعتبر است."));
        // Without a campaign the count is left out instead of given as 0, which would look like a
        // real audience that nobody can reach.
        QVERIFY(!report.contains(QStringLiteral("eligible")));
    }
}

void TestCampaignApproval::previewCounts()
{
    World w;
    QVERIFY(w.open(0, QStringLiteral("Hi {name}")));
    CampaignFixture &f = w.f;
    const qint64 personal = f.addReadyPersonal(QStringLiteral("Phone"));
    // No name first: the sample takes the next contact's name.
    const qint64 nameless = f.addContact(QString(), QString(), QStringLiteral("u0n"));
    // Has no chat id of its own and is reached through the bot's endpoint.
    const qint64 named = f.addContact(QStringLiteral("Sara"), QString(), QString());
    f.addEndpoint(named, w.bot, QStringLiteral("u0sara"));
    // A bot endpoint a bot cannot address: the contact's own chat id serves instead.
    const qint64 own = f.addContact(QStringLiteral("Own"), QString(), QStringLiteral("u0own"));
    f.addEndpoint(own, w.bot, QStringLiteral("s0bot"));
    // No chat id of its own to fall back on, and its endpoint is one a bot cannot address, so this
    // contact is excluded in every mode.
    const qint64 lost = f.addContact(QStringLiteral("Lost"), QString(), QString());
    f.addEndpoint(lost, w.bot, QStringLiteral("s0only"));
    // Only a personal endpoint and no own chat id.
    const qint64 personalOnly = f.addContact(QStringLiteral("Pers"), QString(), QString());
    f.addEndpoint(personalOnly, personal, QStringLiteral("guid"));
    const qint64 unsub =
        f.addContact(QStringLiteral("Unsub"), QString(), QStringLiteral("u0x"), QStringLiteral("all"), 1);
    for (const qint64 id : {nameless, named, own, lost, personalOnly, unsub})
        QVERIFY(f.select(w.campaign, id));

    QJsonObject preview = f.manager->previewCampaign(w.campaign);
    // Of the six, nameless, named, own and personalOnly can be reached through the bot or the
    // personal account. The excluded two are lost, without a usable address, and unsub, who is
    // suppressed.
    QCOMPARE(preview.value(QStringLiteral("selected")).toInt(), 6);
    QCOMPARE(preview.value(QStringLiteral("eligible")).toInt(), 4);
    QCOMPARE(preview.value(QStringLiteral("excluded")).toInt(), 2);
    QCOMPARE(preview.value(QStringLiteral("frequency_excluded")).toInt(), 0);
    QCOMPARE(preview.value(QStringLiteral("sample_message")).toString(), QStringLiteral("Hi Sara"));

    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET connection_mode='bots' WHERE id=?"), {w.campaign}));
    preview = f.manager->previewCampaign(w.campaign);
    // With bots alone, personalOnly drops out because its one endpoint belongs to the personal
    // account: 4 becomes 3.
    QCOMPARE(preview.value(QStringLiteral("eligible")).toInt(), 3);

    QTemporaryFile image(f.env.root() + QStringLiteral("/imgXXXXXX.png"));
    QVERIFY(image.open());
    QVERIFY(f.exec(
        QStringLiteral("UPDATE campaigns SET connection_mode='users',media_type='Image',media_path=? WHERE id=?"),
        {image.fileName(), w.campaign}));
    preview = f.manager->previewCampaign(w.campaign);
    // The answer is still ok, as the preview itself worked. It carries a reason in
    // media_requires_bot instead of counts: selected reads 0 although six contacts are still
    // selected, and frequency_excluded is not given at all.
    QVERIFY(preview.value(QStringLiteral("ok")).toBool());
    QCOMPARE(preview.value(QStringLiteral("eligible")).toInt(), 0);
    QCOMPARE(preview.value(QStringLiteral("selected")).toInt(), 0);
    QVERIFY(preview.value(QStringLiteral("media_requires_bot")).toBool());
    // The file is there and its type is valid. The mode is what rules the media out, so the two
    // flags must not be mixed up.
    QVERIFY(!preview.value(QStringLiteral("media_invalid")).toBool());
    QVERIFY(!preview.contains(QStringLiteral("frequency_excluded")));
    QCOMPARE(f.manager->previewCampaign(999).value(QStringLiteral("error")).toString(),
             QStringLiteral("کمپین پیدا نشد."));
}

void TestCampaignApproval::approvalFreezesTheQueue()
{
    World w;
    QVERIFY(w.open(250));
    CampaignFixture &f = w.f;
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET media_caption='برای {name}' WHERE id=?"), {w.campaign}));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='09121234567' WHERE id=?"), {w.contacts.at(0)}));
    // Same number written another way: one row, for the lower id.
    QVERIFY(
        f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='+98 912 123 4567' WHERE id=?"), {w.contacts.at(1)}));
    const QString trigger = sentCountTrigger(f);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The count passed in is the one the operator was shown. Two of the 250 contacts share a
    // number, so 249 rows would be frozen; the mismatch refuses the approval, and the lines below
    // check that nothing was written or announced.
    QVERIFY(!f.manager->approveCampaign(w.campaign, true, 250));
    QCOMPARE(w.queueRows(), 0);
    QCOMPARE(w.status(), QStringLiteral("draft/0"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(sentCountTrigger(f), trigger);
    QVERIFY(f.manager->approveCampaign(w.campaign, true, 249));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(w.queueRows(), 249);
    QCOMPARE(w.status(), QStringLiteral("approved/1"));
    QCOMPARE(sentCountTrigger(f), trigger);
    // The second row is contact index 2, because index 1 was merged into index 0. The key comes
    // from the phone where there is one and from the chat id otherwise. Texts have their
    // placeholders filled in already, while account and endpoint are still 0: approval fixes the
    // recipients, not the sender.
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id,status,message_snapshot,media_caption_snapshot,chat_id_snapshot,"
                                   "delivery_chat_id,recipient_key,account_id,endpoint_id,attempts FROM campaign_queue "
                                   "ORDER BY id LIMIT 2")),
             (QStringList{
                 QStringLiteral("%1|pending|سلام C1|برای C1|u0c1|u0c1|phone:+989121234567|0|0|0").arg(w.contacts.at(0)),
                 QStringLiteral("%1|pending|سلام C3|برای C3|u0c3|u0c3|chat:u0c3|0|0|0").arg(w.contacts.at(2))}));
    // One audit row, with the size after merging, the mode and the frequency cap.
    QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit WHERE campaign_id=? AND "
                                   "action='campaign_approved'"),
                    {w.campaign}),
             QStringList{QStringLiteral("campaign_approved|audience snapshot size=249;mode=pool;frequency_days=0")});
    // Approved once: the second approval finds no draft.
    QVERIFY(!f.manager->approveCampaign(w.campaign, true));
    QCOMPARE(w.queueRows(), 249);
}

void TestCampaignApproval::approvalRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("users with media") << "users media";
    // The contacts can be reached and the file is valid, but with the policy disabled there is no
    // bot left to carry the media.
    QTest::newRow("bots with media, bot policy off") << "bots media policy off";
    QTest::newRow("selected, no enabled connection") << "selected none";
    QTest::newRow("all unsubscribed") << "suppressed";
    QTest::newRow("all outside the segment") << "segment";
    QTest::newRow("none with a chat") << "no chat";
    // Another connection holds the write lock. The approval has to give up without leaving
    // anything half-written.
    QTest::newRow("database busy") << "busy";
}

void TestCampaignApproval::approvalRefusals()
{
    QFETCH(QString, setup);
    World w;
    QVERIFY(w.open(3));
    CampaignFixture &f = w.f;
    QTemporaryFile image(f.env.root() + QStringLiteral("/imgXXXXXX.png"));
    QVERIFY(image.open());
    // Kept in a pointer so that the connection object can be destroyed before removeDatabase is
    // called; Qt warns about a connection still in use otherwise.
    std::unique_ptr<QSqlDatabase> holder;
    if (setup == QLatin1String("users media"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET connection_mode='users',media_type='Image',media_path=?"),
                       {image.fileName()}));
    else if (setup == QLatin1String("bots media policy off")) {
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET connection_mode='bots',media_type='Image',media_path=?"),
                       {image.fileName()}));
        QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET enabled=0")));
    } else if (setup == QLatin1String("selected none"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET connection_mode='selected'")));
    else if (setup == QLatin1String("suppressed"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1")));
    else if (setup == QLatin1String("segment"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET target_segment='vip'")));
    else if (setup == QLatin1String("no chat"))
        QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET chat_id=''")));
    else if (setup == QLatin1String("busy")) {
        // Shortens the wait for the lock to 50 ms, so the refusal comes quickly.
        QVERIFY(f.exec(QStringLiteral("PRAGMA busy_timeout=50")));
        holder = std::make_unique<QSqlDatabase>(
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder")));
        holder->setDatabaseName(f.databasePath());
        QVERIFY(holder->open());
        // BEGIN IMMEDIATE takes the write lock at once, without any write. Reads by others are
        // still possible, so the checks after the refusal can run while the lock is held.
        QSqlQuery(*holder).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    QVERIFY(!f.manager->approveCampaign(w.campaign, true));
    QCOMPARE(w.queueRows(), 0);
    QCOMPARE(w.status(), QStringLiteral("draft/0"));
    if (holder) {
        // The order matters: end the transaction, close, destroy the object, then remove the
        // connection's name.
        QSqlQuery(*holder).exec(QStringLiteral("ROLLBACK"));
        holder->close();
        holder.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    // Counts over all campaigns, so a refused approval must not have left an audit row anywhere.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='campaign_approved'")).toInt(),
             0);
}

// The page passes the preview's count; approval must freeze exactly that many, also where
// contacts share a number and where a bot endpoint is one a bot cannot address.
void TestCampaignApproval::previewAndApprovalAgree()
{
    World w;
    QVERIFY(w.open(4));
    CampaignFixture &f = w.f;
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='09121234567' WHERE id IN (?,?)"),
                   {w.contacts.at(0), w.contacts.at(1)}));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET chat_id='' WHERE id=?"), {w.contacts.at(2)}));
    // This contact has just lost its own chat id, so an endpoint that a bot cannot address leaves
    // it without a destination. Of four contacts, one is merged and one unreachable, which leaves
    // 2.
    f.addEndpoint(w.contacts.at(2), w.bot, QStringLiteral("s0service"));
    const QJsonObject report = f.manager->campaignPreflight(w.campaign);
    QVERIFY(report.value(QStringLiteral("ready")).toBool());
    const int shown = report.value(QStringLiteral("eligible")).toInt();
    QCOMPARE(shown, 2);
    QVERIFY(f.manager->approveCampaign(w.campaign, true, shown));
    QCOMPARE(w.queueRows(), shown);
}

void TestCampaignApproval::frequencyCap_data()
{
    QTest::addColumn<int>("capDays");
    QTest::addColumn<QString>("match"); // how the earlier send names the recipient
    QTest::addColumn<int>("ageDays");
    // Three contacts are selected and at most one of them was written to before, so 2 means the
    // cap applied and 3 means it did not.
    QTest::addColumn<int>("queued");
    QTest::newRow("cap 7, same contact 3 days ago") << 7 << "contact" << 3 << 2;
    QTest::newRow("cap 7, same key 3 days ago") << 7 << "key" << 3 << 2;
    QTest::newRow("cap 7, same chat without key") << 7 << "chat" << 3 << 2;
    // Eight days lie outside a window of seven, so the earlier send no longer counts.
    QTest::newRow("cap 7, 8 days ago") << 7 << "contact" << 8 << 3;
    QTest::newRow("cap 0: no window") << 0 << "contact" << 1 << 3;
}

void TestCampaignApproval::frequencyCap()
{
    QFETCH(int, capDays);
    QFETCH(QString, match);
    QFETCH(int, ageDays);
    QFETCH(int, queued);
    World w;
    QVERIFY(w.open(3));
    CampaignFixture &f = w.f;
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET frequency_cap_days=? WHERE id=?"), {capDays, w.campaign}));
    const qint64 other = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Earlier"));
    // Counted back from the fixture's clock and not from the real time, so the age is exact. The
    // 64-bit factor keeps the product in range; in a 32-bit int it would overflow from 25 days on.
    const QString sentAt = CampaignTime::isoUtc(f.clock.nowMs() - qint64(ageDays) * 86'400'000);
    // Exactly one of contact id, recipient key and chat id names the recipient, with 0 or an empty
    // text in the other two, so each of them has to be recognised by itself. The chat id is
    // written as "U0C1 " to show that case and surrounding blanks do not hide a match with u0c1.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,sent_at,recipient_key,"
                                  "chat_id_snapshot) VALUES(?,?,'sent',?,?,?)"),
                   {other, match == QLatin1String("contact") ? w.contacts.at(0) : 0, sentAt,
                    match == QLatin1String("key") ? QStringLiteral("chat:u0c1") : QString(),
                    match == QLatin1String("chat") ? QStringLiteral("U0C1 ") : QString()}));
    const QJsonObject preview = f.manager->previewCampaign(w.campaign);
    QCOMPARE(preview.value(QStringLiteral("eligible")).toInt(), queued);
    QCOMPARE(preview.value(QStringLiteral("frequency_excluded")).toInt(), 3 - queued);
    // The count passed in is the one the preview must show, so preview and approval have to apply
    // the cap alike.
    QVERIFY(f.manager->approveCampaign(w.campaign, true, queued));
    QCOMPARE(w.queueRows(), queued);
    QCOMPARE(f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='campaign_approved'")).toString(),
             QStringLiteral("audience snapshot size=%1;mode=pool;frequency_days=%2").arg(queued).arg(capDays));
}

void TestCampaignApproval::unconfirmedApprovalReadsNothing()
{
    World w;
    QVERIFY(w.open(2));
    CampaignFixture &f = w.f;
    // Clears the flag, so any step that initialises the audience would leave a visible trace.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET audience_initialized=0 WHERE id=?"), {w.campaign}));
    QVERIFY(!f.manager->approveCampaign(w.campaign, false, -1));
    // The preview's backfill would have set the flag.
    QCOMPARE(f.scalar(QStringLiteral("SELECT audience_initialized FROM campaigns WHERE id=?"), {w.campaign}).toInt(),
             0);
    // Confirmed this time, but an id of 0 is refused as well.
    QVERIFY(!f.manager->approveCampaign(0, true));
}

// The approval on the worker's own connection writes exactly the rows, state and audit row of
// the one on this thread, keeps the canonical phone of contacts that had none, and answers
// with what it did.
void TestCampaignApproval::workerApprovalFreezesTheSameQueue()
{
    // The reference rows come from a separate world, whose scope ends before the second one is
    // built. Both worlds get the same contacts and phones, so the rows must match in order and
    // content.
    QStringList onThisThread;
    {
        World w;
        QVERIFY(w.open(250));
        givePhones(w.f, w.contacts);
        QVERIFY(w.f.manager->approveCampaign(w.campaign, true, -1));
        onThisThread = queueOf(w.f, w.campaign);
    }
    World w;
    QVERIFY(w.open(250));
    CampaignFixture &f = w.f;
    givePhones(f, w.contacts);
    // The fixture wrote the phones without a canonical form, so all 250 are unknown at the start
    // and the worker's first stage has real work to do.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE phone_canonical IS NULL")).toInt(),
             250);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QSignalSpy running(f.manager.get(), &CampaignManager::approvalRunningChanged);
    QSignalSpy progress(f.manager.get(), &CampaignManager::approvalProgress);
    QSignalSpy finished(f.manager.get(), &CampaignManager::approvalFinished);
    // 250 / 7 is 35 in whole numbers, the repeats from givePhones, so 215 rows are expected.
    const int expected = 250 - 250 / 7;
    QVERIFY(f.manager->startApproval(w.campaign, expected));
    QVERIFY(f.manager->approvalRunning());
    // One at a time: neither a second start nor the approval on this thread begins meanwhile.
    QVERIFY(!f.manager->startApproval(w.campaign, expected));
    QVERIFY(!f.manager->approveCampaign(w.campaign, true, expected));
    // startApproval returns while the worker still runs. Waiting here spins the event loop,
    // through which the worker's signals reach this thread.
    QVERIFY(finished.wait(30000));
    QVERIFY(!f.manager->approvalRunning());
    // Once when the run began and once when it ended; the second start that was refused above must
    // not add another.
    QCOMPARE(running.count(), 2);
    const QJsonObject result = finished.at(0).at(1).toJsonObject();
    QCOMPARE(result, (QJsonObject{{QStringLiteral("ok"), true},
                                  {QStringLiteral("campaign_id"), w.campaign},
                                  {QStringLiteral("queued"), expected},
                                  {QStringLiteral("cancelled"), false}}));
    // The refused attempts announce nothing, and the finished approval announces itself once, not
    // per stage.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(queueOf(f, w.campaign), onThisThread);
    QCOMPARE(onThisThread.size(), expected);
    QCOMPARE(w.status(), QStringLiteral("approved/1"));
    QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM campaign_audit WHERE campaign_id=? AND "
                                   "action='campaign_approved'"),
                    {w.campaign}),
             QStringList{QStringLiteral("audience snapshot size=%1;mode=pool;frequency_days=0").arg(expected)});
    // Each stage ended with all of it done.
    QStringList ends;
    // In a report, argument 1 is the stage, 2 the items done and 3 the total. Keeping the reports
    // where the last two are equal gives one entry per finished stage, in the order they ran.
    for (const QList<QVariant> &report : progress) {
        if (report.at(2).toLongLong() == report.at(3).toLongLong())
            ends << QStringLiteral("%1 %2").arg(report.at(1).toString()).arg(report.at(3).toLongLong());
    }
    // Preparing and reading cover all 250 contacts, while writing covers the 215 rows left after
    // merging.
    QCOMPARE(ends, (QStringList{QStringLiteral("preparing 250"), QStringLiteral("reading 250"),
                                QStringLiteral("writing %1").arg(expected)}));
    // Every contact now keeps its phone's canonical form.
    QStringList kept, read;
    // rows() joins the columns with a bar. The first section is the phone as written, the rest is
    // the kept canonical form.
    for (const QString &row : f.rows(QStringLiteral("SELECT phone,phone_canonical FROM campaign_contacts"))) {
        kept << row.section(QLatin1Char('|'), 1);
        read << Phones::e164(row.section(QLatin1Char('|'), 0, 0));
    }
    QCOMPARE(kept, read);
    // Index 6 is the first repeat givePhones wrote, so its form must equal that of index 5
    // although the two phones are spelled differently.
    QCOMPARE(kept.at(6), kept.at(5));
    // A refusal by the rules ends the same way, with nothing written.
    const qint64 second = f.addDraft(QStringLiteral("دوباره"));
    QVERIFY(f.select(second, w.contacts.at(0)));
    // One contact is selected but five are expected, so the rules refuse the approval. The result
    // has cancelled false, which tells a refusal from a cancel.
    QVERIFY(f.manager->startApproval(second, 5));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(1).at(1).toJsonObject().value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(finished.at(1).at(1).toJsonObject().value(QStringLiteral("cancelled")).toBool(), false);
    QCOMPARE(queueOf(f, second), QStringList());
}

void TestCampaignApproval::cancelledApprovalWritesNothing_data()
{
    // The stage travels as an int and is cast back in the test, so the enum needs no metatype for
    // QFETCH.
    QTest::addColumn<int>("stage");
    QTest::newRow("keeping the phones") << int(CampaignFreeze::Stage::Preparing);
    QTest::newRow("reading the audience") << int(CampaignFreeze::Stage::Reading);
    QTest::newRow("half the queue written") << int(CampaignFreeze::Stage::Writing);
}

// A cancel while the approval is half-done rolls it back whole: the campaign stays a draft with
// no queue row and no approval audit row, nothing is announced, and a later approval runs.
void TestCampaignApproval::cancelledApprovalWritesNothing()
{
    QFETCH(int, stage);
    World w;
    QVERIFY(w.open(300));
    CampaignFixture &f = w.f;
    givePhones(f, w.contacts);
    // The whole audit log is kept, not just the approvals, so a row of any other action left by
    // the cancelled run would show up too.
    const QStringList auditBefore = f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit ORDER BY id"));
    const QString trigger = sentCountTrigger(f);
    QVERIFY(!trigger.isEmpty());
    ApprovalHold hold;
    // Armed before the start, as the worker may reach the stage at any moment afterwards.
    hold.arm(f.manager->approvalWorker(), CampaignFreeze::Stage(stage));
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QSignalSpy finished(f.manager.get(), &CampaignManager::approvalFinished);
    QVERIFY(f.manager->startApproval(w.campaign, -1));
    // Blocks this thread without running its event loop. That is enough, because the worker
    // reaches its half-way point on its own thread.
    QVERIFY(hold.reached.tryAcquire(1, 30000));
    QVERIFY(hold.heldAt > 0);
    // The approval's own transaction writes without the sent counts' trigger; no other
    // connection finds it missing.
    QCOMPARE(sentCountTrigger(f), trigger);
    // The cancel comes while the worker is still held, and the release after it. The other way
    // round, the worker could finish before the cancel arrived.
    f.manager->cancelApproval();
    hold.go.release();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(1).toJsonObject(), (QJsonObject{{QStringLiteral("ok"), false},
                                                               {QStringLiteral("campaign_id"), w.campaign},
                                                               {QStringLiteral("queued"), 0},
                                                               {QStringLiteral("cancelled"), true}}));
    // No dataChanged, so nobody reloads for a run that changed nothing in the campaign.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(w.queueRows(), 0);
    QCOMPARE(w.status(), QStringLiteral("draft/0"));
    QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit ORDER BY id")), auditBefore);
    QCOMPARE(sentCountTrigger(f), trigger);
    QVERIFY(!f.manager->approvalRunning());

    // The second run must go through unhindered, and the worker must not keep a callback into
    // hold, which is a local of this test.
    f.manager->approvalWorker().setStepObserver({});
    QVERIFY(f.manager->startApproval(w.campaign, -1));
    QVERIFY(finished.wait(30000));
    // 300 / 7 is 42, so 258 rows. The cancelled run left nothing behind that would stop or shrink
    // this one.
    QCOMPARE(finished.at(1).at(1).toJsonObject().value(QStringLiteral("queued")).toInt(), 300 - 300 / 7);
    QCOMPARE(w.status(), QStringLiteral("approved/1"));
    // The approved file keeps counting sent rows as it did.
    QCOMPARE(sentCountTrigger(f), trigger);
    QVERIFY(sentInsertCounted(f, w.campaign));
}

// A kill of the program half-way through the queue's rows leaves the file as its last commit
// left it: an earlier approval whole, the phones kept by the approval's own commits, and the
// campaign being approved a draft without a queue row.
void TestCampaignApproval::killedApprovalLosesNothingCommitted()
{
    World w;
    QVERIFY(w.open(400));
    CampaignFixture &f = w.f;
    givePhones(f, w.contacts);
    const qint64 earlier = f.addDraft(QStringLiteral("قبلی {name}"));
    // The first ten contacts include index 6, which repeats the number of index 5, so the earlier
    // approval writes 9 rows.
    for (int i = 0; i < 10; ++i)
        QVERIFY(f.select(earlier, w.contacts.at(i)));
    QVERIFY(f.manager->approveCampaign(earlier, true, -1));
    const QStringList earlierQueue = queueOf(f, earlier);
    QCOMPARE(earlierQueue.size(), 9);
    const QString trigger = sentCountTrigger(f);
    // Closed before the child starts, so the child works on the file alone and the later open has
    // to recover it as a fresh start of the program would.
    f.close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(campaignChildProgram(), {f.databasePath(), QStringLiteral("approve"), QString::number(w.campaign)});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Output may arrive in pieces, so it is collected and searched as a whole. The loop ends at
    // either word, or when nothing arrives for 30 seconds.
    while (!output.contains("halfway") && !output.contains("finished")) {
        if (!child.waitForReadyRead(30000))
            break;
        output += child.readAllStandardOutput();
    }
    // If the child got as far as "finished", the kill would come too late to prove anything, so
    // that counts as a failure, with the output shown.
    QVERIFY2(output.contains("halfway"), output.constData());
    // On Unix this is SIGKILL: the child gets no chance to roll back or close the database. The
    // unfinished transaction is left for SQLite to undo at the next open.
    child.kill();
    QVERIFY(child.waitForFinished(30000));

    QVERIFY(f.open());
    QCOMPARE(f.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(sentCountTrigger(f), trigger);
    QCOMPARE(w.status(), QStringLiteral("draft/0"));
    QCOMPARE(w.queueRows(), 0);
    QCOMPARE(queueOf(f, earlier), earlierQueue);
    // The one audit row belongs to the earlier campaign.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='campaign_approved'")).toInt(),
             1);
    // No phone is unknown any more: the canonical forms were committed before the queue's
    // transaction began, so the kill could not take them back.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE phone_canonical IS NULL")).toInt(),
             0);
    // The file takes the approval again.
    CampaignApprovalWorker &worker = f.manager->approvalWorker();
    // The worker is started directly with path, campaign, expected count and clock, instead of
    // through the manager. The end is therefore found by polling isRunning while the event loop
    // runs. 400 / 7 is 57, so 343 rows are expected.
    QVERIFY(worker.start(f.databasePath(), w.campaign, 400 - 400 / 7, &f.clock));
    QTRY_VERIFY_WITH_TIMEOUT(!worker.isRunning(), 30000);
    QCOMPARE(w.queueRows(), 400 - 400 / 7);
    QCOMPARE(w.status(), QStringLiteral("approved/1"));
    QCOMPARE(sentCountTrigger(f), trigger);
    QVERIFY(sentInsertCounted(f, earlier));
}

// The kept canonical form is the phone's, whichever way the phone was written or changed:
// the book's own insert keeps it, a statement that changes the phone alone makes it unknown
// again (read anew by the next approval), one that writes both keeps what it wrote.
void TestCampaignApproval::canonicalPhoneFollowsThePhone()
{
    World w;
    QVERIFY(w.open(2));
    CampaignFixture &f = w.f;
    const QJsonObject added = f.manager->addContact(QStringLiteral("Book"), QStringLiteral("0912 765 4321"),
                                                    QStringLiteral("u0book"), QStringLiteral("all"), QString());
    QVERIFY2(added.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(added).toJson()));
    const qint64 book = added.value(QStringLiteral("id")).toInteger();
    // NULL and an empty text mean different things here: NULL is a form not worked out yet, an
    // empty text is the finding that the phone has none. The helper keeps them apart.
    const auto canonical = [&f](qint64 id) {
        const QVariant value =
            f.scalar(QStringLiteral("SELECT phone_canonical FROM campaign_contacts WHERE id=?"), {id});
        return value.isNull() ? QStringLiteral("(unknown)") : value.toString();
    };
    QCOMPARE(canonical(book), QStringLiteral("+989127654321"));
    // A contact the fixture inserted directly has no canonical form yet, unlike the one added
    // through the manager.
    QCOMPARE(canonical(w.contacts.at(0)), QStringLiteral("(unknown)"));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='09121112222' WHERE id=?"), {book}));
    QCOMPARE(canonical(book), QStringLiteral("(unknown)"));
    // Both columns in one statement: the written empty text stays and is not reset to unknown.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='x',phone_canonical='' WHERE id=?"), {book}));
    QCOMPARE(canonical(book), QString());
    // A change that does not touch the phone leaves the kept form alone.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET name='Renamed' WHERE id=?"), {book}));
    QCOMPARE(canonical(book), QString());

    // Two contacts the same number: one queue row. Once one of them changed its phone, each
    // gets its own row, under the new phone's key.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='09123334444' WHERE id IN (?,?)"),
                   {w.contacts.at(0), w.contacts.at(1)}));
    QSignalSpy finished(f.manager.get(), &CampaignManager::approvalFinished);
    const qint64 first = f.addDraft(QStringLiteral("یک"));
    // Selecting both contacts proves the merge: were the number not recognised as shared, the
    // queue would have two rows.
    QVERIFY(f.select(first, w.contacts.at(0)) && f.select(first, w.contacts.at(1)));
    QVERIFY(f.manager->startApproval(first, -1));
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.rows(QStringLiteral("SELECT recipient_key FROM campaign_queue WHERE campaign_id=?"), {first}),
             QStringList{QStringLiteral("phone:+989123334444")});
    // Changing the phone alone makes the form kept by the first approval unknown again. If the old
    // one survived, the second approval would merge the two contacts wrongly.
    QVERIFY(
        f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='+98 912 555 6666' WHERE id=?"), {w.contacts.at(1)}));
    const qint64 second = f.addDraft(QStringLiteral("دو"));
    QVERIFY(f.select(second, w.contacts.at(0)) && f.select(second, w.contacts.at(1)));
    QVERIFY(f.manager->startApproval(second, -1));
    QVERIFY(finished.wait(30000));
    QCOMPARE(
        f.rows(QStringLiteral("SELECT recipient_key FROM campaign_queue WHERE campaign_id=? ORDER BY id"), {second}),
        (QStringList{QStringLiteral("phone:+989123334444"), QStringLiteral("phone:+989125556666")}));
    // The approval also stored the new form with the contact, equal to what Phones::e164 gives for
    // the phone as written.
    QCOMPARE(canonical(w.contacts.at(1)), QStringLiteral("+989125556666"));
    QCOMPARE(canonical(w.contacts.at(1)), Phones::e164(QStringLiteral("+98 912 555 6666")));
}

QTEST_GUILESS_MAIN(TestCampaignApproval)
#include "tst_campaignapproval.moc"
