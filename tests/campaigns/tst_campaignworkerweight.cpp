// The contact book's long works and the approval run on threads that give way to the window's
// thread: each is seen, while it waits for the file's write lock, on a thread of its own at a
// lower scheduling weight than the thread that started it, and still does its work once the
// lock is free.
#include "base/clock.h"
#include "campaignfixture.h"
#include "support/database/databasefixtures.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int niceOf(int tid)
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, id_t(tid));
    return errno == 0 ? value : INT_MIN;
}

int thisThread()
{
    return int(syscall(SYS_gettid));
}

// A thread started since `before` whose weight is below the one of this thread.
bool lowerThreadStartedSince(const QSet<int> &before)
{
    const int own = niceOf(thisThread());
    for (const int tid : threadsOfThisProcess()) {
        if (!before.contains(tid) && niceOf(tid) > own)
            return true;
    }
    return false;
}

} // namespace

class TestCampaignWorkerWeight : public QObject
{
    Q_OBJECT

private slots:
    void longWorkGivesWayToTheWindow_data();
    void longWorkGivesWayToTheWindow();
};

void TestCampaignWorkerWeight::longWorkGivesWayToTheWindow_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("contacts file import") << QStringLiteral("import");
    QTest::newRow("deletion of every contact") << QStringLiteral("delete");
    QTest::newRow("select all") << QStringLiteral("activate");
    QTest::newRow("approval") << QStringLiteral("approval");
}

void TestCampaignWorkerWeight::longWorkGivesWayToTheWindow()
{
    QFETCH(QString, work);
    CampaignFixture f;
    QVERIFY(f.open());
    f.manager->setAccountManager(f.accounts.get());
    QVERIFY(f.addReadyBot(QStringLiteral("Bot")) > 0);
    const qint64 campaign = f.addDraft(QStringLiteral("سلام {name}"));
    QVERIFY(campaign > 0);
    for (int i = 0; i < 20; ++i) {
        const qint64 contact = f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0c%1").arg(i));
        QVERIFY(contact > 0);
        if (work == QLatin1String("approval"))
            QVERIFY(f.select(campaign, contact));
    }
    const QString csv = QDir(QFileInfo(f.databasePath()).path()).filePath(QStringLiteral("contacts.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,phone\n");
        for (int i = 0; i < 20; ++i)
            file.write(QStringLiteral("N%1,+98912%2\n").arg(i).arg(1000000 + i).toUtf8());
    }
    // The workers wait for the lock as long as they do in the program.
    TimeScale::setFactor(1.0);
    const QSet<int> before = threadsOfThisProcess();
    WriteLockHolder lock(f.databasePath());
    QVERIFY(lock.isHolding());

    QSignalSpy contactWork(f.manager.get(), &CampaignManager::contactWorkFinished);
    QSignalSpy approval(f.manager.get(), &CampaignManager::approvalFinished);
    if (work == QLatin1String("import"))
        QVERIFY(f.manager->startContactsCsvImport(csv, true).value(QStringLiteral("started")).toBool());
    else if (work == QLatin1String("delete"))
        QVERIFY(f.manager->startDeleteAllContacts().value(QStringLiteral("started")).toBool());
    else if (work == QLatin1String("activate"))
        QVERIFY(f.manager->requestBulkActivateCampaignAudience(campaign).value(QStringLiteral("started")).toBool());
    else
        QVERIFY(f.manager->startApproval(campaign, -1));

    QTRY_VERIFY_WITH_TIMEOUT(lowerThreadStartedSince(before), 8000);
    lock.release();
    QSignalSpy &finished = work == QLatin1String("approval") ? approval : contactWork;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY2(finished.first().at(1).toJsonObject().value(QStringLiteral("ok")).toBool(),
             QJsonDocument(finished.first().at(1).toJsonObject()).toJson().constData());
}

QTEST_GUILESS_MAIN(TestCampaignWorkerWeight)
#include "tst_campaignworkerweight.moc"
