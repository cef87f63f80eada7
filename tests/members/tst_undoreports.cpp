/*
 * Checks the CSV and HTML reports of the undo history, written singly or as a pair by
 * saveScheduledPresetUndoHistoryReports. One sample report feeds most tests; the CSV is read back
 * through StrictCsv and the page through ReportPage, so content is compared as a reader would get
 * it. A scheduled run writes CSV, then HTML, and prunes older reports after both succeeded; if one
 * half fails, the other is deleted again. FaultyExportFiles makes a chosen open, commit or removal
 * fail and records what was attempted. init gives each test its own environment with a downloads
 * folder inside it.
 */
#include "members/faultyexportfiles.h"
#include "members/fileexporter.h"
#include "members/strictcsv.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>

namespace {

// The odd values each stand for a rule: replacedCount 1.5 is no whole number and is shown as 0,
// missing is a text, the name starts with = and holds characters that need escaping, and the
// second record lacks counters and entries. Other summary keys, such as uniquePresetNames, are
// left out to give empty values.
QJsonObject sampleReport()
{
    return QJsonObject{
        {"summary",
         QJsonObject{{"records", 3}, {"entries", 4}, {"averageEntries", 2.5}, {"eligible", true}, {"missing", "x"}}},
        {"records",
         QJsonArray{
             QJsonObject{
                 {"id", "import-1"},
                 {"timestamp", "2024-03-20T08:00:00"},
                 {"addedCount", 2},
                 {"replacedCount", 1.5},
                 {"entries", QJsonArray{QJsonObject{{"name", "=a<b>&\"c\""}, {"actionLabel", "L"}, {"status", "S"}}}}},
             QJsonObject{{"id", "import-2"}, {"timestamp", "t2"}},
         }},
    };
}

// The report page read back as XML: a document that is not well formed anywhere, doctype
// included, is an error. Collects the root's direction and language, the metric cards as
// (label, value) and the text of each body row's cells.
struct ReportPage
{
    // Empty when the page was well formed and had the html doctype; test it before the other
    // fields, which hold whatever was read up to the error.
    QString error;
    QString dir;
    QString lang;
    QList<QStringList> metrics;
    QStringList headers;
    QList<QStringList> rows;
    // Counts the cells that span three columns, the form used for a record without entries.
    int spans = 0;

    // A single pass over the tokens. inMetric and inBody remember where the reader is, since the
    // same tag means different things: b counts within a metric card and tr within the table body.
    static ReportPage parse(const QByteArray &bytes)
    {
        ReportPage page;
        QXmlStreamReader xml(bytes);
        bool sawDoctype = false;
        bool inBody = false;
        bool inMetric = false;
        // atEnd also turns true at the first error, so a malformed page ends the loop and is told
        // apart by hasError below.
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                sawDoctype = xml.text().trimmed().compare(QLatin1String("<!DOCTYPE html>"), Qt::CaseInsensitive) == 0;
                break;
            case QXmlStreamReader::StartElement: {
                const auto name = xml.name();
                const auto attributes = xml.attributes();
                if (name == QLatin1String("html")) {
                    page.dir = attributes.value("dir").toString();
                    page.lang = attributes.value("lang").toString();
                } else if (name == QLatin1String("div") && attributes.value("class") == QLatin1String("metric")) {
                    page.metrics.append({QString(), QString()});
                    inMetric = true;
                } else if (name == QLatin1String("b") && inMetric) {
                    // readElementText moves past the closing tag, so the value never reaches the
                    // Characters case and stays out of the label. It also raises an error if the
                    // element holds child elements.
                    page.metrics.last()[1] = xml.readElementText();
                } else if (name == QLatin1String("th")) {
                    page.headers.append(xml.readElementText());
                } else if (name == QLatin1String("tbody")) {
                    inBody = true;
                } else if (name == QLatin1String("tr") && inBody) {
                    page.rows.append(QStringList{});
                } else if (name == QLatin1String("td")) {
                    page.spans += attributes.value("colspan") == QLatin1String("3") ? 1 : 0;
                    // A cell before the first body row has no list to go to, and last() must not
                    // be called on an empty one.
                    if (!page.rows.isEmpty())
                        page.rows.last().append(xml.readElementText());
                }
                break;
            }
            case QXmlStreamReader::Characters:
                // Appended, because the reader may deliver one text in several pieces.
                if (inMetric)
                    page.metrics.last()[0] += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                // The first closing div ends the card. The closing b is not seen here, being
                // consumed with the value.
                inMetric = inMetric && xml.name() != QLatin1String("div");
                break;
            default:
                break;
            }
        }
        if (xml.hasError())
            page.error = xml.errorString();
        else if (!sawDoctype)
            page.error = QStringLiteral("no html doctype");
        return page;
    }
};

} // namespace

class TestUndoReports : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can build a new environment and cleanup destroy it around each
    // test row; m_exporter lives through all of them.
    std::unique_ptr<TestEnvironment> m_env;
    FileExporter m_exporter;
    QString target(const QString &name) const { return m_env->root() + QLatin1Char('/') + name; }

    // Count older CSV and HTML pairs under the program's own names; answers every name in the
    // folder, sorted.
    QStringList writeOlderPairs(const QString &folder, int count) const
    {
        QDir().mkpath(folder);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            for (const char *extension : {"csv", "html"}) {
                // For i = 2 and csv this gives preset-undo-history-20200101-000002-000.csv. The
                // fixed width keeps the order of names equal to the order of i.
                const QString name = QStringLiteral("preset-undo-history-20200101-0000%1-000.%2")
                                         .arg(i, 2, 10, QLatin1Char('0'))
                                         .arg(QLatin1String(extension));
                QFile file(folder + QLatin1Char('/') + name);
                if (file.open(QIODevice::WriteOnly))
                    names.append(name);
            }
        }
        names.sort();
        return names;
    }

private slots:
    // Runs before each test and each data row. On Linux Qt takes the downloads folder from
    // XDG_DOWNLOAD_DIR in user-dirs.dirs, so this entry sends default reports to dl in the
    // environment instead of the user's own folder. The file is closed, and so written out, when
    // init returns.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(m_env->isValid());
        QVERIFY(QDir().mkpath(m_env->configHome()));
        QFile dirs(m_env->configHome() + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + target("dl").toUtf8() + "\"\n");
    }
    void cleanup() { m_env.reset(); }

    void csvReport()
    {
        const QString path = m_exporter.exportPresetUndoHistoryReportCsvAtPath(sampleReport(), target("r"));
        QCOMPARE(path, target("r.csv"));
        const StrictCsv csv = StrictCsv::parseFile(path);
        QVERIFY2(csv.ok, qPrintable(csv.error));
        // 17 rows: the title at 0, twelve summary lines at 1 to 12, an empty line at 13, the
        // column heads at 14 and the two records at 15 and 16. A metric has the same place in the
        // page less one, so eligible is row 5 here and metric 4 there.
        QCOMPARE(csv.rows.size(), 1 + 12 + 1 + 1 + 2);
        QCOMPARE(csv.rows.at(0),
                 (QStringList{QStringLiteral("گزارش تاریخچه بازگردانی الگوها"), QStringLiteral("مقدار")}));
        QCOMPARE(csv.rows.at(1), (QStringList{QStringLiteral("تعداد عملیات"), "3"}));
        QCOMPARE(csv.rows.at(5).at(1), QStringLiteral("true"));
        QCOMPARE(csv.rows.at(9).at(1), QString()); // uniquePresetNames missing
        QCOMPARE(csv.rows.at(10).at(1), QStringLiteral("2.5"));
        QCOMPARE(csv.rows.at(13), QStringList{});
        // The apostrophe before the leading = makes spreadsheets take the cell as text, not as a
        // formula. The counter 1.5 comes out as 0.
        QCOMPARE(csv.rows.at(15), (QStringList{QStringLiteral("عملیات"), "2024-03-20T08:00:00", "import-1", "2", "0",
                                               "'=a<b>&\"c\"", "L", "S"}));
        // A record without entries still gets a row: absent counters read 0, name and effect stay
        // empty and the status says there are no details.
        QCOMPARE(csv.rows.at(16), (QStringList{QStringLiteral("عملیات"), "t2", "import-2", "0", "0", "", "",
                                               QStringLiteral("بدون جزئیات")}));
    }

    // The page is read back as a strict XML document, doctype included: it must be well formed
    // from end to end, right-to-left, with Persian digits in every number and time it shows.
    void htmlReport()
    {
        const QString path = m_exporter.exportPresetUndoHistoryReportHtmlAtPath(sampleReport(), target("r.HTM"));
        QCOMPARE(path, target("r.HTM"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.contains('\n'));
        // Looked for in the raw bytes, because the parser turns the escapes back into characters.
        QVERIFY(bytes.contains("=a&lt;b&gt;&amp;&quot;c&quot;"));
        const ReportPage page = ReportPage::parse(bytes);
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        QCOMPARE(page.dir, QStringLiteral("rtl"));
        QCOMPARE(page.lang, QStringLiteral("fa"));
        QCOMPARE(page.metrics.size(), 12);
        QCOMPARE(page.metrics.at(0), (QStringList{QStringLiteral("تعداد عملیات"), QStringLiteral("۳")}));
        QCOMPARE(page.metrics.at(1), (QStringList{QStringLiteral("تعداد موارد"), QStringLiteral("۴")}));
        QCOMPARE(page.metrics.at(4), (QStringList{QStringLiteral("قابل بازگردانی"), QStringLiteral("true")}));
        QCOMPARE(page.metrics.at(5), (QStringList{QStringLiteral("مفقود"), QStringLiteral("x")}));
        QCOMPARE(page.metrics.at(8).at(1), QString()); // uniquePresetNames missing
        QCOMPARE(page.metrics.at(9), (QStringList{QStringLiteral("میانگین موارد در عملیات"), QStringLiteral("۲.۵")}));
        QCOMPARE(page.metrics.at(10).at(0), QStringLiteral("عملیات ۳۰ روز اخیر"));
        QCOMPARE(page.headers,
                 (QStringList{QStringLiteral("زمان"), QStringLiteral("شناسه عملیات"),
                              QStringLiteral("افزوده‌شده"), QStringLiteral("جایگزین‌شده"),
                              QStringLiteral("نام الگو"), QStringLiteral("نوع اثر"), QStringLiteral("وضعیت")}));
        // Ids and names keep their own characters; times and counters show Persian digits.
        QCOMPARE(page.rows.size(), 2);
        QCOMPARE(page.rows.at(0), (QStringList{QStringLiteral("۲۰۲۴-۰۳-۲۰T۰۸:۰۰:۰۰"), "import-1", QStringLiteral("۲"),
                                               QStringLiteral("۰"), "=a<b>&\"c\"", "L", "S"}));
        // The digit in t2 is replaced too, so a time need not be a valid date to be converted. The
        // row has five cells: the last spans the three detail columns, and 4 + 3 fills the seven
        // heads.
        QCOMPARE(page.rows.at(1), (QStringList{QStringLiteral("t۲"), "import-2", QStringLiteral("۰"),
                                               QStringLiteral("۰"), QStringLiteral("بدون جزئیات")}));
        QCOMPARE(page.spans, 1);
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportHtmlAtPath(sampleReport(), target("x.txt")),
                 target("x.txt.html"));
    }

    // A summary value given as text is shown as it stands, digits included.
    void htmlSummaryTextKeepsItsDigits()
    {
        QJsonObject report = sampleReport();
        // Replaces the whole summary. Whether digits turn Persian depends on the type of the
        // value: the text "12 of 30" stays, the number 1234567 is converted, without group
        // separators.
        report.insert("summary", QJsonObject{{"records", "12 of 30"}, {"recentEntries", 1234567}});
        const QString path = m_exporter.exportPresetUndoHistoryReportHtmlAtPath(report, target("t"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ReportPage page = ReportPage::parse(file.readAll());
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        QCOMPARE(page.metrics.at(0).at(1), QStringLiteral("12 of 30"));
        QCOMPARE(page.metrics.at(11).at(1), QStringLiteral("۱۲۳۴۵۶۷"));
    }

    void noRecords()
    {
        const QJsonObject empty{{"summary", QJsonObject{}}, {"records", QJsonArray{}}};
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportCsvAtPath(empty, target("r")), QString());
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportHtmlAtPath(empty, target("r")), QString());
        QCOMPARE(
            m_exporter.saveScheduledPresetUndoHistoryReports(empty, QString()),
            (QJsonObject{{"success", false},
                         {"error", QStringLiteral(
                                       "تاریخچه‌ای برای گزارش‌گیری وجود ندارد")}}));
        // The run is refused without making its folder, so an empty history leaves no trace in the
        // downloads.
        QVERIFY(!QDir(target("dl/Korvane-Reports")).exists());
    }

    void retention_data()
    {
        QTest::addColumn<int>("keepCount");
        QTest::addColumn<int>("kept");
        // Eleven older pairs and the new one make twelve. keepCount is limited to 1 to 100, so 0
        // still keeps the newest pair and 500 becomes 100, under which all twelve stay.
        QTest::newRow("ten") << 10 << 10;
        QTest::newRow("zero keeps one") << 0 << 1;
        QTest::newRow("500 keeps 100") << 500 << 12;
    }

    void retention()
    {
        QFETCH(int, keepCount);
        QFETCH(int, kept);
        const QString folder = target("reports");
        QVERIFY(QDir().mkpath(folder));
        auto touch = [&](const QString &name) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        for (int i = 0; i < 11; ++i) {
            touch(QStringLiteral("preset-undo-history-20200101-0000%1-000.csv").arg(i, 2, 10, QLatin1Char('0')));
            touch(QStringLiteral("preset-undo-history-20200101-0000%1-000.html").arg(i, 2, 10, QLatin1Char('0')));
        }
        touch("preset-undo-history-notes.csv"); // not one of ours: never pruned
        touch("other.csv");
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(
            sampleReport(), QUrl::fromLocalFile(folder).toString(), keepCount);
        QCOMPARE(answer.value("success").toBool(), true);
        QCOMPARE(answer.value("folder").toString(), folder);
        QCOMPARE(answer.value("retention").toInt(), qBound(1, keepCount, 100));
        QVERIFY(QFile::exists(answer.value("csvPath").toString()));
        QVERIFY(QFile::exists(answer.value("htmlPath").toString()));
        QDir dir(folder);
        const QStringList csvs = dir.entryList({"preset-undo-history-2*.csv"}, QDir::Files, QDir::Name);
        QCOMPARE(csvs.size(), kept);
        QCOMPARE(dir.entryList({"preset-undo-history-2*.html"}, QDir::Files).size(), kept);
        // Names carry the date right after the prefix, so the last by name is the newest; the new
        // report must be the one that survives even when a single pair is kept.
        QCOMPARE(QDir(folder).absoluteFilePath(csvs.last()), answer.value("csvPath").toString());
        QVERIFY(dir.exists("preset-undo-history-notes.csv"));
        QVERIFY(dir.exists("other.csv"));
    }

    void blankFolderUsesDownloads()
    {
        // Blanks count as no folder. The reports then go to Korvane-Reports in the downloads
        // folder set up by init, and the timestamp has seconds but no zone.
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), "  ");
        QCOMPARE(answer.value("folder").toString(), target("dl/Korvane-Reports"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(answer.value("timestamp").toString())
                    .hasMatch());
    }

    // The HTML half cannot be written (a folder stands at its name): the CSV half of the run
    // is removed again and earlier pairs stay.
    void halfPairIsRemoved()
    {
        const QString folder = target("reports");
        QVERIFY(QDir().mkpath(folder));
        // With keepCount 1 this file would be pruned after a successful run; finding it afterwards
        // shows that a failed run prunes nothing.
        QFile old(folder + "/preset-undo-history-20000101-000000-000.csv");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QJsonObject big = sampleReport();
        QJsonArray records = big.value("records").toArray();
        // Qt's JSON containers are values, so the changed record has to be put back into the array
        // and the array into the report.
        QJsonObject first = records.at(0).toObject();
        first.insert("id", QString(17'000'000, QLatin1Char('x'))); // HTML beyond its bound
        records.replace(0, first);
        big.insert("records", records);
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(big, folder, 1);
        QCOMPARE(answer, (QJsonObject{{"success", false},
                                      {"error", QStringLiteral("ذخیره هر دو قالب گزارش کامل نشد؛ فایل ناقص حذف شد")}}));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"preset-undo-history-20000101-000000-000.csv"});
    }

    // One file step of the pair fails. Both halves are still attempted, the half that was
    // written is deleted again, no temporary file stays behind, and the older reports, more
    // than keepCount would allow after a success, are all still there.
    void pairFileStepFails_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("removedHalf");
        // failAt counts files in the order written, CSV first, and the half removed is the other
        // one: with the first open failing, the HTML is still written and then deleted.
        QTest::newRow("csv cannot be opened") << int(FaultyExportFiles::Step::Open) << 1 << ".html";
        QTest::newRow("html cannot be opened") << int(FaultyExportFiles::Step::Open) << 2 << ".csv";
        QTest::newRow("csv commit fails") << int(FaultyExportFiles::Step::Commit) << 1 << ".html";
        QTest::newRow("html commit fails") << int(FaultyExportFiles::Step::Commit) << 2 << ".csv";
    }

    void pairFileStepFails()
    {
        QFETCH(int, step);
        QFETCH(int, failAt);
        QFETCH(QString, removedHalf);
        const QString folder = target("reports");
        const QStringList older = writeOlderPairs(folder, 3);
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step(step);
        files.failAt = failAt;
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), folder, 1);
        QCOMPARE(answer, (QJsonObject{{"success", false},
                                      {"error", QStringLiteral("ذخیره هر دو قالب گزارش کامل نشد؛ فایل ناقص حذف شد")}}));
        QCOMPARE(files.opens, 2);
        QCOMPARE(files.removed.size(), 1);
        QVERIFY2(files.removed.at(0).endsWith(removedHalf), qPrintable(files.removed.at(0)));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), older);
    }

    // The half that was written cannot be deleted either: the run still fails, says so in the
    // log, and prunes nothing.
    void halfThatCannotBeRemovedIsLogged()
    {
        const QString folder = target("reports");
        const QStringList older = writeOlderPairs(folder, 2);
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step::Commit;
        files.failAt = 2;
        files.failRemove = true;
        // Both messages have to be announced before the call; one that does not arrive fails the
        // test.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[FileExporter\\] Cannot export undo history HTML report:"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^\\[FileExporter\\] Could not remove half of a report pair: .*\\.csv$"));
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), folder, 1);
        QCOMPARE(answer.value("success").toBool(), false);
        QCOMPARE(answer.value("error").toString(), QStringLiteral("ذخیره هر دو قالب گزارش کامل نشد؛ فایل ناقص حذف شد"));
        // The CSV that could not be removed is still in the folder, so the older names are looked
        // up singly and not compared as a full list.
        for (const QString &name : older)
            QVERIFY2(QDir(folder).exists(name), qPrintable(name));
    }

    // A single report whose file step fails answers the empty text and leaves an earlier file
    // at the target as it was.
    void singleReportFileStepFails_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<int>("step");
        QTest::newRow("csv open") << false << int(FaultyExportFiles::Step::Open);
        QTest::newRow("csv commit") << false << int(FaultyExportFiles::Step::Commit);
        QTest::newRow("html open") << true << int(FaultyExportFiles::Step::Open);
        QTest::newRow("html commit") << true << int(FaultyExportFiles::Step::Commit);
    }

    void singleReportFileStepFails()
    {
        QFETCH(bool, html);
        QFETCH(int, step);
        const QString path = target(html ? "r.html" : "r.csv");
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step(step);
        files.failAt = 1;
        // Only the HTML report is expected to log this; announcing it for the CSV rows would fail
        // them.
        if (html)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^\\[FileExporter\\] Cannot export undo history HTML report: "));
        const QString answer = html ? m_exporter.exportPresetUndoHistoryReportHtmlAtPath(sampleReport(), path)
                                    : m_exporter.exportPresetUndoHistoryReportCsvAtPath(sampleReport(), path);
        QCOMPARE(answer, QString());
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        QCOMPARE(QDir(m_env->root()).entryList({"r.*"}, QDir::Files | QDir::Hidden),
                 QStringList{path.section('/', -1)});
    }

    void folderCannotBeMade()
    {
        // A plain file stands where the parent folder would be, so file/sub cannot be created.
        QFile blocker(target("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), target("file/sub"))
                     .value("error")
                     .toString(),
                 QStringLiteral("ساخت پوشه گزارش‌ها ناموفق بود"));
    }
};

QTEST_GUILESS_MAIN(TestUndoReports)
#include "tst_undoreports.moc"
