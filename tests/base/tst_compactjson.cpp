/*
 * Feeds texts to CompactJson::members and holds each accepted one against Qt's own parser and
 * compact writer. Fixed rows state which forms are accepted and compare the returned members with
 * the parsed object. A second test slides one inserted sequence through a long string value, and a
 * third damages a real line and checks whichever variants are still accepted. The writer is the
 * reference throughout, through writtenAgain.
 */
#include "base/compactjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// A text is taken as it stands only when Qt's compact writer would write the object it parses
// to back byte for byte: a wrong "yes" would store a text other than the one written before.
class TestCompactJson : public QObject
{
    Q_OBJECT

    static QByteArray writtenAgain(const QByteArray &text)
    {
        // Text that does not parse gives a null document, which is written as an empty array. A
        // non-empty malformed text that was accepted therefore fails the comparison with itself.
        return QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact);
    }

private slots:
    void recognisedOnlyWhereWritingAgainGivesTheSame_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("recognised");
        // The writer's own output, whatever it holds, is recognised.
        const QJsonObject event{
            {QStringLiteral("event"), QStringLiteral("message")},
            {QStringLiteral("accountId"), 7},
            {QStringLiteral("chatId"), QStringLiteral("u0peer")},
            {QStringLiteral("text"), QStringLiteral("پیام \"نقل\" \\ خط\nدوم\tو \U0001F600 \u200c")},
            {QStringLiteral("timestamp"), 1765000000},
            {QStringLiteral("big"), qint64(999999999999999999)},
            {QStringLiteral("negative"), -42},
            {QStringLiteral("zero"), 0},
            {QStringLiteral("flags"), QJsonArray{true, false, QJsonValue::Null, QJsonArray{}, QJsonObject{}}},
            {QStringLiteral("payload"),
             QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QJsonObject{{QStringLiteral("z"), "x"}}}}}};
        // QJsonObject keeps its keys sorted, so the line comes out in key order whatever the order
        // of the initialiser. The 18-digit number is beyond 2^53 and survives only as an integer,
        // not as a double.
        QTest::newRow("the writer's own line") << QJsonDocument(event).toJson(QJsonDocument::Compact) << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("control characters the writer escapes")
            << QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("\b\f\r")}})
                   .toJson(QJsonDocument::Compact)
            << true;

        // Forms the writer would change.
        QTest::newRow("space after a colon") << QByteArray("{\"a\": 1}") << false;
        // The compact form has no blanks between tokens, though a blank inside a string is content
        // and is kept.
        QTest::newRow("space between members") << QByteArray("{\"a\":1, \"b\":2}") << false;
        // The writer puts "a" first and would give {"a":2,"b":1}.
        QTest::newRow("keys out of order") << QByteArray("{\"b\":1,\"a\":2}") << false;
        // Sorting applies at every depth, so checking the order of the outer keys alone would
        // accept this text.
        QTest::newRow("nested keys out of order") << QByteArray("{\"a\":{\"d\":1,\"c\":2}}") << false;
        // The parsed object keeps one value per key, so writing it again gives a single member.
        // Keys must therefore rise strictly, not merely never fall.
        QTest::newRow("a key twice") << QByteArray("{\"a\":1,\"a\":2}") << false;
        // The writer leaves a slash bare: the value comes back as "x/y", one byte shorter.
        QTest::newRow("escaped slash") << QByteArray("{\"a\":\"x\\/y\"}") << false;
        // The escape names the letter A, which the writer puts out as that plain letter.
        QTest::newRow("unicode escape") << QByteArray("{\"a\":\"\\u0041\"}") << false;
        QTest::newRow("escaped control character") << QByteArray("{\"a\":\"\\u0001\"}") << false;
        // The value is the integer 1 and is written without its fraction. In the same way 1e5 in
        // the next row comes back as 100000.
        QTest::newRow("fraction") << QByteArray("{\"a\":1.0}") << false;
        QTest::newRow("exponent") << QByteArray("{\"a\":1e5}") << false;
        QTest::newRow("minus zero") << QByteArray("{\"a\":-0}") << false;
        // These 21 digits do not fit a qint64, and the double used instead keeps about 17 of them.
        QTest::newRow("beyond 64 bits") << QByteArray("{\"a\":123456789012345678901}") << false;
        QTest::newRow("escape in a key") << QByteArray("{\"a\\\"b\":1}") << false;
        QTest::newRow("non-ASCII key") << QByteArray("{\"\xd9\xbe\":1}") << false;
        // The lead byte d9 needs a continuation byte, but the closing quote follows. A reader that
        // skipped two bytes on seeing the lead would run past the end of the string.
        QTest::newRow("malformed UTF-8") << QByteArray("{\"a\":\"\xd9\"}") << false;
        // The three bytes decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << false;
        // c0 af carries the bits of 0x2f, a slash, in two bytes where one is enough. UTF-8 permits
        // only the shortest form.
        QTest::newRow("overlong form") << QByteArray("{\"a\":\"\xc0\xaf\"}") << false;
        QTest::newRow("raw delete character") << QByteArray("{\"a\":\"\x7f\"}") << false;
        QTest::newRow("raw line feed") << QByteArray("{\"a\":\"x\ny\"}") << false;

        // No object, or more than one.
        QTest::newRow("array") << QByteArray("[1]") << false;
        QTest::newRow("number") << QByteArray("5") << false;
        // A complete object at the start is not enough: the text must end where that object ends.
        QTest::newRow("two objects") << QByteArray("{}{}") << false;
        QTest::newRow("unfinished") << QByteArray("{\"a\":\"x") << false;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void recognisedOnlyWhereWritingAgainGivesTheSame()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, recognised);
        const auto members = CompactJson::members(text);
        QCOMPARE(members.has_value(), recognised);
        // A refused text has no members to compare, so the checks below apply to accepted texts
        // alone.
        if (!members)
            return;
        QCOMPARE(writtenAgain(text), text);
        // The members are the object's, in its order, each value its own text.
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // The sizes must agree before the loop, which uses one index for both lists. Iterating a
        // QJsonObject follows key order, the same order an accepted text has.
        QCOMPARE(members->size(), object.size());
        qsizetype at = 0;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it, ++at) {
            QCOMPARE(members->at(at).key.toByteArray(), it.key().toUtf8());
            // The value is raw JSON text, and it is wrapped because a document is parsed from an
            // object or an array: 7 becomes {"v":7} and is read back under "v".
            const QByteArray wrapped = "{\"v\":" + members->at(at).value.toByteArray() + "}";
            QCOMPARE(QJsonDocument::fromJson(wrapped).object().value(QStringLiteral("v")), it.value());
        }
    }

    // Long runs of plain ASCII are passed over several bytes at a time: a byte that matters is
    // seen wherever it stands in a run, at its start, inside, at its end, and a sequence of
    // several bytes split between two steps is read whole.
    void oneByteInALongRunIsSeenWhereverItStands_data()
    {
        QTest::addColumn<QByteArray>("inserted");
        QTest::addColumn<bool>("recognised");
        // The inserted quote ends the string early, and what follows it is neither a comma nor a
        // closing brace.
        QTest::newRow("quote") << QByteArray("\"") << false;
        QTest::newRow("unknown escape") << QByteArray("\\x") << false;
        QTest::newRow("escaped line feed") << QByteArray("\\n") << true;
        QTest::newRow("escaped quote") << QByteArray("\\\"") << true;
        QTest::newRow("escaped slash") << QByteArray("\\/") << false;
        QTest::newRow("raw tab") << QByteArray("\t") << false;
        QTest::newRow("raw unit separator") << QByteArray("\x1f") << false;
        QTest::newRow("raw delete character") << QByteArray("\x7f") << false;
        QTest::newRow("blank") << QByteArray(" ") << true;
        QTest::newRow("tilde") << QByteArray("~") << true;
        QTest::newRow("two-byte sequence") << QByteArray("\xd9\xbe") << true;
        QTest::newRow("four-byte sequence") << QByteArray("\xf0\x9f\x98\x80") << true;
        // Whatever the place, the next byte is an ASCII letter, a digit or the closing quote,
        // never the continuation byte that d9 needs.
        QTest::newRow("lead byte alone") << QByteArray("\xd9") << false;
        QTest::newRow("continuation byte alone") << QByteArray("\xbe") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    }
    void oneByteInALongRunIsSeenWhereverItStands()
    {
        QFETCH(QByteArray, inserted);
        QFETCH(bool, recognised);
        const QByteArray run = "abcdefghijklmnopqrstuvwxyz0123";
        // The two key lengths shift the value within the text: it begins at byte 6 after {"a":"
        // and at byte 8 after {"key":".
        for (const QByteArray &key : {QByteArray("a"), QByteArray("key")}) {
            // The end is included, so the 30-byte run is tried at 31 places, the last one right
            // before the closing quote.
            for (qsizetype at = 0; at <= run.size(); ++at) {
                const QByteArray value = run.left(at) + inserted + run.mid(at);
                // The member behind the string shows that reading resumes correctly after the
                // closing quote. Its key sorts after both "a" and "key", so the order of keys
                // never causes a refusal here.
                const QByteArray text = "{\"" + key + "\":\"" + value + "\",\"z\":1}";
                const auto members = CompactJson::members(text);
                // The text is reported in hex because some of the inserted bytes are not valid
                // text.
                if (members.has_value() != recognised)
                    QFAIL(qPrintable(QStringLiteral("at %1 of %2").arg(at).arg(QString::fromLatin1(text.toHex()))));
                if (!members)
                    continue;
                QCOMPARE(writtenAgain(text), text);
                QCOMPARE(members->size(), 2);
                // The value keeps its quotes and its escapes as they stand in the text; nothing is
                // decoded.
                QCOMPARE(members->at(0).value.toByteArray(), "\"" + value + "\"");
            }
        }
    }

    // Whatever the bytes, a "yes" is never wrong: texts cut from a real line at every length,
    // and with every byte changed to a few others.
    void noFalseYesOnDamagedLines()
    {
        const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("a"), QStringLiteral("پیام\n")},
                                                          {QStringLiteral("b"), QJsonArray{1, -2, true}},
                                                          {QStringLiteral("c"), QJsonObject{{"d", QJsonValue::Null}}}})
                                    .toJson(QJsonDocument::Compact);
        // The lengths run from nothing to the whole line, and some cuts fall inside a two-byte
        // letter.
        for (qsizetype length = 0; length <= line.size(); ++length) {
            const QByteArray cut = line.left(length);
            if (CompactJson::members(cut))
                QCOMPARE(writtenAgain(cut), cut);
        }
        for (qsizetype at = 0; at < line.size(); ++at) {
            // Some changes leave good JSON and others break a rule quietly: 0 over the 1 gives
            // [0,-2,true], 0 over the 2 gives -0, and a over the key b makes a second "a".
            for (char replacement : {' ', '0', '9', '"', '\\', ',', '}', 'a', '\x80', '.'}) {
                QByteArray changed = line;
                changed[at] = replacement;
                // Either answer is accepted here, since it is only a yes that must agree with the
                // writer. The rows of the first test pin down what has to be recognised.
                if (CompactJson::members(changed))
                    QCOMPARE(writtenAgain(changed), changed);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCompactJson)
#include "tst_compactjson.moc"
