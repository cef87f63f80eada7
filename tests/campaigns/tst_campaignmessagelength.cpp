// A campaign's text reaches each recipient as one message of the service, or the campaign is
// not approved. The client library sends a longer text as several messages, while pacing, the
// daily limits and the report count one; so the preflight judges every recipient's message
// (the body with the contact's name in its placeholders) against one message. End to end: the
// campaign is approved and started over a personal account through the real bridge program,
// and the fake user-account service is held to one whole message per recipient.
#include "../accounts/processbridgelink.h"
#include "../tirsana-bridge/bridgeprocess.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "campaignfixture.h"

#include <QJsonArray>
#include <QLocale>
#include <QtTest>

using Fake = FakeUserAccountService;

namespace {

const QString kPhone = QStringLiteral("989121234567");

QString chatOf(int i)
{
    return QStringLiteral("u0") + QString(32, QChar(u'a' + i));
}

QString contentDetail(const QJsonObject &report)
{
    for (const QJsonValue &value : report.value(QStringLiteral("checks")).toArray()) {
        if (value.toObject().value(QStringLiteral("key")).toString() == QLatin1String("content"))
            return value.toObject().value(QStringLiteral("detail")).toString();
    }
    return QStringLiteral("(missing)");
}

} // namespace

class TestCampaignMessageLength : public QObject
{
    Q_OBJECT

private slots:
    void campaignTextGoesAsOneMessageOrIsNotApproved_data();
    void campaignTextGoesAsOneMessageOrIsNotApproved();
};

void TestCampaignMessageLength::campaignTextGoesAsOneMessageOrIsNotApproved_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("refused"); // the start of the refusal; empty when it goes
    const QLocale fa(QLocale::Persian, QLocale::Iran);
    const auto over = [&fa](int characters, int fitting) {
        return QStringLiteral("متن پیام %1 نویسه است و در یک پیام جا نمی\u200cشود؛ از این متن %2 نویسه در یک پیام")
            .arg(fa.toString(characters), fa.toString(fitting));
    };
    const QStringList plain{QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")};
    // A Latin letter is one byte of the message, a Persian letter two.
    QTest::newRow("latin body at the limit") << QString(4200, QLatin1Char('x')) << plain << QString();
    QTest::newRow("latin body one over") << QString(4201, QLatin1Char('x')) << plain << over(4201, 4200);
    QTest::newRow("persian body at the limit") << QString(2100, QChar(0x0633)) << plain << QString();
    QTest::newRow("persian body one over") << QString(2101, QChar(0x0633)) << plain << over(2101, 2100);
    // The body fits; the longest name fills its placeholder up to the limit, or one past it.
    const QString personal = QString(4200 - 12, QLatin1Char('x')) + QStringLiteral("{name}");
    QTest::newRow("the longest name fills the message to the limit")
        << personal << QStringList{QStringLiteral("C1"), QStringLiteral("Mina Karimi1"), QStringLiteral("C3")}
        << QString();
    QTest::newRow("a name one letter longer pushes it over")
        << personal << QStringList{QStringLiteral("C1"), QStringLiteral("Mina Karimi12"), QStringLiteral("C3")}
        << QStringLiteral("برای «Mina Karimi12»: ") + over(4201, 4200);
    QTest::newRow("both placeholder forms")
        << QString(4200 - 8, QLatin1Char('x')) + QStringLiteral("{{name}}{name}")
        << QStringList{QStringLiteral("abcd"), QStringLiteral("C2"), QStringLiteral("C3")} << QString();
}

void TestCampaignMessageLength::campaignTextGoesAsOneMessageOrIsNotApproved()
{
    QFETCH(QString, body);
    QFETCH(QStringList, names);
    QFETCH(QString, refused);

    BridgeService service;
    QVERIFY(service.setUp());
    service.numberSentMessages(700);
    CampaignFixture f;
    QVERIFY(f.open());
    CampaignManager &m = *f.manager;
    m.setAccountManager(f.accounts.get());
    const qint64 personal = f.addReadyPersonalWithPhone(kPhone);
    QVERIFY(personal > 0);
    QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,"
                                  "campaign_capacity=0,rest_after_messages=0 WHERE account_id=?"),
                   {personal}));
    SignedInBridge bridge(service.environment(), f.accounts.get());
    QVERIFY(bridge.signIn(personal, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

    const qint64 campaign = f.addDraft(body);
    QMap<QString, QString> expected; // chat → the text it must receive
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(f.select(campaign, f.addContact(names.at(i), QString(), chatOf(i))));
        expected.insert(chatOf(i), QString(body)
                                       .replace(QStringLiteral("{{name}}"), names.at(i))
                                       .replace(QStringLiteral("{name}"), names.at(i)));
    }

    const QJsonObject report = m.campaignPreflight(campaign);
    QCOMPARE(report.value(QStringLiteral("ready")).toBool(), refused.isEmpty());
    if (!refused.isEmpty()) {
        // Refused whole: nothing queued, nothing on the wire, the campaign still a draft.
        QVERIFY2(contentDetail(report).startsWith(refused), qPrintable(contentDetail(report)));
        QVERIFY(!m.approveCampaign(campaign, true));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue")).toInt(), 0);
        QCOMPARE(
            f.scalar(QStringLiteral("SELECT status||'/'||approved FROM campaigns WHERE id=?"), {campaign}).toString(),
            QStringLiteral("draft/0"));
        QVERIFY(!m.startCampaign(campaign));
        QCOMPARE(service.fake->requests(QStringLiteral("sendMessage")).size(), 0);
    } else {
        QCOMPARE(contentDetail(report), QStringLiteral("متن یا رسانه آماده است."));
        QVERIFY(m.approveCampaign(campaign, true));
        QVERIFY2(m.startCampaign(campaign), qPrintable(m.status()));
        QTRY_VERIFY_WITH_TIMEOUT(!m.running(), 60000);
        QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign}).toString(),
                 QStringLiteral("completed"));
        // One request per recipient, carrying the recipient's whole text.
        const QList<Fake::Recorded> wire = service.fake->requests(QStringLiteral("sendMessage"));
        QCOMPARE(wire.size(), names.size());
        for (const Fake::Recorded &r : wire) {
            const QString chat = r.input.value(QStringLiteral("object_guid")).toString();
            QVERIFY2(expected.contains(chat), qPrintable(chat));
            QCOMPARE(r.input.value(QStringLiteral("text")).toString(), expected.take(chat));
        }
        QVERIFY(expected.isEmpty());
    }

    QVERIFY(bridge.shutDown());
}

QTEST_GUILESS_MAIN(TestCampaignMessageLength)
#include "tst_campaignmessagelength.moc"
