/*
 * Runs AtomicFile::write against real files in a fresh temporary directory per row and looks at
 * three things afterwards: the outcome, the content at the path, and the directory listing. The
 * listing shows leftovers that the outcome cannot report. Failures that are hard to provoke on a
 * real disk come from FailingSteps, handed in through the options, while unusable paths fail
 * without help. The last test covers the permissions of a replaced file.
 */
#include "base/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An absent or unreadable file yields a marker text instead of an empty array, so the "empty
// content" row cannot pass when no file was written.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fails the open or the commit on request, like a disk that fills up at the last moment.
class FailingSteps : public AtomicFile::Steps
{
public:
    // With None both steps go to the base class, so the "content" row uses this class too and
    // fails through its callback alone.
    AtomicFile::Failure failAt = AtomicFile::Failure::None;

    // The && stops before the base call when Open is to fail, so the QSaveFile is never opened by
    // this step.
    bool open(QSaveFile &file) override { return failAt != AtomicFile::Failure::Open && Steps::open(file); }
    bool commit(QSaveFile &file) override
    {
        if (failAt != AtomicFile::Failure::Commit)
            return Steps::commit(file);
        // After cancelWriting, QSaveFile's own commit discards the temporary file and returns
        // false. The failure thus takes the real path through commit, and the target is left
        // alone.
        file.cancelWriting();
        return file.commit();
    }
};

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void writesWholeFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("new file") << QByteArray() << QByteArray("first\n");
        // 4096 bytes give way to 5: writing over the old file in place without truncating it would
        // leave 4091 old bytes behind "short".
        QTest::newRow("replaces a longer file") << QByteArray(4096, 'x') << QByteArray("short");
        QTest::newRow("empty content") << QByteArray("old") << QByteArray();
    }
    void writesWholeFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("target.json");
        // An empty "before" stands for no file at all, which is how the "new file" row starts.
        if (!before.isEmpty()) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        const AtomicFile::Outcome outcome = AtomicFile::write(path, bytes);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(contentOf(path), bytes);
        // Hidden entries are listed as well, so a temporary file with a leading dot would also
        // break the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.json"});
    }

    // Every failure keeps the earlier file as it was and leaves no temporary file beside it.
    void failureKeepsEarlierFile_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<bool>("contentFails");
        QTest::addColumn<int>("expected");
        QTest::newRow("open") << int(AtomicFile::Failure::Open) << false << int(AtomicFile::Failure::Open);
        // No step fails here: the callback writes its bytes and then returns false, which has to
        // be reported as Write.
        QTest::newRow("content") << int(AtomicFile::Failure::None) << true << int(AtomicFile::Failure::Write);
        QTest::newRow("commit") << int(AtomicFile::Failure::Commit) << false << int(AtomicFile::Failure::Commit);
    }
    void failureKeepsEarlierFile()
    {
        QFETCH(int, failAt);
        QFETCH(bool, contentFails);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("target.csv");
        QVERIFY(AtomicFile::write(path, QByteArray("earlier")).ok());

        FailingSteps steps;
        steps.failAt = AtomicFile::Failure(failAt);
        AtomicFile::Options options;
        // The options hold a pointer to the local object, so steps must live until write returns.
        options.steps = &steps;
        const AtomicFile::Outcome outcome = AtomicFile::write(
            path,
            [&](QFileDevice &file) {
                // Bytes are handed over before the result is given, so the content and commit rows
                // fail with half-written new data that must not reach the target.
                file.write("half of the new");
                return !contentFails;
            },
            options);
        QCOMPARE(int(outcome.failure), expected);
        QVERIFY(!outcome.ok());
        QCOMPARE(contentOf(path), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.csv"});
    }

    void unwritablePlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty path") << QString();
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/file.txt");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }
    void unwritablePlaces()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // An empty name has to bypass filePath, which would turn it into the path of the temporary
        // directory itself.
        const QString path = name.isEmpty() ? QString() : dir.filePath(name);
        const AtomicFile::Outcome outcome = AtomicFile::write(path, QByteArray("x"));
        QCOMPARE(outcome.failure, AtomicFile::Failure::Open);
        QVERIFY(!outcome.error.isEmpty());
        // Folders are listed too, so creating the missing "no/such/folder" on the way would be
        // noticed, as would replacing "folder" with a file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"folder"});
    }

    void ownerOnlyNarrowsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("session");
        QVERIFY(AtomicFile::write(path, QByteArray("open to all")).ok());
        // The earlier file is made readable by group and others first. Had it been owner-only
        // already, a write that merely carried over the old permissions would pass.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        AtomicFile::Options options;
        options.ownerOnly = true;
        options.syncFolder = true;
        QVERIFY(AtomicFile::write(path, QByteArray("secret"), options).ok());
        QCOMPARE(contentOf(path), QByteArray("secret"));
        // Qt reports the current user's rights in ReadUser and WriteUser beside the owner's. They
        // are masked out so that the comparison is about owner, group and others.
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
