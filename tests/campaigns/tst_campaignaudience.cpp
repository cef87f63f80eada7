// Each campaign's audience: which contacts the selecting operations take for the connection
// modes, sources, segments and sending accounts, never a suppressed (unsubscribed) one, and
// the lock once the campaign is approved.
#include "campaignfixture.h"
#include "campaigns/campaignaudience.h"
#include "campaigns/campaignsendpolicy.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A contact book with one contact of each kind of route, and the accounts they lead to.
struct Book
{
    // Ids of the three accounts, set by the constructor so a test can turn a word of its data row
    // into an account id. They start at 0, the value reach() passes for "no account asked for".
    qint64 bot = 0, personal = 0, idleBot = 0;

    // Fills the fixture's open database, so f.open() has to come first. The contacts go in one
    // after another, and selectedNames() sorts by contact id, so this order is also the order of
    // the names in each expected list.
    explicit Book(CampaignFixture &f)
    {
        bot = f.addReadyBot(QStringLiteral("Bot"));
        personal = f.addReadyPersonal(QStringLiteral("Phone"));
        idleBot = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Idle"));
        // The idle account exists and has a contact, but its status keeps it from counting as
        // ready. Without this line the case "account not ready" would rest on whatever status
        // addAccount() gives.
        f.exec(QStringLiteral("UPDATE communication_accounts SET status='created' WHERE id=?"), {idleBot});
        // Has a chat id of its own and no endpoint at any account, so the mode alone decides which
        // accounts can reach it. Its source and segment also make it the one unsuppressed match
        // for "csv" and "vip".
        f.addContact(QStringLiteral("own"), QString(), QStringLiteral("u0own"), QStringLiteral("vip"), 0,
                     QStringLiteral("csv"));
        // Has no chat id of its own: the endpoint at the bot is its sole route, so it drops out as
        // soon as the bot is not ready or the mode uses personal accounts.
        const qint64 botEp = f.addContact(QStringLiteral("botEp"), QString(), QString(), QStringLiteral("all"), 0,
                                          QStringLiteral("managed_group"));
        f.addEndpoint(botEp, bot, QStringLiteral("u0b1"));
        // The counterpart of botEp: reached through its endpoint at the personal account and in no
        // other way.
        const qint64 persEp = f.addContact(QStringLiteral("persEp"), QString(), QString());
        f.addEndpoint(persEp, personal, QStringLiteral("guid-1"));
        // Has both a chat id and a personal endpoint. It shows the difference between the two
        // kinds of route, for it stays selected in cases where own or persEp drops out.
        const qint64 persBoth = f.addContact(QStringLiteral("persBoth"), QString(), QStringLiteral("u0pb"));
        f.addEndpoint(persBoth, personal, QStringLiteral("guid-2"));
        // The endpoint is at the ready bot but inactive, so this contact must not be taken in any
        // case, although its account is fine.
        const qint64 dead = f.addContact(QStringLiteral("deadEp"), QString(), QString());
        f.addEndpoint(dead, bot, QStringLiteral("u0dead"), QStringLiteral("inactive"));
        // The opposite of deadEp: the endpoint is left at its default state, but the account
        // behind it is not ready.
        const qint64 idle = f.addContact(QStringLiteral("idleEp"), QString(), QString());
        f.addEndpoint(idle, idleBot, QStringLiteral("u0idle"));
        // Suppressed, yet otherwise a perfect match: chat id, "vip", "csv" and an endpoint at the
        // ready bot. If an operation forgot the suppression, this name would turn up in the pool,
        // segment, source and bot account cases alike.
        const qint64 unsubscribed = f.addContact(QStringLiteral("unsub"), QString(), QStringLiteral("u0unsub"),
                                                 QStringLiteral("vip"), 1, QStringLiteral("csv"));
        f.addEndpoint(unsubscribed, bot, QStringLiteral("u0unsub"));
        // A phone number by itself is no route, so this contact counts among those left out
        // without a chat id.
        f.addContact(QStringLiteral("phoneOnly"), QStringLiteral("09121234567"), QString());
    }
};

// Returns the names of the campaign's enabled audience rows in contact id order, joined by commas,
// or an empty string when nobody is selected. Rows with enabled=0 stay in the table but do not
// show here. reach() counts names by counting commas, so a contact name used with it must not
// contain one.
QString selectedNames(CampaignFixture &f, qint64 campaignId)
{
    return f
        .rows(QStringLiteral("SELECT c.name FROM campaign_audience_members am JOIN campaign_contacts c ON "
                             "c.id=am.contact_id WHERE am.campaign_id=? AND am.enabled=1 ORDER BY c.id"),
              {campaignId})
        .join(QLatin1Char(','));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Each test opens a CampaignFixture of its own, and a data-driven
// test does so for each row, so no test depends on what another one wrote or on the order they run
// in.
class TestCampaignAudience : public QObject
{
    Q_OBJECT

private slots:
    void reach_data();
    void reach();
    void lockedOnceApproved_data();
    void lockedOnceApproved();
    void backfillFromTheLegacyFlag();
    void contactGroups();
    void singleContactAndBulkUnselect();
    void legacyOperationsChangeNothing();
    void batchedSelectAllSelectsAsOneStatement_data();
    void batchedSelectAllSelectsAsOneStatement();
    void cancelledSelectAllKeepsTheAudience();
    void workerSelectAllAnswersAsTheCall();
    void batchedClearingClearsAsOneStatement_data();
    void batchedClearingClearsAsOneStatement();
    void cancelledClearingKeepsAudienceAndQueue();
    void workerClearingWaitsOffTheWindowThread();
};

// Each row names a campaign setup, the operation to run and the names it must select. Accounts are
// given as words because their ids do not exist until reach() has built the Book.
void TestCampaignAudience::reach_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("connection"); // selected mode: "bot" or "personal"
    QTest::addColumn<QString>("world");      // "no ready bot": the bot leaves the verified state
    QTest::addColumn<QString>("operation");  // "all" or "source"
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("account"); // "bot", "personal", "idle", "missing" or empty
    QTest::addColumn<QString>("expected");

    // The four contacts a ready account can reach in pool mode. Of the other four, deadEp has an
    // inactive endpoint, idleEp an account that is not ready, phoneOnly no chat id, and unsub is
    // suppressed.
    const QString reachable = QStringLiteral("own,botEp,persEp,persBoth");
    QTest::newRow("pool, select-all") << "pool" << false << ""
                                      << ""
                                      << "all"
                                      << ""
                                      << ""
                                      << "" << reachable;
    // An empty source, an empty segment and account 0 mean no filter, so here the source operation
    // must agree with the select-all.
    QTest::newRow("pool, every source") << "pool" << false << ""
                                        << ""
                                        << "source"
                                        << ""
                                        << ""
                                        << "" << reachable;
    // With the bot gone, botEp loses its one route. own and persBoth still have chat ids, which
    // the select-all accepts for the personal account, and persEp keeps its personal endpoint.
    QTest::newRow("pool without a ready bot, select-all: own chat ids through the personal account")
        << "pool" << false << ""
        << "no ready bot"
        << "all"
        << ""
        << ""
        << ""
        << "own,persEp,persBoth";
    // The same world as the row before, but the source operation gives a different answer: own
    // drops out, as its chat id counts here with a ready bot and not without one. persBoth stays
    // through its personal endpoint. Keep this difference in mind before merging the two queries.
    QTest::newRow("pool without a ready bot, source: own chat ids need a bot") << "pool" << false << ""
                                                                               << "no ready bot"
                                                                               << "source"
                                                                               << ""
                                                                               << ""
                                                                               << ""
                                                                               << "persEp,persBoth";
    // persEp is missing because it has neither a chat id nor an endpoint at a bot. persBoth is
    // reached by its chat id, not by its personal endpoint.
    QTest::newRow("bots") << "bots" << false << ""
                          << ""
                          << "all"
                          << ""
                          << ""
                          << ""
                          << "own,botEp,persBoth";
    // persEp is left out although its endpoint is at a ready personal account: in this mode the
    // select-all goes by the contact's own chat id and not by endpoints.
    QTest::newRow("users: own chat ids only") << "users" << false << ""
                                              << ""
                                              << "all"
                                              << ""
                                              << ""
                                              << ""
                                              << "own,persBoth";
    // Same result as "users": the stored mode has to be trimmed and compared without regard to
    // case, or this campaign would match no known mode.
    QTest::newRow("mode in capitals") << " USERS " << false << ""
                                      << ""
                                      << "all"
                                      << ""
                                      << ""
                                      << ""
                                      << "own,persBoth";
    // The one connected account is a bot, so the result equals that of the bots mode.
    QTest::newRow("selected bot") << "selected" << false << "bot"
                                  << ""
                                  << "all"
                                  << ""
                                  << ""
                                  << ""
                                  << "own,botEp,persBoth";
    // Unlike the users mode, a personal account connected by name also brings in persEp through
    // its endpoint there.
    QTest::newRow("selected personal") << "selected" << false << "personal"
                                       << ""
                                       << "all"
                                       << ""
                                       << ""
                                       << ""
                                       << "own,persEp,persBoth";
    // The mode asks for connected accounts and there are none. That selects nobody, and reach()
    // still expects ok=true with 0 changed rather than an error.
    QTest::newRow("selected, no connection") << "selected" << false << ""
                                             << ""
                                             << "all"
                                             << ""
                                             << ""
                                             << ""
                                             << "";
    // Media takes the personal account out of the pool, so persEp goes and the result is that of
    // the bots mode.
    QTest::newRow("media, pool: bots only") << "pool" << true << ""
                                            << ""
                                            << "all"
                                            << ""
                                            << ""
                                            << ""
                                            << "own,botEp,persBoth";
    // This mode has personal accounts alone, and media cannot go through them, so no contact is
    // left, not even one with a chat id.
    QTest::newRow("media, users: nobody") << "users" << true << ""
                                          << ""
                                          << "all"
                                          << ""
                                          << ""
                                          << ""
                                          << "";
    // Connecting the personal account explicitly does not lift the media rule.
    QTest::newRow("media, selected personal: nobody") << "selected" << true << "personal"
                                                      << ""
                                                      << "all"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "";
    // Run through the source operation without filters, so that the media rule is checked there
    // too and not just in the select-all.
    QTest::newRow("media, selected bot") << "selected" << true << "bot"
                                         << ""
                                         << "source"
                                         << ""
                                         << ""
                                         << ""
                                         << "own,botEp,persBoth";
    // unsub has this source as well. The answer must therefore count two in the source: one chosen
    // and one suppressed.
    QTest::newRow("source key") << "pool" << false << ""
                                << ""
                                << "source"
                                << "csv"
                                << ""
                                << ""
                                << "own";
    // A key that differs in case alone matches nothing, in contrast to the mode, where case is
    // ignored.
    QTest::newRow("source key compared exactly") << "pool" << false << ""
                                                 << ""
                                                 << "source"
                                                 << "CSV"
                                                 << ""
                                                 << ""
                                                 << "";
    // The blanks around the segment must be trimmed before it is compared. unsub is "vip" too and
    // is counted as suppressed, not chosen.
    QTest::newRow("segment") << "pool" << false << ""
                             << ""
                             << "source"
                             << ""
                             << " vip "
                             << ""
                             << "own";
    // Source and account narrow the result together: a contact has to satisfy both.
    QTest::newRow("source and bot account") << "pool" << false << ""
                                            << ""
                                            << "source"
                                            << "managed_group"
                                            << ""
                                            << "bot"
                                            << "botEp";
    // An account filter asks for an active endpoint at that account. own could be reached by this
    // bot through its chat id but has no endpoint there, so it is not taken; deadEp's endpoint is
    // inactive and unsub is suppressed.
    QTest::newRow("bot account") << "pool" << false << ""
                                 << ""
                                 << "source"
                                 << ""
                                 << ""
                                 << "bot"
                                 << "botEp";
    // Here the endpoint is not enough: persEp has one at this account but no chat id and is left
    // out, although the pool without an account filter takes it.
    QTest::newRow("personal account: its contacts with a chat id") << "pool" << false << ""
                                                                   << ""
                                                                   << "source"
                                                                   << ""
                                                                   << ""
                                                                   << "personal"
                                                                   << "persBoth";
    // The account is ready and has contacts, but the campaign's mode does not send through
    // personal accounts, so the filter leaves nobody.
    QTest::newRow("personal account, bots mode") << "bots" << false << ""
                                                 << ""
                                                 << "source"
                                                 << ""
                                                 << ""
                                                 << "personal"
                                                 << "";
    // The media rule holds for an account asked for by id as well.
    QTest::newRow("personal account, media") << "pool" << true << ""
                                             << ""
                                             << "source"
                                             << ""
                                             << ""
                                             << "personal"
                                             << "";
    // Asking for an account by id does not get round the readiness check: idleEp has an endpoint
    // there and still is not chosen.
    QTest::newRow("account not ready") << "pool" << false << ""
                                       << ""
                                       << "source"
                                       << ""
                                       << ""
                                       << "idle"
                                       << "";
    // An unknown account id gives an empty selection with ok=true, not an error.
    QTest::newRow("account missing") << "pool" << false << ""
                                     << ""
                                     << "source"
                                     << ""
                                     << ""
                                     << "missing"
                                     << "";
    // The bot is ready and has contacts, but the campaign is connected to the personal account
    // alone. The account filter narrows the connections and never adds one.
    QTest::newRow("selected, account not a connection") << "selected" << false << "personal"
                                                        << ""
                                                        << "source"
                                                        << ""
                                                        << ""
                                                        << "bot"
                                                        << "";
}

// Builds the world of the row, runs one of the two operations, and then checks the selected names,
// the counts in the answer, the single change signal and the source written to the audience rows.
// The expected counts are derived from the expected names, so a new row needs the names alone.
void TestCampaignAudience::reach()
{
    QFETCH(QString, mode);
    QFETCH(bool, media);
    QFETCH(QString, connection);
    QFETCH(QString, world);
    QFETCH(QString, operation);
    QFETCH(QString, source);
    QFETCH(QString, segment);
    QFETCH(QString, account);
    QFETCH(QString, expected);
    CampaignFixture f;
    QVERIFY(f.open());
    // The campaign is added after the contacts and accounts, and the adjustments below come after
    // both, since they need the ids of either side.
    const Book book(f);
    const qint64 campaign = f.addDraft(QStringLiteral("Hello {name}"), mode);
    QVERIFY(campaign > 0);
    if (media)
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET media_type='Image',media_path='/tmp/x.png' WHERE id=?"),
                       {campaign}));
    if (!connection.isEmpty())
        QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,1)"),
                       {campaign, connection == QLatin1String("bot") ? book.bot : book.personal}));
    // Done after the Book is complete, so botEp keeps an active endpoint at an account that has
    // just stopped being ready.
    if (world == QLatin1String("no ready bot"))
        QVERIFY(f.exec(QStringLiteral("UPDATE communication_accounts SET status='created' WHERE id=?"), {book.bot}));
    // 999 is an id no account of the Book has, and 0 asks for no account filter, which is also
    // what an empty word in the row means.
    const qint64 accountId = account == QLatin1String("bot")        ? book.bot
                             : account == QLatin1String("personal") ? book.personal
                             : account == QLatin1String("idle")     ? book.idleBot
                             : account == QLatin1String("missing")  ? 999
                                                                    : 0;
    // Created after the setup, so it counts the signals of the operation alone.
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    const QJsonObject answer = operation == QLatin1String("all")
                                   ? f.manager->startBulkActivateCampaignAudience(campaign)
                                   : f.manager->activateAudienceSourceForCampaign(campaign, source, segment, accountId);
    // Holds for the rows that select nobody too: an empty result is a success here, and the error
    // text is printed just when the check fails.
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QCOMPARE(selectedNames(f, campaign), expected);
    // Three commas mean four names, as in "own,botEp,persEp,persBoth". The empty list needs its
    // own branch, or it would count as one. The campaign starts without audience rows, so the
    // number changed equals the number selected.
    QCOMPARE(answer.value(QStringLiteral("changed")).toInt(), expected.isEmpty() ? 0 : expected.count(',') + 1);
    // One signal per operation, however many contacts it selected, and one even when it selected
    // nobody.
    QCOMPARE(changed.count(), 1);
    if (operation != QLatin1String("all")) {
        // Every contact of the source is either chosen or left out with its reason.
        const qint64 chosen = answer.value(QStringLiteral("chosen")).toInteger();
        QCOMPARE(chosen, qint64(expected.isEmpty() ? 0 : expected.count(',') + 1));
        // Starts as the always true condition "1", so each filter can be appended with AND and an
        // unfiltered source counts the whole book, which is 8 contacts here.
        QString filter = QStringLiteral("1");
        QVariantList bound;
        if (!source.trimmed().isEmpty()) {
            filter += QStringLiteral(" AND source_key=?");
            bound << source.trimmed();
        }
        if (!segment.trimmed().isEmpty()) {
            filter += QStringLiteral(" AND segment=?");
            bound << segment.trimmed();
        }
        const qint64 inSource = answer.value(QStringLiteral("in_source")).toInteger();
        // With an account asked for, the total covers that account's contacts and not the whole
        // source, which this plain count cannot reproduce. The sum checked further down applies in
        // both cases.
        if (accountId == 0)
            QCOMPARE(
                inSource,
                f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE ") + filter, bound).toLongLong());
        // Each contact must fall into one of the three groups and no more than one. For the source
        // "csv" that is 1 suppressed (unsub) + 0 unreachable + 1 chosen (own) = 2 in the source.
        QCOMPARE(answer.value(QStringLiteral("suppressed")).toInteger() +
                     answer.value(QStringLiteral("unreachable")).toInteger() + chosen,
                 inSource);
    } else {
        // The select-all tells who it left out: every unsuppressed contact it did not choose,
        // and how many of those have no chat id at all.
        const QStringList chosen = expected.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Counted from the table and the expected names, independently of the answer. In pool mode
        // 7 unsuppressed contacts less 4 chosen leave 3 (deadEp, idleEp, phoneOnly), all without a
        // chat id. With media in users mode all 7 are left out, of which own and persBoth do have
        // a chat id, so the second count is 5.
        qint64 leftOut = 0, withoutChatId = 0;
        for (const QString &row :
             f.rows(QStringLiteral("SELECT name||'|'||chat_id FROM campaign_contacts WHERE suppressed=0"))) {
            if (chosen.contains(row.section(QLatin1Char('|'), 0, 0)))
                continue;
            ++leftOut;
            if (row.section(QLatin1Char('|'), 1).isEmpty())
                ++withoutChatId;
        }
        QCOMPARE(answer.value(QStringLiteral("unreachable")).toInteger(), leftOut);
        QCOMPARE(answer.value(QStringLiteral("without_chat_id")).toInteger(), withoutChatId);
    }
    // One row is enough, because a single operation wrote all rows of this new campaign. When
    // nobody was selected there is no row to read, hence the condition on the comparison.
    const QString source2 = f.scalar(QStringLiteral("SELECT selection_source FROM campaign_audience_members WHERE "
                                                    "campaign_id=? LIMIT 1"),
                                     {campaign})
                                .toString();
    if (!expected.isEmpty())
        QCOMPARE(source2,
                 operation == QLatin1String("all") ? QStringLiteral("bulk_operator") : QStringLiteral("source_import"));
}

// Each row sets approved=1. The last one pairs the flag with the status "draft", so the flag must
// lock the audience even where the status alone would leave it open.
void TestCampaignAudience::lockedOnceApproved_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("approved");
    for (const char *status :
         {"approved", "scheduled", "running", "paused", "stopped", "completed", "completed_with_failures"})
        QTest::newRow(status) << QString::fromLatin1(status) << 1;
    QTest::newRow("draft marked approved") << "draft" << 1;
}

// Puts the campaign into the row's state directly in the table, without going through an approval,
// then tries five operations that change the audience. Each has to give the same error and leave
// no trace.
void TestCampaignAudience::lockedOnceApproved()
{
    QFETCH(QString, status);
    QFETCH(int, approved);
    CampaignFixture f;
    QVERIFY(f.open());
    const Book book(f);
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    const qint64 contact = f.scalar(QStringLiteral("SELECT id FROM campaign_contacts WHERE name='own'")).toLongLong();
    QVERIFY(
        f.exec(QStringLiteral("UPDATE campaigns SET status=?,approved=? WHERE id=?"), {status, approved, campaign}));
    // The escape is a zero-width non-joiner, which would be invisible if typed as it is.
    // Comparisons are exact, so a text without it does not match.
    const QString locked = QStringLiteral("پس از تأیید کمپین، Audience آن قفل می\u200cشود.");
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    QCOMPARE(f.manager->setCampaignContactEnabled(campaign, contact, true).value(QStringLiteral("error")).toString(),
             locked);
    QCOMPARE(f.manager->startBulkActivateCampaignAudience(campaign).value(QStringLiteral("error")).toString(), locked);
    QCOMPARE(f.manager->startBulkDeactivateCampaignAudience(campaign).value(QStringLiteral("error")).toString(),
             locked);
    QCOMPARE(f.manager->activateAudienceSourceForCampaign(campaign).value(QStringLiteral("error")).toString(), locked);
    // No contact group exists in this database, so getting the lock error rather than one about
    // the group shows that the lock takes precedence.
    QCOMPARE(f.manager->deactivateContactGroupForCampaign(campaign, 1).value(QStringLiteral("error")).toString(),
             locked);
    // A refused operation must neither write a row nor announce a change, or views would reload
    // for nothing.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members")).toInt(), 0);
    QCOMPARE(changed.count(), 0);
}

// Campaigns without an audience of their own take it over from the old per-contact
// campaign_enabled flag. Of the three flagged contacts one is added: "gone" is suppressed and
// "chosen" already has a row, while "plain" was never flagged.
void TestCampaignAudience::backfillFromTheLegacyFlag()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 flagged = f.addContact(QStringLiteral("flagged"), QString(), QStringLiteral("u0a"));
    const qint64 suppressed =
        f.addContact(QStringLiteral("gone"), QString(), QStringLiteral("u0b"), QStringLiteral("all"), 1);
    const qint64 chosen = f.addContact(QStringLiteral("chosen"), QString(), QStringLiteral("u0c"));
    f.addContact(QStringLiteral("plain"), QString(), QStringLiteral("u0d"));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaign_contacts SET campaign_enabled=1 WHERE id IN (?,?,?)"),
                   {flagged, suppressed, chosen}));
    const qint64 campaign = f.addCampaign(QStringLiteral("draft"));
    // The operator had unselected this contact before; the backfill leaves that row alone.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                                  "selection_source) VALUES(?,?,0,'operator')"),
                   {campaign, chosen}));
    const QJsonObject first = f.manager->ensureCampaignAudience(campaign);
    QCOMPARE(first.value(QStringLiteral("added")).toInt(), 1);
    QCOMPARE(selectedNames(f, campaign), QStringLiteral("flagged"));
    // A repeated call is harmless: it answers ok and carries no "added" key at all, which is
    // different from an added count of 0.
    const QJsonObject second = f.manager->ensureCampaignAudience(campaign);
    QVERIFY(second.value(QStringLiteral("ok")).toBool());
    QVERIFY(!second.contains(QStringLiteral("added")));
    // An id of 0 is refused as invalid, while a well-formed but unknown id is reported as not
    // found. The two have different messages.
    QCOMPARE(f.manager->ensureCampaignAudience(0).value(QStringLiteral("error")).toString(),
             QStringLiteral("کمپین نامعتبر است."));
    QCOMPARE(f.manager->ensureCampaignAudience(999).value(QStringLiteral("error")).toString(),
             QStringLiteral("کمپین پیدا نشد."));
    // The worker-thread form reads the same flag on its own connection.
    QString error;
    // Called for a campaign that already has its audience, this form too succeeds without more to
    // do. Failure comes back as false plus the text in error, and its wording for a missing
    // campaign differs from the manager's.
    QVERIFY(CampaignContactBook::ensureCampaignAudienceOn(f.database->sqlDatabase(), campaign, &error));
    QVERIFY(!CampaignContactBook::ensureCampaignAudienceOn(f.database->sqlDatabase(), 999, &error));
    QCOMPARE(error, QStringLiteral("کمپین برای بارگذاری مخاطبان پیدا نشد."));
}

// Groups overlap on purpose: A holds both, onlyA and the suppressed unsub, B holds both, and C
// holds unsub alone. Selecting and unselecting them in turn shows how a contact shared by two
// groups is treated.
void TestCampaignAudience::contactGroups()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 both = f.addContact(QStringLiteral("both"), QString(), QStringLiteral("u0a"));
    const qint64 onlyA = f.addContact(QStringLiteral("onlyA"), QString(), QStringLiteral("u0b"));
    const qint64 unsub =
        f.addContact(QStringLiteral("unsub"), QString(), QStringLiteral("u0c"), QStringLiteral("all"), 1);
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(id,name) VALUES(1,'A'),(2,'B'),(3,'C')")));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contact_group_members(group_id,contact_id) VALUES"
                                  "(1,?),(1,?),(1,?),(2,?),(3,?)"),
                   {both, onlyA, unsub, both, unsub}));
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));

    // C has a member, but a suppressed one, so it counts as having nobody to add. The call must
    // fail before it records the group as selected, which the row count after it checks.
    QCOMPARE(f.manager->activateContactGroupForCampaign(campaign, 3).value(QStringLiteral("error")).toString(),
             QStringLiteral("این گروه مخاطب فعالی برای افزودن به کمپین ندارد."));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_group_selections")).toInt(), 0);
    QCOMPARE(f.manager->activateContactGroupForCampaign(campaign, 9).value(QStringLiteral("error")).toString(),
             QStringLiteral("گروه مخاطبان پیدا نشد."));
    QCOMPARE(f.manager->activateContactGroupForCampaign(999, 1).value(QStringLiteral("error")).toString(),
             QStringLiteral("کمپین پیدا نشد."));

    const QJsonObject a = f.manager->activateContactGroupForCampaign(campaign, 1);
    // A has three members in the table. The suppressed one is left out of the number changed and
    // of group_members as well.
    QCOMPARE(a.value(QStringLiteral("changed")).toInt(), 2);
    QCOMPARE(a.value(QStringLiteral("group_members")).toInt(), 2);
    QVERIFY(f.manager->activateContactGroupForCampaign(campaign, 2).value(QStringLiteral("ok")).toBool());
    // B adds no new name, as its one member is already selected through A, but the contact's
    // selection_source moves to the group activated last.
    QCOMPARE(selectedNames(f, campaign), QStringLiteral("both,onlyA"));
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT selection_source FROM campaign_audience_members WHERE contact_id=?"), {both})
            .toString(),
        QStringLiteral("contact_group:2"));
    // Deactivating A keeps the contact that B still covers.
    QCOMPARE(f.manager->deactivateContactGroupForCampaign(campaign, 1).value(QStringLiteral("changed")).toInt(), 1);
    // Only onlyA was unselected, hence the 1 changed above. This works although the row of "both"
    // names group 2 alone: what counts is whether another selected group still covers the contact.
    QCOMPARE(selectedNames(f, campaign), QStringLiteral("both"));
    QVERIFY(f.manager->deactivateContactGroupForCampaign(campaign, 2).value(QStringLiteral("ok")).toBool());
    QCOMPARE(selectedNames(f, campaign), QString());
    // Deactivating a group keeps its selection row and sets enabled to 0. rows() joins the columns
    // with "|", so "1|0" reads as group 1, off.
    QCOMPARE(f.rows(QStringLiteral("SELECT group_id,enabled FROM campaign_group_selections ORDER BY group_id")),
             (QStringList{QStringLiteral("1|0"), QStringLiteral("2|0")}));
}

// Selects and unselects contacts one at a time, then clears the rest in bulk, and follows what
// happens to the queue rows on the way. The steps build on one another, so their order matters.
void TestCampaignAudience::singleContactAndBulkUnselect()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 one = f.addContact(QStringLiteral("one"), QString(), QStringLiteral("u0a"));
    const qint64 two = f.addContact(QStringLiteral("two"), QString(), QStringLiteral("u0b"));
    const qint64 unsub =
        f.addContact(QStringLiteral("unsub"), QString(), QStringLiteral("u0c"), QStringLiteral("all"), 1);
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    QVERIFY(
        f.manager->setCampaignContactEnabled(campaign, one, true).value(QStringLiteral("campaign_enabled")).toBool());
    QVERIFY(f.manager->setCampaignContactEnabled(campaign, two, true).value(QStringLiteral("ok")).toBool());
    // An unsubscribed contact can be neither selected nor unselected.
    for (const bool enabled : {true, false})
        QCOMPARE(
            f.manager->setCampaignContactEnabled(campaign, unsub, enabled).value(QStringLiteral("error")).toString(),
            QStringLiteral("این مخاطب در فهرست مسدودشده قرار دارد و قابل انتخاب نیست."));
    QCOMPARE(f.manager->setCampaignContactEnabled(campaign, 999, true).value(QStringLiteral("error")).toString(),
             QStringLiteral("مخاطب پیدا نشد."));
    // Waiting queue rows of an unselected contact are cancelled (a draft has none from approval,
    // but rows of an older file may exist).
    const qint64 waiting = f.addQueueRow(campaign, QStringLiteral("pending"), one);
    // A sent row of the same contact: unselecting must leave it alone, because it records what has
    // already gone out.
    const qint64 sent = f.addQueueRow(campaign, QStringLiteral("sent"), one);
    QVERIFY(f.manager->setCampaignContactEnabled(campaign, one, false).value(QStringLiteral("ok")).toBool());
    QCOMPARE(selectedNames(f, campaign), QStringLiteral("two"));
    QCOMPARE(f.rows(QStringLiteral("SELECT status FROM campaign_queue WHERE id IN (?,?) ORDER BY id"), {waiting, sent}),
             (QStringList{QStringLiteral("cancelled"), QStringLiteral("sent")}));

    // "retry" counts as waiting just as "pending" does, so the bulk clearing has to take this row
    // out of that status.
    f.addQueueRow(campaign, QStringLiteral("retry"), two);
    const QJsonObject none = f.manager->startBulkDeactivateCampaignAudience(campaign);
    QCOMPARE(none.value(QStringLiteral("changed")).toInt(), 1);
    // The total covers the rows still enabled. The row of "one" exists too, but it was switched
    // off above and is not counted.
    QCOMPARE(none.value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(selectedNames(f, campaign), QString());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status='retry'")).toInt(), 0);
    // With nothing left to clear the call still succeeds and reports 0 changed.
    const QJsonObject again = f.manager->startBulkDeactivateCampaignAudience(campaign);
    QCOMPARE(again.value(QStringLiteral("changed")).toInt(), 0);
    QVERIFY(again.value(QStringLiteral("ok")).toBool());
}

// The bulk operations that work without a campaign are kept but refuse, with a message asking for
// a campaign first. Both calls are made while the list of the loop is built, so the flag read at
// the end is its state after the two of them.
void TestCampaignAudience::legacyOperationsChangeNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.addContact(QStringLiteral("one"), QString(), QStringLiteral("u0a"));
    for (const QJsonObject &answer :
         {f.manager->startBulkActivateContacts(), f.manager->startBulkDeactivateContacts()}) {
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
                 QStringLiteral("این عملیات قدیمی است؛ ابتدا یک کمپین را انتخاب کنید."));
    }
    // There is one contact in the table, so the query needs no condition.
    QCOMPARE(f.scalar(QStringLiteral("SELECT campaign_enabled FROM campaign_contacts")).toInt(), 0);
}

// Nine rows: three modes by three batch sizes. With 7 contacts, a batch of 1 takes a step per
// contact, 3 leaves a last batch that is not full, and 100 fits the whole book into one.
void TestCampaignAudience::batchedSelectAllSelectsAsOneStatement_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("batch");
    for (const char *mode : {"pool", "bots", "users"})
        for (const int batch : {1, 3, 100})
            QTest::addRow("%s, %d a batch", mode, batch) << QString::fromLatin1(mode) << batch;
}

// Batch by batch, the select-all chooses the contacts, and answers the counts, that its one
// statement does, and tells how far through the book it is.
void TestCampaignAudience::batchedSelectAllSelectsAsOneStatement()
{
    QFETCH(QString, mode);
    QFETCH(int, batch);
    CampaignFixture f;
    QVERIFY(f.open());
    const Book book(f);
    // A gap in the ids, as deletions leave them.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM campaign_contacts WHERE name='deadEp'")));
    // Two campaigns with the same mode and contacts: one is filled by the manager's call and gives
    // the expected answer, the other by the batched run.
    const qint64 whole = f.addDraft(QStringLiteral("Hi"), mode);
    const qint64 batched = f.addDraft(QStringLiteral("Hi"), mode);
    const QJsonObject expected = f.manager->startBulkActivateCampaignAudience(whole);
    QVERIFY(expected.value(QStringLiteral("ok")).toBool());

    CampaignSendPolicy policy(f.manager->context());
    // Built directly on the manager's context, because the batch size, the progress callback and
    // the stop flag are set through the Batches argument.
    CampaignAudience audience(f.manager->context(), policy);
    CampaignAudience::Batches batches;
    batches.contacts = batch;
    QList<qint64> reached;
    // The total is the whole book, suppressed contact included: 8 contacts less the deleted one. A
    // QCOMPARE that fails in here returns from the lambda alone, so the run goes on, but the test
    // is still marked as failed.
    batches.progress = [&](qint64 done, qint64 total) {
        QCOMPARE(total, 7);
        reached.append(done);
    };
    // Compares the whole objects, so a key or count that one path has and the other lacks fails
    // the test. The answer carries no campaign id; with one, two campaigns could not answer alike.
    QCOMPARE(audience.bulkActivate(batched, batches), expected);
    QCOMPARE(selectedNames(f, batched), selectedNames(f, whole));
    QCOMPARE(reached.first(), 0);
    QCOMPARE(reached.last(), 7);
    QVERIFY(std::is_sorted(reached.begin(), reached.end()));
    // One report at the start, one per batch and one at the end, with the number of batches
    // rounded up. For batches of 3 that is 2 + (7 + 2) / 3 = 5, for 1 it is 9 and for 100 it is 3.
    // The deleted id must not cost a batch: stepping through id ranges one by one would make 8
    // steps, not 7.
    QCOMPARE(reached.size(), 2 + (7 + batch - 1) / batch);
}

// Stopped after its first batch, the select-all has changed nothing of the campaign's audience:
// the contacts it had selected stay selected, the unselected stay unselected.
void TestCampaignAudience::cancelledSelectAllKeepsTheAudience()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // The bot is there so that all 30 contacts, each with a chat id, can be reached and the
    // select-all has something to change.
    f.addReadyBot(QStringLiteral("Bot"));
    QList<qint64> ids;
    for (int i = 0; i < 30; ++i)
        ids.append(f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0c%1").arg(i)));
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    // Prepares both states that must survive: contact 3 selected, and contact 4 selected and then
    // unselected, which leaves a row with enabled=0. The other 28 have no row at all.
    QVERIFY(f.manager->setCampaignContactEnabled(campaign, ids.at(3), true).value(QStringLiteral("ok")).toBool());
    QVERIFY(f.manager->setCampaignContactEnabled(campaign, ids.at(4), true).value(QStringLiteral("ok")).toBool());
    QVERIFY(f.manager->setCampaignContactEnabled(campaign, ids.at(4), false).value(QStringLiteral("ok")).toBool());
    // Reads updated_at and selection_source too, so a row written again with the same choice but
    // another source or time would also show up as a change.
    const QString audienceRows = QStringLiteral(
        "SELECT contact_id,enabled,selection_source,updated_at FROM campaign_audience_members ORDER BY contact_id");
    const QStringList before = f.rows(audienceRows);
    QCOMPARE(before.size(), 2);

    CampaignSendPolicy policy(f.manager->context());
    CampaignAudience audience(f.manager->context(), policy);
    // The flag belongs to the test and the batches hold its address, so it has to live until the
    // run is over. Setting it from the progress callback makes the stopping point exact: no timing
    // is involved.
    std::atomic<bool> stop{false};
    CampaignAudience::Batches batches;
    batches.contacts = 10;
    batches.stop = &stop;
    QList<qint64> reached;
    // The report of 0 at the start must not stop the run. The flag goes up with the report of 10,
    // when the first batch is done and its work has to be undone.
    batches.progress = [&](qint64 done, qint64) {
        reached.append(done);
        if (done >= 10)
            stop = true;
    };
    const QJsonObject answer = audience.bulkActivate(campaign, batches);
    // Neither a second batch nor a closing report may follow once the flag is set.
    QCOMPARE(reached, (QList<qint64>{0, 10}));
    QCOMPARE(answer, (QJsonObject{{"ok", false},
                                  {"cancelled", true},
                                  {"error", QStringLiteral("انتخاب همه لغو شد؛ انتخاب کمپین تغییری نکرد.")}}));
    QCOMPARE(f.rows(audienceRows), before);
    // The connection is free again: the select-all runs to its end afterwards.
    const QJsonObject all = f.manager->startBulkActivateCampaignAudience(campaign);
    // The total covers all 30, the contact that had been selected before the run included.
    QCOMPARE(all.value(QStringLiteral("total")).toInt(), 30);
}

// From the window the select-all runs on the contact book's worker and answers as the call
// does, once, with the campaign it was for; a second start waits for the first.
void TestCampaignAudience::workerSelectAllAnswersAsTheCall()
{
    // campaign is filled through the worker and twin through the direct call. The answers can be
    // compared because both start from the same book and the same empty audience.
    CampaignFixture f;
    QVERIFY(f.open());
    const Book book(f);
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    const qint64 twin = f.addDraft(QStringLiteral("Hi"));
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    QSignalSpy changed(f.manager.get(), &CampaignManager::dataChanged);
    // The request answers at once with the fact that work has begun. The result itself comes
    // later, with contactWorkFinished.
    QCOMPARE(f.manager->requestBulkActivateCampaignAudience(campaign), (QJsonObject{{"ok", true}, {"started", true}}));
    QCOMPARE(f.manager->contactWorkKind(), QStringLiteral("activate"));
    // Asked before the event loop has run again, while the first work is still under way. This
    // request is refused and not queued, so one finished signal is expected below and twin stays
    // empty for the direct call.
    QCOMPARE(f.manager->requestBulkActivateCampaignAudience(twin).value(QStringLiteral("ok")).toBool(), false);
    // wait() runs the event loop until the signal comes, for up to 60 seconds. It returns earlier
    // as a rule, so the long limit costs nothing unless the work hangs.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("activate"));
    QJsonObject expected = f.manager->startBulkActivateCampaignAudience(twin);
    // The worker's answer has one key more than the direct one: which campaign it was for, since
    // the caller no longer has the call at hand when it arrives.
    expected.insert(QStringLiteral("campaign_id"), campaign);
    QCOMPARE(finished.first().at(1).toJsonObject(), expected);
    QCOMPARE(selectedNames(f, campaign), selectedNames(f, twin));
    // One change comes from the worker's run and one from the direct call for twin. The refused
    // request adds none.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!f.manager->contactWorkBusy());

    // A campaign whose audience is locked is refused through the same answer.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET approved=1 WHERE id=?"), {campaign}));
    // The lock does not show in the immediate answer, which still says started; the error comes
    // with the signal. A caller must therefore look at both.
    QVERIFY(f.manager->requestBulkActivateCampaignAudience(campaign).value(QStringLiteral("started")).toBool());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.last().at(1).toJsonObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("پس از تأیید کمپین، Audience آن قفل می\u200cشود."));
}

void TestCampaignAudience::batchedClearingClearsAsOneStatement_data()
{
    // At least three rows are enabled in the test, so sizes 1 and 2 need several batches, while
    // 100 does it in one.
    QTest::addColumn<int>("batch");
    for (const int batch : {1, 2, 100})
        QTest::addRow("%d a batch", batch) << batch;
}

// Batch by batch, the clear-all unselects the rows, cancels the waiting queue rows and answers
// the counts that its one statement does, telling how many enabled rows it has gone through.
void TestCampaignAudience::batchedClearingClearsAsOneStatement()
{
    QFETCH(int, batch);
    CampaignFixture f;
    QVERIFY(f.open());
    const Book book(f);
    const qint64 whole = f.addDraft(QStringLiteral("Hi"));
    const qint64 batched = f.addDraft(QStringLiteral("Hi"));
    // Both campaigns get the same audience and the same two queue rows, one waiting and one sent,
    // so that whatever differs afterwards comes from the way of clearing.
    for (const qint64 campaign : {whole, batched}) {
        QVERIFY(f.manager->startBulkActivateCampaignAudience(campaign).value(QStringLiteral("ok")).toBool());
        f.addQueueRow(campaign, QStringLiteral("retry"));
        f.addQueueRow(campaign, QStringLiteral("sent"));
    }
    const int selected = f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE "
                                                 "campaign_id=? AND enabled=1"),
                                  {batched})
                             .toInt();
    // Guards the test itself: with two rows or fewer a batch of 2 would already be the whole job
    // and nothing would be checked across batches.
    QVERIFY(selected > 2);
    const QJsonObject expected = f.manager->startBulkDeactivateCampaignAudience(whole);
    QCOMPARE(expected.value(QStringLiteral("changed")).toInt(), selected);

    CampaignSendPolicy policy(f.manager->context());
    CampaignAudience audience(f.manager->context(), policy);
    CampaignAudience::Batches batches;
    batches.contacts = batch;
    QList<qint64> reached;
    // The total here is the number of enabled rows and not, as in the select-all, the size of the
    // contact book.
    batches.progress = [&](qint64 done, qint64 total) {
        QCOMPARE(total, selected);
        reached.append(done);
    };
    QCOMPARE(audience.bulkDeactivate(batched, batches), expected);
    QCOMPARE(selectedNames(f, batched), QString());
    // Leaves out the id, which differs between the campaigns, but reads last_error, so a cancelled
    // row must carry the same text on both paths.
    const QString queue =
        QStringLiteral("SELECT status,last_error FROM campaign_queue WHERE campaign_id=? ORDER BY id");
    QCOMPARE(f.rows(queue, {batched}), f.rows(queue, {whole}));
    QCOMPARE(reached.first(), 0);
    QCOMPARE(reached.last(), selected);
    QVERIFY(std::is_sorted(reached.begin(), reached.end()));
}

// Stopped after its first batch, the clear-all leaves the audience and the queue as they were.
void TestCampaignAudience::cancelledClearingKeepsAudienceAndQueue()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.addReadyBot(QStringLiteral("Bot"));
    for (int i = 0; i < 30; ++i)
        f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0c%1").arg(i));
    // The select-all first gives the clearing 30 rows to go through, so a stop after 10 leaves
    // plenty undone.
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    QVERIFY(f.manager->startBulkActivateCampaignAudience(campaign).value(QStringLiteral("ok")).toBool());
    f.addQueueRow(campaign, QStringLiteral("pending"));
    // Takes the audience and the queue in one list: the letter tells the rows of the two tables
    // apart, and the empty last column fills the queue's part up to the same number of columns.
    // COALESCE turns a missing error into an empty text.
    const QString state = QStringLiteral(
        "SELECT 'a',contact_id,enabled,selection_source,updated_at FROM campaign_audience_members UNION ALL "
        "SELECT 'q',id,status,COALESCE(last_error,''),'' FROM campaign_queue ORDER BY 1,2");
    const QStringList before = f.rows(state);

    CampaignSendPolicy policy(f.manager->context());
    CampaignAudience audience(f.manager->context(), policy);
    std::atomic<bool> stop{false};
    CampaignAudience::Batches batches;
    batches.contacts = 10;
    batches.stop = &stop;
    // Lets the opening report pass and stops at the first one that shows 10 rows done, as in the
    // cancelled select-all.
    batches.progress = [&](qint64 done, qint64) {
        if (done >= 10)
            stop = true;
    };
    // The answer has the same shape as that of the cancelled select-all, with a text of its own,
    // and no counts.
    QCOMPARE(audience.bulkDeactivate(campaign, batches),
             (QJsonObject{{"ok", false},
                          {"cancelled", true},
                          {"error", QStringLiteral("لغو انتخاب همه متوقف شد؛ انتخاب کمپین تغییری نکرد.")}}));
    // Covers the queue as well: the pending row must not stay cancelled when the audience is put
    // back.
    QCOMPARE(f.rows(state), before);
}

// From the window the clear-all runs on the contact book's worker: it waits there for a write
// lock the window's connection holds while the window's event loop goes on, and once the lock
// is let go it answers as the call does, with the campaign it was for.
void TestCampaignAudience::workerClearingWaitsOffTheWindowThread()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const Book book(f);
    const qint64 campaign = f.addDraft(QStringLiteral("Hi"));
    const qint64 twin = f.addDraft(QStringLiteral("Hi"));
    // Both campaigns are selected before the spy and the lock are in place. The direct call for
    // twin at the end then has the same work to do as the worker.
    for (const qint64 id : {campaign, twin})
        QVERIFY(f.manager->startBulkActivateCampaignAudience(id).value(QStringLiteral("ok")).toBool());
    QSignalSpy finished(f.manager.get(), &CampaignManager::contactWorkFinished);
    // Takes SQLite's write lock on the window's connection without writing anything. Other
    // connections to the same database cannot write until this transaction ends.
    QVERIFY(f.exec(QStringLiteral("BEGIN IMMEDIATE")));
    // Must return although the lock is held. Clearing on this thread and connection would not have
    // to wait at all, so the busy check below tells the two apart.
    QCOMPARE(f.manager->requestBulkDeactivateCampaignAudience(campaign),
             (QJsonObject{{"ok", true}, {"started", true}}));
    QCOMPARE(f.manager->contactWorkKind(), QStringLiteral("deactivate"));
    bool served = false;
    // A timer of 0 fires as soon as the event loop runs, and QTRY_VERIFY runs it while it waits.
    // If the window's thread were blocked, served would stay false.
    QTimer::singleShot(0, [&served] { served = true; });
    QTRY_VERIFY(served);
    // The worker cannot have finished, since its write needs the lock that is still held here.
    QVERIFY(f.manager->contactWorkBusy());
    // Lets the lock go so the worker can carry on. It has to come before the wait, which would
    // otherwise run with the lock held, and before the direct call for twin, which does its own
    // writing on this connection.
    QVERIFY(f.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("deactivate"));
    // Runs after the worker is done, so the two never compete for the write lock.
    QJsonObject expected = f.manager->startBulkDeactivateCampaignAudience(twin);
    expected.insert(QStringLiteral("campaign_id"), campaign);
    QCOMPARE(finished.first().at(1).toJsonObject(), expected);
    QCOMPARE(selectedNames(f, campaign), QString());
}

// Gives the program a main() with a QCoreApplication: no display is needed, but there is an event
// loop for the timer and the signals from the worker. The class with Q_OBJECT is defined in this
// source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCampaignAudience)
#include "tst_campaignaudience.moc"
