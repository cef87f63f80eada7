#include "members/faultyexportfiles.h"
#include "members/fileexporter.h"
#include "members/recordingrevealer.h"
#include "members/strictcsv.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <memory>
#include <sys/stat.h>

// Qt Test runs the private slots as cases. A slot named like another with "_data" at the end
// supplies its rows, and init() and cleanup() run around each row, not just around each function.
class TestCsvExports : public QObject
{
    Q_OBJECT

private:
    // Empty between cases: init() fills it and cleanup() drops it, so anything that needs root()
    // belongs in a test body.
    std::unique_ptr<TestEnvironment> m_env;
    QString m_downloads;
    // One exporter serves the whole run, while the environment around it is replaced for every
    // case.
    FileExporter m_exporter;

    QString target(const QString &name) const { return m_env->root() + QLatin1Char('/') + name; }

    // Parses an exported file and returns its rows, header included. A file the parser rejects
    // marks the test as failed, but the caller still goes on with the rows read up to the error.
    static QList<QStringList> readBack(const QString &path)
    {
        // QVERIFY2 leaves its function with a plain return, which does not compile in one that
        // returns a list. The lambda gives it a void function to leave.
        const StrictCsv csv = StrictCsv::parseFile(path);
        [&] { QVERIFY2(csv.ok, qPrintable(csv.error)); }();
        return csv.rows;
    }

private slots:
    // The order matters: the environment has to exist before its paths can be asked for, and the
    // configuration folder before user-dirs.dirs can be opened in it.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(m_env->isValid());
        // The Downloads folder is found the way the desktop names it: the XDG user folders.
        m_downloads = m_env->root() + QStringLiteral("/Downloads here");
        QVERIFY(QDir().mkpath(m_env->configHome()));
        QVERIFY(QDir().mkpath(m_downloads));
        QFile dirs(m_env->configHome() + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // The folder name contains a space, so the value stands in quotes. The file is flushed and
        // closed when dirs goes out of scope, before the test body starts.
        dirs.write("XDG_DOWNLOAD_DIR=\"" + m_downloads.toUtf8() + "\"\n");
    }

    void cleanup() { m_env.reset(); }

    // Two steps show in these rows. A cell whose first character after any blanks is =, +, - or @
    // gets an apostrophe in front of the blanks; then a cell with a comma, quote, carriage return
    // or line feed is enclosed in quotes, with inner quotes doubled. So =1,2 first becomes '=1,2
    // and then "'=1,2".
    void escapeCsvCell_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "ali"
                               << "ali";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("equals") << "=SUM(A1)"
                                << "'=SUM(A1)";
        QTest::newRow("plus") << "+98912"
                              << "'+98912";
        // Negative numbers are guarded as well: the leading sign decides, not whether the rest is
        // a formula.
        QTest::newRow("minus number") << "-5"
                                      << "'-5";
        QTest::newRow("at") << "@ali"
                            << "'@ali";
        QTest::newRow("blanks then minus") << "  -12"
                                           << "'  -12";
        QTest::newRow("tab then equals") << "\t=1"
                                         << "'\t=1";
        // Blanks are more than space and tab: the no-break space, the ideographic space and the
        // next-line control are skipped too when looking for the first real character.
        QTest::newRow("no-break space then plus") << QString(QChar(0xA0)) + "+1"
                                                  << "'" + QString(QChar(0xA0)) + "+1";
        QTest::newRow("ideographic space then at") << QString(QChar(0x3000)) + "@x"
                                                   << "'" + QString(QChar(0x3000)) + "@x";
        QTest::newRow("next line then equals") << QString(QChar(0x85)) + "=1"
                                               << "'" + QString(QChar(0x85)) + "=1";
        // The line feed counts twice: as a leading blank, so the equals sign behind it is guarded,
        // and as a character that forces quotes. The apostrophe ends up inside the quotes.
        QTest::newRow("line feed then equals") << "\n=1"
                                               << "\"'\n=1\"";
        QTest::newRow("equals later") << "a=b"
                                      << "a=b";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        // A carriage return by itself must force quotes, because the strict parser rejects one in
        // a plain field.
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("guarded and comma") << "=1,2"
                                           << "\"'=1,2\"";
        QTest::newRow("persian") << QStringLiteral("علی") << QStringLiteral("علی");
    }

    void escapeCsvCell()
    {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(FileExporter::escapeCsvCell(value), escaped);
    }

    // Every guarded or quoted cell comes back from a strict reader as the guarded text, so a
    // spreadsheet sees text, never a formula.
    void membersFileFormat()
    {
        // The first member puts a formula, a comma, an at sign and a line break into its cells.
        // The second lacks most keys and has values of the wrong type, so it shows what each
        // column falls back to.
        const QJsonArray members{
            QJsonObject{{"user_id", "u0a"},
                        {"first_name", "=HYPERLINK(\"x\")"},
                        {"last_name", "a,b"},
                        {"username", "@u"},
                        {"title", "line\nbreak"},
                        {"warn_count", 3},
                        {"role", "admin"}},
            QJsonObject{{"user_id", "u0b"}, {"warn_count", "7"}, {"first_name", 12}},
        };
        // The path is given without an ending, and the returned path must carry the one that was
        // added.
        const QString path = m_exporter.exportMembersToCsvAtPath("g0x", members, target("m"));
        QCOMPARE(path, target("m.csv"));
        // It lists people: the owner's alone, as a backup is.
        struct stat status
        {
        };
        // stat() takes a path in the file system's encoding, hence encodeName().
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits and keeps the permissions: read and write for the
        // owner, nothing for group and others.
        QCOMPARE(int(status.st_mode & 0777), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are checked as well as the parsed rows, since parsing takes away the
        // byte-order mark and the quotes and would not show how the header was written.
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                                 "user_id,first_name,last_name,username,title,warn_count,role\n"));
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(bytes.endsWith('\n'));
        const QList<QStringList> rows = readBack(path);
        // The header and two members. The line feed in the title is inside quotes, so it does not
        // start a fourth record.
        QCOMPARE(rows.size(), 3);
        // Reading back removes the quotes and the doubling but not the apostrophe, which is part
        // of the cell's text.
        QCOMPARE(rows.at(1), (QStringList{"u0a", "'=HYPERLINK(\"x\")", "a,b", "'@u", "line\nbreak", "3", "admin"}));
        // A warning count given as text is not a number; a name that is not text is empty.
        QCOMPARE(rows.at(2), (QStringList{"u0b", "", "", "", "", "0", ""}));
    }

    // Each row names an export, gives it a single JSON object and states the full header and the
    // one record expected.
    void exportColumns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonArray>("input");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QStringList>("row");
        // Built from local time, so the expected 08:05:09 holds in whatever time zone the test
        // runs.
        const qint64 t = QDateTime(QDate(2024, 3, 20), QTime(8, 5, 9)).toSecsSinceEpoch();
        QTest::newRow("warnings") << "warnings"
                                  << QJsonArray{QJsonObject{{"user_id", "u0a"},
                                                            {"reason", "spam"},
                                                            {"moderator_id", "u0m"},
                                                            {"created_at", t}}}
                                  << QStringList{"user_id", "reason", "moderator_id", "date"}
                                  << QStringList{"u0a", "spam", "u0m", "2024-03-20 08:05:09"};
        // The epoch is shown in local time, so its text depends on the time zone and is computed
        // here instead of written out.
        QTest::newRow("warning without date is the epoch")
            << "warnings" << QJsonArray{QJsonObject{{"user_id", "u0a"}}}
            << QStringList{"user_id", "reason", "moderator_id", "date"}
            << QStringList{"u0a", "", "", QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm:ss")};
        // A time given as digits in a string is accepted, unlike the warning count in
        // membersFileFormat(), where text counts as 0.
        QTest::newRow("warning date as text")
            << "warnings" << QJsonArray{QJsonObject{{"user_id", "u0a"}, {"created_at", QString::number(t)}}}
            << QStringList{"user_id", "reason", "moderator_id", "date"}
            << QStringList{"u0a", "", "", "2024-03-20 08:05:09"};
        // The JSON key current_status goes out under the heading new_status. Times in this report
        // have a T between date and time, where the warnings have a space.
        QTest::newRow("membership report")
            << "report"
            << QJsonArray{QJsonObject{{"user_id", "u0a"},
                                      {"first_name", "A"},
                                      {"last_name", "B"},
                                      {"previous_status", "member"},
                                      {"current_status", "left"},
                                      {"latest_status", "left"},
                                      {"transition_count", 2},
                                      {"observed_at", t}}}
            << QStringList{"user_id",    "first_name",    "last_name",        "previous_status",
                           "new_status", "latest_status", "transition_count", "observed_at"}
            << QStringList{"u0a", "A", "B", "member", "left", "left", "2", "2024-03-20T08:05:09"};
        // A time of 0 means no time here and leaves the cell empty, while a warning without a date
        // prints the epoch. The missing transition count becomes 0.
        QTest::newRow("membership report without time")
            << "report" << QJsonArray{QJsonObject{{"user_id", "u0a"}, {"observed_at", 0}}}
            << QStringList{"user_id",    "first_name",    "last_name",        "previous_status",
                           "new_status", "latest_status", "transition_count", "observed_at"}
            << QStringList{"u0a", "", "", "", "", "", "0", ""};
        // The event itself has no user id: the column is filled from the argument " u0a " that
        // exportColumns() passes, and its blanks must survive. The grouped export trims the same
        // id.
        QTest::newRow("member history keeps the id as given")
            << "history"
            << QJsonArray{QJsonObject{{"previous_status", "left"}, {"current_status", "member"}, {"observed_at", t}}}
            << QStringList{"user_id", "previous_status", "current_status", "observed_at"}
            << QStringList{" u0a ", "left", "member", "2024-03-20T08:05:09"};
    }

    void exportColumns()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonArray, input);
        QFETCH(QStringList, header);
        QFETCH(QStringList, row);
        QString path;
        if (kind == "warnings")
            path = m_exporter.exportWarningsToCsvAtPath("g0x", input, target("w.csv"));
        else if (kind == "report")
            path = m_exporter.exportMembershipReportToCsvAtPath("g0x", input, target("w.csv"));
        else
            path = m_exporter.exportMemberHistoryToCsvAtPath("g0x", " u0a ", input, target("w.csv"));
        QCOMPARE(path, target("w.csv"));
        // Comparing the whole list also catches a surplus record, which a look at single rows
        // would miss.
        QCOMPARE(readBack(path), (QList<QStringList>{header, row}));
    }

    // The current status is looked at first: left gives leave and kicked gives kick, whatever came
    // before. Otherwise someone who was left or kicked and now has a status such as admin or
    // creator has rejoined, and the remaining changes are status_change.
    void groupedEventTypes_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("type");
        QTest::newRow("kicked to admin") << "kicked"
                                         << "admin"
                                         << "rejoin";
        // Nothing changed between the two, yet the event is still a leave, because the current
        // status decides.
        QTest::newRow("left to left") << "left"
                                      << "left"
                                      << "leave";
        QTest::newRow("member to admin") << "member"
                                         << "admin"
                                         << "status_change";
        // Blanks and capitals are ignored when the type is chosen, but the status cell keeps the
        // text as it was given, " Kicked " included.
        QTest::newRow("member to kicked") << "member"
                                          << " Kicked "
                                          << "kick";
        QTest::newRow("left to creator, case") << "LEFT"
                                               << "Creator"
                                               << "rejoin";
        // An empty current status is not a return to the group, so this is no rejoin although the
        // previous status was left.
        QTest::newRow("left to empty") << "left"
                                       << ""
                                       << "status_change";
    }

    void groupedEventTypes()
    {
        QFETCH(QString, previous);
        QFETCH(QString, current);
        QFETCH(QString, type);
        // Both the chat id and the user id are passed with blanks around them and are expected
        // back trimmed. There is no observed_at, which must give an empty cell.
        const QJsonArray events{QJsonObject{
            {"user_id", " u0a "}, {"display_name", "Ali"}, {"previous_status", previous}, {"current_status", current}}};
        const QString path = m_exporter.exportGroupedMemberHistoryToCsvAtPath(" g0x ", events, target("g"));
        const QList<QStringList> rows = readBack(path);
        QCOMPARE(rows.first(), (QStringList{"chat_id", "user_id", "display_name", "event_type", "previous_status",
                                            "current_status", "observed_at"}));
        QCOMPARE(rows.at(1), (QStringList{"g0x", "u0a", "Ali", type, previous, current, ""}));
    }

    // Inputs that must write nothing at all.
    void nothingWritten_data()
    {
        // The text is both the row's name and the value nothingWritten() branches on, so a new row
        // needs a branch of its own there.
        QTest::addColumn<QString>("kind");
        QTest::newRow("members empty") << QStringLiteral("members empty");
        QTest::newRow("grouped without ids") << QStringLiteral("grouped without ids");
        QTest::newRow("grouped blank chat") << QStringLiteral("grouped blank chat");
        QTest::newRow("history blank user") << QStringLiteral("history blank user");
        QTest::newRow("history blank path") << QStringLiteral("history blank path");
        QTest::newRow("members empty path") << QStringLiteral("members empty path");
        QTest::newRow("warnings folder path") << QStringLiteral("warnings folder path");
        QTest::newRow("report folder url") << QStringLiteral("report folder url");
        QTest::newRow("missing folder") << QStringLiteral("missing folder");
    }

    void nothingWritten()
    {
        QFETCH(QString, kind);
        const QString &tag = kind;
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        // The slash at the end makes this the URL of a folder, with no file name to write to.
        const QString folderUrl = QUrl::fromLocalFile(m_env->root() + "/").toString();
        // An answer the exporter does not give: a row without a matching branch keeps it and fails
        // the comparison with the empty string.
        QString answer = QStringLiteral("unset");
        if (tag == "members empty")
            answer = m_exporter.exportMembersToCsvAtPath("g0x", {}, target("m.csv"));
        else if (tag == "grouped without ids")
            answer = m_exporter.exportGroupedMemberHistoryToCsvAtPath(
                "g0x", {QJsonObject{{"user_id", "  "}}, QJsonObject{}}, target("m.csv"));
        else if (tag == "grouped blank chat")
            answer = m_exporter.exportGroupedMemberHistoryToCsvAtPath("  ", one, target("m.csv"));
        else if (tag == "history blank user")
            answer = m_exporter.exportMemberHistoryToCsvAtPath("g0x", "  ", one, target("m.csv"));
        else if (tag == "history blank path")
            answer = m_exporter.exportMemberHistoryToCsvAtPath("g0x", "u0a", one, "  ");
        else if (tag == "members empty path")
            answer = m_exporter.exportMembersToCsvAtPath("g0x", one, QString());
        else if (tag == "warnings folder path")
            answer = m_exporter.exportWarningsToCsvAtPath("g0x", one, m_env->root());
        else if (tag == "report folder url")
            answer = m_exporter.exportMembershipReportToCsvAtPath("g0x", one, folderUrl);
        else if (tag == "missing folder")
            answer = m_exporter.exportMembersToCsvAtPath("g0x", one, target("nope/m.csv"));
        QCOMPARE(answer, QString());
        QDir root(m_env->root());
        // Adding the ending to an empty name would give a file called ".csv", which is hidden, so
        // hidden files are listed too. The check after this one looks for the same name in the
        // working folder, where a blank path would lead.
        QCOMPARE(root.entryList({"*.csv", ".csv"}, QDir::Files | QDir::Hidden), QStringList{});
        QVERIFY(!QFile::exists(QDir::currentPath() + "/.csv"));
        // An export to a given path must not create the folders missing from it. Creating the
        // Downloads folder is left to the proposals, see exportIntoAFreshHome().
        QVERIFY(!QDir(target("nope")).exists());
    }

    // An ending that is already .csv in any mix of capitals is kept as typed. Any other ending is
    // taken as part of the name, so a.txt becomes a.txt.csv and not a.csv.
    void pathEndings_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "a"
                                      << "a.csv";
        QTest::newRow("mixed case") << "a.CsV"
                                    << "a.CsV";
        QTest::newRow("other extension") << "a.txt"
                                         << "a.txt.csv";
    }

    void pathEndings()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        QCOMPARE(m_exporter.exportMembersToCsvAtPath("g0x", one, target(given)), target(written));
        QVERIFY(QFile::exists(target(written)));
    }

    void fileUrlAndPlainPathWriteTheSameFile()
    {
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        const QString url = QUrl::fromLocalFile(target("same.csv")).toString();
        QVERIFY(url.startsWith("file:///"));
        // The answer is a plain path even when a URL was given. The second export then writes over
        // the file of the first, which must succeed as well.
        QCOMPARE(m_exporter.exportMembersToCsvAtPath("g0x", one, url), target("same.csv"));
        QCOMPARE(m_exporter.exportMembersToCsvAtPath("g0x", one, target("same.csv")), target("same.csv"));
    }

    // A failed write leaves the earlier file as it was and no temporary file behind.
    void failedWriteKeepsEarlierFile_data() { FaultyExportFiles::addFirstOpenAndCommitRows(); }

    void failedWriteKeepsEarlierFile()
    {
        QFETCH(int, step);
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        // A folder of its own, so that the listing at the end can be compared exactly and would
        // show a leftover temporary file.
        const QString folder = target("out");
        QVERIFY(QDir().mkpath(folder));
        const QString path = m_exporter.exportMembersToCsvAtPath("g0x", one, folder + "/m.csv");
        QVERIFY(!path.isEmpty());
        // Reading inside a lambda closes the file again before the next export tries to replace
        // it.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Installed only after the good export: the object takes over as soon as it is
        // constructed, and its counters start at 0. Had it been there earlier, failAt = 1 would
        // have hit the first export instead of the second.
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step(step);
        files.failAt = 1;
        // Different data, so that a file replaced in spite of the failure could not pass for the
        // earlier one.
        const QJsonArray other{QJsonObject{{"user_id", "u0other"}}};
        QCOMPARE(m_exporter.exportMembersToCsvAtPath("g0x", other, path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"m.csv"});
    }

    void downloadsAndDefaultNames()
    {
        QCOMPARE(m_exporter.getDownloadsPath(), m_downloads);
        // The time of the call is not known to the test, so the stamp is checked by its shape:
        // eight digits, six digits, then the ending.
        const QRegularExpression stamp("_\\d{8}_\\d{6}\\.csv$");
        // The chat id is cut to 12 characters in the name: g0abcdefghijklmnop leaves g0abcdefghij.
        const QString members = m_exporter.defaultMembersPath("g0abcdefghijklmnop");
        QVERIFY(members.startsWith(m_downloads + "/members_g0abcdefghij_"));
        QVERIFY(stamp.match(members).hasMatch());
        QVERIFY(m_exporter.defaultWarningsPath("g0x").startsWith(m_downloads + "/warnings_g0x_"));
        // An id that looks like placeholders must come through unchanged. It would not if the name
        // were built by chained arg() calls, where a later call fills in the %1 brought by an
        // earlier one.
        QVERIFY(m_exporter.defaultMembershipReportPath("%1%2").startsWith(m_downloads + "/membership_history_%1%2_"));
        // In the user id, the slashes, dots, é and space each become an underscore, while hyphen
        // and underscore stay. The six characters after u0 thus give six underscores, and no ../
        // is left to lead out of the folder. The result is cut to 24 characters, which ends it at
        // m.
        const QString history = m_exporter.defaultMemberHistoryPath("g0x", "u0/../é x-_abcdefghijklmnopqrstuvwxyz");
        QVERIFY2(history.startsWith(m_downloads + "/member_history_g0x_u0______x-_abcdefghijklm_"),
                 qPrintable(history));
        QVERIFY(stamp.match(history).hasMatch());

        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        // Without a path the export writes to its own default name in Downloads and returns it.
        const QString written = m_exporter.exportMembersToCsv("g0x", one);
        QVERIFY(written.startsWith(m_downloads + "/members_g0x_"));
        QVERIFY(QFile::exists(written));
        const QString warnings = m_exporter.exportWarningsToCsv("g0x", one);
        QVERIFY(warnings.startsWith(m_downloads + "/warnings_g0x_"));
        QCOMPARE(m_exporter.exportMembersToCsv("g0x", {}), QString());
    }

    void downloadsFallBackToHome()
    {
        // Takes away the name that init() had written for this case.
        QFile::remove(m_env->configHome() + QStringLiteral("/user-dirs.dirs"));
        // Without a named folder the desktop convention is ~/Downloads; the home folder is the
        // last resort only when the platform names nothing at all.
        const QString downloads = m_exporter.getDownloadsPath();
        QVERIFY(downloads == QDir::homePath() + "/Downloads" || downloads == QDir::homePath());
    }

    // A fresh home has no Downloads folder yet: the proposal made there must be writable, so
    // an export the operator accepts as proposed lands in the file.
    void exportIntoAFreshHome()
    {
        // Undoes what init() prepared, so the folder is named in user-dirs.dirs but does not
        // exist.
        QVERIFY(QDir(m_downloads).removeRecursively());
        QVERIFY(!QFileInfo::exists(m_downloads));
        // Asking for a proposal is not a pure query: it creates the Downloads folder, which is
        // checked before anything is exported.
        const QString proposed = m_exporter.defaultWarningsPath("g0x");
        QVERIFY(proposed.startsWith(m_downloads + "/warnings_g0x_"));
        QVERIFY(QFileInfo(m_downloads).isDir());
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        // The proposal is absolute, so the prefix makes it a file URL with three slashes. The
        // answer must be the plain path again.
        QCOMPARE(m_exporter.exportWarningsToCsvAtPath("g0x", one, "file://" + proposed), proposed);
        QVERIFY(QFile::exists(proposed));
    }

    // The answer is the nearest folder that exists: missing levels are climbed, and a folder given
    // as such is returned itself. The rows use $root and $downloads because a data function runs
    // before init(), when there is no environment to ask for paths.
    void existingFolderOfAProposal_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file in an existing folder") << "$root/a.csv"
                                                    << "$root";
        QTest::newRow("file URL") << "file://$root/a.csv"
                                  << "$root";
        QTest::newRow("the folder itself") << "$root"
                                           << "$root";
        QTest::newRow("two missing levels") << "$root/missing/deeper/a.csv"
                                            << "$root";
        // With nothing to climb from, the Downloads folder is the starting point.
        QTest::newRow("empty proposal") << ""
                                        << "$downloads";
    }

    void existingFolderOfAProposal()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        // Takes the text by value because replace() changes it in place. It is applied to both the
        // proposal and the expected folder.
        const auto expand = [this](QString text) {
            return text.replace("$root", m_env->root()).replace("$downloads", m_downloads);
        };
        QCOMPARE(m_exporter.existingFolder(expand(path)), expand(folder));
    }

    void revealInFileManager()
    {
        // Must come before the first call, so that no real file manager is started.
        RecordingRevealer revealer;
        // The refusal comes from the exporter itself: the recorder answers true to everything, and
        // the empty list shows that it was not even asked.
        QCOMPARE(m_exporter.openInExplorer(target("missing.csv")), false);
        QVERIFY(revealer.paths.isEmpty());
        QCOMPARE(m_exporter.openInExplorer(m_env->root()), true);
        const QJsonArray one{QJsonObject{{"user_id", "u0a"}}};
        const QString path = m_exporter.exportMembersToCsvAtPath("g0x", one, target("r.csv"));
        QCOMPARE(m_exporter.openInExplorer(path), true);
        // The missing file left no entry. The folder and the file follow in the order of the
        // calls, with the separators of the platform.
        QCOMPARE(revealer.paths,
                 (QStringList{QDir::toNativeSeparators(m_env->root()), QDir::toNativeSeparators(path)}));
    }
};

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCsvExports)
#include "tst_csvexports.moc"
