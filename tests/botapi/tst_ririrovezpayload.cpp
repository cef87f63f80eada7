// Persian digits in outgoing texts, and which calls get them.
#include "botapi/ririrovez.h"
#include "support/botapi/fakebotapiserver.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks the change of Latin and Arabic-Indic digits to Persian ones at three levels: a single
// string, a whole payload object, and the requests that a client really sends. The first two are
// table-driven: a _data slot fills rows of input and expected value, and Qt Test runs the slot of
// the same name once per row. Payload rows are JSON literals which one helper turns into objects.
// The last test makes three calls through one client and compares the JSON that the fake server
// recorded.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestRiriroVezPayload : public QObject
{
    Q_OBJECT

private slots:
    void normalizeDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain digits") << QStringLiteral("0123456789") << QStringLiteral("۰۱۲۳۴۵۶۷۸۹");
        // An address is left alone from its scheme up to the next white space: 42 and 7 keep their
        // digits, while 2024 before it is converted.
        QTest::newRow("year then address") << QStringLiteral("سال 2024 در https://example.com/page/42?id=7 ببینید")
                                           << QStringLiteral("سال ۲۰۲۴ در https://example.com/page/42?id=7 ببینید");
        // The scheme is matched without regard to case. The 2 belongs to the second address and
        // stays; the 3 after the space does not, and becomes ۳.
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTP://x.ir/1 and HttpS://y.ir/2 3")
                                            << QStringLiteral("HTTP://x.ir/1 and HttpS://y.ir/2 ۳");
        // A line feed ends an address just as a space does, so of the two nines only the second
        // changes.
        QTest::newRow("address ends at white space")
            << QStringLiteral("http://a.b/9\n9") << QStringLiteral("http://a.b/9\n۹");
        QTest::newRow("code span") << QStringLiteral("کد `1234` و 5") << QStringLiteral("کد `1234` و ۵");
        // One backtick alone opens no span, so the digits after it are ordinary text.
        QTest::newRow("unmatched backtick") << QStringLiteral("a ` 12") << QStringLiteral("a ` ۱۲");
        // Backticks pair up from the left: 1 and 3 lie inside spans and stay, 2 and 4 lie between
        // them and change. The fifth backtick has no partner, so 5 changes too.
        QTest::newRow("two spans, one open") << QStringLiteral("`1` 2 `3` 4 `5") << QStringLiteral("`1` ۲ `3` ۴ `۵");
        // The input is written as escapes because these digits look much like the Persian ones but
        // are other code points. Both sets must end as the Persian set.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0660\u0661\u0662\u0669") << QStringLiteral("۰۱۲۹");
        QTest::newRow("persian digits stay") << QStringLiteral("۱۲۳") << QStringLiteral("۱۲۳");
        QTest::newRow("no scheme is not an address")
            << QStringLiteral("www.site.ir/7") << QStringLiteral("www.site.ir/۷");
        QTest::newRow("ftp is not protected") << QStringLiteral("ftp://h/1") << QStringLiteral("ftp://h/۱");
        QTest::newRow("empty") << QString() << QString();
        // A word of Latin letters and digits is no exception: only a code span keeps a code whole.
        QTest::newRow("order number outside a span") << QStringLiteral("سفارش KV-574F4181-E19 به مبلغ 250000")
                                                     << QStringLiteral("سفارش KV-۵۷۴F۴۱۸۱-E۱۹ به مبلغ ۲۵۰۰۰۰");
        QTest::newRow("order number in a span") << QStringLiteral("سفارش `KV-574F4181-E19` به مبلغ 250000")
                                                << QStringLiteral("سفارش `KV-574F4181-E19` به مبلغ ۲۵۰۰۰۰");
        // Parentheses and mixed letters protect nothing: an identifier in running text loses its
        // Latin digits unless it stands in a code span.
        QTest::newRow("member id") << QStringLiteral("(u0TestUser0002) 3 بار")
                                   << QStringLiteral("(u۰TestUser۰۰۰۲) ۳ بار");
        QTest::newRow("letters after a digit run")
            << QStringLiteral("12-AB7 و 12-7") << QStringLiteral("۱۲-AB۷ و ۱۲-۷");
        QTest::newRow("persian letters make no code") << QStringLiteral("کد12") << QStringLiteral("کد۱۲");
    }
    void normalizeDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(RiriroVez::normalizeDigits(text), expected);
    }

    void normalizePayload_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QJsonObject>("expected");
        // Conversion goes by member name. The three text members change, while chat_id and
        // message_id must reach the service exactly as given, or they would name something else.
        QTest::newRow("text, caption, question; ids keep digits")
            << parse(R"({"chat_id":"g123","message_id":"45","text":"1","caption":"2","question":"3"})")
            << parse(R"({"chat_id":"g123","message_id":"45","text":"۱","caption":"۲","question":"۳"})");
        // Only string values are converted; a number or null under a text name passes through with
        // its type kept.
        QTest::newRow("text of another type untouched")
            << parse(R"({"text":12,"caption":null})") << parse(R"({"text":12,"caption":null})");
        QTest::newRow("options: number stays, text converted")
            << parse(R"({"options":[7,"8",true]})") << parse(R"({"options":[7,"۸",true]})");
        QTest::newRow("options: a number and a word with a digit")
            << parse(R"({"options":[1,"a2"]})") << parse(R"({"options":[1,"a۲"]})");
        QTest::newRow("options not an array") << parse(R"({"options":"9"})") << parse(R"({"options":"9"})");
        // The command word is what a user types, so a1 stays and only d2 becomes d۲. The array is
        // rebuilt entry by entry, and the bare 5 comes out as an empty object, which keeps the
        // number of entries.
        QTest::newRow("commands: description only; non-objects become empty")
            << parse(R"({"commands":[{"command":"a1","description":"d2"},5]})")
            << parse(R"({"commands":[{"command":"a1","description":"d۲"},{}]})");
        QTest::newRow("bot_commands are sent unchanged")
            << parse(R"({"bot_commands":[{"command":"a","description":"3"}]})")
            << parse(R"({"bot_commands":[{"command":"a","description":"3"}]})");
        QTest::newRow("chat keypad button texts")
            << parse(R"({"chat_keypad":{"type":"New","rows":[{"buttons":[{"id":"b1","button_text":"گزینه 1"}]}]}})")
            << parse(R"({"chat_keypad":{"type":"New","rows":[{"buttons":[{"id":"b1","button_text":"گزینه ۱"}]}]}})");
        // Rows and buttons follow the same rule as commands: the row 3 and the button 4 turn into
        // empty objects in their places, and the real button after them is still converted.
        QTest::newRow("inline keypad, non-object row and button")
            << parse(R"({"inline_keypad":{"rows":[3,{"buttons":[4,{"button_text":"5"}]}]}})")
            << parse(R"({"inline_keypad":{"rows":[{},{"buttons":[{},{"button_text":"۵"}]}]}})");
        // When rows is not an array, the keypad is not entered at all, so even a button_text
        // inside it keeps its Latin digit.
        QTest::newRow("rows as an object: keypad unchanged")
            << parse(R"({"chat_keypad":{"rows":{"buttons":[{"button_text":"1"}]}}})")
            << parse(R"({"chat_keypad":{"rows":{"buttons":[{"button_text":"1"}]}}})");
        QTest::newRow("empty buttons stay") << parse(R"({"chat_keypad":{"rows":[{"buttons":[],"x":"1"}]}})")
                                            << parse(R"({"chat_keypad":{"rows":[{"buttons":[],"x":"1"}]}})");
        QTest::newRow("buttons not an array stay") << parse(R"({"chat_keypad":{"rows":[{"buttons":"6"}]}})")
                                                   << parse(R"({"chat_keypad":{"rows":[{"buttons":"6"}]}})");
    }
    void normalizePayload()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QJsonObject, expected);
        // A copy taken before the call shows whether the function altered its argument; the
        // caller's payload must stay as it was.
        const QJsonObject before = payload;
        QCOMPARE(RiriroVez::normalizePayload(payload), expected);
        QCOMPARE(payload, before);
    }

    // Dispatched calls are normalised whoever makes them; direct ones are not.
    void whichCallsAreNormalised()
    {
        FakeBotApiServer server;
        QVERIFY(server.start());
        server.installBaseUrlOverride();
        RiriroVez client;
        client.setBotToken(QStringLiteral("t"));
        // The spies are attached before any call is made, so that no signal can be missed.
        QSignalSpy api(&client, &RiriroVez::apiResponse);
        QSignalSpy member(&client, &RiriroVez::chatMemberReceived);
        client.callApi(QStringLiteral("sendMessage"),
                       {{QStringLiteral("chat_id"), QStringLiteral("c1")},
                        {QStringLiteral("text"), QStringLiteral("ساعت 10 https://a.ir/10")}});
        client.sendPoll(QStringLiteral("c1"), QStringLiteral("سؤال 1"), {QStringLiteral("2"), QStringLiteral("x")});
        client.getChatMember(QStringLiteral("c1"), QStringLiteral("u12"));
        // Replies come in through the event loop, so the counts are polled. Only after that are
        // the recorded requests compared.
        QTRY_COMPARE(api.size(), 2);
        QTRY_COMPARE(member.size(), 1);
        // The same number stands in the text twice: the hour becomes ۱۰, the 10 inside the address
        // stays.
        QCOMPARE(server.lastRequest(QStringLiteral("sendMessage")).json,
                 parse("{\"chat_id\":\"c1\",\"text\":\"ساعت ۱۰ https://a.ir/10\"}"));
        QCOMPARE(server.lastRequest(QStringLiteral("sendPoll")).json,
                 parse(R"({"chat_id":"c1","question":"سؤال ۱","options":["۲","x"]})"));
        QCOMPARE(server.lastRequest(QStringLiteral("getChatMember")).json,
                 parse(R"({"chat_id":"c1","user_id":"u12"})"));
    }
};

// Supplies a main() with a QCoreApplication, which gives the event loop that sockets need without
// a window system. The moc file is included below because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestRiriroVezPayload)
#include "tst_ririrovezpayload.moc"
