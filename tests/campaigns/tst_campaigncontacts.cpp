/*
 * Exercises the contact book of the campaign manager against a real database: how phone texts
 * become a canonical number and a ten-digit match key, how a new contact merges into an existing
 * row, and what deletion and unsubscribing do to the rows that refer to a contact. The database
 * tests open their own CampaignFixture, act through the manager or CampaignContacts, then read the
 * tables back with plain SQL, so they check stored state as well as the returned JSON. Time comes
 * from the fixture's clock, which stands still until a test advances it, so timestamps can be
 * compared exactly. Tests about a send in progress set the pump's send fields by hand; nothing is
 * really sent. Audit rows and the dataChanged signal are checked beside the data, because a
 * refused call must leave both untouched.
 */
#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"
#include "campaigns/campaignphone.h"
#include "phones/phonenumber.h"
#include "phones/phoneoracle.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// These texts are compared with the manager's whole failure object, so a change of wording there,
// even of punctuation, has to be repeated here.
const QString kTwoContacts =
    QStringLiteral("شماره و chat_id به دو مخاطب متفاوت تعلق دارند؛ ابتدا رکوردها را یکپارچه کنید.");
const QString kNameAndReach = QStringLiteral("نام و حداقل یکی از شماره یا chat_id الزامی است.");
const QString kBadPhone = QStringLiteral("قالب شماره موبایل معتبر نیست.");

// Moves each digit into the block that starts at zero by keeping its distance from ASCII '0': with
// zero 0x06F0, '7' is 7 places on and becomes 0x06F7. The input has to hold ASCII digits, since
// isDigit also accepts other scripts, for which the subtraction would give a wrong offset. Passing
// u'0' returns the text unchanged.
QString persianDigits(const QString &ascii, char16_t zero)
{
    QString out = ascii;
    for (QChar &c : out) {
        if (c.isDigit())
            c = QChar(char16_t(zero + (c.unicode() - u'0')));
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
// table for the test of the same name. The class has no fields, so no test depends on what another
// one left behind.
class TestCampaignContacts : public QObject
{
    Q_OBJECT

private slots:
    void phoneTexts_data();
    void phoneTexts();
    void iranianNumbersAgreeWithThePhoneLibrary();

    void contactRules_data();
    void contactRules();
    void mergeByPhoneThenChatId();
    void mergeReplacesNameSegmentTagsKeepsTheRest();
    void phoneOfOneAndChatIdOfAnotherChangeNothing();
    void duplicatePhonesInTheBookBlockLaterWrites();
    void suppressedContactStaysSuppressedThroughAMerge();

    void deletionRespectsActiveCampaigns();
    void deletionTakesWhatHangsOff();
    void sendInFlightBlocksDeletion();
    void deleteAll();
    void cancelledDeleteKeepsWhatItHadNotReached();
    void workerDeleteAnswersAsTheCall();

    void campaignFlagSkipsSuppressed();
    void unsubscribeStopsWaitingRowsOnly();
    void unsubscribeOfNoContactWritesNothing();
    void unsubscribeOfTheSendInFlightFreesThePump();
    void findByChatIdNeedsExactlyOne();
};

// An empty canonical form together with an empty key means the text is refused. For an accepted
// number the key is the last ten digits of the canonical form, so +989121234567 gives 9121234567
// whichever way it was typed.
void TestCampaignContacts::phoneTexts_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("matchKey");
    QTest::newRow("09 in groups") << "0912 123 4567"
                                  << "+989121234567"
                                  << "9121234567";
    QTest::newRow("persian digits") << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷") << "+989121234567"
                                    << "9121234567";
    QTest::newRow("arabic-indic digits") << QStringLiteral("٠٩١٢١٢٣٤٥٦٧") << "+989121234567"
                                         << "9121234567";
    // The 00 prefix counts as a plus sign even when it sits inside brackets and is split from the
    // country code by a space.
    QTest::newRow("(00 98) with dashes") << "(00 98) 912-123-4567"
                                         << "+989121234567"
                                         << "9121234567";
    // Twelve digits starting with 98 are read as carrying the country code although there is no
    // plus sign.
    QTest::newRow("98 prefix") << "98 9121234567"
                               << "+989121234567"
                               << "9121234567";
    // With neither trunk zero nor country code, ten digits are taken as a national number and get
    // +98 in front.
    QTest::newRow("ten digits") << "9121234567"
                                << "+989121234567"
                                << "9121234567";
    // The key has a fixed length, not the length of the national number plus a country code:
    // +14155550100 has eleven digits, and dropping the leading 1 leaves 4155550100.
    QTest::newRow("+1 in groups") << "+1 415 555 0100"
                                  << "+14155550100"
                                  << "4155550100";
    QTest::newRow("00 44") << "00 44 20 7946 0958"
                           << "+442079460958"
                           << "2079460958";
    // The trunk zero gives way to the country code, so 02188887777 becomes +982188887777.
    // Landlines pass just as mobile numbers do.
    QTest::newRow("021 landline") << "021-8888-7777"
                                  << "+982188887777"
                                  << "2188887777";
    // One digit short of a national number, so there is neither a canonical form nor a key. A
    // shorter key could otherwise match the wrong contact.
    QTest::newRow("nine digits") << "912 123 456"
                                 << ""
                                 << "";
    QTest::newRow("dots") << "0912.123.4567"
                          << "+989121234567"
                          << "9121234567";
    QTest::newRow("tab and newline") << "0912\t123\n4567"
                                     << "+989121234567"
                                     << "9121234567";
    // A letter is no digit: the number is refused, not read from the digits around it.
    QTest::newRow("letters refuse the number") << "0912abc4567"
                                               << ""
                                               << "";
    // A lone trunk zero is no number, not "+98".
    QTest::newRow("lone zero") << "0"
                               << ""
                               << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

// Both functions receive the raw text, which shows that phoneMatchKey does not need its caller to
// normalize first.
void TestCampaignContacts::phoneTexts()
{
    QFETCH(QString, input);
    QFETCH(QString, canonical);
    QFETCH(QString, matchKey);
    QCOMPARE(CampaignPhone::normalizeCampaignPhone(input), canonical);
    QCOMPARE(CampaignPhone::phoneMatchKey(input), matchKey);
}

// Mobile numbers as people in Iran write them, in the three digit scripts: the canonical form,
// which is also the stored one, equals the library's E.164 reading.
void TestCampaignContacts::iranianNumbersAgreeWithThePhoneLibrary()
{
    // The fixed seed yields the same numbers on each run, so a failure can be repeated.
    QRandomGenerator random(27);
    const QStringList operators{"912", "935", "901", "990", "921", "939"};
    int compared = 0;
    for (int i = 0; i < 40; ++i) {
        // The upper bound of bounded is exclusive, so the random part runs from 1000000 to 9999998
        // and has seven digits every time. With the three-digit prefix that makes ten, which the
        // left(3) and mid(3) splits below rely on. The index wraps around the six prefixes: i = 7
        // uses "935" again.
        const QString national = operators.at(i % operators.size()) + QString::number(random.bounded(1000000, 9999999));
        // For 9121234567 the five forms are 09121234567, +98 912 1234567, 0098-9121234567,
        // 989121234567 and (0912) 1234567.
        const QStringList forms{QLatin1Char('0') + national,
                                QStringLiteral("+98 ") + national.left(3) + QLatin1Char(' ') + national.mid(3),
                                QStringLiteral("0098-") + national, QStringLiteral("98") + national,
                                QStringLiteral("(0") + national.left(3) + QStringLiteral(") ") + national.mid(3)};
        for (const QString &form : forms) {
            // The three zeros start the ASCII, the Persian and the Arabic-Indic digits. Plus
            // signs, brackets and spaces stay as they are, so just the digits differ between the
            // rounds.
            for (const char16_t zero : {u'0', char16_t(0x06F0), char16_t(0x0660)}) {
                const QString written = persianDigits(form, zero);
                const QString oracle = QString::fromStdString(phoneOracleE164(written.toStdString()));
                // Without this check, a number that both the library and normalizeCampaignPhone
                // refuse would compare as two equal empty strings and pass.
                QVERIFY2(!oracle.isEmpty(), qPrintable(written));
                QCOMPARE(CampaignPhone::normalizeCampaignPhone(written), oracle);
                // The library's result is "+98" and ten digits, so its last ten characters are the
                // national number, the same value the match key should have.
                QCOMPARE(CampaignPhone::phoneMatchKey(written), oracle.right(10));
                ++compared;
            }
        }
    }
    // 40 numbers in 5 forms and 3 scripts make 600 comparisons. The count fails the test if a loop
    // is shortened or skipped by a later edit.
    QCOMPARE(compared, 40 * 5 * 3);
}

// A filled error column marks a row that must be refused, and its storedPhone is then not looked
// at. With an empty error, storedPhone is what the phone column has to contain.
void TestCampaignContacts::contactRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("storedPhone");
    // The name is judged after trimming, so blanks count as no name, and a valid phone does not
    // make up for it.
    QTest::newRow("spaces for a name") << "   "
                                       << "09121234567"
                                       << "" << kNameAndReach << "";
    // A phone text made of separators alone counts as not given. The expected error is therefore
    // the one about missing details, not the one about a malformed number.
    QTest::newRow("separators only, no chat id") << "Ali"
                                                 << " - ( ) "
                                                 << "" << kNameAndReach << "";
    // A chat id is enough without a phone. The blanks around it check that it is stored trimmed.
    QTest::newRow("chat id alone") << "Ali"
                                   << ""
                                   << " u0abc "
                                   << ""
                                   << "";
    // Every form the phone-file reader takes, the contact book takes too, and stores the same.
    const auto stored = [](const char *tag, const QString &phone, const QString &e164) {
        QTest::newRow(tag) << "Ali" << phone << ""
                           << "" << e164;
    };
    stored("landline stored", "021-8888-7777", "+982188887777");
    stored("landline, area code in brackets", "(021) 88887777", "+982188887777");
    stored("landline in groups", "021 8888 7777", "+982188887777");
    stored("dots stored", "0912.123.4567", "+989121234567");
    stored("persian digits stored", QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷"), "+989121234567");
    // U+00A0 and U+2009 look like ordinary spaces but are different characters, so a filter that
    // knows just the ASCII space would fail here.
    stored("no-break and thin spaces", QStringLiteral("0912\u00A0123\u20094567"), "+989121234567");
    stored("en dashes", QStringLiteral("0912–123–4567"), "+989121234567");
    stored("slashes", "0912/123/4567", "+989121234567");
    // The marks U+200F and U+200E are invisible and tend to come along when text is copied from a
    // right-to-left line. They are dropped, not treated as letters that would refuse the number.
    stored("direction marks of a right-to-left line", QStringLiteral("\u200F۰۹۱۲ ۱۲۳ ۴۵۶۷\u200E"), "+989121234567");
    stored("isolates", QStringLiteral("\u2066+98 912 123 4567\u2069"), "+989121234567");
    stored("embedding", QStringLiteral("\u202B09121234567\u202C"), "+989121234567");
    stored("full-width digits", QStringLiteral("０９１２１２３４５６７"), "+989121234567");
    stored("tel prefix", "tel:+989121234567", "+989121234567");
    stored("persian label", QStringLiteral("موبایل: ۰۹۱۲۱۲۳۴۵۶۷"), "+989121234567");
    // The zero in brackets is dialled inside the country only. Kept, it would give +9809121234567,
    // which is one digit too long.
    stored("trunk zero after the country code", "+98 (0) 912 123 4567", "+989121234567");
    stored("foreign", "00 44 20 7946 0958", "+442079460958");
    // The digits of the extension must not run into the number: the stored value ends in 4567, not
    // in 456712.
    stored("extension set aside", "+98 912 123 4567 ext. 12", "+989121234567");
    // A number that cannot exist is refused, with why.
    const auto impossible = [](const char *tag, const QString &phone, Phones::Refusal refusal) {
        // The expected text is the general phone message, a space, and the reason taken from
        // Phones::refusalText, so rewording a reason there needs no change in this table.
        QTest::newRow(tag) << "Ali" << phone << "" << kBadPhone + QLatin1Char(' ') + Phones::refusalText(refusal) << "";
    };
    impossible("nine digits refused", "912 123 456", Phones::Refusal::ImpossibleLength);
    // This row and the next hold the same nine national digits, 912345678, but expect different
    // refusals: after +98 the length is impossible, while behind a trunk zero it is a number that
    // does not exist.
    impossible("one digit short after +98", "+98912345678", Phones::Refusal::ImpossibleLength);
    impossible("one digit short", "0912345678", Phones::Refusal::NoSuchNumber);
    impossible("letters", "0912abc4567", Phones::Refusal::NotANumber);
    // Also beside a chat id: the number is not dropped silently.
    QTest::newRow("refused beside a chat id")
        << "Ali"
        << "0912345678"
        << "u0ali" << kBadPhone + QLatin1Char(' ') + Phones::refusalText(Phones::Refusal::NoSuchNumber) << "";
}

// One body serves both kinds of row: refused input ends in the early return, accepted input goes
// on to the stored columns, the audit row and the signal.
void TestCampaignContacts::contactRules()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QString, chatId);
    QFETCH(QString, error);
    QFETCH(QString, storedPhone);
    CampaignFixture f;
    QVERIFY(f.open());
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The segment is passed with blanks around it in every row, so each accepted row also checks
    // that it is stored as "vip".
    const QJsonObject result = f.manager->addContact(name, phone, chatId, QStringLiteral(" vip "), QString());
    if (!error.isEmpty()) {
        QCOMPARE(result, CampaignResult::failure(error));
        // A refusal must come before the first write: no contact, no audit row and no dataChanged
        // may result from it.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
        QCOMPARE(changed.count(), 0);
        return;
    }
    QVERIFY(result.value("ok").toBool());
    QCOMPARE(result.value("updated").toBool(), false);
    // The clock has not been advanced since the call, so this is exactly the stamp the manager
    // used for created_at and updated_at.
    const QString now = CampaignTime::isoUtc(f.clock.nowMs());
    // rows() joins the columns of a record with a bar. The empty place after vip is source_key,
    // which addContact leaves blank, and the two zeros show that a new contact is neither
    // suppressed nor enabled for campaigns.
    QCOMPARE(f.rows(QStringLiteral("SELECT name,phone,chat_id,segment,source_key,suppressed,campaign_enabled,"
                                   "created_at,updated_at FROM campaign_contacts WHERE id=?"),
                    {result.value("id").toInteger()}),
             QStringList{name.trimmed() + "|" + storedPhone + "|" + chatId.trimmed() + "|vip||0|0|" + now + "|" + now});
    // Creating a contact belongs to no campaign, which the audit table records as campaign_id 0.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,contact_id,action,detail FROM campaign_audit")),
             QStringList{"0|" + QString::number(result.value("id").toInteger()) + "|contact_created|contact created"});
    QCOMPARE(changed.count(), 1);
}

void TestCampaignContacts::mergeByPhoneThenChatId()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const QJsonObject first = f.manager->addContact("Ali", "0912 123 4567", "", "", "");
    QVERIFY(first.value("ok").toBool());
    f.clock.advanceMs(1000);
    // The spelling differs from the first call but normalizes to the same +989121234567, so this
    // updates the first row and adds the chat id it did not have yet.
    const QJsonObject second = f.manager->addContact("Ali B.", "+98 912 123 4567", "u0ali", "", "");
    QCOMPARE(second.value("ok").toBool(), true);
    QCOMPARE(second.value("updated").toBool(), true);
    QCOMPARE(second.value("id"), first.value("id"));
    // Found again by the chat id alone.
    const QJsonObject third = f.manager->addContactFromSource("Ali C.", "", "u0ali", "", "", "personal_inbox");
    QCOMPARE(third.value("id"), first.value("id"));
    // One row is left after three calls. It still has its phone although the last call passed
    // none, and it took the source from that call.
    QCOMPARE(f.rows(QStringLiteral("SELECT name,phone,chat_id,source_key FROM campaign_contacts")),
             QStringList{"Ali C.|+989121234567|u0ali|personal_inbox"});
    QCOMPARE(f.rows(QStringLiteral("SELECT action FROM campaign_audit ORDER BY id")),
             (QStringList{"contact_created", "contact_updated", "contact_updated"}));
}

// A merge treats empty values in two ways: an empty segment or tag list overwrites what was
// stored, while an empty phone or a missing source leaves the old value alone. Callers that want
// to keep the segment and tags have to pass them again.
void TestCampaignContacts::mergeReplacesNameSegmentTagsKeepsTheRest()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const QJsonObject first =
        f.manager->addContactFromSource("Sara", "09121234567", "u0sara", "vip", "a,b", "managed_group");
    const QString created = CampaignTime::isoUtc(f.clock.nowMs());
    // Moving the clock by five seconds makes the two timestamps differ, so the comparison below
    // can tell a kept created_at from a renewed one.
    f.clock.advanceMs(5000);
    const QJsonObject merged = f.manager->addContact(" Sara K ", "", "u0sara", "", "");
    QCOMPARE(merged.value("updated").toBool(), true);
    QCOMPARE(f.rows(QStringLiteral("SELECT name,phone,chat_id,segment,tags,source_key,created_at,updated_at "
                                   "FROM campaign_contacts WHERE id=?"),
                    {first.value("id").toInteger()}),
             QStringList{"Sara K|+989121234567|u0sara|||managed_group|" + created + "|" +
                         CampaignTime::isoUtc(f.clock.nowMs())});
}

// When the phone leads to one contact and the chat id to another, neither is preferred and the
// write is refused, because choosing one would mix the details of two people.
void TestCampaignContacts::phoneOfOneAndChatIdOfAnotherChangeNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.manager->addContact("A", "09121111111", "", "", "");
    f.manager->addContact("B", "", "u0b", "", "");
    // Selecting every column means that even a touched updated_at would show up as a change.
    const QStringList before = f.rows(QStringLiteral("SELECT * FROM campaign_contacts ORDER BY id"));
    const int audits = f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt();
    QCOMPARE(f.manager->addContact("AB", "09121111111", "u0b", "", ""), CampaignResult::failure(kTwoContacts));
    QCOMPARE(f.rows(QStringLiteral("SELECT * FROM campaign_contacts ORDER BY id")), before);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), audits);
}

void TestCampaignContacts::duplicatePhonesInTheBookBlockLaterWrites()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // As an import that matches by chat id alone may leave them.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id) VALUES"
                                  "('X','+989121111111','u0x'),('Y','+989121111111','u0y')")));
    // The phone alone matches both rows here, so the message about two contacts also covers
    // duplicates of one identifier. The call neither picks the first match nor adds a third row.
    QCOMPARE(f.manager->addContact("Z", "09121111111", "", "", ""), CampaignResult::failure(kTwoContacts));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 2);
}

// Adding a person again must not undo their opt-out. The merge still works on the row, as the new
// chat id shows, but suppressed stays 1 and campaign_enabled stays 0.
void TestCampaignContacts::suppressedContactStaysSuppressedThroughAMerge()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.manager->addContact("Reza", "09121234567", "", "", "").value("id").toInteger();
    QVERIFY(f.manager->unsubscribeContact(id));
    const QJsonObject again = f.manager->addContact("Reza", "+989121234567", "u0reza", "", "");
    QCOMPARE(again.value("id").toInteger(), id);
    QCOMPARE(f.rows(QStringLiteral("SELECT suppressed,campaign_enabled,chat_id FROM campaign_contacts")),
             QStringList{"1|0|u0reza"});
}

// A paused campaign still counts as active, because it may go on and would then need the contact
// of its waiting row.
void TestCampaignContacts::deletionRespectsActiveCampaigns()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    const qint64 paused = f.addCampaign(QStringLiteral("paused"));
    const qint64 row = f.addQueueRow(paused, QStringLiteral("pending"), id);
    QVERIFY(!f.manager->deleteContactPermanently(id));
    // One contact held by an active campaign is enough to refuse the deletion of all; the count
    // that follows shows that nothing was removed.
    QVERIFY(!f.manager->deleteAllContactsPermanently().value("ok").toBool());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 1);
    // Once that campaign is over, its rows go with the contact.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='completed' WHERE id=?"), {paused}));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?, 'failed')"), {row}));
    // The spy starts after the refused calls and the setup, so its count of one belongs to the
    // successful deletion.
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QVERIFY(f.manager->deleteContactPermanently(id));
    QCOMPARE(changed.count(), 1);
    // Counts cannot be negative, so a sum of zero proves that all three tables are empty.
    QCOMPARE(f.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM campaign_queue)+(SELECT COUNT(*) FROM "
                                     "delivery_attempts)+(SELECT COUNT(*) FROM campaign_contacts)"))
                 .toInt(),
             0);
    // An id that is already gone and the id 0 are both answered with false, not with a silent
    // success.
    QVERIFY(!f.manager->deleteContactPermanently(id));
    QVERIFY(!f.manager->deleteContactPermanently(0));
}

void TestCampaignContacts::deletionTakesWhatHangsOff()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // The contact called Keep gets the same rows as the one to be deleted. It is the control that
    // shows a delete without its contact condition.
    const qint64 keep = f.manager->addContact("Keep", "09121111111", "u0keep", "", "").value("id").toInteger();
    const qint64 gone = f.manager->addContact("Gone", "09122222222", "u0gone", "", "").value("id").toInteger();
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("bot"));
    // A draft campaign lists the contact in its audience but does not hold it back, unlike the
    // paused campaign with a queue row in the test above.
    const qint64 draft = f.addCampaign(QStringLiteral("draft"));
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    QVERIFY(f.manager->addContactsToGroup(group, {keep, gone}).value("ok").toBool());
    for (const qint64 id : {keep, gone}) {
        QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id) VALUES(?,?)"),
                       {draft, id}));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id) "
                                      "VALUES(?,?,'b0x')"),
                       {id, account}));
        QVERIFY(
            f.exec(QStringLiteral("INSERT INTO bot_route_registry(account_id,contact_id,chat_id) VALUES(?,?,'b0x')"),
                   {account, id}));
    }
    QVERIFY(CampaignAudit::write(f.manager->context(), draft, gone, QStringLiteral("queued"), QStringLiteral("first")));
    QVERIFY(f.manager->deleteContactPermanently(gone));
    // A table name cannot be a bound SQL parameter, so it is put into the text with arg, while the
    // contact id is bound.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE contact_id=?");
    for (const char *table : {"campaign_audience_members", "contact_endpoints", "bot_route_registry",
                              "campaign_contact_group_members", "campaign_audit"}) {
        // For campaign_audit the zero means that the rows were cut loose from the contact, not
        // removed. The single row left for the kept contact is the record of its creation.
        QCOMPARE(f.scalar(count.arg(QLatin1String(table)), {gone}).toInt(), 0);
        QCOMPARE(f.scalar(count.arg(QLatin1String(table)), {keep}).toInt(), 1);
    }
    // The audit rows stay, without the contact.
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id,action,detail FROM campaign_audit WHERE campaign_id=?"), {draft}),
             QStringList{"0|queued|contact_deleted"});
    // The action stays contact_created while the detail of the deleted contact's row is replaced,
    // so the history keeps what happened but no longer says to whom.
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id,detail FROM campaign_audit WHERE action='contact_created' "
                                   "ORDER BY id")),
             (QStringList{QString::number(keep) + "|contact created", "0|contact_deleted"}));
}

void TestCampaignContacts::sendInFlightBlocksDeletion()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    const qint64 other = f.manager->addContact("B", "09122222222", "", "", "").value("id").toInteger();
    // This is a reference to the pump's own send state, so setting the two fields puts the manager
    // in the middle of a send to the first contact.
    SequentialSend &delivery = f.manager->run().pump().send();
    delivery.sendInFlight = true;
    delivery.currentContactId = id;
    QVERIFY(!f.manager->deleteContactPermanently(id));
    QCOMPARE(f.manager->deleteAllContactsPermanently(),
             CampaignResult::failure(
                 QStringLiteral("در حال ارسال یک مخاطب هستیم؛ ابتدا ارسال را متوقف کنید و دوباره تلاش کنید.")));
    // The block on a single deletion covers just the contact being sent to; another contact can go
    // while the send is running. Deleting all is refused since it would include the current one.
    QVERIFY(f.manager->deleteContactPermanently(other));
}

// Stopped after its first batch, the deletion of every contact has taken that batch whole (the
// contacts with their queue rows, attempts, memberships and audit links) and left every other
// contact as it was, with all that hangs off it.
void TestCampaignContacts::cancelledDeleteKeepsWhatItHadNotReached()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 done = f.addCampaign(QStringLiteral("completed"));
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    QList<qint64> ids;
    for (int i = 0; i < 30; ++i) {
        // Adding i to 1000000 keeps the phone at eleven digits and makes it unique, for example
        // 09121000003 for i = 3. Equal phones would merge, and there would be fewer than 30
        // contacts.
        const qint64 id = f.manager
                              ->addContact(QStringLiteral("C%1").arg(i), QStringLiteral("0912%1").arg(1000000 + i),
                                           QString(), QString(), QString())
                              .value("id")
                              .toInteger();
        const qint64 row = f.addQueueRow(done, QStringLiteral("sent"), id);
        QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?, 'sent')"), {row}));
        ids.append(id);
    }
    QVERIFY(f.manager->addAllContactsToGroup(group).value("ok").toBool());
    // Gives one line per contact with the number of its queue rows, attempts, memberships and
    // audit rows. Comparing these lines before and after shows a lost dependent row even if the
    // contact itself survived.
    const QString untouched =
        QStringLiteral("SELECT c.id,c.name,(SELECT COUNT(*) FROM campaign_queue q WHERE q.contact_id=c.id),"
                       "(SELECT COUNT(*) FROM delivery_attempts a JOIN campaign_queue q ON q.id=a.queue_id "
                       "WHERE q.contact_id=c.id),(SELECT COUNT(*) FROM campaign_contact_group_members m "
                       "WHERE m.contact_id=c.id),(SELECT COUNT(*) FROM campaign_audit a WHERE a.contact_id=c.id) "
                       "FROM campaign_contacts c WHERE c.id>? ORDER BY c.id");
    // ids.at(9) is the tenth contact, the last one of a batch of ten, so the query covers the 20
    // behind it. This relies on contacts being deleted in rising id order.
    const QStringList rest = f.rows(untouched, {ids.at(9)});
    QCOMPARE(rest.size(), 20);

    // The progress callback sets this flag after the first batch, and the deletion looks at it
    // before it begins the next. Both the flag and the callback are optional, as the second run
    // below passes neither.
    std::atomic<bool> stop{false};
    QList<qint64> seen;
    CampaignContacts contacts(f.manager->context());
    const QJsonObject result = contacts.deleteAllInBatches(10, &stop, [&](qint64 deleted, qint64 total) {
        seen.append(deleted);
        QCOMPARE(total, 30);
        stop = true;
    });
    // A single entry proves that the callback came once per batch, not once per contact, and that
    // no second batch was started.
    QCOMPARE(seen, QList<qint64>{10});
    QCOMPARE(result.value("ok").toBool(), false);
    QCOMPARE(result.value("cancelled").toBool(), true);
    QCOMPARE(result.value("deleted").toInt(), 10);
    QCOMPARE(result.value("remaining").toInt(), 20);
    // The counts inside the message are written in Persian digits, while the deleted and remaining
    // fields hold plain numbers.
    QCOMPARE(result.value("error").toString(), QStringLiteral("حذف لغو شد؛ ۱۰ مخاطب حذف شد و ۲۰ مخاطب باقی ماند."));
    QCOMPARE(f.rows(untouched, {ids.at(9)}), rest);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE id<=?"), {ids.at(9)}).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE contact_id<=?"), {ids.at(9)}).toInt(),
             0);
    // These counts do not join the contacts, so attempts or memberships left behind by a deleted
    // contact would raise them above 20.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 20);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contact_group_members")).toInt(), 20);
    // Each contact had one audit row, from its creation, so a batch of ten leaves ten rows marked
    // as deleted.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE detail='contact_deleted'")).toInt(),
             10);

    // Run again to its end, it takes the rest.
    QCOMPARE(contacts.deleteAllInBatches(10, nullptr, {}), (QJsonObject{{"ok", true}, {"deleted", 20}}));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE contact_id<>0")).toInt(), 0);
}

// The window's deletion runs on a worker and answers as the call does, once.
void TestCampaignContacts::workerDeleteAnswersAsTheCall()
{
    CampaignFixture f;
    QVERIFY(f.open());
    for (int i = 0; i < 25; ++i)
        QVERIFY(f.manager
                    ->addContact(QStringLiteral("W%1").arg(i), QString(), QStringLiteral("u0w%1").arg(i), QString(),
                                 QString())
                    .value("ok")
                    .toBool());
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The call returns as soon as the work is started; the number of deleted contacts comes later
    // with contactWorkFinished.
    QCOMPARE(f.manager->startDeleteAllContacts(), (QJsonObject{{"ok", true}, {"started", true}}));
    QCOMPARE(f.manager->contactWorkKind(), QStringLiteral("delete"));
    // wait runs the event loop, which a signal coming from the worker needs in order to be
    // delivered. The 60 seconds are an upper limit, not a delay.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("delete"));
    QCOMPARE(finished.first().at(1).toJsonObject(), (QJsonObject{{"ok", true}, {"deleted", 25}}));
    // The 25 deletions are announced together by one dataChanged, so a listener reloads once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
    // A send in flight refuses it before it starts, as it refuses the call.
    f.manager->run().pump().send().sendInFlight = true;
    QCOMPARE(f.manager->startDeleteAllContacts(),
             CampaignResult::failure(
                 QStringLiteral("در حال ارسال یک مخاطب هستیم؛ ابتدا ارسال را متوقف کنید و دوباره تلاش کنید.")));
}

void TestCampaignContacts::deleteAll()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // An empty book is a success with zero deleted, not an error.
    QCOMPARE(f.manager->deleteAllContactsPermanently(), (QJsonObject{{"ok", true}, {"deleted", 0}}));
    const qint64 a = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    f.manager->addContact("B", "", "u0b", "", "");
    const qint64 done = f.addCampaign(QStringLiteral("completed"));
    const qint64 row = f.addQueueRow(done, QStringLiteral("sent"), a);
    QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?, 'sent')"), {row}));
    const qint64 group = f.manager->createContactGroup(QStringLiteral("g")).value("id").toInteger();
    QVERIFY(f.manager->addAllContactsToGroup(group).value("ok").toBool());
    QCOMPARE(f.manager->deleteAllContactsPermanently(), (QJsonObject{{"ok", true}, {"deleted", 2}}));
    // The campaign is completed and so does not block the call, but its queue row and attempt go
    // with the contact. The group loses its members and stays itself.
    QCOMPARE(f.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM campaign_queue)+(SELECT COUNT(*) FROM "
                                     "delivery_attempts)+(SELECT COUNT(*) FROM campaign_contact_group_members)"))
                 .toInt(),
             0);
    // Campaigns, groups and the audit trail stay.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contact_groups")).toInt(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE contact_id<>0")).toInt(), 0);
    // Two rows for two contacts: the creation records stay, with their contact id set to 0 and
    // their detail replaced.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE detail='contact_deleted'")).toInt(), 2);
}

void TestCampaignContacts::campaignFlagSkipsSuppressed()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 a = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    QCOMPARE(f.manager->setContactCampaignEnabled(a, true),
             (QJsonObject{{"ok", true}, {"contact_id", a}, {"campaign_enabled", true}}));
    QCOMPARE(f.scalar(QStringLiteral("SELECT campaign_enabled FROM campaign_contacts")).toInt(), 1);
    QVERIFY(f.manager->unsubscribeContact(a));
    const QString refused = QStringLiteral("مخاطب پیدا نشد یا در فهرست مسدودشده قرار دارد.");
    // A suppressed contact and an unknown id such as 999 get the same answer, whereas the id 0 is
    // reported as invalid. A caller cannot tell the first two apart by the message.
    QCOMPARE(f.manager->setContactCampaignEnabled(a, true), CampaignResult::failure(refused));
    QCOMPARE(f.manager->setContactCampaignEnabled(999, true), CampaignResult::failure(refused));
    QCOMPARE(f.manager->setContactCampaignEnabled(0, true),
             CampaignResult::failure(QStringLiteral("شناسه مخاطب نامعتبر است.")));
}

void TestCampaignContacts::unsubscribeStopsWaitingRowsOnly()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 a = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    const qint64 b = f.manager->addContact("B", "09122222222", "", "", "").value("id").toInteger();
    const qint64 one = f.addCampaign(QStringLiteral("running"));
    const qint64 two = f.addCampaign(QStringLiteral("draft"));
    // The four rows cover the cases: pending and retry are still waiting, sent is finished, and
    // the last belongs to another contact. The campaigns differ in status as well, so the effect
    // is seen to reach beyond the running one.
    f.addQueueRow(one, QStringLiteral("pending"), a);
    f.addQueueRow(one, QStringLiteral("sent"), a);
    f.addQueueRow(two, QStringLiteral("retry"), a);
    f.addQueueRow(one, QStringLiteral("pending"), b);
    for (const qint64 campaign : {one, two})
        QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,selection_source) "
                                      "VALUES(?,?,'operator')"),
                       {campaign, a}));
    // The flag is switched on first, so the 0 read at the end is the work of unsubscribing and not
    // the default of a new contact.
    QVERIFY(f.manager->setContactCampaignEnabled(a, true).value("ok").toBool());
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QVERIFY(f.manager->unsubscribeContact(a, QStringLiteral("asked")));
    QCOMPARE(changed.count(), 1);
    // The reason given to the call ends up in last_error of the rows it stopped. The sent row
    // keeps its status, because a delivery that took place must stay on record.
    QCOMPARE(f.rows(QStringLiteral("SELECT contact_id,status,last_error FROM campaign_queue ORDER BY id")),
             (QStringList{QString::number(a) + "|unsubscribed|asked", QString::number(a) + "|sent|",
                          QString::number(a) + "|unsubscribed|asked", QString::number(b) + "|pending|"}));
    // The audience rows are disabled, not deleted, and their source changes from operator to
    // global_revocation, which records why the contact no longer takes part.
    QCOMPARE(f.rows(QStringLiteral("SELECT enabled,selection_source FROM campaign_audience_members")),
             (QStringList{"0|global_revocation", "0|global_revocation"}));
    QCOMPARE(f.rows(QStringLiteral("SELECT suppressed,campaign_enabled FROM campaign_contacts WHERE id=?"), {a}),
             QStringList{"1|0"});
    // Suppressing again is no error and leaves a second audit row.
    QVERIFY(f.manager->unsubscribeContact(a));
    // The second call passed no reason, so its audit row holds the default text.
    QCOMPARE(
        f.rows(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='recipient_suppressed' ORDER BY id")),
        (QStringList{"asked", QStringLiteral("درخواست لغو دریافت")}));
}

void TestCampaignContacts::unsubscribeOfNoContactWritesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The book is empty, so the id 42 matches nothing. The call must notice this before it writes
    // its audit row, or the log would name a contact that never existed.
    QVERIFY(!f.manager->unsubscribeContact(42));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
    QCOMPARE(changed.count(), 0);
}

void TestCampaignContacts::unsubscribeOfTheSendInFlightFreesThePump()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 a = f.manager->addContact("A", "09121111111", "", "", "").value("id").toInteger();
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // The queue row, the attempt and the send fields set further down have to describe the same
    // request, because unsubscribing finds the rows to settle through the current send.
    const qint64 row = f.addQueueRow(campaign, QStringLiteral("sending"), a);
    QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status,request_id) VALUES(?,'sending','r1')"),
                   {row}));
    const qint64 attempt = f.scalar(QStringLiteral("SELECT MAX(id) FROM delivery_attempts")).toLongLong();
    f.manager->run().state().adoptRun(campaign, true, false);
    SequentialSend &delivery = f.manager->run().pump().send();
    delivery.sendInFlight = true;
    delivery.currentContactId = a;
    delivery.currentQueueId = row;
    delivery.currentAttemptId = attempt;
    delivery.currentRequestId = QStringLiteral("r1");
    // Checked beforehand so that an active timer at the end can be put down to the unsubscribe
    // call.
    QVERIFY(!f.manager->run().pump().timer().isActive());

    QVERIFY(f.manager->unsubscribeContact(a));
    // The request was already on its way, so nobody can say whether the message arrived. The row
    // and its attempt therefore become uncertain, not unsubscribed as a waiting row would.
    const QString uncertain = QStringLiteral("لغو دریافت هنگام درخواست ارسال؛ نتیجه باید بررسی شود");
    QCOMPARE(f.rows(QStringLiteral("SELECT status,last_error FROM campaign_queue")),
             QStringList{"uncertain|" + uncertain});
    QCOMPARE(f.rows(QStringLiteral("SELECT status,error FROM delivery_attempts")),
             QStringList{"uncertain|" + uncertain});
    // With the flag and the request id cleared, the pump is no longer tied to this request and can
    // take the next row.
    QVERIFY(!delivery.sendInFlight);
    QVERIFY(delivery.currentRequestId.isEmpty());
    QVERIFY(f.manager->run().pump().timer().isActive());
    // An interval of 0 lets the timer fire as soon as the event loop runs. The test does not
    // return to the loop before this point, so it still sees the timer armed.
    QCOMPARE(f.manager->run().pump().timer().interval(), 0);
}

void TestCampaignContacts::findByChatIdNeedsExactlyOne()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 a = f.manager->addContact("A", "", "u0a", "", "").value("id").toInteger();
    // Written by SQL because addContact would merge the second row into the first by its chat id.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contacts(name,chat_id) VALUES('X','u0x'),('Y','u0x')")));
    QCOMPARE(CampaignContacts(f.manager->context()).findByChatId(QStringLiteral("u0a")), a);
    // Two matches give 0, the same as no match, so a caller is never handed one of them by chance.
    QCOMPARE(CampaignContacts(f.manager->context()).findByChatId(QStringLiteral("u0x")), 0);
    // The lookup compares the text as it stands. addContact trims a chat id before storing it, so
    // a caller of findByChatId has to trim its own.
    QCOMPARE(CampaignContacts(f.manager->context()).findByChatId(QStringLiteral(" u0a")), 0);
    QCOMPARE(CampaignContacts(f.manager->context()).findByChatId(QString()), 0);
}

// Creates a QCoreApplication without a GUI, which is enough for the event loop that the worker
// signal and the pump's timer need. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignContacts)
#include "tst_campaigncontacts.moc"
