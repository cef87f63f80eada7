// The real program started again over the home of an operator who stored accounts in it: the
// window opens on the page it was left on, before the accounts' states arrive, and everything
// the start-up sends afterwards (the bot's client, the personal account's automatic reconnect
// through the real bridge, the deferred tasks) reaches a page that already exists.
//
// appKorvane runs as a child process offscreen on a fresh home, with the fake Bot API service
// and the fake user-account service as programs, driven through its test control channel.
#include "fakeuseraccountworld.h"
#include "support/program/childprogram.h"
#include "support/program/controlclient.h"
#include "support/program/scriptedoperator.h"
#include "support/program/socketfolder.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

namespace {

// The first test sets this password in place of KORVANE_INITIAL_PASSWORD, and the second signs in
// with it, so the restart also proves that the change outlived the process.
const QString kNewPassword = QStringLiteral("Restart-operator-7");
const QString kBotToken = QStringLiteral("BOTTOKEN_restart_0123456789abcdefghij");
// These are the numbers that pageStack.currentIndex and the sidebar entries' page property carry
// in the program. showPage compares against both, so a page that moves in the stack has to be
// renumbered here too.
constexpr int kCampaignPageTab = 14;
constexpr int kAccountsPageTab = 15;
constexpr int kInboxPageTab = 16;
// signIn gives the window this size after each start, so the card positions the second test
// measures come from the same layout in every run.
constexpr QSize kWindow(1600, 1000);

// The search in fatalWarnings is case-sensitive, which is why the binding loop stands here in two
// spellings.
const QStringList kFatalLogTexts{QStringLiteral("TypeError"),    QStringLiteral("ReferenceError"),
                                 QStringLiteral("Binding loop"), QStringLiteral("binding loop"),
                                 QStringLiteral("Polish loop"),  QStringLiteral("polish() loop")};

} // namespace

// QFAIL returns from the function it stands in, so STEP fits the void test functions only; the
// bool helpers chain their steps and hand the result back to a STEP. The picture is taken before
// the return, while the window still shows the state that failed. It goes through m_control and
// not through the operator, whose failure text is read after it. The do-while makes the macro one
// statement that ends with the caller's semicolon.
#define STEP(step)                                                                                                     \
    do {                                                                                                               \
        if (!(step)) {                                                                                                 \
            picture(QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction()));                    \
            QFAIL(qPrintable(m_operator->failure()));                                                                  \
        }                                                                                                              \
    } while (false)

// The tests are one story told in order, and Qt Test runs the slots as they are declared. The
// first stores both accounts and quits the program, the second starts it again over the same home,
// and the last two go on in that second program with the page, dialogs and contacts their
// predecessor left. The fakes run through all of it, so the accounts meet the same services after
// the restart. Moving a slot or running one alone breaks the chain, which the guards at the start
// of the later tests report.
class TestRestart : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; if it fails, Qt Test skips them all but still calls
    // cleanupTestCase, which therefore checks m_program before using it.
    void initTestCase();
    void cleanupTestCase();
    void storesABotAndAPersonalAccount();
    void showsTheAccountCardsApartAfterARestart();
    void importsPhoneNumbersIntoAGroup();
    void mapsAContactToAChatId();

private:
    bool startProgram(const QString &socketName, const QString &logName);
    bool signIn(const QString &password);
    bool showPage(int tab, const QString &search);
    bool showCampaignSection(const QString &workspace, const QString &section);
    // The QML warnings that no step may cause, since the last look.
    QStringList fatalWarnings();
    void picture(const QString &name);

    // Members are destroyed in the reverse of this order, so the environment with the home and the
    // socket folder outlive the programs that work in them.
    std::unique_ptr<TestEnvironment> m_env;
    SocketFolder m_sockets;
    std::unique_ptr<ChildProgram> m_botApi;
    std::unique_ptr<ChildProgram> m_userAccounts;
    std::unique_ptr<ChildProgram> m_program;
    std::unique_ptr<ScriptedOperator> m_operator;
    std::unique_ptr<ControlClient> m_control;
    // Ends in a slash, because file names are appended to it directly.
    QString m_shots;
    // Set by the last statement of the first test. A failed check returns before that, so true
    // means that both accounts were stored and the program ended with code 0.
    bool m_stored = false;
};

// Starts the program over the shared home and builds a new client and operator for it. Both fakes
// must be running already, since their settings become part of the environment. Each start gets
// its own socket and log name, so the restart does not write over the first run's log. On false
// the reason has been printed as a warning.
bool TestRestart::startProgram(const QString &socketName, const QString &logName)
{
    const QString home = m_env->root();
    // The control socket lies in a short folder of its own: the test's home below the build
    // tree is too deep for a socket's path in a deep checkout.
    QString error;
    // An empty path is the sign of failure here, with the reason in error.
    const QString socket = m_sockets.socketPath(socketName, &error);
    if (socket.isEmpty()) {
        qWarning().noquote() << error;
        return false;
    }
    // A tenth of the real waits: the program's timers, its polling and the bridge's.
    const QStringList environment =
        m_env->processEnvironment() + m_botApi->settingsAsEnvironment() + m_userAccounts->settingsAsEnvironment() +
        QStringList{QStringLiteral("KORVANE_TEST_CONTROL=") + socket, QStringLiteral("KORVANE_TIME_SCALE=0.1"),
                    QStringLiteral("TIRSANA_TIME_SCALE=0.1")};
    // The operator was built on the previous client and program, so it goes before either of them
    // is replaced.
    m_operator.reset();
    m_program = std::make_unique<ChildProgram>(QStringLiteral("appKorvane"));
    if (!m_program->start(QStringLiteral(KORVANE_CONTROLLED_PROGRAM), {}, environment,
                          home + QLatin1Char('/') + logName)) {
        qWarning().noquote() << m_program->error();
        return false;
    }
    // A client pointed at a program started again begins on a fresh channel.
    m_control = std::make_unique<ControlClient>();
    // The client is given the program as well as the socket, and the tail of the program's log is
    // printed with the error, because a start that went wrong usually explains itself there.
    if (!m_control->connectTo(socket, *m_program, 120000, &error)) {
        qWarning().noquote() << error << m_program->logTail();
        return false;
    }
    // Made last, so an operator exists only over a connected channel; a failed start leaves the
    // pointer null.
    m_operator = std::make_unique<ScriptedOperator>(*m_control, *m_program);
    return true;
}

// The steps are chained with &&, so the first that fails ends the sign-in and its failure text is
// the one a STEP reports. The size is awaited through contentItem's width, which follows the
// window, and not through the root.width just written. Success means only that the login button
// was clicked: the initial password leads to the change form and the later one to the signed-in
// window, so each caller waits for what it expects.
bool TestRestart::signIn(const QString &password)
{
    // The window at the size an operator gives it on an ordinary screen.
    return m_operator->waitFor(QStringLiteral("return root !== null && control.find(\"passwordField\") !== null"),
                               QStringLiteral("the login form"), 120000) &&
           m_operator->eval(QStringLiteral("root.width = %1; root.height = %2; return true")
                                .arg(kWindow.width())
                                .arg(kWindow.height())) &&
           m_operator->waitFor(QStringLiteral("return root.contentItem.width === %1 && root.height === %2")
                                   .arg(kWindow.width())
                                   .arg(kWindow.height()),
                               QStringLiteral("the window's size")) &&
           m_operator->typeInto(QStringLiteral("passwordField"), password) &&
           m_operator->clickNamed(QStringLiteral("loginButton"));
}

// Goes to a page the way an operator does, through the sidebar. The search text has to match the
// page's entry, or the entry is never visible and the wait runs out after 30 seconds.
bool TestRestart::showPage(int tab, const QString &search)
{
    // The sidebar's search narrows its entries down to the page's.
    if (!m_operator->typeInto(QStringLiteral("sidebarSearch"), search))
        return false;
    QJsonValue entry;
    // The script walks sidebarEntry_0, sidebarEntry_1 and so on until a name is not found, and
    // skips headings, hidden entries and other pages. It returns the index as text for two
    // reasons: "0" counts as true in JavaScript where the number 0 does not, and
    // QJsonValue::toString gives an empty string for a number. A match at i = 2 comes back as "2",
    // and sidebarEntry_2 is clicked.
    const QString find =
        QStringLiteral("for (let i = 0; ; ++i) { const e = control.find(\"sidebarEntry_\" + i); "
                       "if (!e) return null; if (e.page === %1 && e.kind === \"item\" && e.visible) return \"\" + i }")
            .arg(tab);
    if (!m_operator->waitFor(find, QStringLiteral("the sidebar's entry of page %1").arg(tab), 30000, &entry))
        return false;
    // The index alone changes before a heavy page is finished, so the loading flag is awaited too;
    // callers may use the page's items right after this returns true.
    return m_operator->clickNamed(QStringLiteral("sidebarEntry_") + entry.toString()) &&
           m_operator->waitFor(
               QStringLiteral("return pageStack.currentIndex === %1 && !root.activeHeavyPageLoading").arg(tab),
               QStringLiteral("page %1 shown").arg(tab), 60000);
}

// Expects the campaign page to be the current one, so showPage comes first. The workspace tile is
// clicked before the section button, and only the resulting activeSection proves that the clicks
// took effect.
bool TestRestart::showCampaignSection(const QString &workspace, const QString &section)
{
    // The loader's item can still be null at this point, hence the !!p before its property is
    // read.
    return m_operator->waitFor(QStringLiteral("const p = campaignLoader.item; return !!p && p.campaignPageReady"),
                               QStringLiteral("the campaign page"), 60000) &&
           m_operator->clickNamed(QStringLiteral("workspaceTile_") + workspace) &&
           m_operator->clickNamed(QStringLiteral("sectionButton_") + section) &&
           m_operator->waitFor(
               QStringLiteral("return campaignLoader.item.activeSection === %1").arg(ScriptedOperator::quoted(section)),
               QStringLiteral("section ") + section);
}

// Reads the log through the control channel, so it has to be called while the program runs. What
// one call has seen is not seen by the next: warnings that arrive after a call are left for
// whichever test looks next.
QStringList TestRestart::fatalWarnings()
{
    QStringList lines, fatal;
    // A log that cannot be read is returned as an entry of its own; an empty list would pass for a
    // run without warnings.
    if (!m_operator->log(&lines))
        return {m_operator->failure()};
    for (const QString &line : lines)
        for (const QString &bad : kFatalLogTexts)
            if (line.contains(bad)) {
                // The break after this lists a line once even when it holds several of the texts.
                fatal.append(line);
                break;
            }
    return fatal;
}

// Pictures are an aid for reading a failure, so the result of the request is ignored and a program
// that has already ended is passed over in silence.
void TestRestart::picture(const QString &name)
{
    if (m_program && m_program->isRunning())
        m_control->request({{QStringLiteral("op"), QStringLiteral("grab")},
                            {QStringLiteral("path"), m_shots + name + QStringLiteral(".png")}});
}

// The fakes start before the program because startProgram hands it the addresses and files they
// report.
void TestRestart::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>(qEnvironmentVariable("KORVANE_TEST_HOME", QDir::tempPath()));
    QVERIFY(m_env->isValid());
    m_shots = QStringLiteral(KORVANE_BINARY_DIR "/screenshots/restart/");
    // Emptied first, so the pictures found there afterwards all belong to this run.
    QDir(m_shots).removeRecursively();
    QVERIFY(QDir().mkpath(m_shots));

    const QString home = m_env->root();
    m_botApi = std::make_unique<ChildProgram>(QStringLiteral("fake-botapi-server"));
    // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide. The
    // real address is then known only from the setting the fake reports, which is why the next
    // check asks for it.
    QVERIFY2(m_botApi->start(QStringLiteral(FAKE_BOTAPI_SERVER), {QStringLiteral("--port"), QStringLiteral("0")},
                             m_env->processEnvironment(), home + QStringLiteral("/fake-botapi.log"), true),
             qPrintable(m_botApi->error()));
    QVERIFY2(!m_botApi->setting(QStringLiteral("KORVANE_BOTAPI_BASE_URL")).isEmpty(), qPrintable(m_botApi->error()));
    m_userAccounts = std::make_unique<ChildProgram>(QStringLiteral("fake-useraccount-server"));
    // This fake gets a path for a certificate file in the home, and reports the file the program
    // has to accept as TIRSANA_EXTRA_CA_FILE.
    QVERIFY2(m_userAccounts->start(QStringLiteral(FAKE_USERACCOUNT_SERVER),
                                   {QStringLiteral("--ca-file"), home + QStringLiteral("/fake-ca.pem")},
                                   m_env->processEnvironment(), home + QStringLiteral("/fake-useraccount.log"), true),
             qPrintable(m_userAccounts->error()));
    QVERIFY2(!m_userAccounts->setting(QStringLiteral("TIRSANA_EXTRA_CA_FILE")).isEmpty(),
             qPrintable(m_userAccounts->error()));
    QVERIFY(startProgram(QStringLiteral("control.sock"), QStringLiteral("appKorvane.log")));
}

// Ends the processes from the inside out: the operator, the program it drives, then the fakes that
// program talks to. Nothing is verified here, since the tests have already given their verdict.
void TestRestart::cleanupTestCase()
{
    // Asked to quit over its own channel first, so that it can close its files and finish its log
    // before the object is reset.
    if (m_program && m_program->isRunning()) {
        m_control->request({{QStringLiteral("op"), QStringLiteral("quit")}}, 10000);
        m_program->waitForEnd(30000);
    }
    m_operator.reset();
    m_program.reset();
    m_userAccounts.reset();
    m_botApi.reset();
    // Copied only after the program has ended, when the logs are complete. QFile::copy refuses to
    // overwrite, hence the remove before it. If the restart never happened, its log does not exist
    // and that copy simply fails.
    for (const QString &name : {QStringLiteral("appKorvane.log"), QStringLiteral("appKorvane-restarted.log")}) {
        QFile::remove(m_shots + name);
        QFile::copy(m_env->root() + QLatin1Char('/') + name, m_shots + name);
    }
}

void TestRestart::storesABotAndAPersonalAccount()
{
    STEP(m_operator->eval(
        QStringLiteral("root.width = %1; root.height = %2; return true").arg(kWindow.width()).arg(kWindow.height())));
    // The initial password does not open the window: the same form then asks for the current
    // password and twice for a new one, and the same loginButton submits it.
    STEP(signIn(QStringLiteral(KORVANE_INITIAL_PASSWORD)));
    STEP(m_operator->typeInto(QStringLiteral("currentPasswordField"), QStringLiteral(KORVANE_INITIAL_PASSWORD)));
    STEP(m_operator->typeInto(QStringLiteral("newPasswordField"), kNewPassword));
    STEP(m_operator->typeInto(QStringLiteral("confirmPasswordField"), kNewPassword));
    STEP(m_operator->clickNamed(QStringLiteral("loginButton")));
    STEP(m_operator->waitFor(QStringLiteral("return root.signedIn && control.loading(null) === 0"),
                             QStringLiteral("the signed-in window"), 60000));
    STEP(m_operator->frames(2));

    STEP(showPage(kAccountsPageTab, QStringLiteral("اتصال")));
    STEP(m_operator->typeInto(QStringLiteral("botNameField"), QStringLiteral("ربات فروشگاه")));
    STEP(m_operator->typeInto(QStringLiteral("botTokenField"), kBotToken));
    STEP(m_operator->clickNamed(QStringLiteral("saveBotButton")));
    // The row appears in the list before the service has answered, so the wait is for its status.
    // The rows are searched with some(), which makes their order irrelevant.
    STEP(m_operator->waitFor(QStringLiteral("return accountsLoader.item.rows.some(r => r.provider_type === "
                                            "\"rubika_bot_api\" && r.status === \"verified\")"),
                             QStringLiteral("the bot account verified"), 60000));

    // The flow below types a login code and no account password, so it fits only a login without
    // one. The check stops here with a clear reason if the fake's first login ever gets one.
    const FakeUserAccountWorld::Login login = FakeUserAccountWorld::logins().first();
    QVERIFY(login.password.isEmpty());
    STEP(m_operator->typeInto(QStringLiteral("personalNameField"), QStringLiteral("حساب فروش")));
    STEP(m_operator->typeInto(QStringLiteral("personalPhoneField"), login.phone));
    STEP(m_operator->clickNamed(QStringLiteral("registerPersonalButton")));
    // All three flags matter: the code has been requested, no submission is under way, and the
    // field expects a code and not a password. Typing earlier could land in a field that is not
    // ready for it.
    STEP(m_operator->waitFor(QStringLiteral("const p = accountsLoader.item; return p.codeRequested && "
                                            "!p.codeSubmitting && !p.codeIsPassword"),
                             QStringLiteral("the login code asked for"), 90000));
    STEP(m_operator->typeInto(QStringLiteral("verificationCodeField"), login.code));
    STEP(m_operator->clickNamed(QStringLiteral("submitCodeButton")));
    STEP(m_operator->waitFor(QStringLiteral("return accountsLoader.item.rows.some(r => r.provider_type === "
                                            "\"rubika_user_account\" && r.transport_state === \"connected\")"),
                             QStringLiteral("the personal account connected"), 90000));
    // Looked at before the program quits, because the log is read through the channel that closes
    // with it.
    const QStringList warnings = fatalWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    picture(QStringLiteral("before-restart"));

    // Closed as the operator closes it, on the accounts page.
    STEP(m_operator->ask({{QStringLiteral("op"), QStringLiteral("quit")}}));
    // A sanitized program ends slowly (every object freed through the sanitizer's allocator,
    // then the leak check of its whole heap): on a busy machine that took more than a minute.
    QVERIFY2(m_program->waitForEnd(300000), "the program did not end");
    // A crash on the way out, or a sanitizer report that changes the exit code, shows up here and
    // not in any step.
    QCOMPARE(m_program->exitCode(), 0);
    m_stored = true;
}

// Starts the program again over the stored accounts and checks that they come back without being
// touched, then that the page laid itself out properly although their states arrived later.
void TestRestart::showsTheAccountCardsApartAfterARestart()
{
    // Without stored accounts the waits below could only run out, so a failed or skipped first
    // test is named at once.
    QVERIFY2(m_stored, "the accounts were not stored");
    QVERIFY(startProgram(QStringLiteral("control-2.sock"), QStringLiteral("appKorvane-restarted.log")));
    STEP(signIn(kNewPassword));
    STEP(m_operator->waitFor(QStringLiteral("return root.signedIn && control.loading(null) === 0"),
                             QStringLiteral("the signed-in window"), 60000));
    STEP(m_operator->frames(2));
    // The window opens on the page it was closed on, and the personal account comes back online
    // by itself.
    STEP(m_operator->waitFor(
        QStringLiteral("const p = accountsLoader.item; return pageStack.currentIndex === %1 && !!p && "
                       "p.rows.length === 2 && p.rows.some(r => r.is_user_account && r.transport_state === "
                       "\"connected\") && p.rows.some(r => !r.is_user_account && r.status === \"verified\")")
            .arg(kAccountsPageTab),
        QStringLiteral("both accounts back on the accounts page"), 90000));
    // Account ids are given by the program, so the card's name is put together from the row's id
    // at the time the script runs.
    const QString personalCard = QStringLiteral("const r = accountsLoader.item.rows.find(r => r.is_user_account); "
                                                "return control.find(\"accountCard_\" + r.id)");
    STEP(m_operator->reveal(personalCard, QStringLiteral("the personal account's card")));
    STEP(m_operator->frames(3));
    picture(QStringLiteral("after-restart"));
    // Collected here but judged at the end of the test, so a layout that went wrong is reported
    // first with its positions. Warnings caused by the click further down are left for the next
    // test's look.
    const QStringList warnings = fatalWarnings();

    // Every card stands apart from the others, and every button it shows lies inside it.
    QJsonValue layout;
    // mapToItem(null, ...) turns each item's corner into window coordinates, which makes cards and
    // buttons comparable although they have different parents. findAll with an empty name takes
    // every item below the card, and the filter keeps the visible ones that descend from
    // QQuickAbstractButton, whatever their style or name.
    STEP(m_operator->eval(
        QStringLiteral("const box = it => { const p = it.mapToItem(null, 0, 0); "
                       "return {x: p.x, y: p.y, w: it.width, h: it.height, name: it.objectName} }; "
                       "const cards = accountsLoader.item.rows.map(r => control.find(\"accountCard_\" + r.id)); "
                       "return cards.map(c => ({card: box(c), buttons: control.findAll(\"\", c)"
                       ".filter(b => b.visible && control.inherits(b, \"QQuickAbstractButton\")).map(box)}))"),
        &layout));
    const auto rect = [](const QJsonValue &box) {
        const QJsonObject o = box.toObject();
        return QRectF(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
                      o.value(QStringLiteral("w")).toDouble(), o.value(QStringLiteral("h")).toDouble());
    };
    const auto text = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    const QJsonArray cards = layout.toArray();
    QCOMPARE(cards.size(), 2);
    const QRectF first = rect(cards.at(0).toObject().value(QStringLiteral("card")));
    const QRectF second = rect(cards.at(1).toObject().value(QStringLiteral("card")));
    // Cards that only touch do not intersect. With a first card from y 100 to 180, a second at y
    // 180 passes and one at y 179 fails.
    QVERIFY2(!first.intersects(second),
             qPrintable(QStringLiteral("the cards overlap: %1 and %2").arg(text(first), text(second))));
    for (const QJsonValue &entry : cards) {
        const QRectF card = rect(entry.toObject().value(QStringLiteral("card")));
        const QJsonArray buttons = entry.toObject().value(QStringLiteral("buttons")).toArray();
        // A card without buttons would let the loop below pass without having checked anything.
        QVERIFY(!buttons.isEmpty());
        // Half a pixel of tolerance on each side absorbs fractional positions: a card from x 20 to
        // 420 accepts a button that ends at 420.5, but not one that ends at 421.
        for (const QJsonValue &button : buttons)
            QVERIFY2(card.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect(button)),
                     qPrintable(QStringLiteral("%1 at %2 lies outside its card at %3")
                                    .arg(button.toObject().value(QStringLiteral("name")).toString(), text(rect(button)),
                                         text(card))));
    }
    // The personal card's buttons take the operator's press.
    STEP(m_operator->click(QStringLiteral("const r = accountsLoader.item.rows.find(r => r.is_user_account); "
                                          "return control.find(\"cardDetailsButton\", "
                                          "control.find(\"accountCard_\" + r.id))"),
                           QStringLiteral("the personal card's details button")));
    // QML adds a generated suffix to the type names of its components, so the name is compared by
    // its beginning only.
    STEP(m_operator->waitFor(QStringLiteral("return control.popups(accountsLoader.item).some(p => p.opened && "
                                            "control.typeName(p).indexOf(\"ConnectionDiagnosticsDialog\") === 0)"),
                             QStringLiteral("the connection details")));
    // Nothing of it came with a layout that chased itself.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Takes over the signed-in program with the connection details still open, and imports contacts
// from a file through the group's phone import. The group and the three customers it leaves behind
// are what the next test searches.
void TestRestart::importsPhoneNumbersIntoAGroup()
{
    QVERIFY2(m_program && m_program->isRunning(), "the restarted program is not running");
    // Closes the connection details left open by the previous test, which would otherwise stand
    // over the sidebar.
    STEP(m_operator->ask(
        {{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), QStringLiteral("Escape")}}));
    // The inbox was looked at first, as an operator does after a start; it stays made.
    STEP(showPage(kInboxPageTab, QStringLiteral("صندوق")));
    STEP(m_operator->waitFor(QStringLiteral("return !!personalInboxLoader.item"), QStringLiteral("the inbox")));
    STEP(showPage(kCampaignPageTab, QStringLiteral("کمپین")));
    STEP(showCampaignSection(QStringLiteral("audience"), QStringLiteral("list")));
    // An expression without a return, so that later scripts can splice it in with %1. The group is
    // recognised by its displayed name, and the result is undefined until the card exists, which
    // the !! in the wait turns into false.
    const QString card =
        QStringLiteral("control.findAll(\"contactGroupCard\").find(c => { const n = control.find(\"groupName\", c); "
                       "return !!n && n.text === \"مشتریان تلفنی\" })");
    STEP(m_operator->clickNamed(QStringLiteral("newContactGroupButton")));
    STEP(m_operator->typeInto(QStringLiteral("contactGroupName"), QStringLiteral("مشتریان تلفنی")));
    STEP(m_operator->clickNamed(QStringLiteral("groupEditorSaveButton")));
    STEP(m_operator->waitFor(QStringLiteral("return !!(%1)").arg(card), QStringLiteral("the group saved")));
    // The new group is the import's target.
    STEP(m_operator->waitFor(QStringLiteral("return control.find(\"groupPhoneImportButton\").enabled"),
                             QStringLiteral("the group as the import's target")));

    // The picker opens in a folder of the operator's; a contacts file lies there: three of the
    // account's customers and a number nobody in its contact book has.
    const QString picker = QStringLiteral("control.find(\"groupPhoneImportDialog\")");
    // The picker is opened twice. This first time only tells which folder it starts in; it is
    // cancelled, the file is written there, and the second opening lists it.
    STEP(m_operator->clickNamed(QStringLiteral("groupPhoneImportButton")));
    QJsonValue folder;
    STEP(m_operator->waitFor(
        QStringLiteral("const p = %1; return !!p && p.opened ? p.currentFolderPath : null").arg(picker),
        QStringLiteral("the file picker"), 30000, &folder));
    STEP(m_operator->clickNamed(QStringLiteral("filePickerCancelButton")));
    // A popup stays visible until its closing transition has ended, so waiting on visible keeps
    // the next click from meeting a picker that is still on its way out.
    STEP(m_operator->waitFor(QStringLiteral("return !%1.visible").arg(picker), QStringLiteral("the picker closed")));
    QStringList cards;
    for (int i = 0; i < 3; ++i)
        cards << QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\nTEL;TYPE=CELL:+%2\r\nEND:VCARD")
                     .arg(FakeUserAccountWorld::customerName(i), FakeUserAccountWorld::customerPhone(i));
    cards << QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:همسایه\r\nTEL;TYPE=CELL:09350000001\r\nEND:VCARD");
    // Written as UTF-8 with CRLF line ends, as vCard asks, including one after the last card. It
    // is closed before the picker opens again, so the program reads the whole file and not a part
    // still in the buffer.
    QFile file(folder.toString() + QStringLiteral("/customers.vcf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(cards.join(QStringLiteral("\r\n")).toUtf8() + "\r\n") > 0);
    file.close();
    STEP(m_operator->clickNamed(QStringLiteral("groupPhoneImportButton")));
    // The search is limited to the picker's list and to visible rows that are no folder, so
    // neither another item nor a directory of the same name can be clicked.
    STEP(
        m_operator->click(QStringLiteral("return control.findAll(\"\", control.find(\"filePickerList\", %1)).find(d => "
                                         "d.visible && d.fileName === \"customers.vcf\" && !d.fileIsDir)")
                              .arg(picker),
                          QStringLiteral("the file's row")));
    STEP(m_operator->click(QStringLiteral("return control.find(\"filePickerAcceptButton\", %1)").arg(picker),
                           QStringLiteral("the picker's accept button")));
    STEP(m_operator->frames(3));
    picture(QStringLiteral("phone-import-started"));
    // The three customers join the group, and the operator is told so.
    const bool joined =
        m_operator->waitFor(QStringLiteral("const c = %1; const t = c ? control.find(\"groupTotal\", c) : null; "
                                           "return t && /[3۳]/.test(t.text) ? t.text : null")
                                .arg(card),
                            QStringLiteral("the three customers in the group"), 90000);
    // The wait's result was kept in joined so that this picture is taken whether or not the
    // customers arrived; the STEP after it then reports the wait's own failure. The wait accepts
    // the 3 as a Latin or a Persian digit, since the total is shown in the interface's language.
    // Of the four numbers in the file only three are expected to count.
    picture(QStringLiteral("phone-import-finished"));
    STEP(joined);
    // The walk of the contact book the import made opened nothing of the inbox over the window.
    STEP(m_operator->waitFor(QStringLiteral("return !control.find(\"phoneContactsProgressPopup\").visible"),
                             QStringLiteral("the import's progress closed")));
    // Lists every popup still visible by type and object name, the type cut at its first
    // underscore to drop the generated suffix. The list must be empty, and if it is not, the
    // failure message prints it.
    QJsonValue shown;
    STEP(m_operator->eval(QStringLiteral("return control.popups(null).filter(p => p.visible).map(p => "
                                         "control.typeName(p).split(\"_\")[0] + \" \" + p.objectName)"),
                          &shown));
    QVERIFY2(shown.toArray().isEmpty(), QJsonDocument(shown.toArray()).toJson().constData());
    // This look also covers what came after the previous test's, such as opening the connection
    // details.
    const QStringList warnings = fatalWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Needs the contacts the import created. A contact is chosen twice, by mouse and then by keyboard,
// and each time the field must hold the id that the program's own contact search gives for that
// name.
void TestRestart::mapsAContactToAChatId()
{
    QVERIFY2(m_program && m_program->isRunning(), "the restarted program is not running");
    // Index 1, and later index 2, are among the customers 0 to 2 that the import wrote into its
    // file.
    const QString contactName = FakeUserAccountWorld::customerName(1);
    QJsonValue contact;
    // The id of the first contact found, or 0 when there is none, so one comparison with 0 tells
    // whether the import left a usable contact.
    STEP(m_operator->eval(QStringLiteral("const c = Campaigns.contacts(%1); return c.length ? Number(c[0].id) : 0")
                              .arg(ScriptedOperator::quoted(contactName)),
                          &contact));
    QVERIFY2(contact.toInteger() > 0, "the imported customer is no campaign contact");
    STEP(showPage(kAccountsPageTab, QStringLiteral("اتصال")));
    STEP(m_operator->clickNamed(QStringLiteral("endpointToolsToggle")));
    STEP(m_operator->typeInto(QStringLiteral("endpointContactSearch"), contactName));
    const QString picker = QStringLiteral("control.find(\"endpointContactPicker\")");
    // Exactly one entry means that the search has taken effect, and it makes row 0 below certain
    // to be this customer.
    STEP(m_operator->waitFor(QStringLiteral("const p = %1; return p.enabled && p.count === 1").arg(picker),
                             QStringLiteral("the customer offered")));
    STEP(m_operator->clickNamed(QStringLiteral("endpointContactPicker")));
    STEP(
        m_operator->waitFor(QStringLiteral("return %1.popup.opened").arg(picker), QStringLiteral("the picker's list")));
    STEP(m_operator->click(QStringLiteral("return %1.popup.contentItem.itemAtIndex(0)").arg(picker),
                           QStringLiteral("the customer's row")));
    STEP(
        m_operator->waitFor(QStringLiteral("return !%1.popup.visible").arg(picker), QStringLiteral("the list closed")));
    STEP(m_operator->frames(2));
    QJsonValue field;
    STEP(m_operator->eval(QStringLiteral("return control.find(\"endpointContactField\").text"), &field));
    picture(QStringLiteral("contact-picked"));
    QCOMPARE(field.toString(), QString::number(contact.toInteger()));

    // With the keyboard: from the search field to the list, opened, the next customer chosen.
    const QString other = FakeUserAccountWorld::customerName(2);
    // From here contact holds the second customer's id while the field still shows the first
    // one's. The ids differ, so the comparison at the end cannot pass on what the mouse left
    // there.
    STEP(m_operator->eval(QStringLiteral("const c = Campaigns.contacts(%1); return c.length ? Number(c[0].id) : 0")
                              .arg(ScriptedOperator::quoted(other)),
                          &contact));
    QVERIFY(contact.toInteger() > 0);
    STEP(m_operator->typeInto(QStringLiteral("endpointContactSearch"), other));
    STEP(m_operator->waitFor(QStringLiteral("const p = %1; return p.enabled && p.count === 1").arg(picker),
                             QStringLiteral("the other customer offered")));
    // The new list names no contact as chosen while the field holds the one picked before.
    QJsonValue shown;
    STEP(m_operator->eval(QStringLiteral("return %1.displayText").arg(picker), &shown));
    QCOMPARE(shown.toString(), QStringLiteral("انتخاب مخاطب از فهرست"));
    // Returns the result instead of using STEP inside, because a return from the lambda would not
    // end the test.
    const auto key = [this](const char *name) {
        return m_operator->ask(
            {{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), QLatin1String(name)}});
    };
    // Each key goes to whatever has the focus at that moment, so the focus and the opened list are
    // awaited before the next key is sent.
    STEP(key("Tab"));
    STEP(
        m_operator->waitFor(QStringLiteral("return %1.activeFocus").arg(picker), QStringLiteral("the picker focused")));
    STEP(key("Space"));
    STEP(
        m_operator->waitFor(QStringLiteral("return %1.popup.opened").arg(picker), QStringLiteral("the picker's list")));
    // Nothing is chosen in the new list yet, so Down moves onto its single entry and Return
    // accepts it.
    STEP(key("Down"));
    STEP(key("Return"));
    STEP(
        m_operator->waitFor(QStringLiteral("return !%1.popup.visible").arg(picker), QStringLiteral("the list closed")));
    STEP(m_operator->eval(QStringLiteral("return control.find(\"endpointContactField\").text"), &field));
    picture(QStringLiteral("contact-picked-by-keys"));
    QCOMPARE(field.toString(), QString::number(contact.toInteger()));
}

// The test itself shows no window, as the interface lives in the child process, so an application
// object without a GUI is enough. The moc file is included because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRestart)
#include "tst_restart.moc"
