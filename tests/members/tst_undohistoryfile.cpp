/*
 * Checks the import and export of the preset undo history. The bounds table runs one history
 * through both directions, so import and export are held to the same limits, and an accepted one
 * must come back as the same records when the written file is imported. Wrong envelopes cannot be
 * built with fileOf, which takes an array and fixed keys, so envelope_data spells them out as
 * bytes. The remaining tests cover the file size limit and the canonical form of records and
 * snapshots, which must survive another import and export byte for byte.
 */
#include "members/exporterfiletest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace {

// The defaults form a valid entry: remove_added needs no previous snapshot. Snapshots are JSON
// written as text inside the entry, not nested objects, so their quotes are escaped. An undefined
// before leaves beforeJson out altogether.
QJsonObject entry(const QString &action = "remove_added", const QString &name = "p",
                  const QJsonValue &after = QString("{\"b\":1,\"a\":2}"),
                  const QJsonValue &before = QJsonValue::Undefined)
{
    QJsonObject e{{"action", action}, {"name", name}, {"afterJson", after}};
    if (!before.isUndefined())
        e.insert("beforeJson", before);
    return e;
}

// The entries are all alike; names may repeat within a record, so the count is the only thing that
// varies.
QJsonArray entries(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(entry());
    return list;
}

// addedCount stays 1 whatever the length of the list. Rows with 5000 entries are still accepted,
// so the counters are not matched against the entries.
QJsonObject record(const QString &id, const QJsonArray &list = entries(1))
{
    return QJsonObject{
        {"id", id}, {"timestamp", "2024-03-20T08:00:00"}, {"addedCount", 1}, {"replacedCount", 0}, {"entries", list}};
}

// Works on its own copy, so the record passed in is not changed. An undefined value removes the
// key, which is how a missing counter is built.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

QByteArray fileOf(const QJsonArray &history)
{
    return QJsonDocument(QJsonObject{{"format", "Korvane.PresetUndoHistory"}, {"version", 1}, {"history", history}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestUndoHistoryFile : public ExporterFileTest
{
    Q_OBJECT

private slots:
    // The import's answer, and whether the export of the same history writes a file.
    void bounds_data()
    {
        QTest::addColumn<QJsonArray>("history");
        QTest::addColumn<QString>("error"); // empty: accepted by both
        const QString badRecord =
            QStringLiteral("شناسه، زمان یا شمارنده‌های یک رکورد نامعتبر است");
        const QString badCount = QStringLiteral("تعداد رکوردهای تاریخچه خارج از محدوده مجاز است");
        const QString tooMany = QStringLiteral("تعداد کل موارد تاریخچه بیش از حد مجاز است");
        const QString badEntry =
            QStringLiteral("یکی از ورودی‌های بازگردانی ناقص یا نامعتبر است");
        const QString badAfter =
            QStringLiteral("تصویر ذخیره‌شده پس از واردسازی معتبر نیست");
        const QString badBefore = QStringLiteral("تصویر نسخه قبلی الگو معتبر نیست");
        QJsonArray ten, eleven, fourFull, fiveOver;
        for (int i = 0; i < 11; ++i) {
            if (i < 10)
                ten.append(record(QString::number(i)));
            eleven.append(record(QString::number(i)));
        }
        // Four records of 5000 entries make exactly 20,000. fiveOver adds one record with one
        // entry and reaches 20,001 while its record count and each record's own entry count stay
        // within their limits, so only the total can be refused. The ids 0 to 3 and last are
        // distinct, as a repeated id would answer badRecord.
        for (int i = 0; i < 4; ++i) {
            fourFull.append(record(QString::number(i), entries(5000)));
            fiveOver.append(record(QString::number(i), entries(5000)));
        }
        fiveOver.append(record("last"));

        QTest::newRow("one record") << QJsonArray{record("a")} << QString();
        QTest::newRow("no records") << QJsonArray{} << badCount;
        QTest::newRow("10 records") << ten << QString();
        QTest::newRow("11 records") << eleven << badCount;
        QTest::newRow("record not object")
            << QJsonArray{5} << QStringLiteral("یکی از رکوردهای تاریخچه ساختار نامعتبر دارد");
        // Unlike preset names, record ids are compared with case, but still after trimming.
        QTest::newRow("ids differ in case") << QJsonArray{record("a"), record("A")} << QString();
        QTest::newRow("same id after trim") << QJsonArray{record("a"), record(" a ")} << badRecord;
        QTest::newRow("id 160") << QJsonArray{record(QString(160, 'i'))} << QString();
        QTest::newRow("id 161") << QJsonArray{record(QString(161, 'i'))} << badRecord;
        // A hundred letters t pass: the timestamp is bounded in length and not read as a date.
        QTest::newRow("timestamp 100") << QJsonArray{with(record("a"), "timestamp", QString(100, 't'))} << QString();
        QTest::newRow("timestamp 101") << QJsonArray{with(record("a"), "timestamp", QString(101, 't'))} << badRecord;
        QTest::newRow("no addedCount") << QJsonArray{with(record("a"), "addedCount", QJsonValue::Undefined)}
                                       << badRecord;
        QTest::newRow("counter 0") << QJsonArray{with(record("a"), "replacedCount", 0)} << QString();
        // 2147483647 is the largest 32-bit signed int. Counters must be whole numbers from 0 up to
        // it; the next value is given as a double because it no longer fits an int.
        QTest::newRow("counter max") << QJsonArray{with(record("a"), "replacedCount", 2147483647.0)} << QString();
        QTest::newRow("counter past max") << QJsonArray{with(record("a"), "replacedCount", 2147483648.0)} << badRecord;
        QTest::newRow("counter fraction") << QJsonArray{with(record("a"), "addedCount", 1.5)} << badRecord;
        QTest::newRow("counter text") << QJsonArray{with(record("a"), "addedCount", "1")} << badRecord;
        QTest::newRow("counter negative") << QJsonArray{with(record("a"), "addedCount", -1)} << badRecord;
        // The braces pass an empty array; the default of one entry applies only when the argument
        // is left out.
        QTest::newRow("no entries") << QJsonArray{record("a", {})} << badRecord;
        QTest::newRow("5000 entries") << QJsonArray{record("a", entries(5000))} << QString();
        QTest::newRow("5001 entries") << QJsonArray{record("a", entries(5001))} << badRecord;
        QTest::newRow("20000 in all") << fourFull << QString();
        QTest::newRow("20001 in all") << fiveOver << tooMany;
        QTest::newRow("entry not object")
            << QJsonArray{record("a", {1})} << QStringLiteral("یکی از موارد بازگردانی ساختار نامعتبر دارد");
        // The action must match exactly, whereas names and ids are trimmed.
        QTest::newRow("action trailing blank") << QJsonArray{record("a", {entry("remove_added ")})} << badEntry;
        QTest::newRow("name 100") << QJsonArray{record("a", {entry("remove_added", QString(100, 'n'))})} << QString();
        QTest::newRow("name 101") << QJsonArray{record("a", {entry("remove_added", QString(101, 'n'))})} << badEntry;
        QTest::newRow("after empty") << QJsonArray{record("a", {entry("remove_added", "p", "")})} << badEntry;
        // Six characters before the x's and two after bring the text to 2,097,160, past the bound.
        // It is valid JSON, so badEntry rather than badAfter shows that length is judged apart
        // from content.
        QTest::newRow("after past bound")
            << QJsonArray{record("a", {entry("remove_added", "p", "{\"a\":\"" + QString(2097152, 'x') + "\"}")})}
            << badEntry;
        QTest::newRow("after array") << QJsonArray{record("a", {entry("remove_added", "p", "[1]")})} << badAfter;
        QTest::newRow("after not json") << QJsonArray{record("a", {entry("remove_added", "p", "nope")})} << badAfter;
        QTest::newRow("after not text") << QJsonArray{record("a", {entry("remove_added", "p", QJsonObject{})})}
                                        << badEntry;
        // beforeJson is required for restore_replaced, while remove_added is accepted without it.
        QTest::newRow("restore without before") << QJsonArray{record("a", {entry("restore_replaced")})} << badBefore;
        QTest::newRow("restore with before")
            << QJsonArray{record("a", {entry("restore_replaced", "p", "{}", "{\"x\":1}")})} << QString();
        // The brackets sit inside a string, so the file itself parses; the depth is met when the
        // snapshot text is parsed on its own.
        QTest::newRow("deeply nested snapshot")
            << QJsonArray{record(
                   "a", {entry("remove_added", "p", "{\"a\":" + QString(5000, '[') + QString(5000, ']') + "}")})}
            << badAfter;
    }

    void bounds()
    {
        QFETCH(QJsonArray, history);
        QFETCH(QString, error);
        const QJsonObject answer = m_exporter.importPresetUndoHistoryFromJsonAtPath(writeRaw(fileOf(history)));
        const QString written = m_exporter.exportPresetUndoHistoryToJsonAtPath(history, target("out"));
        if (error.isEmpty()) {
            QCOMPARE(answer.value("success").toBool(), true);
            QCOMPARE(written, target("out.json"));
            // The written file imports to the same records.
            const QJsonObject again = m_exporter.importPresetUndoHistoryFromJsonAtPath(written);
            // Equal only if export normalises as import does, since the array given to export was
            // still the raw one.
            QCOMPARE(again.value("history"), answer.value("history"));
        } else {
            QCOMPARE(answer, (QJsonObject{{"success", false}, {"error", error}}));
            QCOMPARE(written, QString());
            // Accepted rows write out.json, so this relies on the folder being fresh for each row.
            QVERIFY(!QFile::exists(target("out.json")));
        }
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString badFormat =
            QStringLiteral("فرمت یا نسخه فایل تاریخچه پشتیبانی نمی‌شود");
        const QString badJson = QStringLiteral("ساختار JSON تاریخچه معتبر نیست");
        // An empty file fails the size check, whose message names both ends of the range; it is
        // not reported as bad JSON.
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("حجم فایل تاریخچه خالی یا بیش از حد مجاز است");
        QTest::newRow("not json") << QByteArray("{") << badJson;
        // c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte.
        QTest::newRow("bad utf-8") << QByteArray("{\"format\":\"\xc3\x28\"}") << badJson;
        QTest::newRow("array") << QByteArray("[]") << badJson;
        // The empty history would answer the count message by itself, so badFormat shows that the
        // envelope is checked first.
        QTest::newRow("format case") << QByteArray(
                                            "{\"format\":\"korvane.presetundohistory\",\"version\":1,\"history\":[]}")
                                     << badFormat;
        QTest::newRow("version text")
            << QByteArray("{\"format\":\"Korvane.PresetUndoHistory\",\"version\":\"1\",\"history\":[]}") << badFormat;
        QTest::newRow("history object")
            << QByteArray("{\"format\":\"Korvane.PresetUndoHistory\",\"version\":1,\"history\":{}}") << badFormat;
    }

    void envelope()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(m_exporter.importPresetUndoHistoryFromJsonAtPath(writeRaw(bytes)),
                 (QJsonObject{{"success", false}, {"error", error}}));
    }

    void sizeBound()
    {
        QByteArray bytes = fileOf({record("a")});
        // Trailing blanks fill a valid document to 33,554,432 bytes, which is 32 * 1024 * 1024 and
        // still accepted. The single blank added below makes the same document too large.
        bytes += QByteArray(33'554'432 - bytes.size(), ' ');
        QCOMPARE(m_exporter.importPresetUndoHistoryFromJsonAtPath(writeRaw(bytes)).value("success").toBool(), true);
        bytes += ' ';
        QCOMPARE(m_exporter.importPresetUndoHistoryFromJsonAtPath(writeRaw(bytes)).value("error").toString(),
                 QStringLiteral("حجم فایل تاریخچه خالی یا بیش از حد مجاز است"));
        QCOMPARE(m_exporter.importPresetUndoHistoryFromJsonAtPath(target("none")).value("error").toString(),
                 QStringLiteral("امکان خواندن فایل تاریخچه وجود ندارد"));
    }

    void normalisesSnapshotsAndCounts()
    {
        // The blanks around r1 and p go. Snapshots are rewritten compact with sorted keys at both
        // depths, so z, a{y, b} becomes a{b, y}, z. The beforeJson given with remove_added is
        // dropped, while the one of restore_replaced is kept and only compacted.
        const QJsonArray history{record(" r1 ", {entry("remove_added", " p ",
                                                       "{\n  \"z\": 1,\n  \"a\": {\"y\": 2, \"b\": 3}\n}", "{\"x\":1}"),
                                                 entry("restore_replaced", "q", "{}", "{ \"k\" : [1, 2] }")}),
                                 record("r2")};
        const QJsonObject answer = m_exporter.importPresetUndoHistoryFromJsonAtPath(writeRaw(fileOf(history)));
        QCOMPARE(answer.value("record_count").toInt(), 2);
        QCOMPARE(answer.value("entry_count").toInt(), 3);
        const QJsonObject first = answer.value("history").toArray().at(0).toObject();
        QCOMPARE(first.value("id").toString(), QStringLiteral("r1"));
        const QJsonArray list = first.value("entries").toArray();
        QCOMPARE(list.at(0).toObject(),
                 (QJsonObject{
                     {"action", "remove_added"}, {"name", "p"}, {"afterJson", "{\"a\":{\"b\":3,\"y\":2},\"z\":1}"}}));
        QCOMPARE(list.at(1).toObject().value("beforeJson").toString(), QStringLiteral("{\"k\":[1,2]}"));

        const QString path =
            m_exporter.exportPresetUndoHistoryToJsonAtPath(answer.value("history").toArray(), target("h.JSON"));
        QCOMPARE(path, target("h.JSON"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("{\n    \"format\": \"Korvane.PresetUndoHistory\",\n    \"history\": [\n"));
        // Keys are sorted in the file, so addedCount comes first in a record, at three levels of
        // four blanks.
        QVERIFY(bytes.contains("            \"addedCount\": 1,\n            \"entries\": ["));
        QVERIFY(bytes.endsWith("    \"version\": 1\n}\n"));
        // The canonical text survives another round unchanged.
        const QJsonObject again = m_exporter.importPresetUndoHistoryFromJsonAtPath(path);
        QCOMPARE(m_exporter.exportPresetUndoHistoryToJsonAtPath(again.value("history").toArray(), target("h2.json")),
                 target("h2.json"));
        QFile second(target("h2.json"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), bytes);
    }
};

// This defines main, so the tests build as a program of their own, without a GUI. The moc include
// has to follow the class, which is declared in this source file.
QTEST_GUILESS_MAIN(TestUndoHistoryFile)
#include "tst_undohistoryfile.moc"
