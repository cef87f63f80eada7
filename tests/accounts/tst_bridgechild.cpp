/*
 * Builds small file trees in a temporary folder and checks which bridge path BridgeChild picks
 * from them, then checks the real build's link and the message shown when no bridge exists. The
 * lookup rows give paths relative to the temporary root; make() turns them into files or folders,
 * and candidatePaths() feeds locate(). The build check depends on the KORVANE_BINARY_DIR and
 * BRIDGE_PROGRAM macros and on a bridge already built.
 */
#include "accounts/bridgechild.h"
#include "accounts/bridgelog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Where the desktop program finds the bridge program: beside itself as the build links it,
// where the install rules put it, and the build's own output only for a program that runs from
// its build folder; and what the operator reads when it is nowhere.
class TestBridgeChild : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // An empty name stays empty, so a row can pass "no build output known" through; joined to the
    // root it would become a real path.
    QString at(const QString &relative) const { return relative.isEmpty() ? QString() : m_root.filePath(relative); }

    // A trailing slash asks for a folder, anything else for a small file with its parent folders.
    // The file gets no execute permission, so the rows expect locate() to accept a plain file.
    bool make(const QString &relative) const
    {
        const QString path = at(relative);
        if (relative.endsWith(u'/'))
            return QDir().mkpath(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0;
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // Qt Test runs init() before each data row too, and the rows share m_root, so leftovers
        // would change the next lookup. The removal takes the root folder itself, hence the
        // mkpath() after it.
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_root.path()));
    }

    void lookup_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("buildDir");
        QTest::addColumn<QString>("buildOutput");
        QTest::addColumn<QString>("found");

        const QString output = QStringLiteral("build/tirsana-bridge/tirsana-bridge");
        const QString linked = QStringLiteral("build/services/tirsana-bridge");
        const QString installed = QStringLiteral("prefix/libexec/korvane/tirsana-bridge");
        QTest::newRow("linked beside the program") << QStringList{linked, output} << "build"
                                                   << "build" << output << linked;
        QTest::newRow("the build's output when nothing is linked") << QStringList{output} << "build"
                                                                   << "build" << output << output;
        // The entry "->build" makes buildlink point to build. The program folder and the build
        // folder then differ as text but are the same place, so the build's output must still
        // count.
        QTest::newRow("the build folder reached through a link")
            << QStringList{output, QStringLiteral("->build")} << "buildlink"
            << "build" << output << output;
        // The output exists, but copy is not the build folder, so the expected answer is the path
        // beside the program, though nothing is there.
        QTest::newRow("a copied program runs no bridge of a build tree")
            << QStringList{output, QStringLiteral("copy/appKorvane")} << "copy"
            << "build" << output << "copy/services/tirsana-bridge";
        QTest::newRow("installed") << QStringList{installed} << "prefix/bin"
                                   << "build" << output << installed;
        QTest::newRow("beside the program before installed")
            << QStringList{installed, QStringLiteral("prefix/bin/services/tirsana-bridge")} << "prefix/bin"
            << "build" << output << "prefix/bin/services/tirsana-bridge";
        QTest::newRow("a folder in its place is no bridge")
            << QStringList{QStringLiteral("build/services/tirsana-bridge/"), output} << "build"
            << "build" << output << output;
        QTest::newRow("nowhere: the place beside the program") << QStringList{} << "build"
                                                               << "build" << output << linked;
        QTest::newRow("no build output known") << QStringList{} << "build"
                                               << "build" << QString() << linked;
    }

    void lookup()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, programDir);
        QFETCH(QString, buildDir);
        QFETCH(QString, buildOutput);
        QFETCH(QString, found);
        for (const QString &path : present) {
            // The link's name comes from programDir and its target from the text after the arrow.
            if (path.startsWith(QLatin1String("->")))
                QVERIFY(QFile::link(at(path.mid(2)), at(programDir)));
            else
                QVERIFY2(make(path), qPrintable(path));
        }
        const QStringList candidates = BridgeChild::candidatePaths(at(programDir), at(buildDir), at(buildOutput));
        // cleanPath() evens out differences in spelling such as ".." but does not resolve links.
        QCOMPARE(QDir::cleanPath(BridgeChild::locate(candidates)), QDir::cleanPath(at(found)));
    }

    // The build links its bridge where the program in the build folder looks first.
    void buildLinksTheBridgeBesideTheProgram()
    {
        const QString beside = QStringLiteral(KORVANE_BINARY_DIR "/services/tirsana-bridge");
        QVERIFY2(QFileInfo(beside).isExecutable(), qPrintable(beside));
        // Canonical paths follow links, so a link and its target compare equal. A missing file
        // would give an empty path, which the check before this one rules out for the first side.
        QCOMPARE(QFileInfo(beside).canonicalFilePath(), QFileInfo(QStringLiteral(BRIDGE_PROGRAM)).canonicalFilePath());
        const QStringList candidates = BridgeChild::candidatePaths(QStringLiteral(KORVANE_BINARY_DIR),
                                                                   QStringLiteral(KORVANE_BINARY_DIR), QString());
        QCOMPARE(BridgeChild::locate(candidates), beside);
    }

    // The operator is told where the bridge was looked for and how to build it here.
    void missingBridgeIsExplained()
    {
        const QString missing = at(QStringLiteral("nowhere/services/tirsana-bridge"));
        BridgeChild::setExecutablePathOverride(missing);
        const BridgeLog log(at(QStringLiteral("logs")));
        BridgeChild child(&log);
        QSignalSpy toasts(&child, &BridgeChild::toast);
        QVERIFY(!BridgeChild::available());
        QVERIFY(!child.ensureRunning());
        // The override is static and outlives this test; a failing check below returns at once, so
        // it is cleared first.
        BridgeChild::setExecutablePathOverride(QString());
        QCOMPARE(toasts.count(), 1);
        const QString text = toasts.first().at(0).toString();
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("error"));
        QVERIFY2(text.contains(missing), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("./scripts/build.sh")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String(".bat")), qPrintable(text));
        // The child still reports the path it tried after the override is gone.
        QCOMPARE(child.lastExecutablePath(), missing);
    }
};

QTEST_GUILESS_MAIN(TestBridgeChild)
#include "tst_bridgechild.moc"
