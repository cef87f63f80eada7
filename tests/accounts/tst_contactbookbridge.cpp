/*
 * Runs one contact sync across a process boundary, with the test carrying the pages. Commands
 * leave through the bridge link, the bridge process fetches from the fake service, and the loop
 * reads its contacts_result messages and hands them to handleContactsPage. The service must be up
 * before the process starts, and the account signed in and the link set before the sync is
 * requested.
 */
#include "../tirsana-bridge/bridgeservice.h"
#include "accountfixture.h"
#include "processbridgelink.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

// The contact-book sync end to end: the registry's commands go to the real bridge program,
// which walks the fake user-account service's contact pages; the pages come back to the
// registry and fill the cache.
using Fake = FakeUserAccountService;

namespace {
const QString kPhone = QStringLiteral("989121234567");

} // namespace

class TestContactBookBridge : public QObject
{
    Q_OBJECT

private slots:
    void syncThroughTheBridge();
};

void TestContactBookBridge::syncThroughTheBridge()
{
    BridgeService service;
    QVERIFY(service.setUp());
    // Serves the two-page book: an empty start_id gets u1 and u2 with "p2" to follow, another
    // value gets the last page. u2 has an empty phone to test the count.
    service.fake->setMethodHandler(QStringLiteral("getContacts"), [](const Fake::Recorded &r, const QString &) {
        auto user = [](const char *guid, const char *phone) {
            return QJsonObject{{QStringLiteral("user_guid"), QString::fromLatin1(guid)},
                               {QStringLiteral("first_name"), QStringLiteral("نام")},
                               {QStringLiteral("phone"), QString::fromLatin1(phone)}};
        };
        if (r.input.value(QStringLiteral("start_id")).toString().isEmpty())
            return Fake::answer(QStringLiteral("OK"),
                                {{QStringLiteral("users"), QJsonArray{user("u1", "989120000001"), user("u2", "")}},
                                 {QStringLiteral("next_start_id"), QStringLiteral("p2")},
                                 {QStringLiteral("has_continue"), true}});
        return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("users"), QJsonArray{user("u3", "989120000003")}},
                                                   {QStringLiteral("has_continue"), false}});
    });

    AccountFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.manager->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
            .toInteger();
    // The session file name below contains this id, so the account has to be number 1.
    QCOMPARE(id, 1);

    BridgeProcess bridge(service.environment());
    QVERIFY(bridge.started());
    QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));

    ProcessBridgeLink link(&bridge);
    f.manager->setBridgeLink(&link);
    QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
    QVERIFY(f.manager->requestPersonalContacts(id));
    for (int page = 0; page < 2; ++page) {
        const QJsonObject result = bridge.waitFor(QStringLiteral("contacts_result"));
        QVERIFY2(!result.isEmpty(), "no contacts page came from the bridge");
        // Handing over the first page makes the registry send the command for "p2"; without it the
        // next round would have no page to wait for.
        const int before = events.count();
        f.manager->handleContactsPage(id, result.value(QStringLiteral("resultJson")).toString());
        QTRY_VERIFY(events.count() > before);
    }
    QTRY_COMPARE(events.last().at(1).toString(), QStringLiteral("contacts_sync_finished"));
    // u1 and u3 have a phone and u2 does not, so 2 of the three rows count.
    QCOMPARE(events.last().at(2).value<QJsonObject>()[QStringLiteral("cached")].toInteger(), 2);
    QCOMPARE(link.commands.size(), 2);
    QCOMPARE(link.commands.at(1)[QStringLiteral("startId")].toString(), QStringLiteral("p2"));
    // The bare "u2:" also shows that the phone is stored as an empty text. With NULL the joined
    // value would be NULL, and group_concat would skip the contact.
    QCOMPARE(f.value(QStringLiteral("SELECT group_concat(guid || ':' || phone) FROM "
                                    "(SELECT guid, phone FROM personal_contact_cache ORDER BY guid)"))
                 .toString(),
             QStringLiteral("u1:989120000001,u2:,u3:989120000003"));
    // Ends the process by command, so that the test also checks that it exits by itself.
    bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
    QVERIFY(bridge.waitForExit());
}

QTEST_GUILESS_MAIN(TestContactBookBridge)
#include "tst_contactbookbridge.moc"
