// The command loop of the bridge program, run as the real child process: every bad line is
// answered and the loop goes on; only an over-long line, the end of input and "shutdown" end it.
#include "bridgeprocess.h"

#include <QJsonArray>
#include <QtTest>

namespace {
// The bridge adds a detail after this prefix. The bad-line cases want the answer to start with it
// and to be longer than it, but leave the wording of the detail open.
const QString invalidJson = QStringLiteral("JSON نامعتبر: ");

QJsonObject ping()
{
    return {{"command", "ping"}};
}

// A valid ping command padded with an unknown key to exactly `size` bytes.
QByteArray paddedPing(qsizetype size)
{
    // The head is 25 bytes and the tail 2, so `size` must be at least 27. For 2097152 the filler
    // is 2097125 bytes of 'x', which JSON does not escape, so the count stays exact.
    const QByteArray head = R"({"command":"ping","pad":")";
    const QByteArray tail = R"("})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}
} // namespace

// Each case starts a bridge process of its own, so one that ends the program or leaves an error
// behind cannot disturb the next. Events are read in order with next(); an answer left unread
// would be taken for the answer to a later command.
class TestBridgeLoop : public QObject
{
    Q_OBJECT
private slots:
    void pingAnswersPongWithVersion()
    {
        BridgeProcess b;
        QVERIFY(b.started());
        b.send({{"command", "ping"}, {"accountId", 7}});
        const QJsonObject pong = b.next();
        QCOMPARE(pong.value("event").toString(), QStringLiteral("pong"));
        // The version is pinned as a literal, so a new version number in the bridge has to be
        // entered here as well.
        QCOMPARE(pong.value("version").toString(), QStringLiteral("4.0.0"));
        // A pong speaks for the program and not for an account: the 7 that was sent does not come
        // back, the id is 0.
        QCOMPARE(pong.value("accountId").toInteger(), 0);
    }

    // The rows fail at three depths: text that is no JSON, JSON that is not an object, and an
    // object in which a known key has the wrong type. The line feed is left out here because the
    // test adds it.
    void badLinesAreAnsweredAndTheLoopGoesOn_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("not json") << QByteArray("hello");
        // A line with nothing in it is not skipped; it gets an error answer like the other rows.
        QTest::newRow("empty line") << QByteArray("");
        QTest::newRow("blank line") << QByteArray("   ");
        QTest::newRow("truncated object") << QByteArray(R"({"command":"ping")");
        QTest::newRow("array") << QByteArray(R"(["ping"])");
        QTest::newRow("command as number") << QByteArray(R"({"command":5})");
        // Types are not converted: the text "5" is refused instead of being read as account 5, and
        // the next row wants 1.5 refused instead of cut to 1.
        QTest::newRow("accountId as text") << QByteArray(R"({"command":"stop","accountId":"5"})");
        QTest::newRow("accountId fractional") << QByteArray(R"({"command":"stop","accountId":1.5})");
        QTest::newRow("limit as text") << QByteArray(R"({"command":"get_history","limit":"10"})");
        QTest::newRow("flag as text") << QByteArray(R"({"command":"message_reaction","remove":"yes"})");
        // The command "x" does not exist either, yet the expected answer is the one for invalid
        // JSON. The types of the keys are therefore checked before the command name is looked up.
        QTest::newRow("list with a number") << QByteArray(R"({"command":"x","accessList":["a",1]})");
    }
    void badLinesAreAnsweredAndTheLoopGoesOn()
    {
        QFETCH(QByteArray, line);
        BridgeProcess b;
        QVERIFY(b.started());
        b.sendRaw(line + '\n');
        const QJsonObject error = b.next();
        QCOMPARE(error.value("event").toString(), QStringLiteral("error"));
        // A line that was refused as a whole names no account, even in the rows that carry an
        // accountId key.
        QCOMPARE(error.value("accountId").toInteger(), 0);
        const QString message = error.value("message").toString();
        QVERIFY2(message.startsWith(invalidJson) && message.size() > invalidJson.size(), qPrintable(message));
        // The pong must be the very next event. That proves two things at once: the loop still
        // reads, and the bad line was answered exactly once.
        b.send(ping());
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
    }

    // Unlike a malformed line, this one parses, so its account id survives into the error: 42
    // comes back, not 0.
    void unknownCommandNamesItWithTheAccount()
    {
        BridgeProcess b;
        b.send({{"command", "fly"}, {"accountId", 42}});
        const QJsonObject error = b.next();
        QCOMPARE(error.value("event").toString(), QStringLiteral("error"));
        QCOMPARE(error.value("accountId").toInteger(), 42);
        QCOMPARE(error.value("message").toString(), QStringLiteral("فرمان ناشناخته: fly"));
    }

    void missingKeysTakeEmptyValues()
    {
        BridgeProcess b;
        // null counts as missing; unknown keys are ignored
        b.sendRaw(R"({"command":"stop","accountId":null,"extra":{"a":1}})"
                  "\n");
        const QJsonObject stopped = b.next();
        QCOMPARE(stopped.value("event").toString(), QStringLiteral("stopped"));
        QCOMPARE(stopped.value("accountId").toInteger(), 0);
    }

    // The number is 2^53 - 1, the top of the range in which a double holds each whole number
    // exactly. A detour through a 32-bit integer or a rounded text form would change its digits.
    void largeAccountIdsKeepAllDigits()
    {
        BridgeProcess b;
        b.sendRaw(R"({"command":"stop","accountId":9007199254740991})"
                  "\n");
        QCOMPARE(b.next().value("accountId").toInteger(), Q_INT64_C(9007199254740991));
    }

    // The carriage return left in front of the line feed is white space to JSON, so such a line
    // must give a pong and not an error.
    void crlfLinesAreRead()
    {
        BridgeProcess b;
        b.sendRaw(R"({"command":"ping"})"
                  "\r\n");
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
    }

    // The limit counts the line without its line feed: 2097152 bytes of JSON are accepted although
    // 2097153 bytes go through the pipe. Together with the next case this fixes the border to the
    // byte.
    void lineOfExactlyTwoMebibytesIsRead()
    {
        BridgeProcess b;
        const QByteArray line = paddedPing(2 * 1024 * 1024);
        // Checks the helper before the bridge: with a shorter line the case would pass without
        // touching the limit.
        QCOMPARE(line.size(), 2097152);
        b.sendRaw(line + '\n');
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
        // A second command shows that reading goes on at the right place after the longest
        // permitted line.
        b.send(ping());
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
    }

    void lineOverTwoMebibytesEndsTheProgram()
    {
        // The error output has to be captured for errorOutput() to have the log at the end; the
        // environment is spelled out just to reach that second argument.
        BridgeProcess b(QProcessEnvironment::systemEnvironment(), BridgeProcess::ErrorOutput::Captured);
        // Shows that the program runs and answers before the long line, so the silence afterwards
        // can be put down to that line.
        b.send(ping());
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
        // One byte over the limit, with a complete ping behind it in the same write. If the reader
        // dropped the long line and carried on, that ping would bring a pong and next() below
        // would not be empty.
        b.sendRaw(paddedPing(2 * 1024 * 1024 + 1) + '\n' +
                  R"({"command":"ping"})"
                  "\n");
        QVERIFY(b.waitForExit());
        // The program has to leave by itself and not crash. Its exit code is not checked here,
        // unlike after shutdown and end of input.
        QCOMPARE(b.process().exitStatus(), QProcess::NormalExit);
        // Nothing after the over-long line was taken as a command.
        QCOMPARE(b.next(), QJsonObject());
        QVERIFY(b.allLinesWereJson());
        // The reason is in the log, where the desktop program keeps the child's error output.
        const QByteArray log = b.errorOutput();
        QVERIFY2(log.contains("longer than 2097152 bytes") && log.contains("stopping every account"), log.constData());
    }

    // End of input closes the last line as a line feed would: the ping is answered first, and then
    // the program ends.
    void lastLineWithoutLineFeedIsStillACommand()
    {
        BridgeProcess b;
        b.sendRaw(R"({"command":"ping"})");
        b.closeInput();
        QCOMPARE(b.next().value("event").toString(), QStringLiteral("pong"));
        QVERIFY(b.waitForExit());
    }

    void shutdownEndsTheProgram()
    {
        BridgeProcess b;
        b.send({{"command", "shutdown"}});
        QVERIFY(b.waitForExit());
        QCOMPARE(b.process().exitCode(), 0);
    }

    // Closing the input without a single command counts as an orderly end, with the same exit code
    // 0 as shutdown.
    void endOfInputEndsTheProgram()
    {
        BridgeProcess b;
        b.closeInput();
        QVERIFY(b.waitForExit());
        QCOMPARE(b.process().exitCode(), 0);
    }

    // Stopping an account that was never started is no error: it is answered with "stopped" and
    // the id that was sent. A login code for it is refused, because no sign-in is waiting for one.
    void refusalsWithoutARunningAccount()
    {
        BridgeProcess b;
        b.send({{"command", "stop"}, {"accountId", 3}});
        QJsonObject e = b.next();
        QCOMPARE(e.value("event").toString(), QStringLiteral("stopped"));
        QCOMPARE(e.value("accountId").toInteger(), 3);

        b.send({{"command", "submit_code"}, {"accountId", 3}, {"code", "12345"}});
        e = b.next();
        QCOMPARE(e.value("event").toString(), QStringLiteral("error"));
        QCOMPARE(e.value("message").toString(), QStringLiteral("فرآیند ورود فعال نیست."));
    }

    // Two families of answers are covered. Commands with an error event of their own, such as
    // send_error, carry no "request" name, so that column is empty; the others share request_error
    // and are told apart by it.
    void requestsOfAnAccountThatDoesNotRun_data()
    {
        QTest::addColumn<QJsonObject>("command");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");
        const QString notConnected = QStringLiteral("حساب متصل نیست.");
        QTest::newRow("send_text") << QJsonObject{{"command", "send_text"},
                                                  {"accountId", 5},
                                                  {"target", "g1"},
                                                  {"text", "hi"},
                                                  {"requestId", "r-1"}}
                                   << "send_error" << QString() << QStringLiteral("حساب به روبیکا متصل نیست.");
        QTest::newRow("get_chats") << QJsonObject{{"command", "get_chats"}, {"accountId", 5}, {"requestId", "r-1"}}
                                   << "request_error"
                                   << "chats" << notConnected;
        // This row sends no requestId. The test then compares two absent values, which both read
        // as empty text.
        QTest::newRow("get_contacts") << QJsonObject{{"command", "get_contacts"}, {"accountId", 5}} << "request_error"
                                      << "contacts" << notConnected;
        QTest::newRow("get_history") << QJsonObject{{"command", "get_history"},
                                                    {"accountId", 5},
                                                    {"chatId", "g1"},
                                                    {"requestId", "r-2"}}
                                     << "request_error"
                                     << "history" << notConnected;
        QTest::newRow("mark_seen") << QJsonObject{{"command", "mark_seen"},
                                                  {"accountId", 5},
                                                  {"chatId", "g1"},
                                                  {"requestId", "r-3"}}
                                   << "request_error"
                                   << "mark_seen" << notConnected;
        QTest::newRow("get_avatar") << QJsonObject{{"command", "get_avatar"},
                                                   {"accountId", 5},
                                                   {"chatId", "g1"},
                                                   {"requestId", "r-4"}}
                                    << "request_error"
                                    << "avatar" << notConnected;
        QTest::newRow("message_action") << QJsonObject{{"command", "message_action"},
                                                       {"accountId", 5},
                                                       {"chatId", "g1"},
                                                       {"messageId", "1"},
                                                       {"action", "pin"},
                                                       {"requestId", "r-5"}}
                                        << "request_error"
                                        << "message_action" << notConnected;
        QTest::newRow("download_media") << QJsonObject{{"command", "download_media"},
                                                       {"accountId", 5},
                                                       {"target", "f1"},
                                                       {"path", "/tmp/f1"},
                                                       {"requestId", "r-6"}}
                                        << "media_download_error" << QString()
                                        << QStringLiteral("حساب به روبیکا متصل نیست.");
        // Without a running account the answer is the one about the connection. A signed-in
        // account gets another message for the same command, so the connection is checked first.
        QTest::newRow("message_reaction")
            << QJsonObject{{"command", "message_reaction"},
                           {"accountId", 5},
                           {"chatId", "g1"},
                           {"messageId", "1"},
                           {"reactionId", "7"},
                           {"requestId", "r-8"}}
            << "message_reaction_error" << QString() << QStringLiteral("حساب به روبیکا متصل نیست.");
        // The path is a folder, which a signed-in account would be told about. Here the expected
        // message is the one about the connection, so the file is not judged before the account.
        QTest::newRow("send_media") << QJsonObject{{"command", "send_media"},
                                                   {"accountId", 5},
                                                   {"target", "g1"},
                                                   {"path", "/tmp"},
                                                   {"requestId", "r-7"}}
                                    << "media_send_error" << QString() << QStringLiteral("حساب به روبیکا متصل نیست.");
    }
    void requestsOfAnAccountThatDoesNotRun()
    {
        QFETCH(QJsonObject, command);
        QFETCH(QString, event);
        QFETCH(QString, request);
        QFETCH(QString, message);
        BridgeProcess b;
        b.send(command);
        const QJsonObject e = b.next();
        QCOMPARE(e.value("event").toString(), event);
        QCOMPARE(e.value("accountId").toInteger(), 5);
        QCOMPARE(e.value("message").toString(), message);
        QCOMPARE(e.value("request").toString(), request);
        QCOMPARE(e.value("requestId").toString(), command.value("requestId").toString());
    }

    // Three rows each drop one required key, and two more give the account ids 0 and -2. All five
    // must get the same message, so a usable start needs the three texts and an id above zero.
    void startWithMissingParametersStartsNothing_data()
    {
        QTest::addColumn<QJsonObject>("command");
        const QJsonObject full{{"command", "start"},
                               {"accountId", 4},
                               {"phone", "989121234567"},
                               {"sessionPath", "/nonexistent/s.json"},
                               {"sessionPassphrase", "p"}};
        for (const char *key : {"phone", "sessionPath", "sessionPassphrase"}) {
            QJsonObject c = full;
            c.remove(QLatin1String(key));
            QTest::newRow(key) << c;
        }
        QJsonObject zero = full;
        zero["accountId"] = 0;
        QTest::newRow("account 0") << zero;
        QJsonObject negative = full;
        negative["accountId"] = -2;
        QTest::newRow("negative account") << negative;
    }
    void startWithMissingParametersStartsNothing()
    {
        QFETCH(QJsonObject, command);
        BridgeProcess b;
        b.send(command);
        const QJsonObject e = b.next();
        QCOMPARE(e.value("event").toString(), QStringLiteral("error"));
        QCOMPARE(e.value("message").toString(), QStringLiteral("پارامترهای ورود ناقص هستند."));
        // The code goes to the same account id as the refused start. Being told that no sign-in is
        // active proves that the start left nothing half open behind its error.
        b.send({{"command", "submit_code"}, {"accountId", command.value("accountId")}, {"code", "1"}});
        QCOMPARE(b.next().value("message").toString(), QStringLiteral("فرآیند ورود فعال نیست."));
    }
};

// Gives the tests a QCoreApplication without a GUI, so no display is needed to run them.
QTEST_GUILESS_MAIN(TestBridgeLoop)
#include "tst_bridgeloop.moc"
