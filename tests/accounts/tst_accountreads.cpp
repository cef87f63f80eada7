/*
 * Breaks the tables behind the manager's list reads and checks that a failure can be told from an
 * empty result. init() fills a new database with known rows, read() maps a name from the data
 * table to one of three manager calls, and the main test reads before, during and after a table is
 * renamed away. The other tests cover ids that match nothing, a closed database and the
 * diagnostics of a single account.
 */
#include "accountfixture.h"

#include <QtTest>

// The list reads the accounts page shows: a healthy table gives its rows, an empty one no rows,
// and a table that cannot be read an error, never an empty list.
class TestAccountReads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readGivesRowsOrError_data();
    void readGivesRowsOrError();
    void nothingToReadIsNoError();
    void diagnosticsTellAFailedReadFromAMissingAccount();

private:
    QJsonObject read(const QString &which) const;

    std::unique_ptr<AccountFixture> f;
    qint64 m_bot = 0;
    qint64 m_user = 0;
    // An arbitrary contact id; init() inserts it so that an endpoint can be stored for it.
    qint64 m_contact = 41;
};

void TestAccountReads::init()
{
    f = std::make_unique<AccountFixture>();
    QVERIFY(f->open());
    m_bot = f->addBot();
    m_user = f->addUser();
    QVERIFY(m_bot > 0 && m_user > 0);
    QVERIFY(f->execute({QStringLiteral("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY)"),
                        QStringLiteral("INSERT INTO campaign_contacts (id) VALUES (%1)").arg(m_contact)}));
    // The single endpoint of the contact, counted by the endpoints row.
    QVERIFY(f->manager->setContactEndpoint(m_contact, m_bot, QStringLiteral("b0chat"))[QStringLiteral("ok")].toBool());
    // Together with the event written when the account was made, this gives the user two events.
    QVERIFY(f->execute({QStringLiteral("INSERT INTO account_events(account_id, event_type, detail, created_at) "
                                       "VALUES (%1, 'login_started', 'x', '2026-01-01T00:00:00.000Z')")
                            .arg(m_user)}));
}

void TestAccountReads::cleanup()
{
    f.reset();
}

QJsonObject TestAccountReads::read(const QString &which) const
{
    if (which == QLatin1String("accounts"))
        return f->manager->readAccounts();
    if (which == QLatin1String("endpoints"))
        return f->manager->readContactEndpoints(m_contact);
    // Any other name ends here, so a misspelt one in the data table would read events without a
    // complaint. The 40 is well above the two events there are.
    return f->manager->readUserConnectionEvents(m_user, 40);
}

void TestAccountReads::readGivesRowsOrError_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");
    // Two rows: the bot and the user made by init().
    QTest::newRow("accounts") << "accounts"
                              << "communication_accounts" << 2
                              << QStringLiteral("فهرست اتصال\u200cها خوانده نشد؛ پایگاه داده را بررسی کنید.");
    QTest::newRow("endpoints") << "endpoints"
                               << "contact_endpoints" << 1
                               << QStringLiteral("تخصیص\u200cهای این مخاطب خوانده نشد؛ پایگاه داده را بررسی کنید.");
    // The account's own creation is an event too.
    QTest::newRow("connection events") << "events"
                                       << "account_events" << 2
                                       << QStringLiteral("تاریخچه اتصال خوانده نشد؛ پایگاه داده را بررسی کنید.");
}

void TestAccountReads::readGivesRowsOrError()
{
    QFETCH(QString, which);
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(QString, error);

    // Read once while the table is whole, so that the failure below can only come from the rename.
    const QJsonObject healthy = read(which);
    QVERIFY(healthy.value(QStringLiteral("ok")).toBool());
    QCOMPARE(healthy.value(QStringLiteral("rows")).toArray().size(), rows);

    // Another connection takes the table away: the read fails and says so.
    QVERIFY(f->execute({QStringLiteral("ALTER TABLE %1 RENAME TO gone_%1").arg(table)}));
    const QJsonObject broken = read(which);
    QCOMPARE(broken.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(broken.value(QStringLiteral("error")).toString(), error);
    // There must be no rows key at all, or a caller that looks only at the rows would show a
    // failed read as an empty list.
    QVERIFY(!broken.contains(QStringLiteral("rows")));

    // With the table back, the same manager reads it again without being reattached: a failed read
    // is not remembered.
    QVERIFY(f->execute({QStringLiteral("ALTER TABLE gone_%1 RENAME TO %1").arg(table)}));
    QCOMPARE(read(which).value(QStringLiteral("rows")).toArray().size(), rows);
}

void TestAccountReads::nothingToReadIsNoError()
{
    // No contact and no account: an empty list, not a failure.
    for (const QJsonObject &answer :
         {f->manager->readContactEndpoints(0), f->manager->readContactEndpoints(999),
          f->manager->readUserConnectionEvents(0, 40), f->manager->readUserConnectionEvents(999, 40)}) {
        // The ids 0 and 999 are treated alike: neither an invalid nor an unknown id is an error
        // for these reads.
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(answer.value(QStringLiteral("rows")).toArray().isEmpty());
    }
    // A closed database is a failure.
    f->manager->reattachDatabase(QSqlDatabase());
    // The ids are valid ones here, so the missing database alone causes the failures.
    QCOMPARE(f->manager->readAccounts().value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(f->manager->readContactEndpoints(m_contact).value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(f->manager->readUserConnectionEvents(m_user, 40).value(QStringLiteral("ok")).toBool(), false);
}

void TestAccountReads::diagnosticsTellAFailedReadFromAMissingAccount()
{
    // Succeeds first, so that the same call failing below is down to the renamed table.
    QVERIFY(f->manager->userConnectionDiagnostics(m_user).value(QStringLiteral("ok")).toBool());
    const QString missing = QStringLiteral("حساب پیدا نشد.");
    // The bot exists but is not a user account, so the diagnostics report it as not found.
    QCOMPARE(f->manager->userConnectionDiagnostics(m_bot).value(QStringLiteral("error")).toString(), missing);
    QVERIFY(f->execute({QStringLiteral("ALTER TABLE communication_accounts RENAME TO gone_accounts")}));
    const QJsonObject broken = f->manager->userConnectionDiagnostics(m_user);
    QCOMPARE(broken.value(QStringLiteral("ok")).toBool(), false);
    // An unreadable table must not give the not-found text, which would tell the operator that an
    // existing account is gone.
    QCOMPARE(broken.value(QStringLiteral("error")).toString(),
             QStringLiteral("وضعیت اتصال خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

QTEST_GUILESS_MAIN(TestAccountReads)
#include "tst_accountreads.moc"
