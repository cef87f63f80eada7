/*
 * Runs the account manager against a real bridge process and a fake service in the same test, so
 * one check can follow a message from the manager's call to the service's request log and back
 * into the database. Each test sets up the service first, starts the bridge with that service's
 * environment, signs it in, and only then gives the manager the link. The manager's calls go out
 * through the link; the test picks the bridge's answer with waitFor() and hands it to the fixture
 * with feed(), and the stored status is checked after that. The first test checks the length limit
 * of a text row by row, the second walks through text, campaign, photo, preview and avatar on one
 * account.
 */
#include "../tirsana-bridge/bridgeservice.h"
#include "accounts/personalmediacache.h"
#include "base/messagelength.h"
#include "inboxfixture.h"
#include "processbridgelink.h"
#include "support/useraccount/fakeuseraccountfiles.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

// The outbox, the media cache and the avatars end to end: their commands go to the real bridge
// program, which sends, uploads and downloads against the fake user-account service; its
// answers come back through the event reader.
using Fake = FakeUserAccountService;

namespace {
// Kept without the plus sign: the bridge sign-in takes it as it stands, and onlineAccountInGroup()
// puts the plus in front when it saves the account.
const QString kPhone = QStringLiteral("989121234567");
const QString kGroup = QStringLiteral("g0") + QString(32, QLatin1Char('a'));

// A signed-in personal account of the test's phone, online, with the group as its conversation;
// 0 when it could not be made.
qint64 onlineAccountInGroup(InboxFixture &f)
{
    // A missing id reads as 0 from toInteger(), so a failed save is caught by the check below.
    const qint64 id =
        f.manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
            .toInteger();
    // The online state is written straight into the table, so the account counts as connected
    // before any bridge event has reached the manager. The conversation row uses the same kGroup
    // that the tests send to.
    if (id < 1 ||
        !f.execute(
            {QStringLiteral("UPDATE communication_accounts SET status='verified', transport_state='connected', "
                            "desired_state='online' WHERE id=%1")
                 .arg(id),
             QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, title) VALUES(%1, '%2', 'shop')")
                 .arg(id)
                 .arg(kGroup)}))
        return 0;
    return id;
}

// Encodes a 120 by 80 single-colour image as PNG in memory. The buffer has to be open for writing
// before save(), which fills png through it. The same bytes later serve as the stored avatar and
// as the photo file to upload.
QByteArray picture()
{
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
} // namespace

class TestOutboxBridge : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the limit at 4200 UTF-8 bytes, while the refusal speaks in characters. 4200
    // Latin letters, 2100 Persian letters at two bytes and 1050 emoji at four all come to exactly
    // 4200. For a refused row, characters is the length of the whole text and fitting is how much
    // of it one message would hold.
    void operatorTextGoesAsOneMessageOrNotAtAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters"); // 0: the text fits and goes
        QTest::addColumn<int>("fitting");
        const QString zwnj(QChar(0x200C));
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        // A Latin letter is one byte, a Persian letter two, an emoji four; the non-joiner (three)
        // counts as no character of its own.
        QTest::newRow("latin at the limit") << QString(4200, QLatin1Char('x')) << 0 << 0;
        QTest::newRow("latin one over") << QString(4201, QLatin1Char('x')) << 4201 << 4200;
        QTest::newRow("persian at the limit") << QString(2100, QChar(0x0633)) << 0 << 0;
        QTest::newRow("persian one over") << QString(2101, QChar(0x0633)) << 2101 << 2100;
        // One repeat is two letters and a non-joiner, 2 + 2 + 3 = 7 bytes, and 600 repeats fill
        // the 4200 bytes. The next row adds a two-byte letter, 4202 bytes in all, and is counted
        // as 1201 characters because the 600 non-joiners are left out.
        QTest::newRow("persian with non-joiners at the limit") << (QStringLiteral("می") + zwnj).repeated(600) << 0 << 0;
        QTest::newRow("persian with non-joiners one over")
            << (QStringLiteral("می") + zwnj).repeated(600) + QStringLiteral("ن") << 1201 << 1200;
        QTest::newRow("emoji at the limit") << emoji.repeated(1050) << 0 << 0;
        // A QString holds each emoji as two UTF-16 units, so size() here is 2102. The expected
        // 1051 and 1050 hold only if characters are counted by code point and the text is never
        // cut inside a pair.
        QTest::newRow("emoji one over") << emoji.repeated(1051) << 1051 << 1050;
        // What is sent is the trimmed text: blanks around a text at the limit do not count.
        QTest::newRow("blanks around a text at the limit")
            << QStringLiteral("  \n") + QString(4200, QLatin1Char('y')) + QStringLiteral(" \n") << 0 << 0;
    }

    // The client library sends a text longer than one message of the service as several
    // messages, while the window shows, stores and counts one. A text at the limit goes as
    // exactly one message, whole; one character more is refused whole with the limit named in
    // characters, and nothing is stored or sent.
    void operatorTextGoesAsOneMessageOrNotAtAll()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(int, fitting);
        BridgeService service;
        QVERIFY(service.setUp());
        service.numberSentMessages(900);
        InboxFixture f;
        QVERIFY(f.open());
        const qint64 id = onlineAccountInGroup(f);
        QVERIFY(id > 0);
        BridgeProcess bridge(service.environment());
        QVERIFY(bridge.started());
        // The session file name has a fixed 1 in it and does not follow id, which is passed
        // separately.
        QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));
        ProcessBridgeLink link(&bridge);
        f.manager->setBridgeLink(&link);

        // The spy must exist before the send, because the refusal toast is checked right after the
        // call, with no wait in between.
        QSignalSpy toasts(f.manager.get(), &AccountManager::toast);
        const bool fits = characters == 0;
        // personalTextRefusal() only judges the text and gives an empty string when it fits; its
        // verdict must agree with what the send on the next line does.
        QCOMPARE(f.manager->personalTextRefusal(text).isEmpty(), fits);
        QCOMPARE(f.manager->sendUserAccountMessage(id, kGroup, text), fits);
        if (fits) {
            // A true result from the send means only that the text was accepted. The outbox row is
            // expected to be "sent" once the bridge's acknowledgement has been fed back.
            const QJsonObject ack = bridge.waitFor(QStringLiteral("send_success"));
            QVERIFY2(!ack.isEmpty(), "no acknowledgement of the text");
            f.feed(ack);
            const QList<Fake::Recorded> sent = service.fake->requests(QStringLiteral("sendMessage"));
            // A count of one shows that the text was not split, and the comparison after it shows
            // that it was not shortened. In the row with blanks, 4205 characters go in and 4200
            // reach the service.
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().input.value(QStringLiteral("text")).toString(), text.trimmed());
            QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox")).toString(), QStringLiteral("sent"));
            QCOMPARE(f.value(QStringLiteral("SELECT text FROM personal_messages")).toString(), text.trimmed());
            QCOMPARE(toasts.count(), 0);
        } else {
            // The numbers in the refusal are written with Persian digits and grouping, so the
            // expected pieces are built with the same locale instead of plain number().
            const QLocale persian(QLocale::Persian, QLocale::Iran);
            QCOMPARE(toasts.count(), 1);
            const QString refusal = toasts.first().at(0).toString();
            QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("error"));
            QVERIFY2(refusal.startsWith(QStringLiteral("متن پیام %1 نویسه است").arg(persian.toString(characters))),
                     qPrintable(refusal));
            QVERIFY2(refusal.contains(QStringLiteral("از این متن %1 نویسه در یک پیام").arg(persian.toString(fitting))),
                     qPrintable(refusal));
            // The toast and the direct question must give the same words, so the window and the
            // send cannot disagree about a text.
            QCOMPARE(refusal, f.manager->personalTextRefusal(text));
            QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM personal_outbox")).toInt(), 0);
            QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM personal_messages")).toInt(), 0);
            // A refused text leaves no request id behind, so nobody can wait for an answer that
            // will not come.
            QCOMPARE(f.manager->personalLastSendRequestId(), QString());
            // The bridge got nothing, so the service got nothing: a short text after it is the
            // first message the service sees.
            QVERIFY(f.manager->sendUserAccountMessage(id, kGroup, QStringLiteral("سلام")));
            // This acknowledgement is not fed to the manager; it only marks the moment when the
            // service has the short text. Had the refused text gone out too, the log below would
            // hold more than one request or start with the wrong one.
            QVERIFY(!bridge.waitFor(QStringLiteral("send_success")).isEmpty());
            const QList<Fake::Recorded> sent = service.fake->requests(QStringLiteral("sendMessage"));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().input.value(QStringLiteral("text")).toString(), QStringLiteral("سلام"));
        }
        bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
        QVERIFY(bridge.waitForExit());
    }

    // The steps share one account, one bridge and one request log, so their order matters: the
    // expected number of sendMessage requests grows from 1 after the operator's text to 3 after
    // the photo, with the campaign text between them.
    void sendsMediaAndAvatarsThroughTheBridge()
    {
        BridgeService service;
        QVERIFY(service.setUp());
        FakeFileStorage storage(*service.fake);
        // Echoes the conversation back and gives the same message id to all three sends, so the
        // later queries find their rows by kind or by text, not by that id.
        service.fake->setMethodHandler(QStringLiteral("sendMessage"), [](const Fake::Recorded &r, const QString &) {
            return Fake::answer(
                QStringLiteral("OK"),
                {{QStringLiteral("message_update"),
                  QJsonObject{{QStringLiteral("object_guid"), r.input.value(QStringLiteral("object_guid"))},
                              {QStringLiteral("message_id"), QStringLiteral("900")}}}});
        });
        const QByteArray avatar = picture();
        const FakeFileStorage::Stored avatarFile = storage.addFile(1, avatar);
        // The handler captures avatarFile by value and describes it with the file id, hash and
        // size the storage gave out, so the bridge can ask the storage for those very bytes.
        service.fake->setMethodHandler(QStringLiteral("getAvatars"), [avatarFile](const Fake::Recorded &,
                                                                                  const QString &) {
            const QJsonObject main{{QStringLiteral("file_id"), avatarFile.fileId},
                                   {QStringLiteral("dc_id"), 1},
                                   {QStringLiteral("access_hash_rec"), avatarFile.accessHashRec},
                                   {QStringLiteral("size"), avatarFile.bytes.size()}};
            return Fake::answer(QStringLiteral("OK"),
                                {{QStringLiteral("avatars"), QJsonArray{QJsonObject{{QStringLiteral("main"), main}}}}});
        });

        InboxFixture f;
        QVERIFY(f.open());
        const qint64 id = onlineAccountInGroup(f);
        QVERIFY(id > 0);

        BridgeProcess bridge(service.environment());
        QVERIFY(bridge.started());
        QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));
        ProcessBridgeLink link(&bridge);
        f.manager->setBridgeLink(&link);

        // An operator's text: sent once, settled by its acknowledgement.
        QVERIFY(f.manager->sendUserAccountMessage(id, kGroup, QStringLiteral("سلام")));
        QJsonObject ack = bridge.waitFor(QStringLiteral("send_success"));
        QVERIFY2(!ack.isEmpty(), "no acknowledgement of the text");
        f.feed(ack);
        QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox WHERE kind='text'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(f.value(QStringLiteral("SELECT delivery_status FROM personal_messages WHERE text='سلام'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(service.fake->requests(QStringLiteral("sendMessage")).size(), 1);

        // A campaign text: the campaign side hears the delivery.
        QSignalSpy delivered(f.manager.get(), &AccountManager::campaignPersonalDeliveryResult);
        // The spy was created after the operator's text had settled, so its count covers the
        // campaign text alone. The request id returned here is what ties the later signal to this
        // send.
        const QJsonObject campaign = f.manager->sendCampaignText(id, kGroup, QStringLiteral("تخفیف"));
        QVERIFY(campaign.value(QStringLiteral("ok")).toBool());
        ack = bridge.waitFor(QStringLiteral("send_success"));
        f.feed(ack);
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(1).toString(), campaign.value(QStringLiteral("request_id")).toString());
        QVERIFY(delivered.first().at(2).toBool());

        // A photo: uploaded, then sent with its file.
        const QString photo = f.env.root() + QStringLiteral("/photo.png");
        QFile out(photo);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(avatar);
        // Closing flushes the buffered bytes to disk; the bridge is another process and would not
        // see what is still held in this one.
        out.close();
        QVERIFY(f.manager->sendPersonalMedia(id, kGroup, photo, QStringLiteral("photo"), QStringLiteral("عکس")));
        ack = bridge.waitFor(QStringLiteral("media_send_success"));
        QVERIFY2(!ack.isEmpty(), "no acknowledgement of the photo");
        f.feed(ack);
        // The outbox files a photo under the kind 'media', and its caption is stored as the text
        // of the message.
        QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox WHERE kind='media'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(f.value(QStringLiteral("SELECT delivery_status FROM personal_messages WHERE text='عکس'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(service.fake->requests(QStringLiteral("sendMessage")).size(), 3);

        // A preview fetched in ranges into the cache, then answered from it.
        const FakeFileStorage::Stored stored = storage.addFile(1, QByteArray(300000, 'z'));
        // The description must match the stored file: the id and hash lead to it, and the size is
        // its 300000 bytes. The content is just repeated letters, so the mime entry is all that
        // speaks for the .jpg ending checked below.
        const QString media = InboxFixture::json(QJsonObject{
            {QStringLiteral("file_inline"), QJsonObject{{QStringLiteral("file_id"), stored.fileId},
                                                        {QStringLiteral("dc_id"), 1},
                                                        {QStringLiteral("access_hash_rec"), stored.accessHashRec},
                                                        {QStringLiteral("size"), 300000},
                                                        {QStringLiteral("mime"), QStringLiteral("image/jpeg")}}}});
        QVERIFY(f.manager->previewPersonalMedia(id, QStringLiteral("f-1"), media, true));
        const QJsonObject preview = bridge.waitFor(QStringLiteral("media_preview_success"));
        QVERIFY2(!preview.isEmpty(), "no preview came from the bridge");
        f.feed(preview);
        const QString cached = f.manager->personalMediaCachePath(id, QStringLiteral("f-1"), true);
        // The cache path uses the platform's separators, so the root is converted before the two
        // are compared.
        QVERIFY(cached.startsWith(QDir::toNativeSeparators(PersonalMediaCache::cacheRoot())));
        QVERIFY(cached.endsWith(QLatin1String(".jpg")));
        // The full size shows that the fetched ranges were joined with nothing missing or doubled.
        QCOMPARE(QFileInfo(cached).size(), 300000);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        // An unchanged number of commands after the second request proves that the bridge was not
        // asked again. The answer is already there when the call returns, so events is checked
        // without waiting.
        const int commandsBefore = int(link.commands.size());
        QVERIFY(f.manager->previewPersonalMedia(id, QStringLiteral("f-1"), media, true));
        QCOMPARE(link.commands.size(), commandsBefore);
        QCOMPARE(events.count(), 1);
        QVERIFY(events.first().at(2).toJsonObject().value(QStringLiteral("cached")).toBool());

        // The conversation's avatar: downloaded by the bridge, then shown from its display copy.
        QVERIFY(f.manager->requestPersonalAvatar(id, kGroup));
        const QJsonObject avatarAnswer = bridge.waitFor(QStringLiteral("avatar_result"));
        QVERIFY2(!avatarAnswer.isEmpty(), "no avatar came from the bridge");
        f.feed(avatarAnswer);
        // The path is in the conversation row only after the avatar answer has been fed in.
        const QString display = f.conversation(id, kGroup, QStringLiteral("avatar_thumbnail")).toString();
        QVERIFY(display.endsWith(QLatin1String(".avatar.png")));
        QVERIFY(QFileInfo(display).size() > 0);
        // Drops the events gathered so far, so that first() below belongs to the second avatar
        // request.
        events.clear();
        QVERIFY(f.manager->requestPersonalAvatar(id, kGroup));
        // Unlike the cached preview, this answer is waited for through the event loop, for at most
        // ten seconds.
        QVERIFY(events.wait(10000));
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("avatar_result"));
        QVERIFY(events.first().at(2).toJsonObject().value(QStringLiteral("cached")).toBool());
        // Still one request after two calls: the second avatar came from the local copy.
        QCOMPARE(service.fake->requests(QStringLiteral("getAvatars")).size(), 1);

        bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
        QVERIFY(bridge.waitForExit());
    }
};

// Gives the tests a core application without a window system; QImage works without one. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestOutboxBridge)
#include "tst_outboxbridge.moc"
