// The fields the bridge program reads out of the service's message updates and history pages,
// and the avatar cache's pure parts: picture kinds and the round display copy.
#include "tirsana-bridge/avatarcache.h"
#include "tirsana-bridge/messagefields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The guid passed as the account's own; a message whose author has it counts as outgoing.
const QString me = QStringLiteral("u0me");

// Text that does not parse gives an empty object rather than a failure, so a typo in a row's JSON
// shows up as missing fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}
} // namespace

// Calls the bridge's functions directly, without a child process or a fake service. The field
// cases feed in hand-written JSON and compare single keys of the result; the picture cases use
// bytes and images built in memory.
class TestBridgeFields : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives one update, the payload key to look at and its expected value. Rows with two
    // candidate keys fix which one wins; rows with one fix that the fallback is read at all.
    void messageEventFields_data()
    {
        QTest::addColumn<QJsonObject>("update");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("group before object")
            << json(R"({"object_guid":"u0x","group_guid":"g0g"})") << "chatId" << QJsonValue("g0g");
        // Level counts before key kind: a group guid beats an object guid beside it, but not one
        // that stands further out.
        QTest::newRow("own keys before nested ones")
            << json(R"({"object_guid":"u0x","message":{"group_guid":"g0g"}})") << "chatId" << QJsonValue("u0x");
        QTest::newRow("nested when the update has none")
            << json(R"({"message":{"channel_guid":"c0c"}})") << "chatId" << QJsonValue("c0c");
        QTest::newRow("top-level object guid")
            << json(R"({"object_guid":"u0x","message":{}})") << "chatId" << QJsonValue("u0x");
        QTest::newRow("pinned message id")
            << json(R"({"pinned_message_id":"9","id":"1"})") << "messageId" << QJsonValue("9");
        QTest::newRow("top-level id last") << json(R"({"id":"1"})") << "messageId" << QJsonValue("1");
        // Ids come out as text even when the service sends a number. The comparison is between
        // QJsonValues, so 123 would not match "123".
        QTest::newRow("numeric message id")
            << json(R"({"message":{"message_id":123}})") << "messageId" << QJsonValue("123");
        // Here the order is reversed: the author inside the message beats the sender_id outside
        // it.
        QTest::newRow("sender of the message first")
            << json(R"({"sender_id":"u0s","message":{"author_object_guid":"u0a"}})") << "senderId" << QJsonValue("u0a");
        QTest::newRow("sender id without message author")
            << json(R"({"sender_id":"u0s","message":{}})") << "senderId" << QJsonValue("u0s");
        QTest::newRow("caption as text") << json(R"({"message":{"caption":"cap"}})") << "text" << QJsonValue("cap");
        QTest::newRow("text keeps its spaces")
            << json(R"({"message":{"text":" hi "}})") << "text" << QJsonValue(" hi ");
        QTest::newRow("author type as type")
            << json(R"({"message":{"author_type":"User"}})") << "messageType" << QJsonValue("User");
        QTest::newRow("message_type last") << json(R"({"message_type":"Text"})") << "messageType" << QJsonValue("Text");
        // The opposite of ids: a time sent as text must come out as a number.
        QTest::newRow("time as text") << json(R"({"message":{"time":"1700000000"}})") << "timestamp"
                                      << QJsonValue(1700000000);
        QTest::newRow("sent_at") << json(R"({"sent_at":1700000001})") << "timestamp" << QJsonValue(1700000001);
        // The key must be present with 0; a missing key would be an undefined value and fail the
        // comparison.
        QTest::newRow("no time") << json(R"({"message":{}})") << "timestamp" << QJsonValue(0);
        QTest::newRow("own message outgoing")
            << json(R"({"message":{"author_object_guid":"u0me"}})") << "direction" << QJsonValue("outgoing");
        QTest::newRow("no author incoming") << json(R"({"message":{}})") << "direction" << QJsonValue("incoming");
    }
    void messageEventFields()
    {
        QFETCH(QJsonObject, update);
        QFETCH(QString, key);
        QFETCH(QJsonValue, expected);
        const QJsonObject payload = bridge::messageEventPayload(update, me);
        QCOMPARE(payload.value(key), expected);
        // Whatever was picked out, the whole update travels along unchanged under "payload".
        QCOMPARE(payload.value("payload").toObject(), update);
    }

    void historyRowsAreFilledIn()
    {
        // The first row has only the alternative key names, the second contradicts itself about
        // its direction, the third has no author, and the last entry is no object. The cursor at
        // the top is blank and the usable one is nested.
        const QJsonObject answer = json(R"({"messages":[
            {"id":"5","sender_id":"u0x","caption":"c","type":"Text"},
            {"message_id":"6","author_object_guid":"u0me","text":"t","direction":"incoming"},
            {"message_id":"7","direction":"outgoing"},
            "not a row"],
            "next_start_id":"  ","deep":{"nextId":"40"}})");
        const QJsonObject result = bridge::historyResult(answer, me);
        const QJsonArray rows = result.value("messages").toArray();
        // Four entries go in and three come out: the string is dropped instead of becoming an
        // empty row.
        QCOMPARE(rows.size(), 3);
        // The first row's id, sender_id, caption and type must be copied to the names that readers
        // of the result use.
        QCOMPARE(rows[0]["message_id"].toString(), QStringLiteral("5"));
        QCOMPARE(rows[0]["author_object_guid"].toString(), QStringLiteral("u0x"));
        QCOMPARE(rows[0]["text"].toString(), QStringLiteral("c"));
        QCOMPARE(rows[0]["message_type"].toString(), QStringLiteral("Text"));
        QCOMPARE(rows[0]["direction"].toString(), QStringLiteral("incoming"));
        QCOMPARE(rows[1]["direction"].toString(), QStringLiteral("outgoing")); // the account's own wins
        QCOMPARE(rows[2]["direction"].toString(), QStringLiteral("outgoing")); // a row's own direction stays
        // A blank cursor is no cursor: the next key found depth-first is taken.
        QCOMPARE(result.value("next_history_cursor").toString(), QStringLiteral("40"));
        QCOMPARE(result.value("has_more").toBool(), true);
        // The added keys do not replace the answer's own content; nested objects are still there.
        QCOMPARE(result.value("deep").toObject().value("nextId").toString(), QStringLiteral("40"));
    }

    void historyWithoutCursorHasNoMore()
    {
        const QJsonObject result = bridge::historyResult(json(R"({"messages":[]})"), me);
        // Passes for a missing cursor as well as an empty one, since toString() gives an empty
        // string for both.
        QCOMPARE(result.value("next_history_cursor").toString(), QString());
        QCOMPARE(result.value("has_more").toBool(), false);
    }

    void pictureKinds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\nrest", 12) << ".png";
        QTest::newRow("gif") << QByteArray("GIF89a....") << ".gif";
        // The length is given because the bytes contain zeros; without it the array would end
        // after "RIFF" and the row would test something else.
        QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << ".webp";
        // RIFF is a container shared with other formats, so the first four bytes alone must not
        // decide; the kind at offset 8 does.
        QTest::newRow("riff that is not webp") << QByteArray("RIFF\0\0\0\0WAVE", 12) << ".img";
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0", 4) << ".jpg";
        // Empty input must fall back to the unknown kind like any other unrecognised bytes.
        QTest::newRow("empty") << QByteArray() << ".img";
    }
    void pictureKinds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QCOMPARE(bridge::AvatarCache::sniffExtension(bytes), extension);
    }

    // A wide picture loses its sides: the centred square is what the circle shows.
    void displayCopyTakesTheCentredSquare()
    {
        QImage wide(300, 100, QImage::Format_ARGB32);
        wide.fill(Qt::blue);
        // Only columns 100 to 199 are green, exactly the centred 100 by 100 square; the blue on
        // both sides must not appear in the result.
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                wide.setPixelColor(x, y, Qt::green);
        const QImage round = bridge::AvatarCache::roundDisplayImage(wide);
        // The copy has a fixed size, so the 100 pixel square is scaled up to 512.
        QCOMPARE(round.size(), QSize(512, 512));
        QCOMPARE(round.pixelColor(256, 256), QColor(Qt::green));
        // Column 10 maps to about column 102 of the source (100 + 10 / 5.12), which is green. Had
        // the full width been squeezed in, it would map to about column 6, which is blue.
        QCOMPARE(round.pixelColor(10, 256), QColor(Qt::green)); // the left edge of the circle
        // The corners lie about 362 pixels from the centre, outside the radius of 256, so they
        // must be fully transparent.
        QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(round.pixel(511, 0)), 0);
    }

    // Bytes that are no picture are kept, but no display copy is claimed for them.
    void unreadablePictureGivesNoDisplayCopy()
    {
        QTemporaryDir dir;
        const bridge::AvatarCache cache(dir.filePath("avatars"));
        const auto stored = cache.store("g0x", "not a picture");
        // An error is reported together with an empty display path, so a caller cannot be handed a
        // picture that does not exist.
        QVERIFY(!stored.error.isEmpty());
        QVERIFY(stored.display.isEmpty());
        QVERIFY(!QFile::exists(cache.displayPath("g0x")));
        // The failed attempt must not leave a temporary file behind in the cache folder.
        QCOMPARE(QDir(dir.filePath("avatars")).entryList({"*.tmp"}, QDir::Files), QStringList());
    }
};

// QImage works without a GUI application, so these cases run where there is no display.
QTEST_GUILESS_MAIN(TestBridgeFields)
#include "tst_bridgefields.moc"
