// The message protections on their own: the part and its ban neighbour built on a moderation
// context over a real database file, a real client and the fake Bot API server, without the
// command handler.

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/banrequests.h"
#include "moderation/messageprotections.h"
#include "moderation/moderationcontext.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/botdatabase.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
const QString kGroup = QStringLiteral("g0protect1");
const QString kMember = QStringLiteral("u0member1");
} // namespace

class TestMessageProtections : public QObject
{
    Q_OBJECT

private slots:
    // The rows and the body share one set of settings: a limit of 3 messages and a window of 10,
    // so a row describes only the action, how many messages are sent and what is expected of them.
    void floodActions_data();
    void floodActions();
    void linksTowardsTheLimitAskForABan();

private:
    // Each test function builds its own, so warnings, mutes and counted requests do not carry over
    // between rows. The members depend on their order: the context is handed pointers to the
    // client and the database, and being declared later it is destroyed before both.
    struct Fixture
    {
        BotDatabase base;
        FakeBotApiServer server;
        // A pointer rather than a plain member, because a plain member would be built before the
        // constructor body has put the server's address override in place.
        std::unique_ptr<RiriroVez> api;
        ModerationContext context;
        // Both parts are built while the context still has no client, database or clock from this
        // fixture. The constructor body sets these afterwards, so neither part may be called
        // before it has run.
        BanRequests bans{context};
        MessageProtections protections{context, bans};
        int next = 1;

        Fixture()
        {
            TimeScale::setFactor(0.02);
            QVERIFY(base.isOpen());
            QVERIFY(server.start());
            // The client takes the fake server's address when it is made.
            server.installBaseUrlOverride();
            api = std::make_unique<RiriroVez>();
            api->setBotToken(QStringLiteral("protections-test-token-0123456789abcdef"));
            context.api = api.get();
            context.db = &base.db();
            context.setClock(&base.clock());
            // Does the relaying that the command handler does elsewhere: without it the answer to
            // a ban request would not reach the ban part and memberModerationUpdated would not
            // follow. The context is the receiver, so the connection ends with the context, before
            // the client goes.
            QObject::connect(api.get(), &RiriroVez::apiResponseTracked, &context,
                             [this](const QString &requestId, const QString &method, bool success, const QJsonObject &,
                                    const QString &, const QString &error) {
                                 bans.handleApiResponse(requestId, method, success, error);
                             });
            QVERIFY(base->ensureGroupExists(kGroup));
            QVERIFY(base->ensureUserExists(kMember, QStringLiteral("Sara")));
        }

        // Writes to the database only. Settings already read through group() are a copy and do not
        // change, so a test calls this before it takes them.
        void set(const char *field, const QVariant &value)
        {
            QVERIFY(base->updateGroupSetting(kGroup, QString::fromLatin1(field), value));
        }

        // A failed read gives default settings rather than ending the test.
        GroupSettings group()
        {
            const Result<GroupSettings> read = base->groupSettings(kGroup);
            return read.ok() ? read.value() : GroupSettings();
        }

        // Message ids count up from 1 within a fixture, so two messages of a test are never the
        // same one to the protections or to the server.
        QJsonObject message(const QString &text)
        {
            return {{"message_id", QString::number(next++)}, {"text", text}, {"sender_id", kMember}};
        }

        QStringList sentTexts() const
        {
            QStringList texts;
            for (const FakeBotApiRequest &request : server.requests(QStringLiteral("sendMessage")))
                texts.append(request.json.value("text").toString());
            return texts;
        }
    };
};

void TestMessageProtections::floodActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QList<bool>>("passed");
    QTest::addColumn<QStringList>("openings");
    QTest::addColumn<bool>("muted");

    QTest::newRow("below the limit") << QString() << 2 << QList<bool>{true, true} << QStringList() << false;
    // The third message trips the limit of 3 and is refused. The count then starts again: messages
    // 4 and 5 pass and message 6 trips it a second time, which makes two warnings and no mute.
    QTest::newRow("warn only") << QStringLiteral("warn") << 6 << QList<bool>{true, true, false, true, true, false}
                               << QStringList{QStringLiteral("⚠️"), QStringLiteral("⚠️")} << false;
    QTest::newRow("mute at once") << QStringLiteral("mute") << 3 << QList<bool>{true, true, false}
                                  << QStringList{QStringLiteral("🔇")} << true;
    // The first trip, at message 3, only warns. The second, at message 6, mutes, so the two texts
    // open differently and the member ends up muted.
    QTest::newRow("warning first, then the mute") << QString() << 6 << QList<bool>{true, true, false, true, true, false}
                                                  << QStringList{QStringLiteral("⚠️"), QStringLiteral("🔇")} << true;
}

void TestMessageProtections::floodActions()
{
    QFETCH(QString, action);
    QFETCH(int, messages);
    QFETCH(QList<bool>, passed);
    QFETCH(QStringList, openings);
    QFETCH(bool, muted);
    Fixture f;
    f.set("antiflood_enabled", 1);
    f.set("antiflood_max", 3);
    f.set("antiflood_window", 10);
    f.set("antiflood_mute_duration", 120);
    f.set("antiflood_action", action);
    const GroupSettings group = f.group();

    QList<bool> answers;
    // The clock is not moved between the calls, so all messages fall into one window and only
    // their number decides.
    for (int i = 0; i < messages; ++i)
        answers.append(f.protections.checkAntiFlood(f.message(QStringLiteral("hi")), kGroup, kMember, group));
    QCOMPARE(answers, passed);
    // Texts reach the server after the calls have returned. Waiting for the full number first also
    // keeps the index in the loop below within the list.
    QTRY_COMPARE(f.sentTexts().size(), openings.size());
    for (qsizetype i = 0; i < openings.size(); ++i)
        QVERIFY2(f.sentTexts().at(i).startsWith(openings.at(i)), qPrintable(f.sentTexts().at(i)));
    // The end of the mute is compared with the fixture's own clock, not the system's, since the
    // mute was set by that clock.
    QCOMPARE(f.base->getMutedUntil(kGroup, kMember) > f.base.now(), muted);
}

void TestMessageProtections::linksTowardsTheLimitAskForABan()
{
    Fixture f;
    f.set("antilink_enabled", 1);
    f.set("warn_limit", 2);
    const GroupSettings group = f.group();
    QSignalSpy moderation(&f.context, &ModerationContext::memberModerationUpdated);

    const QJsonObject first = f.message(QStringLiteral("see https://example.com"));
    // False means that the message was refused, true that it may stay. The warning is already in
    // the database when the call returns, so the count is read without waiting.
    QVERIFY(!f.protections.checkAntiLink(first, kGroup, kMember, group));
    QCOMPARE(f.base->getWarnCount(kGroup, kMember), 1);
    QVERIFY(f.protections.checkAntiLink(f.message(QStringLiteral("no link here")), kGroup, kMember, group));

    // The second link reaches the limit: the ban goes through the neighbour, and its confirmed
    // answer starts the member's warnings again.
    QVERIFY(!f.protections.checkAntiLink(f.message(QStringLiteral("www.example.ir")), kGroup, kMember, group));
    // The signal comes only once the ban has been answered, which is why role and warning count
    // are read after this wait.
    QTRY_COMPARE(moderation.size(), 1);
    QCOMPARE(moderation.first(), QList<QVariant>({kGroup, kMember, true, "ban"}));
    QCOMPARE(f.server.requestCount("banChatMember"), 1);
    // One deletion for each of the two messages with a link and none for the plain one between
    // them. They travel separately from the ban, hence a wait of their own.
    QTRY_COMPARE(f.server.requests(QStringLiteral("deleteMessage")).size(), 2);
    QCOMPARE(f.base->getMemberRole(kGroup, kMember), QStringLiteral("banned"));
    QCOMPARE(f.base->getWarnCount(kGroup, kMember), 0);
}

QTEST_MAIN(TestMessageProtections)
#include "tst_messageprotections.moc"
