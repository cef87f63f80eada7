// The members CSV read and written on a worker: the same file as the export of the member
// list's JSON rows, an export stopped half-way that leaves nothing behind, and the exporter's
// progress and outcome as the window sees them.
#include "members/faultyexportfiles.h"
#include "members/fileexporter.h"
#include "members/memberscsv.h"
#include "support/database/botdatabase.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

const QString kChat = QStringLiteral("g0export01");

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMembersCsv : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<BotDatabase> m_db;

    QString target(const QString &name) const { return m_env->root() + QStringLiteral("/out/") + name; }
    QStringList filesOut() const { return QDir(m_env->root() + QStringLiteral("/out")).entryList(QDir::Files); }

    // `members` members whose names and user names are written the way people write them.
    void seedMembers(int members)
    {
        QVERIFY(m_db->db().ensureGroupExists(kChat));
        QVERIFY(m_db->exec(
            QStringLiteral(
                "INSERT INTO users (user_id, first_name, last_name, username, title) WITH RECURSIVE "
                "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT printf('u0%06d', i), "
                "CASE i % 4 WHEN 0 THEN 'سارا' WHEN 1 THEN 'Omid, Jr.' WHEN 2 THEN '=cmd' ELSE 'Ali \"A\"' END, "
                "'Karimi' || (i % 13), 'user_' || i, CASE WHEN i % 9 = 0 THEN '-VIP' ELSE '' END FROM n"),
            {members}));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_members (chat_id, user_id, role) SELECT ?, user_id, "
                                          "CASE rowid % 5 WHEN 0 THEN 'admin' ELSE 'member' END FROM users"),
                           {kChat}));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_warning_counts (chat_id, user_id, warn_count) "
                                          "SELECT ?, user_id, rowid % 4 FROM users WHERE rowid % 3 = 0"),
                           {kChat}));
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(m_env->isValid());
        QVERIFY(QDir().mkpath(m_env->root() + QStringLiteral("/out")));
        m_db = std::make_unique<BotDatabase>();
        QVERIFY(m_db->isOpen());
    }

    void cleanup()
    {
        m_db.reset();
        m_env.reset();
    }

    // The file is the one the export of getUsersWithRoles' rows writes, byte for byte: texts
    // with commas, quotes and formulas, Persian names, warnings, a sender without a member row
    // and values a broken row holds (a number where a name belongs, a missing name).
    void sameFileAsTheRowsExport()
    {
        seedMembers(40);
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (user_id, first_name) VALUES ('u0sender', 'Zara')")));
        QVERIFY(
            m_db->db().recordMessage(kChat, QStringLiteral("u0sender"), QStringLiteral("text"), QStringLiteral("hi")));
        QVERIFY(m_db->exec(
            QStringLiteral("UPDATE users SET first_name = 42, last_name = NULL WHERE user_id = 'u0000003'")));
        const QString viaRows =
            FileExporter().exportMembersToCsvAtPath(kChat, m_db->db().getUsersWithRoles(kChat), target("rows.csv"));
        QVERIFY(!viaRows.isEmpty());
        std::atomic_bool cancelled{false};
        const MembersCsv::Outcome outcome =
            MembersCsv::write(m_db->path(), kChat, QUrl::fromLocalFile(target("direct")).toString(), cancelled, {});
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.path, target("direct.csv"));
        QCOMPARE(outcome.rows, 41);
        QCOMPARE(bytesOf(outcome.path), bytesOf(viaRows));
    }

    // Stopped half-way (or after its last row), the export writes nothing: no file at the
    // target, a file already there exactly as it was, and no temporary file beside it.
    void cancelledHalfWayWritesNothing_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<bool>("previousFile");
        QTest::newRow("half-way, new file") << 1000 << false;
        QTest::newRow("half-way, replacing a file") << 1000 << true;
        QTest::newRow("at the first report") << 0 << true;
        QTest::newRow("after the last row") << 2000 << false;
    }

    void cancelledHalfWayWritesNothing()
    {
        QFETCH(int, cancelAt);
        QFETCH(bool, previousFile);
        seedMembers(2000);
        const QString path = target("members.csv");
        const QByteArray before("user_id\nkept\n");
        if (previousFile)
            QVERIFY(m_env->writeFile(QStringLiteral("out/members.csv"), before) == path);
        std::atomic_bool cancelled{false};
        QList<qint64> reports;
        const MembersCsv::Outcome outcome =
            MembersCsv::write(m_db->path(), kChat, path, cancelled, [&](qint64 written, qint64 total) {
                QCOMPARE(total, 2000);
                reports.append(written);
                if (written >= cancelAt)
                    cancelled = true;
            });
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.cancelled);
        QVERIFY(outcome.rows >= cancelAt);
        QVERIFY2(cancelAt == 2000 || outcome.rows < 2000, "stopped before the end");
        QCOMPARE(reports.constFirst(), 0);
        QCOMPARE(filesOut(), previousFile ? QStringList{"members.csv"} : QStringList());
        if (previousFile)
            QCOMPARE(bytesOf(path), before);
    }

    // What the window sees: the counts move up to the total, the outcome names the file, and
    // a group without members or a failed open writes nothing and says so.
    void exporterReportsProgressAndOutcome_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<bool>("failOpen");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("empty");
        QTest::newRow("written") << 3000 << false << true << false;
        QTest::newRow("nobody to list") << 0 << false << false << true;
        QTest::newRow("file cannot be opened") << 10 << true << false << false;
    }

    void exporterReportsProgressAndOutcome()
    {
        QFETCH(int, members);
        QFETCH(bool, failOpen);
        QFETCH(bool, ok);
        QFETCH(bool, empty);
        if (members > 0)
            seedMembers(members);
        FaultyExportFiles files;
        if (failOpen) {
            files.failStep = FaultyExportFiles::Step::Open;
            files.failAt = 1;
        }
        FileExporter exporter;
        QSignalSpy finished(&exporter, &FileExporter::membersExportFinished);
        QList<int> written;
        connect(&exporter, &FileExporter::membersExportChanged, this,
                [&] { written.append(exporter.membersExportWritten()); });
        QVERIFY(exporter.startMembersExport(&m_db->db(), kChat, target("m.csv")));
        QVERIFY(exporter.membersExportRunning());
        // One at a time.
        QVERIFY(!exporter.startMembersExport(&m_db->db(), kChat, target("other.csv")));
        QVERIFY(finished.wait());
        QVERIFY(!exporter.membersExportRunning());
        const QJsonObject result = finished.at(0).at(0).toJsonObject();
        QCOMPARE(result.value("ok").toBool(), ok);
        QCOMPARE(result.value("empty").toBool(), empty);
        QCOMPARE(result.value("cancelled").toBool(), false);
        QVERIFY(std::is_sorted(written.cbegin(), written.cend()));
        if (ok) {
            QCOMPARE(result.value("path").toString(), target("m.csv"));
            QCOMPARE(result.value("rows").toInt(), members);
            QCOMPARE(exporter.membersExportWritten(), members);
            QCOMPARE(exporter.membersExportTotal(), members);
            QCOMPARE(bytesOf(target("m.csv")).count('\n'), members + 1);
        } else {
            QCOMPARE(filesOut(), QStringList());
        }
    }

    // Cancel from the window while the worker writes: the outcome says so and no file is left.
    // The worker is held as it opens the file, after the rows were counted, until the cancel is in.
    void exporterCancel()
    {
        seedMembers(3000);
        FaultyExportFiles files;
        files.holdOpens = true;
        FileExporter exporter;
        QSignalSpy finished(&exporter, &FileExporter::membersExportFinished);
        QVERIFY(exporter.startMembersExport(&m_db->db(), kChat, target("m.csv")));
        QTRY_VERIFY(files.isHolding());
        QTRY_COMPARE(exporter.membersExportTotal(), 3000);
        exporter.cancelMembersExport();
        files.resume();
        QVERIFY(finished.wait());
        const QJsonObject result = finished.at(0).at(0).toJsonObject();
        QCOMPARE(result.value("ok").toBool(), false);
        QCOMPARE(result.value("cancelled").toBool(), true);
        QCOMPARE(filesOut(), QStringList());
        // Refused up front: no database, no chat, a folder as the target.
        QVERIFY(!exporter.startMembersExport(nullptr, kChat, target("m.csv")));
        QVERIFY(!exporter.startMembersExport(&m_db->db(), QString(), target("m.csv")));
        QVERIFY(!exporter.startMembersExport(&m_db->db(), kChat, m_env->root() + QStringLiteral("/out/")));
    }
};

QTEST_GUILESS_MAIN(TestMembersCsv)
#include "tst_memberscsv.moc"
