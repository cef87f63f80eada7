/*
 * Drives a campaign manager against a real database through a fixture, checking lazy
 * initialisation, attaching and detaching of collaborators, connection replacement, crash recovery
 * and answers under a write lock. Each test builds its own CampaignFixture, so no state passes
 * between tests and their order does not matter. The usual path is to open the fixture, attach
 * signal spies, call the manager, then compare its getters, the spy counts and rows read by direct
 * SQL. Persian messages are compared in full, so rewording one in the manager breaks the matching
 * test here.
 */
#include "botapi/ririrovez.h"
#include "campaignfixture.h"
#include "support/database/databasefixtures.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A real client that tells how many receivers its tracked signals have.
class CountingClient : public RiriroVez
{
public:
    // QObject::receivers() is protected, so reading the connection count takes a subclass.
    // SIGNAL() signatures are plain strings that the compiler does not check: if a tracked signal
    // changes its parameters, these must change too.
    int trackedReceivers() const
    {
        return receivers(SIGNAL(apiResponseTracked(QString, QString, bool, QJsonObject, QString, QString))) +
               receivers(SIGNAL(fileSentTracked(QString, bool, QString)));
    }
};

} // namespace

// Qt Test runs the private slots as test functions, in declaration order. A slot whose name ends
// in _data is not a test itself but fills the table for the slot of the same name.
class TestCampaignManager : public QObject
{
    Q_OBJECT

private slots:
    void startsUninitialisedAndReady();
    void anyOperationInitialisesFirst();
    void statusTextAnnouncesOnlyChanges();
    void apiClientMustBeARiriroVez();
    void accountManagerMustBeTheRegistry();
    void accountContextIsNeverNegative();
    void restoreDropsAndRetakesTheConnection();
    void replacementOfAPausedCampaignWritesNothing();
    void crashedRunIsToldWithAReason();
    void lockedFileAnswersDatabaseBusy_data();
    void lockedFileAnswersDatabaseBusy();
};

void TestCampaignManager::startsUninitialisedAndReady()
{
    CampaignFixture f;
    // Passing false leaves the manager uninitialised, which the checks below depend on.
    QVERIFY(f.open(false));
    QVERIFY(!f.manager->isInitialized());
    QCOMPARE(f.manager->status(), QStringLiteral("آماده"));
    QVERIFY(!f.manager->running());
    QVERIFY(!f.manager->paused());
    QCOMPARE(f.manager->activeCampaignId(), 0);
    for (const QTimer *timer :
         {&f.manager->run().pump().timer(), &f.manager->run().safety().timer(), &f.manager->run().scheduler().timer(),
          &f.manager->run().lanes().timer(), &f.manager->run().personalSends().timer()})
        QVERIFY(!timer->isActive());
    QVERIFY(f.manager->run().pump().timer().isSingleShot());
    // The expected interval goes through the same scaling as the timer, so the check holds
    // whatever factor is in force; a bare 250 would not.
    QCOMPARE(f.manager->run().lanes().timer().interval(), TimeScale::scaled(250));
    QCOMPARE(f.manager->run().personalSends().timer().interval(), TimeScale::scaled(1000));
    // No campaign table exists before the first initialisation.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='campaigns'")).toInt(), 0);
}

void TestCampaignManager::anyOperationInitialisesFirst()
{
    CampaignFixture f;
    QVERIFY(f.open(false));
    // Nothing has initialised the manager yet, so a positive id shows that the call built the
    // schema on its own before inserting.
    QVERIFY(f.manager->createCampaign(QStringLiteral("First"), QString(), QString()) > 0);
    QVERIFY(f.manager->isInitialized());
    // Initialisation also starts the scheduler, not just the tables.
    QVERIFY(f.manager->run().scheduler().timer().isActive());
    // The later deferred call answers at once.
    QVERIFY(f.manager->ensureInitialized());
    QCOMPARE(f.manager->campaigns().size(), 1);
}

void TestCampaignManager::statusTextAnnouncesOnlyChanges()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QSignalSpy state(f.manager.get(), &CampaignManager::stateChanged);
    f.manager->run().state().setStatusText(QStringLiteral("در حال ارسال"));
    f.manager->run().state().setStatusText(QStringLiteral("در حال ارسال"));
    // The count runs 1, 1, 2 over the three calls: the repeated text adds nothing, and going back
    // to the earlier text counts as a change.
    QCOMPARE(state.size(), 1);
    f.manager->run().state().setStatusText(QStringLiteral("آماده"));
    QCOMPARE(state.size(), 2);
    // Reading by name goes through the meta-object, so this also covers the declared property and
    // not only the C++ getter.
    QCOMPARE(f.manager->property("status").toString(), QStringLiteral("آماده"));
}

void TestCampaignManager::apiClientMustBeARiriroVez()
{
    CampaignFixture f;
    QVERIFY(f.open());
    CountingClient client;
    f.manager->setApi(&client);
    QCOMPARE(f.manager->run().senderChoice().api(), &client);
    QObject stranger;
    // The expected warning has to be registered before the call that logs it. Qt Test fails the
    // test if the message never arrives, so this also proves that the refusal is logged.
    QTest::ignoreMessage(QtWarningMsg, "[CampaignManager] setApi rejected: object is not a RiriroVez instance");
    f.manager->setApi(&stranger);
    // A refused object does not detach the client already in place.
    QCOMPARE(f.manager->run().senderChoice().api(), &client);
    // Attached once, however often it is given.
    f.manager->setApi(&client);
    // Two tracked signals with one receiver each give 2; connecting both again on the repeated
    // call would give 4.
    QCOMPARE(client.trackedReceivers(), 2);
    f.manager->setApi(nullptr);
    QCOMPARE(f.manager->run().senderChoice().api(), nullptr);
    // Setting null must disconnect as well as clear the pointer, or the old client would still
    // deliver into the manager.
    QCOMPARE(client.trackedReceivers(), 0);
}

void TestCampaignManager::accountManagerMustBeTheRegistry()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QObject stranger;
    QTest::ignoreMessage(QtWarningMsg,
                         "[CampaignManager] setAccountManager rejected: object is not an AccountManager instance");
    f.manager->setAccountManager(&stranger);
    QCOMPARE(f.manager->accountManager(), nullptr);
    f.manager->setAccountManager(f.accounts.get());
    QCOMPARE(f.manager->accountManager(), f.accounts.get());
    // The registry takes the real manager and reads its run state.
    f.accounts->setCampaignManager(f.manager.get());
    QCOMPARE(f.accounts->campaignManager(), f.manager.get());
}

void TestCampaignManager::accountContextIsNeverNegative()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QSignalSpy state(f.manager.get(), &CampaignManager::stateChanged);
    f.manager->setAccountContext(5);
    QCOMPARE(f.manager->run().senderChoice().accountId(), 5);
    f.manager->setAccountContext(-4);
    QCOMPARE(f.manager->run().senderChoice().accountId(), 0);
    f.manager->setAccountContext(0);
    // 5 is a change, -4 is stored as 0 and is a second change, and 0 then equals the stored value
    // and stays silent, hence 2.
    QCOMPARE(state.size(), 2);
}

void TestCampaignManager::restoreDropsAndRetakesTheConnection()
{
    CampaignFixture f;
    QVERIFY(f.open());
    CountingClient client;
    f.manager->setApi(&client);
    QSignalSpy state(f.manager.get(), &CampaignManager::stateChanged);
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);

    // A default-constructed QSqlDatabase is an invalid connection, which the manager treats as
    // having its database taken away.
    f.manager->replaceDatabase(QSqlDatabase());
    QCOMPARE(f.manager->status(), QStringLiteral("اتصال پایگاه\u200cداده مدیر کمپین موقتاً قطع است."));
    QVERIFY(!f.manager->run().scheduler().timer().isActive());
    QVERIFY(!f.manager->isInitialized());
    QCOMPARE(f.manager->run().senderChoice().api(), nullptr);
    QCOMPARE(client.trackedReceivers(), 0);
    QTest::ignoreMessage(QtWarningMsg, "[CampaignManager] initialize failed: database connection is not open");
    // Creating a campaign first tries to initialise, which fails and logs the warning registered
    // above; 0 is the id that reports failure.
    QCOMPARE(f.manager->createCampaign(QStringLiteral("While away"), QString(), QString()), 0);

    f.manager->replaceDatabase(f.database->sqlDatabase());
    QCOMPARE(f.manager->status(), QStringLiteral("پایگاه\u200cداده مدیر کمپین با موفقیت جایگزین شد."));
    // No initialise call comes between the replacement and this check, so replaceDatabase itself
    // has to bring the manager back up.
    QVERIFY(f.manager->isInitialized());
    QVERIFY(f.manager->run().scheduler().timer().isActive());
    // The spy spans both replacements and the failed creation, so exactly one of these steps may
    // announce new data. The state count is only a lower bound, leaving room for further
    // announcements.
    QCOMPARE(data.size(), 1);
    QVERIFY(state.size() >= 2);
    QVERIFY(f.manager->createCampaign(QStringLiteral("Back"), QString(), QString()) > 0);
}

void TestCampaignManager::replacementOfAPausedCampaignWritesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.makeCrashedRun());
    QVERIFY(f.manager->initialize());
    // The snapshot is taken after initialize() because recovery itself rewrites queue rows; taken
    // earlier, it would differ for reasons unrelated to the replacement.
    const QStringList before = f.rows(QStringLiteral("SELECT id,status FROM campaign_queue ORDER BY id"));
    f.manager->replaceDatabase(QSqlDatabase());
    QCOMPARE(f.rows(QStringLiteral("SELECT id,status FROM campaign_queue ORDER BY id")), before);
}

// A run the program left sending comes back paused, and the operator is told which campaign,
// what was left in flight and what to do; the trail keeps a row of it.
void TestCampaignManager::crashedRunIsToldWithAReason()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.makeCrashedRun());
    // The signal fires inside initialize(), so the spy must exist before that call.
    QSignalSpy told(f.manager.get(), &CampaignManager::interruptedCampaignsRecovered);
    QVERIFY(f.manager->initialize());
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=1")).toString(), QStringLiteral("paused"));
    // The same text must reach the operator by signal, recovery notice and status. Its Persian
    // digits stand for two uncertain sends and two rows put back in the queue, the outcome for the
    // run the fixture prepared.
    const QString notice = QStringLiteral(
        "برنامه هنگام ارسال کمپین بسته شده بود؛ کمپین برای جلوگیری از ارسال تکراری متوقف شد («Crashed»: ۲ ارسال "
        "نامشخص، ۲ ردیف به صف برگشت). ارسال‌های نامشخص را در گزارش تحویل بررسی کنید و سپس کمپین را ادامه دهید.");
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(), notice);
    QCOMPARE(f.manager->recoveryNotice(), notice);
    QCOMPARE(f.manager->status(), notice);
    // Columns are joined with a bar, and comparing with a one-element list also proves that just
    // one audit row was written.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,action,detail FROM campaign_audit "
                                   "WHERE action='campaign_recovered_after_interruption'")),
             QStringList{QStringLiteral("1|campaign_recovered_after_interruption|برنامه هنگام ارسال بسته شد؛ کمپین "
                                        "متوقف شد، ۲ ارسال نامشخص برای بررسی و ۲ ردیف به صف برگشت.")});
    // Read once; a second start finds nothing running and says nothing.
    f.manager->dismissRecoveryNotice();
    QCOMPARE(f.manager->recoveryNotice(), QString());
    QVERIFY(f.manager->initialize());
    QCOMPARE(told.size(), 1);
    QCOMPARE(f.manager->recoveryNotice(), QString());
}

void TestCampaignManager::lockedFileAnswersDatabaseBusy_data()
{
    // The operation picks the branch in the test below. The error text differs for each row, while
    // the code is the same for all and is therefore checked there directly.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("deletion") << "delete" << QStringLiteral("شروع تراکنش حذف ناموفق بود.");
    QTest::newRow("draft edit") << "edit" << QStringLiteral("شروع تراکنش ویرایش کمپین ناموفق بود.");
    QTest::newRow("template change") << "template" << QStringLiteral("شروع تراکنش به\u200cروزرسانی قالب ناموفق بود.");
}

void TestCampaignManager::lockedFileAnswersDatabaseBusy()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    CampaignFixture f;
    QVERIFY(f.open());
    // The campaign and the template need writes of their own, so both are created before the lock
    // is taken.
    const qint64 id = f.manager->createCampaign(QStringLiteral("Draft"), QString(), QString());
    const qint64 templateId =
        f.manager->saveTemplate(0, QStringLiteral("T"), QStringLiteral("Body")).value("id").toInteger();
    QVERIFY(id > 0 && templateId > 0);
    // With no busy timeout SQLite reports the lock at once instead of waiting for it, so the test
    // does not stall.
    QVERIFY(f.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    WriteLockHolder holder(f.databasePath());
    // Without a lock really held, the operations would succeed and the failure would point at the
    // wrong cause.
    QVERIFY(holder.isHolding());
    QJsonObject answer;
    if (operation == QLatin1String("delete"))
        answer = f.manager->deleteCampaign(id);
    else if (operation == QLatin1String("edit"))
        answer = f.manager->updateCampaignDraftRich(id, QStringLiteral("New"), QString(), QString(), QString(),
                                                    QString(), QString());
    else
        answer = f.manager->saveTemplate(templateId, QStringLiteral("T2"), QStringLiteral("Body"));
    QCOMPARE(answer.value("ok").toBool(), false);
    QCOMPARE(answer.value("error").toString(), error);
    QCOMPARE(answer.value("code").toString(), QStringLiteral("database_busy"));
    holder.release();
    // One check serves both campaign rows of the table: a deletion that got through would leave no
    // title, and an edit would leave "New".
    QCOMPARE(f.scalar(QStringLiteral("SELECT title FROM campaigns WHERE id=?"), {id}).toString(),
             QStringLiteral("Draft"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT name FROM campaign_templates")).toString(), QStringLiteral("T"));
}

// The guiless main supplies a QCoreApplication, which QTimer needs for its event loop, without
// requiring a display. The moc include after it is needed because the Q_OBJECT class is declared
// in a source file.
QTEST_GUILESS_MAIN(TestCampaignManager)
#include "tst_campaignmanager.moc"
