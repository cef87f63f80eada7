#include "database/pacedreads.h"
#include "support/database/databasefixtures.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <atomic>

using namespace DatabaseFixtures;

namespace {

// A file of a table of about 4 MB (pages of 4 KiB), the start's check reads every page of.
QStringList filledTable()
{
    return {QStringLiteral("PRAGMA page_size = 4096"),
            QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, payload BLOB)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO rows(payload) SELECT randomblob(2000) FROM n"),
            QStringLiteral("CREATE INDEX rows_payload ON rows(substr(payload, 1, 8))")};
}

// Overwrites a page in the middle of the file with noise: damage SQLite's quick check finds.
bool damagePage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 pages = file.size() / 4096;
    return file.seek((pages / 2) * 4096 + 8) && file.write(QByteArray(2000, '\x5a')) == 2000;
}

// The verdict of PRAGMA quick_check on the file, through the paced file system when paced.
QString quickCheck(const QString &path, bool paced, QString *error)
{
    const QString name = QUuid::createUuid().toString();
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (paced) {
            db.setDatabaseName(Db::PacedReads::uriFor(path));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        } else {
            db.setDatabaseName(path);
        }
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA quick_check")) && query.next())
                verdict = query.value(0).toString();
            else
                *error = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

} // namespace

class TestPacedReads : public QObject
{
    Q_OBJECT

private slots:
    void sameVerdictAsUnpaced_data();
    void sameVerdictAsUnpaced();
    void stopEndsAPacedCheck();
};

void TestPacedReads::sameVerdictAsUnpaced_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("healthy file") << false;
    QTest::newRow("a page overwritten") << true;
}

// The pace changes when pages are read, never what is read: the start's check answers as SQLite
// does on the file itself, for a sound file and for a damaged one.
void TestPacedReads::sameVerdictAsUnpaced()
{
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paced file.db"));
    QString error;
    QVERIFY2(execute(path, filledTable(), &error), qPrintable(error));
    if (damaged)
        QVERIFY(damagePage(path));
    const QString unpaced = quickCheck(path, false, &error);
    QVERIFY2(!unpaced.isEmpty(), qPrintable(error));
    QCOMPARE(unpaced == QLatin1String("ok"), !damaged);
    const std::atomic<bool> stop{false};
    const Db::PacedReads::Pace pace(0.5, stop);
    QCOMPARE(quickCheck(path, true, &error), unpaced);
}

// A check paced to a thousandth of a core would take many seconds on this file; the stop flag
// (set before a restore or when the program ends) makes its reads fail, so the check ends at once
// and passes nothing it did not read.
void TestPacedReads::stopEndsAPacedCheck()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    QString error;
    QVERIFY2(execute(path, filledTable(), &error), qPrintable(error));
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    QString verdict = QStringLiteral("not run");
    QString checkError;
    QScopedPointer<QThread> check(QThread::create([&] {
        const Db::PacedReads::Pace pace(0.001, stop);
        started = true;
        verdict = quickCheck(path, true, &checkError);
    }));
    check->start();
    QTRY_VERIFY(started.load());
    stop = true;
    QTRY_VERIFY(check->isFinished());
    // Pages it could not read are no "ok" (SQLite lists them, or the statement fails).
    QVERIFY2(verdict != QLatin1String("ok"), qPrintable(verdict));
}

QTEST_GUILESS_MAIN(TestPacedReads)
#include "tst_pacedreads.moc"
