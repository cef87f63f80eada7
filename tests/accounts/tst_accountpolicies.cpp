/*
 * Calls an AccountManager on a database made anew for each case and checks both the JSON answers
 * and the rows left behind. Qt Test runs init() and cleanup() around each test function and each
 * data row, so a case starts with one fresh bot and one fresh user account and can damage tables
 * freely. Starting states are written by SQL through f->execute, and f->value reads back what the
 * answers don't show. Refusals are compared by their full text, so a message reworded in the
 * manager has to be reworded here as well.
 */
#include "accountfixture.h"
#include "accounts/accounttime.h"
#include "support/database/databasefixtures.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

// Sending policies, rate-limit accounting and contact endpoints on a real database file.
class TestAccountPolicies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void policyOfNewAccountHasTheDefaults();
    void policyRefusals();
    // Qt Test finds the rows for a test by name, as the slot with _data added; rename the two
    // together.
    void saveBoundsEveryNumber_data();
    void saveBoundsEveryNumber();
    void saveChecksTimesAndAccount_data();
    void saveChecksTimesAndAccount();
    void saveKeepsTheCampaignCounters();
    void editReplansARunningRest_data();
    void editReplansARunningRest();
    void rateLimitEvents_data();
    void rateLimitEvents();
    void rateLimitRefusals();
    void endpoints();
    void endpointRefusals();

private:
    // The defaults give an enabled policy with a valid window, so tests about numbers need not
    // pass times.
    QJsonObject save(qint64 id, QList<int> numbers, const QString &from = QStringLiteral("08:00"),
                     const QString &to = QStringLiteral("22:30"), bool enabled = true);

    std::unique_ptr<AccountFixture> f;
    qint64 m_bot = 0;
    qint64 m_user = 0;
};

// Qt Test skips the test function when a check in here fails, so the tests may rely on both ids
// being above 0.
void TestAccountPolicies::init()
{
    f = std::make_unique<AccountFixture>();
    QVERIFY(f->open());
    m_bot = f->addBot();
    m_user = f->addUser();
    QVERIFY(m_bot > 0 && m_user > 0);
}

void TestAccountPolicies::cleanup()
{
    f.reset();
}

// numbers: daily, campaign, min delay, rest after, rest duration, rate max, rate cool-down, route cool-down
QJsonObject TestAccountPolicies::save(qint64 id, QList<int> n, const QString &from, const QString &to, bool enabled)
{
    // The list is split around the times: five numbers go before them and three after the enabled
    // flag. It must hold all eight, as the indexing doesn't check for a shorter one.
    return f->manager->saveAccountPolicy(id, n[0], n[1], n[2], n[3], n[4], from, to, enabled, n[5], n[6], n[7]);
}

void TestAccountPolicies::policyOfNewAccountHasTheDefaults()
{
    const QJsonObject p = f->manager->accountPolicy(m_user);
    QCOMPARE(p[QStringLiteral("ok")].toBool(), true);
    QCOMPARE(p[QStringLiteral("account_id")].toInteger(), m_user);
    QCOMPARE(p[QStringLiteral("enabled")].toBool(), true);
    QCOMPARE(p[QStringLiteral("daily_capacity")].toInteger(), 60);
    QCOMPARE(p[QStringLiteral("rest_after_messages")].toInteger(), 20);
    QCOMPARE(p[QStringLiteral("rest_duration_seconds")].toInteger(), 900);
    QCOMPARE(p[QStringLiteral("active_from")].toString(), QStringLiteral("00:00"));
    QCOMPARE(p[QStringLiteral("active_to")].toString(), QStringLiteral("23:59"));
    QCOMPARE(p[QStringLiteral("rate_limit_cooldown_seconds")].toInteger(), 300);
    QCOMPARE(p[QStringLiteral("route_failure_cooldown_seconds")].toInteger(), 3600);
    // Ten keys are checked by value above; the count makes a key added to or dropped from the
    // other ten fail here.
    QCOMPARE(p.keys().size(), 20);
}

void TestAccountPolicies::policyRefusals()
{
    QCOMPARE(f->manager->accountPolicy(0)[QStringLiteral("error")].toString(),
             QStringLiteral("شناسه اتصال نامعتبر است."));
    // The account itself stays, so this reaches the error for a missing policy row and not the one
    // for a bad id.
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_bot)}));
    QCOMPARE(f->manager->accountPolicy(m_bot)[QStringLiteral("error")].toString(),
             QStringLiteral("سیاست ارسال این اتصال پیدا نشد."));
    // Without a valid database even a good id gets the bad-id text. This comes last because the
    // manager has no database to read from afterwards.
    f->manager->reattachDatabase(QSqlDatabase());
    QCOMPARE(f->manager->accountPolicy(m_user)[QStringLiteral("error")].toString(),
             QStringLiteral("شناسه اتصال نامعتبر است."));
}

void TestAccountPolicies::saveBoundsEveryNumber_data()
{
    QTest::addColumn<QList<int>>("given");
    QTest::addColumn<QList<int>>("stored"); // empty when refused
    QTest::addColumn<QString>("error");
    // daily, campaign, min delay, rest after, rest duration, rate max, rate cool-down, route cool-down
    QTest::newRow("within bounds") << QList<int>{100, 50, 30, 10, 600, 5, 120, 7200}
                                   << QList<int>{100, 50, 30, 10, 600, 5, 120, 7200} << QString();
    // Zero is within every range, and a daily capacity of 0 puts no cap on the two numbers that
    // are otherwise held below it.
    QTest::newRow("zero turns limits off")
        << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << QString();
    // The bounds are inclusive: 86400 is a day in seconds and 604800 a week.
    QTest::newRow("upper bounds themselves")
        << QList<int>{1000000, 1000000, 86400, 1000000, 86400, 1000000, 86400, 604800}
        << QList<int>{1000000, 1000000, 86400, 1000000, 86400, 1000000, 86400, 604800} << QString();
    // A number out of range is refused with its label and range, not moved to the nearest bound.
    QTest::newRow("negative daily refused") << QList<int>{-5, 0, 0, 0, 0, 0, 0, 0} << QList<int>{}
                                            << QStringLiteral("مقدار «ظرفیت روزانه» باید بین ۰ و ۱٬۰۰۰٬۰۰۰ باشد.");
    QTest::newRow("delay above a day refused")
        << QList<int>{100, 50, 100000, 10, 600, 5, 120, 7200} << QList<int>{}
        << QStringLiteral("مقدار «حداقل فاصله (ثانیه)» باید بین ۰ و ۸۶٬۴۰۰ باشد.");
    QTest::newRow("route cool-down above a week refused")
        << QList<int>{100, 50, 30, 10, 600, 5, 120, 700000} << QList<int>{}
        << QStringLiteral("مقدار «مدت کنارگذاری مسیر نامعتبر (ثانیه)» باید بین ۰ و ۶۰۴٬۸۰۰ باشد.");
    // The campaign capacity has the daily one as its upper bound when that is above 0: 90 is over
    // 40, and the message names 40 rather than 1000000.
    QTest::newRow("campaign above daily refused") << QList<int>{40, 90, 1, 1, 1, 1, 1, 1} << QList<int>{}
                                                  << QStringLiteral("مقدار «ظرفیت هر کمپین» باید بین ۰ و ۴۰ باشد.");
    // With daily at 0 the same 90 is measured against the general bound and is stored.
    QTest::newRow("campaign free without daily")
        << QList<int>{0, 90, 1, 1, 1, 1, 1, 1} << QList<int>{0, 90, 1, 1, 1, 1, 1, 1} << QString();
    // The operator's "rest after 1000 sends" with 60 a day: once stored as 60 without a word.
    QTest::newRow("rest after above daily refused")
        << QList<int>{60, 60, 1, 1000, 1, 1, 1, 1} << QList<int>{}
        << QStringLiteral("مقدار «استراحت پس از چند ارسال» باید بین ۰ و ۶۰ باشد.");
}

void TestAccountPolicies::saveBoundsEveryNumber()
{
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, stored);
    QFETCH(QString, error);
    // Made before the save, so that a signal can't be missed.
    QSignalSpy changed(f->manager.get(), &AccountManager::dataChanged);
    // The whole policy is kept, so that a refusal which had already stored some of the numbers
    // would show in the comparison below.
    const QJsonObject before = f->manager->accountPolicy(m_bot);
    const QJsonObject p = save(m_bot, given);
    // In the order of the numbers in the data rows; the loop below pairs keys, given values and
    // stored values by index.
    const char *keys[] = {"daily_capacity",
                          "campaign_capacity",
                          "min_delay_seconds",
                          "rest_after_messages",
                          "rest_duration_seconds",
                          "rate_limit_max_events",
                          "rate_limit_cooldown_seconds",
                          "route_failure_cooldown_seconds"};
    if (!error.isEmpty()) {
        QCOMPARE(p[QStringLiteral("ok")].toBool(), false);
        QCOMPARE(p[QStringLiteral("error")].toString(), error);
        QCOMPARE(f->manager->accountPolicy(m_bot), before);
        // The database is new for each row, so the count covers this one save: 0 events after a
        // refusal, 1 after a success.
        QCOMPARE(
            f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE event_type = 'policy_updated'")).toInt(),
            0);
        return;
    }
    // Prints the manager's own error text when a save that should pass is refused.
    QVERIFY2(p[QStringLiteral("ok")].toBool(), qPrintable(p[QStringLiteral("error")].toString()));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(p[QString::fromLatin1(keys[i])].toInt(), stored[i]);
    QCOMPARE(
        f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE event_type = 'policy_updated'")).toInt(), 1);
    // The save announces its change later, from the event loop, so the signal is waited for.
    // wait() sees only signals that arrive while it runs; recordRateLimitEvent() emits directly
    // and is checked by count instead.
    QVERIFY(changed.wait());
}

// The last three rows fix the order of the checks: first the form of the id, then the times, then
// whether the account exists.
void TestAccountPolicies::saveChecksTimesAndAccount_data()
{
    QTest::addColumn<qlonglong>("id");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("result"); // error text, or "from-to" as stored
    QTest::newRow("one-digit hour, padded") << 1LL << " 8:05 "
                                            << "23:59"
                                            << "08:05-23:59";
    // Equal start and end are accepted and stored as given, the hour padded to two digits.
    QTest::newRow("midnight") << 1LL << "0:00"
                              << "00:00"
                              << "00:00-00:00";
    QTest::newRow("hour 24") << 1LL << "24:00"
                             << "23:59"
                             << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("minute 60") << 1LL << "10:60"
                               << "23:59"
                               << "بازه زمانی فعالیت معتبر نیست.";
    // Only the hour may have one digit: 8:05 is taken, 10:5 is not.
    QTest::newRow("one-digit minute") << 1LL << "10:5"
                                      << "23:59"
                                      << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("empty") << 1LL << ""
                           << "23:59"
                           << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("three-digit hour") << 1LL << "008:00"
                                      << "23:59"
                                      << "بازه زمانی فعالیت معتبر نیست.";
    // Both the id and the times are wrong here, and the id is reported.
    QTest::newRow("bad id first") << 0LL << "x"
                                  << "y"
                                  << "شناسه اتصال نامعتبر است.";
    // 99 is a well-formed id with no account; the bad times are reported before the account is
    // looked up.
    QTest::newRow("times before account") << 99LL << "x"
                                          << "y"
                                          << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("unknown account") << 99LL << "08:00"
                                     << "09:00"
                                     << "اتصال پیدا نشد.";
}

void TestAccountPolicies::saveChecksTimesAndAccount()
{
    QFETCH(qlonglong, id);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, result);
    // The rows are built before init() has made the account, so they write 1 for the bot and it is
    // replaced here; 0 and 99 go through unchanged. The numbers are all 1 and within bounds,
    // campaign not above daily, so a refusal can only concern the id, the times or the account.
    const QJsonObject p = save(id == 1 ? m_bot : id, {1, 1, 1, 1, 1, 1, 1, 1}, from, to);
    // The result column holds either a window or an error text, so a row that changes from
    // accepted to refused, or back, fails the comparison in its branch.
    if (p[QStringLiteral("ok")].toBool())
        QCOMPARE(p[QStringLiteral("active_from")].toString() + QLatin1Char('-') +
                     p[QStringLiteral("active_to")].toString(),
                 result);
    else
        QCOMPARE(p[QStringLiteral("error")].toString(), result);
}

void TestAccountPolicies::saveKeepsTheCampaignCounters()
{
    // The text 'x' is no time at all: it can come back only if the save leaves last_sent_at as it
    // was.
    QVERIFY(f->execute({QStringLiteral("UPDATE account_policies SET sent_today = 17, messages_since_rest = 4, "
                                       "rate_limit_events_today = 2, last_sent_at = 'x' WHERE account_id = %1")
                            .arg(m_bot)}));
    // Saved as disabled, so the last part of the text below shows that the save did reach the row.
    QVERIFY(save(m_bot, {10, 10, 10, 5, 10, 3, 10, 10}, QStringLiteral("08:00"), QStringLiteral("20:00"),
                 false)[QStringLiteral("ok")]
                .toBool());
    // One text covers five columns: 17, 4, 2 and x are the values set above, and the final 0 is
    // the new enabled flag.
    QCOMPARE(
        f->value(QStringLiteral("SELECT sent_today || '/' || messages_since_rest || '/' || rate_limit_events_today "
                                "|| '/' || last_sent_at || '/' || enabled FROM account_policies WHERE account_id = %1")
                     .arg(m_bot))
            .toString(),
        QStringLiteral("17/4/2/x/0"));
    // A missing row is made by the save.
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_user)}));
    // The new row takes the numbers of the save: 10 a day, not the default of 60.
    QCOMPARE(save(m_user, {10, 10, 10, 5, 10, 3, 10, 10})[QStringLiteral("daily_capacity")].toInt(), 10);
}

// The first five numbers match the policy written by the test except for one in each row, so each
// outcome has a single cause.
void TestAccountPolicies::editReplansARunningRest_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("restLeftSeconds"); // -1: the rest as it was; 0: ended
    // The rest began 100 s ago with 900 s: 800 s are left.
    QTest::newRow("other limits edited: rest kept") << QList<int>{100, 60, 60, 20, 900, 0, 300, 3600} << -1;
    // A rest after 0 messages means no rests, so the running one ends at once.
    QTest::newRow("rest turned off: ended") << QList<int>{60, 60, 60, 0, 900, 0, 300, 3600} << 0;
    QTest::newRow("no duration: ended") << QList<int>{60, 60, 60, 20, 0, 0, 300, 3600} << 0;
    // 300 s counted from the start 100 s ago leave 200 s.
    QTest::newRow("shorter rest: ends sooner") << QList<int>{60, 60, 60, 20, 300, 0, 300, 3600} << 200;
    // 60 s from the start were over 40 s ago, so nothing is left to wait for.
    QTest::newRow("already over by the new length") << QList<int>{60, 60, 60, 20, 60, 0, 300, 3600} << 0;
    // 3000 s from the start would leave 2900 s; an edit may shorten a running rest but not stretch
    // it, so the 800 s stay.
    QTest::newRow("longer rest: not made longer") << QList<int>{60, 60, 60, 20, 3000, 0, 300, 3600} << -1;
    // The threshold counts for the next rest; raising it from 20 to 40 doesn't call off the one
    // under way.
    QTest::newRow("rest after raised") << QList<int>{60, 60, 60, 40, 900, 0, 300, 3600} << -1;
}

void TestAccountPolicies::editReplansARunningRest()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, restLeftSeconds);
    // Expected times are computed from the fixture's clock and compared to the millisecond, with
    // no tolerance for time passing.
    const qint64 now = f->clock.nowMs();
    const QString restUntil = AccountTime::isoFromMs(now + 800'000);
    // The last send marks the start of the rest: 100 s ago, plus 900 s, gives the stored end 800 s
    // from now.
    QVERIFY(f->execute({QStringLiteral("UPDATE account_policies SET daily_capacity = 60, campaign_capacity = 60, "
                                       "min_delay_seconds = 60, rest_after_messages = 20, rest_duration_seconds = 900, "
                                       "last_sent_at = '%1', rest_until = '%2' WHERE account_id = %3")
                            .arg(AccountTime::isoFromMs(now - 100'000), restUntil)
                            .arg(m_bot)}));
    // The window covers the whole day, as in a new policy, so the edit is about the numbers alone.
    const QJsonObject p = save(m_bot, numbers, QStringLiteral("00:00"), QStringLiteral("23:59"));
    QVERIFY2(p[QStringLiteral("ok")].toBool(), qPrintable(p[QStringLiteral("error")].toString()));
    const QString stored = p[QStringLiteral("rest_until")].toString();
    // A kept rest must have the very same text, an ended one an empty text, and a shortened one
    // the recomputed moment: 200 gives now plus 200000 ms.
    if (restLeftSeconds < 0)
        QCOMPARE(stored, restUntil);
    else if (restLeftSeconds == 0)
        QCOMPARE(stored, QString());
    else
        QCOMPARE(AccountTime::parseIso(stored).toMSecsSinceEpoch(), now + restLeftSeconds * 1000LL);
}

void TestAccountPolicies::rateLimitEvents_data()
{
    QTest::addColumn<int>("maxEvents");
    QTest::addColumn<int>("cooldown");
    QTest::addColumn<QString>("storedDate"); // "today", "yesterday" or a text
    QTest::addColumn<int>("storedCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("untilMidnight");
    QTest::addColumn<int>("cooldownUsed");
    // The 5 events belong to yesterday, so the count starts over at 1 and stays below the maximum
    // of 3.
    QTest::newRow("first of the day") << 3 << 120 << "yesterday" << 5 << 1 << false << 120;
    QTest::newRow("counts up") << 3 << 120 << "today" << 1 << 2 << false << 120;
    // 2 stored plus this one make 3, which reaches the maximum: the account is held until midnight
    // instead of for 120 s.
    QTest::newRow("maximum reached") << 3 << 120 << "today" << 2 << 3 << true << 120;
    // A maximum of 0 switches the daily limit off, so even the 51st event brings just the 60 s
    // cool-down.
    QTest::newRow("no maximum") << 0 << 60 << "today" << 50 << 51 << false << 60;
    // A negative maximum counts as 0, that is, no limit.
    QTest::newRow("negative maximum") << -4 << 60 << "today" << 50 << 51 << false << 60;
    // 100000 s are cut to one day, 86400 s.
    QTest::newRow("cool-down bounded") << 0 << 100000 << "" << 0 << 1 << false << 86400;
    // A negative cool-down becomes 0, so the hold ends at the moment of the event.
    QTest::newRow("negative cool-down") << 0 << -10 << "today" << 0 << 1 << false << 0;
}

void TestAccountPolicies::rateLimitEvents()
{
    QFETCH(int, maxEvents);
    QFETCH(int, cooldown);
    QFETCH(QString, storedDate);
    QFETCH(int, storedCount);
    QFETCH(int, count);
    QFETCH(bool, untilMidnight);
    QFETCH(int, cooldownUsed);
    // The event's day is the local calendar day, not the UTC one, so the dates here are built from
    // local time.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(f->clock.nowMs()).toLocalTime();
    const QString date = storedDate == QLatin1String("today") ? now.date().toString(QStringLiteral("yyyy-MM-dd"))
                         : storedDate == QLatin1String("yesterday")
                             ? now.date().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))
                             : storedDate;
    // Written past saveAccountPolicy(), so that the row can hold numbers such as -4 or 100000,
    // which the manager has to bound when it uses them.
    QVERIFY(f->execute({QStringLiteral("UPDATE account_policies SET rate_limit_max_events = %1, "
                                       "rate_limit_cooldown_seconds = %2, rate_limit_events_date = '%3', "
                                       "rate_limit_events_today = %4 WHERE account_id = %5")
                            .arg(maxEvents)
                            .arg(cooldown)
                            .arg(date)
                            .arg(storedCount)
                            .arg(m_user)}));
    QSignalSpy changed(f->manager.get(), &AccountManager::dataChanged);
    const QJsonObject p = f->manager->recordRateLimitEvent(m_user, QStringLiteral("FLOOD"));
    QVERIFY(p[QStringLiteral("ok")].toBool());
    QCOMPARE(changed.count(), 1); // directly, not coalesced
    QCOMPARE(p[QStringLiteral("rate_limit_events_today")].toInt(), count);
    QCOMPARE(p[QStringLiteral("rate_limit_events_date")].toString(), now.date().toString(QStringLiteral("yyyy-MM-dd")));
    // The milliseconds must be parsed too, or the exact comparison below could be off by part of a
    // second.
    const QDateTime until = QDateTime::fromString(p[QStringLiteral("rate_limit_until")].toString(), Qt::ISODateWithMs);
    QVERIFY(until.isValid());
    // Midnight is the start of the next local day; otherwise the hold is the bounded cool-down
    // added to the clock.
    const QDateTime expected = untilMidnight ? QDateTime(now.date().addDays(1), QTime(0, 0))
                                             : QDateTime::fromMSecsSinceEpoch(f->clock.nowMs() + cooldownUsed * 1000LL);
    QCOMPARE(until.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    // The event logs the values as used: a maximum of -4 appears as 0. The cool-down is logged
    // even when the hold runs to midnight, and the caller's text follows the semicolon.
    QCOMPARE(f->value(QStringLiteral("SELECT detail FROM account_events WHERE event_type = 'rate_limit'")).toString(),
             QStringLiteral("events_today=%1,max=%2,cooldown_seconds=%3,until=%4; FLOOD")
                 .arg(count)
                 .arg(qMax(0, maxEvents))
                 .arg(cooldownUsed)
                 .arg(p[QStringLiteral("rate_limit_until")].toString()));
}

void TestAccountPolicies::rateLimitRefusals()
{
    QCOMPARE(f->manager->recordRateLimitEvent(-1, QString())[QStringLiteral("error")].toString(),
             QStringLiteral("شناسه اتصال نامعتبر است."));
    // The account is still there; only its policy row is gone, which has its own message.
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_user)}));
    QCOMPARE(f->manager->recordRateLimitEvent(m_user, QString())[QStringLiteral("error")].toString(),
             QStringLiteral("سیاست محدودیت نرخ این اتصال پیدا نشد."));
    // A refused call leaves no event behind.
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE event_type = 'rate_limit'")).toInt(),
             0);
}

void TestAccountPolicies::endpoints()
{
    // Endpoints can be stored only for contacts the campaign schema knows; endpointRefusals()
    // doesn't create this table and gets a database error. Contact 2 stays without endpoints for
    // the empty read below.
    QVERIFY(f->execute({QStringLiteral("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY)"),
                        QStringLiteral("INSERT INTO campaign_contacts (id) VALUES (1), (2)")}));
    // Id 0 makes a new account. Its name sorts before the fixture's bot, which the order of the
    // list below depends on.
    const qint64 second =
        f->manager->saveBotAccount(0, QStringLiteral("another"), QStringLiteral("t2"))[QStringLiteral("id")]
            .toInteger();
    // The spaces around the chat id are trimmed: the list below shows it as chat-a.
    const QJsonObject first = f->manager->setContactEndpoint(1, m_bot, QStringLiteral(" chat-a "));
    QVERIFY2(first[QStringLiteral("ok")].toBool(), qPrintable(first[QStringLiteral("error")].toString()));
    QVERIFY(f->manager->setContactEndpoint(1, second, QStringLiteral("chat-x"))[QStringLiteral("ok")].toBool());
    // A new chat id on the same account replaces the active one; the old one stays inactive.
    const QJsonObject replaced = f->manager->setContactEndpoint(1, m_bot, QStringLiteral("chat-b"));
    // A higher id shows that a row was added and the first one was not overwritten.
    QVERIFY(replaced[QStringLiteral("id")].toInteger() > first[QStringLiteral("id")].toInteger());
    QJsonArray list = f->manager->contactEndpoints(1);
    // Two rows of the first bot and one of the second: inactive endpoints are listed too.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)[QStringLiteral("account_name")].toString(), QStringLiteral("another")); // by account name
    QStringList states;
    for (const QJsonValue &row : list)
        states << row[QStringLiteral("remote_chat_id")].toString() + QLatin1Char('=') +
                      row[QStringLiteral("status")].toString();
    // The replacement touched only the first bot's endpoint: chat-x of the other account is still
    // active. Within one account the older row comes first.
    QCOMPARE(states, (QStringList{QStringLiteral("chat-x=active"), QStringLiteral("chat-a=inactive"),
                                  QStringLiteral("chat-b=active")}));
    // Setting the old one again reactivates that row rather than adding one.
    const QJsonObject again = f->manager->setContactEndpoint(1, m_bot, QStringLiteral("chat-a"));
    QCOMPARE(again[QStringLiteral("id")].toInteger(), first[QStringLiteral("id")].toInteger());
    // An account has one active endpoint per contact, so bringing chat-a back puts chat-b aside.
    QCOMPARE(
        f->value(QStringLiteral("SELECT status FROM contact_endpoints WHERE remote_chat_id = 'chat-b'")).toString(),
        QStringLiteral("inactive"));
    // A contact without endpoints and an invalid id both read as an empty list.
    QCOMPARE(f->manager->contactEndpoints(2), QJsonArray());
    QCOMPARE(f->manager->contactEndpoints(0), QJsonArray());
    // The account in use cannot be deleted while its endpoints stay.
    QVERIFY(!f->manager->deleteAccount(m_bot));
    // The first removal deletes the row; the second finds nothing and answers false, as does id 0.
    QVERIFY(f->manager->removeContactEndpoint(again[QStringLiteral("id")].toInteger()));
    QVERIFY(!f->manager->removeContactEndpoint(again[QStringLiteral("id")].toInteger()));
    QVERIFY(!f->manager->removeContactEndpoint(0));
    // Of the three rows chat-x and chat-b are left; removing the active endpoint takes no other
    // row along.
    QCOMPARE(f->manager->contactEndpoints(1).size(), 2);
}

void TestAccountPolicies::endpointRefusals()
{
    const QString required = QStringLiteral("مخاطب، اتصال و شناسه چت الزامی هستند.");
    QCOMPARE(f->manager->setContactEndpoint(0, m_bot, QStringLiteral("c"))[QStringLiteral("error")].toString(),
             required);
    QCOMPARE(f->manager->setContactEndpoint(1, 0, QStringLiteral("c"))[QStringLiteral("error")].toString(), required);
    // The chat id is checked after trimming, so spaces alone count as missing.
    QCOMPARE(f->manager->setContactEndpoint(1, m_bot, QStringLiteral("  "))[QStringLiteral("error")].toString(),
             required);
    QCOMPARE(f->manager->setContactEndpoint(1, m_user, QStringLiteral("c"))[QStringLiteral("error")].toString(),
             QStringLiteral("انتساب شناسه مخاطب در کمپین\u200cهای فعلی فقط برای ربات\u200cهای Bot API مجاز است."));
    // A contact the campaign schema does not know fails with the database's own text.
    const QJsonObject orphan = f->manager->setContactEndpoint(5, m_bot, QStringLiteral("c"));
    QCOMPARE(orphan[QStringLiteral("ok")].toBool(), false);
    // The wording belongs to the database, so it is only required not to be empty.
    QVERIFY(!orphan[QStringLiteral("error")].toString().isEmpty());
    // None of the five calls left a row.
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM contact_endpoints")).toInt(), 0);
}

// Runs without a display but with an event loop, which the wait for dataChanged needs. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAccountPolicies)
#include "tst_accountpolicies.moc"
