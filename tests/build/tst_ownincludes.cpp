// Every source of the project compiles on its own includes. The build hands each source Qt's
// headers through a precompiled header, and that hides an include a source forgot: the source
// then compiles only here, and fails in every build without the header (the fuzz build, a target
// that opts out, -DKORVANE_PRECOMPILED_HEADERS=OFF). Each source's compile of
// compile_commands.json runs again without the header as a syntax check, in parallel, through
// the compiler cache when the build has one (KORVANE_COMPILER_LAUNCHER), so that a later run or
// another clone checks again only what changed. The compilers run at the lowest priority: the
// check starts first and takes what the tests beside it leave of the cores.
// What a source reaches before the first line of the project's code (its leading system headers,
// see leadingheaders.h) is the same with or without the header, and is most of the compile: the
// check takes the largest of them from a precompiled header of that one header, made once for
// the sources that lead with it. A gcc build is checked with clang when it is installed (see
// checkCompiler()). A header that a source includes later, after code of its own or of
// the project's headers, is compiled where the source includes it, so what it hides is found.

#include "compilecommands.h"
#include "leadingheaders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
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

bool isGcc(const QStringList &arguments)
{
    return !arguments.isEmpty() && !QFileInfo(arguments.first()).fileName().contains(QLatin1String("clang"));
}

// Empty when the source compiles; else its name and the compiler's first errors.
QString run(const Check &check)
{
    QStringList arguments = check.arguments;
    QString program = arguments.takeFirst();
    const QString launcher = qEnvironmentVariable("KORVANE_COMPILER_LAUNCHER");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The compiler cache keys a check by the headers the compiler lists as it reads them (its
    // depend mode) instead of running the preprocessor over the source first, which costs clang
    // a third of the check.
    QTemporaryFile depends(QDir::tempPath() + QStringLiteral("/korvane-own-includes-XXXXXX.d"));
    if (!launcher.isEmpty()) {
        if (depends.open()) {
            arguments << QStringLiteral("-MD") << QStringLiteral("-MF") << depends.fileName();
            environment.insert(QStringLiteral("CCACHE_DEPEND"), QStringLiteral("true"));
        }
        arguments.prepend(program);
        program = launcher;
    }
    arguments = QStringList{QStringLiteral("-n"), QStringLiteral("19"), program} + arguments;
    program = QStringLiteral("nice");
    QProcess compiler;
    // The compiler cache takes a source compiled with a precompiled header only when it may leave
    // the header's macros and time stamps out of its key.
    environment.insert(QStringLiteral("CCACHE_SLOPPINESS"), QStringLiteral("pch_defines,time_macros"));
    // Clang's precompiled header names the header it was made of by its whole path, and refuses
    // to load when that file is gone: one made in another clone that shares the cache would name
    // that clone's copy. Made without the base directory, its key holds the whole paths too, so
    // that each clone makes its own.
    if (!isGcc(check.arguments) && check.arguments.contains(QLatin1String("c++-header")))
        environment.remove(QStringLiteral("CCACHE_BASEDIR"));
    compiler.setProcessEnvironment(environment);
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

// The options of a compile that change the code, which a precompiled header must share with its
// users. Clang takes a header whatever macros its user defines beside those it was made with,
// without knowing whether the header looks at them, so its macros are among them too.
QString codeFlags(const QStringList &arguments)
{
    QStringList flags{arguments.value(0)};
    QStringList macros;
    for (const QString &word : arguments) {
        if (word.startsWith(QLatin1String("-O")) || word.startsWith(QLatin1String("-g")) ||
            word.startsWith(QLatin1String("-f")) || word.startsWith(QLatin1String("-m")) ||
            word.startsWith(QLatin1String("-std=")))
            flags << word;
        else if (word.startsWith(QLatin1String("-D")))
            macros << word;
    }
    if (!isGcc(arguments)) {
        macros.sort();
        flags += macros;
    }
    return flags.join(QLatin1Char(' '));
}

// The compiler of the syntax checks of a gcc build: clang, when it is installed, which reads the
// same system headers and so misses the same includes, takes a fifth less time to read a source,
// and loads a precompiled header in a fraction of the time gcc takes (gcc reads the whole header
// for every check, clang only what the source uses of it).
QString checkCompiler(const QString &compiler)
{
    static const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang++"));
    if (clang.isEmpty() || !isGcc({compiler}))
        return compiler;
    return clang;
}

// The entry's compile, turned into a syntax check of the source on its own includes.
Check ownIncludes(const CompileCommands::Entry &entry, const QString &source)
{
    QStringList arguments = CompileCommands::withoutPrecompiledHeader(CompileCommands::checkArguments(entry.words));
    if (!arguments.isEmpty())
        arguments[0] = checkCompiler(arguments.first());
    arguments << QStringLiteral("-fsyntax-only") << source;
    return {source, entry.directory, arguments};
}

// The size of what the compiler reads for the header with the options (what precompiling it
// saves a source that includes it); 0 when it does not compile.
qsizetype readSize(const QString &header, const QStringList &options, const QString &directory)
{
    QProcess compiler;
    compiler.setWorkingDirectory(directory);
    compiler.start(QStringLiteral("nice"),
                   QStringList{QStringLiteral("-n"), QStringLiteral("19")} + options +
                       QStringList{QStringLiteral("-E"), QStringLiteral("-P"), QStringLiteral("-x"),
                                   QStringLiteral("c++"), QStringLiteral("-")});
    compiler.write("#include <" + header.toUtf8() + ">\n");
    compiler.closeWriteChannel();
    qsizetype size = 0;
    while (compiler.waitForReadyRead(-1))
        size += compiler.readAllStandardOutput().size();
    compiler.waitForFinished(-1);
    return compiler.exitStatus() == QProcess::NormalExit && compiler.exitCode() == 0 ? size : 0;
}

// Gives the checks one of their sources' leading system headers from a precompiled header in
// a folder of the build tree (so that the compiler cache knows it again in the next run): of
// the headers that at least `sharedBy` checks with the same options take, the one that is the
// most to read. The source itself includes it before any code of the project's, so taking it
// first changes nothing of what the source gives itself. A header is made with the options of
// its first check and the macros that all its checks define (gcc refuses a header made with a
// macro its user lacks); a check that defines a macro the header looks at compiles its text.
void takeLeadingHeaders(QList<Check> &checks, int sharedBy)
{
    struct Lead
    {
        QString flags;
        QStringList headers;
        QString taken; // flags and header
    };
    QList<Lead> leads;
    QHash<QString, int> leading; // flags and header: the checks that lead with it
    QHash<QString, qsizetype> sizes;
    for (const Check &check : std::as_const(checks)) {
        Lead lead;
        lead.flags = codeFlags(check.arguments);
        lead.headers = LeadingHeaders::of(check.file, LeadingHeaders::includeFolders(check.arguments, check.directory));
        for (const QString &header : std::as_const(lead.headers))
            ++leading[lead.flags + QLatin1Char('\n') + header];
        leads << lead;
    }
    // Each header once, with the options of its first check.
    QList<std::pair<QString, const Check *>> measured;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        for (const QString &header : std::as_const(leads.at(i).headers)) {
            const QString key = leads.at(i).flags + QLatin1Char('\n') + header;
            if (leading.value(key) >= sharedBy && !sizes.contains(key)) {
                sizes.insert(key, 0);
                measured << std::pair{key, &checks.at(i)};
            }
        }
    }
    const QList<qsizetype> read =
        QtConcurrent::blockingMapped(measured, [](const std::pair<QString, const Check *> &m) {
            const QStringList &arguments = m.second->arguments;
            return readSize(m.first.mid(m.first.indexOf(QLatin1Char('\n')) + 1), arguments.mid(0, arguments.size() - 2),
                            m.second->directory);
        });
    for (qsizetype i = 0; i < measured.size(); ++i)
        sizes.insert(measured.at(i).first, read.at(i));
    // The largest header each check may take; then again without those that too few took.
    QHash<QString, int> takers;
    for (int round = 0; round < 2; ++round) {
        takers.clear();
        for (Lead &lead : leads) {
            lead.taken.clear();
            for (const QString &header : std::as_const(lead.headers)) {
                const QString key = lead.flags + QLatin1Char('\n') + header;
                if (sizes.value(key) > 0 && (lead.taken.isEmpty() || sizes.value(key) > sizes.value(lead.taken)))
                    lead.taken = key;
            }
            if (!lead.taken.isEmpty())
                ++takers[lead.taken];
        }
        for (auto it = takers.cbegin(); it != takers.cend(); ++it) {
            if (it.value() < sharedBy)
                sizes.remove(it.key());
        }
    }

    QHash<QString, Check> making;         // by header
    QHash<QString, QSet<QString>> macros; // by header: the -D options all its checks share
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const Lead &lead = leads.at(i);
        if (lead.taken.isEmpty() || takers.value(lead.taken) < sharedBy)
            continue;
        const QByteArray hash =
            QCryptographicHash::hash(lead.taken.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        const QString header =
            QStringLiteral(KORVANE_BINARY_DIR "/own-includes/%1/leading.h").arg(QString::fromLatin1(hash));
        QStringList &arguments = checks[i].arguments;
        const QStringList options = arguments.mid(0, arguments.size() - 2); // without -fsyntax-only and the source
        // Each compiler looks for its own precompiled copy of a header it is given with -include.
        const bool gcc = isGcc(options);
        const QString precompiled = header + (gcc ? QStringLiteral(".gch") : QStringLiteral(".pch"));
        QSet<QString> defined;
        for (const QString &word : options) {
            if (word.startsWith(QLatin1String("-D")))
                defined.insert(word);
        }
        if (macros.contains(header))
            macros[header].intersect(defined);
        else
            macros.insert(header, defined);
        if (!making.contains(header)) {
            const QString name = lead.taken.mid(lead.taken.indexOf(QLatin1Char('\n')) + 1);
            const QByteArray text =
                "// A leading system header of sources the own-includes check compiles.\n#include <" + name.toUtf8() +
                ">\n";
            QDir().mkpath(QFileInfo(header).absolutePath());
            QFile::remove(precompiled);
            QFile written(header);
            if (!written.open(QIODevice::ReadOnly) || written.readAll() != text) {
                written.close();
                QSaveFile file(header);
                if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
                    file.commit();
            }
            // Clang stamps a header with the time it was made, which would change every cache key.
            const QStringList stamp =
                gcc ? QStringList{} : QStringList{QStringLiteral("-Xclang"), QStringLiteral("-fno-pch-timestamp")};
            making.insert(header, Check{header, checks.at(i).directory,
                                        options + stamp +
                                            QStringList{QStringLiteral("-x"), QStringLiteral("c++-header"), header,
                                                        QStringLiteral("-o"), precompiled}});
        }
        const QStringList preprocess = gcc ? QStringList{QStringLiteral("-fpch-preprocess")} : QStringList{};
        arguments = options + preprocess + QStringList{QStringLiteral("-include"), header} +
                    arguments.mid(arguments.size() - 2);
    }
    QList<Check> compiles;
    for (auto it = making.begin(); it != making.end(); ++it) {
        const QSet<QString> &shared = macros.value(it.key());
        it->arguments.removeIf(
            [&shared](const QString &word) { return word.startsWith(QLatin1String("-D")) && !shared.contains(word); });
        compiles << *it;
    }
    // A header that does not compile leaves its text, which its checks then compile and report.
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    QtConcurrent::blockingMap(&pool, compiles, [](const Check &check) { run(check); });
}

// The entry's compile as the build runs it (with its precompiled header), as a syntax check of
// another source.
Check asBuilt(const CompileCommands::Entry &entry, const QString &source)
{
    QStringList arguments = CompileCommands::checkArguments(entry.words);
    arguments << QStringLiteral("-fsyntax-only") << source;
    return {source, entry.directory, arguments};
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
    void leadingHeaderIsMadeWithEachChecksMacros();
    void leadingHeaderOfAnotherCloneIsNotTaken();
    void unityBatchIsReadSourceBySource();
    void everySourceCompilesOnItsOwnIncludes();

private:
    const CompileCommands::Entry *librarySource() const;

    QList<CompileCommands::Entry> m_entries;
};

// The options of a library source of the build, the precompiled header among them when the
// build has one; null when there is none.
const CompileCommands::Entry *TestOwnIncludes::librarySource() const
{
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
    return library;
}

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
    // The source's own include comes after its header's code: it cannot serve the header.
    QTest::newRow("its header forgets one the source includes after it")
        << QByteArray("#include \"fixture.h\"\n#include <QDateTime>\n")
        << QByteArray("#pragma once\n#include <QString>\n"
                      "inline QString stamp() { return QDateTime::currentDateTime().toString(); }\n")
        << true;
    QTest::newRow("the source includes it before its header")
        << QByteArray("#include <QDateTime>\n#include \"fixture.h\"\n")
        << QByteArray("#pragma once\n#include <QString>\n"
                      "inline QString stamp() { return QDateTime::currentDateTime().toString(); }\n")
        << false;
    QTest::newRow("its header includes it") << QByteArray("#include \"fixture.h\"\n#include <QString>\n") + body
                                            << QByteArray("#pragma once\n#include <QStandardPaths>\n") << false;
    // A macro the source defines first changes what the headers after it declare.
    QTest::newRow("a macro before the includes")
        << QByteArray("#define QT_NO_CAST_FROM_ASCII\n#include <QString>\nQString name() { return \"x\"; }\n")
        << QByteArray() << true;
}

// A source that forgets an include compiles in the build, where the precompiled header brings
// the declaration in, and the check finds it.
void TestOwnIncludes::forgottenIncludeIsFound()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, header);
    QFETCH(bool, found);

    const CompileCommands::Entry *library = librarySource();
    QVERIFY2(library, "no source of base/ in compile_commands.json");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("fixture.cpp"));
    writeFile(file, source);
    if (!header.isEmpty())
        writeFile(dir.filePath(QStringLiteral("fixture.h")), header);

    if (library->words.contains(QLatin1String("-include")))
        QCOMPARE(run(asBuilt(*library, file)), QString());
    // Every row through a precompiled header of its leading headers, as sources that share them.
    QList<Check> checks{ownIncludes(*library, file)};
    takeLeadingHeaders(checks, 1);
    const QString failure = run(checks.first());
    QVERIFY2(failure.isEmpty() != found, qPrintable(failure));
    if (found)
        QVERIFY2(failure.startsWith(file) && failure.contains(QLatin1String("error")), qPrintable(failure));
}

// Two sources lead with the same system header, which declares more when a macro is defined; only
// one of the checks defines it, and it uses what the macro brings. Each check still reads the
// header as its own options make it, so neither reports a fault the source does not have.
void TestOwnIncludes::leadingHeaderIsMadeWithEachChecksMacros()
{
    const CompileCommands::Entry *library = librarySource();
    QVERIFY2(library, "no source of base/ in compile_commands.json");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("system")));
    writeFile(dir.filePath(QStringLiteral("system/gate.h")),
              "#pragma once\n#ifdef KORVANE_GATE_OPEN\n#include <QStandardPaths>\n#endif\n#include <QString>\n");
    const QString open = dir.filePath(QStringLiteral("open.cpp"));
    writeFile(open, "#include <gate.h>\n#include <QString>\n"
                    "QString place() { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }\n");
    const QString shut = dir.filePath(QStringLiteral("shut.cpp"));
    writeFile(shut, "#include <gate.h>\n#include <QString>\nQString name() { return QString(); }\n");

    QList<Check> checks{ownIncludes(*library, open), ownIncludes(*library, shut)};
    for (Check &check : checks) {
        // Before -fsyntax-only and the source.
        check.arguments.insert(check.arguments.size() - 2, QStringLiteral("-isystem"));
        check.arguments.insert(check.arguments.size() - 2, dir.filePath(QStringLiteral("system")));
    }
    checks[0].arguments.insert(checks[0].arguments.size() - 2, QStringLiteral("-DKORVANE_GATE_OPEN"));
    takeLeadingHeaders(checks, 1);
    for (const Check &check : std::as_const(checks))
        QCOMPARE(run(check), QString());
}

// Two clones share the compiler cache, each under its own base directory. The first makes a
// leading header's precompiled copy and is then removed; the second makes the same header in its
// own tree and checks a source of its own with it: the copy it takes must be its own, not the
// first clone's, which names a header that is gone.
void TestOwnIncludes::leadingHeaderOfAnotherCloneIsNotTaken()
{
    if (qEnvironmentVariable("KORVANE_COMPILER_LAUNCHER").isEmpty())
        QSKIP("the build has no compiler cache");
    const CompileCommands::Entry *library = librarySource();
    QVERIFY2(library, "no source of base/ in compile_commands.json");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Text of its own in every run, so that nothing an earlier run cached answers for it.
    const QByteArray text = "// " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " " +
                            dir.path().toUtf8() + "\n#include <QString>\n";
    const QByteArray baseDir = qgetenv("CCACHE_BASEDIR");
    const auto restore = qScopeGuard([&baseDir] { qputenv("CCACHE_BASEDIR", baseDir); });
    QString failure;
    for (const QString &clone : {QStringLiteral("first"), QStringLiteral("second")}) {
        const QString root = dir.filePath(clone);
        QVERIFY(QDir().mkpath(root + QStringLiteral("/own")));
        qputenv("CCACHE_BASEDIR", root.toUtf8());
        const QString header = root + QStringLiteral("/own/leading.h");
        writeFile(header, text);
        const QString source = root + QStringLiteral("/source.cpp");
        // A source of each clone's own, which the second must compile.
        writeFile(source, "#include <QString>\nQString " + clone.toUtf8() + "() { return QString(); }\n");
        // Written a while ago, as a clone's files are: the cache keeps nothing made of a file
        // changed in the last moment.
        for (const QString &path : {header, source}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        QStringList common = ownIncludes(*library, source).arguments;
        common = common.mid(0, common.size() - 2); // without -fsyntax-only and the source
        if (isGcc(common))
            QSKIP("the check reads the sources with gcc here");
        const Check making{header, root,
                           common + QStringList{QStringLiteral("-Xclang"), QStringLiteral("-fno-pch-timestamp"),
                                                QStringLiteral("-x"), QStringLiteral("c++-header"), header,
                                                QStringLiteral("-o"), header + QStringLiteral(".pch")}};
        QCOMPARE(run(making), QString());
        const Check check{source, root,
                          common +
                              QStringList{QStringLiteral("-include"), header, QStringLiteral("-fsyntax-only"), source}};
        failure = run(check);
        if (clone == QLatin1String("first"))
            QVERIFY(QDir(root).removeRecursively());
    }
    QCOMPARE(failure, QString());
}

// A library compiled in unity batches has one compile command a batch: each source of the
// batch is still checked on its own, with the batch's options.
void TestOwnIncludes::unityBatchIsReadSourceBySource()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("lib/CMakeFiles/lib.dir/Unity")));
    const QString batch = dir.filePath(QStringLiteral("lib/CMakeFiles/lib.dir/Unity/unity_0_cxx.cxx"));
    const QString first = dir.filePath(QStringLiteral("first.cpp"));
    const QString second = dir.filePath(QStringLiteral("second.cpp"));
    const QString alone = dir.filePath(QStringLiteral("alone.cpp"));
    writeFile(batch, "/* generated by CMake */\n\n#include \"" + first.toUtf8() + "\"\n\n#include \"" +
                         second.toUtf8() + "\"\n\n");
    const QString batchCommand = QStringLiteral("/usr/bin/c++ -DBATCH -O2 -o unity_0_cxx.cxx.o -c ") + batch;
    const QString aloneCommand = QStringLiteral("/usr/bin/c++ -DALONE -o alone.cpp.o -c ") + alone;
    writeFile(dir.filePath(QStringLiteral("compile_commands.json")),
              QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("directory"), dir.path()},
                                                   {QStringLiteral("command"), batchCommand},
                                                   {QStringLiteral("file"), batch}},
                                       QJsonObject{{QStringLiteral("directory"), dir.path()},
                                                   {QStringLiteral("command"), aloneCommand},
                                                   {QStringLiteral("file"), alone}}})
                  .toJson());

    const QList<CompileCommands::Entry> entries = CompileCommands::read(dir.path());
    QStringList files;
    for (const CompileCommands::Entry &entry : entries)
        files << entry.file;
    QCOMPARE(files, (QStringList{first, second, alone}));
    QCOMPARE(entries.at(0).words, CompileCommands::shellWords(batchCommand));
    QCOMPARE(entries.at(1).words, CompileCommands::shellWords(batchCommand));
    QCOMPARE(entries.at(2).words, CompileCommands::shellWords(aloneCommand));
    QVERIFY(entries.at(0).batched && entries.at(1).batched);
    QVERIFY(!entries.at(2).batched);
}

void TestOwnIncludes::everySourceCompilesOnItsOwnIncludes()
{
    // A source the build compiles without a precompiled header has shown there that it compiles
    // on its own includes (all of them with -DKORVANE_PRECOMPILED_HEADERS=OFF), unless it was
    // compiled in a unity batch after other sources.
    QList<Check> checks;
    QSet<QString> seen;
    int sources = 0;
    for (const CompileCommands::Entry &entry : std::as_const(m_entries)) {
        if (!isProjectSource(entry.file) || isTestProgram(entry.file) || seen.contains(entry.file))
            continue;
        seen.insert(entry.file);
        ++sources;
        const QStringList arguments = CompileCommands::checkArguments(entry.words);
        if (entry.batched || CompileCommands::withoutPrecompiledHeader(arguments) != arguments)
            checks << ownIncludes(entry, entry.file);
    }
    QVERIFY2(sources > 1, "no source of the project in compile_commands.json");
    if (checks.isEmpty())
        QSKIP("no source is compiled with a precompiled header or in a unity batch");

    QElapsedTimer clock;
    clock.start();
    // Making a header costs gcc about three times what reading its text costs a check (it writes a
    // tenth of a gigabyte for each), so one that fewer than four checks take costs more than it
    // saves them.
    takeLeadingHeaders(checks, 4);
    const QStringList wrong = failures(checks);
    qInfo("%lld sources checked, %d at a time, in %lld s", qlonglong(checks.size()), QThread::idealThreadCount(),
          clock.elapsed() / 1000);
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 sources compile only through the precompiled header:\n%2")
                                             .arg(wrong.size())
                                             .arg(wrong.mid(0, 20).join(QLatin1Char('\n')))));
}

QTEST_GUILESS_MAIN(TestOwnIncludes)
#include "tst_ownincludes.moc"
