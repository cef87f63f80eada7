/*
 * Runs contacts CSV import and export against a real SQLite book opened by CampaignFixture, and
 * checks both the returned JSON and the rows left behind. Most tests write a file into one shared
 * temporary folder, call the manager, then read campaign_contacts and sometimes campaign_audit.
 * Two tests go below the manager to ContactsCsvImport, calling inspect for a plan and then write
 * with a stop flag and a progress callback, so that they can cancel at a chosen row. Faults come
 * from SQL triggers, a page limit and a faulty file layer. Chunks of 500 data rows underlie many
 * of the expected counts.
 */
#include "campaignfixture.h"
#include "campaigns/contactscsvimport.h"
#include "database/statementrows.h"
#include "members/faultyexportfiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QString kUnclosed = QStringLiteral("ساختار CSV نامعتبر است؛ یکی از فیلدهای نقل\u200cقول\u200cشده بسته نشده است.");

// The QFile destructor closes the file on return, which flushes it, so a caller may hand the path
// to the importer straight away.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened yields a marker instead of an empty array, so a failed comparison
// tells a missing file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Installed as an SQLite commit hook, with the counter passed through the hook's user pointer.
int countCommit(void *counter)
{
    ++*static_cast<int *>(counter);
    // Zero lets the commit go on; any other value would make SQLite turn it into a rollback.
    return 0;
}

// Ordering by id gives the order of insertion, which for an import into an empty book is the order
// of the file. The fixture joins the columns with "|", so suppressed is the last piece of each
// row.
const char kBookColumns[] = "SELECT name,phone,chat_id,segment,tags,suppressed FROM campaign_contacts ORDER BY id";

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot with a _data partner runs
// once for each row that the partner adds.
class TestCampaignContactsCsv : public QObject
{
    Q_OBJECT

private slots:
    // A new test must be declared among these slots, since Qt Test finds its functions through the
    // meta-object.
    void roundTripKeepsTextIntact();
    void importRows_data();
    void importRows();
    void headerColumns_data();
    void headerColumns();
    void cancelledImportLeavesTheBookAsItWas();
    void workerImportAnswersAsTheCall();
    void largeFileAsksBeforeWriting();
    void unclosedQuoteImportsNothing();
    void missingFileNamesTheReason();
    void importCommitsInChunks();
    void lostRowsAreCountedAsFailed();
    void faultInAChunkKeepsItsOtherRows_data();
    void faultInAChunkKeepsItsOtherRows();
    void fullDiskIsSaidAndTheCommittedRowsStay();
    void exportFailureLeavesTheOldFile_data();
    void exportFailureLeavesTheOldFile();
    void suppressionListNewestFirst();

private:
    // One folder serves the whole run and is removed with the test object. The tests use different
    // file names in it, while the rows of a data-driven test overwrite the same file. Keep
    // "absent.csv" unwritten, because one test needs it missing.
    QTemporaryDir m_dir;
};

// Persian text, leading zeros, a line break, quotes and cells that a spreadsheet would run as
// formulas come back from the contacts file exactly as they were stored.
void TestCampaignContactsCsv::roundTripKeepsTextIntact()
{
    // The four contacts each have a phone or a chat id, which is what lets the import find them
    // again further down.
    CampaignFixture source;
    QVERIFY(source.open());
    QVERIFY(source.manager
                ->addContact(QStringLiteral("علی رضایی"), QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷"), "u0ali",
                             QStringLiteral("مشتری\u200cها"), "007,0012")
                .value("ok")
                .toBool());
    QVERIFY(source.manager->addContact("=HYPERLINK(\"http://x\",\"y\")", "", "@u0eve", "-vip", "+tag")
                .value("ok")
                .toBool());
    QVERIFY(source.manager->addContact("Line\nbreak \"quoted\"", "+14155550100", "", " 0099 ", "a, b")
                .value("ok")
                .toBool());
    // Sara has no phone, so her chat id alone must match her when the file is read back. She is
    // also the one suppressed contact, and the last by id.
    const qint64 suppressed = source.manager->addContact("Sara", "", "u0sara", "", "").value("id").toInteger();
    QVERIFY(source.manager->unsubscribeContact(suppressed));
    const QString path = m_dir.filePath("book.csv");
    // A file others could read is replaced by one of the owner's alone: it lists names and
    // phone numbers, as a backup does.
    QVERIFY(writeFile(path, "old"));
    // Qt's permission flags use one hex digit for each class of user: 0x6644 is read and write for
    // the owner and the current user, and read for group and others, thus mode 0644 on disk.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions::fromInt(0x6644)));
    QVERIFY(source.manager->exportContactsCsv(path));
    struct stat status
    {
    };
    // QFile cannot tell the mode bits as one number, so the POSIX call is used, with the path in
    // the file system's own encoding.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Masking with 0777 drops the file type bits, which st_mode holds as well.
    QCOMPARE(int(status.st_mode & 0777), 0600);

    // Read as raw bytes, because the header, the quoting and the absence of a byte-order mark are
    // all part of what is checked.
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("name,phone,chat_id,segment,tags,suppressed\n"));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // Every data field quoted; a formula-looking cell carries the quote that neutralises it.
    QVERIFY(bytes.contains("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",\"\",\"'@u0eve\",\"'-vip\",\"'+tag\",\"0\"\n"));
    // The last column carries the suppression: "1" for Sara, against "0" in the row above.
    QVERIFY(bytes.contains("\"Sara\",\"\",\"u0sara\",\"\",\"\",\"1\"\n"));

    // Back into the book it came from, every row merges and no suppression changes.
    QCOMPARE(source.manager->importCsv(path),
             (QJsonObject{{"ok", true}, {"added", 0}, {"updated", 4}, {"rejected", 0}, {"failed", 0}}));
    // The file says 1 for Sara and 0 for the others, and the sum stays 1, so merging neither
    // cleared nor added a suppression.
    QCOMPARE(source.scalar("SELECT SUM(suppressed) FROM campaign_contacts").toInt(), 1);

    // Into an empty book, the same texts.
    QStringList expected = source.rows(QString::fromLatin1(kBookColumns));
    // The expected rows must be taken before this deletion, as the book is the one source of them.
    QVERIFY(source.manager->deleteAllContactsPermanently().value("ok").toBool());
    QCOMPARE(source.manager->importCsv(path),
             (QJsonObject{{"ok", true}, {"added", 4}, {"updated", 0}, {"rejected", 0}, {"failed", 0}}));
    // The suppression column is not read back.
    expected.last().replace(QStringLiteral("|1"), QStringLiteral("|0"));
    // Equality here also shows that the apostrophes put before formula-like cells on export were
    // taken off again on import.
    QCOMPARE(source.rows(QString::fromLatin1(kBookColumns)), expected);
    // The phone was entered as ۰۹۱۲۱۲۳۴۵۶۷ and is stored as +989121234567: Persian digits become
    // ASCII and the leading 0 gives way to the country code.
    QVERIFY(expected.first().startsWith(QStringLiteral("علی رضایی|+989121234567|u0ali|مشتری\u200cها|007,0012")));
    QVERIFY(expected.at(1).startsWith("=HYPERLINK(\"http://x\",\"y\")||@u0eve|-vip|+tag"));
}

void TestCampaignContactsCsv::importRows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<QStringList>("book");
    // The lines the answer lists as rejected, in file order.
    QTest::addColumn<QList<int>>("rejectedLines");
    // Fields are split at commas, so "Name;Phone" is one field. It still counts as a header, and
    // the data row under it is read by position.
    QTest::newRow("header of one field") << QByteArray("Name;Phone\nAli,09121111111\n") << 1 << 0
                                         << QStringList{"Ali|+989121111111|||"} << QList<int>{};
    // The two header words mean name and number.
    QTest::newRow("persian header") << QByteArray("نام,شماره\nAli,09121111111\n") << 1 << 0
                                    << QStringList{"Ali|+989121111111|||"} << QList<int>{};
    // The columns follow the header here; read by position, the number would have become the name.
    QTest::newRow("header naming the phone first")
        << QByteArray("phone,name\n09121111111,Ali\n") << 1 << 0 << QStringList{"Ali|+989121111111|||"} << QList<int>{};
    // The first cell is the Persian word for phone, but the second is a number and no column name,
    // so the line is kept as a contact.
    QTest::newRow("a contact named like a column is data")
        << QByteArray("تلفن,09121111111\n") << 1 << 0 << QStringList{"تلفن|+989121111111|||"} << QList<int>{};
    QTest::newRow("first contact read as header") << QByteArray("Nameer,09121111111\nBob,09122222222\n") << 1 << 0
                                                  << QStringList{"Bob|+989122222222|||"} << QList<int>{};
    // The mark has to be dropped before the header is compared, or the first cell would not equal
    // "name". The three lines end in CRLF, a lone CR and CRLF, and each ends a row. B has no phone
    // and is accepted on its chat id.
    QTest::newRow("byte-order mark, CRLF and CR")
        << QByteArray("\xEF\xBB\xBFname,phone\r\nA,09121111111\rB,,u0b,seg,tag\r\n") << 2 << 0
        << QStringList{"A|+989121111111|||", "B||u0b|seg|tag"} << QList<int>{};
    // A line of spaces is treated like an empty one: neither added nor rejected.
    QTest::newRow("blank lines count nowhere")
        << QByteArray("A,09121111111\n\n   \n\r\n") << 1 << 0 << QStringList{"A|+989121111111|||"} << QList<int>{};
    QTest::newRow("a lone comma is rejected") << QByteArray("name\n,\n") << 0 << 1 << QStringList{} << QList<int>{2};
    // A contact needs a phone or a chat id; a name by itself gives nothing to reach or match it
    // by.
    QTest::newRow("a name alone is rejected") << QByteArray("name\nAli\n") << 0 << 1 << QStringList{} << QList<int>{2};
    // 0912345678 has ten digits where a mobile number written with its leading 0 has eleven, as in
    // B's row. The bad row costs itself alone.
    QTest::newRow("impossible number rejected, next row kept")
        << QByteArray("name\nA,0912345678\nB,09122222222\n") << 1 << 1 << QStringList{"B|+989122222222|||"}
        << QList<int>{2};
    // Two ways of writing one landline: stored once, the second row merges into the first.
    QTest::newRow("landline stored") << QByteArray("name\nA,021-8888-7777\nB,(021) 88887777\n") << 1 << 0
                                     << QStringList{"B|+982188887777|||"} << QList<int>{};
    // The quoted cell spans two lines, and its doubled quotes stand for single ones: the stored
    // name is Ali, a line break, then "B" in quotes.
    QTest::newRow("quoted break and quote")
        << QByteArray("name\n\"Ali\n\"\"B\"\"\",,u0a\n") << 1 << 0 << QStringList{"Ali\n\"B\"||u0a||"} << QList<int>{};
    // The end of the file also ends the last row.
    QTest::newRow("no final line end") << QByteArray("name\nA,,u0a") << 1 << 0 << QStringList{"A||u0a||"}
                                       << QList<int>{};
    // Without column names in the header, the first five places are name, phone, chat id, segment
    // and tags, and later cells are dropped.
    QTest::newRow("sixth column ignored")
        << QByteArray("name\nA,,u0a,s,t,1,extra\n") << 1 << 0 << QStringList{"A||u0a|s|t"} << QList<int>{};
    QTest::newRow("phone of one, chat id of another")
        << QByteArray("name\nA,09121111111\nB,,u0b\nC,09121111111,u0b\n") << 2 << 1
        << QStringList{"A|+989121111111|||", "B||u0b||"} << QList<int>{4};

    // A spreadsheet's places, one of them typed with a stray quote in an unquoted cell: that line
    // is rejected, the rest is read, also the quoted cells after it.
    QTest::newRow("stray quote in an unquoted field")
        << QByteArray("name,phone,chat_id,segment,tags\r\n"
                      "Ali,09121111111,,tehran,\r\n"
                      "Sara,09122222222,,\"37°36'37.8\"\"N\",\r\n"
                      "Reza,09123333333,,37°36'37.8\"N,\r\n"
                      "Mina,09124444444,,\"Tabriz, East\",\r\n")
        << 3 << 1
        << QStringList{"Ali|+989121111111||tehran|", "Sara|+989122222222||37°36'37.8\"N|",
                       "Mina|+989124444444||Tabriz, East|"}
        << QList<int>{4};
    // Two of them no longer swallow the lines between them into one contact.
    QTest::newRow("two stray quotes")
        << QByteArray("name,phone,chat_id,segment\nA,09121111111,,5'3\"\nB,09122222222,,x\nC,09123333333,,6'1\"\n"
                      "D,09124444444,,y\n")
        << 2 << 2 << QStringList{"B|+989122222222||x|", "D|+989124444444||y|"} << QList<int>{2, 4};
    // A quote closed on its own line is read as before.
    QTest::newRow("quotes inside a field on one line")
        << QByteArray("name,phone\nJohn \"Johnny\" Doe,09121111111\n") << 1 << 0
        << QStringList{"John Johnny Doe|+989121111111|||"} << QList<int>{};
}

// Runs one file through the import and checks the counts, the signal, the stored rows and the list
// of rejected lines.
void TestCampaignContactsCsv::importRows()
{
    QFETCH(QByteArray, file);
    QFETCH(int, added);
    QFETCH(int, rejected);
    QFETCH(QStringList, book);
    QFETCH(QList<int>, rejectedLines);
    CampaignFixture f;
    QVERIFY(f.open());
    const QString path = m_dir.filePath(QStringLiteral("rows.csv"));
    QVERIFY(writeFile(path, file));
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    const QJsonObject result = f.manager->importCsv(path);
    QCOMPARE(result.value("ok").toBool(), true);
    QCOMPARE(result.value("added").toInt(), added);
    QCOMPARE(result.value("rejected").toInt(), rejected);
    // Rows rejected for their content are not failures; failed counts rows lost to the database.
    QCOMPARE(result.value("failed").toInt(), 0);
    // One signal is sent per import, however many rows it holds, and also when every row was
    // rejected, as with the lone comma.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.rows(QStringLiteral("SELECT name,phone,chat_id,segment,tags FROM campaign_contacts ORDER BY id")), book);
    QList<int> lines;
    for (const QJsonValue line : result.value("rejected_lines").toArray()) {
        // A rejected line has to say why, since its number alone would not help the operator to
        // correct it.
        QVERIFY(!line[QStringLiteral("reason")].toString().isEmpty());
        lines.append(line[QStringLiteral("line")].toInt());
    }
    // Compared as a list, so the order of the lines counts as well as their numbers.
    QCOMPARE(lines, rejectedLines);
    // The operator reads the first of them by its line.
    if (!rejectedLines.isEmpty())
        QVERIFY(result.value("rejected_summary").toString().startsWith(QStringLiteral("سطر ")));
}

// A header is read by its names, whatever their order or language; what it cannot place is
// reported and never read as a chat id; a file that is no CSV is refused with why.
void TestCampaignContactsCsv::headerColumns_data()
{
    // The refusal column holds just the start of the message, which leaves its later wording free
    // to change.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("book");    // name|phone|chat_id|segment|tags, in id order
    QTest::addColumn<QStringList>("ignored"); // ignored_columns
    QTest::addColumn<QString>("refusal");     // the start of the error; empty: imported
    QTest::newRow("the export's own header")
        << QByteArray("name,phone,chat_id,segment,tags,suppressed\n\"A\",\"+989121111111\",\"u0a\",\"s\",\"t\",\"1\"\n")
        << QStringList{"A|+989121111111|u0a|s|t"} << QStringList{} << QString();
    // A note column is no chat id: two people whose note is the same stay two contacts.
    QTest::newRow("an unknown column is ignored")
        << QByteArray("name,phone,note\nAli,09121111111,mobile\nSara,09122222222,mobile\n")
        << QStringList{"Ali|+989121111111|||", "Sara|+989122222222|||"} << QStringList{"note"} << QString();
    // The postal code stands third, where a file without a header has its chat id. Reading by
    // position would store 1234567890 as a chat id, so it must be reported as ignored along with
    // the address.
    QTest::newRow("persian header with postal code and address")
        << QByteArray("نام,موبایل,کد پستی,آدرس\nعلی,09121111111,1234567890,تهران خیابان یک\n")
        << QStringList{"علی|+989121111111|||"} << QStringList{"کد پستی", "آدرس"} << QString();
    // Labels go to tags, Category to segment, and the order of the columns does not matter.
    QTest::newRow("synonyms in another order")
        << QByteArray("Labels,Mobile Number,Full Name,Chat ID,Category\nvip,09121111111,Ali,u0ali,north\n")
        << QStringList{"Ali|+989121111111|u0ali|north|vip"} << QStringList{} << QString();
    // The header words mean mobile number, full name, labels and category, so الف lands in tags
    // and شمال in segment.
    QTest::newRow("persian synonyms with and without the joiner")
        << QByteArray("شماره همراه,نام و نام خانوادگی,برچسب\u200cها,دسته\u200cبندی\n09121111111,رضا,الف,شمال\n")
        << QStringList{"رضا|+989121111111||شمال|الف"} << QStringList{} << QString();
    // The first phone column wins, and the second is listed as ignored although its name is known.
    QTest::newRow("a column named twice is read once")
        << QByteArray("name,phone,phone\nAli,09121111111,09122222222\n") << QStringList{"Ali|+989121111111|||"}
        << QStringList{"phone"} << QString();
    // The first line holds no column names, so it is a contact itself and must not be skipped.
    QTest::newRow("no header: the positions")
        << QByteArray("Ali,09121111111,u0ali,seg,tag\n") << QStringList{"Ali|+989121111111|u0ali|seg|tag"}
        << QStringList{} << QString();
    // Both cells are known column names, so the line is a header and cannot be read by position as
    // a contact; without a name column the file is refused.
    QTest::newRow("a header without a name column is refused")
        << QByteArray("phone,chat_id\n09121111111,u0a\n") << QStringList{} << QStringList{}
        << QStringLiteral("سطر اول فایل سرستون است");
    QTest::newRow("a vCard is refused")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ali\r\nTEL:09121111111\r\nEND:VCARD\r\n") << QStringList{}
        << QStringList{} << QStringLiteral("این فایل CSV نیست؛ فایل vCard");
    // The length of 14 is given because the bytes contain zeros, and a QByteArray built from the
    // pointer alone would stop at the first one.
    QTest::newRow("a spreadsheet's own file is refused")
        << QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14) << QStringList{} << QStringList{}
        << QStringLiteral("این فایل CSV نیست؛ فایل اکسل");
}

void TestCampaignContactsCsv::headerColumns()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, book);
    QFETCH(QStringList, ignored);
    QFETCH(QString, refusal);
    CampaignFixture f;
    QVERIFY(f.open());
    const QString path = m_dir.filePath(QStringLiteral("header.csv"));
    QVERIFY(writeFile(path, file));
    const QJsonObject result = f.manager->importCsv(path);
    // An import that should have worked prints its whole answer on failure, while a refusal prints
    // its error text.
    if (!refusal.isEmpty()) {
        QVERIFY(!result.value("ok").toBool());
        QVERIFY2(result.value("error").toString().startsWith(refusal), qPrintable(result.value("error").toString()));
    } else {
        QVERIFY2(result.value("ok").toBool(), qPrintable(QJsonDocument(result).toJson()));
        // An unknown column must not cost any row: it is left out, and the rest of the row is
        // imported.
        QCOMPARE(result.value("rejected").toInt(), 0);
        QStringList reported;
        for (const QJsonValue column : result.value("ignored_columns").toArray())
            reported.append(column.toString());
        // Ignored columns are reported in file order and with the spelling of the header.
        QCOMPARE(reported, ignored);
        if (!ignored.isEmpty())
            QVERIFY(result.value("ignored_summary").toString().contains(ignored.first()));
    }
    // Checked on both paths: for a refused file the expected book is empty, so a refusal must come
    // before anything is written.
    QCOMPARE(f.rows(QStringLiteral("SELECT name,phone,chat_id,segment,tags FROM campaign_contacts ORDER BY id")), book);
}

// Stopped half-way, the import takes back everything it wrote, also across committed chunks:
// the contacts it made, the details of those it merged, and their audit rows.
void TestCampaignContactsCsv::cancelledImportLeavesTheBookAsItWas()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // "Kept" does not occur in the file and must come through untouched; "Merged" shares its phone
    // with the first data row and will be overwritten before the cancel.
    QVERIFY(f.manager->addContact("Kept", "09120000001", "u0kept", "old", "t").value("ok").toBool());
    QVERIFY(f.manager->addContact("Merged", "09120000002", "", "before", "").value("ok").toBool());
    QByteArray file("name,phone,chat_id,segment\nRenamed,09120000002,u0new,after\n");
    for (int i = 0; i < 4000; ++i)
        file += "Person " + QByteArray::number(i) + ",0913" + QByteArray::number(1000000 + i) + ",,csv\n";
    const QString path = m_dir.filePath(QStringLiteral("cancelled.csv"));
    QVERIFY(writeFile(path, file));
    // The ids and updated_at are included, so it is not enough for the cancel to put back the
    // visible details: the old timestamp must return too.
    const QString everything = QStringLiteral(
        "SELECT id,name,phone,chat_id,segment,tags,source_key,updated_at FROM campaign_contacts ORDER BY id");
    const QStringList before = f.rows(everything);
    const QStringList auditBefore =
        f.rows(QStringLiteral("SELECT id,contact_id,action FROM campaign_audit ORDER BY id"));

    // inspect reads and counts the file first; write then works from its plan.
    const auto plan = ContactsCsvImport::inspect(path);
    QVERIFY(plan.ok());
    // One merging row and 4000 new ones; the header is not counted.
    QCOMPARE(plan.value().dataRows, 4001);
    std::atomic<bool> stop{false};
    qint64 reached = 0;
    ContactsCsvImport::Options options;
    options.stop = &stop;
    // Called during write with the number of rows handled so far, which makes it the place to stop
    // at a known point.
    options.progress = [&](qint64 handled) {
        // Half-way, past several committed chunks.
        reached = handled;
        if (handled >= 2000) {
            // Shows that the merge had really been written by then, otherwise an unchanged book at
            // the end would prove nothing. A failed QCOMPARE leaves just the lambda, so stop would
            // not be set and the checks below would fail too.
            QCOMPARE(
                f.scalar(QStringLiteral("SELECT name FROM campaign_contacts WHERE phone='+989120000002'")).toString(),
                QStringLiteral("Renamed"));
            stop = true;
        }
    };
    CampaignContacts contacts(f.manager->context());
    const QJsonObject result = ContactsCsvImport::write(f.manager->context(), contacts, plan.value(), options);
    // The lower bound shows that chunks were already committed, the upper one that the import did
    // stop before the end.
    QVERIFY(reached >= 2000 && reached < 4001);
    QCOMPARE(result.value("cancelled").toBool(), true);
    // A cancelled import is not a success, and it carries an error text as well as the cancelled
    // flag.
    QCOMPARE(result.value("ok").toBool(), false);
    QVERIFY(!result.value("error").toString().isEmpty());
    QCOMPARE(f.rows(everything), before);
    // The audit ids are compared too, so no row may stay behind for contacts that no longer exist.
    QCOMPARE(f.rows(QStringLiteral("SELECT id,contact_id,action FROM campaign_audit ORDER BY id")), auditBefore);
}

// The window's import runs on a worker on its own connection: the same answer as the call,
// with the file's size and rows, one change signal, and the progress it went through.
void TestCampaignContactsCsv::workerImportAnswersAsTheCall()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QByteArray file("name,phone,note\n");
    for (int i = 0; i < 3000; ++i)
        file += "P" + QByteArray::number(i) + ",0912" + QByteArray::number(1000000 + i) + ",mobile\n";
    // A name without phone or chat id: the one rejected row among 3001.
    file += "broken\n";
    const QString path = m_dir.filePath(QStringLiteral("worker.csv"));
    QVERIFY(writeFile(path, file));
    // Both spies are set up before the start, so that no signal from the worker can be missed.
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The highest value is kept, because the work may already have been reset when the finished
    // signal is handled.
    qint64 highest = 0;
    connect(f.manager.get(), &CampaignManager::contactWorkChanged, this,
            [&]() { highest = qMax<qint64>(highest, qint64(f.manager->contactWorkDone())); });
    // This answer says only that the work has begun; the result comes later with
    // contactWorkFinished.
    QCOMPARE(f.manager->startContactsCsvImport(path), (QJsonObject{{"ok", true}, {"started", true}}));
    QVERIFY(f.manager->contactWorkBusy());
    QCOMPARE(f.manager->contactWorkKind(), QStringLiteral("import"));
    QCOMPARE(f.manager->contactWorkBytes(), double(file.size()));
    // One at a time: a second start and the window's delete are refused while it runs.
    QVERIFY(!f.manager->startDeleteAllContacts().value("ok").toBool());
    // wait runs the event loop, which the worker's signals need in order to arrive in this thread.
    // It returns false after 60 seconds.
    QVERIFY(finished.wait(60000));
    QVERIFY(!f.manager->contactWorkBusy());
    // The signal carries the kind of work first and the result object second.
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("import"));
    const QJsonObject result = finished.first().at(1).toJsonObject();
    QCOMPARE(result.value("ok").toBool(), true);
    QCOMPARE(result.value("added").toInt(), 3000);
    QCOMPARE(result.value("rejected").toInt(), 1);
    QCOMPARE(result.value("rows").toInt(), 3001);
    QCOMPARE(result.value("bytes").toInt(), int(file.size()));
    QCOMPARE(result.value("ignored_columns").toArray(), QJsonArray{QStringLiteral("note")});
    // Although the writing happened on another connection, the manager still announces the change
    // once.
    QCOMPARE(changed.count(), 1);
    QVERIFY(highest > 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 3000);
}

// A file above the row limit is read and counted, then refused until the operator agrees; it
// writes nothing meanwhile.
void TestCampaignContactsCsv::largeFileAsksBeforeWriting()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QByteArray file;
    // One row above the limit, taken from the constant so that the test follows when the limit
    // changes.
    const qint64 rows = ContactsCsvImport::kLargeFileRows + 1;
    // A line takes 14 bytes: "P,09", nine digits and the line end. 16 per row therefore avoids
    // growing the array again and again.
    file.reserve(rows * 16);
    for (qint64 i = 0; i < rows; ++i)
        file += "P,09" + QByteArray::number(100000000 + i) + "\n";
    const QString path = m_dir.filePath(QStringLiteral("large.csv"));
    QVERIFY(writeFile(path, file));
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    // The start succeeds even for a file that is too large, since the rows are counted on the
    // worker. The question to the operator arrives with the finished signal.
    QVERIFY(f.manager->startContactsCsvImport(path).value("ok").toBool());
    QVERIFY(finished.wait(60000));
    const QJsonObject result = finished.first().at(1).toJsonObject();
    QCOMPARE(result.value("ok").toBool(), false);
    QCOMPARE(result.value("needs_confirmation").toBool(), true);
    // There is no header in this file, so the row count equals the number of lines.
    QCOMPARE(result.value("rows").toInteger(), rows);
    QCOMPARE(result.value("bytes").toInteger(), qint64(file.size()));
    QCOMPARE(result.value("limit").toInteger(), ContactsCsvImport::kLargeFileRows);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
}

void TestCampaignContactsCsv::unclosedQuoteImportsNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const QString path = m_dir.filePath(QStringLiteral("open.csv"));
    QVERIFY(writeFile(path, "name\nA,09121111111\n\"B,09122222222\n"));
    // A quoted field never closed leaves no reading of what follows it; the line where it opens
    // is named.
    QCOMPARE(f.manager->importCsv(path),
             CampaignResult::failure(kUnclosed + QStringLiteral(" نقل\u200cقول بازشده در سطر ۳ بسته نشده است.")));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
}

// The wording may come from the system, so the test asks for some text and not for a certain one.
void TestCampaignContactsCsv::missingFileNamesTheReason()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const QJsonObject result = f.manager->importCsv(m_dir.filePath(QStringLiteral("absent.csv")));
    QVERIFY(!result.value("ok").toBool());
    QVERIFY(!result.value("error").toString().isEmpty());
}

// Counts the commits of one import: 1200 rows make chunks of 500, 500 and 200, thus three.
void TestCampaignContactsCsv::importCommitsInChunks()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QByteArray file("name,phone\n");
    for (int i = 0; i < 1200; ++i)
        file += "Person " + QByteArray::number(i) + ",0912" + QByteArray::number(1000000 + i) + "\n";
    const QString path = m_dir.filePath(QStringLiteral("many.csv"));
    QVERIFY(writeFile(path, file));
    int commits = 0;
    // SQLite itself calls the hook, so it needs the raw handle behind Qt's connection, the same
    // one the import writes through.
    sqlite3_commit_hook(sqliteHandleOf(f.database->sqlDatabase()), countCommit, &commits);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QCOMPARE(f.manager->importCsv(path).value("added").toInt(), 1200);
    // Taken off before the function ends, because the hook keeps a pointer to the local counter.
    sqlite3_commit_hook(sqliteHandleOf(f.database->sqlDatabase()), nullptr, nullptr);
    // A commit for each contact would give 1200. The audit rows counted below must share the
    // chunk's transaction, or there would be more than three.
    QCOMPARE(commits, 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action='contact_created'")).toInt(),
             1200);
}

// A row the database refuses goes alone, a chunk whose commit fails goes whole, and both are
// counted as failed among the rows that did not become contacts.
void TestCampaignContactsCsv::lostRowsAreCountedAsFailed()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // RAISE(ABORT) undoes the statement that caused it but leaves the transaction open, so the
    // other rows of the chunk can still be committed.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse_broken BEFORE INSERT ON campaign_contacts "
                                  "WHEN NEW.name='broken' BEGIN SELECT RAISE(ABORT,'broken row'); END")));
    // A reference checked only at commit: the chunk holding "poison" cannot commit.
    QVERIFY(f.exec(QStringLiteral("CREATE TABLE trap (ref INTEGER REFERENCES campaign_contacts(id) "
                                  "DEFERRABLE INITIALLY DEFERRED)")));
    // No contact has the id -1, so the reference stays broken until the commit. The insert itself
    // succeeds, which makes this a fault of the chunk and not of the row. It takes effect only
    // while SQLite enforces foreign keys.
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER poison_commit AFTER INSERT ON campaign_contacts "
                                  "WHEN NEW.name='poison' BEGIN INSERT INTO trap(ref) VALUES(-1); END")));
    QByteArray file("name,phone\nbroken,09120000001\n");
    for (int i = 0; i < 1100; ++i) {
        // "broken" is data row 1, so P0 is row 2 and index 700 is row 702, in the second chunk of
        // rows 501 to 1000.
        const QByteArray name = i == 700 ? QByteArray("poison") : "P" + QByteArray::number(i);
        file += name + ",0913" + QByteArray::number(1000000 + i) + "\n";
    }
    const QString path = m_dir.filePath(QStringLiteral("faults.csv"));
    QVERIFY(writeFile(path, file));
    const QJsonObject result = f.manager->importCsv(path);
    // Chunks of 500 data rows: the first holds "broken" and 499 good rows, the second the
    // poison and fails whole, the third the last 101.
    QCOMPARE(result.value("added").toInt(), 499 + 101);
    QCOMPARE(result.value("failed").toInt(), 1 + 500);
    // Lost rows count in both totals: rejected is every row that did not become a contact, and
    // here no row was rejected for its content.
    QCOMPARE(result.value("rejected").toInt(), 1 + 500);
    QVERIFY(!result.value("last_error").toString().isEmpty());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 600);
    // One audit row for each stored contact: the failed chunk took its audit rows with it.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 600);
}

void TestCampaignContactsCsv::faultInAChunkKeepsItsOtherRows_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("imported to the end") << false;
    QTest::newRow("cancelled after the chunk") << true;
}

// A row the database refuses in the middle of a chunk costs that row only: the rows before it
// in the same chunk (a merge among them) are written once, each with one audit row, and a
// cancel later still takes all of them back.
void TestCampaignContactsCsv::faultInAChunkKeepsItsOtherRows()
{
    // Both runs use the same file and the same fault; they differ in whether the progress callback
    // sets the stop flag.
    QFETCH(bool, cancel);
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.manager->addContact("Merged", "09120000002", "", "before", "").value("ok").toBool());
    QVERIFY(f.exec(QStringLiteral("CREATE TRIGGER refuse_broken BEFORE INSERT ON campaign_contacts "
                                  "WHEN NEW.name='broken' BEGIN SELECT RAISE(ABORT,'broken row'); END")));
    QByteArray file("name,phone,chat_id,segment\nRenamed,09120000002,,after\n");
    for (int i = 0; i < 1199; ++i) {
        // The merge is data row 1 and P0 row 2, so index 250 is row 252, in the middle of the
        // first chunk, with good rows on both sides.
        const QByteArray name = i == 250 ? QByteArray("broken") : "P" + QByteArray::number(i);
        file += name + ",0913" + QByteArray::number(1000000 + i) + ",,csv\n";
    }
    const QString path = m_dir.filePath(QStringLiteral("midfault.csv"));
    QVERIFY(writeFile(path, file));
    const QString everything = QStringLiteral(
        "SELECT id,name,phone,chat_id,segment,tags,source_key,updated_at FROM campaign_contacts ORDER BY id");
    const QString audit = QStringLiteral("SELECT id,contact_id,action FROM campaign_audit ORDER BY id");
    // Taken after the trigger is made and "Merged" is added, so the cancelled run is compared with
    // the book as the import found it.
    const QStringList before = f.rows(everything);
    const QStringList auditBefore = f.rows(audit);

    const auto plan = ContactsCsvImport::inspect(path);
    QVERIFY(plan.ok());
    std::atomic<bool> stop{false};
    ContactsCsvImport::Options options;
    options.stop = &stop;
    options.progress = [&](qint64 handled) {
        // At 1000 rows the first chunk, with the refused row in it, lies behind, so the cancel has
        // to undo a chunk that met a fault.
        if (cancel && handled >= 1000)
            stop = true;
    };
    CampaignContacts contacts(f.manager->context());
    const QJsonObject result = ContactsCsvImport::write(f.manager->context(), contacts, plan.value(), options);
    if (cancel) {
        QCOMPARE(result.value("cancelled").toBool(), true);
        QCOMPARE(f.rows(everything), before);
        QCOMPARE(f.rows(audit), auditBefore);
        return;
    }
    // 1199 rows were new by phone and one of them was refused; the merge counts under updated.
    QCOMPARE(result.value("added").toInt(), 1198);
    QCOMPARE(result.value("updated").toInt(), 1);
    QCOMPARE(result.value("failed").toInt(), 1);
    // The contact that was there before and the 1198 added.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 1199);
    QCOMPARE(f.scalar(QStringLiteral("SELECT name||'/'||segment FROM campaign_contacts WHERE phone='+989120000002'"))
                 .toString(),
             QStringLiteral("Renamed/after"));
    // The one is the creation of "Merged" before the import. The 1199 are its update and the 1198
    // new contacts.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE action IN "
                                     "('contact_created','contact_updated')"))
                 .toInt(),
             1 + 1199);
    // The total alone could hide a doubled row beside a missing one. Grouping by action as well is
    // needed because "Merged" rightly has two rows, one created and one updated.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT contact_id FROM campaign_audit WHERE action IN "
                                     "('contact_created','contact_updated') GROUP BY contact_id,action "
                                     "HAVING COUNT(*)>1)"))
                 .toInt(),
             0);
}

// A full disk in the middle of an import (the file held at its page limit, as SQLite holds it
// on a full disk) is no success: the answer says the disk is full, and what the chunks before
// it committed stays whole.
void TestCampaignContactsCsv::fullDiskIsSaidAndTheCommittedRowsStay()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QByteArray file("name,phone\n");
    for (int i = 0; i < 5000; ++i)
        file += "Contact number " + QByteArray::number(i) + ",0912" + QByteArray::number(1000000 + i) + "\n";
    const QString path = m_dir.filePath(QStringLiteral("big.csv"));
    QVERIFY(writeFile(path, file));
    // The limit is set relative to the present size, so a larger schema does not use up the room
    // left for the import.
    const int pages = f.scalar(QStringLiteral("PRAGMA page_count")).toInt();
    QVERIFY(f.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 120)));

    const QJsonObject result = f.manager->importCsv(path);
    // Lifted again before the checks, so that the limit cannot disturb the statements that follow.
    QVERIFY(f.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));
    QVERIFY(!result.value("ok").toBool());
    // A flag of its own lets a caller recognise the full disk without comparing the Persian text,
    // which says that the import did not finish because the disk is full.
    QVERIFY(result.value("disk_full").toBool());
    QCOMPARE(result.value("error").toString(),
             QStringLiteral("ورود کامل نشد: دیسک پر است و دیتابیس جای سطرهای بیشتری ندارد."));
    const int added = result.value("added").toInt();
    // How many rows fit depends on the size of the pages and rows, so a range is given: at least
    // the first chunk, but not the whole file.
    QVERIFY2(added >= 500 && added < 5000, qPrintable(QString::number(added)));
    // The rows after the stop count as failed too, although the import never got to them: with
    // 1500 added, failed would be 3500.
    QCOMPARE(result.value("failed").toInt(), 5000 - added);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), added);
    QCOMPARE(f.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The rows come from a shared helper, which fills the step column that the test fetches.
void TestCampaignContactsCsv::exportFailureLeavesTheOldFile_data()
{
    FaultyExportFiles::addFirstOpenAndCommitRows();
}

void TestCampaignContactsCsv::exportFailureLeavesTheOldFile()
{
    QFETCH(int, step);
    CampaignFixture f;
    QVERIFY(f.open());
    f.manager->addContact("A", "09121111111", "", "", "");
    const QString path = m_dir.filePath(QStringLiteral("kept.csv"));
    QVERIFY(writeFile(path, "earlier export\n"));
    {
        // The block limits the life of the faulty file layer, so the exports after it are made
        // without the injected fault.
        FaultyExportFiles files;
        files.failStep = FaultyExportFiles::Step(step);
        files.failAt = 1;
        QVERIFY(!f.manager->exportContactsCsv(path));
        // failAt is set anew for the second export, and the same path is used, so the old content
        // has to survive two failures in a row.
        files.failAt = 2;
        QVERIFY(!f.manager->exportSuppressionCsv(path));
    }
    QCOMPARE(readFile(path), QByteArray("earlier export\n"));
    // A folder that does not exist is a real failure without any injected fault, and the export
    // reports it with false.
    QVERIFY(!f.manager->exportContactsCsv(m_dir.filePath(QStringLiteral("no/such/folder/x.csv"))));
    // The last export must succeed and replace the old text, or a function that always failed
    // would pass the test as well.
    QVERIFY(f.manager->exportContactsCsv(path));
    QVERIFY(readFile(path).startsWith("name,phone"));
}

void TestCampaignContactsCsv::suppressionListNewestFirst()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // A is found by phone and B by chat id, so the list shows an empty cell once in each of these
    // columns.
    const qint64 a = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    const qint64 b = f.manager->addContact("B", "", "u0b", "", "").value("id").toInteger();
    f.manager->addContact("C", "", "u0c", "", "");
    QVERIFY(f.manager->unsubscribeContact(a));
    // The fixture's clock moves only when told to, so this is the very time stored with the
    // unsubscribe.
    const QString first = CampaignTime::isoUtc(f.clock.nowMs());
    // A minute between the two gives them different timestamps, so the expected order follows from
    // time. B has the higher id as well.
    f.clock.advanceMs(60'000);
    QVERIFY(f.manager->unsubscribeContact(b));
    const QString second = CampaignTime::isoUtc(f.clock.nowMs());
    const QString path = m_dir.filePath(QStringLiteral("suppressed.csv"));
    QVERIFY(f.manager->exportSuppressionCsv(path));
    // C was never unsubscribed and is left out. A's phone gets an apostrophe because it begins
    // with a plus sign, which a spreadsheet would take as the start of a formula.
    QCOMPARE(QString::fromUtf8(readFile(path)), "name,phone,chat_id,updated_at\n\"B\",\"\",\"u0b\",\"" + second +
                                                    "\"\n\"A\",\"'+989121111111\",\"\",\"" + first + "\"\n");
}

// Starts a QCoreApplication without any GUI, which is enough for the event loop that the worker
// tests wait in. The moc file is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignContactsCsv)
#include "tst_campaigncontactscsv.moc"
