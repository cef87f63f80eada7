/*
 * Checks message templates, the filling in of names, the audit trail and the per-campaign
 * connection and delivery settings. Most tests call CampaignManager on a fresh fixture database,
 * then read the tables back by SQL, so that the answer and the stored rows are both held to
 * account. Where the manager's own calls would not lead to a wanted state, such as a completed
 * campaign, the test sets it with an UPDATE. Refused calls are checked for their exact message
 * and, in several tests, for having left no row behind. Time comes from the fixture's clock, which
 * moves only when a test advances it.
 */
#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"
#include "database/botsupport.h"

#include <QSignalSpy>
#include <QtTest>

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there. The fixture is opened inside the test function, so the rows do not see each other's
// data.
class TestCampaignTemplates : public QObject
{
    Q_OBJECT

private slots:
    void emptyNameOrBodyIsRefused_data();
    void emptyNameOrBodyIsRefused();
    void sameNameTwiceGivesTwoTemplates();
    void listIsOrderedWithoutLetterCase();
    void renameFollowsIntoEveryCampaign();
    void changeOfAMissingTemplate();
    void templateInUseCannotBeDeleted();
    void personalisation_data();
    void personalisation();

    void rateLimitMarking_data();
    void rateLimitMarking();
    void auditRowGoesWithARolledBackTransaction();

    void connectionListShowsBothAccountKinds();
    void enablingTwiceKeepsOneRow();
    void connectionsOnlyForDrafts_data();
    void connectionsOnlyForDrafts();
    void deliveryOptions_data();
    void deliveryOptions();
};

// Each row leaves one of the two fields blank and the other filled, so neither check can hide
// behind the other. The newline shows that white space in general counts as empty, not just the
// space character.
void TestCampaignTemplates::emptyNameOrBodyIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");
    QTest::newRow("name of blanks") << "   "
                                    << "Body";
    QTest::newRow("body of blanks") << "Name"
                                    << "  \n ";
}

void TestCampaignTemplates::emptyNameOrBodyIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, body);
    CampaignFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.manager->saveTemplate(0, name, body).value("error").toString(),
             QStringLiteral("نام و متن قالب الزامی است."));
    // The refusal comes before anything is written.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_templates")).toInt(), 0);
}

void TestCampaignTemplates::sameNameTwiceGivesTwoTemplates()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Created before the first save so that it sees both; one change signal is expected for each
    // save.
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    // The blanks around name and body are dropped on saving, as the stored rows below show. The
    // placeholder is kept as it is and is filled in only when a message is rendered.
    const QJsonObject first = f.manager->saveTemplate(0, QStringLiteral(" Welcome "), QStringLiteral(" Hi {name} "));
    // An id of -1 creates a template just as 0 does. The name, equal to the first one after
    // trimming, is no obstacle: names are not unique, only ids are.
    const QJsonObject second = f.manager->saveTemplate(-1, QStringLiteral("Welcome"), QStringLiteral("Hello"));
    QVERIFY(first.value("ok").toBool() && second.value("ok").toBool());
    QCOMPARE(first.value("updated").toBool(), false);
    QVERIFY(second.value("id").toInteger() > first.value("id").toInteger());
    QCOMPARE(f.manager->templates().size(), 2);
    QCOMPARE(data.size(), 2);
    QCOMPARE(f.rows(QStringLiteral("SELECT name,body FROM campaign_templates ORDER BY id")),
             (QStringList{"Welcome|Hi {name}", "Welcome|Hello"}));
    // Template actions belong to no campaign and no contact, so both ids are 0 in the audit row.
    // The detail is the trimmed name.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,contact_id,action,detail FROM campaign_audit")),
             (QStringList{"0|0|template_created|Welcome", "0|0|template_created|Welcome"}));
}

void TestCampaignTemplates::listIsOrderedWithoutLetterCase()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Saved out of order, in mixed case and with one Persian name, so that neither insertion order
    // nor a plain comparison by character code could give the expected list.
    for (const char *name : {"beta", "Alpha", "alpha", "Gamma", "آغاز"})
        QVERIFY(f.manager->saveTemplate(0, QString::fromUtf8(name), QStringLiteral("x")).value("ok").toBool());
    QStringList names;
    for (const QJsonValue &value : f.manager->templates())
        names << value.toObject().value("name").toString();
    // Alpha and alpha are equal when case is ignored, so their order between themselves is left
    // open. The pair is lowered before the comparison and must only fill the first two places.
    QCOMPARE(names.mid(0, 2).join(",").toLower(), QStringLiteral("alpha,alpha"));
    // A case-sensitive order would put Gamma before beta, since capitals have the lower codes. The
    // Persian name comes after the Latin ones.
    QCOMPARE(names.mid(2), (QStringList{"beta", "Gamma", QStringLiteral("آغاز")}));
    QVERIFY(f.manager->templatesJson().contains(QStringLiteral("\"created_at\"")));
}

void TestCampaignTemplates::renameFollowsIntoEveryCampaign()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.manager->saveTemplate(0, QStringLiteral("Welcome"), QStringLiteral("Hi")).value("id").toInteger();
    // A campaign refers to its template by name, not by id. That is why a rename has to be carried
    // into the campaigns: otherwise they would go on naming a template that no longer exists.
    const qint64 draft =
        f.manager->createCampaign(QStringLiteral("D"), QString(), QString(), QStringLiteral("Welcome"));
    const qint64 done = f.manager->createCampaign(QStringLiteral("C"), QString(), QString(), QStringLiteral("Welcome"));
    const qint64 other = f.manager->createCampaign(QStringLiteral("O"), QString(), QString());
    QVERIFY(draft > 0 && done > 0 && other > 0);
    // Set by SQL to reach a finished, approved campaign directly. The rename must reach this one
    // as well as the draft.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='completed',approved=1 WHERE id=?"), {done}));
    const QString created = f.scalar(QStringLiteral("SELECT created_at FROM campaign_templates")).toString();
    // Without this step the clock would stand still, and a created_at wrongly rewritten by the
    // update would look the same as the old one.
    f.clock.advanceSecs(60);
    // A positive id changes the template it names. The answer gives the same id back and has
    // updated set to true, which tells it from a creation.
    const QJsonObject answer = f.manager->saveTemplate(id, QStringLiteral("Greeting"), QStringLiteral("Hello"));
    QVERIFY(answer.value("ok").toBool());
    QCOMPARE(answer.value("id").toInteger(), id);
    QCOMPARE(answer.value("updated").toBool(), true);
    // The third campaign was made without a template and must keep its empty name: the update
    // touches only campaigns that carried the old one.
    QCOMPARE(f.rows(QStringLiteral("SELECT id,template_name FROM campaigns ORDER BY id")),
             (QStringList{QString::number(draft) + "|Greeting", QString::number(done) + "|Greeting",
                          QString::number(other) + "|"}));
    QCOMPARE(f.scalar(QStringLiteral("SELECT created_at FROM campaign_templates")).toString(), created);
    // The audit detail holds the new name, not the old one.
    QCOMPARE(f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='template_updated'")).toString(),
             QStringLiteral("Greeting"));
}

void TestCampaignTemplates::changeOfAMissingTemplate()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // An unknown positive id is refused and does not fall back to creating a template under that
    // id or a new one.
    QCOMPARE(f.manager->saveTemplate(12, QStringLiteral("N"), QStringLiteral("B")).value("error").toString(),
             QStringLiteral("قالب موردنظر پیدا نشد."));
    // A change that did not take place leaves no audit row.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

void TestCampaignTemplates::templateInUseCannotBeDeleted()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id =
        f.manager->saveTemplate(0, QStringLiteral("Welcome"), QStringLiteral("Hi")).value("id").toInteger();
    const qint64 campaign =
        f.manager->createCampaign(QStringLiteral("C"), QString(), QString(), QStringLiteral("Welcome"));
    // A finished campaign still counts as a use of the template, so the deletion below must be
    // refused although nothing will be sent from it again.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='completed',approved=1 WHERE id=?"), {campaign}));
    QVERIFY(!f.manager->deleteTemplate(id));
    // Removing the only campaign that names the template is what frees it.
    QVERIFY(f.manager->deleteCampaign(campaign).value("ok").toBool());
    // Created only now, so that the signal of the campaign's deletion is not counted and the
    // single one expected belongs to the template.
    QSignalSpy data(f.manager.get(), &CampaignManager::dataChanged);
    QVERIFY(f.manager->deleteTemplate(id));
    QCOMPARE(data.size(), 1);
    // The template is gone by now, and deleting an unknown id returns false.
    QVERIFY(!f.manager->deleteTemplate(id));
    // The detail of a deletion is the template's id, while creation and change record the name.
    QCOMPARE(f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='template_deleted'")).toString(),
             QString::number(id));
}

// The expected texts follow from two passes: {{name}} is replaced first, then {name} in the
// result. The order matters, because {name} is also contained in {{name}}; the other way round,
// Sara would come out as {Sara}.
void TestCampaignTemplates::personalisation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rendered");
    QTest::newRow("both forms") << "Hello {{name}}, dear {name}!"
                                << "Sara"
                                << "Hello Sara, dear Sara!";
    // An empty name leaves the surrounding blanks and punctuation as they were; nothing is tidied
    // up around the gap.
    QTest::newRow("empty name") << "Hello {{name}}, dear {name}!"
                                << ""
                                << "Hello , dear !";
    // Placeholders are matched to the letter. Other case or blanks inside the braces make them
    // plain text.
    QTest::newRow("other spellings stay") << "{{NAME}} { name } {Name}"
                                          << "Sara"
                                          << "{{NAME}} { name } {Name}";
    // The name goes in as given. Trimming it, where wanted, is up to the caller.
    QTest::newRow("name kept untrimmed") << "[{name}]"
                                         << " Ali "
                                         << "[ Ali ]";
    QTest::newRow("every occurrence") << "{name}{name}{{name}}"
                                      << "A"
                                      << "AAA";
    // The second pass runs over the first one's result.
    QTest::newRow("name holding a placeholder") << "{{name}}"
                                                << "x{name}"
                                                << "xx{name}";
    // A name set between the first pass's pieces can complete a placeholder with them.
    QTest::newRow("name completing a placeholder") << "{n{{name}}e}"
                                                   << "am"
                                                   << "am";
    // The first pass removes the inner {{name}}, which joins the rest to {name}; the second pass
    // then replaces that by the empty name, so nothing is left.
    QTest::newRow("empty name joining a placeholder") << "{na{{name}}me}"
                                                      << ""
                                                      << "";
    // The first pass puts the name { before name}, which makes {name}. The second pass turns that
    // into { again, and the new brace is not searched once more.
    QTest::newRow("brace of the name") << "{{name}}name}"
                                       << "{"
                                       << "{";
    // The match starts at the second brace, since {{{ is not how the placeholder begins. The outer
    // pair stays, and {Ali} is no placeholder for the second pass.
    QTest::newRow("braces around") << "{{{name}}}"
                                   << "Ali"
                                   << "{Ali}";
    QTest::newRow("no placeholder") << "Hello"
                                    << "Ali"
                                    << "Hello";
    QTest::newRow("persian") << "سلام {name} عزیز"
                             << "مریم"
                             << "سلام مریم عزیز";
}

// Two ways of rendering have to agree on each row: the one-off function on QString and the
// prepared template on UTF-8 bytes. A change to the replacement rules in one must be made in the
// other.
void TestCampaignTemplates::personalisation()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, rendered);
    QCOMPARE(renderCampaignMessage(text, name), rendered);
    // A text prepared once for many names renders each the same.
    const CampaignMessageTemplate prepared(text.toUtf8());
    QCOMPARE(QString::fromUtf8(prepared.render(name.toUtf8())), rendered);
    // A second name on the same object shows that the first rendering left nothing behind in it.
    QCOMPARE(QString::fromUtf8(prepared.render("Sara")), renderCampaignMessage(text, QStringLiteral("Sara")));
}

// The mark depends on the texts of action and detail alone. The rows set apart what must count as
// a rate limit from look-alikes that must not.
void TestCampaignTemplates::rateLimitMarking_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("marked");
    QTest::newRow("action names a rate") << "recipient_rate_limited"
                                         << "" << 1;
    // The capitals show that the action is compared without regard to case.
    QTest::newRow("action names a flood") << "Flood_Wait"
                                          << "" << 1;
    QTest::newRow("detail with 429") << "delivery_failed"
                                     << "HTTP 429 Too Many Requests" << 1;
    // Here 429 stands between an underscore and a bar. An ordinary regular-expression word
    // boundary would miss it, because the underscore counts as a word character.
    QTest::newRow("the client's status text") << "delivery_failed"
                                              << "HTTP_STATUS_429|RETRY_AFTER=3" << 1;
    // In 1429, 4290 and 3a429f the digits are part of a longer run of letters or digits, so ids
    // that happen to contain them do not mark the row.
    QTest::newRow("429 inside an id") << "delivery_attempt_started"
                                      << "queue_id=1429;attempt_id=4290;account_id=2;request_id=0d3a429f-0000" << 0;
    QTest::newRow("detail with flood") << "delivery_failed"
                                       << "flood wait 30" << 1;
    // The word separate contains rate, and that is enough: unlike 429, this text is looked for
    // inside words too.
    QTest::newRow("detail with rate in a word") << "delivery_failed"
                                                << "separate chat" << 1;
    QTest::newRow("persian limit") << "delivery_failed"
                                   << "ارسال محدود شد" << 1;
    // A time-out is a failed delivery but no sign of a limit, so it stays unmarked.
    QTest::newRow("time-out only") << "delivery_failed"
                                   << "timeout after 30s" << 0;
    QTest::newRow("plain") << "campaign_paused"
                           << "operator_pause" << 0;
}

void TestCampaignTemplates::rateLimitMarking()
{
    QFETCH(QString, action);
    QFETCH(QString, detail);
    QFETCH(int, marked);
    CampaignFixture f;
    QVERIFY(f.open());
    // Campaign 3 and contact 4 were never created: the audit takes the ids as given and does not
    // ask for matching rows.
    QVERIFY(CampaignAudit::write(f.manager->context(), 3, 4, action, detail));
    // The whole row is compared, with created_at taken from the fixture's clock. All four values
    // go into one arg() call, which fills the places at once, so a percent sign in a detail could
    // not be taken for a further place.
    QCOMPARE(f.rows(QStringLiteral(
                 "SELECT campaign_id,contact_id,action,detail,created_at,rate_limit_event FROM campaign_audit")),
             QStringList{QStringLiteral("3|4|%1|%2|%3|%4")
                             .arg(action, detail, CampaignTime::isoUtc(f.clock.nowMs()), QString::number(marked))});
}

void TestCampaignTemplates::auditRowGoesWithARolledBackTransaction()
{
    CampaignFixture f;
    QVERIFY(f.open());
    {
        // The transaction is opened on the database that the audit writes to. The write joins it
        // and does not commit by itself, so an audit row stands or falls with the change it
        // describes.
        BotSql::ImmediateTransaction transaction(f.database->sqlDatabase());
        QVERIFY(transaction.begin());
        QVERIFY(
            CampaignAudit::write(f.manager->context(), 0, 0, QStringLiteral("template_created"), QStringLiteral("T")));
        // The write has already reported success by now, so true means inserted, not committed.
        transaction.rollback();
    }
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
    // A failed insert says so.
    QVERIFY(f.exec(QStringLiteral("DROP TABLE campaign_audit")));
    // The expected warning has to be announced before the call that causes it. Qt Test also fails
    // the function if the message never comes, so this checks the log line as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[CampaignAudit\\] insert failed action=x campaign=1 contact=2 error="));
    QVERIFY(!CampaignAudit::write(f.manager->context(), 1, 2, QStringLiteral("x"), QString()));
}

void TestCampaignTemplates::connectionListShowsBothAccountKinds()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 bot = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    const qint64 user = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("User"));
    // A third kind of account, which the list must leave out: two entries are expected from three
    // accounts.
    f.addAccount(QStringLiteral("telegram"), QStringLiteral("Other"));
    // Only the bot gets a policy row, with values unlike the defaults. The user account has none,
    // so its entry shows what is reported when no policy is stored.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO account_policies(account_id,enabled,daily_capacity,campaign_capacity,"
                                  "sent_today,min_delay_seconds) VALUES(?,0,10,20,3,5)"),
                   {bot}));
    const QJsonArray all = f.manager->campaignConnections(0);
    QCOMPARE(all.size(), 2);
    // The list runs from the newest account to the oldest, so the user account comes first
    // although the bot was added before it.
    const QJsonObject newest = all.at(0).toObject();
    QCOMPARE(newest.value("id").toInteger(), user);
    // From here on the values are defaults: an account without a policy row counts as having an
    // enabled policy, with a capacity of 60 and nothing sent today.
    QCOMPARE(newest.value("policy_enabled").toBool(), true);
    QCOMPARE(newest.value("daily_capacity").toInt(), 60);
    QCOMPARE(newest.value("campaign_capacity").toInt(), 60);
    QCOMPARE(newest.value("min_delay_seconds").toInt(), 60);
    QCOMPARE(newest.value("rate_limit_cooldown_seconds").toInt(), 300);
    QCOMPARE(newest.value("sent_today").toInt(), 0);
    // This field tells whether the campaign asked about uses the connection, not whether the
    // account may send. Campaign 0 has chosen none.
    QCOMPARE(newest.value("enabled").toBool(), false);
    const QJsonObject older = all.at(1).toObject();
    QCOMPARE(older.value("provider_type").toString(), QStringLiteral("rubika_bot_api"));
    // The stored policy wins over the defaults, its zero included.
    QCOMPARE(older.value("policy_enabled").toBool(), false);
    QCOMPARE(older.value("daily_capacity").toInt(), 10);
    QCOMPARE(older.value("sent_today").toInt(), 3);

    const qint64 campaign = f.manager->createCampaign(QStringLiteral("C"), QString(), QString());
    // The bot's policy is disabled, and it can be chosen all the same: the choice and the policy
    // are kept apart.
    QVERIFY(f.manager->setCampaignConnectionEnabled(campaign, bot, true).value("ok").toBool());
    const QJsonArray chosen = f.manager->campaignConnections(campaign);
    // Choosing a connection does not move it in the list; the bot is still at index 1, and only
    // its entry has changed.
    QCOMPARE(chosen.at(1).toObject().value("enabled").toBool(), true);
    QCOMPARE(chosen.at(0).toObject().value("enabled").toBool(), false);
}

void TestCampaignTemplates::enablingTwiceKeepsOneRow()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    const qint64 campaign = f.manager->createCampaign(QStringLiteral("C"), QString(), QString());
    const QJsonObject first = f.manager->setCampaignConnectionEnabled(campaign, account, true);
    QCOMPARE(first, (QJsonObject{{"ok", true}, {"account_id", account}, {"enabled", true}}));
    // Kept before the clock moves on, so that the creation time can be told from the later update
    // time.
    const QString created = CampaignTime::isoUtc(f.clock.nowMs());
    f.clock.advanceSecs(30);
    QVERIFY(f.manager->setCampaignConnectionEnabled(campaign, account, true).value("ok").toBool());
    QVERIFY(f.manager->setCampaignConnectionEnabled(campaign, account, false).value("ok").toBool());
    // Three calls leave one row. It has the last state, the creation time of the first call and
    // the update time of the last, so switching off changes the row and does not delete it.
    QCOMPARE(f.rows(QStringLiteral("SELECT enabled,created_at,updated_at FROM campaign_connections")),
             QStringList{"0|" + created + "|" + CampaignTime::isoUtc(f.clock.nowMs())});
    // The audit logs calls, not changes: the second enabling altered nothing in the choice and
    // still has its own row.
    QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit WHERE action LIKE 'campaign_connection%' "
                                   "ORDER BY id")),
             (QStringList{"campaign_connection_enabled|" + QString::number(account),
                          "campaign_connection_enabled|" + QString::number(account),
                          "campaign_connection_disabled|" + QString::number(account)}));
}

void TestCampaignTemplates::connectionsOnlyForDrafts_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("approved");
    QTest::addColumn<bool>("knownAccount");
    QTest::addColumn<QString>("error");
    // The message holds a zero-width non-joiner, written as an escape because it cannot be seen in
    // the source. The comparison is exact, so it must stay.
    const QString draftOnly = QStringLiteral("انتخاب اتصالات فقط برای پیش\u200cنویس کمپین ممکن است.");
    QTest::newRow("approved") << "approved" << 1 << true << draftOnly;
    QTest::newRow("scheduled") << "scheduled" << 1 << true << draftOnly;
    // Status and approval are both looked at: a draft with approved set to 1 is closed to changes
    // like an approved campaign.
    QTest::newRow("draft marked approved") << "draft" << 1 << true << draftOnly;
    // An empty status makes the test use an id without a campaign. The answer is the same as for a
    // campaign that is no draft, so the caller cannot tell the two apart.
    QTest::newRow("missing campaign") << "" << 0 << true << draftOnly;
    QTest::newRow("missing account") << "draft" << 0 << false << QStringLiteral("اتصال پیدا نشد.");
}

void TestCampaignTemplates::connectionsOnlyForDrafts()
{
    QFETCH(QString, status);
    QFETCH(int, approved);
    QFETCH(bool, knownAccount);
    QFETCH(QString, error);
    CampaignFixture f;
    QVERIFY(f.open());
    // On a fresh database 99 is an account id without a row, and 55 below does the same for
    // campaigns.
    const qint64 account = knownAccount ? f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot")) : 99;
    const qint64 campaign = status.isEmpty() ? 55 : f.addCampaign(status, QStringLiteral("C"), QString(), approved);
    QCOMPARE(f.manager->setCampaignConnectionEnabled(campaign, account, true).value("error").toString(), error);
    // A campaign id of 0 is refused with its own message before the account is looked up: in the
    // row with the missing account the answer is this one, not that the connection was not found.
    QCOMPARE(f.manager->setCampaignConnectionEnabled(0, account, true).value("error").toString(),
             QStringLiteral("کمپین یا اتصال نامعتبر است."));
    // Neither of the two refused calls may leave a connection or an audit row.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_connections")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit")).toInt(), 0);
}

// The column stored holds mode and cap as they must stand in the table afterwards, joined by a
// bar. It is empty where there is no campaign to read.
void TestCampaignTemplates::deliveryOptions_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored");
    const QString draftOnly = QStringLiteral("فقط پیش\u200cنویس تأییدنشده قابل تنظیم است.");
    // The mode is trimmed and lowered before it is checked, and the cap is held to at most 365
    // days, so 400 becomes 365 and is no error.
    QTest::newRow("capitals and spaces, cap above") << "draft"
                                                    << "  SELECTED " << 400 << ""
                                                    << "selected|365";
    // The lower end of the range: a negative cap is raised to 0.
    QTest::newRow("negative cap") << "draft"
                                  << "bots" << -3 << ""
                                  << "bots|0";
    QTest::newRow("users") << "draft"
                           << "users" << 7 << ""
                           << "users|7";
    // A refused mode also stops the cap from being saved. The row keeps pool and 0, as the
    // campaign was created.
    QTest::newRow("unknown mode") << "draft"
                                  << "all" << 1 << QStringLiteral("حالت اتصال نامعتبر است.") << "pool|0";
    // Both the mode and the campaign are wrong here, and the complaint is about the mode, so that
    // check comes first. The next row has a valid mode and gets as far as the campaign.
    QTest::newRow("unknown mode, no campaign") << ""
                                               << "fast" << 1 << QStringLiteral("حالت اتصال نامعتبر است.") << "";
    QTest::newRow("valid mode, no campaign") << ""
                                             << "pool" << 1 << draftOnly << "";
    QTest::newRow("approved") << "approved"
                              << "pool" << 1 << draftOnly << "pool|0";
}

void TestCampaignTemplates::deliveryOptions()
{
    QFETCH(QString, status);
    QFETCH(QString, mode);
    QFETCH(int, cap);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    CampaignFixture f;
    QVERIFY(f.open());
    // Any status but draft is created as approved, as it would be in use; 31 is an id without a
    // row.
    const qint64 campaign =
        status.isEmpty() ? 31 : f.addCampaign(status, QStringLiteral("C"), QString(), status == "draft" ? 0 : 1);
    const QJsonObject answer = f.manager->setCampaignDeliveryOptions(campaign, mode, cap);
    QCOMPARE(answer.value("error").toString(), error);
    QCOMPARE(answer.value("ok").toBool(), error.isEmpty());
    if (!stored.isEmpty())
        QCOMPARE(f.rows(QStringLiteral("SELECT connection_mode,frequency_cap_days FROM campaigns")),
                 QStringList{stored});
    if (error.isEmpty()) {
        // The answer gives the values as they were saved, not as they were passed in: for 400 it
        // says 365.
        QCOMPARE(answer.value("connection_mode").toString() + "|" +
                     QString::number(answer.value("frequency_cap_days").toInt()),
                 stored);
        // replace() changes stored itself, so this has to stay the last comparison that uses it.
        // For the first row it gives mode=selected;frequency_days=365.
        QCOMPARE(f.rows(QStringLiteral("SELECT action,detail FROM campaign_audit")),
                 QStringList{"campaign_delivery_options_updated|mode=" + stored.replace("|", ";frequency_days=")});
    }
    // The id is checked even before the mode: the rows with an unknown mode get this message too.
    QCOMPARE(f.manager->setCampaignDeliveryOptions(0, mode, cap).value("error").toString(),
             QStringLiteral("شناسه کمپین نامعتبر است."));
}

QTEST_GUILESS_MAIN(TestCampaignTemplates)
#include "tst_campaigntemplates.moc"
