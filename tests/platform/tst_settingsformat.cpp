/*
 * Holds the format from Platform::settingsFormat against Qt's IniFormat: values are stored through
 * both and the files compared, or one text is read through both and the maps compared. Where a
 * type may be lost in the file, Qt's own reading is the expectation. Files are copied before each
 * such reading so that QSettings cannot answer from memory. initTestCase runs first and sets the
 * application names that the window's store needs.
 */
#include "platform/settingsformat.h"
#include "platform/settingsstore.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

// The settings file is written and read by the program's own INI format and, by an older
// build or a copy of the file, by Qt's IniFormat: each must read what the other wrote, value
// for value, and a fresh file must come out byte for byte as Qt writes it.
class TestSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valueReadsBothWays_data();
    void valueReadsBothWays();
    void handWrittenFileReadsAlike_data();
    void handWrittenFileReadsAlike();
    void largePresetsSavedBeforeOpenAfter();
    void windowStoreUsesTheUserFile();
};

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Returns nothing because QVERIFY needs a void function. The file is flushed and closed when f
// goes out of scope, before a caller copies it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every key and value of a file as one store reads it. The store keeps what it read or wrote
// of a path for the whole process, whatever the format: a copy under a new name is read from
// the disk.
QVariantMap readAll(const QString &path, QSettings::Format format)
{
    // QFile::copy refuses an existing target, so the counter gives every reading a new name: two
    // readings of qt.conf could use qt.conf.read-1 and qt.conf.read-2.
    static int copies = 0;
    const QString copy = path + QStringLiteral(".read-%1").arg(++copies);
    if (!QFile::copy(path, copy))
        return {{QStringLiteral("copy failed"), path}};
    QSettings store(copy, format);
    QVariantMap out;
    for (const QString &key : store.allKeys())
        out.insert(key, store.value(key));
    return out;
}

// Builds text that is hard on an INI writer: JSON quotes, non-ASCII letters, backslashes,
// semicolons and equals signs. Each entry carries 40 ids, so 2000 entries make 80000 of them;
// those of entry 1 start with u0member1x0.
QString jsonWithQuotes(int entries)
{
    QJsonArray presets;
    for (int p = 0; p < entries; ++p) {
        QJsonArray ids;
        for (int i = 0; i < 40; ++i)
            ids.append(QStringLiteral("u0member%1x%2").arg(p).arg(i));
        presets.append(QJsonObject{{"name", QStringLiteral("الگوی «%1» \\ ;=").arg(p)},
                                   {"user_ids", ids},
                                   {"filters", QJsonObject{{"leave", true}, {"kick", false}}}});
    }
    return QString::fromUtf8(QJsonDocument(presets).toJson(QJsonDocument::Compact));
}

} // namespace

void TestSettingsFormat::initTestCase()
{
    applyKorvaneApplicationNames();
    // QSettings::registerFormat answers InvalidFormat when it cannot register a format, and the
    // comparisons below would then mean nothing.
    QVERIFY(Platform::settingsFormat() != QSettings::InvalidFormat);
}

void TestSettingsFormat::valueReadsBothWays_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    const QString surrogatePair = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("plain") << "Korvane/lastBotToken" << QVariant(QStringLiteral("abc123"));
    QTest::newRow("empty") << "Korvane/lastAdminChatId" << QVariant(QString());
    QTest::newRow("persian") << "Korvane/name" << QVariant(QStringLiteral("می‌شود پیام‌ها"));
    QTest::newRow("json") << "Korvane/groupedHistorySelectionPresetsJson" << QVariant(jsonWithQuotes(3));
    QTest::newRow("separators") << "Korvane/x" << QVariant(QStringLiteral("a;b,c=d"));
    QTest::newRow("spaces at the ends") << "Korvane/x" << QVariant(QStringLiteral("  padded\t "));
    QTest::newRow("backslashes") << "Korvane/x" << QVariant(QStringLiteral("C:\\dir\\\"q\"\\"));
    // The literals are split because \x takes all the hex digits after it: \x01f9 would be one
    // character. The file has the same trap, so a writer must keep the f from being read as part
    // of the escape before it.
    QTest::newRow("control characters") << "Korvane/x"
                                        << QVariant(QStringLiteral("a\nb\r\tc\x01"
                                                                   "f9\a\b\f\v\x1f"
                                                                   "A"));
    // A NUL written as a backslash and 0 would swallow the digits 1 and 2 as an octal escape if
    // they followed it bare.
    QTest::newRow("nul before digits") << "Korvane/x" << QVariant(QString(QStringLiteral("a") + QChar(0) + "12"));
    // Qt marks typed values with a leading @, so a string that starts with one is stored with a
    // second @ and must come back with only its own.
    QTest::newRow("at sign") << "Korvane/x" << QVariant(QStringLiteral("@Invalid()"));
    QTest::newRow("two at signs") << "Korvane/x" << QVariant(QStringLiteral("@@x"));
    QTest::newRow("surrogate pair") << "Korvane/x" << QVariant(QStringLiteral("a") + surrogatePair + "b");
    // An unpaired surrogate has no valid UTF-8 form; the row asks only that both formats treat it
    // alike.
    QTest::newRow("lone high surrogate") << "Korvane/x"
                                         << QVariant(QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b\"") +
                                                     QChar(0xD83D));
    QTest::newRow("delete and latin-1") << "Korvane/x" << QVariant(QStringLiteral("\x7f\u00e9\u00ff"));
    QTest::newRow("int") << "Korvane/windowWidth" << QVariant(1280);
    QTest::newRow("negative long") << "Korvane/x" << QVariant(qint64(-9000000000));
    QTest::newRow("bool") << "Appearance/darkMode" << QVariant(true);
    QTest::newRow("double") << "Korvane/x" << QVariant(0.1);
    // Seven bytes are counted out because the first is NUL; the split keeps abc out of the \xff
    // escape.
    QTest::newRow("bytes") << "Korvane/x"
                           << QVariant(QByteArray("\x00\x01\xff"
                                                  "abc\xe9",
                                                  7));
    QTest::newRow("string list") << "Korvane/x" << QVariant(QStringList{"a", "b, c", " d ", "@e"});
    QTest::newRow("empty list") << "Korvane/x" << QVariant(QStringList());
    // Written bare, a list of one could not be told from a single string when read back.
    QTest::newRow("list of one") << "Korvane/x" << QVariant(QVariantList{QStringLiteral("one")});
    QTest::newRow("mixed list") << "Korvane/x" << QVariant(QVariantList{1, QStringLiteral("two"), QSize(3, 4)});
    QTest::newRow("rect") << "Korvane/x" << QVariant(QRect(1, -2, 30, 40));
    QTest::newRow("size") << "Korvane/x" << QVariant(QSize(800, 600));
    QTest::newRow("point") << "Korvane/x" << QVariant(QPoint(-5, 7));
    QTest::newRow("map") << "Korvane/x" << QVariant(QVariantMap{{"k", 1}, {"نام", QStringLiteral("v")}});
    QTest::newRow("date and time") << "Korvane/x" << QVariant(QDateTime(QDate(2026, 12, 18), QTime(6, 0), Qt::UTC));
    QTest::newRow("top-level key") << "lonely" << QVariant(QStringLiteral("v"));
    // Qt keeps keys without a group under [General], so a real group of that name is written as
    // [%General].
    QTest::newRow("group named general") << "General/x" << QVariant(QStringLiteral("v"));
    QTest::newRow("nested groups") << "Security/LocalAccount/passwordHash" << QVariant(QStringLiteral("aGFzaA=="));
    QTest::newRow("key with odd characters")
        << QStringLiteral("Korvane/a key %;=\"\\ نام") << QVariant(QStringLiteral("v"));
}

void TestSettingsFormat::valueReadsBothWays()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    const QString byQt = dir.filePath(QStringLiteral("qt.conf"));
    const QString byUs = dir.filePath(QStringLiteral("ours.conf"));
    const QString other = QStringLiteral("Korvane/windowHeight");
    // A second key in the file shows whether the tested value runs on into its neighbour.
    for (const auto &[path, format] :
         {std::pair{byQt, QSettings::IniFormat}, std::pair{byUs, Platform::settingsFormat()}}) {
        QSettings store(path, format);
        store.setValue(key, value);
        store.setValue(other, 720);
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }
    QCOMPARE(fileBytes(byUs), fileBytes(byQt));

    // Qt's reading of its own file is the reference, not value itself: the int 1280 comes back
    // from an INI file as the string 1280.
    const QVariantMap qtReadsQt = readAll(byQt, QSettings::IniFormat);
    const QVariantMap weReadQt = readAll(byQt, Platform::settingsFormat());
    const QVariantMap qtReadsUs = readAll(byUs, QSettings::IniFormat);
    QCOMPARE(weReadQt, qtReadsQt);
    QCOMPARE(qtReadsUs, qtReadsQt);
    // QVariant can hold numbers of different types equal, so the types are compared separately.
    QCOMPARE(weReadQt.value(key).metaType(), qtReadsQt.value(key).metaType());
}

void TestSettingsFormat::handWrittenFileReadsAlike_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("comments and blank lines")
        << QByteArray("; a comment\n\n[Korvane]\n  ; indented comment\nwindowWidth = 1024 \n\n\nname=x ; trailing\n");
    QTest::newRow("quoted values") << QByteArray("[Korvane]\na=\"x;y=z\"\nb = \"  padded  \" \nc=\"unterminated\n");
    QTest::newRow("lists") << QByteArray(
        "[Korvane]\na=1, 2 ,3\nb=\"x,y\", z\nc=@Invalid()\nd=@@a, @@b\ne=@Size(1 2), q\n");
    // In a, \x41 is hexadecimal and \102 octal, for A and B. The backslash that ends c carries its
    // value on into the d line.
    QTest::newRow("escapes") << QByteArray(
        "[Korvane]\na=\\x41\\102\\q\\\"\\\\\nb=line\\\ncontinued\nc=tail \\\nd=ends in \\x\ne=\\x062f\\x0631\n");
    QTest::newRow("byte order mark and CRLF")
        << QByteArray("\xEF\xBB\xBF[Korvane]\r\na=1\r\nb=\xD9\x86\xD8\xA7\xD9\x85\r\n");
    // Korvane comes twice and sets a to 1 and then to 3, so both readers must settle the repeat
    // alike; one header lacks its closing bracket.
    QTest::newRow("sections") << QByteArray(
        "top=1\n[General]\nalso=2\n[%General]\nreal=3\n[Korvane]\na=1\n[Other]\nb=2\n[Korvane]\na=3\n[Sp%20ace]\nc=4\n"
        "[Missing bracket\nd=5\n[a%U0646]\ne=6\n");
    QTest::newRow("keys") << QByteArray("[Korvane]\n  spaced key  =1\nnested\\key=2\npercent%3Dkey=3\n=4\nnoequals\n");
    QTest::newRow("line ends inside values") << QByteArray(
        "[Korvane]\na=\"line1\nline2\"\nb=x;comment\nc=\"in;quotes\" ;after\nd=\"a\\\"b\"\n[sec]=x\ne=1\n\"k=q\"=v\n"
        "f=\"open to the end\n");
    // The key bad gives a rectangle two of its four numbers; the readers must agree on what
    // becomes of it.
    QTest::newRow("variants") << QByteArray(
        "[Korvane]\nr=@Rect(1 2 3 4)\np=@Point(5 6)\nbad=@Rect(1 2)\nbytes=@ByteArray(a\\xffb)\ns=@String(x\\0y)\n");
}

void TestSettingsFormat::handWrittenFileReadsAlike()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hand.conf"));
    writeBytes(path, text);
    const QVariantMap byQt = readAll(path, QSettings::IniFormat);
    // Without this, two readers that both found nothing would pass.
    QVERIFY(!byQt.isEmpty());
    QCOMPARE(readAll(path, Platform::settingsFormat()), byQt);
}

// The grouped member history's presets and undo history, saved by a build that used Qt's
// format, open unchanged; saved again, they open in Qt's format as they were.
void TestSettingsFormat::largePresetsSavedBeforeOpenAfter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Korvane.conf"));
    const QString presets = jsonWithQuotes(2000);
    const QString history = QStringLiteral("{\"version\":2,\"history\":[") + jsonWithQuotes(500) + "]}";
    {
        // The block ends the store here, and its destructor writes the pending changes before the
        // file is copied.
        QSettings before(path, QSettings::IniFormat);
        before.setValue(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson"), presets);
        before.setValue(QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson"), history);
        before.setValue(QStringLiteral("Security/LocalAccount/username"), QStringLiteral("admin"));
    }
    const QString copy = path + QStringLiteral(".copy");
    QVERIFY(QFile::copy(path, copy)); // read from the disk, not from what the store kept
    {
        QSettings after(copy, Platform::settingsFormat());
        QCOMPARE(after.value(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson")).toString(), presets);
        QCOMPARE(after.value(QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson")).toString(), history);
        // The added space makes a real change, so the file is written anew by the program's
        // format, the untouched keys with it. A trailing space also has to be quoted to survive
        // the next reading.
        after.setValue(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson"), presets + QStringLiteral(" "));
        after.sync();
        QCOMPARE(after.status(), QSettings::NoError);
    }
    const QVariantMap back = readAll(copy, QSettings::IniFormat);
    QCOMPARE(back.value(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson")).toString(),
             presets + QStringLiteral(" "));
    QCOMPARE(back.value(QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson")).toString(), history);
    QCOMPARE(back.value(QStringLiteral("Security/LocalAccount/username")).toString(), QStringLiteral("admin"));
}

// The window's settings object uses the default format with the application's names: it must
// land on the file the rest of the program opens.
void TestSettingsFormat::windowStoreUsesTheUserFile()
{
    TestEnvironment env;
    const QSettings::Format previous = QSettings::defaultFormat();
    QSettings::setDefaultFormat(Platform::settingsFormat());
    {
        // Without arguments QSettings takes the default format and the names set on
        // QCoreApplication.
        QSettings window;
        QCOMPARE(window.format(), Platform::settingsFormat());
        QCOMPARE(window.fileName(), Platform::userSettingsPath());
        window.setValue(QStringLiteral("Korvane/lastSendChatId"), QStringLiteral("c1"));
    }
    // The default format holds for the whole process, so it is put back once the window's store is
    // gone.
    QSettings::setDefaultFormat(previous);
    auto store = Platform::openUserSettings();
    QCOMPARE(store->value(QStringLiteral("Korvane/lastSendChatId")).toString(), QStringLiteral("c1"));
}

QTEST_GUILESS_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
