#include "members/fileexporter.h"

#include "members/strictcsv.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>

namespace {

QJsonObject sampleReport()
{
    return QJsonObject{
        {"summary", QJsonObject{{"records", 3}, {"entries", 4}, {"averageEntries", 2.5},
                                {"eligible", true}, {"missing", "x"}}},
        {"records", QJsonArray{
                        QJsonObject{{"id", "import-1"}, {"timestamp", "2024-03-20T08:00:00"},
                                    {"addedCount", 2}, {"replacedCount", 1.5},
                                    {"entries", QJsonArray{QJsonObject{{"name", "=a<b>&\"c\""},
                                                                       {"actionLabel", "L"},
                                                                       {"status", "S"}}}}},
                        QJsonObject{{"id", "import-2"}, {"timestamp", "t2"}},
                    }},
    };
}

} // namespace

class TestUndoReports : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;
    FileExporter m_exporter;
    QString target(const QString &name) const { return m_env->root() + QLatin1Char('/') + name; }

private slots:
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
        QCOMPARE(csv.rows.size(), 1 + 12 + 1 + 1 + 2);
        QCOMPARE(csv.rows.at(0), (QStringList{QStringLiteral("گزارش تاریخچه بازگردانی الگوها"), QStringLiteral("مقدار")}));
        QCOMPARE(csv.rows.at(1), (QStringList{QStringLiteral("تعداد عملیات"), "3"}));
        QCOMPARE(csv.rows.at(5).at(1), QStringLiteral("true"));
        QCOMPARE(csv.rows.at(9).at(1), QString()); // uniquePresetNames missing
        QCOMPARE(csv.rows.at(10).at(1), QStringLiteral("2.5"));
        QCOMPARE(csv.rows.at(13), QStringList{});
        QCOMPARE(csv.rows.at(15), (QStringList{QStringLiteral("عملیات"), "2024-03-20T08:00:00", "import-1", "2", "0",
                                               "'=a<b>&\"c\"", "L", "S"}));
        QCOMPARE(csv.rows.at(16), (QStringList{QStringLiteral("عملیات"), "t2", "import-2", "0", "0", "", "",
                                               QStringLiteral("بدون جزئیات")}));
    }

    void htmlReport()
    {
        const QString path = m_exporter.exportPresetUndoHistoryReportHtmlAtPath(sampleReport(), target("r.HTM"));
        QCOMPARE(path, target("r.HTM"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(bytes.contains("=a&lt;b&gt;&amp;&quot;c&quot;"));
        // The page is well formed once its document type is set aside; read it as XML.
        QXmlStreamReader xml(bytes.mid(bytes.indexOf("<html")));
        QString dir, lang;
        int rows = 0, spans = 0, metrics = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("html")) {
                dir = xml.attributes().value("dir").toString();
                lang = xml.attributes().value("lang").toString();
            } else if (xml.name() == QLatin1String("tr")) {
                ++rows;
            } else if (xml.name() == QLatin1String("td") && xml.attributes().value("colspan") == QLatin1String("3")) {
                ++spans;
            } else if (xml.name() == QLatin1String("div") && xml.attributes().value("class") == QLatin1String("metric")) {
                ++metrics;
            }
        }
        QVERIFY2(!xml.hasError() || xml.error() == QXmlStreamReader::PrematureEndOfDocumentError,
                 qPrintable(xml.errorString()));
        QCOMPARE(dir, QStringLiteral("rtl"));
        QCOMPARE(lang, QStringLiteral("fa"));
        QCOMPARE(rows, 3);
        QCOMPARE(spans, 1);
        QCOMPARE(metrics, 12);
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportHtmlAtPath(sampleReport(), target("x.txt")),
                 target("x.txt.html"));
    }

    void noRecords()
    {
        const QJsonObject empty{{"summary", QJsonObject{}}, {"records", QJsonArray{}}};
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportCsvAtPath(empty, target("r")), QString());
        QCOMPARE(m_exporter.exportPresetUndoHistoryReportHtmlAtPath(empty, target("r")), QString());
        QCOMPARE(m_exporter.saveScheduledPresetUndoHistoryReports(empty, QString()),
                 (QJsonObject{{"success", false}, {"error", QStringLiteral("تاریخچهای برای گزارشگیری وجود ندارد")}}));
        QVERIFY(!QDir(target("dl/Korvane-Reports")).exists());
    }

    void retention_data()
    {
        QTest::addColumn<int>("keepCount");
        QTest::addColumn<int>("kept");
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
        auto touch = [&](const QString &name) { QFile f(folder + "/" + name); QVERIFY(f.open(QIODevice::WriteOnly)); };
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
        QCOMPARE(QDir(folder).absoluteFilePath(csvs.last()), answer.value("csvPath").toString());
        QVERIFY(dir.exists("preset-undo-history-notes.csv"));
        QVERIFY(dir.exists("other.csv"));
    }

    void blankFolderUsesDownloads()
    {
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), "  ");
        QCOMPARE(answer.value("folder").toString(), target("dl/Korvane-Reports"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(answer.value("timestamp").toString()).hasMatch());
    }

    // The HTML half cannot be written (a folder stands at its name): the CSV half of the run
    // is removed again and earlier pairs stay.
    void halfPairIsRemoved()
    {
        const QString folder = target("reports");
        QVERIFY(QDir().mkpath(folder));
        QFile old(folder + "/preset-undo-history-20000101-000000-000.csv");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QJsonObject big = sampleReport();
        QJsonArray records = big.value("records").toArray();
        QJsonObject first = records.at(0).toObject();
        first.insert("id", QString(17'000'000, QLatin1Char('x'))); // HTML beyond its bound
        records.replace(0, first);
        big.insert("records", records);
        const QJsonObject answer = m_exporter.saveScheduledPresetUndoHistoryReports(big, folder, 1);
        QCOMPARE(answer, (QJsonObject{{"success", false},
                                      {"error", QStringLiteral("ذخیره هر دو قالب گزارش کامل نشد؛ فایل ناقص حذف شد")}}));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"preset-undo-history-20000101-000000-000.csv"});
    }

    void folderCannotBeMade()
    {
        QFile blocker(target("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(m_exporter.saveScheduledPresetUndoHistoryReports(sampleReport(), target("file/sub")).value("error").toString(),
                 QStringLiteral("ساخت پوشه گزارشها ناموفق بود"));
    }
};

QTEST_GUILESS_MAIN(TestUndoReports)
#include "tst_undoreports.moc"
