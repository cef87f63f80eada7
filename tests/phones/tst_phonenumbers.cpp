#include "phones/phonenumber.h"
#include "phones/phoneoracle.h"

#include <QRandomGenerator>
#include <QtTest>

using Phones::Refusal;

Q_DECLARE_METATYPE(Phones::Refusal)

// The one reading of a written phone number, on the forms people and programs write numbers in,
// each compared with the phone-number library called directly on the same number as someone
// would retype it in plain ASCII; and the fast path of Iranian mobile numbers against the
// library's parser.
class TestPhoneNumbers : public QObject
{
    Q_OBJECT

private slots:
    void readsWrittenForms_data();
    void readsWrittenForms();
    void internationalForm_data();
    void internationalForm();
    void fastShapesAgreeWithTheParser();
    void everyMobilePrefixHasOneValidity();
};

void TestPhoneNumbers::readsWrittenForms_data()
{
    QTest::addColumn<QString>("written");
    // The number as someone would retype it in ASCII, read by the library itself; empty where the
    // library has no opinion to compare with (a letter in the text, nothing written).
    QTest::addColumn<QString>("retyped");
    QTest::addColumn<QString>("e164");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("extension");

    const auto valid = [](const char *tag, const QString &written, const QString &retyped, const QString &e164,
                          const QString &extension = QString()) {
        QTest::newRow(tag) << written << retyped << e164 << Refusal::None << extension;
    };
    const auto refused = [](const char *tag, const QString &written, const QString &retyped, Refusal refusal) {
        QTest::newRow(tag) << written << retyped << QString() << refusal << QString();
    };
    const QString mobile = QStringLiteral("+989123456789");

    // Iranian mobile numbers, as typed.
    valid("national", "09123456789", "09123456789", mobile);
    valid("national in groups", "0912 345 6789", "0912 345 6789", mobile);
    valid("dashes", "0912-345-6789", "0912-345-6789", mobile);
    valid("dots", "0912.345.6789", "0912.345.6789", mobile);
    valid("operator code in brackets", "(0912) 345 6789", "(0912) 345 6789", mobile);
    valid("+98 in groups", "+98 912 345 6789", "+98 912 345 6789", mobile);
    valid("+98", "+989123456789", "+989123456789", mobile);
    valid("0098", "00989123456789", "00989123456789", mobile);
    valid("0098 in groups", "0098 912 345 6789", "0098 912 345 6789", mobile);
    valid("98 without plus", "989123456789", "989123456789", mobile);
    valid("ten digits", "9123456789", "9123456789", mobile);
    valid("935", "0935 333 4455", "0935 333 4455", "+989353334455");
    valid("990", "09901234567", "09901234567", "+989901234567");
    valid("921", "0921 123 4567", "0921 123 4567", "+989211234567");
    valid("939 with dashes and +98", "+98-939-123-4567", "+98-939-123-4567", "+989391234567");

    // Digits of other scripts.
    valid("persian digits", "۰۹۱۲۳۴۵۶۷۸۹", "09123456789", mobile);
    valid("arabic-indic digits", "٠٩١٢٣٤٥٦٧٨٩", "09123456789", mobile);
    valid("full-width digits", "０９１２３４５６７８９", "09123456789", mobile);
    valid("persian digits in groups", "۰۹۱۲ ۳۴۵ ۶۷۸۹", "0912 345 6789", mobile);
    valid("persian digits after +98", "+۹۸ ۹۱۲ ۳۴۵ ۶۷۸۹", "+98 912 345 6789", mobile);
    valid("full-width plus", "＋９８ ９１２ ３４５ ６７８９", "+98 912 345 6789", mobile);

    // Copied from a right-to-left line: direction marks, isolates and embeddings around it.
    valid("left-to-right marks", "\u200E0912 345 6789\u200E", "0912 345 6789", mobile);
    valid("right-to-left mark", "\u200F۰۹۱۲ ۳۴۵ ۶۷۸۹", "0912 345 6789", mobile);
    valid("embedding", "\u202A+98 912 345 6789\u202C", "+98 912 345 6789", mobile);
    valid("override", "\u202D+98 912 345 6789\u202C", "+98 912 345 6789", mobile);
    valid("left-to-right isolate", "\u2066+98 912 345 6789\u2069", "+98 912 345 6789", mobile);
    valid("right-to-left isolate", "\u2067۰۹۱۲۳۴۵۶۷۸۹\u2069", "09123456789", mobile);
    valid("first strong isolate", "\u2068۰۹۱۲ ۳۴۵ ۶۷۸۹\u2069", "0912 345 6789", mobile);
    valid("arabic letter mark", "\u061C0912 345 6789", "0912 345 6789", mobile);
    valid("marks between the groups", "0912\u200F \u200F345\u200E6789", "0912 345 6789", mobile);

    // Separators of word processors and input methods.
    valid("no-break spaces", "0912\u00A0345\u00A06789", "0912 345 6789", mobile);
    valid("thin spaces", "0912\u2009345\u20096789", "0912 345 6789", mobile);
    valid("narrow no-break spaces", "0912\u202F345\u202F6789", "0912 345 6789", mobile);
    valid("en dashes", "0912–345–6789", "0912-345-6789", mobile);
    valid("em dashes", "0912—345—6789", "0912-345-6789", mobile);
    valid("minus signs", "0912−345−6789", "0912-345-6789", mobile);
    valid("slashes", "0912/345/6789", "0912 345 6789", mobile);
    valid("tab", "0912\t345\t6789", "0912 345 6789", mobile);

    // Prefixes: a tel: URI, a label.
    valid("tel uri", "tel:+98-912-345-6789", "+98-912-345-6789", mobile);
    valid("tel in capitals, national", "TEL:09123456789", "09123456789", mobile);
    valid("persian label", "موبایل: ۰۹۱۲ ۳۴۵ ۶۷۸۹", "0912 345 6789", mobile);
    valid("two-word persian label", "تلفن همراه: 0912 345 6789", "0912 345 6789", mobile);
    valid("label joined with a non-joiner", "شماره\u200Cی همراه: 09123456789", "09123456789", mobile);
    valid("english label", "Mobile: +98 912 345 6789", "+98 912 345 6789", mobile);

    // A trunk zero written after the country code belongs to no number.
    valid("+98 (0)", "+98 (0) 912 345 6789", "+98 (0) 912 345 6789", mobile);
    valid("+98 0912", "+98 0912 345 6789", "+98 0912 345 6789", mobile);
    valid("0098 0912", "0098 0912 345 6789", "0098 0912 345 6789", mobile);
    valid("+9809", "+9809123456789", "+9809123456789", mobile);
    valid("98 0912 without plus", "98 0912 345 6789", "98 0912 345 6789", mobile);
    valid("+49 (0)", "+49 (0)611 123456", "+49 (0)611 123456", "+49611123456");
    valid("+44 (0)", "+44 (0)20 7946 0958", "+44 (0)20 7946 0958", "+442079460958");

    // Extensions are set aside, never glued onto the number.
    valid("x12", "0912 345 6789 x12", "0912 345 6789 x12", mobile, "12");
    valid("ext. 12", "+98 912 345 6789 ext. 12", "+98 912 345 6789 ext. 12", mobile, "12");
    valid("persian extension", "021 8888 7777 داخلی ۱۲", "021 8888 7777 ext. 12", "+982188887777", "12");
    valid("hash extension", "+1 418 555 0100 #102", "+1 418 555 0100 ext. 102", "+14185550100", "102");
    valid("tel uri with ext", "tel:+1-418-555-0100;ext=102", "tel:+1-418-555-0100;ext=102", "+14185550100", "102");
    valid("tel uri with a global context", "tel:555-0100;phone-context=+1-418", "+1 418 555 0100", "+14185550100");

    // Iranian fixed lines.
    valid("tehran", "021 8888 7777", "021 8888 7777", "+982188887777");
    valid("tehran, area code in brackets", "(021) 88887777", "(021) 88887777", "+982188887777");
    valid("tehran with a dash", "021-88887777", "021-88887777", "+982188887777");
    valid("tehran, international", "+98 21 8888 7777", "+98 21 8888 7777", "+982188887777");
    valid("isfahan", "031 3234 5678", "031 3234 5678", "+983132345678");

    // Foreign numbers.
    valid("united states", "+1 415 555 0100", "+1 415 555 0100", "+14155550100");
    valid("united states from iran", "001 415 555 0100", "001 415 555 0100", "+14155550100");
    valid("united kingdom", "+44 20 7946 0958", "+44 20 7946 0958", "+442079460958");
    valid("united kingdom from iran", "00 44 20 7946 0958", "00 44 20 7946 0958", "+442079460958");
    valid("germany", "+49 611 123456", "+49 611 123456", "+49611123456");
    valid("emirates", "+971 50 123 4567", "+971 50 123 4567", "+971501234567");
    valid("turkey", "+90 532 123 45 67", "+90 532 123 45 67", "+905321234567");
    valid("russia", "+7 912 345-67-89", "+7 912 345-67-89", "+79123456789");

    // Numbers that cannot exist.
    refused("one digit short", "0912345678", "0912345678", Refusal::NoSuchNumber);
    refused("one digit short after +98", "+98912345678", "+98912345678", Refusal::ImpossibleLength);
    refused("one digit long", "091234567890", "091234567890", Refusal::TooLong);
    refused("nine digits", "912 123 456", "912 123 456", Refusal::ImpossibleLength);
    refused("a number with a slash", "0123/579", "0123579", Refusal::NoSuchNumber);
    refused("postal code", "08123", "08123", Refusal::NoSuchNumber);
    refused("lone zero", "0", "0", Refusal::TooShort);
    refused("four digits", "0912", "0912", Refusal::NoSuchNumber);
    refused("no such area code", "+1 555 010 9999", "+1 555 010 9999", Refusal::NoSuchNumber);
    refused("no such country", "+999 1234 5678", "+999 1234 5678", Refusal::UnknownCountry);
    refused("two numbers run together", "0912 345 6789 / 0935 111 2233", "09123456789 09351112233", Refusal::TooLong);

    // Texts that are no number at all. A letter is refused, never read as a digit: the library
    // would read "abc" as the keys 2, 2, 2 of a telephone keypad.
    refused("letters", "0912abc4567", "", Refusal::NotANumber);
    refused("a second plus", "++98 912 345 6789", "", Refusal::NotANumber);
    refused("a plus alone", "+", "", Refusal::NotANumber);
    refused("a plus inside", "0912+3456789", "", Refusal::NotANumber);
    refused("superscript digits", "0912 345 67⁸⁹", "", Refusal::NotANumber);
    refused("nothing", "", "", Refusal::Blank);
    refused("separators only", " - ( ) ", "", Refusal::Blank);
    refused("a label alone", "موبایل:", "", Refusal::Blank);
}

void TestPhoneNumbers::readsWrittenForms()
{
    QFETCH(QString, written);
    QFETCH(QString, retyped);
    QFETCH(QString, e164);
    QFETCH(Refusal, refusal);
    QFETCH(QString, extension);
    const Phones::Reading reading = Phones::read(written);
    QCOMPARE(reading.refusal, refusal);
    QCOMPARE(reading.e164, e164);
    QCOMPARE(reading.extension, extension);
    QCOMPARE(reading.reason().isEmpty(), refusal == Refusal::None);
    QCOMPARE(Phones::e164(written), e164);
    if (!retyped.isEmpty())
        QCOMPARE(QString::fromStdString(phoneOracleE164(retyped.toStdString())), e164);
}

// The number of a personal account itself: its country code must be written.
void TestPhoneNumbers::internationalForm_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("e164");
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("+98") << "+98 912 345 6789"
                         << "+989123456789" << Refusal::None;
    QTest::newRow("0098") << "0098 912 345 6789"
                          << "+989123456789" << Refusal::None;
    QTest::newRow("pasted with marks") << "\u2066+98 912 345 6789\u2069"
                                       << "+989123456789" << Refusal::None;
    QTest::newRow("foreign") << "+1 415 555 0100"
                             << "+14155550100" << Refusal::None;
    QTest::newRow("national") << "09123456789" << QString() << Refusal::NoCountryCode;
    QTest::newRow("98 without plus") << "989123456789" << QString() << Refusal::NoCountryCode;
    QTest::newRow("a local number") << "+12345678" << QString() << Refusal::LocalOnly;
}

void TestPhoneNumbers::internationalForm()
{
    QFETCH(QString, written);
    QFETCH(QString, e164);
    QFETCH(Refusal, refusal);
    const Phones::Reading reading = Phones::read(written, Phones::Form::International);
    QCOMPARE(reading.refusal, refusal);
    QCOMPARE(reading.e164, e164);
    if (refusal == Refusal::NoCountryCode)
        return;
    // The library reads "00" as the international prefix of a region only; "+" is everyone's.
    QString international = written;
    international.replace(QRegularExpression(QStringLiteral("^00")), QStringLiteral("+"));
    QCOMPARE(QString::fromStdString(phoneOracleInternationalE164(international.toStdString())), e164);
}

// Every shape the fast path reads without the parser, with random national numbers (valid ones
// and invalid ones), gives what the parser gives for the same digits.
void TestPhoneNumbers::fastShapesAgreeWithTheParser()
{
    QRandomGenerator random(61);
    const QStringList shapes{"0%1", "%1", "98%1", "980%1", "0098%1", "00980%1", "+98%1", "+980%1"};
    int valid = 0;
    int invalid = 0;
    for (int i = 0; i < 3000; ++i) {
        const QString national =
            QLatin1Char('9') + QString::number(random.bounded(0, 1000000000)).rightJustified(9, u'0');
        for (const QString &shape : shapes) {
            const QString written = shape.arg(national);
            const QString library = QString::fromStdString(phoneOracleE164(written.toStdString()));
            QCOMPARE(Phones::e164(written), library);
            ++(library.isEmpty() ? invalid : valid);
        }
    }
    // Both answers were put to the test.
    QVERIFY2(valid > 1000 && invalid > 1000,
             qPrintable(QStringLiteral("%1 valid, %2 invalid").arg(valid).arg(invalid)));
}

// The fast path takes the library's answer for one number as the answer for every Iranian mobile
// number of the same six first digits. That holds while the numbering plan tells ranges apart
// by no more digits: checked for every prefix at both ends of its range and in the middle, and
// the program's answer for a number of each prefix against the library's.
void TestPhoneNumbers::everyMobilePrefixHasOneValidity()
{
    QRandomGenerator random(98);
    int validPrefixes = 0;
    for (quint64 prefix = 900000; prefix <= 999999; ++prefix) {
        const quint64 first = prefix * 10000;
        const bool validity = phoneOracleValidIranian(first);
        const quint64 middle = first + random.bounded(1, 9999);
        QVERIFY2(phoneOracleValidIranian(first + 9999) == validity && phoneOracleValidIranian(middle) == validity,
                 qPrintable(QString::number(prefix)));
        const QString national = QString::number(first + random.bounded(0, 10000));
        QCOMPARE(Phones::e164(QLatin1Char('0') + national).isEmpty(), !validity);
        validPrefixes += validity;
    }
    QVERIFY(validPrefixes > 1000);
}

QTEST_GUILESS_MAIN(TestPhoneNumbers)
#include "tst_phonenumbers.moc"
