#include "campaigns/phonefilereader.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QStringEncoder>
#include <QtTest>

using namespace PhoneFile;

// The phone-number file reader on real files written by the tests: the encodings, the three
// kinds, their error texts, and the size limit.
namespace {

QByteArray utf16(const QString &text, bool littleEndian, bool mark)
{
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
    if (mark)
        bytes.prepend(littleEndian ? QByteArray("\xFF\xFE\0\0", 4) : QByteArray("\0\0\xFE\xFF", 4));
    return bytes;
}

// Persian text as a Windows-1256 file holds it: the code page has the Arabic yeh, not the
// Persian one.
QByteArray windows1256(QString text)
{
    text.replace(QChar(0x06CC), QChar(0x064A));
    QStringEncoder encoder("windows-1256");
    const QByteArray bytes = encoder.encode(text);
    return encoder.hasError() ? QByteArray() : bytes;
}

QString joined(const QList<PhoneImportRow> &rows)
{
    QStringList out;
    for (const PhoneImportRow &row : rows)
        out.append(row.name + QLatin1Char('|') + row.phone);
    return out.join(QLatin1Char(';'));
}

const QString kAli = QStringLiteral("علی کریمی");
const QString kBook = QStringLiteral("نام,شماره موبایل\r\nعلی کریمی,09121234567\r\nمریم یگانه,09127654321\r\n"
                                     "کیوان,09351112233\r\n");

} // namespace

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
    TestEnvironment m_env;
};

void TestPhoneFileReader::detectsEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    const QString line = QStringLiteral("Ali,09121234567\nSara,09127654321\n");
    const QString persian = kAli + QStringLiteral(",۰۹۱۲۱۲۳۴۵۶۷\n");
    QTest::newRow("utf-32be mark") << utf32(line, false, true) << "UTF-32BE BOM" << line;
    QTest::newRow("utf-32le mark, not utf-16") << utf32(persian, true, true) << "UTF-32LE BOM" << persian;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") + persian.toUtf8() << "UTF-8 BOM" << persian;
    QTest::newRow("utf-16le mark") << utf16(persian, true, true) << "UTF-16LE BOM" << persian;
    QTest::newRow("utf-16be mark") << utf16(persian, false, true) << "UTF-16BE BOM" << persian;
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
    QTest::newRow("utf-8 persian, NULs removed")
        << QByteArray("A\0", 2) + persian.toUtf8() << "UTF-8 (no BOM/auto)" << QStringLiteral("A") + persian;
    // A damaged UTF-8 file stays UTF-8: the broken byte becomes U+FFFD, the names stay whole.
    QTest::newRow("utf-8 with a broken byte")
        << persian.toUtf8() + QByteArray("\xFF") + persian.toUtf8() << "UTF-8 (no BOM/auto)"
        << persian + QChar(QChar::ReplacementCharacter) + persian;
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
    QCOMPARE(decodeUtf32(bytes, 0, true), QString::fromUcs4(U"\U0001F600\uFFFD\uFFFDA"));
    QCOMPARE(decodeUtf16(QByteArray("\x41\x00\x3D\xD8\x42", 5), 0, true), QStringView(u"A\xD83D").toString());
    QCOMPARE(decodeUtf16(QByteArray("\xFE\xFF\x00\x41", 4), 2, false), QStringLiteral("A"));
}

void TestPhoneFileReader::decodesQuotedPrintable_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("no equals sign") << "09121234567"
                                    << "09121234567";
    QTest::newRow("utf-8 pairs") << "=D8=B9=D9=84=DB=8C"
                                 << "علی";
    QTest::newRow("lower-case hex") << "=d8=b9=d9=84=db=8c"
                                    << "علی";
    QTest::newRow("lone equals kept") << "a=b="
                                      << "a=b=";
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");
    QTest::newRow("quoted separator and line break") << "a,\"b,c\"\r\n\"d\ne\",f"
                                                     << "a/b,c;d\ne/f";
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",x\n"
                                   << "say \"hi\"/x";
    QTest::newRow("blank lines skipped") << "a\n   \n\nb\n"
                                         << "a;b";
    QTest::newRow("last line of spaces kept") << "a\n  "
                                              << "a;  ";
    QTest::newRow("quote mid-field toggles") << "ab\"c,d\"e,f"
                                             << "abc,de/f";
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
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");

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
        << "علی کریمی|+989121234567;سارا|+989127654321";
    // vCard 3.0: item groups with several types, N only, FN after the TEL lines, a photo.
    QTest::newRow("vcard 3.0") << "export.vcf"
                               << QByteArray(
                                      "BEGIN:VCARD\nVERSION:3.0\nN:Rahimi;Reza;;;\n"
                                      "item1.TEL;type=CELL;type=VOICE;type=pref:۰۹۳۵۱۱۱۲۲۳۳\nitem1.X-ABLabel:mobile\n"
                                      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\n  AAAQABAAD\nEND:VCARD\n"
                                      "BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=WORK:00442071234567\nFN:Late Name\n"
                                      "TEL:not a number\nEND:VCARD\n")
                               << "Reza Rahimi|+989351112233;|+442071234567";
    // vCard 4.0: a TEL written as a URI, a tab-folded FN, CR line ends.
    QTest::newRow("vcard 4.0")
        << "four.vcard"
        << QByteArray(
               "BEGIN:VCARD\rVERSION:4.0\rFN:Mina\r\t Sadeghi\rTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555-010-9999\r"
               "END:VCARD\r")
        << "Mina Sadeghi|+15550109999";
    QTest::newRow("vcard in a txt file, lower case")
        << "list.txt" << QByteArray("begin:vcard\nfn:Ali\ntel:09121234567\nend:vcard\n") << "Ali|+989121234567";
    QTest::newRow("vcard utf-16le with mark")
        << "u16.vcf"
        << utf16(QStringLiteral("BEGIN:VCARD\r\nFN:") + kAli + QStringLiteral("\r\nTEL:09121234567\r\nEND:VCARD\r\n"),
                 true, true)
        << kAli + QStringLiteral("|+989121234567");

    // Tables: a BOM, CRLF, quoted separators, Persian headers, UTF-16, Windows-1256.
    QTest::newRow("csv with bom, crlf and quotes")
        << "book.csv"
        << QByteArray("\xEF\xBB\xBF") +
               QStringLiteral("Full Name,Email,Phone_Number\r\n\"Karimi, Ali\",a@x.ir,\"0912 123 4567\"\r\n"
                              "Sara,s@x.ir,bad\r\nShort\r\n")
                   .toUtf8()
        << "Karimi, Ali|+989121234567";
    QTest::newRow("csv utf-16le, persian headers")
        << "fa.csv"
        << utf16(QStringLiteral("نام;شماره موبایل\r\n") + kAli + QStringLiteral(";۰۹۱۲۱۲۳۴۵۶۷\r\n"), true, true)
        << kAli + QStringLiteral("|+989121234567");
    QString legacyRows = QStringLiteral("علی کریمی|+989121234567;مریم یگانه|+989127654321;کیوان|+989351112233");
    legacyRows.replace(QChar(0x06CC), QChar(0x064A));
    QTest::newRow("csv windows-1256, arabic yeh in the header") << "legacy.csv" << windows1256(kBook) << legacyRows;
    QTest::newRow("header joined with a non-joiner")
        << "zwnj.csv" << QStringLiteral("نام\tشماره\u200cهمراه\nAli\t09121234567\n").toUtf8() << "Ali|+989121234567";
    QTest::newRow("two semicolons and two commas split at commas")
        << "tie.csv" << QByteArray("name,phone,a;b;\nAli,09121234567,c;d;\n") << "Ali|+989121234567";
    QTest::newRow("tabs over commas") << "t.tsv" << QByteArray("name\tphone\tx,y\nAli\t09121234567\t1,2\n")
                                      << "Ali|+989121234567";
    QTest::newRow("no header, phone found in the first row")
        << "raw.csv" << QByteArray("Ali,09121234567\nSara,+1 555 010 9999\n,\n") << "|+989121234567;|+15550109999";
    QTest::newRow("header without phone, phone in a later row")
        << "late.csv" << QByteArray("name,col\nAli,x\nSara,09127654321\n") << "Sara|+989127654321";

    // Plain lists: mixed digits, separators, a number before its name.
    QTest::newRow("plain list with mixed digits")
        << "numbers.txt"
        << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷\r\nSara,0912-765-4321\n\t\n09351112233,Name After\nReza\t+98 935;1112244\n"
                          "٠٩١٢٠٠٠٠٠٠١\n")
               .toUtf8()
        << "|+989121234567;Sara|+989127654321;Reza|+989351112244;|+989120000001";
}

void TestPhoneFileReader::readsFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QVERIFY(!bytes.isEmpty());
    const QString path = m_env.writeFile(name, bytes);
    QString error = QStringLiteral("unset");
    const QList<PhoneImportRow> read = readPhoneFile(path, &error);
    QCOMPARE(error, QStringLiteral("unset"));
    QCOMPARE(joined(read), rows);
}

void TestPhoneFileReader::explainsFilesWithoutNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty file, any suffix")
        << "empty.csv" << QByteArray() << "فایل انتخاب\u200cشده خالی است یا محتوای آن قابل خواندن نیست.";
    QTest::newRow("tel fields without a number")
        << "bad.vcf" << QByteArray("BEGIN:VCARD\nTEL:abc\nTEL:12\nEND:VCARD\n")
        << "فایل VCF خوانده شد؛ 2 فیلد TEL پیدا شد اما هیچ شماره قابل\u200cقبولی استخراج نشد. شماره\u200cها/فرمت VCF بررسی شود.";
    QTest::newRow("cards without tel") << "none.vcf"
                                       << QByteArray("BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n")
                                       << "2 کارت vCard پیدا شد، اما هیچ فیلد TEL وجود ندارد.";
    QTest::newRow("no card at all")
        << "other.vcf" << QByteArray("hello world\n")
        << "فایل انتخاب\u200cشده دارای 12 بایت است، اما هیچ BEGIN:VCARD یا فیلد TEL پس از رمزگشایی (UTF-8 (no BOM/auto)) "
           "پیدا نشد. احتمالاً فایل با کدگذاری نامتعارف ذخیره شده یا محتوای فایل با پسوند VCF مطابقت ندارد.";
    QTest::newRow("table of blank lines")
        << "blank.csv" << QByteArray("\r\n  \r\n") << "فایل مخاطبین خالی یا نامعتبر است.";
    QTest::newRow("table with an open quote after valid rows")
        << "open.csv" << QByteArray("phone\n09121234567\n\"09127654321\n") << "فایل مخاطبین خالی یا نامعتبر است.";
    QTest::newRow("table without any phone")
        << "names.csv" << QByteArray("name,city\nAli,Tehran\n") << "ستون شماره تلفن در فایل پیدا نشد.";
    QTest::newRow("plain list of invalid numbers: no rows, no error") << "junk.txt" << QByteArray("abc\n12\n") << "";
}

void TestPhoneFileReader::explainsFilesWithoutNumbers()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = m_env.writeFile(name, bytes);
    QString reason;
    QVERIFY(readPhoneFile(path, &reason).isEmpty());
    QCOMPARE(reason, error);
}

void TestPhoneFileReader::refusesUnreadableAndOversizedFiles()
{
    QString reason;
    QVERIFY(readPhoneFile(m_env.root() + QStringLiteral("/missing.vcf"), &reason).isEmpty());
    QVERIFY(!reason.isEmpty());

    // A sparse file one byte past the limit: refused by its size, never read into memory.
    const QString big = m_env.root() + QStringLiteral("/big.csv");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("phone\n09121234567\n") > 0);
    QVERIFY(file.resize(kMaxFileBytes + 1));
    file.close();
    reason.clear();
    QVERIFY(readPhoneFile(big, &reason).isEmpty());
    QCOMPARE(reason, QStringLiteral("فایل انتخاب\u200cشده بزرگ\u200cتر از ۶۴ مگابایت است و خوانده نشد."));

    // Exactly at the limit is still read.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(kMaxFileBytes));
    file.close();
    reason.clear();
    const QList<PhoneImportRow> rows = readPhoneFile(big, &reason);
    QCOMPARE(reason, QString());
    QCOMPARE(joined(rows), QStringLiteral("|+989121234567"));
}

QTEST_GUILESS_MAIN(TestPhoneFileReader)
#include "tst_phonefilereader.moc"
