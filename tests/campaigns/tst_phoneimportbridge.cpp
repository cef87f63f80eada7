/*
 * Drives a phone import from contact sync to stored campaign rows, with the bridge running as its
 * own process against a fake service. The fake serves the contacts in two pages, and the test
 * passes each page it gets from the bridge to the account manager. The preview that was waiting on
 * that sync can then report its counts, and the import reuses the same stored contacts. The order
 * matters: the account is saved and signed in before the link is attached, and the import runs
 * after the preview has filled the cache.
 */
#include "../accounts/processbridgelink.h"
#include "../tirsana-bridge/bridgeservice.h"
#include "campaignfixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

// The phone import end to end: the account registry walks the account's contacts through the
// real bridge program and the fake user-account service, and the campaign manager matches a
// vCard file against what the sync stored, for a preview and for the import itself.
using Fake = FakeUserAccountService;

namespace {

const QString kPhone = QStringLiteral("989121234567");

} // namespace

class TestPhoneImportBridge : public QObject
{
    Q_OBJECT

private slots:
    void matchesThroughTheBridge();
};

void TestPhoneImportBridge::matchesThroughTheBridge()
{
    BridgeService service;
    QVERIFY(service.setUp());
    // Paging follows start_id: an empty one gets two users and the next id "p2", and any other
    // value gets the last user with has_continue false. The second user has an empty phone, so it
    // is stored but can match no number.
    service.fake->setMethodHandler(QStringLiteral("getContacts"), [](const Fake::Recorded &r, const QString &) {
        auto user = [](const char *guid, const char *name, const char *phone) {
            return QJsonObject{{QStringLiteral("user_guid"), QString::fromLatin1(guid)},
                               {QStringLiteral("first_name"), QString::fromUtf8(name)},
                               {QStringLiteral("phone"), QString::fromLatin1(phone)}};
        };
        if (r.input.value(QStringLiteral("start_id")).toString().isEmpty())
            return Fake::answer(
                QStringLiteral("OK"),
                {{QStringLiteral("users"), QJsonArray{user("u0aaa", "علی", "989121111111"), user("u0bbb", "سارا", "")}},
                 {QStringLiteral("next_start_id"), QStringLiteral("p2")},
                 {QStringLiteral("has_continue"), true}});
        return Fake::answer(QStringLiteral("OK"),
                            {{QStringLiteral("users"), QJsonArray{user("u0ccc", "رضا", "989123333333")}},
                             {QStringLiteral("has_continue"), false}});
    });

    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.accounts->saveUserAccount(QStringLiteral("me"), QStringLiteral("+") + kPhone)[QStringLiteral("id")]
            .toInteger();
    QVERIFY(id > 0);
    f.accounts->setCampaignManager(f.manager.get());

    BridgeProcess bridge(service.environment());
    QVERIFY(bridge.started());
    QVERIFY(bridge.signIn(id, kPhone, service.path(QStringLiteral("sessions/rubika_user_1.json"))));
    ProcessBridgeLink link(&bridge);
    // The sign-in above went straight to the bridge, so the test itself marks the account as live,
    // with generation 1, before the registry uses the link.
    link.live.insert(id);
    link.generations.insert(id, 1);
    f.accounts->setBridgeLink(&link);

    // A vCard 3.0 export: two numbers on the service, one not, one twice.
    const QString path = f.env.writeFile(
        QStringLiteral("contacts.vcf"),
        QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ali K\r\nTEL;TYPE=CELL:0912 111 1111\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rahimi;Reza;;;\r\nitem1.TEL:+98 912 333 3333\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nTEL:09125555555\r\nTEL:9121111111\r\nEND:VCARD\r\n"));

    // The preview waits for the sync the registry starts, then counts against what it stored.
    QSignalSpy preview(f.accounts.get(), &AccountManager::phoneContactsPreviewReady);
    QVERIFY(f.accounts->preparePhoneContactsPreview(id, path));
    for (int page = 0; page < 2; ++page) {
        const QJsonObject result = bridge.waitFor(QStringLiteral("contacts_result"));
        QVERIFY2(!result.isEmpty(), "no contacts page came from the bridge");
        f.accounts->handleContactsPage(id, result.value(QStringLiteral("resultJson")).toString());
        // Both users of the first page count here, including the one without a phone. Waiting for
        // them shows that this page is stored before the next one is handed over.
        if (page == 0)
            QTRY_COMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM personal_contact_cache")).toInt(), 2);
    }
    QTRY_COMPARE(preview.count(), 1);
    const QJsonObject counts = preview.first().at(2).value<QJsonObject>();
    QCOMPARE(counts.value(QStringLiteral("ok")).toBool(), true);
    // The file holds four numbers. 0912 111 1111 and +98 912 333 3333 match, 09125555555 does not,
    // and 9121111111 is the first number in another form, so it is the duplicate: 2 + 1 + 1 = 4.
    QCOMPARE(counts.value(QStringLiteral("total")).toInt(), 4);
    QCOMPARE(counts.value(QStringLiteral("matched")).toInt(), 2);
    QCOMPARE(counts.value(QStringLiteral("unmatched")).toInt(), 1);
    QCOMPARE(counts.value(QStringLiteral("duplicates")).toInt(), 1);

    // The import from the synced book, relayed by the registry.
    QSignalSpy finished(f.accounts.get(), &AccountManager::phoneContactsImportFinished);
    QVERIFY(f.accounts->importPhoneContactsToCampaignFromCache(id, path, QStringLiteral("vcf")));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toBool(), true);
    QCOMPARE(finished.first().at(3).toInt(), 2);
    // The names come from the vCard, not from the service: FN is taken as it stands, and
    // "Rahimi;Reza" in N becomes "Reza Rahimi". The phone gains a plus sign, the chat id is the
    // user guid, and the segment is the "vcf" passed to the import.
    QCOMPARE(f.rows(QStringLiteral(
                 "SELECT c.name,c.phone,c.chat_id,c.segment,e.account_id,e.status FROM campaign_contacts c "
                 "JOIN contact_endpoints e ON e.contact_id=c.id ORDER BY c.id")),
             (QStringList{QStringLiteral("Ali K|+989121111111|u0aaa|vcf|%1|active").arg(id),
                          QStringLiteral("Reza Rahimi|+989123333333|u0ccc|vcf|%1|active").arg(id)}));

    bridge.send(BridgeProcess::command(QStringLiteral("shutdown")));
    QVERIFY(bridge.waitForExit());
}

QTEST_GUILESS_MAIN(TestPhoneImportBridge)
#include "tst_phoneimportbridge.moc"
