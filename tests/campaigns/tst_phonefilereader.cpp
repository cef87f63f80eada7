/*
 * Checks text decoding, quoted-printable decoding, row splitting and the whole phone-file read,
 * from the smallest step up to files on disk. Small helpers encode text into bytes and flatten the
 * returned rows into one string, so most expectations are plain strings in a table. The data
 * functions supply bytes with the expected text, rows, refused lines or error, and the matching
 * test functions run them through the reader. File tests write their input through one shared test
 * environment and read it back by path. The last test builds its own large file, first one byte
 * over the size limit and then exactly at it.
 */
#include "campaigns/phonefilereader.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QStringEncoder>
#include <QtTest>

using namespace PhoneFile;

// The phone-number file reader on real files written by the tests: the encodings, the three
// kinds, their error texts, and the size limit.
namespace {

// The encoder is created without the flag that writes a byte order mark, so its output has none.
// The mark is added by hand, which lets one helper make both the marked and the unmarked form of a
// text.
QByteArray utf16(const QString &text, bool littleEndian, bool mark)
{
    // The byte order is named outright, so the bytes come out the same whatever the order of the
    // machine that runs the test.
    QStringEncoder encoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    QByteArray bytes = encoder.encode(text);
    if (mark)
        bytes.prepend(littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2));
    return bytes;
}

QByteArray utf32(const QString &text, bool littleEndian, bool mark)
{
    QStringEncoder encoder(littleEndian ? QStringConverter::Utf32LE : QStringConverter::Utf32BE);
    QByteArray bytes = encoder.encode(text);
    // The lengths are given because these marks contain zero bytes. Built from the bare literal,
    // the little-endian mark would end after FF FE, which is the UTF-16LE mark, and the big-endian
    // one would be empty.
    if (mark)
        bytes.prepend(littleEndian ? QByteArray("\xFF\xFE\0\0", 4) : QByteArray("\0\0\xFE\xFF", 4));
    return bytes;
}

// Persian text as a Windows-1256 file holds it: the code page has the Arabic yeh, not the
// Persian one.
QByteArray windows1256(QString text)
{
    // The text is a copy of the caller's, so the replacement stays in here. Expected values
    // compared with the decoded result need the same replacement made on their side.
    text.replace(QChar(0x06CC), QChar(0x064A));
    QStringEncoder encoder("windows-1256");
    // encode() returns a lazy object, and the conversion runs when it is turned into a QByteArray.
    // Naming the type here makes it run before hasError() is asked; with auto nothing would have
    // been encoded yet.
    const QByteArray bytes = encoder.encode(text);
    // An empty array reports that the text could not be encoded. The tests that take these bytes
    // first verify that they are not empty, so the row fails there and not with a puzzling
    // mismatch in the reader.
    return encoder.hasError() ? QByteArray() : bytes;
}

// The valid rows, as name|phone;name|phone.
QString joined(const QList<PhoneImportRow> &rows)
{
    QStringList out;
    for (const PhoneImportRow &row : rows) {
        // Refused rows are left out here and picked up by refusedLines(), so the two helpers
        // together account for the whole list. A row without a name still counts and gives
        // "|+989121234567".
        if (!row.phone.isEmpty())
            out.append(row.name + QLatin1Char('|') + row.phone);
    }
    return out.join(QLatin1Char(';'));
}

// The lines of the refused rows, each of which says why.
QList<int> refusedLines(const QList<PhoneImportRow> &rows)
{
    QList<int> lines;
    for (const PhoneImportRow &row : rows) {
        // A row must have either a phone or a refusal, not both and not neither. With both empty
        // the test is true != false, with both filled false != true, and each returns -1, a line
        // number that no table expects, so the comparison fails.
        if (row.phone.isEmpty() != !row.refusal.isEmpty())
            return {-1};
        if (row.phone.isEmpty())
            lines.append(row.line);
    }
    return lines;
}

// A thousand cards as a phone's contacts export writes them: vCard 2.1, quoted-printable
// UTF-8 names, CRLF.
QByteArray thousandCards(QString *rows)
{
    // The file and its expected rows grow in the same loop, so they agree in order and number by
    // construction.
    QByteArray file;
    QStringList expected;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("مخاطب %1").arg(i);
        // The counter is padded with zeros to seven digits, which keeps each number at eleven: 42
        // gives 09120000042.
        const QString number = QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'));
        QByteArray encoded;
        // Every byte is escaped, also the space and the digits that could stand as they are. The
        // first letter of the name, U+0645, is D9 85 in UTF-8 and becomes "=D9=85".
        for (const char byte : name.toUtf8())
            encoded += '=' + QByteArray(1, byte).toHex().toUpper();
        file += "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + encoded +
                "\r\nTEL;CELL;PREF:" + number.toLatin1() + "\r\nEND:VCARD\r\n";
        // The expected number swaps the leading zero for the country code: 09120000042 becomes
        // +989120000042.
        expected.append(name + QStringLiteral("|+98") + number.mid(1));
    }
    *rows = expected.join(QLatin1Char(';'));
    return file;
}

// Nine characters, which make eighteen bytes of UTF-16. That puts the unmarked UTF-16 row past the
// sixteen-byte minimum, while only the space has a zero high byte.
const QString kAli = QStringLiteral("علی کریمی");
// Both the header and the names contain the Persian yeh, so a Windows-1256 copy of this table
// differs from it in the header as well as in the rows.
const QString kBook = QStringLiteral("نام,شماره موبایل\r\nعلی کریمی,09121234567\r\nمریم یگانه,09127654321\r\n"
                                     "کیوان,09351112233\r\n");

} // namespace

// Qt Test pairs a slot with its _data slot by name and runs it once for each row, so the two have
// to be renamed together.
class TestPhoneFileReader : public QObject
{
    Q_OBJECT

private slots:
    void detectsEncoding_data();
    void detectsEncoding();
    void decodesUtf32Values();
    void decodesQuotedPrintable_data();
    void decodesQuotedPrintable();
    void splitsDelimitedRows_data();
    void splitsDelimitedRows();
    void readsFiles_data();
    void readsFiles();
    void explainsFilesWithoutNumbers_data();
    void explainsFilesWithoutNumbers();
    void refusesUnreadableAndOversizedFiles();

private:
    // One environment serves all tests of the class, and the file names in the tables are all
    // different. No row may use missing.vcf, since the last test relies on that file not existing.
    TestEnvironment m_env;
};

void TestPhoneFileReader::detectsEncoding_data()
{
    // A null text column means that only the label is checked; the comparison of the text is then
    // skipped.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Pure ASCII, so the unmarked wide encodings show as zero bytes: these 33 characters make 66
    // bytes of UTF-16 with 33 zeros, or 132 bytes of UTF-32 with 99 zeros.
    const QString line = QStringLiteral("Ali,09121234567\nSara,09127654321\n");
    const QString persian = kAli + QStringLiteral(",۰۹۱۲۱۲۳۴۵۶۷\n");
    QTest::newRow("utf-32be mark") << utf32(line, false, true) << "UTF-32BE BOM" << line;
    // The UTF-32LE mark FF FE 00 00 starts with the UTF-16LE mark FF FE, so the longer one has to
    // be tried first. The expected text has no U+FEFF in front, here as in the other marked rows:
    // the mark is cut off and not decoded.
    QTest::newRow("utf-32le mark, not utf-16") << utf32(persian, true, true) << "UTF-32LE BOM" << persian;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") + persian.toUtf8() << "UTF-8 BOM" << persian;
    QTest::newRow("utf-16le mark") << utf16(persian, true, true) << "UTF-16LE BOM" << persian;
    QTest::newRow("utf-16be mark") << utf16(persian, false, true) << "UTF-16BE BOM" << persian;
    // In ASCII text as UTF-32LE every odd byte is zero, just as in UTF-16LE. This row holds the
    // detector to telling the two apart without a mark.
    QTest::newRow("utf-32le no mark") << utf32(line, true, false) << "UTF-32LE (no BOM)" << line;
    QTest::newRow("utf-32be no mark") << utf32(line, false, false) << "UTF-32BE (no BOM)" << line;
    QTest::newRow("utf-16le no mark, ascii") << utf16(line, true, false) << "UTF-16LE (no BOM)" << line;
    QTest::newRow("utf-16be no mark, ascii") << utf16(line, false, false) << "UTF-16BE (no BOM)" << line;
    // Fewer than 16 bytes are never judged by their zero bytes.
    QTest::newRow("short utf-16 read as utf-8")
        << utf16(QStringLiteral("0912345"), true, false) << "UTF-8 (no BOM/auto)" << QStringLiteral("0912345");
    // Persian letters have the high byte 06, so too few odd bytes are zero for UTF-16; what is
    // read is the UTF-8 decoding without its NULs.
    QTest::newRow("persian utf-16le without mark") << utf16(kAli, true, false) << "UTF-8 (no BOM/auto)" << QString();
    // The length keeps the zero byte that would otherwise end the literal. The start 41 00 looks
    // like a UTF-16LE "A", but a single zero in the whole text must not decide for UTF-16.
    QTest::newRow("utf-8 persian, NULs removed")
        << QByteArray("A\0", 2) + persian.toUtf8() << "UTF-8 (no BOM/auto)" << QStringLiteral("A") + persian;
    // A damaged UTF-8 file stays UTF-8: the broken byte becomes U+FFFD, the names stay whole.
    QTest::newRow("utf-8 with a broken byte")
        << persian.toUtf8() + QByteArray("\xFF") + persian.toUtf8() << "UTF-8 (no BOM/auto)"
        << persian + QChar(QChar::ReplacementCharacter) + persian;
    // Same replacement as in windows1256(), because the decoder gives back U+064A as it finds it.
    // The label is that of the unmarked UTF-8 rows, so it is the text column that shows the code
    // page was used.
    QString arabicYeh = kBook;
    arabicYeh.replace(QChar(0x06CC), QChar(0x064A));
    QTest::newRow("windows-1256 persian") << windows1256(kBook) << "UTF-8 (no BOM/auto)" << arabicYeh;
}

void TestPhoneFileReader::detectsEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QVERIFY(!bytes.isEmpty());
    QString chosen;
    const QString decoded = detectTextEncoding(bytes, &chosen);
    QCOMPARE(chosen, label);
    // Only a default-constructed QString is null. An expected text that is empty but not null
    // would still be compared.
    if (!text.isNull())
        QCOMPARE(decoded, text);
}

void TestPhoneFileReader::decodesUtf32Values()
{
    // A code point above the BMP becomes a surrogate pair; a lone surrogate and a value past
    // U+10FFFF become U+FFFD; trailing bytes that make no group are dropped.
    const QByteArray bytes("\x00\xF6\x01\x00"
                           "\x00\xD8\x00\x00"
                           "\x00\x00\x11\x00"
                           "\x41\x00\x00\x00"
                           "\x42\x00",
                           18);
    // Read in little-endian groups of four, the bytes are 1F600, D800, 110000 and 41; the last two
    // of the eighteen are left over. The second argument is the offset to start at, the third
    // selects little-endian.
    QCOMPARE(decodeUtf32(bytes, 0, true), QString::fromUcs4(U"\U0001F600\uFFFD\uFFFDA"));
    // Unlike decodeUtf32(), the UTF-16 decoder passes a lone surrogate through: 3D D8 stays D83D.
    // The fifth byte has no partner and is dropped.
    QCOMPARE(decodeUtf16(QByteArray("\x41\x00\x3D\xD8\x42", 5), 0, true), QStringView(u"A\xD83D").toString());
    // Starting at offset 2 steps over the mark FE FF, which the decoder is not asked to recognise;
    // 00 41 then gives "A".
    QCOMPARE(decodeUtf16(QByteArray("\xFE\xFF\x00\x41", 4), 2, false), QStringLiteral("A"));
}

void TestPhoneFileReader::decodesQuotedPrintable_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("no equals sign") << "09121234567"
                                    << "09121234567";
    // Six escaped bytes make three letters, two bytes each. They have to be gathered before the
    // UTF-8 decoding, since one byte alone is no valid character.
    QTest::newRow("utf-8 pairs") << "=D8=B9=D9=84=DB=8C"
                                 << "علی";
    QTest::newRow("lower-case hex") << "=d8=b9=d9=84=db=8c"
                                    << "علی";
    // An equals sign is an escape only with two hex digits after it. The first is followed by
    // "b=", of which only the b is a hex digit, and the last by nothing, so both stay in the text.
    QTest::newRow("lone equals kept") << "a=b="
                                      << "a=b=";
    // Exactly two digits belong to an escape: =20 is the space, and the B after it is text
    // although it is a hex digit too. The Persian letters around it must come through unchanged.
    QTest::newRow("mixed with persian") << "علی=20B"
                                        << "علی B";
}

void TestPhoneFileReader::decodesQuotedPrintable()
{
    QFETCH(QString, value);
    QFETCH(QString, decoded);
    QCOMPARE(decodeQuotedPrintable(value), decoded);
}

void TestPhoneFileReader::splitsDelimitedRows_data()
{
    // In the expected strings a slash parts the cells and a semicolon the rows, so a comma or line
    // break seen there is content of a cell.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");
    QTest::newRow("quoted separator and line break") << "a,\"b,c\"\r\n\"d\ne\",f"
                                                     << "a/b,c;d\ne/f";
    // Of the three quotes at the end of the first cell, two are an escaped quote and the third
    // closes the cell.
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",x\n"
                                   << "say \"hi\"/x";
    QTest::newRow("blank lines skipped") << "a\n   \n\nb\n"
                                         << "a;b";
    // Lines of spaces are dropped when a line break ends them, as in the row above, but the
    // unfinished last line is kept as a cell of two spaces.
    QTest::newRow("last line of spaces kept") << "a\n  "
                                              << "a;  ";
    // A quote inside a cell also opens quoting, so the comma before d is text and the one after e
    // separates. The quotes themselves are dropped.
    QTest::newRow("quote mid-field toggles") << "ab\"c,d\"e,f"
                                             << "abc,de/f";
    // A quote still open at the end of the text yields nothing at all, not even the complete row
    // "a,b" before it.
    QTest::newRow("unterminated quote") << "a,b\n\"c,d\n"
                                        << "";
}

void TestPhoneFileReader::splitsDelimitedRows()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    QStringList out;
    for (const QStringList &row : splitDelimitedRows(text, QLatin1Char(',')))
        out.append(row.join(QLatin1Char('/')));
    QCOMPARE(out.join(QLatin1Char(';')), rows);
}

void TestPhoneFileReader::readsFiles_data()
{
    // The file name counts, since its suffix helps to choose how the file is read. Refused lines
    // are counted from 1. Text without any digits, such as "bad" in book.csv, gives neither a row
    // nor a refusal.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    // The lines whose written numbers were refused, each row of them with its reason.
    QTest::addColumn<QList<int>>("refused");

    // vCard 2.1: quoted-printable UTF-8 names with CHARSET=, a folded TEL, N before FN.
    QTest::newRow("vcard 2.1")
        << "phones.vcf"
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=DA=A9=D8=B1=DB=8C=D9=85=DB=8C;=D8=B9=D9=84=DB=8C;;;\r\n"
               "TEL;CELL:0912 123\r\n 4567\r\n"
               "END:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Family;Given\r\n"
               "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B3=D8=A7=D8=B1=D8=A7\r\n"
               "TEL;HOME;VOICE:+98 (912) 765-4321\r\nEND:VCARD\r\n")
        << "علی کریمی|+989121234567;سارا|+989127654321" << QList<int>{};
    // vCard 3.0: item groups with several types, N only, FN after the TEL lines, a photo.
    QTest::newRow("vcard 3.0") << "export.vcf"
                               << QByteArray(
                                      "BEGIN:VCARD\nVERSION:3.0\nN:Rahimi;Reza;;;\n"
                                      "item1.TEL;type=CELL;type=VOICE;type=pref:۰۹۳۵۱۱۱۲۲۳۳\nitem1.X-ABLabel:mobile\n"
                                      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\n  AAAQABAAD\nEND:VCARD\n"
                                      "BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=WORK:00442071234567\nFN:Late Name\n"
                                      "TEL:not a number\nEND:VCARD\n")
                               << "Reza Rahimi|+989351112233;|+442071234567" << QList<int>{};
    // vCard 4.0: a TEL written as a URI, a tab-folded FN, CR line ends.
    QTest::newRow("vcard 4.0")
        << "four.vcard"
        << QByteArray(
               "BEGIN:VCARD\rVERSION:4.0\rFN:Mina\r\t Sadeghi\rTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-418-555-0100\r"
               "END:VCARD\r")
        << "Mina Sadeghi|+14185550100" << QList<int>{};
    // The content wins over the suffix here: a .txt file with a card in it is read as vCard, and
    // the keywords match in lower case too.
    QTest::newRow("vcard in a txt file, lower case")
        << "list.txt" << QByteArray("begin:vcard\nfn:Ali\ntel:09121234567\nend:vcard\n") << "Ali|+989121234567"
        << QList<int>{};
    QTest::newRow("vcard utf-16le with mark")
        << "u16.vcf"
        << utf16(QStringLiteral("BEGIN:VCARD\r\nFN:") + kAli + QStringLiteral("\r\nTEL:09121234567\r\nEND:VCARD\r\n"),
                 true, true)
        << kAli + QStringLiteral("|+989121234567") << QList<int>{};

    // Tables: a BOM, CRLF, quoted separators, Persian headers, UTF-16, Windows-1256.
    QTest::newRow("csv with bom, crlf and quotes")
        << "book.csv"
        << QByteArray("\xEF\xBB\xBF") +
               QStringLiteral("Full Name,Email,Phone_Number\r\n\"Karimi, Ali\",a@x.ir,\"0912 123 4567\"\r\n"
                              "Sara,s@x.ir,bad\r\nShort\r\n")
                   .toUtf8()
        << "Karimi, Ali|+989121234567" << QList<int>{};
    // The separator is a semicolon, and the Persian digits come back as ASCII ones in the
    // international form.
    QTest::newRow("csv utf-16le, persian headers")
        << "fa.csv"
        << utf16(QStringLiteral("نام;شماره موبایل\r\n") + kAli + QStringLiteral(";۰۹۱۲۱۲۳۴۵۶۷\r\n"), true, true)
        << kAli + QStringLiteral("|+989121234567") << QList<int>{};
    QString legacyRows = QStringLiteral("علی کریمی|+989121234567;مریم یگانه|+989127654321;کیوان|+989351112233");
    // The reader does not turn the Arabic yeh back into the Persian one, so the expected names
    // need the change that windows1256() makes to the file.
    legacyRows.replace(QChar(0x06CC), QChar(0x064A));
    // The phone header arrives with U+064A in it. The expected rows still have their names, so the
    // header has to be recognised in that spelling.
    QTest::newRow("csv windows-1256, arabic yeh in the header")
        << "legacy.csv" << windows1256(kBook) << legacyRows << QList<int>{};
    // U+200C stands between the two words of the header where other rows have a space; the column
    // must be found all the same.
    QTest::newRow("header joined with a non-joiner")
        << "zwnj.csv" << QStringLiteral("نام\tشماره\u200cهمراه\nAli\t09121234567\n").toUtf8() << "Ali|+989121234567"
        << QList<int>{};
    // The header has two commas and two semicolons, and the comma wins the tie. Split at
    // semicolons, its first cell would be "name,phone,a" and no column would be a plain name or
    // phone.
    QTest::newRow("two semicolons and two commas split at commas")
        << "tie.csv" << QByteArray("name,phone,a;b;\nAli,09121234567,c;d;\n") << "Ali|+989121234567" << QList<int>{};
    // Two tabs against one comma in each line, so the comma stays inside the last cell.
    QTest::newRow("tabs over commas") << "t.tsv" << QByteArray("name\tphone\tx,y\nAli\t09121234567\t1,2\n")
                                      << "Ali|+989121234567" << QList<int>{};
    // The first line already holds a number and is read as data. With no header to say which
    // column is the name, "Ali" is not taken for one and the names stay empty. The line with only
    // a comma is skipped without a refusal.
    QTest::newRow("no header, phone found in the first row")
        << "raw.csv" << QByteArray("Ali,09121234567\nSara,+1 418 555 0100\n,\n") << "|+989121234567;|+14185550100"
        << QList<int>{};
    // The header names only the name column; the phone column shows itself in the third line.
    // "Ali,x" has no number to refuse, so it simply yields no row.
    QTest::newRow("header without phone, phone in a later row")
        << "late.csv" << QByteArray("name,col\nAli,x\nSara,09127654321\n") << "Sara|+989127654321" << QList<int>{};

    // vCard escapes of RFC 6350 and 2426 in names: \, \; \\ and \n.
    QTest::newRow("vcard escapes")
        << "escapes.vcf"
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Richter\\, James\r\nN:Richter;James;;;\r\n"
               "TEL;TYPE=cell:+98 912 345 6789\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O\\;Brien;Anne\\, Marie;;;\r\nTEL:0912 111 2222\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Back\\\\slash\\nSecond line\r\nTEL:0912 333 4444\r\nEND:VCARD\r\n")
        << "Richter, James|+989123456789;Anne, Marie O;Brien|+989121112222;Back\\slash\nSecond line|+989123334444"
        << QList<int>{};
    // vCard 2.1 as phones export it: quoted-printable names broken by soft line breaks (a line
    // that ends in "=" goes on at the start of the next), beside a photo whose base64 ends in "=".
    QTest::newRow("quoted-printable soft line breaks")
        << "phone-export.vcf"
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=DA=A9=D8=B1=DB=8C=D9=85=DB=8C;=D8=B9=D9=84=DB=8C=20=D8=\r\n"
               "=B1=D8=B6=D8=A7;;;\r\n"
               "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D8=B9=D9=84=DB=8C=20=D8=B1=D8=B6=D8=A7=20=DA=A9=\r\n"
               "=D8=B1=DB=8C=D9=85=DB=8C\r\n"
               "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQ==\r\n\r\n"
               "TEL;CELL:09121234567\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;=D8=B3=D8=A7=D8=B1=\r\n"
               "=D8=A7;;;\r\nTEL;HOME:0912 765 4321\r\nEND:VCARD\r\n")
        << "علی رضا کریمی|+989121234567;سارا|+989127654321" << QList<int>{};
    // A tel: URI's parameters are no digits of the number, and no quoted-printable.
    QTest::newRow("tel uri with an extension")
        << "desk.vcf"
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Front Desk\r\n"
                      "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-555-0100;ext=102\r\n"
                      "TEL;VALUE=uri:tel:+98-21-8888-7777\r\nEND:VCARD\r\n")
        << "Front Desk|+14185550100;Front Desk|+982188887777" << QList<int>{};
    // The extension is cut off before the digits are counted. Joined to the number, the 12 or the
    // 7 would make it too long.
    QTest::newRow("written extensions")
        << "ext.vcf"
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Office\nTEL;TYPE=WORK:+98 912 345 6789 ext. 12\n"
                      "TEL:0912 111 2222 x7\nEND:VCARD\n")
        << "Office|+989123456789;Office|+989121112222" << QList<int>{};
    // A quoted parameter may hold a colon; the value begins after the one outside the quotes.
    QTest::newRow("quoted parameter with a colon")
        << "label.vcf"
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:Ali\nTEL;TYPE=cell;LABEL=\"Work: 021\":0912 345 6789\nEND:VCARD\n")
        << "Ali|+989123456789" << QList<int>{};
    // The prefixes item1. and item2. are no part of the property name. FN gives the name although
    // N is there too, and the label lines add nothing. 021 8888 7777 loses its leading zero and
    // becomes +982188887777.
    QTest::newRow("grouped tel lines with labels")
        << "apple.vcf"
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Karimi;Ali;;;\r\nFN:Ali Karimi\r\n"
                      "item1.TEL;type=pref:+98 912 345 6789\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
                      "item2.TEL:021 8888 7777\r\nitem2.X-ABLabel:office\r\nEND:VCARD\r\n")
        << "Ali Karimi|+989123456789;Ali Karimi|+982188887777" << QList<int>{};
    QTest::newRow("vcard in windows-1256")
        << "outlook.vcf"
        << windows1256(
               QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:کریمی;علی\r\nTEL;CELL:09121234567\r\nEND:VCARD\r\n"))
        << QStringLiteral("علی کریمی|+989121234567").replace(QChar(0x06CC), QChar(0x064A)) << QList<int>{};
    QString thousand;
    const QByteArray cards = thousandCards(&thousand);
    QTest::newRow("a thousand cards") << "contacts.vcf" << cards << thousand << QList<int>{};
    // A trunk zero after the country code belongs to no number.
    QTest::newRow("trunk zeros after the country code")
        << "trunk.csv"
        << QByteArray(
               "name,phone\nA,+98 (0) 912 345 6789\nB,0098 0912 111 2222\nC,+9809123334444\nD,+49 (0)611 123456\n")
        << "A|+989123456789;B|+989121112222;C|+989123334444;D|+49611123456" << QList<int>{};
    // Numbers that cannot exist are refused, each with its line.
    QTest::newRow("impossible lengths") << "short.txt"
                                        << QByteArray(
                                               "Ali,0912345678\nSara,0123/579\n\nReza,09121234567\nMina,+98912345678\n")
                                        << "Reza|+989121234567" << QList<int>{1, 2, 5};
    // The first TEL is the third line of the file and one digit short, ten in place of eleven.
    // Refusing it does not cost the card its second number.
    QTest::newRow("impossible lengths in a vcard")
        << "short.vcf" << QByteArray("BEGIN:VCARD\nFN:Ali\nTEL:0912345678\nTEL:09121234567\nEND:VCARD\n")
        << "Ali|+989121234567" << QList<int>{3};
    // Without a phone header the phone column is the first one with a valid number, never the
    // postal codes before it.
    QTest::newRow("postal codes before the phone column")
        << "address.csv" << QByteArray("John,Doe,08123,09121234567\nJane,Roe,08124,0912 765 4321\n")
        << "|+989121234567;|+989127654321" << QList<int>{};
    // A stray quote in an unquoted cell costs its line only, also in a phone table.
    QTest::newRow("stray quote in an unquoted field")
        << "places.csv"
        << QByteArray("name,phone,location\r\nAli,09121111111,\"37°36'37.8\"\"N\"\r\n"
                      "Reza,09123333333,37°36'37.8\"N\r\nMina,09124444444,\"Tabriz, East\"\r\n")
        << "Ali|+989121111111;Mina|+989124444444" << QList<int>{3};

    // Plain lists: mixed digits, separators, a number before its name.
    QTest::newRow("plain list with mixed digits")
        << "numbers.txt"
        << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷\r\nSara,0912-765-4321\n\t\n09351112233,Name After\nReza;K\t+98 935 1112244\n"
                          "٠٩١٢٠٠٠٠٠٠١\n")
               .toUtf8()
        << "|+989121234567;Sara|+989127654321;Reza;K|+989351112244;|+989120000001" << QList<int>{};
}

void TestPhoneFileReader::readsFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QFETCH(QList<int>, refused);
    QVERIFY(!bytes.isEmpty());
    const QString path = m_env.writeFile(name, bytes);
    // A starting value the reader would not write shows that a successful read leaves the error
    // alone. From an empty string one could not tell "untouched" from "cleared".
    QString error = QStringLiteral("unset");
    const QList<PhoneImportRow> read = readPhoneFile(path, &error);
    QCOMPARE(error, QStringLiteral("unset"));
    QCOMPARE(joined(read), rows);
    // Needed beside the comparison of the rows, because joined() passes over refused rows in
    // silence. It also catches a row with both a phone and a refusal.
    QCOMPARE(refusedLines(read), refused);
}

void TestPhoneFileReader::explainsFilesWithoutNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty file, any suffix")
        << "empty.csv" << QByteArray() << "فایل انتخاب\u200cشده خالی است یا محتوای آن قابل خواندن نیست.";
    // The message counts the TEL fields, here 2. Neither has digits, so the result holds no
    // refused rows either; one of those would make the list non-empty and fail the test.
    QTest::newRow("tel fields without a number")
        << "bad.vcf" << QByteArray("BEGIN:VCARD\nTEL:abc\nTEL:n/a\nEND:VCARD\n")
        << "فایل VCF خوانده شد؛ 2 فیلد TEL پیدا شد اما هیچ شماره قابل\u200cقبولی استخراج نشد. شماره\u200cها/فرمت VCF بررسی شود.";
    QTest::newRow("cards without tel") << "none.vcf"
                                       << QByteArray("BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n")
                                       << "2 کارت vCard پیدا شد، اما هیچ فیلد TEL وجود ندارد.";
    // "hello world" and its line break make the 12 bytes in the message. The label in brackets is
    // the one detectTextEncoding() reports, so renaming a label changes this text too.
    QTest::newRow("no card at all")
        << "other.vcf" << QByteArray("hello world\n")
        << "فایل انتخاب\u200cشده دارای 12 بایت است، اما هیچ BEGIN:VCARD یا فیلد TEL پس از رمزگشایی (UTF-8 (no BOM/auto)) "
           "پیدا نشد. احتمالاً فایل با کدگذاری نامتعارف ذخیره شده یا محتوای فایل با پسوند VCF مطابقت ندارد.";
    // The file has bytes and so passes the check for an empty file; it fails later, when splitting
    // leaves no row, and gets the table's own message.
    QTest::newRow("table of blank lines")
        << "blank.csv" << QByteArray("\r\n  \r\n") << "فایل مخاطبین خالی یا نامعتبر است.";
    QTest::newRow("table with an open quote after valid rows")
        << "open.csv" << QByteArray("phone\n09121234567\n\"09127654321\n")
        << "فایل مخاطبین خالی یا نامعتبر است. نقل\u200cقول بازشده در سطر ۳ بسته نشده است.";
    QTest::newRow("table without any phone")
        << "names.csv" << QByteArray("name,city\nAli,Tehran\n") << "ستون شماره تلفن در فایل پیدا نشد.";
    // A postal code is no phone number: a table of addresses has no phone column.
    QTest::newRow("postal codes only")
        << "zip.csv" << QByteArray("first,last,address,city,zip\nJohn,Doe,120 any st.,\"Anytown, WW\",08123\n")
        << "ستون شماره تلفن در فایل پیدا نشد.";
    // A plain list may come back empty with no reason given, so a caller cannot take an empty
    // error to mean that numbers were found.
    QTest::newRow("plain list without any number: no rows, no error") << "junk.txt" << QByteArray("abc\n-\n") << "";
}

void TestPhoneFileReader::explainsFilesWithoutNumbers()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = m_env.writeFile(name, bytes);
    QString reason;
    QVERIFY(readPhoneFile(path, &reason).isEmpty());
    // Where no error is expected, the untouched null string compares equal to the empty one.
    QCOMPARE(reason, error);
}

void TestPhoneFileReader::refusesUnreadableAndOversizedFiles()
{
    QString reason;
    QVERIFY(readPhoneFile(m_env.root() + QStringLiteral("/missing.vcf"), &reason).isEmpty());
    // Only the presence of a reason is checked here, not its wording.
    QVERIFY(!reason.isEmpty());

    // A sparse file one byte past the limit: refused by its size, never read into memory.
    const QString big = m_env.root() + QStringLiteral("/big.csv");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Real content goes in before the file is enlarged, so that the later read at the limit has
    // one number to find.
    QVERIFY(file.write("phone\n09121234567\n") > 0);
    QVERIFY(file.resize(kMaxFileBytes + 1));
    // Closing writes out what is still buffered, so the reader sees the full size when it opens
    // the file by its path.
    file.close();
    // The reason still holds the text about the missing file and has to be emptied before it is
    // used again.
    reason.clear();
    QVERIFY(readPhoneFile(big, &reason).isEmpty());
    // The limit is spelled out in the message as 64 megabytes, so a change of kMaxFileBytes
    // touches this text as well.
    QCOMPARE(reason, QStringLiteral("فایل انتخاب\u200cشده بزرگ\u200cتر از ۶۴ مگابایت است و خوانده نشد."));

    // Exactly at the limit is still read.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Opening for reading and writing keeps the content, where write-only would have truncated the
    // file. Only the last zero byte is cut off.
    QVERIFY(file.resize(kMaxFileBytes));
    file.close();
    reason.clear();
    const QList<PhoneImportRow> rows = readPhoneFile(big, &reason);
    QCOMPARE(reason, QString());
    // Behind the eighteen bytes of text the file is all zeros. They must neither pass for UTF-16
    // nor add rows: one number comes back, without a name because the table has only a phone
    // column.
    QCOMPARE(joined(rows), QStringLiteral("|+989121234567"));
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestPhoneFileReader)
#include "tst_phonefilereader.moc"
