/*
 * Runs the import and export of member selection presets against real files in the test
 * environment's folder and compares answers, messages and bytes. The helpers build presets and
 * wrap them in the file envelope; writeRaw, from the base class, hands import a path to those
 * bytes, while export gets the preset array directly. Cases the helpers cannot express, such as a
 * wrong type or broken JSON, are written out as raw bytes. Import and export share their limits,
 * so a changed bound has to be followed in both importAnswers_data and exportRefuses_data.
 */
#include "members/exporterfiletest.h"
#include "members/faultyexportfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <memory>

namespace {

// Neither the name nor the ids are checked or trimmed here, so tests can build broken presets with
// it. The filters key is left out for a null or undefined value; the default QJsonValue() is null,
// so a two-argument call gives a preset without filters.
QJsonObject preset(const QString &name, const QJsonArray &ids, const QJsonValue &filters = QJsonValue())
{
    QJsonObject p{{"name", name}, {"user_ids", ids}};
    if (!filters.isUndefined() && !filters.isNull())
        p.insert("filters", filters);
    return p;
}

QByteArray fileOf(const QJsonValue &presets)
{
    return QJsonDocument(
               QJsonObject{{"format", "Korvane.MemberSelectionPresets"}, {"version", 1}, {"presets", presets}})
        .toJson(QJsonDocument::Compact);
}

// The ids are distinct, u00, u01 and so on up to u09999 for n = 10000. With repeated ids the
// removal of duplicates could shrink the list and blur the count limit.
QJsonArray manyIds(int n)
{
    QJsonArray ids;
    for (int i = 0; i < n; ++i)
        ids.append(QStringLiteral("u0%1").arg(i));
    return ids;
}

// Names p0, p1 and so on keep clear of the duplicate name check. All presets share the id u0a,
// which is allowed, since ids are compared within one preset.
QJsonArray manyPresets(int n)
{
    QJsonArray presets;
    for (int i = 0; i < n; ++i)
        presets.append(preset(QStringLiteral("p%1").arg(i), QJsonArray{"u0a"}));
    return presets;
}

} // namespace

class TestPresetsFile : public ExporterFileTest
{
    Q_OBJECT

private slots:
    // Each import answers success or exactly one of its messages; nothing else.
    void importAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: success
        const QString badStructure = QStringLiteral("ساختار JSON معتبر نیست");
        const QString badFormat =
            QStringLiteral("فرمت یا نسخه فایل پشتیبان پشتیبانی نمی‌شود");
        const QString badCount = QStringLiteral("تعداد الگوها خارج از محدوده مجاز است");
        const QString badPreset = QStringLiteral("یکی از الگوها ساختار نامعتبر دارد");
        const QString badNameOrIds =
            QStringLiteral("نام یا فهرست شناسه‌های یکی از الگوها نامعتبر است");
        const QString duplicateName = QStringLiteral("نام الگوها در فایل تکراری است");
        const QString badId = QStringLiteral("شناسه نامعتبر در یکی از الگوها وجود دارد");
        const QJsonArray one{"u0a"};

        QTest::newRow("valid") << fileOf(QJsonArray{preset("a", one)}) << QString();
        QTest::newRow("empty file") << QByteArray() << badStructure;
        QTest::newRow("not json") << QByteArray("{\"format\":") << badStructure;
        QTest::newRow("top level array") << QByteArray("[]") << badStructure;
        QTest::newRow("bad utf-8") << QByteArray("{\"format\":\"\xff\xfe\"}") << badStructure;
        // The format is matched with case. The empty presets array would answer badCount by
        // itself, so badFormat here also shows that the envelope is checked before the count.
        QTest::newRow("format other case")
            << QByteArray("{\"format\":\"korvane.memberselectionpresets\",\"version\":1,\"presets\":[]}") << badFormat;
        QTest::newRow("format missing") << QByteArray("{\"version\":1,\"presets\":[]}") << badFormat;
        // Spelled out by hand because the literal 1.0 is the point: the version is compared as a
        // number, so 1.0 is version 1, whereas the text "1" and the numbers 2 and 1.5 are refused
        // below.
        QTest::newRow("version 1.0") << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1.0,"
                                                   "\"presets\":[{\"name\":\"a\",\"user_ids\":[\"u0a\"]}]}")
                                     << QString();
        QTest::newRow("version text")
            << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":\"1\",\"presets\":[]}")
            << badFormat;
        QTest::newRow("version 2")
            << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":2,\"presets\":[]}") << badFormat;
        QTest::newRow("version 1.5")
            << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1.5,\"presets\":[]}")
            << badFormat;
        QTest::newRow("presets object")
            << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1,\"presets\":{}}") << badFormat;
        QTest::newRow("no presets") << fileOf(QJsonArray{}) << badCount;
        QTest::newRow("5000 presets") << fileOf(manyPresets(5000)) << QString();
        QTest::newRow("5001 presets") << fileOf(manyPresets(5001)) << badCount;
        QTest::newRow("preset not object") << fileOf(QJsonArray{"a"}) << badPreset;
        QTest::newRow("name 100") << fileOf(QJsonArray{preset(QString(100, 'n'), one)}) << QString();
        QTest::newRow("name 101") << fileOf(QJsonArray{preset(QString(101, 'n'), one)}) << badNameOrIds;
        // 103 characters as given, 100 once the blanks are trimmed: the limit holds for the
        // trimmed name. The same trimming turns the blank name below into an empty one, which is
        // refused.
        QTest::newRow("name 100 after trim")
            << fileOf(QJsonArray{preset("  " + QString(100, 'n') + " ", one)}) << QString();
        QTest::newRow("name blank") << fileOf(QJsonArray{preset("   ", one)}) << badNameOrIds;
        QTest::newRow("name number") << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1,"
                                                   "\"presets\":[{\"name\":5,\"user_ids\":[\"u0a\"]}]}")
                                     << badNameOrIds;
        QTest::newRow("no ids") << fileOf(QJsonArray{preset("a", QJsonArray{})}) << badNameOrIds;
        QTest::newRow("ids not array") << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1,"
                                                     "\"presets\":[{\"name\":\"a\",\"user_ids\":\"u0a\"}]}")
                                       << badNameOrIds;
        QTest::newRow("10000 ids") << fileOf(QJsonArray{preset("a", manyIds(10000))}) << QString();
        QTest::newRow("10001 ids") << fileOf(QJsonArray{preset("a", manyIds(10001))}) << badNameOrIds;
        QTest::newRow("id 256") << fileOf(QJsonArray{preset("a", QJsonArray{QString(256, 'i')})}) << QString();
        QTest::newRow("id 257") << fileOf(QJsonArray{preset("a", QJsonArray{QString(257, 'i')})}) << badId;
        QTest::newRow("id number") << fileOf(QJsonArray{preset("a", QJsonArray{12})}) << badId;
        QTest::newRow("id blank") << fileOf(QJsonArray{preset("a", QJsonArray{" "})}) << badId;
        QTest::newRow("names differ in case and blanks")
            << fileOf(QJsonArray{preset("Team", one), preset(" tEAM  ", one)}) << duplicateName;
        // The 3000 opening and 3000 closing brackets balance, so the depth alone makes the
        // document unreadable. It must fail as badStructure while parsing, before the inner array
        // could be judged as a preset that is no object.
        QTest::newRow("deep nesting")
            << QByteArray("{\"format\":\"Korvane.MemberSelectionPresets\",\"version\":1,\"presets\":[" +
                          QByteArray(3000, '[') + QByteArray(3000, ']') + "]}")
            << badStructure;
    }

    void importAnswers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QJsonObject answer = m_exporter.importMemberSelectionPresetsFromJsonAtPath(writeRaw(bytes));
        if (error.isEmpty()) {
            QCOMPARE(answer.value("success").toBool(), true);
            QVERIFY(answer.value("presets").isArray());
        } else {
            // Comparing the whole object also proves that a failed import carries no other key,
            // such as a partial presets list.
            QCOMPARE(answer, (QJsonObject{{"success", false}, {"error", error}}));
        }
    }

    void importSizeBound_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly 5 MiB") << 0 << true;
        QTest::newRow("one byte more") << 1 << false;
    }

    // Padding with white space reaches the bound with a valid document.
    void importSizeBound()
    {
        QFETCH(int, extra);
        QFETCH(bool, accepted);
        QByteArray bytes = fileOf(QJsonArray{preset("a", QJsonArray{"u0a"})});
        // The document's own length cancels out: the total is 5,242,880 + extra, thus 5 * 1024 *
        // 1024 bytes or one more. JSON allows white space after the closing brace, so only the
        // length differs between the rows.
        bytes += QByteArray(5'242'880 - bytes.size() + extra, ' ');
        const QJsonObject answer = m_exporter.importMemberSelectionPresetsFromJsonAtPath(writeRaw(bytes));
        if (accepted)
            QCOMPARE(answer.value("success").toBool(), true);
        else
            QCOMPARE(answer.value("error").toString(), QStringLiteral("حجم فایل بیش از حد مجاز است"));
    }

    void importMissingFile()
    {
        QCOMPARE(m_exporter.importMemberSelectionPresetsFromJsonAtPath(target("none.json")),
                 (QJsonObject{{"success", false}, {"error", QStringLiteral("امکان خواندن فایل وجود ندارد")}}));
        QCOMPARE(m_exporter.importMemberSelectionPresetsFromJsonAtPath(m_env->root()).value("success").toBool(), false);
    }

    // Names and ids are trimmed, ids are made unique after the trimming, and a filter counts as
    // set only for the JSON value true. So kick stays true, the text "true" and the number 1
    // become false, the absent other is added as false and the unknown extra is dropped.
    void importNormalises()
    {
        const QJsonArray presets{
            preset(" Team ", QJsonArray{" u0a", "u0a ", "u0b"},
                   QJsonObject{{"leave", "true"}, {"kick", true}, {"rejoin", 1}, {"extra", true}}),
            preset("Other", QJsonArray{"u0a"}),
        };
        const QJsonObject answer = m_exporter.importMemberSelectionPresetsFromJsonAtPath(writeRaw(fileOf(presets)));
        QCOMPARE(answer.value("success").toBool(), true);
        // source_count counts the presets. The one removed duplicate comes from " u0a" and "u0a ",
        // which are the same id after trimming.
        QCOMPARE(answer.value("source_count").toInt(), 2);
        QCOMPARE(answer.value("duplicate_ids_removed").toInt(), 1);
        const QJsonArray out = answer.value("presets").toArray();
        const QJsonObject noFilters{{"kick", false}, {"leave", false}, {"other", false}, {"rejoin", false}};
        QCOMPARE(out.at(0).toObject(),
                 (QJsonObject{
                     {"name", "Team"},
                     {"user_ids", QJsonArray{"u0a", "u0b"}},
                     {"filters", QJsonObject{{"kick", true}, {"leave", false}, {"other", false}, {"rejoin", false}}}}));
        // The same id in another preset is no duplicate; a preset without filters gets four false.
        QCOMPARE(out.at(1).toObject(),
                 (QJsonObject{{"name", "Other"}, {"user_ids", QJsonArray{"u0a"}}, {"filters", noFilters}}));
    }

    // Export applies the limits of import to the array it is given, so it cannot write a file that
    // import would refuse for these reasons.
    void exportRefuses_data()
    {
        QTest::addColumn<QJsonArray>("presets");
        QTest::newRow("empty") << QJsonArray{};
        QTest::newRow("5001") << manyPresets(5001);
        QTest::newRow("not object") << QJsonArray{"a"};
        QTest::newRow("names collide") << QJsonArray{preset("A", {"u0a"}), preset(" a ", {"u0a"})};
        QTest::newRow("name 101") << QJsonArray{preset(QString(101, 'n'), {"u0a"})};
        QTest::newRow("no ids") << QJsonArray{preset("a", QJsonArray{})};
        QTest::newRow("10001 ids") << QJsonArray{preset("a", manyIds(10001))};
        QTest::newRow("id 257") << QJsonArray{preset("a", QJsonArray{QString(257, 'i')})};
        QTest::newRow("id number") << QJsonArray{preset("a", QJsonArray{5})};
    }

    void exportRefuses()
    {
        QFETCH(QJsonArray, presets);
        QCOMPARE(m_exporter.exportMemberSelectionPresetsToJsonAtPath(presets, target("out")), QString());
        // Hidden files are listed too, so a leftover temporary file would be noticed. The folder
        // has to hold no files before each row.
        QVERIFY(QDir(m_env->root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void exportLayoutAndRoundTrip()
    {
        const QJsonArray presets{preset(" Team ", QJsonArray{" u0a", "u0a ", "u0b"}, QJsonObject{{"leave", true}}),
                                 preset(QString(100, 'n'), manyIds(3))};
        const QString path = m_exporter.exportMemberSelectionPresetsToJsonAtPath(presets, target("out"));
        QCOMPARE(path, target("out.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // QJsonObject keeps its keys sorted, hence format, presets, version and, within a preset,
        // filters first. The indent is four blanks a level, so the filter keys stand at 16.
        QVERIFY(bytes.startsWith("{\n    \"format\": \"Korvane.MemberSelectionPresets\",\n    \"presets\": [\n"));
        QVERIFY(bytes.endsWith("    \"version\": 1\n}\n"));
        QVERIFY(bytes.contains("            \"filters\": {\n                \"kick\": false,\n"
                               "                \"leave\": true,"));

        // Import and export again: the same canonical text.
        const QJsonObject answer = m_exporter.importMemberSelectionPresetsFromJsonAtPath(path);
        QCOMPARE(answer.value("duplicate_ids_removed").toInt(), 0);
        const QString again = m_exporter.exportMemberSelectionPresetsToJsonAtPath(answer.value("presets").toArray(),
                                                                                  target("again.JSON"));
        // The suffix is recognised without regard to case, so again.JSON stays as it is, while out
        // above became out.json.
        QCOMPARE(again, target("again.JSON"));
        QFile second(again);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), bytes);
    }

    void exportAtFileUrlAndFullSize()
    {
        // A file URL is accepted beside a plain path. Another suffix is kept and extended, p.txt
        // becoming p.txt.json, and 5000 presets still fit.
        const QString url = QUrl::fromLocalFile(target("p.txt")).toString();
        QCOMPARE(m_exporter.exportMemberSelectionPresetsToJsonAtPath(manyPresets(5000), url), target("p.txt.json"));
    }

    // A failed write answers the empty text and leaves the earlier file as it was.
    void failedWriteKeepsEarlierFile_data() { FaultyExportFiles::addFirstOpenAndCommitRows(); }

    void failedWriteKeepsEarlierFile()
    {
        QFETCH(int, step);
        const QString path = m_exporter.exportMemberSelectionPresetsToJsonAtPath(manyPresets(1), target("p.json"));
        QVERIFY(!path.isEmpty());
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        // Created after the first export, which has to succeed to leave a file to protect. With
        // failAt 1 the next open or commit is the one that fails.
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step(step);
        files.failAt = 1;
        // Two presets instead of one, so a write that got through would change the bytes compared
        // below.
        QCOMPARE(m_exporter.exportMemberSelectionPresetsToJsonAtPath(manyPresets(2), path), QString());
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), original);
        // The pattern and the Hidden flag also catch a temporary file next to p.json whose name
        // extends it.
        QCOMPARE(QDir(m_env->root()).entryList({"p.json*"}, QDir::Files | QDir::Hidden), QStringList{"p.json"});
    }
};

// The tests need no window system, so the program runs on a QCoreApplication. The class is
// declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestPresetsFile)
#include "tst_presetsfile.moc"
