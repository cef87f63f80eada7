// Every source of the project compiles on its own includes. The build hands each source Qt's
// headers through a precompiled header, and that hides an include a source forgot: the source
// then compiles only here, and fails in every build without the header (the fuzz build, a target
// that opts out, -DKORVANE_PRECOMPILED_HEADERS=OFF). Each source's compile of
// compile_commands.json runs again without the header as a syntax check, in parallel, through
// the compiler cache when the build has one (KORVANE_COMPILER_LAUNCHER), so that a later run or
// another clone checks again only what changed. The compilers run at the lowest priority: the
// check starts first and takes what the tests beside it leave of the cores.

#include "compilecommands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

namespace {

struct Check
{
    QString file;
    QString directory;
    QStringList arguments; // compiler first
};

// The entry's compile, turned into a syntax check of the source on its own includes.
Check ownIncludes(const CompileCommands::Entry &entry, const QString &source)
{
    QStringList arguments = CompileCommands::withoutPrecompiledHeader(CompileCommands::checkArguments(entry.words));
    arguments << QStringLiteral("-fsyntax-only") << source;
    return {source, entry.directory, arguments};
}

// The entry's compile as the build runs it (with its precompiled header), as a syntax check of
// another source.
Check asBuilt(const CompileCommands::Entry &entry, const QString &source)
{
    QStringList arguments = CompileCommands::checkArguments(entry.words);
    arguments << QStringLiteral("-fsyntax-only") << source;
    return {source, entry.directory, arguments};
}

// Empty when the source compiles; else its name and the compiler's first errors.
QString run(const Check &check)
{
    QStringList arguments = check.arguments;
    QString program = arguments.takeFirst();
    const QString launcher = qEnvironmentVariable("KORVANE_COMPILER_LAUNCHER");
    if (!launcher.isEmpty()) {
        arguments.prepend(program);
        program = launcher;
    }
    arguments = QStringList{QStringLiteral("-n"), QStringLiteral("19"), program} + arguments;
    program = QStringLiteral("nice");
    QProcess compiler;
    compiler.setWorkingDirectory(check.directory);
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(program, arguments);
    if (!compiler.waitForFinished(-1))
        return check.file + QStringLiteral(": ") + compiler.errorString();
    if (compiler.exitStatus() == QProcess::NormalExit && compiler.exitCode() == 0)
        return {};
    QStringList errors;
    const QStringList lines = QString::fromLocal8Bit(compiler.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("error")) && errors.size() < 3)
            errors << QStringLiteral("    ") + line;
    }
    if (errors.isEmpty())
        errors << QStringLiteral("    exit code %1").arg(compiler.exitCode());
    return check.file + QLatin1Char('\n') + errors.join(QLatin1Char('\n'));
}

QStringList failures(const QList<Check> &checks)
{
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    QStringList found = QtConcurrent::blockingMapped<QStringList>(&pool, checks, run);
    found.removeAll(QString());
    return found;
}

bool below(const QString &file, const QString &folder)
{
    return file.startsWith(folder + QLatin1Char('/'));
}

// The project's own sources, each once; what the build writes (moc, the compiled documents,
// resources) is Qt's and left out.
bool isProjectSource(const QString &file)
{
    return below(file, QStringLiteral(KORVANE_SOURCE_DIR)) && !below(file, QStringLiteral(KORVANE_BINARY_DIR));
}

// The main sources of the test and benchmark programs are left out: each includes <QtTest>,
// which brings all of Qt Core, so the header hides little there, and they are the slowest to
// compile. Their support libraries, the libraries, the programs and the fuzz targets are in.
bool isTestProgram(const QString &file)
{
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    return name.startsWith(QLatin1String("tst_")) || name.startsWith(QLatin1String("bench_"));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestOwnIncludes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void forgottenIncludeIsFound_data();
    void forgottenIncludeIsFound();
    void everySourceCompilesOnItsOwnIncludes();

private:
    QList<CompileCommands::Entry> m_entries;
};

void TestOwnIncludes::initTestCase()
{
    m_entries = CompileCommands::read(QStringLiteral(KORVANE_BINARY_DIR));
    QVERIFY2(!m_entries.isEmpty(), "compile_commands.json is missing or empty");
}

void TestOwnIncludes::forgottenIncludeIsFound_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("found");
    const QByteArray body =
        "QString place() { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }\n";
    QTest::newRow("source forgets an include") << "#include <QString>\n" + body << QByteArray() << true;
    QTest::newRow("source includes it") << "#include <QStandardPaths>\n#include <QString>\n" + body << QByteArray()
                                        << false;
    QTest::newRow("its header forgets an include")
        << QByteArray("#include \"fixture.h\"\n")
        << QByteArray("#pragma once\n#include <QString>\n"
                      "inline QString stamp() { return QDateTime::currentDateTime().toString(); }\n")
        << true;
}

// A source that forgets an include compiles in the build, where the precompiled header brings
// the declaration in, and the check finds it.
void TestOwnIncludes::forgottenIncludeIsFound()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, header);
    QFETCH(bool, found);

    // The options of a library source of the build, the precompiled header among them when
    // the build has one.
    const CompileCommands::Entry *library = nullptr;
    for (const CompileCommands::Entry &entry : std::as_const(m_entries)) {
        if (!below(entry.file, QStringLiteral(KORVANE_SOURCE_DIR "/base")))
            continue;
        const bool precompiled = entry.words.contains(QLatin1String("-include"));
        if (!library || precompiled)
            library = &entry;
        if (precompiled)
            break;
    }
    QVERIFY2(library, "no source of base/ in compile_commands.json");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("fixture.cpp"));
    writeFile(file, source);
    if (!header.isEmpty())
        writeFile(dir.filePath(QStringLiteral("fixture.h")), header);

    if (library->words.contains(QLatin1String("-include")))
        QCOMPARE(run(asBuilt(*library, file)), QString());
    const QString failure = run(ownIncludes(*library, file));
    QVERIFY2(failure.isEmpty() != found, qPrintable(failure));
    if (found)
        QVERIFY2(failure.startsWith(file) && failure.contains(QLatin1String("error")), qPrintable(failure));
}

void TestOwnIncludes::everySourceCompilesOnItsOwnIncludes()
{
    // A source the build compiles without a precompiled header has shown there that it compiles
    // on its own includes (all of them with -DKORVANE_PRECOMPILED_HEADERS=OFF).
    QList<Check> checks;
    QSet<QString> seen;
    int sources = 0;
    for (const CompileCommands::Entry &entry : std::as_const(m_entries)) {
        if (!isProjectSource(entry.file) || isTestProgram(entry.file) || seen.contains(entry.file))
            continue;
        seen.insert(entry.file);
        ++sources;
        const QStringList arguments = CompileCommands::checkArguments(entry.words);
        if (CompileCommands::withoutPrecompiledHeader(arguments) != arguments)
            checks << ownIncludes(entry, entry.file);
    }
    QVERIFY2(sources > 1, "no source of the project in compile_commands.json");
    if (checks.isEmpty())
        QSKIP("no source is compiled with a precompiled header");

    QElapsedTimer clock;
    clock.start();
    const QStringList wrong = failures(checks);
    qInfo("%lld sources checked, %d at a time, in %lld s", qlonglong(checks.size()), QThread::idealThreadCount(),
          clock.elapsed() / 1000);
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 sources compile only through the precompiled header:\n%2")
                                             .arg(wrong.size())
                                             .arg(wrong.mid(0, 20).join(QLatin1Char('\n')))));
}

QTEST_GUILESS_MAIN(TestOwnIncludes)
#include "tst_ownincludes.moc"
