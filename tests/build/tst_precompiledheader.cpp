// Every source compiled against a precompiled header (the shared Qt one, or one a target makes
// for itself) must be compiled so that the compiler takes the header: with the flags it was made with, and with no
// macro that Qt's headers look at defined otherwise than when it was made. The compiler does not fail otherwise: it
// prints a warning among thousands of lines, parses Qt's headers in full again, and the build quietly takes twice as
// long (clang, which the fuzz build uses, refuses the header outright). The build's compile commands are read from
// compile_commands.json.

#include "compilecommands.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Command
{
    QString file;
    QStringList words;               // the whole command
    QStringList codeFlags;           // options that change the code: -O, -g, -f, -m, -std
    QHash<QString, QString> defines; // -DNAME[=VALUE]
    QString header;                  // the -include of a precompiled header, if any
};

Command parse(const QString &file, const QStringList &words)
{
    Command parsed;
    parsed.file = file;
    parsed.words = words;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("-include") && i + 1 < words.size()) {
            const QString header = words.at(++i);
            if (CompileCommands::isPrecompiledHeader(header))
                parsed.header = header;
        } else if (word.startsWith(QLatin1String("-D"))) {
            const QString definition = word.mid(2);
            const qsizetype equals = definition.indexOf(QLatin1Char('='));
            parsed.defines.insert(definition.left(equals), equals < 0 ? QString() : definition.mid(equals + 1));
        } else if (word == QLatin1String("-o") || word == QLatin1String("-c") || word == QLatin1String("-MF") ||
                   word == QLatin1String("-MT")) {
            ++i; // its argument is a file name
        } else if (word.startsWith(QLatin1String("-O")) || word.startsWith(QLatin1String("-g")) ||
                   word.startsWith(QLatin1String("-f")) || word.startsWith(QLatin1String("-m")) ||
                   word.startsWith(QLatin1String("-std="))) {
            parsed.codeFlags << word;
        }
    }
    return parsed;
}

Command parse(const QString &file, const QString &command)
{
    return parse(file, CompileCommands::shellWords(command));
}

// The compile that makes a precompiled header: CMake compiles <dir>/cmake_pch.hxx.cxx into it.
bool makesHeader(const Command &command)
{
    return command.file.endsWith(QLatin1String("/cmake_pch.hxx.cxx"));
}

// What differs between the header's own compile and a source that uses it; empty when the
// compiler takes the header. A source may define more macros than the header saw (Qt's
// headers look at none of the per-target ones), but every macro the header saw must be the same.
QString mismatch(const Command &header, const Command &source)
{
    if (source.codeFlags != header.codeFlags)
        return QStringLiteral("flags \"%1\", header made with \"%2\"")
            .arg(source.codeFlags.join(QLatin1Char(' ')), header.codeFlags.join(QLatin1Char(' ')));
    for (auto it = header.defines.cbegin(); it != header.defines.cend(); ++it) {
        if (!source.defines.contains(it.key()))
            return QStringLiteral("%1 not defined").arg(it.key());
        if (source.defines.value(it.key()) != it.value())
            return QStringLiteral("%1 defined as %2, header made with %3")
                .arg(it.key(), source.defines.value(it.key()), it.value());
    }
    return {};
}

QList<Command> compileCommands()
{
    QList<Command> commands;
    const QList<CompileCommands::Entry> entries = CompileCommands::read(QStringLiteral(KORVANE_BINARY_DIR));
    for (const CompileCommands::Entry &entry : entries)
        commands << parse(entry.file, entry.words);
    return commands;
}

// The header's own compile turned into a syntax check of an empty source with the given macros
// defined, failing when the compiler would not take the header.
QStringList headerCheck(const Command &header, const QString &emptySource, const QStringList &macros)
{
    QStringList arguments = CompileCommands::checkArguments(header.words);
    for (const QString &macro : macros)
        arguments << QStringLiteral("-D") + macro;
    arguments << QStringLiteral("-Werror=invalid-pch") << QStringLiteral("-fsyntax-only") << emptySource;
    return arguments;
}

} // namespace

class TestPrecompiledHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mismatchIsFound_data();
    void mismatchIsFound();
    void everyUserMatchesTheHeader();
    void noTargetsMacroRejectsTheHeader();

private:
    QList<Command> m_commands;
    // The compiles of the shared headers' holders (the libraries' and the test programs'), when
    // the build has them.
    QList<const Command *> m_holders;
};

void TestPrecompiledHeader::initTestCase()
{
    m_commands = compileCommands();
    QVERIFY2(!m_commands.isEmpty(), "compile_commands.json is missing or empty");
    for (const Command &command : std::as_const(m_commands)) {
        if (command.file.endsWith(QLatin1String("/korvane_qt_pch.cpp")))
            m_holders << &command;
    }
}

void TestPrecompiledHeader::mismatchIsFound_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("taken");
    const QString header = QStringLiteral("-DQT_CORE_LIB -DQT_NO_DEBUG -O2 -g -fPIC -std=gnu++20");
    QTest::newRow("same") << header << true;
    QTest::newRow("more macros") << header + QStringLiteral(" -DQT_SQL_LIB -DKORVANE_X=\\\"a\\\"") << true;
    QTest::newRow("other optimisation") << header + QStringLiteral(" -O0") << false;
    QTest::newRow("line tables only") << header + QStringLiteral(" -g1") << false;
    QTest::newRow("position-dependent code") << header + QStringLiteral(" -fno-PIC") << false;
    QTest::newRow("sanitizer") << header + QStringLiteral(" -fsanitize=address") << false;
    QTest::newRow("macro missing") << QStringLiteral("-DQT_CORE_LIB -O2 -g -fPIC -std=gnu++20") << false;
    QTest::newRow("macro differs") << QStringLiteral("-DQT_CORE_LIB -DQT_NO_DEBUG=0 -O2 -g -fPIC -std=gnu++20")
                                   << false;
}

void TestPrecompiledHeader::mismatchIsFound()
{
    QFETCH(QString, source);
    QFETCH(bool, taken);
    const Command header =
        parse(QStringLiteral("pch.cpp"),
              QStringLiteral("c++ -DQT_CORE_LIB -DQT_NO_DEBUG -O2 -g -fPIC -std=gnu++20 -c pch.cpp"));
    const Command user = parse(QStringLiteral("a.cpp"), QStringLiteral("c++ ") + source + QStringLiteral(" -c a.cpp"));
    QCOMPARE(mismatch(header, user).isEmpty(), taken);
}

void TestPrecompiledHeader::everyUserMatchesTheHeader()
{
    if (m_holders.isEmpty())
        QSKIP("built without precompiled headers");

    // Each header against the compile that made it: the shared one, and those a target makes
    // for itself with its own options (the module's library, with line tables only).
    QHash<QString, const Command *> makers;
    for (const Command &command : std::as_const(m_commands)) {
        if (makesHeader(command))
            makers.insert(command.file.chopped(int(qstrlen(".cxx"))), &command);
    }
    QStringList wrong;
    int users = 0;
    for (const Command &command : std::as_const(m_commands)) {
        if (command.header.isEmpty() || makesHeader(command))
            continue;
        ++users;
        const Command *maker = makers.value(command.header);
        const QString why = maker ? mismatch(*maker, command) : QStringLiteral("no compile makes ") + command.header;
        if (!why.isEmpty())
            wrong << command.file + QStringLiteral(": ") + why;
    }
    QVERIFY2(users > 1, "no source uses a precompiled header");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QLatin1Char('\n'))));
}

void TestPrecompiledHeader::noTargetsMacroRejectsTheHeader()
{
    if (m_holders.isEmpty())
        QSKIP("built without precompiled headers");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.cpp"));
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList refused;
    for (const Command *holder : std::as_const(m_holders)) {
        // Every macro that a user defines and the header did not see, with a source that defines
        // it. Their values do not matter: the compiler refuses a header that looked at an
        // undefined macro as soon as it is defined.
        QHash<QString, QString> extra;
        for (const Command &command : std::as_const(m_commands)) {
            if (command.header != holder->header)
                continue;
            for (auto it = command.defines.cbegin(); it != command.defines.cend(); ++it) {
                if (!holder->defines.contains(it.key()))
                    extra.insert(it.key(), command.file);
            }
        }

        // The compiler names one refused macro at a time; each is taken out and the check run again.
        QStringList macros = extra.keys();
        static const QRegularExpression named(QStringLiteral("not used because \\S(\\w+)\\S is defined"));
        for (int round = 0; round <= extra.size(); ++round) {
            const QStringList arguments = headerCheck(*holder, empty, macros);
            QProcess compiler;
            compiler.start(arguments.first(), arguments.mid(1));
            QVERIFY2(compiler.waitForFinished(120000), qPrintable(compiler.errorString()));
            if (compiler.exitStatus() == QProcess::NormalExit && compiler.exitCode() == 0)
                break;
            const QString output = QString::fromLocal8Bit(compiler.readAllStandardError());
            const QRegularExpressionMatch match = named.match(output);
            QVERIFY2(match.hasMatch() && macros.contains(match.captured(1)), qPrintable(output));
            macros.removeAll(match.captured(1));
            refused << match.captured(1) + QStringLiteral(" (") + extra.value(match.captured(1)) + QLatin1Char(')');
        }
    }
    QVERIFY2(refused.isEmpty(), qPrintable(QStringLiteral("the header is not used where these are defined: ") +
                                           refused.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(TestPrecompiledHeader)
#include "tst_precompiledheader.moc"
