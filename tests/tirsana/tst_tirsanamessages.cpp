/*
 * Calls the message operations of a signed-in account and checks what they put on the wire, by
 * reading back the inputs that the fake service recorded. Most slots take one path: script or
 * replace an answer if the case needs it, call the account, then compare the JSON that sent()
 * returns for the method. Slots with a _data partner run once per row of that partner, which Qt
 * Test calls first. A few slots call free functions directly and need no request. Records and
 * scripted statuses live on the fake that the steps of a slot share, so a slot that counts or
 * reads index 0 a second time clears the records in between.
 */
#include "signedintest.h"
#include "tirsana/account/account.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace tirsana;
using namespace tirsana::account;
using Fake = FakeUserAccountService;

namespace {
// The account signs in with this number and ownGuid is built from it, so the two change together.
const QString phone = QStringLiteral("989121234567");
const QString ownGuid = QStringLiteral("u0") + phone;
// The prefix plus 32 characters makes 34 in all; as a target it must go out unchanged.
const QString chat = QStringLiteral("g0") + QString(32, 'a');

// The length limit counts UTF-8 bytes, while QString::size() counts UTF-16 units, so pieces are
// measured after encoding. A piece of "ж" and ten 'y' has 11 units but 12 bytes.
QList<int> utf8Sizes(const QStringList &pieces)
{
    QList<int> sizes;
    for (const QString &p : pieces)
        sizes << int(p.toUtf8().size());
    return sizes;
}

// Builds the event that options.fileInline->update takes as the source of the file's id, data
// centre and access hash. Rows of fileInlineMembers add members such as width through extra.
std::shared_ptr<Event> fileReference(const QJsonObject &extra = {})
{
    QJsonObject ref{{"file_id", "777"},    {"dc_id", 3},           {"size", 1234},
                    {"mime", "image/png"}, {"file_name", "a.png"}, {"access_hash_rec", "hash-rec"}};
    // Inserting an existing key replaces its value, so extra wins over the defaults above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        ref.insert(it.key(), it.value());
    return std::make_shared<Event>(Event::fromJson(ref));
}
} // namespace

// Message operations against the fake service with a signed-in account.
class TestTirsanaMessages : public SignedInTest
{
    Q_OBJECT
public:
    // phone has static storage in this file and is initialised before main() constructs the test
    // object, so it can be handed to the base here.
    TestTirsanaMessages() : SignedInTest(phone) {}

private slots:
    // The sizes are the expected UTF-8 byte counts in order, with 4200 bytes as the most a piece
    // may hold: 9000 bytes give 4200, 4200 and 600.
    void splitLongText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("9000 ascii") << QString(9000, 'x') << QList<int>{4200, 4200, 600};
        // This row and the next fix the boundary: a text that just fills a piece stays whole, and
        // one byte more opens a second piece.
        QTest::newRow("exactly 4200") << QString(4200, 'x') << QList<int>{4200};
        QTest::newRow("4201") << QString(4201, 'x') << QList<int>{4200, 1};
        // Empty text gives no pieces at all, not one empty piece. For the two rows below, a cut
        // that would split a character moves back to its start: 4199 + 2 + 10 bytes become 4199
        // and 12, and 4197 + 4 + 1 become 4197 and 5.
        QTest::newRow("empty") << QString() << QList<int>{};
        // Bytes 4200 and 4201 are one two-byte character.
        QTest::newRow("two-byte char across the cut")
            << QString(4199, 'x') + QString::fromUtf8("ж") + QString(10, 'y') << QList<int>{4199, 12};
        // A four-byte character (surrogate pair in UTF-16) starting at byte 4198.
        QTest::newRow("four-byte char across the cut")
            << QString(4197, 'x') + QString::fromUtf8("😀") + "z" << QList<int>{4197, 5};
    }
    void splitLongText()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, sizes);
        // The qualified name is needed because this slot has the same name and hides the free
        // function inside the class.
        const QStringList pieces = tirsana::account::splitLongText(text);
        QCOMPARE(utf8Sizes(pieces), sizes);
        // Joining the pieces must restore the text, so a split may neither drop nor repeat
        // anything at a cut.
        QCOMPARE(pieces.join(QString()), text);
        // Half a character decoded on its own would turn into U+FFFD, which shows a cut made in
        // the wrong place.
        for (const QString &p : pieces)
            QVERIFY(!p.contains(QChar::ReplacementCharacter));
    }

    void longTextGoesAsSeveralMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("9000 ascii") << QString(9000, 'x') << QList<int>{4200, 4200, 600};
        QTest::newRow("4200 is one") << QString(4200, 'x') << QList<int>{4200};
        // 4199 + 2 + 2 bytes: the first "ж" would straddle byte 4200, so both go into the second
        // message.
        QTest::newRow("two-byte char") << QString(4199, 'x') + QString::fromUtf8("жж") << QList<int>{4199, 4};
        // Eight bytes repeated 1125 times make 9000, split like plain text. Had the markup been
        // parsed, 4500 bytes would remain and the sizes would differ.
        QTest::newRow("markup stays as typed")
            << QStringLiteral("**bold**").repeated(1125) << QList<int>{4200, 4200, 600};
    }
    // Checks that a split send repeats the target and the reply id in the messages it makes,
    // leaves out metadata, and keeps the pieces in order.
    void longTextGoesAsSeveralMessages()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, sizes);
        SendOptions options;
        options.replyToMessageId = "55";
        auto r = m_account->sendMessage(Context::background(), chat, text, options);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        const auto msgs = sent("sendMessage");
        QList<int> got;
        for (const auto &m : msgs) {
            got << int(m.input.value("text").toString().toUtf8().size());
            QCOMPARE(m.input.value("object_guid").toString(), chat);
            QCOMPARE(m.input.value("reply_to_message_id").toString(), QStringLiteral("55"));
            QVERIFY(!m.input.contains("metadata"));
            // toInt() gives 0 for a missing or non-integer member, so the lower bound of 1 also
            // catches a message without rnd.
            const int rnd = m.input.value("rnd").toInt();
            QVERIFY(rnd >= 1 && rnd <= 1000000);
        }
        QCOMPARE(got, sizes);
        // The records are in the order of arrival, so this join fails if pieces were sent out of
        // order.
        QString joined;
        for (const auto &m : msgs)
            joined += m.input.value("text").toString();
        QCOMPARE(joined, text);
    }

    void longTextStopsAtFirstFailure()
    {
        // The first piece is accepted and the second refused. 9000 bytes need three messages, so a
        // count of 2 shows that the third was not sent and the refused one not repeated.
        m_fake->scriptStatuses("sendMessage", {"OK", "TooRequests"});
        auto r = m_account->sendMessage(Context::background(), chat, QString(9000, 'x'));
        QVERIFY(!r.ok());
        QVERIFY(errorText(r.error()).contains("TooRequests"));
        QCOMPARE(sent("sendMessage").size(), 2);
    }

    // The caption has the length that would give three messages without a file; with one it stays
    // whole, so the file is not sent more than once.
    void longCaptionWithAttachmentIsOneMessage()
    {
        SendOptions options;
        options.fileInline = std::make_shared<FileInlineInput>();
        options.fileInline->update = fileReference();
        auto r = m_account->sendMessage(Context::background(), chat, QString(9000, 'x'), options);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QCOMPARE(sent("sendMessage").size(), 1);
    }

    void selfTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("guid");
        // The three self names are replaced by the account's own guid before the request is built.
        QTest::newRow("ME") << "ME" << ownGuid;
        QTest::newRow("Cloud") << "Cloud" << ownGuid;
        QTest::newRow("self") << "self" << ownGuid;
        QTest::newRow("other") << chat << chat;
        // A user name goes out as object_guid just as it was given; turning names into guids is
        // the work of getGuid().
        QTest::newRow("not resolved here") << "@someone"
                                           << "@someone";
    }
    void selfTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, guid);
        QVERIFY(m_account->sendMessage(Context::background(), target, "hi").ok());
        // value(0) gives an empty record when nothing was sent, so the comparison fails instead of
        // reading out of range.
        QCOMPARE(sent("sendMessage").value(0).input.value("object_guid").toString(), guid);
    }

    // Separates a missing "text" key from an empty one: empty text beside a file leaves the key
    // out, while three spaces without a file are trimmed and sent as "".
    void textKeys()
    {
        SendOptions withFile;
        withFile.fileInline = std::make_shared<FileInlineInput>();
        withFile.fileInline->update = fileReference();
        QVERIFY(m_account->sendMessage(Context::background(), chat, QString(), withFile).ok());
        QVERIFY(!sent("sendMessage").value(0).input.contains("text"));

        // Without this, index 0 below would still be the message with the file.
        m_fake->clearRecords();
        QVERIFY(m_account->sendMessage(Context::background(), chat, "   ").ok());
        const auto in = sent("sendMessage").value(0).input;
        QVERIFY(in.contains("text"));
        QCOMPARE(in.value("text").toString(), QString());
    }

    // The markers are removed from the text and what they meant travels in metadata. The number of
    // parts is left open; at least one must be there.
    void formattedTextCarriesMetadata()
    {
        QVERIFY(m_account->sendMessage(Context::background(), chat, "**bold** rest").ok());
        const auto in = sent("sendMessage").value(0).input;
        QCOMPARE(in.value("text").toString(), QStringLiteral("bold rest"));
        QVERIFY(in.value("metadata").toObject().value("meta_data_parts").toArray().size() >= 1);
    }

    void invalidInputRetriesWithoutMetadataOnce()
    {
        // One status is scripted, so it meets the first send and the repeat gets the fake's usual
        // answer.
        m_fake->scriptStatuses("sendMessage", {"INVALID_INPUT"});
        auto r = m_account->sendMessage(Context::background(), chat, "**bold**");
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        const auto msgs = sent("sendMessage");
        QCOMPARE(msgs.size(), 2);
        QVERIFY(msgs.at(0).input.contains("metadata"));
        QVERIFY(!msgs.at(1).input.contains("metadata"));
        // The repeat drops the metadata but keeps the stripped text; the markers do not come back.
        QCOMPARE(msgs.at(1).input.value("text").toString(), QStringLiteral("bold"));

        // Without metadata there is nothing to drop: the failure is returned.
        m_fake->clearRecords();
        m_fake->scriptStatuses("sendMessage", {"INVALID_INPUT"});
        QVERIFY(!m_account->sendMessage(Context::background(), chat, "plain").ok());
        QCOMPARE(sent("sendMessage").size(), 1);
    }

    // An empty type and a width or time of 0 stand for options not given. The expected object
    // names just the members that matter to its row.
    void fileInlineMembers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("time");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("defaults") << QString() << QJsonObject{} << 0 << 0
                                  << QJsonObject{{"type", "File"}, {"width", 200}, {"height", 200}, {"time", 1}};
        // VideoMessage is not sent as a type of its own: it becomes Video with is_round set.
        QTest::newRow("video message") << "VideoMessage" << QJsonObject{} << 0 << 5
                                       << QJsonObject{{"type", "Video"}, {"is_round", true}, {"time", 5}};
        QTest::newRow("reference sizes and thumb")
            << "Image" << QJsonObject{{"width", 1000}, {"height", 500}, {"thumb_inline", "AAAA"}} << 0 << 0
            << QJsonObject{{"type", "Image"}, {"width", 1000}, {"height", 500}, {"thumb_inline", "AAAA"}};
        // The option's 640 beats the reference's 1000, and the height, given in neither place,
        // falls back to 200.
        QTest::newRow("option width wins")
            << "Image" << QJsonObject{{"width", 1000}} << 640 << 0 << QJsonObject{{"width", 640}, {"height", 200}};
    }
    void fileInlineMembers()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, extra);
        QFETCH(int, width);
        QFETCH(int, time);
        QFETCH(QJsonObject, expected);
        SendOptions options;
        options.fileInline = std::make_shared<FileInlineInput>();
        options.fileInline->update = fileReference(extra);
        options.fileInline->type = type;
        options.fileInline->width = width;
        options.fileInline->time = time;
        options.isSpoil = true;
        QVERIFY(m_account->sendMessage(Context::background(), chat, "cap", options).ok());
        const QJsonObject fi = sent("sendMessage").value(0).input.value("file_inline").toObject();
        // A missing key reads as an undefined value, which equals none of the expected ones, so
        // absent members fail here too.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(fi.value(it.key()), it.value());
        QCOMPARE(fi.value("file_id").toString(), QStringLiteral("777"));
        QCOMPARE(fi.value("dc_id").toInt(), 3);
        QCOMPARE(fi.value("access_hash_rec").toString(), QStringLiteral("hash-rec"));
        QCOMPARE(fi.value("is_spoil").toBool(), true);
        // These two lines compare presence, not value: is_round and thumb_inline must be left out
        // when they do not apply, not sent as false or empty.
        QCOMPARE(fi.contains("is_round"), type == "VideoMessage");
        QCOMPARE(fi.contains("thumb_inline"), extra.contains("thumb_inline"));
    }

    // An empty id list is refused before a request is made, by both forms of deletion. With ids,
    // both reach deleteMessages and differ in the type member.
    void deleteNeedsIds()
    {
        auto r = m_account->deleteMessages(Context::background(), chat, {});
        QCOMPARE(errorText(r.error()), QStringLiteral("no message IDs supplied"));
        QVERIFY(!m_account->deleteMessagesLocal(Context::background(), chat, {}).ok());
        QCOMPARE(sent("deleteMessages").size(), 0);

        QVERIFY(m_account->deleteMessages(Context::background(), chat, {"1"}).ok());
        QVERIFY(m_account->deleteMessagesLocal(Context::background(), chat, {"2"}).ok());
        const auto d = sent("deleteMessages");
        QCOMPARE(d.size(), 2);
        QCOMPARE(d.at(0).input.value("type").toString(), QStringLiteral("Global"));
        QCOMPARE(d.at(1).input.value("type").toString(), QStringLiteral("Local"));
        QCOMPARE(d.at(1).input.value("message_ids").toArray(), QJsonArray{"2"});
    }

    void autoDeleteEndsWithContext()
    {
        // The context has ended before the call, so the 60000 ms wait must be given up with a
        // context error and nothing deleted.
        const Context ctx = Context::withCancel(Context::background());
        ctx.cancel();
        const Error e = m_account->autoDeleteMessage(ctx, chat, "9", 60000);
        QVERIFY(isContextError(e));
        QCOMPARE(sent("deleteMessages").size(), 0);

        // With a delay of 0 the deletion is already recorded when the call returns. An Error that
        // tests false means success.
        QVERIFY(!m_account->autoDeleteMessage(Context::background(), chat, "9", 0));
        QCOMPARE(sent("deleteMessages").value(0).input.value("message_ids").toArray(), QJsonArray{"9"});
    }

    // A send with auto-delete answers at once; the deletion follows on its own task, even when
    // the caller's context has ended meanwhile.
    void sendWithAutoDelete()
    {
        // The deletion takes its message id from the answer to the send, so the answer must carry
        // one that can be recognised later.
        m_fake->setMethodHandler("sendMessage", [](const Fake::Recorded &, const QString &) {
            return Fake::answer("OK", {{"message_update", QJsonObject{{"object_guid", chat}, {"message_id", "4242"}}}});
        });
        SendOptions options;
        // Long enough for the check right after the send to find no deletion yet, short enough for
        // the wait below.
        options.autoDeleteMs = 200;
        {
            const Context ctx = Context::withCancel(Context::background());
            QVERIFY(m_account->sendMessage(ctx, chat, "bye", options).ok());
            QCOMPARE(sent("deleteMessages").size(), 0);
            ctx.cancel();
        }
        // QTRY_COMPARE keeps the event loop running while it waits, which a deletion on another
        // task may need; a plain compare would look too early.
        QTRY_COMPARE(sent("deleteMessages").size(), 1);
        QCOMPARE(sent("deleteMessages").at(0).input.value("message_ids").toArray(), QJsonArray{"4242"});
        QCOMPARE(sent("deleteMessages").at(0).input.value("object_guid").toString(), chat);
        m_fake->setMethodHandler("sendMessage", {});
    }

    // Makes the calls first and then reads their inputs method by method. Pin and unpin share one
    // method, as do getChatHistory and getMessages, so the indexes below follow the order of the
    // calls.
    void otherInputs()
    {
        const Context ctx = Context::background();
        QVERIFY(m_account->forwardMessages(ctx, chat, {"1"}, true, ownGuid, false).ok());
        QVERIFY(m_account->setPinMessage(ctx, chat, "4").ok());
        QVERIFY(m_account->setUnpinMessage(ctx, chat, "4").ok());
        QVERIFY(m_account->searchChatMessages(ctx, chat, "hello").ok());
        QVERIFY(m_account->getChatHistory(ctx, chat, QString(), 0).ok());
        QVERIFY(m_account->getMessages(ctx, chat, "88", 10, "FromMin").ok());
        QVERIFY(m_account->editMessage(ctx, chat, "4", "  new  ").ok());

        const auto fwd = sent("forwardMessages").value(0).input;
        QCOMPARE(fwd.value("from_object_guid").toString(), chat);
        QCOMPARE(fwd.value("to_object_guid").toString(), ownGuid);
        QCOMPARE(fwd.value("drop_author").toBool(), true);
        QCOMPARE(fwd.value("is_mute").toBool(), false);
        const auto pins = sent("setPinMessage");
        QCOMPARE(pins.value(0).input.value("action").toString(), QStringLiteral("Pin"));
        QCOMPARE(pins.value(1).input.value("action").toString(), QStringLiteral("Unpin"));
        QCOMPARE(sent("searchChatMessages").value(0).input.value("type").toString(), QStringLiteral("Text"));
        const auto gm = sent("getMessages");
        // Comparing the whole object also proves that max_id is left out for an empty id and that
        // a limit of 0 becomes 50. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(gm.value(0).input, (QJsonObject{{"object_guid", chat}, {"sort", "FromMax"}, {"limit", 50}}));
        QCOMPARE(gm.value(1).input,
                 (QJsonObject{{"object_guid", chat}, {"sort", "FromMin"}, {"max_id", "88"}, {"limit", 10}}));
        // Spaces around the new text are trimmed before it is sent.
        QCOMPARE(sent("editMessage").value(0).input.value("text").toString(), QStringLiteral("new"));
    }

    void anyToStr_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QJsonValue("12ab") << "12ab";
        QTest::newRow("integer") << QJsonValue(123) << "123";
        // The fraction is cut off towards zero, so -7.9 gives -7 and not -8.
        QTest::newRow("fraction") << QJsonValue(-7.9) << "-7";
        // Values that are neither text nor number give an empty string, not "true" or "null".
        QTest::newRow("bool") << QJsonValue(true) << "";
        QTest::newRow("null") << QJsonValue() << "";
    }
    void anyToStr()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(tirsana::account::anyToStr(value), expected);
    }

    void safeExtFromMime_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpeg") << "image/jpeg"
                              << "jpg";
        // Letter case and the parameters after the semicolon are ignored, and mpeg is mapped to
        // its usual ending.
        QTest::newRow("params") << "Audio/MPEG; rate=44100"
                                << "mp3";
        // The "+xml" suffix is dropped from the subtype.
        QTest::newRow("svg") << "image/svg+xml"
                             << "svg";
        QTest::newRow("plain") << "image/PNG"
                               << "png";
        // An unknown subtype with a hyphen gives no extension, and neither does the path-like one
        // below, so such text does not end up in a file name.
        QTest::newRow("hyphen unknown") << "application/x-shockwave-flash"
                                        << "";
        QTest::newRow("path-like") << "x/../etc"
                                   << "";
        // Without a slash the whole text is taken as the subtype.
        QTest::newRow("no slash") << "webp"
                                  << "webp";
        QTest::newRow("empty") << ""
                               << "";
    }
    void safeExtFromMime()
    {
        QFETCH(QString, mime);
        QFETCH(QString, ext);
        QCOMPARE(tirsana::account::safeExtFromMime(mime), ext);
    }
};

// Runs the slots under QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestTirsanaMessages)
#include "tst_tirsanamessages.moc"
