#include "accountfixture.h"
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
    void saveBoundsEveryNumber_data();
    void saveBoundsEveryNumber();
    void saveChecksTimesAndAccount_data();
    void saveChecksTimesAndAccount();
    void saveKeepsTheCampaignCounters();
    void rateLimitEvents_data();
    void rateLimitEvents();
    void rateLimitRefusals();
    void endpoints();
    void endpointRefusals();

private:
    QJsonObject save(qint64 id, QList<int> numbers, const QString &from = QStringLiteral("08:00"),
                     const QString &to = QStringLiteral("22:30"), bool enabled = true);

    std::unique_ptr<AccountFixture> f;
    qint64 m_bot = 0;
    qint64 m_user = 0;
};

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
    QCOMPARE(p.keys().size(), 20);
}

void TestAccountPolicies::policyRefusals()
{
    QCOMPARE(f->manager->accountPolicy(0)[QStringLiteral("error")].toString(),
             QStringLiteral("شناسه اتصال نامعتبر است."));
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_bot)}));
    QCOMPARE(f->manager->accountPolicy(m_bot)[QStringLiteral("error")].toString(),
             QStringLiteral("سیاست ارسال این اتصال پیدا نشد."));
    f->manager->reattachDatabase(QSqlDatabase());
    QCOMPARE(f->manager->accountPolicy(m_user)[QStringLiteral("error")].toString(),
             QStringLiteral("شناسه اتصال نامعتبر است."));
}

void TestAccountPolicies::saveBoundsEveryNumber_data()
{
    QTest::addColumn<QList<int>>("given");
    QTest::addColumn<QList<int>>("stored");
    // daily, campaign, min delay, rest after, rest duration, rate max, rate cool-down, route cool-down
    QTest::newRow("within bounds") << QList<int>{100, 50, 30, 10, 600, 5, 120, 7200}
                                   << QList<int>{100, 50, 30, 10, 600, 5, 120, 7200};
    QTest::newRow("below one becomes zero")
        << QList<int>{-5, 0, -1, -9, 0, -3, -1, -2} << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("upper bounds") << QList<int>{2000000, 2000000, 100000, 5000000, 90000, 2000000, 90000, 700000}
                                  << QList<int>{1000000, 1000000, 86400, 1000000, 86400, 1000000, 86400, 604800};
    QTest::newRow("campaign within daily")
        << QList<int>{40, 90, 1, 1, 1, 1, 1, 1} << QList<int>{40, 40, 1, 1, 1, 1, 1, 1};
    QTest::newRow("campaign free without daily")
        << QList<int>{0, 90, 1, 1, 1, 1, 1, 1} << QList<int>{0, 90, 1, 1, 1, 1, 1, 1};
    QTest::newRow("rest after within daily")
        << QList<int>{30, 10, 1, 45, 1, 1, 1, 1} << QList<int>{30, 10, 1, 30, 1, 1, 1, 1};
}

void TestAccountPolicies::saveBoundsEveryNumber()
{
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, stored);
    QSignalSpy changed(f->manager.get(), &AccountManager::dataChanged);
    const QJsonObject p = save(m_bot, given);
    QVERIFY2(p[QStringLiteral("ok")].toBool(), qPrintable(p[QStringLiteral("error")].toString()));
    const char *keys[] = {"daily_capacity",
                          "campaign_capacity",
                          "min_delay_seconds",
                          "rest_after_messages",
                          "rest_duration_seconds",
                          "rate_limit_max_events",
                          "rate_limit_cooldown_seconds",
                          "route_failure_cooldown_seconds"};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(p[QString::fromLatin1(keys[i])].toInt(), stored[i]);
    QCOMPARE(
        f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE event_type = 'policy_updated'")).toInt(), 1);
    QVERIFY(changed.wait());
}

void TestAccountPolicies::saveChecksTimesAndAccount_data()
{
    QTest::addColumn<qlonglong>("id");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("result"); // error text, or "from-to" as stored
    QTest::newRow("one-digit hour, padded") << 1LL << " 8:05 "
                                            << "23:59"
                                            << "08:05-23:59";
    QTest::newRow("midnight") << 1LL << "0:00"
                              << "00:00"
                              << "00:00-00:00";
    QTest::newRow("hour 24") << 1LL << "24:00"
                             << "23:59"
                             << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("minute 60") << 1LL << "10:60"
                               << "23:59"
                               << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("one-digit minute") << 1LL << "10:5"
                                      << "23:59"
                                      << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("empty") << 1LL << ""
                           << "23:59"
                           << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("three-digit hour") << 1LL << "008:00"
                                      << "23:59"
                                      << "بازه زمانی فعالیت معتبر نیست.";
    QTest::newRow("bad id first") << 0LL << "x"
                                  << "y"
                                  << "شناسه اتصال نامعتبر است.";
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
    const QJsonObject p = save(id == 1 ? m_bot : id, {1, 1, 1, 1, 1, 1, 1, 1}, from, to);
    if (p[QStringLiteral("ok")].toBool())
        QCOMPARE(p[QStringLiteral("active_from")].toString() + QLatin1Char('-') +
                     p[QStringLiteral("active_to")].toString(),
                 result);
    else
        QCOMPARE(p[QStringLiteral("error")].toString(), result);
}

void TestAccountPolicies::saveKeepsTheCampaignCounters()
{
    QVERIFY(f->execute({QStringLiteral("UPDATE account_policies SET sent_today = 17, messages_since_rest = 4, "
                                       "rate_limit_events_today = 2, last_sent_at = 'x' WHERE account_id = %1")
                            .arg(m_bot)}));
    QVERIFY(save(m_bot, {10, 10, 10, 5, 10, 3, 10, 10}, QStringLiteral("08:00"), QStringLiteral("20:00"),
                 false)[QStringLiteral("ok")]
                .toBool());
    QCOMPARE(
        f->value(QStringLiteral("SELECT sent_today || '/' || messages_since_rest || '/' || rate_limit_events_today "
                                "|| '/' || last_sent_at || '/' || enabled FROM account_policies WHERE account_id = %1")
                     .arg(m_bot))
            .toString(),
        QStringLiteral("17/4/2/x/0"));
    // A missing row is made by the save.
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_user)}));
    QCOMPARE(save(m_user, {10, 10, 10, 5, 10, 3, 10, 10})[QStringLiteral("daily_capacity")].toInt(), 10);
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
    QTest::newRow("first of the day") << 3 << 120 << "yesterday" << 5 << 1 << false << 120;
    QTest::newRow("counts up") << 3 << 120 << "today" << 1 << 2 << false << 120;
    QTest::newRow("maximum reached") << 3 << 120 << "today" << 2 << 3 << true << 120;
    QTest::newRow("no maximum") << 0 << 60 << "today" << 50 << 51 << false << 60;
    QTest::newRow("negative maximum") << -4 << 60 << "today" << 50 << 51 << false << 60;
    QTest::newRow("cool-down bounded") << 0 << 100000 << "" << 0 << 1 << false << 86400;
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
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(f->clock.nowMs()).toLocalTime();
    const QString date = storedDate == QLatin1String("today") ? now.date().toString(QStringLiteral("yyyy-MM-dd"))
                         : storedDate == QLatin1String("yesterday")
                             ? now.date().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))
                             : storedDate;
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
    const QDateTime until = QDateTime::fromString(p[QStringLiteral("rate_limit_until")].toString(), Qt::ISODateWithMs);
    QVERIFY(until.isValid());
    const QDateTime expected = untilMidnight ? QDateTime(now.date().addDays(1), QTime(0, 0))
                                             : QDateTime::fromMSecsSinceEpoch(f->clock.nowMs() + cooldownUsed * 1000LL);
    QCOMPARE(until.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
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
    QVERIFY(f->execute({QStringLiteral("DELETE FROM account_policies WHERE account_id = %1").arg(m_user)}));
    QCOMPARE(f->manager->recordRateLimitEvent(m_user, QString())[QStringLiteral("error")].toString(),
             QStringLiteral("سیاست محدودیت نرخ این اتصال پیدا نشد."));
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM account_events WHERE event_type = 'rate_limit'")).toInt(),
             0);
}

void TestAccountPolicies::endpoints()
{
    QVERIFY(f->execute({QStringLiteral("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY)"),
                        QStringLiteral("INSERT INTO campaign_contacts (id) VALUES (1), (2)")}));
    const qint64 second =
        f->manager->saveBotAccount(0, QStringLiteral("another"), QStringLiteral("t2"))[QStringLiteral("id")]
            .toInteger();
    const QJsonObject first = f->manager->setContactEndpoint(1, m_bot, QStringLiteral(" chat-a "));
    QVERIFY2(first[QStringLiteral("ok")].toBool(), qPrintable(first[QStringLiteral("error")].toString()));
    QVERIFY(f->manager->setContactEndpoint(1, second, QStringLiteral("chat-x"))[QStringLiteral("ok")].toBool());
    // A new chat id on the same account replaces the active one; the old one stays inactive.
    const QJsonObject replaced = f->manager->setContactEndpoint(1, m_bot, QStringLiteral("chat-b"));
    QVERIFY(replaced[QStringLiteral("id")].toInteger() > first[QStringLiteral("id")].toInteger());
    QJsonArray list = f->manager->contactEndpoints(1);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)[QStringLiteral("account_name")].toString(), QStringLiteral("another")); // by account name
    QStringList states;
    for (const QJsonValue &row : list)
        states << row[QStringLiteral("remote_chat_id")].toString() + QLatin1Char('=') +
                      row[QStringLiteral("status")].toString();
    QCOMPARE(states, (QStringList{QStringLiteral("chat-x=active"), QStringLiteral("chat-a=inactive"),
                                  QStringLiteral("chat-b=active")}));
    // Setting the old one again reactivates that row rather than adding one.
    const QJsonObject again = f->manager->setContactEndpoint(1, m_bot, QStringLiteral("chat-a"));
    QCOMPARE(again[QStringLiteral("id")].toInteger(), first[QStringLiteral("id")].toInteger());
    QCOMPARE(
        f->value(QStringLiteral("SELECT status FROM contact_endpoints WHERE remote_chat_id = 'chat-b'")).toString(),
        QStringLiteral("inactive"));
    QCOMPARE(f->manager->contactEndpoints(2), QJsonArray());
    QCOMPARE(f->manager->contactEndpoints(0), QJsonArray());
    // The account in use cannot be deleted while its endpoints stay.
    QVERIFY(!f->manager->deleteAccount(m_bot));
    QVERIFY(f->manager->removeContactEndpoint(again[QStringLiteral("id")].toInteger()));
    QVERIFY(!f->manager->removeContactEndpoint(again[QStringLiteral("id")].toInteger()));
    QVERIFY(!f->manager->removeContactEndpoint(0));
    QCOMPARE(f->manager->contactEndpoints(1).size(), 2);
}

void TestAccountPolicies::endpointRefusals()
{
    const QString required = QStringLiteral("مخاطب، اتصال و شناسه چت الزامی هستند.");
    QCOMPARE(f->manager->setContactEndpoint(0, m_bot, QStringLiteral("c"))[QStringLiteral("error")].toString(),
             required);
    QCOMPARE(f->manager->setContactEndpoint(1, 0, QStringLiteral("c"))[QStringLiteral("error")].toString(), required);
    QCOMPARE(f->manager->setContactEndpoint(1, m_bot, QStringLiteral("  "))[QStringLiteral("error")].toString(),
             required);
    QCOMPARE(f->manager->setContactEndpoint(1, m_user, QStringLiteral("c"))[QStringLiteral("error")].toString(),
             QStringLiteral("انتساب شناسه مخاطب در کمپین\u200cهای فعلی فقط برای ربات\u200cهای Bot API مجاز است."));
    // A contact the campaign schema does not know fails with the database's own text.
    const QJsonObject orphan = f->manager->setContactEndpoint(5, m_bot, QStringLiteral("c"));
    QCOMPARE(orphan[QStringLiteral("ok")].toBool(), false);
    QVERIFY(!orphan[QStringLiteral("error")].toString().isEmpty());
    QCOMPARE(f->value(QStringLiteral("SELECT COUNT(*) FROM contact_endpoints")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestAccountPolicies)
#include "tst_accountpolicies.moc"
