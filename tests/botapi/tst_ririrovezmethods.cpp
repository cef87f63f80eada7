// The method catalogue: what each operation sends and which signals answer it, in what order.
#include "botapi/ririrovez.h"
#include "clientonfakeserver.h"
#include "ririrovezrecorder.h"
#include "support/botapi/fakebotapiserver.h"

#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <memory>

using Operation = std::function<void(RiriroVez &)>;
// Lets a table column hold a callable. The column type must match exactly, which is why the rows
// wrap their lambdas in Operation(...): a bare lambda has a type of its own that is not
// registered.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(FakeBotApiReply)

namespace {

// Bad JSON turns into an empty object without complaint, so a mistyped literal reads as {} in a
// comparison.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The text becomes the data part of a reply whose status is OK, so rows spell out only what
// differs between them.
FakeBotApiReply okWith(const char *data)
{
    return FakeBotApiReply::ok(parse(data));
}

} // namespace

// The base class supplies the server and client that these tests use; each test adds a local
// recorder, set up before the call under test so that signals emitted during the call are caught
// too. The tables pin two contracts: the exact JSON a method sends, and the exact signals that
// answer it with their arguments.
class TestRiriroVezMethods : public ClientOnFakeServerTest
{
    Q_OBJECT

public:
    TestRiriroVezMethods() : ClientOnFakeServerTest(QStringLiteral("tk")) {}

private slots:
    // Each row is one call with the method name, the full payload and the complete signal list it
    // must produce. The signal order is part of the contract: the general apiResponse comes before
    // the signal specific to a method, and a tracked twin directly follows its plain signal.
    void operations_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QStringList>("signalNames");
        // The spaces show that sendTextMessage passes a chat id on as given, whereas sendFile
        // trims its own.
        const QString cid = QStringLiteral(" c1 ");
        QTest::newRow("callApi default payload") << Operation([](RiriroVez &c) { c.callApi(QStringLiteral("getMe")); })
                                                 << "getMe" << QJsonObject() << QStringList({"apiResponse"});
        // The limit defaults to 50, and an empty offset is left out of the payload altogether
        // instead of being sent as an empty string.
        QTest::newRow("getUpdates without arguments")
            << Operation([](RiriroVez &c) { c.getUpdates(); }) << "getUpdates" << parse(R"({"limit":50})")
            << QStringList({"apiResponse", "updatesReceived"});
        QTest::newRow("getUpdates with offset")
            << Operation([](RiriroVez &c) { c.getUpdates(QStringLiteral("o9"), 10); }) << "getUpdates"
            << parse(R"({"limit":10,"offset_id":"o9"})") << QStringList({"apiResponse", "updatesReceived"});
        // The empty offset is again dropped. The id is not part of the payload; it serves only to
        // label the two tracked signals on this side.
        QTest::newRow("getUpdatesWithId")
            << Operation([](RiriroVez &c) { c.getUpdatesWithId(QString(), 5, QStringLiteral("poll-1-1")); })
            << "getUpdates" << parse(R"({"limit":5})")
            << QStringList({"apiResponse", "apiResponseTracked", "updatesReceived", "updatesReceivedTracked"});
        // Message text keeps its outer spaces, but its digits become Persian: " hi 2 " goes out as
        // " hi ۲ ".
        QTest::newRow("sendTextMessage keeps spaces")
            << Operation([cid](RiriroVez &c) { c.sendTextMessage(cid, QStringLiteral(" hi 2 ")); }) << "sendMessage"
            << parse(R"({"chat_id":" c1 ","text":" hi ۲ "})") << QStringList({"apiResponse", "messageSent"});
        // Methods that change something without creating a message answer with apiResponse alone;
        // there is no messageSent to wait for.
        QTest::newRow("deleteMessage") << Operation([](RiriroVez &c) {
            c.deleteMessage(QStringLiteral("c1"), QStringLiteral("77"));
        }) << "deleteMessage" << parse(R"({"chat_id":"c1","message_id":"77"})")
                                       << QStringList({"apiResponse"});
        // Edited text gets the same digit conversion as new text, so "n 3" becomes "n ۳", while
        // the message id keeps its Latin digits.
        QTest::newRow("editMessageText") << Operation([](RiriroVez &c) {
            c.editMessageText(QStringLiteral("c1"), QStringLiteral("77"), QStringLiteral("n 3"));
        }) << "editMessageText" << parse(R"({"chat_id":"c1","message_id":"77","text":"n ۳"})")
                                         << QStringList({"apiResponse"});
        // The arguments run source chat, message, target chat. Forwarding creates a message, so it
        // is answered by messageSent as well.
        QTest::newRow("forwardMessage") << Operation([](RiriroVez &c) {
            c.forwardMessage(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b"));
        }) << "forwardMessage" << parse(R"({"from_chat_id":"a","message_id":"1","to_chat_id":"b"})")
                                        << QStringList({"apiResponse", "messageSent"});
        QTest::newRow("banChatMember") << Operation([](RiriroVez &c) {
            c.banChatMember(QStringLiteral("c1"), QStringLiteral("u1"));
        }) << "banChatMember" << parse(R"({"chat_id":"c1","user_id":"u1"})")
                                       << QStringList({"apiResponse"});
        QTest::newRow("unbanChatMember") << Operation([](RiriroVez &c) {
            c.unbanChatMember(QStringLiteral("c1"), QStringLiteral("u1"));
        }) << "unbanChatMember" << parse(R"({"chat_id":"c1","user_id":"u1"})")
                                         << QStringList({"apiResponse"});
        // The options are given as "b", "a" on purpose: they must arrive in the caller's order,
        // not sorted.
        QTest::newRow("sendPoll") << Operation([](RiriroVez &c) {
            c.sendPoll(QStringLiteral("c1"), QStringLiteral("q"), {QStringLiteral("b"), QStringLiteral("a")});
        }) << "sendPoll" << parse(R"({"chat_id":"c1","question":"q","options":["b","a"]})")
                                  << QStringList({"apiResponse", "messageSent"});
        // Coordinates travel as strings, and their digits stay Latin, unlike those in message
        // text.
        QTest::newRow("sendLocation") << Operation([](RiriroVez &c) {
            c.sendLocation(QStringLiteral("c1"), QStringLiteral("35.7"), QStringLiteral("51.4"));
        }) << "sendLocation" << parse(R"({"chat_id":"c1","latitude":"35.7","longitude":"51.4"})")
                                      << QStringList({"apiResponse", "messageSent"});
        // The phone number is a string that keeps its leading zero and its Latin digits.
        QTest::newRow("sendContact") << Operation([](RiriroVez &c) {
            c.sendContact(QStringLiteral("c1"), QStringLiteral("F"), QStringLiteral("L"), QStringLiteral("0912"));
        }) << "sendContact" << parse(R"({"chat_id":"c1","first_name":"F","last_name":"L","phone_number":"0912"})")
                                     << QStringList({"apiResponse", "messageSent"});
        // The caller's array is placed under bot_commands unchanged; the "1" in the description is
        // not converted to a Persian digit.
        QTest::newRow("setCommands") << Operation([](RiriroVez &c) {
            c.setCommands(QJsonArray{QJsonObject{{"command", "start"}, {"description", "1"}}});
        }) << "setCommands" << parse(R"({"bot_commands":[{"command":"start","description":"1"}]})")
                                     << QStringList({"apiResponse"});
        QTest::newRow("updateBotEndpoints") << Operation([](RiriroVez &c) {
            c.updateBotEndpoints(QStringLiteral("https://h/1"), QStringLiteral("ReceiveUpdate"));
        }) << "updateBotEndpoints" << parse("{\"url\":\"https://h/1\",\"type\":\"ReceiveUpdate\"}")
                                            << QStringList({"apiResponse"});
        // This lookup and getFile answer only through their own signal. Code that listens to
        // apiResponse for all traffic will not see them.
        QTest::newRow("getChatMember") << Operation([](RiriroVez &c) {
            c.getChatMember(QStringLiteral("c1"), QStringLiteral("u1"));
        }) << "getChatMember" << parse(R"({"chat_id":"c1","user_id":"u1"})")
                                       << QStringList({"chatMemberReceived"});
        QTest::newRow("getFile") << Operation([](RiriroVez &c) { c.getFile(QStringLiteral("f1")); }) << "getFile"
                                 << parse(R"({"file_id":"f1"})") << QStringList({"fileReceived"});
        // The specific signal follows from the method name, not from the wrapper used: a plain
        // callApi for getChat still produces chatInfoReceived.
        QTest::newRow("generic getChat") << Operation([](RiriroVez &c) {
            c.callApi(QStringLiteral("getChat"), {{"chat_id", "c1"}});
        }) << "getChat" << parse(R"({"chat_id":"c1"})")
                                         << QStringList({"apiResponse", "chatInfoReceived"});
        // Tracking adds apiResponseTracked only. messageSent has no tracked twin, so a caller that
        // needs to match a send to its id has to use the tracked general signal.
        QTest::newRow("generic sendMessage tracked")
            << Operation([](RiriroVez &c) {
                   c.callApiWithId(QStringLiteral("sendMessage"), {{"chat_id", "c1"}, {"text", "x"}},
                                   QStringLiteral("custom-1"));
               })
            << "sendMessage" << parse(R"({"chat_id":"c1","text":"x"})")
            << QStringList({"apiResponse", "apiResponseTracked", "messageSent"});
        // An id of spaces still counts as tracked here, in contrast to sendFileWithRequestId,
        // which refuses one.
        QTest::newRow("tracked with spaces-only id")
            << Operation([](RiriroVez &c) { c.callApiWithId(QStringLiteral("getChat"), {}, QStringLiteral("  ")); })
            << "getChat" << QJsonObject() << QStringList({"apiResponse", "apiResponseTracked", "chatInfoReceived"});
        // The name is sent as written, and "SendMessage" does not match "sendMessage", so no
        // messageSent follows.
        QTest::newRow("method name is case-sensitive")
            << Operation([](RiriroVez &c) { c.callApi(QStringLiteral("SendMessage")); }) << "SendMessage"
            << QJsonObject() << QStringList({"apiResponse"});
    }
    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, method);
        QFETCH(QJsonObject, payload);
        QFETCH(QStringList, signalNames);
        RiriroVezRecorder recorder(client.get());
        operation(*client);
        // Waits until the whole list matches, so a missing, extra or misplaced signal ends in a
        // timeout that prints both lists.
        QTRY_COMPARE(recorder.names(), signalNames);
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(server->lastRequest().method, method);
        // Whole objects are compared, so a member that should have been left out, such as an empty
        // offset_id, fails the row just as a wrong value does.
        QCOMPARE(server->lastRequest().json, payload);
    }

    void trackedIdIsPassedUntrimmed()
    {
        RiriroVezRecorder recorder(client.get());
        client->callApiWithId(QStringLiteral("sendMessage"), {}, QStringLiteral(" id-1 "));
        // messageSent comes last for this method, so once it is here the tracked signal read on
        // the next line must have arrived.
        QTRY_COMPARE(recorder.count(QStringLiteral("messageSent")), 1);
        QCOMPARE(recorder.last(QStringLiteral("apiResponseTracked")).args[0].toString(), QStringLiteral(" id-1 "));
    }

    void messageSentArguments_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<QVariantList>("args");
        QTest::newRow("message id") << okWith(R"({"message_id":"m5"})") << QVariantList({true, "m5"});
        // The id is read strictly as a string, so the number 5 gives an empty text. The send is
        // still reported as successful; an empty id is no sign of failure.
        QTest::newRow("numeric message id reads empty") << okWith(R"({"message_id":5})") << QVariantList({true, ""});
        QTest::newRow("refusal") << FakeBotApiReply::serviceError(QStringLiteral("INVALID_INPUT"),
                                                                  QStringLiteral("bad chat"))
                                 << QVariantList({false, "INVALID_INPUT: bad chat"});
    }
    void messageSentArguments()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(QVariantList, args);
        server->setReply(QStringLiteral("sendMessage"), reply);
        RiriroVezRecorder recorder(client.get());
        client->sendTextMessage(QStringLiteral("c"), QStringLiteral("t"));
        QTRY_COMPARE(recorder.count(QStringLiteral("messageSent")), 1);
        QCOMPARE(recorder.last(QStringLiteral("messageSent")).args, args);
    }

    // An OK status is not enough for getUpdates: updates must be an array, and a batch with
    // entries must bring a usable next_offset_id. The table pairs each reply with the verdict, the
    // number of updates passed on, the offset and whether the shape error is expected.
    void getUpdatesAnswers_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("updateCount");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<bool>("shapeError");
        // With no updates there is nothing to move past, so a missing offset is acceptable.
        QTest::newRow("empty batch without offset") << okWith(R"({"updates":[]})") << true << 0 << "" << false;
        QTest::newRow("batch with offset")
            << okWith(R"({"updates":[{"type":"NewMessage"}],"next_offset_id":"n1"})") << true << 1 << "n1" << false;
        // The batch is judged a failure, yet its one update is still handed over. A receiver must
        // look at the success flag and not just at whether the array has entries.
        QTest::newRow("batch without offset")
            << okWith(R"({"updates":[{"type":"NewMessage"}]})") << false << 1 << "" << true;
        // The offset is trimmed only to decide whether it is valid; the signal carries the two
        // spaces as received.
        QTest::newRow("blank offset") << okWith(R"({"updates":[{}],"next_offset_id":"  "})") << false << 1 << "  "
                                      << true;
        // A number does not count as an offset: it reads as an empty string, which makes the batch
        // invalid.
        QTest::newRow("numeric offset") << okWith(R"({"updates":[{}],"next_offset_id":12})") << false << 1 << ""
                                        << true;
        QTest::newRow("updates missing") << okWith(R"({})") << false << 0 << "" << true;
        QTest::newRow("updates not an array") << okWith(R"({"updates":{}})") << false << 0 << "" << true;
        // The shape check applies to OK replies only. A refusal has no updates either, but keeps
        // its own status as the error instead of being covered by the shape text.
        QTest::newRow("refusal is not checked")
            << FakeBotApiReply::serviceError(QStringLiteral("INVALID_ACCESS")) << false << 0 << "" << false;
    }
    void getUpdatesAnswers()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(bool, success);
        QFETCH(int, updateCount);
        QFETCH(QString, offset);
        QFETCH(bool, shapeError);
        server->setReply(QStringLiteral("getUpdates"), reply);
        RiriroVezRecorder recorder(client.get());
        client->getUpdatesWithId(QString(), 50, QStringLiteral("poll-1-2"));
        // The tracked signal is the last of the four, so the others can be read without further
        // waiting.
        QTRY_COMPARE(recorder.count(QStringLiteral("updatesReceivedTracked")), 1);
        const QVariantList args = recorder.last(QStringLiteral("updatesReceived")).args;
        QCOMPARE(args[0].toBool(), success);
        QCOMPARE(args[1].toJsonArray().size(), updateCount);
        QCOMPARE(args[2].toString(), offset);
        const QString error = args[3].toString();
        const QString shapeText =
            QStringLiteral("INVALID_RESPONSE: پاسخ getUpdates با وجود status=OK ساختار معتبر ندارد؛ فیلد updates "
                           "باید آرایه باشد و برای batch غیرخالی next_offset_id معتبر لازم است.");
        if (shapeError)
            QCOMPARE(error, shapeText);
        else if (!success)
            QCOMPARE(error, QStringLiteral("INVALID_ACCESS"));
        else
            QVERIFY(error.isEmpty());
        // The tracked signal is the plain one with the request id in front; dropping that first
        // argument must leave identical lists.
        QCOMPARE(recorder.last(QStringLiteral("updatesReceivedTracked")).args.mid(1), args);
        // The shape verdict also decides the general signal: a malformed batch sent with status OK
        // shows as failed there, so the two signals never disagree.
        QCOMPARE(recorder.last(QStringLiteral("apiResponse")).args[1].toBool(), success);
    }

    // The record may come under member or chat_member, and both read the same to the caller.
    // Failures leave the record empty and give a bare status code as the error, without the
    // service's message that messageSent appends.
    void getChatMemberAnswers_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QJsonObject>("member");
        QTest::addColumn<QString>("error");
        QTest::newRow("member") << okWith(R"({"member":{"status":"Admin"}})") << true << parse(R"({"status":"Admin"})")
                                << QString();
        QTest::newRow("chat_member instead") << okWith(R"({"chat_member":{"status":"Creator"}})") << true
                                             << parse(R"({"status":"Creator"})") << QString();
        // An OK reply with neither key is turned into a failure, so success implies that a record
        // was found.
        QTest::newRow("no record") << okWith(R"({})") << false << QJsonObject() << "INVALID_RESPONSE";
        QTest::newRow("refusal gives the bare status")
            << FakeBotApiReply::serviceError(QStringLiteral("NOT_FOUND"), QStringLiteral("no user")) << false
            << QJsonObject() << "NOT_FOUND";
        // The HTTP code is not exposed here: 502 becomes NETWORK_ERROR, while the file-sending
        // errors spell the code out.
        QTest::newRow("network failure gives the bare status")
            << FakeBotApiReply::httpError(502) << false << QJsonObject() << "NETWORK_ERROR";
        // The reply's own "x" is not used as the text. A fixed code fills in for the missing
        // status, so a failure does not arrive with an empty error.
        QTest::newRow("refusal without a status still has a text")
            << FakeBotApiReply::json(parse(R"({"error":"x"})")) << false << QJsonObject() << "UNKNOWN_ERROR";
    }
    void getChatMemberAnswers()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(bool, success);
        QFETCH(QJsonObject, member);
        QFETCH(QString, error);
        server->setReply(QStringLiteral("getChatMember"), reply);
        RiriroVezRecorder recorder(client.get());
        // The stray spaces check that both ids are echoed back unchanged, which lets a caller
        // match the answer to its question by those ids.
        client->getChatMember(QStringLiteral(" g1"), QStringLiteral("u1 "));
        QTRY_COMPARE(recorder.count(QStringLiteral("chatMemberReceived")), 1);
        QCOMPARE(recorder.names(), QStringList({"chatMemberReceived"}));
        QCOMPARE(recorder.last(QStringLiteral("chatMemberReceived")).args,
                 QVariantList({success, " g1", "u1 ", member, error}));
    }

    void getFileAnswers_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<QVariantList>("args");
        QTest::newRow("address") << okWith("{\"download_url\":\"https://d/1\"}")
                                 << QVariantList({true, "f1", "https://d/1", ""});
        // A missing address is not an error for getFile: the flag is true and the address empty,
        // so a receiver has to test the address itself. This differs from getChatMember, where a
        // missing record is a failure.
        QTest::newRow("no address") << okWith(R"({})") << QVariantList({true, "f1", "", ""});
        QTest::newRow("refusal") << FakeBotApiReply::serviceError(QStringLiteral("INVALID_INPUT"), QStringLiteral("x"))
                                 << QVariantList({false, "f1", "", "INVALID_INPUT"});
        // A failed reply can still carry an address, because it is read from data regardless of
        // the verdict. The success flag, not a filled address, tells whether the call worked.
        QTest::newRow("refusal without a status still has a text")
            << FakeBotApiReply::json(parse("{\"data\":{\"download_url\":\"https://d/1\"}}"))
            << QVariantList({false, "f1", "https://d/1", "UNKNOWN_ERROR"});
    }
    void getFileAnswers()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(QVariantList, args);
        server->setReply(QStringLiteral("getFile"), reply);
        RiriroVezRecorder recorder(client.get());
        client->getFile(QStringLiteral("f1"));
        QTRY_COMPARE(recorder.count(QStringLiteral("fileReceived")), 1);
        QCOMPARE(recorder.last(QStringLiteral("fileReceived")).args, args);
    }

    // The signal carries the inner chat object and not the whole data part, so
    // {"chat":{"title":"G"}} arrives as {"title":"G"}.
    void getChatGivesTheChatObject()
    {
        server->setReply(QStringLiteral("getChat"), okWith(R"({"chat":{"title":"G"}})"));
        RiriroVezRecorder recorder(client.get());
        client->callApi(QStringLiteral("getChat"), {{"chat_id", "g"}});
        QTRY_COMPARE(recorder.count(QStringLiteral("chatInfoReceived")), 1);
        QCOMPARE(recorder.last(QStringLiteral("chatInfoReceived")).args,
                 QVariantList({true, parse(R"({"title":"G"})"), ""}));
    }

    // A client without a token fails at once, with signals emitted inside the call itself. Callers
    // must therefore connect and store their own state before calling, since a handler may run
    // before the call returns.
    void immediateFailuresArriveBeforeTheCallReturns()
    {
        RiriroVez fresh;
        RiriroVezRecorder recorder(&fresh);
        fresh.sendTextMessage(QStringLiteral("c"), QStringLiteral("t"));
        fresh.getChatMember(QStringLiteral("c"), QStringLiteral("u"));
        // No waiting happens before this comparison. Even on this path the signal sets are those
        // of a normal answer: the message gives two signals and the member lookup only its own.
        QCOMPARE(recorder.names(), QStringList({"apiResponse", "messageSent", "chatMemberReceived"}));
        QCOMPARE(recorder.events[2].args[4].toString(), QStringLiteral("NO_TOKEN"));
    }
};

// A QCoreApplication is enough here: the tests need an event loop for network replies but no
// window system. The .moc include must stay below the class, whose meta-object code it brings in.
QTEST_GUILESS_MAIN(TestRiriroVezMethods)
#include "tst_ririrovezmethods.moc"
