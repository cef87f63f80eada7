#include "../tirsana-bridge/bridgeservice.h"
#include "accounts/personalmediacache.h"
#include "inboxfixture.h"
#include "processbridgelink.h"
#include "support/useraccount/fakeuseraccountfiles.h"
#include "support/useraccount/fakeuseraccountworld.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

// The outbox, the media cache and the avatars end to end: their commands go to the real bridge
// program, which sends, uploads and downloads against the fake user-account service; its
// answers come back through the event reader.
using Fake = FakeUserAccountService;

namespace {
const QString kPhone = QStringLiteral("989121234567");
const QString kGroup = QStringLiteral("g0") + QString(32, QLatin1Char('a'));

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
    void sendsMediaAndAvatarsThroughTheBridge()
    {
        BridgeService service;
        QVERIFY(service.setUp());
        FakeFileStorage storage(*service.fake);
        service.fake->setMethodHandler(QStringLiteral("sendMessage"), [](const Fake::Recorded &r, const QString &) {
            return Fake::answer(
                QStringLiteral("OK"),
                {{QStringLiteral("message_update"),
                  QJsonObject{{QStringLiteral("object_guid"), r.input.value(QStringLiteral("object_guid"))},
                              {QStringLiteral("message_id"), QStringLiteral("900")}}}});
        });
        const QByteArray avatar = picture();
        const FakeFileStorage::Stored avatarFile = storage.addFile(1, avatar);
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
        const qint64 id =
            f.manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
                .toInteger();
        QVERIFY(id > 0);
        QVERIFY(f.execute(
            {QStringLiteral("UPDATE communication_accounts SET status='verified', transport_state='connected', "
                            "desired_state='online' WHERE id=%1")
                 .arg(id),
             QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, title) VALUES(%1, '%2', 'shop')")
                 .arg(id)
                 .arg(kGroup)}));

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
        out.close();
        QVERIFY(f.manager->sendPersonalMedia(id, kGroup, photo, QStringLiteral("photo"), QStringLiteral("عکس")));
        ack = bridge.waitFor(QStringLiteral("media_send_success"));
        QVERIFY2(!ack.isEmpty(), "no acknowledgement of the photo");
        f.feed(ack);
        QCOMPARE(f.value(QStringLiteral("SELECT status FROM personal_outbox WHERE kind='media'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(f.value(QStringLiteral("SELECT delivery_status FROM personal_messages WHERE text='عکس'")).toString(),
                 QStringLiteral("sent"));
        QCOMPARE(service.fake->requests(QStringLiteral("sendMessage")).size(), 3);

        // A preview fetched in ranges into the cache, then answered from it.
        const FakeFileStorage::Stored stored = storage.addFile(1, QByteArray(300000, 'z'));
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
        QVERIFY(cached.startsWith(QDir::toNativeSeparators(PersonalMediaCache::cacheRoot())));
        QVERIFY(cached.endsWith(QLatin1String(".jpg")));
        QCOMPARE(QFileInfo(cached).size(), 300000);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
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
        const QString display = f.conversation(id, kGroup, QStringLiteral("avatar_thumbnail")).toString();
        QVERIFY(display.endsWith(QLatin1String(".avatar.png")));
        QVERIFY(QFileInfo(display).size() > 0);
        events.clear();
        QVERIFY(f.manager->requestPersonalAvatar(id, kGroup));
        QVERIFY(events.wait(10000));
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("avatar_result"));
        QVERIFY(events.first().at(2).toJsonObject().value(QStringLiteral("cached")).toBool());
        QCOMPARE(service.fake->requests(QStringLiteral("getAvatars")).size(), 1);

        bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
        QVERIFY(bridge.waitForExit());
    }

    // The inbox's forward goes from the account manager through the real bridge to the service
    // the fake program plays; what the service did and what it refused both come back as the
    // account's events, a refusal with its reason.
    void forwardsThroughTheBridge()
    {
        BridgeService service;
        QVERIFY(service.setUp());
        FakeUserAccountWorld world(*service.fake);
        InboxFixture f;
        QVERIFY(f.open());
        const qint64 id =
            f.manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
                .toInteger();
        QVERIFY(id > 0);
        BridgeProcess bridge(service.environment());
        QVERIFY(bridge.started());
        QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));
        ProcessBridgeLink link(&bridge);
        f.manager->setBridgeLink(&link);
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        const QString from = FakeUserAccountWorld::customerGuid(0);
        const QString to = FakeUserAccountWorld::customerGuid(1);

        // The first customer's question, as the inbox stored it from the chat's history.
        const auto askHistory = [&](const QString &chat) {
            bridge.send(BridgeProcess::command(
                QStringLiteral("get_history"),
                {{QStringLiteral("accountId"), id}, {QStringLiteral("chatId"), chat}, {QStringLiteral("limit"), 50}}));
        };
        askHistory(from);
        const QJsonObject history = bridge.waitFor(QStringLiteral("history_result"));
        QVERIFY2(!history.isEmpty(), "no history came from the bridge");
        f.feed(history);
        const QString question = QStringLiteral("سلام، سفارش من کی می‌رسد؟");
        const QString messageId =
            f.value(QStringLiteral("SELECT message_id FROM personal_messages WHERE remote_chat_id='%1' AND text='%2'")
                        .arg(from, question))
                .toString();
        QVERIFY(!messageId.isEmpty());

        QVERIFY(f.manager->forwardPersonalMessage(id, from, messageId, to, false, false));
        const QJsonObject done = bridge.waitFor(QStringLiteral("message_forward_result"));
        QVERIFY2(!done.isEmpty(), "the forward got no answer");
        f.feed(done);
        QCOMPARE(events.last().at(1).toString(), QStringLiteral("message_forward_result"));
        const QList<Fake::Recorded> forwards = service.fake->requests(QStringLiteral("forwardMessages"));
        QCOMPARE(forwards.size(), 1);
        QCOMPARE(forwards.first().input.value(QStringLiteral("message_ids")).toArray(), QJsonArray{messageId});
        // The target chat now holds the question too.
        askHistory(to);
        const QJsonObject target = bridge.waitFor(QStringLiteral("history_result"));
        QVERIFY(QString::fromUtf8(QJsonDocument(target).toJson()).contains(question));

        // A message the source chat does not have is refused, and the refusal says why.
        QVERIFY(f.manager->forwardPersonalMessage(id, from, QStringLiteral("999999"), to, false, false));
        const QJsonObject refused = bridge.next();
        QCOMPARE(refused.value(QStringLiteral("event")).toString(), QStringLiteral("request_error"));
        f.feed(refused);
        QCOMPARE(events.last().at(1).toString(), QStringLiteral("request_error"));
        const QJsonObject error = events.last().at(2).toJsonObject();
        QCOMPARE(error.value(QStringLiteral("request")).toString(), QStringLiteral("forward_message"));
        QVERIFY(!error.value(QStringLiteral("message")).toString().trimmed().isEmpty());

        bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
        QVERIFY(bridge.waitForExit());
    }
};

QTEST_GUILESS_MAIN(TestOutboxBridge)
#include "tst_outboxbridge.moc"
