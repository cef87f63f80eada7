// The walk test `tst_operatorwalk` (`tests/program/`) is the operator's path through the real
// program: it starts `fake-botapi-server --control`, `fake-useraccount-server` and the program with
// the test control channel (offscreen, fresh home below `build/test-homes/`, time scale 0.1) as
// child processes and drives the window as a person does, through the channel
// (`program/testcontrol.h`). It runs as five CTest entries side by side, each its own program on
// its own home, each signing in with the initial password (and changing it) first:
// `tst_operatorwalk_pages` (every sidebar page and shop section and every section of the campaign
// page, at two sizes, light and dark, with every drop-down list on them opened and an entry picked
// with the mouse, then the first one again), `tst_operatorwalk_dialogs` (every dialog the pages
// made, opened and closed, its drop-down lists used the same way and its scrolling body turned with
// the wheel to its lowest button), `tst_operatorwalk_shop` (a bot token checked, the engine
// started, a bot account added; then a store and a product set up through their dialogs and a
// customer of the fake Bot API who writes, presses the keypad's buttons, fills the address form and
// sends a receipt photo; the operator approves the receipt, ticks every fulfilment step, registers
// a shipment with its carrier and tracking code, completes the order and refunds it; the text of
// every message the customer gets is checked, and that the order number keeps its own characters in
// the window and the messages) and `tst_operatorwalk_accounts` (a phone import refused without a
// signed-in account, a personal account signed in through the real bridge with its two-step
// password and code, a message sent, a campaign of 20 customers run, paused, resumed and completed,
// a bot account added and a campaign over both connections to contacts of an imported CSV (a bot's
// private chat, a customer, short user ids the personal account cannot reach) whose "cannot reach"
// failures the retry of every failure sends through the bot, a vCard of phone numbers matched
// against the account's contact book and imported into a campaign's audience and a contact group,
// a campaign killed while it sends and the program started again: what the operator is told, the
// audit of the recovery and every customer served once; then every export written through its
// save picker into the home, read back, and the backup restored) and `tst_operatorwalk_scaled`
// (the program started again at a scale of 1.5 on a 1600x1000 screen with the larger size and
// place an earlier screen left in its settings: the window whole on the screen, its title bar's
// buttons and the sidebar in reach). A press counts only when the control itself took it, and
// views scroll with the wheel only
// (`program/testcontrol.h`). A crash, or a TypeError, ReferenceError, binding loop or polish loop in the log, fails
// the step it happens in; a fault that leaves the walk able to go on (a list behind its dialog, a
// wrong message to the customer) is noted, the case goes on, and fails at its end with all of them.
// Each part writes into `build/screenshots/walk/<part>/` a picture of every page and section, light
// and dark (`<name>-light.png`, `<name>-dark.png`), one of every dialog (`dialogs/`), one of the
// window at every fault (`faults/NNN.png`) and when a step failed (`failed-<case>.png`), the output
// of the programs (`appKorvane*.log`, `fake-*.log`), the warnings the program logged
// (`program-warnings.txt`), `untranslated-texts.txt` (the texts of Qt's standard dialogs that are
// not Persian, `qt-dialog`; the raw English status keys and sign-in prompts, `raw-key`; the button
// labels cut short, `cut-label`; each with where it was first seen) and `findings.txt`, whose first
// line (also printed, `WALK TALLY:`) counts the faults by kind, those texts, the warnings, the
// pictures, the drop-down lists used and the notches of the wheel turned. Run one part by hand with
// `ctest -R tst_operatorwalk_shop --output-on-failure`; the executable run by hand, without
// `KORVANE_WALK_PART`, runs every case in order and writes into `build/screenshots/walk/all/`.

// The real program as an operator meets it: appKorvane started as a child process, offscreen,
// on a fresh home below the build tree, with the fake Bot API service and the fake user-account
// service as programs of their own, and driven through its test control channel the way a
// person drives it: by clicks on what is shown (a press counts only when the control took it),
// the mouse wheel to scroll, and keys typed into fields. A customer of the shop bot writes to it
// through the fake Bot API's control interface. The cases run in order on the one program and
// each goes on from where the one before left it; CTest runs them in parts side by side, each
// part on a program and a home of its own (KORVANE_WALK_PART names it).
//
// A crash, or a QML warning of the kinds below, fails the case it happens in; a fault the walk
// can go on past is noted and fails the case at its end. The pictures of every page, light and
// dark, of every dialog and of every fault go to <build>/screenshots/walk/<part>/ for a person
// to look at, with untranslated-texts.txt (the texts of Qt's standard dialogs that are not
// Persian, the raw English status keys the window shows, the labels cut short) and findings.txt,
// the tally of what the walk found.
#include "fakeuseraccountworld.h"
#include "support/botapi/fakebotapicontrol.h"
#include "support/program/childprogram.h"
#include "support/program/controlclient.h"
#include "support/program/scriptedoperator.h"
#include "support/program/socketfolder.h"
#include "support/testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>
#include <functional>
#include <memory>
#include <utility>

// Whether the walk fails while the list of untranslated texts is not empty. It only lists them
// until the window's texts are all Persian; then this becomes true.
constexpr bool kUntranslatedTextsFail = true;

namespace {

const QString kNewPassword = QStringLiteral("Walk-operator-7");
const QString kBotToken = QStringLiteral("BOTTOKEN_walk_0123456789abcdefghij");
constexpr int kCampaignPageTab = 14;
constexpr int kAccountsPageTab = 15;
constexpr int kInboxPageTab = 16;
constexpr int kSettingsPageTab = 0;
constexpr int kBotEnginePageTab = 8;
constexpr int kBackupPageTab = 11;
constexpr int kShopPageTab = 13;
constexpr int kShopOrdersSection = 0;
constexpr int kShopReceiptsSection = 1;
constexpr int kShopStoreSection = 2;
constexpr int kShopProductsSection = 3;
constexpr int kShopCategoriesSection = 4;
constexpr int kShopInventorySection = 6;
constexpr int kShopFinanceSection = 7;
// The customer of the shop bot: a private chat of the bot (its id begins with "b0") and the
// customer's own id.
const QString kCustomerChat = QStringLiteral("b0walkcustomer0000000000000000001");
const QString kCustomerId = QStringLiteral("u0walkcustomer0000000000000000001");
// The card of the contact group that phone numbers are imported into.
const QString kPhoneGroupCard =
    QStringLiteral("control.findAll(\"contactGroupCard\").find(c => { const n = control.find(\"groupName\", c); "
                   "return !!n && n.text === \"مشتریان فایل تلفن\" })");
// The window as an operator sizes it on an ordinary screen, and the size it opens in.
constexpr QSize kWindow(1600, 1000);
constexpr QSize kSmallWindow(1200, 900);

// What the log may not hold after any step.
const QStringList kFatalLogTexts{QStringLiteral("TypeError"),    QStringLiteral("ReferenceError"),
                                 QStringLiteral("Binding loop"), QStringLiteral("binding loop"),
                                 QStringLiteral("Polish loop"),  QStringLiteral("polish() loop")};

// Texts shown as they are because they are data, not a status: the operator's user name, and
// the folder Settings' autostart note names (its words are drawn one by one).
const QStringList kDataTexts{QStringLiteral("admin"), QStringLiteral("autostart")};

// The campaign page's workspaces and the sections of each, in the order the page shows them.
const QList<QPair<QString, QStringList>> kCampaignWorkspaces{
    {QStringLiteral("dashboard"), {QStringLiteral("overview")}},
    {QStringLiteral("campaign"),
     {QStringLiteral("campaignHome"), QStringLiteral("campaigns"), QStringLiteral("create"),
      QStringLiteral("templates")}},
    {QStringLiteral("calendar"), {QStringLiteral("calendar")}},
    {QStringLiteral("audience"),
     {QStringLiteral("audienceHome"), QStringLiteral("audience"), QStringLiteral("list"), QStringLiteral("connections"),
      QStringLiteral("contacts")}},
    {QStringLiteral("insights"),
     {QStringLiteral("analytics"), QStringLiteral("optimization"), QStringLiteral("comparison"),
      QStringLiteral("routing"), QStringLiteral("reports")}},
    {QStringLiteral("monitoring"),
     {QStringLiteral("queue"), QStringLiteral("live"), QStringLiteral("execution"), QStringLiteral("issues")}},
    {QStringLiteral("safety"), {QStringLiteral("safety"), QStringLiteral("audit")}},
};

QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A script that names the item with this object name.
QString named(const QString &objectName)
{
    return QStringLiteral("return control.find(%1)").arg(quoted(objectName));
}

bool truthy(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return true;
    default:
        return false;
    }
}

// Persian digits as ASCII ones, the rest as it is.
QString latinDigits(QString text)
{
    for (QChar &c : text)
        if (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9)
            c = QChar(u'0' + (c.unicode() - 0x06F0));
    return text;
}

bool hasArabicLetter(const QString &text)
{
    static const QRegularExpression arabic(QStringLiteral("\\p{Arabic}"));
    return text.contains(arabic);
}

bool hasLatinLetter(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

// A status or error key of the program's own vocabulary shown as it is stored: one lower-case
// word, words joined by "_", or a lower camel-case name (running, completed_with_failures,
// getMe), or a reason that still carries its machine prefix (WAIT:…).
bool looksLikeRawKey(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("^(?:[a-z]+(?:_[a-z0-9]+)*|[a-z]+(?:[A-Z][a-z0-9]*)+)$"));
    return text.contains(key) || text.startsWith(QLatin1String("WAIT:"));
}

// A prompt of the bridge's sign-in shown as it came, in English ("Code:", "Password [hint] > ").
bool looksLikeRawPrompt(const QString &text)
{
    static const QRegularExpression prompt(QStringLiteral("^[A-Za-z][A-Za-z ]*(?:\\[[^\\]]*\\])?\\s*[:>]$"));
    return text.contains(prompt);
}

} // namespace

// A step of the walk; when it fails, a picture of the window as it was goes beside the others.
#define WALK(step)                                                                                                     \
    do {                                                                                                               \
        if (!(step)) {                                                                                                 \
            pictureOfFailure();                                                                                        \
            QFAIL(qPrintable(m_failure));                                                                              \
        }                                                                                                              \
    } while (false)

class TestOperatorWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init()
    {
        m_caseFaults.clear();
        closeStrayPopups(QStringLiteral("the start of ") + QString::fromLatin1(QTest::currentTestFunction()));
    }
    // The faults a case noted and went on past fail it here, all together.
    void cleanup();
    void signsInAndChangesThePassword();
    void visitsEveryPage_data();
    void visitsEveryPage();
    void visitsEveryCampaignSection_data();
    void visitsEveryCampaignSection();
    void loadsEveryPage();
    void opensEveryDialog();
    void connectsABot();
    void placesAShopOrder();
    void asksForAnAccountBeforeAPhoneFile();
    void signsInAPersonalAccount();
    void sendsAMessageInAConversation();
    void runsACampaignOfTwentyContacts();
    void importsAContactsFileByItsHeader();
    void retriesAMixedRouteCampaignOnTheOtherRoute();
    void runsDialogsFromTheKeyboard();
    void matchesPhoneNumbersFromAFile();
    void tellsOfACampaignCutShortByAKill();
    void runsEveryExportAndImport_data();
    void runsEveryExportAndImport();
    void opensWholeOnAScaledScreen();
    void listsUntranslatedTexts();
    void countsWhatItFinds();
    void quitsWhenAsked();

private:
    // The steps of the operator; each answers false with the reason in m_failure.
    bool ask(const QJsonObject &request, QJsonValue *value = nullptr, int timeoutMs = 60000);
    bool eval(const QString &body, QJsonValue *value = nullptr);
    // Waits until the script answers something true (its answer in *value).
    bool waitFor(const QString &body, const QString &what, int timeoutMs = 30000, QJsonValue *value = nullptr);
    bool frames(int count = 2);
    // The item is shown and enabled, scrolled into view and at rest, then clicked.
    bool click(const QString &itemScript, const QString &what, bool rightButton = false);
    // The wheel turned over the views around the item until it is whole in sight.
    bool reveal(const QString &itemScript, const QString &what);
    // Waits until the item stands at the same place in two frames running.
    bool atRest(const QString &item);
    bool clickNamed(const QString &objectName) { return click(named(objectName), objectName); }
    bool typeInto(const QString &objectName, const QString &text);
    bool typeIntoItem(const QString &itemScript, const QString &text, const QString &what);
    // The keyboard alone: a key pressed, or text typed, on whatever holds the keys.
    bool pressKey(const QString &name)
    {
        return ask({{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), name}});
    }
    bool typeKeys(const QString &text)
    {
        return ask({{QStringLiteral("op"), QStringLiteral("keys")}, {QStringLiteral("text"), text}});
    }
    // The item named (or one inside it) has the keys.
    bool keysAt(const QString &objectName);
    // Opens the combo box's list and clicks its row.
    bool choose(const QString &comboName, int index);
    bool chooseWith(const QString &comboScript, int index, const QString &what);
    // Every drop-down list shown below the item (a page, a dialog): its list opened and another
    // entry picked with the mouse, then the first one again; each that fails is a fault.
    void useCombos(const QString &underScript, const QString &where);
    // The lowest button of the dialog's scrolling body brought into sight with the wheel.
    void wheelToLastButton(const QString &dialogScript, const QString &where);
    // A fault the walk found: noted with where it was and of what kind; the case goes on and
    // fails at its end with all of them (cleanup), and the tally counts them.
    void fault(const QString &kind, const QString &where, const QString &what);
    // A popup or dialog open that no step of the walk opened (it came by itself, or a failed
    // step left it): a fault, then closed so that the walk can go on.
    void closeStrayPopups(const QString &where);
    // Two frames drawn, nothing still loading, then the log checked and the texts noted.
    bool settle(const QString &where);
    bool checkLog(const QString &where);
    // The window's picture in the light and in the dark theme.
    bool shoot(const QString &name);
    bool grab(const QString &file);
    bool resize(const QSize &size);
    // The pictures at the window's size, and the light one at the smallest size it opens in.
    bool shootAtBothSizes(const QString &name);
    void noteTexts(const QString &where, const QString &underScript = QStringLiteral("null"));
    void noteCutLabels(const QString &where);
    bool showPage(int tab, int shopSection = -1);
    bool showCampaignSection(const QString &workspace, const QString &section);
    QString campaignStatus(const QString &campaign);
    // The window's picture after a failure, under the case's name or the one given.
    void pictureOfFailure(const QString &fileName = QString());
    // Starts appKorvane on the walk's home with its channel on the socket of that name; each of
    // the overrides ("NAME=value") takes the place of the variable of that name.
    bool startProgram(const QString &socketName, const QString &logName, const QStringList &overrides = {});
    // The window whole on its screen, and the item whole in the window (its name in m_failure).
    // The program started again on one screen of that size (in pixels) at that scale.
    bool startOnScreen(const QString &name, const QSize &screen, const QString &scale);
    bool wholeOnScreen(const QString &what);
    bool wholeInWindow(const QString &objectName);
    // A new campaign to the account's twenty customers through the wizard, approved and started
    // (pictures named from shots); fails the case when a step fails.
    void startCampaignOfTwenty(const QString &title, const QString &text, const QString &shots, QString *campaignId);
    // The program's bot among the connections, verified by the service.
    bool addBotAccount();
    // A contacts file written in the folder the picker opens in, then imported through it.
    bool importContactsFile(const QString &fileName, const QByteArray &content);
    // The connection's policy dialog opened from the connections section, the minimum delay
    // typed and saved.
    bool setConnectionDelay(qint64 accountId, const QString &seconds);
    // Approved, then started, each confirmed in its dialog.
    bool approveAndStart(const QString &campaignId);
    bool confirmWithYes(const QString &dialog);

    std::unique_ptr<TestEnvironment> m_env;
    SocketFolder m_sockets;
    std::unique_ptr<ChildProgram> m_botApi;
    std::unique_ptr<ChildProgram> m_userAccounts;
    std::unique_ptr<ChildProgram> m_program;
    ControlClient m_control;
    QString m_shots;
    QString m_failure;
    QStringList m_log;
    // Untranslated text → the first place it was seen.
    QMap<QString, QString> m_qtTexts;
    QMap<QString, QString> m_rawKeys;
    QMap<QString, QString> m_cutLabels;
    // The folders of the fresh home's path: a file picker shows them as the steps of its path.
    QStringList m_folders;
    bool isFolderName(const QString &text) const
    {
        QString name = text.trimmed();
        if (name.startsWith(QLatin1Char('/')))
            name = name.mid(1).trimmed();
        return m_folders.contains(name);
    }
    // The customer's side of the shop bot: the messages the bot sent to the customer's chat,
    // and how many of them the walk has read.
    bool collectCustomerMessages();
    bool customerIsTold(const QString &what, const std::function<bool(const QString &)> &matches,
                        const std::function<bool(const QString &)> &nearly = {}, int timeoutMs = 15000);
    bool confirmIfAsked();
    // The file's row clicked in the open picker, then its accept button.
    bool pickFile(const QString &pickerName, const QString &fileName, const QString &folder = QString());
    // Where the walk's exports wrote, by the name typed.
    QHash<QString, QString> m_exported;
    bool chooseContactGroup();
    // A file of phone numbers in the folder the picker shows; its name, or empty.
    QString writePhoneFile(const QString &pickerName);
    // A name typed into the open save picker and accepted; where it wrote, in *path.
    bool saveWith(const QString &pickerName, const QString &name, QString *path);
    FakeBotApiControl m_botControl;
    QStringList m_customerInbox;
    int m_customerRead = 0;
    bool m_botEngineRunning = false;
    // The faults of the case under way, and all the walk found: kind, place, what.
    QStringList m_caseFaults;
    QList<QStringList> m_faults;
    qint64 m_personalAccount = 0;
    qint64 m_botAccount = 0;
    int m_wheelNotches = 0;
    int m_combosUsed = 0;
    bool m_endReported = false; // the end of the program and its last lines told once
};

bool TestOperatorWalk::ask(const QJsonObject &request, QJsonValue *value, int timeoutMs)
{
    if (!m_program || !m_program->isRunning()) {
        m_failure =
            QStringLiteral("the program %1").arg(m_program ? m_program->state() : QStringLiteral("was never started"));
        if (m_program && !m_endReported) {
            m_endReported = true;
            m_failure += QStringLiteral(":\n") + m_program->logTail();
        }
        return false;
    }
    const ControlClient::Answer answer = m_control.request(request, timeoutMs);
    if (!answer.ok) {
        m_program->waitForEnd(answer.error.contains(QLatin1String("closed")) ? 10000 : 0);
        m_failure = QStringLiteral("%1 failed: %2\nrequest: %3")
                        .arg(request.value(QStringLiteral("op")).toString(), answer.error,
                             QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)).left(400));
        if (!m_program->isRunning() && !m_endReported) {
            m_endReported = true;
            m_failure += QStringLiteral("\nthe program %1:\n%2").arg(m_program->state(), m_program->logTail());
        }
        return false;
    }
    if (value)
        *value = answer.value;
    return true;
}

bool TestOperatorWalk::eval(const QString &body, QJsonValue *value)
{
    return ask({{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), body}}, value);
}

bool TestOperatorWalk::waitFor(const QString &body, const QString &what, int timeoutMs, QJsonValue *value)
{
    QElapsedTimer clock;
    clock.start();
    QJsonValue answer;
    while (true) {
        if (!eval(body, &answer))
            return false;
        if (truthy(answer)) {
            if (value)
                *value = answer;
            return true;
        }
        if (clock.elapsed() > timeoutMs) {
            m_failure = QStringLiteral("waited %1 ms in vain for %2; the last answer: %3")
                            .arg(timeoutMs)
                            .arg(what, QString::fromUtf8(QJsonDocument(QJsonArray{answer}).toJson()));
            return false;
        }
        QTest::qWait(20);
    }
}

bool TestOperatorWalk::frames(int count)
{
    return ask({{QStringLiteral("op"), QStringLiteral("frames")}, {QStringLiteral("count"), count}});
}

bool TestOperatorWalk::atRest(const QString &item)
{
    // The same place in two frames running: a view the wheel turned may still be moving.
    const QString where = QStringLiteral("const it = %1; if (!it) return null; "
                                         "const p = it.mapToItem(null, it.width / 2, it.height / 2); "
                                         "return [Math.round(p.x), Math.round(p.y)]")
                              .arg(item);
    QElapsedTimer clock;
    clock.start();
    QJsonValue before, after;
    do {
        before = after;
        if (!frames(1) || !eval(where, &after))
            return false;
    } while (after != before && clock.elapsed() < 20000);
    return true;
}

bool TestOperatorWalk::reveal(const QString &itemScript, const QString &what)
{
    // The wheel turned notch by notch, as a person scrolls, until the item is whole in sight.
    // Each look is at what was drawn: an item made since the last frame (a list just filled
    // again) has no place in its layout yet, and the view's extent is the one before it came.
    // A dialog just closed holds the wheel while it fades out: the operator waits for the next
    // frames and turns it again. A list that loads anew hides its rows meanwhile: the operator
    // waits for the row to be shown again.
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    QElapsedTimer held;
    held.start();
    for (int notch = 0; notch < 400; ++notch) {
        if (!atRest(item))
            return false;
        QJsonValue where;
        if (!ask({{QStringLiteral("op"), QStringLiteral("reveal")}, {QStringLiteral("item"), itemScript}}, &where)) {
            const ScriptedOperator::RevealWait wait = ScriptedOperator::waitAfterRefusal(m_failure);
            if (wait != ScriptedOperator::RevealWait::None && held.elapsed() < 20000 &&
                (wait == ScriptedOperator::RevealWait::ItemShown
                     ? waitFor(QStringLiteral("const it = %1; return !!it && it.visible").arg(item),
                               what + QStringLiteral(" shown again"))
                     : frames(2))) {
                --notch;
                continue;
            }
            m_failure = what + QStringLiteral(": ") + m_failure;
            return false;
        }
        held.restart();
        if (where.toObject().value(QStringLiteral("inView")).toBool())
            return true;
        ++m_wheelNotches;
    }
    m_failure = QStringLiteral("400 notches of the wheel did not bring %1 into sight").arg(what);
    return false;
}

bool TestOperatorWalk::click(const QString &itemScript, const QString &what, bool rightButton)
{
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    if (!waitFor(QStringLiteral("const it = %1; return !!it && it.visible && it.enabled").arg(item),
                 what + QStringLiteral(" shown and enabled")))
        return false;
    QElapsedTimer clock;
    clock.start();
    QString refusal;
    while (clock.elapsed() < 20000) {
        if (!reveal(itemScript, what)) {
            // A control the wheel does not bring into sight is a fault; the walk goes on as if
            // the view had been dragged, to find what lies beyond it.
            if (!m_program->isRunning())
                return false;
            fault(QStringLiteral("wheel"), what, m_failure);
            if (!eval(QStringLiteral("const it = %1; for (let f = it.parent; f; f = f.parent) { "
                                     "if (!control.inherits(f, \"QQuickFlickable\")) continue; "
                                     "const p = it.mapToItem(f.contentItem, 0, 0); "
                                     "f.contentY = Math.max(f.originY, Math.min(p.y + it.height / 2 - f.height / 2, "
                                     "f.originY + f.contentHeight - f.height)) } return true")
                          .arg(item)))
                return false;
        }
        if (!atRest(item))
            return false;
        QJsonObject request{{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("item"), itemScript}};
        if (rightButton)
            request.insert(QStringLiteral("button"), QStringLiteral("right"));
        const ControlClient::Answer answer = m_control.request(request);
        if (answer.ok)
            return true;
        refusal = answer.error;
        if (!m_program->isRunning() || refusal.contains(QLatin1String("channel")))
            return ask({{QStringLiteral("op"), QStringLiteral("log")}}); // fails, naming how the program ended
        // Only a cover on its way in or out (a popup closing, a notice fading) is waited for:
        // whatever else lies over the control, or took the press, would stop a person too.
        // The window may also move a control after it was scrolled into sight (a page that
        // restores its own place), or hide it while its list loads anew: the operator scrolls
        // again, once it is shown.
        if (!refusal.contains(QLatin1String("for now")) && !refusal.contains(QLatin1String("outside the window")) &&
            !refusal.contains(QLatin1String("the script named no item")) &&
            !refusal.contains(QLatin1String("the item is hidden")))
            break;
        if (!frames(2))
            return false;
    }
    m_failure = QStringLiteral("%1 could not be clicked: %2").arg(what, refusal);
    return false;
}

bool TestOperatorWalk::choose(const QString &comboName, int index)
{
    const QString combo = QStringLiteral("control.find(%1)").arg(quoted(comboName));
    if (!clickNamed(comboName) ||
        !waitFor(QStringLiteral("return %1.popup.opened").arg(combo), comboName + QStringLiteral("'s list open")) ||
        !click(QStringLiteral("return %1.popup.contentItem.itemAtIndex(%2)").arg(combo).arg(index),
               QStringLiteral("row %1 of %2").arg(index).arg(comboName)))
        return false;
    return waitFor(QStringLiteral("return %1.currentIndex === %2 && !%1.popup.visible").arg(combo).arg(index),
                   QStringLiteral("row %1 of %2 chosen").arg(index).arg(comboName));
}

bool TestOperatorWalk::chooseWith(const QString &comboScript, int index, const QString &what)
{
    const QString combo = QStringLiteral("(function() { %1 })()").arg(comboScript);
    const auto closeList = qScopeGuard([this, &combo] {
        m_control.request({{QStringLiteral("op"), QStringLiteral("eval")},
                           {QStringLiteral("js"), QStringLiteral("const c = %1; if (c && c.popup.visible) "
                                                                 "c.popup.close(); return true")
                                                      .arg(combo)}});
    });
    if (!click(comboScript, what) ||
        !waitFor(QStringLiteral("return %1.popup.opened").arg(combo), what + QStringLiteral("'s list open")))
        return false;
    // A row the list has not made yet (it opens at the chosen one) comes with the wheel.
    for (int notch = 0; notch < 40; ++notch) {
        QJsonValue direction;
        if (!eval(QStringLiteral("const l = %1.popup.contentItem; if (l.itemAtIndex(%2)) return 0; "
                                 "const first = l.indexAt(l.width / 2, l.contentY + 1); "
                                 "return first < 0 || %2 < first ? 1 : -1")
                      .arg(combo)
                      .arg(index),
                  &direction))
            return false;
        if (direction.toInt() == 0)
            break;
        QJsonValue moved;
        if (!ask({{QStringLiteral("op"), QStringLiteral("wheel")},
                  {QStringLiteral("item"), QStringLiteral("return %1.popup.contentItem").arg(combo)},
                  {QStringLiteral("delta"), direction.toInt()}},
                 &moved) ||
            !atRest(QStringLiteral("%1.popup.contentItem.contentItem").arg(combo)))
            return false;
        ++m_wheelNotches;
    }
    if (!click(QStringLiteral("return %1.popup.contentItem.itemAtIndex(%2)").arg(combo).arg(index),
               QStringLiteral("row %1 of %2").arg(index).arg(what)))
        return false;
    return waitFor(
        QStringLiteral("const c = %1; return c.currentIndex === %2 && !c.popup.visible").arg(combo).arg(index),
        QStringLiteral("row %1 of %2 chosen").arg(index).arg(what));
}

void TestOperatorWalk::useCombos(const QString &underScript, const QString &where)
{
    QJsonValue count;
    if (!eval(QStringLiteral("const under = (function() { %1 })(); if (!under) return 0; "
                             "return control.keep(\"combos\", control.findAll(\"\", under).filter(c => "
                             "control.inherits(c, \"QQuickComboBox\") && c.visible && c.enabled && c.count > 1))")
                  .arg(underScript),
              &count)) {
        fault(QStringLiteral("walk"), where, m_failure);
        return;
    }
    for (int i = 0; i < count.toInt(); ++i) {
        const QString script = QStringLiteral("return control.kept(\"combos\", %1)").arg(i);
        QJsonValue state;
        if (!eval(QStringLiteral("const c = control.kept(\"combos\", %1); return c && c.visible && c.enabled ? "
                                 "[c.currentIndex, c.count, c.objectName] : null")
                      .arg(i),
                  &state) ||
            state.isNull())
            continue;
        const int current = state.toArray().at(0).toInt();
        const int rows = state.toArray().at(1).toInt();
        const QString name =
            QStringLiteral("%1: list %2")
                .arg(where, state.toArray().at(2).toString().isEmpty() ? QString::number(i)
                                                                       : state.toArray().at(2).toString());
        const int other = current + 1 < rows ? qMax(0, current + 1) : current - 1;
        ++m_combosUsed;
        if (!chooseWith(script, other, name)) {
            fault(QStringLiteral("drop-down list"), name, m_failure);
            continue;
        }
        if (current >= 0 && !chooseWith(script, current, name))
            fault(QStringLiteral("drop-down list"), name, m_failure);
        if (!checkLog(name))
            fault(QStringLiteral("warning"), name, m_failure);
    }
}

void TestOperatorWalk::wheelToLastButton(const QString &dialogScript, const QString &where)
{
    // The lowest button inside a scrolling view of the dialog, by its place in the view's content.
    QJsonValue found;
    if (!eval(QStringLiteral("const d = (function() { %1 })(); let best = null, lowest = -1; "
                             "for (const b of control.findAll(\"\", d)) { "
                             "if (!control.inherits(b, \"QQuickAbstractButton\") || !b.visible) continue; "
                             "let f = b.parent; while (f && !control.inherits(f, \"QQuickFlickable\")) f = f.parent; "
                             "if (!f) continue; const y = b.mapToItem(f.contentItem, 0, b.height).y; "
                             "if (y > lowest) { lowest = y; best = b } } "
                             "return control.keep(\"lastButton\", best ? [best] : [])")
                  .arg(dialogScript),
              &found)) {
        fault(QStringLiteral("walk"), where, m_failure);
        return;
    }
    if (found.toInt() == 0)
        return;
    if (!reveal(QStringLiteral("return control.kept(\"lastButton\", 0)"), where + QStringLiteral(": its last button")))
        fault(QStringLiteral("wheel"), where, m_failure);
}

void TestOperatorWalk::fault(const QString &kind, const QString &where, const QString &what)
{
    m_faults.append({kind, where, what});
    m_caseFaults.append(QStringLiteral("[%1] %2 (faults/%3.png): %4")
                            .arg(kind, where)
                            .arg(m_faults.size(), 3, 10, QLatin1Char('0'))
                            .arg(what));
    pictureOfFailure(QStringLiteral("faults/%1.png").arg(m_faults.size(), 3, 10, QLatin1Char('0')));
}

void TestOperatorWalk::closeStrayPopups(const QString &where)
{
    if (!m_program || !m_program->isRunning())
        return;
    QJsonValue stray;
    if (!eval(QStringLiteral("const open = control.popups(null).filter(p => p.opened && !control.inherits(p, "
                             "\"QQuickToolTip\") && p.objectName !== \"comboPopup\"); "
                             "const out = open.map(p => [control.typeName(p).split(\"_\")[0], p.objectName, "
                             "control.shownTexts(p).slice(0, 6).map(t => t.text).join(\" | \")]); "
                             "for (const p of open) p.close(); return out"),
              &stray))
        return;
    for (const QJsonValue &popup : stray.toArray()) {
        const QJsonArray about = popup.toArray();
        fault(QStringLiteral("stray popup"), where,
              QStringLiteral("%1 %2 was open, showing: %3")
                  .arg(about.at(0).toString(), about.at(1).toString(), about.at(2).toString()));
    }
    if (!stray.toArray().isEmpty())
        waitFor(QStringLiteral("return control.popups(null).every(p => !p.visible || control.inherits(p, "
                               "\"QQuickToolTip\"))"),
                QStringLiteral("the stray popups closed"));
}

void TestOperatorWalk::cleanup()
{
    const QStringList faults = std::exchange(m_caseFaults, {});
    if (!faults.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 faults:\n%2").arg(faults.size()).arg(faults.join(QLatin1Char('\n')))));
}

bool TestOperatorWalk::typeInto(const QString &objectName, const QString &text)
{
    return typeIntoItem(named(objectName), text, objectName);
}

bool TestOperatorWalk::typeIntoItem(const QString &itemScript, const QString &text, const QString &what)
{
    // As a person does: the field clicked (which also brings it into sight), then the keys.
    if (!click(itemScript, what))
        return false;
    if (!ask({{QStringLiteral("op"), QStringLiteral("type")},
              {QStringLiteral("item"), itemScript},
              {QStringLiteral("text"), text}})) {
        m_failure = what + QStringLiteral(": ") + m_failure;
        return false;
    }
    return true;
}

bool TestOperatorWalk::checkLog(const QString &where)
{
    QJsonValue lines;
    if (!ask({{QStringLiteral("op"), QStringLiteral("log")}}, &lines))
        return false;
    QStringList fatal;
    for (const QJsonValue &line : lines.toArray()) {
        const QString text = line.toString();
        m_log.append(where + QStringLiteral(": ") + text);
        for (const QString &bad : kFatalLogTexts)
            if (text.contains(bad)) {
                fatal.append(text);
                break;
            }
    }
    if (fatal.isEmpty())
        return true;
    m_failure = QStringLiteral("QML warnings at %1:\n%2").arg(where, fatal.join(QLatin1Char('\n')));
    return false;
}

bool TestOperatorWalk::settle(const QString &where)
{
    if (!waitFor(QStringLiteral("return control.loading(null) === 0"), where + QStringLiteral(" loaded"), 60000) ||
        !frames(2) || !checkLog(where))
        return false;
    noteTexts(where);
    noteCutLabels(where);
    return true;
}

void TestOperatorWalk::noteCutLabels(const QString &where)
{
    // A button's label that does not fit is cut with an ellipsis: the operator cannot read it.
    QJsonValue cut;
    if (!eval(QStringLiteral("return control.findAll(\"appButtonLabel\", null).filter(l => l.visible && l.truncated "
                             "&& l.text !== \"\").map(l => l.text)"),
              &cut))
        return;
    for (const QJsonValue &label : cut.toArray())
        if (!m_cutLabels.contains(label.toString()))
            m_cutLabels.insert(label.toString(), where);
}

bool TestOperatorWalk::grab(const QString &file)
{
    // Once every transition is over: a theme switch animates the colours of every control.
    return ask({{QStringLiteral("op"), QStringLiteral("grab")},
                {QStringLiteral("path"), m_shots + file},
                {QStringLiteral("atRest"), true}});
}

bool TestOperatorWalk::resize(const QSize &size)
{
    return eval(
               QStringLiteral("root.width = %1; root.height = %2; return true").arg(size.width()).arg(size.height())) &&
           waitFor(QStringLiteral("return root.width === %1 && root.height === %2 && "
                                  "root.contentItem.width === %1")
                       .arg(size.width())
                       .arg(size.height()),
                   QStringLiteral("the window at %1×%2").arg(size.width()).arg(size.height()));
}

bool TestOperatorWalk::shootAtBothSizes(const QString &name)
{
    if (!shoot(name))
        return false;
    // The smaller window shows how the page's layout copes; the light theme is enough for that.
    const bool small = resize(kSmallWindow) && settle(name + QStringLiteral(" (small window)")) &&
                       grab(QStringLiteral("small/") + name + QStringLiteral("-light.png"));
    return resize(kWindow) && frames(2) && small;
}

bool TestOperatorWalk::shoot(const QString &name)
{
    if (!grab(name + QStringLiteral("-light.png")))
        return false;
    const bool dark =
        eval(QStringLiteral("AppController.setDarkMode(true); return true")) &&
        waitFor(QStringLiteral("return AppController.darkMode === true"), QStringLiteral("the dark theme")) &&
        settle(name + QStringLiteral(" (dark)")) && grab(name + QStringLiteral("-dark.png"));
    return eval(QStringLiteral("AppController.setDarkMode(false); return true")) &&
           waitFor(QStringLiteral("return AppController.darkMode === false"), QStringLiteral("the light theme")) &&
           frames(2) && dark;
}

void TestOperatorWalk::noteTexts(const QString &where, const QString &underScript)
{
    QJsonValue texts;
    if (!eval(QStringLiteral("return control.shownTexts(%1)").arg(underScript), &texts))
        return;
    for (const QJsonValue &entry : texts.toArray()) {
        const QJsonObject shown = entry.toObject();
        const QString text = shown.value(QStringLiteral("text")).toString();
        const QString type = shown.value(QStringLiteral("type")).toString();
        if (looksLikeRawPrompt(text)) {
            if (!m_rawKeys.contains(text))
                m_rawKeys.insert(text, QStringLiteral("%1 (%2)").arg(where, type));
            continue;
        }
        // What was typed or loaded into a field, and the examples fields give, are no keys.
        if (shown.value(QStringLiteral("editable")).toBool() ||
            shown.value(QStringLiteral("property")).toString() == QLatin1String("placeholderText") ||
            type == QLatin1String("QQuickPlaceholderText") || kDataTexts.contains(text))
            continue;
        if (shown.value(QStringLiteral("qt")).toBool()) {
            // A row of a view in a standard dialog is a file or folder name.
            if (!shown.value(QStringLiteral("listed")).toBool() && hasLatinLetter(text) && !hasArabicLetter(text) &&
                !m_qtTexts.contains(text))
                m_qtTexts.insert(text, where);
        } else {
            // A key may stand alone or as one part of a line ("name • verified").
            static const QRegularExpression separators(QStringLiteral("\\s*[•|،]\\s*"));
            for (const QString &part : text.split(separators, Qt::SkipEmptyParts))
                if (looksLikeRawKey(part.trimmed()) && !m_rawKeys.contains(part.trimmed()) && !isFolderName(part))
                    m_rawKeys.insert(part.trimmed(), QStringLiteral("%1 (%2 \"%3\")").arg(where, type, text.left(80)));
        }
    }
}

bool TestOperatorWalk::showPage(int tab, int shopSection)
{
    QJsonValue entry;
    const QString find = QStringLiteral("for (let i = 0; ; ++i) { const e = control.find(\"sidebarEntry_\" + i); "
                                        "if (!e) return null; if (e.page === %1 && e.shopSection === %2 && "
                                        "(e.kind === \"item\" || e.kind === \"shopSubitem\")) return i }")
                             .arg(tab)
                             .arg(shopSection);
    if (!eval(find, &entry) || !entry.isDouble()) {
        m_failure = QStringLiteral("no sidebar entry for page %1 section %2").arg(tab).arg(shopSection);
        return false;
    }
    // The shop's sections are shown once its entry is opened.
    if (shopSection >= 0) {
        QJsonValue expanded;
        if (!eval(QStringLiteral("return root.shopMenuExpanded"), &expanded))
            return false;
        if (!expanded.toBool() &&
            !click(QStringLiteral("for (let i = 0; ; ++i) { const e = control.find(\"sidebarEntry_\" + i); "
                                  "if (!e || e.kind === \"shopHeader\") return e }"),
                   QStringLiteral("the shop's sidebar entry")))
            return false;
    }
    if (!clickNamed(QStringLiteral("sidebarEntry_%1").arg(entry.toInt())))
        return false;
    return waitFor(
        QStringLiteral("const page = pageStack.children[%1]; "
                       "if (pageStack.currentIndex !== %1 || root.activeHeavyPageLoading) return false; "
                       "const item = page.status === undefined ? page : (page.status === 1 ? page.item : null); "
                       "const busy = control.find(\"shopBusyOverlay\", item); "
                       "return !!item && item.campaignPageReady !== false && !(busy && busy.visible) "
                       "&& (%2 < 0 || item.currentSection === %2)")
            .arg(tab)
            .arg(shopSection),
        QStringLiteral("page %1 shown").arg(tab), 60000);
}

bool TestOperatorWalk::showCampaignSection(const QString &workspace, const QString &section)
{
    QJsonValue shown;
    if (!eval(QStringLiteral("return pageStack.currentIndex === %1 && campaignLoader.item ? "
                             "[campaignLoader.item.workspace, campaignLoader.item.activeSection] : null")
                  .arg(kCampaignPageTab),
              &shown))
        return false;
    if (shown.isNull() && !showPage(kCampaignPageTab))
        return false;
    if (shown.toArray().at(0).toString() != workspace && !clickNamed(QStringLiteral("workspaceTile_") + workspace))
        return false;
    if (!waitFor(QStringLiteral("return campaignLoader.item.workspace === %1").arg(quoted(workspace)),
                 QStringLiteral("workspace ") + workspace))
        return false;
    QJsonValue active;
    if (!eval(QStringLiteral("return campaignLoader.item.activeSection"), &active))
        return false;
    if (active.toString() != section && !clickNamed(QStringLiteral("sectionButton_") + section))
        return false;
    return waitFor(QStringLiteral("const p = campaignLoader.item; return p.workspace === %1 && p.activeSection === %2")
                       .arg(quoted(workspace), quoted(section)),
                   QStringLiteral("section ") + section);
}

QString TestOperatorWalk::campaignStatus(const QString &campaign)
{
    QJsonValue status;
    eval(QStringLiteral("return Campaigns.campaignDetails(%1).status").arg(campaign), &status);
    return status.toString();
}

void TestOperatorWalk::pictureOfFailure(const QString &fileName)
{
    if (!m_program || !m_program->isRunning())
        return;
    if (!fileName.isEmpty()) {
        m_control.request(
            {{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("path"), m_shots + fileName}});
        return;
    }
    QString name = QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
    name += QStringLiteral(".png");
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
    m_control.request({{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("path"), m_shots + name}});
}

bool TestOperatorWalk::startProgram(const QString &socketName, const QString &logName, const QStringList &overrides)
{
    // The control socket lies in a short folder of its own, which only its owner may enter:
    // the test's home below the build tree is too deep for a socket's path in a deep checkout.
    const QString home = m_env->root();
    const QString socket = m_sockets.socketPath(socketName, &m_failure);
    if (socket.isEmpty())
        return false;
    // A tenth of the real waits: the program's timers, its polling and the bridge's.
    QStringList environment =
        m_env->processEnvironment() + m_botApi->settingsAsEnvironment() + m_userAccounts->settingsAsEnvironment() +
        QStringList{QStringLiteral("KORVANE_TEST_CONTROL=") + socket, QStringLiteral("KORVANE_TIME_SCALE=0.1"),
                    QStringLiteral("TIRSANA_TIME_SCALE=0.1")};
    // A program reads the first of two entries of one name: the override replaces the other.
    for (const QString &entry : overrides) {
        const QString name = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        environment.removeIf([&name](const QString &other) { return other.startsWith(name); });
        environment.append(entry);
    }
    m_program = std::make_unique<ChildProgram>(QStringLiteral("appKorvane"));
    m_endReported = false;
    if (!m_program->start(QStringLiteral(KORVANE_CONTROLLED_PROGRAM), {}, environment,
                          home + QLatin1Char('/') + logName)) {
        m_failure = m_program->error();
        return false;
    }
    QString error;
    if (!m_control.connectTo(socket, *m_program, 120000, &error)) {
        m_failure = error + QLatin1Char('\n') + m_program->logTail();
        return false;
    }
    return true;
}

void TestOperatorWalk::initTestCase()
{
    const QString base = qEnvironmentVariable("KORVANE_TEST_HOME", QDir::tempPath());
    m_env = std::make_unique<TestEnvironment>(base);
    QVERIFY(m_env->isValid());
    m_folders = QDir(m_env->root()).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Each part of the walk keeps its pictures and findings apart, as the parts run side by side
    // ("all" when the walk runs whole, by hand).
    const QString part = qEnvironmentVariable("KORVANE_WALK_PART");
    m_shots = QStringLiteral(KORVANE_BINARY_DIR "/screenshots/walk/") +
              (part.isEmpty() ? QStringLiteral("all") : part) + QLatin1Char('/');
    QDir(m_shots).removeRecursively();
    QVERIFY(QDir().mkpath(m_shots + QStringLiteral("dialogs")));
    QVERIFY(QDir().mkpath(m_shots + QStringLiteral("small")));
    QVERIFY(QDir().mkpath(m_shots + QStringLiteral("faults")));

    const QString home = m_env->root();
    m_botApi = std::make_unique<ChildProgram>(QStringLiteral("fake-botapi-server"));
    QVERIFY2(m_botApi->start(QStringLiteral(FAKE_BOTAPI_SERVER),
                             {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control")},
                             m_env->processEnvironment(), home + QStringLiteral("/fake-botapi.log"), true),
             qPrintable(m_botApi->error()));
    QVERIFY2(!m_botApi->setting(QStringLiteral("KORVANE_BOTAPI_BASE_URL")).isEmpty(), qPrintable(m_botApi->error()));
    m_botControl.setBaseUrl(m_botApi->setting(QStringLiteral("KORVANE_BOTAPI_BASE_URL")));
    m_userAccounts = std::make_unique<ChildProgram>(QStringLiteral("fake-useraccount-server"));
    QVERIFY2(m_userAccounts->start(QStringLiteral(FAKE_USERACCOUNT_SERVER),
                                   {QStringLiteral("--ca-file"), home + QStringLiteral("/fake-ca.pem")},
                                   m_env->processEnvironment(), home + QStringLiteral("/fake-useraccount.log"), true),
             qPrintable(m_userAccounts->error()));
    QVERIFY2(!m_userAccounts->setting(QStringLiteral("TIRSANA_EXTRA_CA_FILE")).isEmpty(),
             qPrintable(m_userAccounts->error()));

    WALK(startProgram(QStringLiteral("control.sock"), QStringLiteral("appKorvane.log")));
    WALK(waitFor(QStringLiteral("return root !== null && control.find(\"passwordField\") !== null"),
                 QStringLiteral("the login form"), 120000));
    WALK(resize(kWindow));
    WALK(settle(QStringLiteral("login")));
    WALK(shoot(QStringLiteral("login")));
}

void TestOperatorWalk::cleanupTestCase()
{
    if (m_program && m_program->isRunning()) {
        m_control.request({{QStringLiteral("op"), QStringLiteral("quit")}}, 10000);
        m_program->waitForEnd(30000);
    }
    QFile log(m_shots + QStringLiteral("program-warnings.txt"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.write(m_log.join(QLatin1Char('\n')).toUtf8() + '\n');
    m_program.reset();
    m_userAccounts.reset();
    m_botApi.reset();
    // The programs' own output outlives the fresh home, for a person to read after a failure.
    for (const QString &name : {QStringLiteral("appKorvane.log"), QStringLiteral("appKorvane-restarted.log"),
                                QStringLiteral("appKorvane-scaled.log"), QStringLiteral("appKorvane-unscaled.log"),
                                QStringLiteral("fake-botapi.log"), QStringLiteral("fake-useraccount.log")}) {
        QFile::remove(m_shots + name);
        QFile::copy(m_env->root() + QLatin1Char('/') + name, m_shots + name);
    }
}

void TestOperatorWalk::signsInAndChangesThePassword()
{
    // The operator clicks into the password field (the form chooses none) and types.
    WALK(typeInto(QStringLiteral("passwordField"), QStringLiteral(KORVANE_INITIAL_PASSWORD)));
    QJsonValue typed;
    WALK(eval(QStringLiteral("return control.find(\"passwordField\").text"), &typed));
    QCOMPARE(typed.toString(), QStringLiteral(KORVANE_INITIAL_PASSWORD));
    WALK(clickNamed(QStringLiteral("loginButton")));
    WALK(waitFor(QStringLiteral("return Auth.mustChangePassword && control.find(\"newPasswordField\") !== null"),
                 QStringLiteral("the password change form")));
    WALK(settle(QStringLiteral("password change")));
    WALK(shoot(QStringLiteral("password-change")));
    WALK(typeInto(QStringLiteral("currentPasswordField"), QStringLiteral(KORVANE_INITIAL_PASSWORD)));
    WALK(typeInto(QStringLiteral("newPasswordField"), kNewPassword));
    WALK(typeInto(QStringLiteral("confirmPasswordField"), kNewPassword));
    WALK(clickNamed(QStringLiteral("loginButton")));
    WALK(waitFor(QStringLiteral("return root.signedIn"), QStringLiteral("the signed-in window"), 60000));
    WALK(settle(QStringLiteral("signed in")));
}

void TestOperatorWalk::visitsEveryPage_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("shopSection");
    // Every page and shop section the sidebar offers, in its order.
    QJsonValue entries;
    if (!eval(QStringLiteral("const out = []; for (let i = 0; ; ++i) { const e = control.find(\"sidebarEntry_\" + i); "
                             "if (!e) return out; if (e.kind === \"item\" || e.kind === \"shopSubitem\") "
                             "out.push([e.page, e.shopSection, e.label]) }"),
              &entries))
        QTest::newRow("the sidebar could not be read") << -1 << -1;
    for (const QJsonValue &value : entries.toArray()) {
        const QJsonArray entry = value.toArray();
        QTest::addRow("%d.%d %s", entry.at(0).toInt(), entry.at(1).toInt(), qPrintable(entry.at(2).toString()))
            << entry.at(0).toInt() << entry.at(1).toInt();
    }
}

void TestOperatorWalk::visitsEveryPage()
{
    QFETCH(int, tab);
    QFETCH(int, shopSection);
    QVERIFY2(tab >= 0, qPrintable(m_failure));
    WALK(showPage(tab, shopSection));
    const QString name = shopSection < 0 ? QStringLiteral("page-%1").arg(tab, 2, 10, QLatin1Char('0'))
                                         : QStringLiteral("page-%1-section-%2").arg(tab).arg(shopSection);
    WALK(settle(name));
    useCombos(QStringLiteral("const page = pageStack.children[%1]; "
                             "return page.status === undefined ? page : page.item")
                  .arg(tab),
              name);
    WALK(settle(name));
    WALK(shootAtBothSizes(name));
}

void TestOperatorWalk::visitsEveryCampaignSection_data()
{
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("section");
    for (const auto &[workspace, sections] : kCampaignWorkspaces)
        for (const QString &section : sections)
            QTest::addRow("%s/%s", qPrintable(workspace), qPrintable(section)) << workspace << section;
}

void TestOperatorWalk::visitsEveryCampaignSection()
{
    QFETCH(QString, workspace);
    QFETCH(QString, section);
    WALK(showCampaignSection(workspace, section));
    const QString name = QStringLiteral("campaign-%1-%2").arg(workspace, section);
    WALK(settle(name));
    // The page offers no workspace or section this table lacks.
    QJsonValue offered;
    WALK(eval(QStringLiteral("const keys = (grid, prefix) => { const out = []; if (!grid || !grid.visible) return out; "
                             "for (let i = 0; i < grid.children.length; ++i) { const n = grid.children[i].objectName; "
                             "if (n.indexOf(prefix) === 0) out.push(n.substring(prefix.length)) } return out }; "
                             "return [keys(control.find(\"workspaceGrid\"), \"workspaceTile_\"), "
                             "keys(control.find(\"submenuGrid\"), \"sectionButton_\")]"),
              &offered));
    QStringList workspaces, sections;
    for (const auto &[key, list] : kCampaignWorkspaces) {
        workspaces.append(key);
        if (key == workspace && list.size() > 1)
            sections = list;
    }
    QStringList tiles, buttons;
    for (const QJsonValue &tile : offered.toArray().at(0).toArray())
        tiles.append(tile.toString());
    for (const QJsonValue &button : offered.toArray().at(1).toArray())
        buttons.append(button.toString());
    QCOMPARE(tiles, workspaces);
    QCOMPARE(buttons, sections);
    useCombos(QStringLiteral("return campaignLoader.item"), name);
    WALK(settle(name));
    WALK(shootAtBothSizes(name));
}

void TestOperatorWalk::loadsEveryPage()
{
    // The pages make their dialogs when they are first shown: every page and campaign section
    // shown once, without pictures, for a part of the walk that opens the dialogs alone.
    QJsonValue entries;
    WALK(eval(QStringLiteral("const out = []; for (let i = 0; ; ++i) { const e = control.find(\"sidebarEntry_\" + i); "
                             "if (!e) return out; if (e.kind === \"item\" || e.kind === \"shopSubitem\") "
                             "out.push([e.page, e.shopSection]) }"),
              &entries));
    for (const QJsonValue &value : entries.toArray()) {
        const QJsonArray entry = value.toArray();
        WALK(showPage(entry.at(0).toInt(), entry.at(1).toInt()));
        WALK(settle(QStringLiteral("page %1.%2").arg(entry.at(0).toInt()).arg(entry.at(1).toInt())));
    }
    for (const auto &[workspace, sections] : kCampaignWorkspaces)
        for (const QString &section : sections) {
            WALK(showCampaignSection(workspace, section));
            WALK(settle(QStringLiteral("campaign %1/%2").arg(workspace, section)));
        }
}

void TestOperatorWalk::opensEveryDialog()
{
    // Every popup and dialog the pages made, opened and closed in turn as they are, with no data
    // of their own; the drop-down lists of combo boxes and the dialogs' inner parts aside.
    QJsonValue count;
    WALK(eval(QStringLiteral("const all = control.popups(null).filter(p => p.objectName !== \"comboPopup\" "
                             "&& control.document(p).indexOf(\"/QtQuick/Dialogs/\") < 0 "
                             "&& !control.inherits(p, \"QQuickToolTip\")); "
                             "return control.keep(\"dialogs\", all)"),
              &count));
    QVERIFY2(count.toInt() > 20, qPrintable(QStringLiteral("only %1 dialogs found").arg(count.toInt())));
    // A dialog left open by a failed step would cover the window for the cases after this one.
    const auto closeAll = qScopeGuard([this, &count] {
        m_control.request({{QStringLiteral("op"), QStringLiteral("eval")},
                           {QStringLiteral("js"), QStringLiteral("for (let i = 0; i < %1; ++i) { const d = "
                                                                 "control.kept(\"dialogs\", i); if (d && d.visible) "
                                                                 "d.close() } return true")
                                                      .arg(count.toInt())}});
    });
    for (int i = 0; i < count.toInt(); ++i) {
        const QString dialog = QStringLiteral("control.kept(\"dialogs\", %1)").arg(i);
        QJsonValue name;
        WALK(eval(QStringLiteral("const d = %1; return d ? [control.typeName(d).split(\"_\")[0], d.objectName] : null")
                      .arg(dialog),
                  &name));
        if (name.isNull())
            continue; // made by a section that is gone
        const QString where = QStringLiteral("dialog %1 %2 %3")
                                  .arg(i)
                                  .arg(name.toArray().at(0).toString(), name.toArray().at(1).toString())
                                  .trimmed();
        WALK(eval(QStringLiteral("%1.open(); return true").arg(dialog)));
        // A standard dialog of Qt shows itself through a popup of its own.
        WALK(waitFor(
            QStringLiteral("const d = %1; return d.opened !== undefined ? d.opened : d.visible && "
                           "control.popups(null).some(p => control.document(p).indexOf(\"/QtQuick/Dialogs/\") >= 0 "
                           "&& p.opened)")
                .arg(dialog),
            where + QStringLiteral(" open")));
        WALK(settle(where));
        noteTexts(where, dialog);
        WALK(grab(QStringLiteral("dialogs/%1-%2.png")
                      .arg(i, 3, 10, QLatin1Char('0'))
                      .arg(name.toArray().at(1).toString().isEmpty() ? name.toArray().at(0).toString()
                                                                     : name.toArray().at(1).toString())));
        useCombos(QStringLiteral("return ") + dialog, where);
        wheelToLastButton(QStringLiteral("return ") + dialog, where);
        WALK(eval(QStringLiteral("%1.close(); return true").arg(dialog)));
        WALK(waitFor(QStringLiteral("return !%1.visible").arg(dialog), where + QStringLiteral(" closed")));
        WALK(checkLog(where + QStringLiteral(" closed")));
    }
}

void TestOperatorWalk::connectsABot()
{
    // The program's own bot: its token checked against the service, then its engine started.
    WALK(showPage(kSettingsPageTab));
    WALK(typeInto(QStringLiteral("tokenField"), kBotToken));
    WALK(clickNamed(QStringLiteral("testConnectionButton")));
    WALK(waitFor(QStringLiteral("return control.find(\"testConnectionButton\").enabled && "
                                "control.find(\"connectionResult\").text !== \"برای تست اتصال...\""),
                 QStringLiteral("the connection test's result")));
    WALK(settle(QStringLiteral("bot token tested")));
    WALK(grab(QStringLiteral("bot-token-tested.png")));
    QJsonValue result;
    WALK(eval(QStringLiteral("return control.find(\"connectionResult\").text"), &result));
    QVERIFY2(result.toString().contains(QStringLiteral("توکن معتبر است")), qPrintable(result.toString()));
    WALK(showPage(kBotEnginePageTab));
    WALK(clickNamed(QStringLiteral("startStopButton")));
    WALK(waitFor(QStringLiteral("return BotSession.engine.running"), QStringLiteral("the bot engine running"), 60000));
    m_botEngineRunning = true;
    WALK(settle(QStringLiteral("bot engine running")));
    WALK(grab(QStringLiteral("bot-engine-running.png")));

    WALK(addBotAccount());
    WALK(shoot(QStringLiteral("accounts-bot")));
}

bool TestOperatorWalk::addBotAccount()
{
    return showPage(kAccountsPageTab) && typeInto(QStringLiteral("botNameField"), QStringLiteral("ربات فروشگاه")) &&
           typeInto(QStringLiteral("botTokenField"), kBotToken) && clickNamed(QStringLiteral("saveBotButton")) &&
           waitFor(QStringLiteral("return accountsLoader.item.rows.some(r => r.provider_type === \"rubika_bot_api\" "
                                  "&& r.status === \"verified\")"),
                   QStringLiteral("the bot account verified"), 60000) &&
           settle(QStringLiteral("bot account verified"));
}

bool TestOperatorWalk::collectCustomerMessages()
{
    QJsonArray calls;
    if (!m_botControl.newCalls(&calls)) {
        m_failure = m_botControl.error();
        return false;
    }
    for (const QJsonValue &value : std::as_const(calls)) {
        const QJsonObject call = value.toObject();
        const QJsonObject json = call.value(QStringLiteral("json")).toObject();
        const QString method = call.value(QStringLiteral("method")).toString();
        if (json.value(QStringLiteral("chat_id")).toString() == kCustomerChat &&
            (method == QLatin1String("sendMessage") || method == QLatin1String("sendFile")))
            m_customerInbox.append(json.value(QStringLiteral("text")).toString());
    }
    return true;
}

bool TestOperatorWalk::customerIsTold(const QString &what, const std::function<bool(const QString &)> &matches,
                                      const std::function<bool(const QString &)> &nearly, int timeoutMs)
{
    // The customer reads on from where the last look ended. A message that is nearly the one
    // awaited (the same notice, told wrong) is the answer at once.
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (!collectCustomerMessages())
            return false;
        for (; m_customerRead < m_customerInbox.size(); ++m_customerRead) {
            const QString &text = m_customerInbox.at(m_customerRead);
            if (matches(text)) {
                ++m_customerRead;
                return true;
            }
            if (nearly && nearly(text)) {
                ++m_customerRead;
                m_failure = QStringLiteral("the customer was to be told %1, and was told instead:\n%2").arg(what, text);
                return false;
            }
        }
        if (clock.elapsed() > timeoutMs) {
            m_failure = QStringLiteral("the customer was not told %1; the messages so far:\n%2")
                            .arg(what, m_customerInbox.join(QStringLiteral("\n---\n")));
            return false;
        }
        QTest::qWait(50);
    }
}

bool TestOperatorWalk::confirmIfAsked()
{
    // An action that asks first: the window's confirmation answered yes, as a person would;
    // then the shop page's busy cover waited out, as a person waits for it.
    QJsonValue asked;
    if (!eval(QStringLiteral("const d = control.find(\"confirmDialog\"); return !!d && d.visible"), &asked))
        return false;
    if (asked.toBool() &&
        !(click(QStringLiteral("const b = control.find(\"dialogButtonBox\", control.find(\"confirmDialog\")); "
                               "return b ? (b.standardButton(0x4000) || b.standardButton(0x400)) : null"),
                QStringLiteral("the confirmation's yes")) &&
          waitFor(QStringLiteral("return !control.find(\"confirmDialog\").visible"),
                  QStringLiteral("the confirmation closed"))))
        return false;
    return waitFor(QStringLiteral("const b = control.find(\"shopBusyOverlay\"); return !b || !b.visible"),
                   QStringLiteral("the shop page done"), 60000);
}

void TestOperatorWalk::placesAShopOrder()
{
    QVERIFY2(m_botEngineRunning, "the bot engine is not running");
    const QString store = QStringLiteral("فروشگاه ولمورا");
    const QString carrier = QStringLiteral("پست پیشتاز");
    const QString tracking = QStringLiteral("TRK-2026-0042IR");
    // A field of the open dialog named by what it asks for.
    const auto field = [](const QString &placeholder) {
        return QStringLiteral("return control.findAll(\"\", null).find(f => f.visible && f.placeholderText === %1)")
            .arg(quoted(placeholder));
    };

    // The store: its name, card details and readiness, saved from its dialog.
    WALK(showPage(kShopPageTab, kShopStoreSection));
    WALK(clickNamed(QStringLiteral("customiseStoreButton")));
    WALK(waitFor(QStringLiteral("const f = control.find(\"storeNameField\"); return !!f && f.visible"),
                 QStringLiteral("the store profile dialog")));
    WALK(settle(QStringLiteral("store profile dialog")));
    WALK(typeInto(QStringLiteral("storeNameField"), store));
    WALK(typeIntoItem(field(QStringLiteral("نام بانک")), QStringLiteral("بانک ملت"), QStringLiteral("bank name")));
    WALK(typeIntoItem(field(QStringLiteral("شماره کارت ۱۶ رقمی")), QStringLiteral("6037991234567890"),
                      QStringLiteral("card number")));
    WALK(typeIntoItem(field(QStringLiteral("نام صاحب کارت")), QStringLiteral("علی رضایی"),
                      QStringLiteral("card holder")));
    const QString ready =
        QStringLiteral("return control.findAll(\"\", null).find(c => c.visible && control.inherits(c, "
                       "\"QQuickCheckBox\") && c.text === \"فروشگاه برای انتشار آماده است\")");
    QJsonValue checked;
    WALK(eval(QStringLiteral("const c = (function() { %1 })(); return !!c && c.checked").arg(ready), &checked));
    if (!checked.toBool())
        WALK(click(ready, QStringLiteral("the store's readiness")));
    WALK(clickNamed(QStringLiteral("profileSaveButton")));
    WALK(confirmIfAsked());
    WALK(waitFor(QStringLiteral("const p = Shop.storeProfile(); return p.ok && p.enabled && p.storeName === %1")
                     .arg(quoted(store)),
                 QStringLiteral("the store profile saved")));
    WALK(settle(QStringLiteral("store saved")));

    // A book to sell, published, with five on the shelf.
    WALK(showPage(kShopPageTab, kShopProductsSection));
    WALK(clickNamed(QStringLiteral("addProductButton")));
    WALK(typeInto(QStringLiteral("productTitleField"), QStringLiteral("کتاب آشپزی ایرانی")));
    WALK(typeInto(QStringLiteral("productPriceField"), QStringLiteral("250000")));
    WALK(clickNamed(QStringLiteral("productSaveButton")));
    WALK(confirmIfAsked());
    QJsonValue product;
    WALK(waitFor(QStringLiteral("const p = Shop.products(\"\", 0, 0); return p.length ? Number(p[0].id) : 0"),
                 QStringLiteral("the product saved"), 30000, &product));
    const int productId = product.toInt();
    WALK(click(QStringLiteral("return control.find(\"publishProductButton\", control.find(\"productCard_%1\"))")
                   .arg(productId),
               QStringLiteral("the product's publish button")));
    WALK(confirmIfAsked());
    WALK(waitFor(
        QStringLiteral("return Shop.products(\"published\", 0, 0).some(p => Number(p.id) === %1)").arg(productId),
        QStringLiteral("the product published")));
    WALK(showPage(kShopPageTab, kShopInventorySection));
    WALK(click(QStringLiteral("return control.find(\"setInventoryButton\", control.find(\"inventoryRow_%1_0\"))")
                   .arg(productId),
               QStringLiteral("the product's stock button")));
    WALK(typeInto(QStringLiteral("inventoryQuantityField"), QStringLiteral("5")));
    WALK(clickNamed(QStringLiteral("inventorySaveButton")));
    WALK(confirmIfAsked());
    WALK(waitFor(QStringLiteral("return Shop.inventory(%1).some(r => Number(r.onHand) === 5)").arg(productId),
                 QStringLiteral("the stock saved")));
    WALK(settle(QStringLiteral("product on the shelf")));

    // The customer in the bot's private chat: the menu, the book, the cart, the checkout.
    const auto press = [this](const QString &id, const QString &label) {
        if (m_botControl.customerPresses(kCustomerChat, kCustomerId, id, label))
            return true;
        m_failure = m_botControl.error();
        return false;
    };
    const auto write = [this](const QString &text) {
        if (m_botControl.customerWrites(kCustomerChat, kCustomerId, text))
            return true;
        m_failure = m_botControl.error();
        return false;
    };
    const auto startsWith = [](const QString &start) {
        return [start](const QString &text) { return text.startsWith(start); };
    };
    WALK(write(QStringLiteral("/start")));
    WALK(customerIsTold(QStringLiteral("the home menu"), startsWith(QStringLiteral("✨ ") + store)));
    WALK(press(QStringLiteral("shop:product:%1").arg(productId), QStringLiteral("کتاب آشپزی ایرانی")));
    WALK(customerIsTold(QStringLiteral("the product card"),
                        [](const QString &t) { return t.contains(QStringLiteral("کتاب آشپزی ایرانی")); }));
    WALK(press(QStringLiteral("shop:add:%1").arg(productId), QStringLiteral("➕ افزودن به سبد خرید")));
    WALK(press(QStringLiteral("shop:checkout"), QStringLiteral("✅ ثبت سفارش")));
    WALK(customerIsTold(QStringLiteral("the address form"), startsWith(QStringLiteral("📍 برای ارسال کالا"))));
    WALK(write(QStringLiteral("مریم احمدی | 09121112233 | تهران | تهران | 1234567890 | خیابان نمونه، پلاک ۱۰")));
    QJsonValue order;
    WALK(waitFor(
        QStringLiteral("const o = Shop.orders(\"\"); return o.length ? [Number(o[0].id), o[0].orderNumber] : null"),
        QStringLiteral("the order placed"), 30000, &order));
    const int orderId = order.toArray().at(0).toInt();
    const QString number = order.toArray().at(1).toString();
    // The order number is a code the customer types back: its own characters, never Persian
    // digits; an amount has its thousands apart.
    const auto namesTheOrder = [number](const QString &text) { return latinDigits(text).contains(number); };
    if (!customerIsTold(
            QStringLiteral("the payment details with the order number ") + number,
            [number](const QString &t) {
                return t.contains(number) && latinDigits(t).contains(QStringLiteral("6037991234567890"));
            },
            namesTheOrder))
        fault(QStringLiteral("customer message"), QStringLiteral("payment details"), m_failure);
    else if (!m_customerInbox.at(m_customerRead - 1).contains(QStringLiteral("۲۵۰٬۰۰۰")))
        fault(QStringLiteral("customer message"), QStringLiteral("payment details"),
              QStringLiteral("the amount is not written with its thousands apart (۲۵۰٬۰۰۰): ") +
                  m_customerInbox.at(m_customerRead - 1));
    QImage receipt(64, 96, QImage::Format_RGB32);
    receipt.fill(QColor(QStringLiteral("#f4f1ea")));
    QByteArray receiptBytes;
    QBuffer buffer(&receiptBytes);
    buffer.open(QIODevice::WriteOnly);
    receipt.save(&buffer, "PNG");
    WALK(m_botControl.customerSendsPhoto(kCustomerChat, kCustomerId, QStringLiteral("walk-receipt-1"), receiptBytes) ||
         (m_failure = m_botControl.error(), false));
    WALK(customerIsTold(QStringLiteral("the receipt registered"),
                        startsWith(QStringLiteral("✅ تصویر رسید با موفقیت ثبت شد"))));

    // The operator approves the receipt: the customer hears of it.
    WALK(showPage(kShopPageTab, kShopReceiptsSection));
    QJsonValue receiptRow;
    WALK(waitFor(QStringLiteral("const r = Shop.paymentReceipts(\"\"); return r.length ? [Number(r[0].receiptId), "
                                "Number(r[0].paymentId)] : null"),
                 QStringLiteral("the receipt listed"), 30000, &receiptRow));
    const int receiptId = receiptRow.toArray().at(0).toInt();
    const int paymentId = receiptRow.toArray().at(1).toInt();
    WALK(click(
        QStringLiteral("return control.find(\"approveReceiptButton\", control.find(\"receiptRow_%1\"))").arg(receiptId),
        QStringLiteral("the receipt's approve button")));
    WALK(confirmIfAsked());
    if (!customerIsTold(
            QStringLiteral("the payment approved"),
            [number](const QString &t) {
                return t == QStringLiteral(
                                "✅ پرداخت سفارش `%1` توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول دیجیتال داشته "
                                "باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه همیشه در دسترس شما خواهد بود.")
                                .arg(number);
            },
            namesTheOrder))
        fault(QStringLiteral("customer message"), QStringLiteral("receipt approved"), m_failure);
    WALK(waitFor(
        QStringLiteral("return Shop.orders(\"\").some(o => Number(o.id) === %1 && o.status === \"paid\")").arg(orderId),
        QStringLiteral("the order paid")));
    WALK(settle(QStringLiteral("receipt approved")));
    WALK(shoot(QStringLiteral("shop-receipt-approved")));

    // Every step of the fulfilment, each told to the customer once.
    WALK(showPage(kShopPageTab, kShopOrdersSection));
    const QString row = QStringLiteral("control.find(\"orderRow_%1\")").arg(orderId);
    WALK(click(QStringLiteral("return control.find(\"startPreparationButton\", %1)").arg(row),
               QStringLiteral("the order's start button")));
    WALK(confirmIfAsked());
    WALK(
        waitFor(QStringLiteral("return Shop.orders(\"\").some(o => Number(o.id) === %1 && o.status === \"processing\")")
                    .arg(orderId),
                QStringLiteral("the order in preparation")));
    const QList<QPair<QString, QString>> steps{
        {QStringLiteral("received"), QStringLiteral("دریافت سفارش")},
        {QStringLiteral("preparing"), QStringLiteral("آماده‌سازی کالا")},
        {QStringLiteral("quality_check"), QStringLiteral("کنترل و بررسی کالا")},
        {QStringLiteral("packaging"), QStringLiteral("بسته‌بندی سفارش")}};
    // Starting the preparation may tick the first steps itself; the operator ticks the others.
    for (const auto &[key, title] : steps) {
        const QString box = QStringLiteral("control.find(\"step_%1\", %2)").arg(key, row);
        QJsonValue ticked;
        WALK(waitFor(QStringLiteral("const b = %1; return b ? [b.checked] : null").arg(box),
                     QStringLiteral("the step ") + key, 30000, &ticked));
        if (!ticked.toArray().at(0).toBool()) {
            WALK(click(QStringLiteral("return ") + box, QStringLiteral("the step ") + key));
            WALK(confirmIfAsked());
        }
        // Stored once the reloaded list shows it ticked.
        WALK(waitFor(QStringLiteral("const b = %1; return !!b && b.checked").arg(box),
                     QStringLiteral("the step %1 shown as done").arg(key)));
        const QString told =
            QStringLiteral(
                "📦 به‌روزرسانی سفارش `%1`\nمرحله «%2» با موفقیت انجام شد.")
                .arg(number, title);
        if (!customerIsTold(
                QStringLiteral("the step ") + title, [told](const QString &t) { return t == told; },
                [title](const QString &t) { return t.contains(QStringLiteral("«%1»").arg(title)); }))
            fault(QStringLiteral("customer message"), QStringLiteral("step ") + key, m_failure);
    }
    WALK(settle(QStringLiteral("order prepared")));
    WALK(shoot(QStringLiteral("shop-order-prepared")));

    // The shipment with its carrier and tracking code, then the order completed.
    WALK(click(QStringLiteral("return control.find(\"registerShipmentButton\", %1)").arg(row),
               QStringLiteral("the order's shipment button")));
    WALK(typeInto(QStringLiteral("shipmentCarrierField"), carrier));
    WALK(typeInto(QStringLiteral("shipmentTrackingField"), tracking));
    WALK(clickNamed(QStringLiteral("shipmentSaveButton")));
    WALK(confirmIfAsked());
    WALK(waitFor(QStringLiteral("return Shop.orders(\"\").some(o => Number(o.id) === %1 && o.status === \"shipped\" && "
                                "o.trackingCode === %2)")
                     .arg(orderId)
                     .arg(quoted(tracking)),
                 QStringLiteral("the order shipped")));
    if (!customerIsTold(
            QStringLiteral("the carrier and the tracking code"),
            [&](const QString &t) { return t.contains(number) && t.contains(carrier) && t.contains(tracking); },
            [](const QString &t) {
                return t.contains(QStringLiteral("«تحویل به شرکت حمل‌ونقل»"));
            }))
        fault(QStringLiteral("customer message"), QStringLiteral("shipment"), m_failure);
    WALK(settle(QStringLiteral("order shipped")));
    WALK(click(QStringLiteral("return control.find(\"completeOrderButton\", %1)").arg(row),
               QStringLiteral("the order's complete button")));
    WALK(confirmIfAsked());
    WALK(waitFor(QStringLiteral("return Shop.orders(\"\").some(o => Number(o.id) === %1 && o.status === \"completed\")")
                     .arg(orderId),
                 QStringLiteral("the order completed")));
    if (!customerIsTold(QStringLiteral("that the order is complete"), [number](const QString &t) {
            return t.contains(number) && t.contains(QStringLiteral("تکمیل")) && !t.contains(QStringLiteral("مرحله «"));
        }))
        fault(QStringLiteral("customer message"), QStringLiteral("completion"), m_failure);
    WALK(settle(QStringLiteral("order completed")));
    WALK(shoot(QStringLiteral("shop-order-completed")));

    // A refund of the order, asked for, approved and paid back; the customer hears of it. The
    // payment it needs is one the window shows.
    WALK(showPage(kShopPageTab, kShopFinanceSection));
    bool paymentShown = false;
    for (const int section : {kShopOrdersSection, kShopReceiptsSection, kShopFinanceSection}) {
        WALK(showPage(kShopPageTab, section));
        WALK(settle(QStringLiteral("looking for the payment")));
        QJsonValue texts;
        WALK(eval(QStringLiteral("return control.shownTexts(null).map(t => t.text)"), &texts));
        static const QRegularExpression paymentLabel(QStringLiteral("پرداخت\\s*#?\\s*(\\d+|[۰-۹]+)"));
        for (const QJsonValue &text : texts.toArray()) {
            const QRegularExpressionMatch match = paymentLabel.match(text.toString());
            paymentShown = paymentShown || (match.hasMatch() && latinDigits(match.captured(1)).toInt() == paymentId);
        }
    }
    if (!paymentShown)
        fault(
            QStringLiteral("refund"), QStringLiteral("refund request"),
            QStringLiteral("the refund asks for the payment id %1, which no section of the shop shows").arg(paymentId));
    WALK(typeInto(QStringLiteral("refundPaymentIdField"), QString::number(paymentId)));
    WALK(typeInto(QStringLiteral("refundAmountField"), QStringLiteral("250000")));
    WALK(typeInto(QStringLiteral("refundReasonField"), QStringLiteral("کتاب آسیب دیده بود")));
    WALK(clickNamed(QStringLiteral("refundRequestButton")));
    WALK(confirmIfAsked());
    QJsonValue refund;
    WALK(waitFor(QStringLiteral("const r = Shop.refunds(\"\"); return r.length ? Number(r[0].id) : 0"),
                 QStringLiteral("the refund asked for"), 30000, &refund));
    const QString refundRow = QStringLiteral("control.find(\"refundRow_%1\")").arg(refund.toInt());
    WALK(click(QStringLiteral("return control.findAll(\"\", %1).find(b => b.visible && control.inherits(b, "
                              "\"QQuickAbstractButton\") && b.text === \"تأیید\")")
                   .arg(refundRow),
               QStringLiteral("the refund's approve button")));
    WALK(confirmIfAsked());
    WALK(typeInto(QStringLiteral("refundReferenceField"), QStringLiteral("REF-778812")));
    WALK(click(QStringLiteral("return control.find(\"refundProcessedButton\", %1)").arg(refundRow),
               QStringLiteral("the refund's paid-back button")));
    WALK(confirmIfAsked());
    WALK(
        waitFor(QStringLiteral("return Shop.refunds(\"\").some(r => Number(r.id) === %1 && r.status === \"processed\")")
                    .arg(refund.toInt()),
                QStringLiteral("the refund paid back")));
    if (!customerIsTold(QStringLiteral("of the refund"), [number](const QString &t) {
            return t.contains(number) &&
                   (t.contains(QStringLiteral("بازپرداخت")) || t.contains(QStringLiteral("استرداد")));
        }))
        fault(QStringLiteral("customer message"), QStringLiteral("refund"), m_failure);
    WALK(settle(QStringLiteral("refund processed")));
    WALK(shoot(QStringLiteral("shop-refund-processed")));

    // Told once of each step: no step message comes again later.
    WALK(collectCustomerMessages());
    for (const auto &[key, title] : steps) {
        const QString marker = QStringLiteral("«%1»").arg(title);
        const auto told = std::count_if(m_customerInbox.cbegin(), m_customerInbox.cend(),
                                        [&marker](const QString &t) { return t.contains(marker); });
        if (told != 1)
            fault(QStringLiteral("customer message"), QStringLiteral("step ") + key,
                  QStringLiteral("the customer was told of «%1» %2 times").arg(title).arg(told));
    }
    // Ids and codes in the window keep their own characters.
    QJsonValue shownNumber;
    WALK(showPage(kShopPageTab, kShopOrdersSection));
    WALK(eval(QStringLiteral("return control.shownTexts(%1).map(t => t.text).join(\"\\n\")").arg(row), &shownNumber));
    if (!shownNumber.toString().contains(number))
        fault(QStringLiteral("window text"), QStringLiteral("order row"),
              QStringLiteral("the order number %1 is not shown as it is: %2")
                  .arg(number, shownNumber.toString().left(300)));
}

void TestOperatorWalk::signsInAPersonalAccount()
{
    // The account with a two-step password: the service asks for it first, then for the code.
    const auto logins = FakeUserAccountWorld::logins();
    const auto login = std::find_if(logins.cbegin(), logins.cend(),
                                    [](const FakeUserAccountWorld::Login &l) { return !l.password.isEmpty(); });
    QVERIFY(login != logins.cend());
    WALK(showPage(kAccountsPageTab));
    WALK(typeInto(QStringLiteral("personalNameField"), QStringLiteral("حساب فروش")));
    WALK(typeInto(QStringLiteral("personalPhoneField"), login->phone));
    WALK(clickNamed(QStringLiteral("registerPersonalButton")));
    // Each prompt: the form asks for it, the operator types the answer and confirms.
    const auto answer = [this](bool password, const QString &value, const QString &name) {
        return waitFor(QStringLiteral("const p = accountsLoader.item; return p.codeRequested && !p.codeSubmitting "
                                      "&& p.codeIsPassword === %1")
                           .arg(password ? QStringLiteral("true") : QStringLiteral("false")),
                       name + QStringLiteral(" asked for"), 90000) &&
               settle(name + QStringLiteral(" asked")) && shoot(QStringLiteral("accounts-") + name) &&
               typeInto(QStringLiteral("verificationCodeField"), value) &&
               clickNamed(QStringLiteral("submitCodeButton"));
    };
    WALK(answer(true, login->password, QStringLiteral("two-step-password")));
    WALK(answer(false, login->code, QStringLiteral("code")));
    QJsonValue account;
    WALK(waitFor(QStringLiteral("const r = accountsLoader.item.rows.filter(r => r.provider_type === "
                                "\"rubika_user_account\" && r.transport_state === \"connected\"); "
                                "return r.length ? Number(r[0].id) : 0"),
                 QStringLiteral("the personal account connected"), 90000, &account));
    m_personalAccount = account.toInteger();
    WALK(settle(QStringLiteral("personal account connected")));
    WALK(shoot(QStringLiteral("accounts-personal-connected")));
}

void TestOperatorWalk::sendsAMessageInAConversation()
{
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    const QString chat = FakeUserAccountWorld::customerGuid(FakeUserAccountWorld::customerCount - 1);
    const QString text = QStringLiteral("سلام، سفارش شما امروز ارسال شد.");
    WALK(showPage(kInboxPageTab));
    WALK(clickNamed(QStringLiteral("conversationRow_") + chat));
    WALK(waitFor(QStringLiteral("const p = personalInboxLoader.item; return p.selectedChatId === %1 "
                                "&& p.messageRows.length >= 2")
                     .arg(quoted(chat)),
                 QStringLiteral("the conversation's history"), 60000));
    WALK(settle(QStringLiteral("conversation open")));
    WALK(shoot(QStringLiteral("inbox-conversation")));
    WALK(typeInto(QStringLiteral("composerField"), text));
    WALK(clickNamed(QStringLiteral("composerSendButton")));
    // Sent once the service's own id replaces the local one.
    WALK(
        waitFor(QStringLiteral("const m = personalInboxLoader.item.messageRows; const last = m[m.length - 1]; "
                               "return !!last && last.text === %1 && String(last.message_id).indexOf(\"local-\") !== 0")
                    .arg(quoted(text)),
                QStringLiteral("the message sent"), 60000));
    WALK(settle(QStringLiteral("message sent")));
    WALK(shoot(QStringLiteral("inbox-sent")));
    // Sent once: the service's echo of the message is no second copy.
    QJsonValue copies;
    WALK(eval(QStringLiteral("return personalInboxLoader.item.messageRows.filter(m => m.text === %1).length")
                  .arg(quoted(text)),
              &copies));
    QCOMPARE(copies.toInt(), 1);
    // A notice while the operator writes leaves the composer in view.
    QJsonValue clear;
    WALK(eval(QStringLiteral("const t = control.find(\"toastHost\"); t.info(\"پیام آزمایشی\"); "
                             "const c = control.find(\"composerField\"); const a = t.mapToItem(null, 0, 0); "
                             "const b = c.mapToItem(null, 0, 0); const apart = a.y + t.height <= b.y || "
                             "a.y >= b.y + c.height; t._hide(); return apart"),
              &clear));
    QVERIFY2(clear.toBool(), "the toast covers the composer");

    // The customer's question goes on to another customer: the service carries the forward out
    // and the dialog says so.
    const QString question = QStringLiteral("سلام، سفارش من کی می‌رسد؟");
    QJsonValue questionId;
    WALK(eval(QStringLiteral("const m = personalInboxLoader.item.messageRows.filter(r => r.text === %1 "
                             "&& r.direction !== \"outgoing\"); return m.length ? String(m[0].message_id) : \"\"")
                  .arg(quoted(question)),
              &questionId));
    QVERIFY2(!questionId.toString().isEmpty(), "the customer's question is not in the conversation");
    WALK(click(named(QStringLiteral("messageEntry_") + questionId.toString()),
               QStringLiteral("the customer's question"), true));
    WALK(clickNamed(QStringLiteral("menuForward")));
    WALK(clickNamed(QStringLiteral("forwardConfirm")));
    WALK(waitFor(QStringLiteral("const t = control.find(\"toastHost\"); return t.shown && t.currentMessage === %1")
                     .arg(quoted(QStringLiteral("پیام با موفقیت منتقل شد."))),
                 QStringLiteral("the forward's notice"), 60000));
    WALK(settle(QStringLiteral("message forwarded")));
    WALK(shoot(QStringLiteral("inbox-forwarded")));
}

void TestOperatorWalk::startCampaignOfTwenty(const QString &title, const QString &text, const QString &shots,
                                             QString *campaignId)
{
    // A new campaign whose audience is the account's twenty customers.
    WALK(showCampaignSection(QStringLiteral("campaign"), QStringLiteral("campaignHome")));
    WALK(clickNamed(QStringLiteral("homeNewCampaign")));
    WALK(typeInto(QStringLiteral("campaignTitle"), title));
    WALK(clickNamed(QStringLiteral("wizardBasicsButton")));
    WALK(clickNamed(QStringLiteral("importConnectedButton")));
    QJsonValue campaign;
    WALK(waitFor(QStringLiteral("const id = Number(campaignLoader.item.selectedCampaign); "
                                "return id > 0 && Campaigns.campaignDetails(id).title === %2 && "
                                "Campaigns.campaignAudienceStats(id).selected_audience === %1 ? id : 0")
                     .arg(FakeUserAccountWorld::customerCount)
                     .arg(quoted(title)),
                 QStringLiteral("the customers imported into the campaign's audience"), 60000, &campaign));
    const QString id = QString::number(campaign.toInteger());
    *campaignId = id;
    WALK(settle(QStringLiteral("contacts imported")));

    // Sent through the personal account alone, chosen by hand (the customers are the account's
    // own chats), and the account may send a message every two seconds.
    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("connections")));
    WALK(choose(QStringLiteral("campaignConnectionCombo"), 3));
    WALK(waitFor(QStringLiteral("return campaignLoader.item.campaignConnectionMode === \"selected\""),
                 QStringLiteral("the mode of connections chosen by hand")));
    const QString personalCheck = QStringLiteral("const cs = control.findAll(\"connectionCheck\"); for (const c of cs) "
                                                 "{ let a = c; while (a && !a.modelData) a = a.parent; "
                                                 "if (a && Number(a.modelData.id) === %1) return c } return null")
                                      .arg(m_personalAccount);
    WALK(click(personalCheck, QStringLiteral("the personal account's check box")));
    WALK(waitFor(QStringLiteral("const c = (function() { %1 })(); return !!c && c.checked && "
                                "Campaigns.campaignConnections(%2).some(r => Number(r.id) === %3 && r.enabled)")
                     .arg(personalCheck, id)
                     .arg(m_personalAccount),
                 QStringLiteral("the personal account ticked and stored")));
    WALK(setConnectionDelay(m_personalAccount, QStringLiteral("2")));
    WALK(settle(QStringLiteral("connections chosen")));
    WALK(shoot(shots + QStringLiteral("-connections")));

    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("audience")));
    WALK(clickNamed(QStringLiteral("audienceToMessage")));
    WALK(typeInto(QStringLiteral("campaignBody"), text));
    WALK(clickNamed(QStringLiteral("wizardSaveMessageButton")));
    WALK(clickNamed(QStringLiteral("preflightButton")));
    WALK(waitFor(QStringLiteral("return campaignLoader.item.campaignPreflightReady"), QStringLiteral("the preflight")));
    WALK(settle(QStringLiteral("preflight")));
    WALK(shoot(shots + QStringLiteral("-preflight")));

    WALK(approveAndStart(id));
    QJsonValue queued;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1).total").arg(id), &queued));
    QCOMPARE(queued.toInt(), FakeUserAccountWorld::customerCount);
}

bool TestOperatorWalk::confirmWithYes(const QString &dialog)
{
    return waitFor(QStringLiteral("return control.find(%1).opened").arg(quoted(dialog)), dialog) && settle(dialog) &&
           click(QStringLiteral("const b = control.find(\"dialogButtonBox\", control.find(%1)); "
                                "return b ? b.standardButton(0x4000) : null") // Dialog.Yes
                     .arg(quoted(dialog)),
                 dialog + QStringLiteral("'s yes")) &&
           waitFor(QStringLiteral("return !control.find(%1).visible").arg(quoted(dialog)), dialog + " closed");
}

bool TestOperatorWalk::approveAndStart(const QString &id)
{
    // The approval runs on the manager's worker; its progress popup closes when the window has
    // its answer, as a person waits for it to go before the next press.
    return clickNamed(QStringLiteral("approveButton")) && confirmWithYes(QStringLiteral("approvalDialog")) &&
           waitFor(QStringLiteral("const p = control.find(\"approvalProgressPopup\"); "
                                  "return Campaigns.campaignDetails(%1).status === \"approved\" && (!p || !p.visible)")
                       .arg(id),
                   QStringLiteral("the campaign approved")) &&
           clickNamed(QStringLiteral("startButton")) && confirmWithYes(QStringLiteral("startCampaignDialog")) &&
           waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"running\"").arg(id),
                   QStringLiteral("the campaign running"));
}

bool TestOperatorWalk::setConnectionDelay(qint64 accountId, const QString &seconds)
{
    return click(QStringLiteral("const bs = control.findAll(\"connectionPolicyButton\"); for (const b of bs) "
                                "{ let a = b; while (a && !a.modelData) a = a.parent; "
                                "if (a && Number(a.modelData.id) === %1) return b } return null")
                     .arg(accountId),
                 QStringLiteral("the policy button of connection %1").arg(accountId)) &&
           waitFor(QStringLiteral("return control.find(\"policyDialog\").opened"),
                   QStringLiteral("the policy dialog")) &&
           settle(QStringLiteral("policy dialog")) && typeInto(QStringLiteral("policyDelayField"), seconds) &&
           typeInto(QStringLiteral("policyRestAfterField"), QStringLiteral("0")) &&
           clickNamed(QStringLiteral("policySaveButton")) &&
           waitFor(QStringLiteral("return !control.find(\"policyDialog\").visible && "
                                  "Accounts.accountPolicy(%1).min_delay_seconds === %2")
                       .arg(accountId)
                       .arg(seconds),
                   QStringLiteral("the policy saved"));
}

void TestOperatorWalk::runsACampaignOfTwentyContacts()
{
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    QString id;
    startCampaignOfTwenty(QStringLiteral("ارسال سفارش‌ها"),
                          QStringLiteral("سلام {name}، سفارش شما امروز ارسال شد."), QStringLiteral("campaign"), &id);
    if (QTest::currentTestFailed())
        return;
    // Paused and resumed from the live monitor of the overview.
    WALK(showCampaignSection(QStringLiteral("dashboard"), QStringLiteral("overview")));
    WALK(settle(QStringLiteral("campaign running")));
    // Paused at once: the run takes twenty pauses of two seconds, the pictures come later.
    WALK(clickNamed(QStringLiteral("pauseResumeButton")));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"paused\"").arg(id),
                 QStringLiteral("the campaign paused")));
    WALK(waitFor(
        QStringLiteral("const b = control.find(\"pauseResumeButton\"); return b.enabled && b.text === \"ادامه\""),
        QStringLiteral("the resume button")));
    WALK(settle(QStringLiteral("campaign paused")));
    WALK(shoot(QStringLiteral("campaign-paused")));
    QJsonValue sentWhenPaused;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1).sent || 0").arg(id), &sentWhenPaused));
    QVERIFY(sentWhenPaused.toInt() < FakeUserAccountWorld::customerCount);
    // A resume while the account's pause between messages still runs is refused with the wait;
    // the operator presses again once it is over.
    QElapsedTimer resuming;
    resuming.start();
    while (campaignStatus(id) == QLatin1String("paused")) {
        QVERIFY2(resuming.elapsed() < 60000, "the campaign could not be resumed");
        WALK(clickNamed(QStringLiteral("pauseResumeButton")));
        WALK(frames(2));
        noteTexts(QStringLiteral("campaign resumed"));
    }
    WALK(checkLog(QStringLiteral("campaign resumed")));
    WALK(settle(QStringLiteral("campaign running")));
    WALK(shoot(QStringLiteral("campaign-running")));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"completed\"").arg(id),
                 QStringLiteral("the campaign completed"), 120000));
    QJsonValue counts;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1)").arg(id), &counts));
    QCOMPARE(counts.toObject().value(QStringLiteral("sent")).toInt(), FakeUserAccountWorld::customerCount);
    WALK(settle(QStringLiteral("campaign completed")));
    WALK(shoot(QStringLiteral("campaign-completed")));
    WALK(showCampaignSection(QStringLiteral("campaign"), QStringLiteral("campaigns")));
    WALK(settle(QStringLiteral("campaign list")));
    WALK(shoot(QStringLiteral("campaign-list-completed")));
    // Every customer got the campaign's text from the service's point of view as well.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8([this] {
                                  QFile log(m_userAccounts->logFile());
                                  return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
                              }())
                                  .count(QStringLiteral("سفارش شما امروز ارسال شد.")),
                              FakeUserAccountWorld::customerCount + 1, 10000);
}

bool TestOperatorWalk::importContactsFile(const QString &fileName, const QByteArray &content)
{
    // The folder the picker opens in, seen once and closed again; the operator keeps the file
    // there, then imports it through the picker.
    const QString pickerName = QStringLiteral("contactsImportDialog");
    const QString picker = QStringLiteral("control.find(%1)").arg(quoted(pickerName));
    QJsonValue folder;
    if (!showCampaignSection(QStringLiteral("audience"), QStringLiteral("list")) ||
        !clickNamed(QStringLiteral("contactsImportButton")) ||
        !waitFor(QStringLiteral("const p = %1; return !!p && p.opened").arg(picker), pickerName + " open") ||
        !eval(QStringLiteral("return %1.currentFolderPath").arg(picker), &folder) ||
        !click(QStringLiteral("return control.find(\"filePickerCancelButton\", %1)").arg(picker),
               pickerName + QStringLiteral("'s cancel button")) ||
        !waitFor(QStringLiteral("return !%1.visible").arg(picker), pickerName + QStringLiteral(" closed")))
        return false;
    QFile file(folder.toString() + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        m_failure = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    file.close();
    QJsonValue told;
    if (!clickNamed(QStringLiteral("contactsImportButton")) || !pickFile(pickerName, fileName, folder.toString()) ||
        !waitFor(QStringLiteral("return !Campaigns.contactWorkBusy"), QStringLiteral("the end of the import"), 60000) ||
        !eval(QStringLiteral("return String(campaignLoader.item.notice)"), &told))
        return false;
    if (told.toString().contains(QStringLiteral("ناموفق")) || told.toString().contains(QStringLiteral("وارد نشد"))) {
        m_failure = QStringLiteral("the import of %1 was refused: %2").arg(fileName, told.toString());
        return false;
    }
    return settle(QStringLiteral("contacts imported from ") + fileName);
}

// A contacts file as people write it: Persian column names in an order of their own, and columns
// the book has no place for. Its columns are read by their names; the ones it cannot place are
// named in the notice and kept out of the contacts (a postal code is no chat id, an address no
// segment).
void TestOperatorWalk::importsAContactsFileByItsHeader()
{
    const QByteArray csv = QStringLiteral("کد پستی,موبایل,نام,آدرس\n"
                                          "1234567890,09121112233,سارا سرستون,تهران\n"
                                          "1234567891,09124445566,نیما سرستون,شیراز\n")
                               .toUtf8();
    WALK(importContactsFile(QStringLiteral("walk-persian-header.csv"), csv));
    QJsonValue told;
    WALK(eval(QStringLiteral("return String(campaignLoader.item.notice)"), &told));
    QVERIFY2(told.toString().contains(QStringLiteral("ستون\u200cهای ناشناخته نادیده گرفته شد")),
             qPrintable(QStringLiteral("the notice names no unplaced column: ") + told.toString()));
    QJsonValue stored;
    WALK(eval(
        QStringLiteral("return Campaigns.contacts(%1).map(c => [c.name, String(c.phone), String(c.chat_id || \"\"), "
                       "String(c.segment || \"\")].join(\"|\")).sort().join(\"\\n\")")
            .arg(quoted(QStringLiteral("سرستون"))),
        &stored));
    const QStringList rows = stored.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    const QStringList names{QStringLiteral("سارا سرستون"), QStringLiteral("نیما سرستون")};
    const QStringList phones{QStringLiteral("9121112233"), QStringLiteral("9124445566")};
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows.at(i).split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(0), names.at(i));
        QVERIFY2(fields.at(1).endsWith(phones.at(i)), qPrintable(rows.at(i)));
        QVERIFY2(fields.at(2).isEmpty(), qPrintable(QStringLiteral("a chat id from another column: ") + rows.at(i)));
        QVERIFY2(!fields.at(3).contains(QStringLiteral("تهران")) && !fields.at(3).contains(QStringLiteral("شیراز")),
                 qPrintable(QStringLiteral("an address as the segment: ") + rows.at(i)));
    }
    WALK(shoot(QStringLiteral("persian-header-imported")));
}

void TestOperatorWalk::retriesAMixedRouteCampaignOnTheOtherRoute()
{
    // One campaign over the personal account and a bot: a bot's private chat goes through the
    // bot, the account's customer through either, and a short user id that the personal account
    // cannot resolve fails there with "cannot reach", then the retry of every failure gives it
    // to the bot, which reaches it. Three short ids, so that whichever connection the rotation
    // starts with, the personal account gets at least one of them.
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    WALK(addBotAccount());
    QJsonValue bot;
    WALK(eval(QStringLiteral("const r = accountsLoader.item.rows.find(r => r.provider_type === \"rubika_bot_api\" && "
                             "r.status === \"verified\"); return r ? Number(r.id) : 0"),
              &bot));
    m_botAccount = bot.toInteger();
    QVERIFY2(m_botAccount > 0, "no verified bot account");

    const QString segment = QStringLiteral("مسیر ترکیبی");
    const QStringList shortIds{QStringLiteral("u0walkshort01"), QStringLiteral("u0walkshort02"),
                               QStringLiteral("u0walkshort03")};
    const QString botChat = QStringLiteral("b0walkbuyer") + QString(23, QLatin1Char('0'));
    QByteArray csv = "name,phone,chat_id,segment,tags\n";
    const auto line = [&csv, &segment](const QString &name, const QString &chat) {
        csv += (name + QStringLiteral(",,") + chat + QLatin1Char(',') + segment + QStringLiteral(",\n")).toUtf8();
    };
    line(QStringLiteral("مسیر ترکیبی پیک ۱"), shortIds.at(0));
    line(QStringLiteral("مسیر ترکیبی خریدار ربات"), botChat);
    line(QStringLiteral("مسیر ترکیبی پیک ۲"), shortIds.at(1));
    line(QStringLiteral("مسیر ترکیبی پیک ۳"), shortIds.at(2));
    WALK(importContactsFile(QStringLiteral("walk-mixed-routes.csv"), csv));

    // A new draft, its audience ticked by hand in the contact list: the four contacts of the
    // file and one of the account's customers.
    const QString title = QStringLiteral("ارسال ترکیبی");
    WALK(showCampaignSection(QStringLiteral("campaign"), QStringLiteral("campaignHome")));
    WALK(clickNamed(QStringLiteral("homeNewCampaign")));
    WALK(typeInto(QStringLiteral("campaignTitle"), title));
    WALK(clickNamed(QStringLiteral("wizardBasicsButton")));
    QJsonValue campaign;
    WALK(waitFor(QStringLiteral("const id = Number(campaignLoader.item.selectedCampaign); "
                                "return id > 0 && Campaigns.campaignDetails(id).title === %1 ? id : 0")
                     .arg(quoted(title)),
                 QStringLiteral("the draft saved"), 30000, &campaign));
    const QString id = QString::number(campaign.toInteger());
    const auto tickAll = [this](const QString &filter, int expected) {
        const QString cards = QStringLiteral("control.findAll(\"contactCard\").filter(c => c.visible)");
        if (!showCampaignSection(QStringLiteral("audience"), QStringLiteral("list")) ||
            !typeInto(QStringLiteral("contactFilter"), filter) || !clickNamed(QStringLiteral("contactSearchButton")) ||
            !waitFor(QStringLiteral("return !campaignLoader.item.contactListLoading && %1.length === %2")
                         .arg(cards)
                         .arg(expected),
                     QStringLiteral("the contacts of ") + filter))
            return false;
        // Each tick reloads the list: the next card is pressed once the list shows the ticks so
        // far, the first card not yet chosen, whatever order the reload gives.
        for (int i = 0; i < expected; ++i) {
            if (!click(QStringLiteral("const c = %1.find(c => !c.chosen); "
                                      "return c ? control.find(\"contactSelectButton\", c) : null")
                           .arg(cards),
                       QStringLiteral("the select button of contact %1 of ").arg(i) + filter) ||
                !waitFor(QStringLiteral("const shown = %1; return !campaignLoader.item.contactListLoading && "
                                        "shown.length === %2 && shown.filter(c => c.chosen).length === %3")
                             .arg(cards)
                             .arg(expected)
                             .arg(i + 1),
                         QStringLiteral("the list after a tick")))
                return false;
        }
        return true;
    };
    WALK(tickAll(segment, 4));
    WALK(tickAll(FakeUserAccountWorld::customerName(0), 1));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignAudienceStats(%1).selected_audience === 5").arg(id),
                 QStringLiteral("five contacts in the campaign's audience")));

    // Both connections in the pool, each sending a message a second or two.
    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("connections")));
    WALK(setConnectionDelay(m_botAccount, QStringLiteral("1")));
    WALK(settle(QStringLiteral("mixed connections")));
    WALK(shoot(QStringLiteral("mixed-connections")));
    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("audience")));
    WALK(clickNamed(QStringLiteral("audienceToMessage")));
    WALK(typeInto(QStringLiteral("campaignBody"), QStringLiteral("سلام {name}، بسته شما در راه است.")));
    WALK(clickNamed(QStringLiteral("wizardSaveMessageButton")));
    WALK(clickNamed(QStringLiteral("preflightButton")));
    WALK(waitFor(QStringLiteral("return campaignLoader.item.campaignPreflightReady"), QStringLiteral("the preflight")));
    WALK(settle(QStringLiteral("mixed preflight")));
    WALK(approveAndStart(id));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"completed_with_failures\"").arg(id),
                 QStringLiteral("the first run over with failures"), 120000));

    // The failures are the short ids the personal account could not reach, and nothing else.
    QJsonValue issues;
    WALK(eval(QStringLiteral("return Campaigns.campaignDeliveryIssues(%1).map(r => [String(r.status), "
                             "String(r.error)])")
                  .arg(id),
              &issues));
    const QJsonArray failed = issues.toArray();
    QVERIFY2(!failed.isEmpty(), "no row failed in the first run");
    for (const QJsonValue &issue : failed) {
        const QString error = issue.toArray().at(1).toString();
        QVERIFY2(issue.toArray().at(0).toString() == QLatin1String("failed") &&
                     error.contains(QStringLiteral("resolve"), Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("a failure other than a route that could not reach: ") + error));
    }
    QJsonValue sentFirst;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1).sent || 0").arg(id), &sentFirst));
    QCOMPARE(sentFirst.toInt() + int(failed.size()), 5);
    WALK(showCampaignSection(QStringLiteral("insights"), QStringLiteral("reports")));
    WALK(clickNamed(QStringLiteral("issuesButton")));
    WALK(waitFor(QStringLiteral("return control.findAll(\"issueReason\").some(r => r.visible && r.text !== \"\")"),
                 QStringLiteral("the issue cards with their Persian reason")));
    WALK(settle(QStringLiteral("mixed issues")));
    WALK(shoot(QStringLiteral("mixed-issues")));

    // "تلاش مجدد همه ناموفق‌ها" among the issues to review: the rows go to the bot, which
    // reaches them.
    QJsonArray before;
    WALK(m_botControl.newCalls(&before));
    WALK(showCampaignSection(QStringLiteral("monitoring"), QStringLiteral("issues")));
    WALK(clickNamed(QStringLiteral("retryAllButton")));
    WALK(confirmWithYes(QStringLiteral("retryDialog")));
    WALK(waitFor(QStringLiteral("const c = Campaigns.campaignQueueStatusCounts(%1); "
                                "return Campaigns.campaignDetails(%1).status === \"completed\" && c.sent === 5")
                     .arg(id),
                 QStringLiteral("every row sent after the retry"), 120000));
    QJsonArray calls;
    WALK(m_botControl.newCalls(&calls));
    QStringList botSent;
    for (const QJsonValue &call : std::as_const(calls))
        if (call.toObject().value(QStringLiteral("method")).toString() == QLatin1String("sendMessage"))
            botSent
                << call.toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("chat_id")).toString();
    QCOMPARE(botSent.size(), int(failed.size()));
    for (const QString &chat : std::as_const(botSent))
        QVERIFY2(shortIds.contains(chat), qPrintable(QStringLiteral("the retry went to ") + chat));
    WALK(settle(QStringLiteral("mixed campaign completed")));
    WALK(shoot(QStringLiteral("mixed-completed")));
}

bool TestOperatorWalk::keysAt(const QString &objectName)
{
    return waitFor(QStringLiteral("for (let f = root.activeFocusItem; f; f = f.parent) if (f.objectName === %1) "
                                  "return true; return false")
                       .arg(quoted(objectName)),
                   objectName + QStringLiteral(" holding the keys"), 10000);
}

// Two dialogs as a keyboard user goes through them: the first field has the keys at opening,
// Tab and Shift+Tab move between the fields, Escape leaves without storing what was typed and
// Enter stores it.
void TestOperatorWalk::runsDialogsFromTheKeyboard()
{
    QVERIFY2(m_botAccount > 0, "no bot connection");
    // The bot connection's sending policy, from its card on the accounts page: its minimum
    // delay, the third field.
    const QString delayOf = QStringLiteral("return Accounts.accountPolicy(%1).min_delay_seconds").arg(m_botAccount);
    QJsonValue delayBefore;
    WALK(eval(delayOf, &delayBefore));
    const int before = delayBefore.toInt();
    const int wanted = before == 2 ? 3 : 2;
    WALK(showPage(kAccountsPageTab));
    const QString policyButton =
        QStringLiteral("return control.find(\"cardPolicyButton\", control.find(\"accountCard_%1\"))").arg(m_botAccount);
    const QString policyOpen = QStringLiteral("control.findAll(\"policyMinDelayField\").some(f => f.visible)");
    const auto toDelayField = [this]() {
        return keysAt(QStringLiteral("policyDailyField")) && pressKey(QStringLiteral("Tab")) &&
               keysAt(QStringLiteral("policyCampaignField")) && pressKey(QStringLiteral("Tab")) &&
               keysAt(QStringLiteral("policyMinDelayField")) && pressKey(QStringLiteral("SelectAll"));
    };
    WALK(click(policyButton, QStringLiteral("the bot connection's policy button")));
    WALK(waitFor(QStringLiteral("return ") + policyOpen, QStringLiteral("the policy dialog")));
    WALK(settle(QStringLiteral("keyboard: policy dialog")));
    WALK(toDelayField());
    WALK(typeKeys(QString::number(wanted + 5)));
    WALK(pressKey(QStringLiteral("Escape")));
    WALK(waitFor(QStringLiteral("return !") + policyOpen, QStringLiteral("the policy dialog closed by Escape")));
    QJsonValue delayKept;
    WALK(eval(delayOf, &delayKept));
    QCOMPARE(delayKept.toInt(), before);

    WALK(click(policyButton, QStringLiteral("the bot connection's policy button")));
    WALK(waitFor(QStringLiteral("return ") + policyOpen, QStringLiteral("the policy dialog")));
    WALK(toDelayField());
    WALK(typeKeys(QString::number(wanted)));
    // Shift+Tab goes back a field and Tab returns; what was typed stays.
    WALK(pressKey(QStringLiteral("Backtab")));
    WALK(keysAt(QStringLiteral("policyCampaignField")));
    WALK(pressKey(QStringLiteral("Tab")));
    WALK(keysAt(QStringLiteral("policyMinDelayField")));
    WALK(shoot(QStringLiteral("keyboard-policy")));
    WALK(pressKey(QStringLiteral("Return")));
    WALK(waitFor(QStringLiteral("return !%1 && Accounts.accountPolicy(%2).min_delay_seconds === %3")
                     .arg(policyOpen)
                     .arg(m_botAccount)
                     .arg(wanted),
                 QStringLiteral("the delay typed stored by Enter")));

    // A shop category: its title and its slug, typed from the keyboard.
    const QString title = QStringLiteral("لوازم جانبی");
    const QString slug = QStringLiteral("walk-accessories");
    const QString stored = QStringLiteral("return Shop.categories(false).filter(c => c.title === %1 || c.title === "
                                          "\"موقت\").map(c => c.title + \"|\" + c.slug).join(\",\")")
                               .arg(quoted(title));
    WALK(showPage(kShopPageTab, kShopCategoriesSection));
    WALK(clickNamed(QStringLiteral("addCategoryButton")));
    WALK(waitFor(QStringLiteral("return control.find(\"categoryTitle\").visible"),
                 QStringLiteral("the category dialog")));
    WALK(keysAt(QStringLiteral("categoryTitle")));
    WALK(typeKeys(QStringLiteral("موقت")));
    WALK(pressKey(QStringLiteral("Escape")));
    WALK(waitFor(QStringLiteral("return !control.find(\"categoryTitle\").visible"),
                 QStringLiteral("the category dialog closed by Escape")));
    QJsonValue none;
    WALK(eval(stored, &none));
    QCOMPARE(none.toString(), QString());

    WALK(clickNamed(QStringLiteral("addCategoryButton")));
    WALK(waitFor(QStringLiteral("return control.find(\"categoryTitle\").visible"),
                 QStringLiteral("the category dialog")));
    WALK(keysAt(QStringLiteral("categoryTitle")));
    WALK(pressKey(QStringLiteral("SelectAll")));
    WALK(typeKeys(title));
    WALK(pressKey(QStringLiteral("Tab")));
    WALK(keysAt(QStringLiteral("categorySlug")));
    WALK(typeKeys(slug));
    WALK(shoot(QStringLiteral("keyboard-category")));
    WALK(pressKey(QStringLiteral("Return")));
    WALK(waitFor(QStringLiteral("return !control.find(\"categoryTitle\").visible"),
                 QStringLiteral("the category dialog closed by Enter")));
    QJsonValue saved;
    WALK(eval(stored, &saved));
    QCOMPARE(saved.toString(), title + QLatin1Char('|') + slug);
}

bool TestOperatorWalk::pickFile(const QString &pickerName, const QString &fileName, const QString &folder)
{
    // The operator goes to the file's folder (up, then down folder by folder, by clicks), clicks
    // the file's row, then the picker's accept button.
    const QString picker = QStringLiteral("control.find(%1)").arg(quoted(pickerName));
    if (!waitFor(QStringLiteral("const p = %1; return !!p && p.opened").arg(picker),
                 pickerName + QStringLiteral(" open")))
        return false;
    if (!folder.isEmpty()) {
        for (int step = 0; step < 40; ++step) {
            QJsonValue shown;
            if (!eval(QStringLiteral("return %1.currentFolderPath").arg(picker), &shown))
                return false;
            const QString at = QDir::cleanPath(shown.toString());
            const QString target = QDir::cleanPath(folder);
            if (at == target)
                break;
            const QString row =
                QStringLiteral("return control.findAll(\"\", control.find(\"filePickerList\", %1)).find(d => "
                               "d.visible && d.fileIsDir && d.fileName === %2)");
            if (target.startsWith(at + QLatin1Char('/')) || at == QLatin1String("/")) {
                const QString next =
                    target.mid(at == QLatin1String("/") ? 1 : at.size() + 1).section(QLatin1Char('/'), 0, 0);
                if (!click(row.arg(picker, quoted(next)), QStringLiteral("the folder ") + next))
                    return false;
            } else if (!click(QStringLiteral("return control.find(\"filePickerUpButton\", %1)").arg(picker),
                              pickerName + QStringLiteral("'s up button"))) {
                return false;
            }
            if (!waitFor(QStringLiteral("return %1.currentFolderPath !== %2").arg(picker, quoted(shown.toString())),
                         QStringLiteral("the next folder")))
                return false;
        }
    }
    const QString row = QStringLiteral("return control.findAll(\"\", control.find(\"filePickerList\", %1)).find(d => "
                                       "d.visible && d.fileName === %2 && !d.fileIsDir)")
                            .arg(picker, quoted(fileName));
    return click(row, QStringLiteral("the row of ") + fileName) &&
           click(QStringLiteral("return control.find(\"filePickerAcceptButton\", %1)").arg(picker),
                 pickerName + QStringLiteral("'s accept button")) &&
           waitFor(QStringLiteral("return !%1.visible").arg(picker), pickerName + QStringLiteral(" closed"));
}

QString TestOperatorWalk::writePhoneFile(const QString &pickerName)
{
    // The folder the picker opens in, seen once and closed again; there the operator keeps a
    // contacts file (vCard, the picker's first type): five of the account's customers (one of
    // them twice, in its international form), two numbers no one in the contact book has, and
    // one that is no number at all.
    const QString picker = QStringLiteral("control.find(%1)").arg(quoted(pickerName));
    QJsonValue folder;
    if (!waitFor(QStringLiteral("const p = %1; return !!p && p.opened").arg(picker),
                 pickerName + QStringLiteral(" open")) ||
        !eval(QStringLiteral("return %1.currentFolderPath").arg(picker), &folder) ||
        !click(QStringLiteral("return control.find(\"filePickerCancelButton\", %1)").arg(picker),
               pickerName + QStringLiteral("'s cancel button")) ||
        !waitFor(QStringLiteral("return !%1.visible").arg(picker), pickerName + QStringLiteral(" closed")))
        return QString();
    QStringList cards;
    const auto card = [&cards](const QString &name, const QString &phone) {
        cards
            << QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\nTEL;TYPE=CELL:%2\r\nEND:VCARD").arg(name, phone);
    };
    for (int i = 0; i < 5; ++i)
        card(FakeUserAccountWorld::customerName(i), QLatin1Char('0') + FakeUserAccountWorld::customerPhone(i).mid(2));
    card(FakeUserAccountWorld::customerName(0), QLatin1Char('+') + FakeUserAccountWorld::customerPhone(0));
    card(QStringLiteral("همسایه"), QStringLiteral("09350000001"));
    card(QStringLiteral("همکار"), QStringLiteral("09350000002"));
    card(QStringLiteral("نامعلوم"), QStringLiteral("12345"));
    const QString path = folder.toString() + QStringLiteral("/customers-phones.vcf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(cards.join(QStringLiteral("\r\n")).toUtf8() + "\r\n") < 0) {
        m_failure = QStringLiteral("cannot write ") + path;
        return QString();
    }
    return QStringLiteral("customers-phones.vcf");
}

bool TestOperatorWalk::chooseContactGroup()
{
    // The group for phone numbers, made the first time, and chosen as the import's target.
    if (!showCampaignSection(QStringLiteral("audience"), QStringLiteral("list")))
        return false;
    QJsonValue exists;
    if (!eval(QStringLiteral("return !!(%1)").arg(kPhoneGroupCard), &exists))
        return false;
    if (!exists.toBool() &&
        !(clickNamed(QStringLiteral("newContactGroupButton")) &&
          typeInto(QStringLiteral("contactGroupName"), QStringLiteral("مشتریان فایل تلفن")) &&
          clickNamed(QStringLiteral("groupEditorSaveButton")) &&
          waitFor(QStringLiteral("return !control.find(\"groupEditorDialog\").visible && !!(%1)").arg(kPhoneGroupCard),
                  QStringLiteral("the group saved"))))
        return false;
    QJsonValue chosen;
    if (!eval(QStringLiteral("const b = control.find(\"unselectGroupButton\", %1); return !!b && b.visible")
                  .arg(kPhoneGroupCard),
              &chosen))
        return false;
    return (chosen.toBool() ||
            click(QStringLiteral("return control.find(\"selectGroupButton\", %1)").arg(kPhoneGroupCard),
                  QStringLiteral("the group's select button"))) &&
           waitFor(QStringLiteral("return control.find(\"groupPhoneImportButton\").enabled"),
                   QStringLiteral("the group chosen as the target"));
}

void TestOperatorWalk::asksForAnAccountBeforeAPhoneFile()
{
    // No personal account is signed in yet: the operator is told so before any file is picked,
    // and nothing is said to have started.
    WALK(chooseContactGroup());
    WALK(clickNamed(QStringLiteral("groupPhoneImportButton")));
    QJsonValue outcome;
    WALK(waitFor(
        QStringLiteral("const p = control.find(\"groupPhoneImportDialog\"); if (p && p.visible) return \"picker\"; "
                       "const n = String(campaignLoader.item.notice); return n.indexOf(\"حساب\") >= 0 ? n : null"),
        QStringLiteral("the picker or a word about the account"), 30000, &outcome));
    if (outcome.toString() == QLatin1String("picker")) {
        fault(QStringLiteral("phone import"), QStringLiteral("import into a group without an account"),
              QStringLiteral("the file picker opened; the operator was not told first that a signed-in personal "
                             "account is needed"));
        WALK(eval(QStringLiteral("control.find(\"groupPhoneImportDialog\").close(); return true")));
    } else if (outcome.toString().contains(QStringLiteral("آغاز شد"))) {
        fault(QStringLiteral("phone import"), QStringLiteral("import into a group without an account"),
              QStringLiteral("the operator was told it started: ") + outcome.toString());
    }
    WALK(settle(QStringLiteral("phone import without an account")));
    WALK(shoot(QStringLiteral("campaign-phone-no-account")));
}

void TestOperatorWalk::matchesPhoneNumbersFromAFile()
{
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    // A new campaign whose audience comes from a file of phone numbers, matched against the
    // personal account's contact book.
    WALK(showCampaignSection(QStringLiteral("campaign"), QStringLiteral("campaignHome")));
    WALK(clickNamed(QStringLiteral("homeNewCampaign")));
    WALK(typeInto(QStringLiteral("campaignTitle"), QStringLiteral("مشتریان تلفنی")));
    WALK(clickNamed(QStringLiteral("wizardBasicsButton")));
    QJsonValue campaign;
    WALK(waitFor(QStringLiteral("const id = Number(campaignLoader.item.selectedCampaign) || 0; "
                                "return id > 0 && Campaigns.campaignDetails(id).title === \"مشتریان تلفنی\" ? id : 0"),
                 QStringLiteral("the draft campaign"), 30000, &campaign));
    const QString id = QString::number(campaign.toInteger());
    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("audience")));
    WALK(clickNamed(QStringLiteral("phoneContactsButton")));
    const QString phones = writePhoneFile(QStringLiteral("phoneContactsImportDialog"));
    WALK(!phones.isEmpty());
    WALK(clickNamed(QStringLiteral("phoneContactsButton")));
    WALK(pickFile(QStringLiteral("phoneContactsImportDialog"), phones));
    WALK(waitFor(QStringLiteral("const d = control.find(\"phoneImportPreviewDialog\"); return !!d && d.opened"),
                 QStringLiteral("the preview of the match"), 90000));
    WALK(settle(QStringLiteral("phone match preview")));
    WALK(shoot(QStringLiteral("campaign-phone-preview")));
    // What the tiles show, as the operator reads them.
    QJsonValue tiles;
    WALK(eval(QStringLiteral("const out = {}; for (const k of [\"total\", \"matched\", \"duplicates\", \"unmatched\", "
                             "\"invalid\", \"unique\"]) { const t = control.find(\"previewTile_\" + k); "
                             "const v = t ? control.find(\"previewTileValue\", t) : null; out[k] = v ? v.text : null } "
                             "return out"),
              &tiles));
    const QJsonObject shown = tiles.toObject();
    const auto tile = [&shown](const char *key) {
        return latinDigits(shown.value(QLatin1String(key)).toString()).toInt();
    };
    if (tile("matched") != 5 || tile("unmatched") != 2 || tile("duplicates") != 1)
        fault(QStringLiteral("phone import"), QStringLiteral("match preview"),
              QStringLiteral("5 matched, 2 without an account and 1 repeated were to be shown: ") +
                  QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
    WALK(
        click(QStringLiteral("const b = control.find(\"dialogButtonBox\", control.find(\"phoneImportPreviewDialog\")); "
                             "return b ? (b.standardButton(0x4000) || b.standardButton(0x400)) : null"),
              QStringLiteral("the preview's yes")));
    // The matched customers become the campaign's audience.
    if (!waitFor(QStringLiteral("return Campaigns.campaignAudienceStats(%1).selected_audience === 5").arg(id),
                 QStringLiteral("the five matched customers in the audience"), 60000)) {
        QJsonValue state;
        eval(QStringLiteral("return [Campaigns.campaignAudienceStats(%1), String(campaignLoader.item.notice)]").arg(id),
             &state);
        fault(QStringLiteral("phone import"), QStringLiteral("import into the audience"),
              m_failure + QStringLiteral("; the audience and the page's notice: ") +
                  QString::fromUtf8(QJsonDocument(state.toArray()).toJson(QJsonDocument::Compact)));
    }
    closeStrayPopups(QStringLiteral("phone numbers imported"));
    WALK(settle(QStringLiteral("phone numbers imported")));
    WALK(shoot(QStringLiteral("campaign-phone-imported")));

    // The same file into a contact group of its own.
    WALK(chooseContactGroup());
    const QString card = kPhoneGroupCard;
    WALK(clickNamed(QStringLiteral("groupPhoneImportButton")));
    WALK(pickFile(QStringLiteral("groupPhoneImportDialog"), phones));
    QJsonValue total;
    if (!waitFor(QStringLiteral("const c = %1; const t = c ? control.find(\"groupTotal\", c) : null; "
                                "return t && /[5۵]/.test(t.text) ? t.text : null")
                     .arg(card),
                 QStringLiteral("the five matched customers in the group"), 90000, &total))
        fault(QStringLiteral("phone import"), QStringLiteral("import into a group"), m_failure);
    WALK(settle(QStringLiteral("phone numbers in the group")));
    WALK(shoot(QStringLiteral("campaign-phone-group")));
}

void TestOperatorWalk::tellsOfACampaignCutShortByAKill()
{
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    const QString body = QStringLiteral("سلام {name}، کد تخفیف شما آماده است.");
    const QString sentText = QStringLiteral("کد تخفیف شما آماده است.");
    QString id;
    startCampaignOfTwenty(QStringLiteral("تخفیف پاییزه"), body, QStringLiteral("recovery"), &id);
    if (QTest::currentTestFailed())
        return;
    // Killed while it sends, as a crash or a power cut ends it: a few sent, most still waiting.
    WALK(waitFor(QStringLiteral("return (Campaigns.campaignQueueStatusCounts(%1).sent || 0) >= 2").arg(id),
                 QStringLiteral("the first messages sent"), 60000));
    QJsonValue audit;
    WALK(eval(QStringLiteral("return Campaigns.campaignAuditExplorer(%1).total").arg(id), &audit));
    const int auditBefore = audit.toInt();
    m_program->killNow();
    QVERIFY2(m_program->crashed(), qPrintable(m_program->state()));

    // Started again; the operator signs in and looks.
    WALK(startProgram(QStringLiteral("control-2.sock"), QStringLiteral("appKorvane-restarted.log")));
    WALK(waitFor(QStringLiteral("return root !== null && control.find(\"passwordField\") !== null"),
                 QStringLiteral("the login form after the restart"), 120000));
    WALK(resize(kWindow));
    WALK(typeInto(QStringLiteral("passwordField"), kNewPassword));
    WALK(clickNamed(QStringLiteral("loginButton")));
    WALK(waitFor(QStringLiteral("return root.signedIn"), QStringLiteral("the signed-in window after the restart"),
                 60000));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"paused\"").arg(id),
                 QStringLiteral("the campaign paused by the recovery"), 60000));
    // What the window says, at once and on the campaign page: the interruption and what to do.
    static const QRegularExpression told(
        QStringLiteral("قطع|ناتمام|نیمه\u200c?کاره|بازیابی|خروج|بسته شد|از سر بگیرید|ادامه دهید"));
    QStringList seen;
    const auto look = [&]() {
        QJsonValue texts;
        if (!eval(QStringLiteral("return control.shownTexts(null).map(t => t.text)"), &texts))
            return false;
        for (const QJsonValue &text : texts.toArray())
            if (text.toString().contains(told) && !seen.contains(text.toString()))
                seen << text.toString();
        return true;
    };
    WALK(look());
    WALK(showCampaignSection(QStringLiteral("dashboard"), QStringLiteral("overview")));
    WALK(settle(QStringLiteral("campaign after the restart")));
    WALK(look());
    WALK(shoot(QStringLiteral("recovery-after-restart")));
    const bool namesTheCampaign = std::any_of(seen.cbegin(), seen.cend(), [](const QString &text) {
        return text.contains(QStringLiteral("تخفیف پاییزه")) || text.contains(QStringLiteral("کمپین"));
    });
    if (!namesTheCampaign)
        fault(QStringLiteral("recovery"), QStringLiteral("after the restart"),
              QStringLiteral("the window does not say that the campaign was cut short and what to do; texts that "
                             "come near: ") +
                  (seen.isEmpty() ? QStringLiteral("none") : seen.join(QStringLiteral(" | "))));
    WALK(eval(QStringLiteral("return Campaigns.campaignAuditExplorer(%1).total").arg(id), &audit));
    if (audit.toInt() <= auditBefore)
        fault(QStringLiteral("recovery"), QStringLiteral("audit"),
              QStringLiteral("no audit row tells of the recovery (%1 rows before the kill, %2 after)")
                  .arg(auditBefore)
                  .arg(audit.toInt()));

    // Resumed: every customer gets the message once, none twice, none lost.
    QElapsedTimer resuming;
    resuming.start();
    while (campaignStatus(id) == QLatin1String("paused")) {
        QVERIFY2(resuming.elapsed() < 60000, "the campaign could not be resumed after the restart");
        WALK(clickNamed(QStringLiteral("pauseResumeButton")));
        WALK(confirmIfAsked());
        WALK(frames(2));
    }
    // While it sends, in a run whose settings page has not been shown yet, the operator tries
    // to start the bot with no token saved: the settings page is made and shows its token
    // field, the bot stays stopped and the campaign sends on.
    QJsonValue settingsMade;
    WALK(eval(QStringLiteral("return pageStack.children[%1].status === 1").arg(kSettingsPageTab), &settingsMade));
    QVERIFY2(!settingsMade.toBool(), "the settings page was made before the start asked for it");
    WALK(showPage(kBotEnginePageTab));
    WALK(clickNamed(QStringLiteral("startStopButton")));
    WALK(waitFor(QStringLiteral("const f = control.find(\"tokenField\"); "
                                "return pageStack.currentIndex === %1 && !!f && f.activeFocus")
                     .arg(kSettingsPageTab),
                 QStringLiteral("the token field asked for")));
    WALK(settle(QStringLiteral("bot start without a token")));
    QJsonValue engineRunning;
    WALK(eval(QStringLiteral("return BotSession.engine.running"), &engineRunning));
    QVERIFY(!engineRunning.toBool());
    WALK(showCampaignSection(QStringLiteral("dashboard"), QStringLiteral("overview")));
    WALK(waitFor(
        QStringLiteral("const c = Campaigns.campaignQueueStatusCounts(%1); "
                       "return Campaigns.campaignDetails(%1).status === \"completed\" || (c.uncertain || 0) > 0 "
                       "? c : null")
            .arg(id),
        QStringLiteral("the campaign completed after the restart"), 120000));
    QJsonValue counts;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1)").arg(id), &counts));
    WALK(settle(QStringLiteral("campaign after the recovery")));
    WALK(shoot(QStringLiteral("recovery-completed")));
    QFile log(m_userAccounts->logFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString sends = QString::fromUtf8(log.readAll());
    QStringList twice;
    int lost = 0;
    for (int i = 0; i < FakeUserAccountWorld::customerCount; ++i) {
        const QString chat = FakeUserAccountWorld::customerGuid(i);
        const int got = int(sends.split(QLatin1Char('\n')).filter(chat).filter(sentText).size());
        if (got > 1)
            twice << chat;
        lost += got == 0 ? 1 : 0;
    }
    if (!twice.isEmpty() || lost > 0)
        fault(QStringLiteral("recovery"), QStringLiteral("sends"),
              QStringLiteral("%1 customers got the message twice, %2 never; the queue: %3")
                  .arg(twice.size())
                  .arg(lost)
                  .arg(QString::fromUtf8(QJsonDocument(counts.toObject()).toJson(QJsonDocument::Compact))));
}

bool TestOperatorWalk::saveWith(const QString &pickerName, const QString &name, QString *path)
{
    // The save picker as the operator uses it: a name typed, the accept button pressed; the file
    // goes where the picker showed it would, which must lie in the walk's own home.
    const QString picker = QStringLiteral("control.find(%1)").arg(quoted(pickerName));
    if (!waitFor(QStringLiteral("const p = %1; return !!p && p.opened").arg(picker),
                 pickerName + QStringLiteral(" open")) ||
        !typeIntoItem(QStringLiteral("return control.find(\"filePickerNameField\", %1)").arg(picker), name,
                      pickerName + QStringLiteral("'s file name")))
        return false;
    QJsonValue pending;
    if (!eval(QStringLiteral("return %1.pendingPath").arg(picker), &pending))
        return false;
    *path = pending.toString();
    if (!path->startsWith(m_env->root() + QLatin1Char('/'))) {
        m_failure = QStringLiteral("%1 would write %2, outside the home").arg(pickerName, *path);
        return false;
    }
    return click(QStringLiteral("return control.find(\"filePickerAcceptButton\", %1)").arg(picker),
                 pickerName + QStringLiteral("'s accept button")) &&
           waitFor(QStringLiteral("return !%1.visible").arg(picker), pickerName + QStringLiteral(" closed"));
}

bool TestOperatorWalk::wholeOnScreen(const QString &what)
{
    QJsonValue place;
    if (!eval(QStringLiteral("const s = root.screen; return [root.x, root.y, root.width, root.height, s.virtualX, "
                             "s.virtualY, s.width, s.height]"),
              &place))
        return false;
    const QJsonArray p = place.toArray();
    const QRect window(p.at(0).toInt(), p.at(1).toInt(), p.at(2).toInt(), p.at(3).toInt());
    const QRect screen(p.at(4).toInt(), p.at(5).toInt(), p.at(6).toInt(), p.at(7).toInt());
    if (screen.contains(window))
        return true;
    m_failure = QStringLiteral("%1: the window at %2,%3 %4×%5 leaves its screen %6,%7 %8×%9")
                    .arg(what)
                    .arg(window.x())
                    .arg(window.y())
                    .arg(window.width())
                    .arg(window.height())
                    .arg(screen.x())
                    .arg(screen.y())
                    .arg(screen.width())
                    .arg(screen.height());
    return false;
}

bool TestOperatorWalk::wholeInWindow(const QString &objectName)
{
    QJsonValue whole;
    if (!eval(QStringLiteral("const it = control.find(%1); if (!it || !it.visible) return false; "
                             "const p = it.mapToItem(null, 0, 0); return p.x >= 0 && p.y >= 0 && "
                             "p.x + it.width <= root.width + 0.5 && p.y + it.height <= root.height + 0.5")
                  .arg(quoted(objectName)),
              &whole))
        return false;
    if (whole.toBool())
        return true;
    m_failure = objectName + QStringLiteral(" is hidden or not whole in the window");
    return false;
}

// The program started again at a scale of 1.5 on a 1600x1000 screen (1067x667 in the window's
// units) with the size and place that a larger screen left in its settings, 2049x1152: the
// window opens whole on the screen, in its units and in its pixels, with its title bar's
// buttons and the sidebar in reach; started once more at a scale of 1 on a large screen it
// opens at 2049x1152 again.
bool TestOperatorWalk::startOnScreen(const QString &name, const QSize &screen, const QString &scale)
{
    const QString screens =
        m_env->writeFile(name + QStringLiteral("-screen.json"),
                         QStringLiteral(R"({"screens": [{"name": "%1", "x": 0, "y": 0, "width": %2, "height": %3}]})")
                             .arg(name)
                             .arg(screen.width())
                             .arg(screen.height())
                             .toUtf8());
    if (screens.isEmpty()) {
        m_failure = QStringLiteral("the screens of %1 could not be written").arg(name);
        return false;
    }
    return startProgram(QStringLiteral("control-%1.sock").arg(name), QStringLiteral("appKorvane-%1.log").arg(name),
                        {QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + screens,
                         QStringLiteral("QT_SCALE_FACTOR=") + scale}) &&
           waitFor(QStringLiteral("return root !== null && control.find(\"passwordField\") !== null"),
                   QStringLiteral("the login form at a scale of ") + scale, 120000);
}

void TestOperatorWalk::opensWholeOnAScaledScreen()
{
    WALK(ask({{QStringLiteral("op"), QStringLiteral("quit")}}));
    QVERIFY2(m_program->waitForEnd(300000), "the program did not end");
    QVERIFY2(!m_program->crashed() && m_program->exitCode() == 0, qPrintable(m_program->state()));
    {
        QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Korvane/windowX"), 40);
        settings.setValue(QStringLiteral("Korvane/windowY"), 30);
        settings.setValue(QStringLiteral("Korvane/windowWidth"), 2049);
        settings.setValue(QStringLiteral("Korvane/windowHeight"), 1152);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    WALK(startOnScreen(QStringLiteral("scaled"), QSize(1600, 1000), QStringLiteral("1.5")));
    QJsonValue scaled;
    WALK(eval(QStringLiteral("return root.screen.width < 1100 && root.screen.height < 700"), &scaled));
    QVERIFY2(scaled.toBool(), "the program did not take the scale of 1.5");
    WALK(wholeOnScreen(QStringLiteral("the login form")));
    WALK(typeInto(QStringLiteral("passwordField"), kNewPassword));
    WALK(clickNamed(QStringLiteral("loginButton")));
    WALK(waitFor(QStringLiteral("return root.signedIn"), QStringLiteral("the signed-in window at a scale of 1.5"),
                 60000));
    WALK(settle(QStringLiteral("signed in at a scale of 1.5")));
    WALK(wholeOnScreen(QStringLiteral("signed in")));
    for (const QString &name : {QStringLiteral("minimizeWindowButton"), QStringLiteral("maximizeWindowButton"),
                                QStringLiteral("closeWindowButton"), QStringLiteral("sideBar")})
        WALK(wholeInWindow(name));
    // The sidebar takes the operator to a page and back.
    WALK(showPage(kAccountsPageTab));
    WALK(settle(QStringLiteral("the accounts page at a scale of 1.5")));
    WALK(shoot(QStringLiteral("scaled-accounts")));
    WALK(showPage(kSettingsPageTab));
    WALK(settle(QStringLiteral("the settings page at a scale of 1.5")));
    WALK(wholeOnScreen(QStringLiteral("after the sidebar's pages")));
    // In the screen's own pixels too: the window's units are rounded from them at this scale.
    QJsonValue pixels;
    WALK(eval(QStringLiteral("const r = root.screen.devicePixelRatio; return [Math.round(root.x * r), "
                             "Math.round(root.y * r), Math.round(root.width * r), Math.round(root.height * r)]"),
              &pixels));
    const QJsonArray p = pixels.toArray();
    QVERIFY2(p.at(0).toInt() >= 0 && p.at(1).toInt() >= 0 && p.at(0).toInt() + p.at(2).toInt() <= 1600 &&
                 p.at(1).toInt() + p.at(3).toInt() <= 1000,
             qPrintable(QStringLiteral("the window takes the pixels %1,%2 %3x%4 of a 1600x1000 screen")
                            .arg(p.at(0).toInt())
                            .arg(p.at(1).toInt())
                            .arg(p.at(2).toInt())
                            .arg(p.at(3).toInt())));

    // The size the small screen forced is not the operator's: started again at a scale of 1 on a
    // large screen, the window opens at the size it had there.
    WALK(ask({{QStringLiteral("op"), QStringLiteral("quit")}}));
    QVERIFY2(m_program->waitForEnd(300000), "the scaled program did not end");
    QVERIFY2(!m_program->crashed() && m_program->exitCode() == 0, qPrintable(m_program->state()));
    WALK(startOnScreen(QStringLiteral("unscaled"), QSize(2560, 1440), QStringLiteral("1")));
    QJsonValue size;
    WALK(eval(QStringLiteral("return [root.width, root.height]"), &size));
    QCOMPARE(size.toArray(), (QJsonArray{2049, 1152}));
    WALK(typeInto(QStringLiteral("passwordField"), kNewPassword));
    WALK(clickNamed(QStringLiteral("loginButton")));
    WALK(
        waitFor(QStringLiteral("return root.signedIn"), QStringLiteral("the signed-in window at a scale of 1"), 60000));
    WALK(wholeOnScreen(QStringLiteral("signed in at a scale of 1")));
}

void TestOperatorWalk::runsEveryExportAndImport_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("workspace"); // of the campaign page, empty elsewhere
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("file"); // the name typed, or the file picked for an import
    QTest::addColumn<bool>("import");
    QTest::addColumn<QByteArray>("begins"); // what the written file begins with; empty: anything

    QTest::newRow("full backup") << kBackupPageTab << QString() << QString() << "fullBackupButton"
                                 << "fullBackupSaveDialog"
                                 << "walk-backup" << false << QByteArray("SQLite format 3");
    QTest::newRow("contacts CSV") << kCampaignPageTab << "audience"
                                  << "list"
                                  << "contactsExportButton"
                                  << "contactsExportDialog"
                                  << "walk-contacts" << false << QByteArray();
    QTest::newRow("suppression list CSV") << kCampaignPageTab << "audience"
                                          << "list"
                                          << "suppressionExportButton"
                                          << "suppressionExportDialog"
                                          << "walk-suppressed" << false << QByteArray();
    QTest::newRow("campaign report CSV") << kCampaignPageTab << "insights"
                                         << "analytics"
                                         << "analyticsExportButton"
                                         << "campaignReportsExportDialog"
                                         << "walk-report" << false << QByteArray();
    QTest::newRow("contacts CSV read back") << kCampaignPageTab << "audience"
                                            << "list"
                                            << "contactsImportButton"
                                            << "contactsImportDialog"
                                            << "walk-contacts.csv" << true << QByteArray();
    // Last: the backup the walk made, restored over the database in use.
    QTest::newRow("full backup restored") << kBackupPageTab << QString() << QString() << "fullRestoreButton"
                                          << "fullBackupRestoreDialog"
                                          << "walk-backup" << true << QByteArray();
}

void TestOperatorWalk::runsEveryExportAndImport()
{
    QFETCH(int, tab);
    QFETCH(QString, workspace);
    QFETCH(QString, section);
    QFETCH(QString, button);
    QFETCH(QString, picker);
    QFETCH(QString, file);
    QFETCH(bool, import);
    QFETCH(QByteArray, begins);
    if (workspace.isEmpty())
        WALK(showPage(tab));
    else
        WALK(showCampaignSection(workspace, section));
    WALK(clickNamed(button));
    const QString where = QString::fromUtf8(QTest::currentDataTag());
    if (import) {
        // An import of a file an export of the walk wrote.
        QVERIFY2(m_exported.contains(file), qPrintable(QStringLiteral("no export wrote ") + file));
        WALK(pickFile(picker, QFileInfo(m_exported.value(file)).fileName(),
                      QFileInfo(m_exported.value(file)).absolutePath()));
        QJsonValue told;
        if (workspace.isEmpty()) {
            // A restore asks first; then a notice says how it went.
            const QString confirm = QStringLiteral("control.find(\"fullBackupRestoreConfirmDialog\")");
            WALK(
                waitFor(QStringLiteral("return %1.opened").arg(confirm), QStringLiteral("the restore's confirmation")));
            WALK(click(QStringLiteral("const b = control.find(\"dialogButtonBox\", %1); "
                                      "return b ? (b.standardButton(0x4000) || b.standardButton(0x400)) : null")
                           .arg(confirm),
                       QStringLiteral("the restore's yes")));
            WALK(waitFor(
                QStringLiteral("const t = control.find(\"toastHost\"); return t.shown && t.currentType !== \"info\" "
                               "? [t.currentType, t.currentMessage] : null"),
                QStringLiteral("the word on the restore"), 60000, &told));
            if (told.toArray().at(0).toString() != QLatin1String("success"))
                fault(QStringLiteral("import"), where,
                      QStringLiteral("the restore of %1 failed: %2").arg(file, told.toArray().at(1).toString()));
        } else {
            // The import runs on the manager's worker; its word comes when the work has ended.
            WALK(waitFor(QStringLiteral("return !Campaigns.contactWorkBusy"), QStringLiteral("the end of the import"),
                         60000));
            WALK(eval(QStringLiteral("return String(campaignLoader.item.notice)"), &told));
            if (told.toString().contains(QStringLiteral("ناموفق")) ||
                told.toString().contains(QStringLiteral("وارد نشد")))
                fault(QStringLiteral("import"), where,
                      QStringLiteral("the import of %1 was refused: %2").arg(file, told.toString()));
        }
        WALK(settle(where));
        WALK(shoot(QStringLiteral("import-") + QString(where).replace(QLatin1Char(' '), QLatin1Char('-'))));
        return;
    }
    QString path;
    WALK(saveWith(picker, file, &path));
    m_exported.insert(QFileInfo(path).fileName(), path);
    m_exported.insert(file, path);
    // Written whole once the export is done: a file that begins as its kind begins.
    QElapsedTimer clock;
    clock.start();
    QByteArray head;
    while (clock.elapsed() < 30000) {
        QFile written(path);
        if (written.open(QIODevice::ReadOnly) && (head = written.read(64)).size() >= qMax<qsizetype>(1, begins.size()))
            break;
        WALK(frames(1));
    }
    if (head.isEmpty() || !head.startsWith(begins))
        fault(QStringLiteral("export"), where,
              QStringLiteral("%1 was not written as it should begin (%2): %3")
                  .arg(path, QString::fromLatin1(begins.toHex()), QString::fromLatin1(head.left(16).toHex())));
    WALK(settle(where));
    WALK(shoot(QStringLiteral("export-") + QString(where).replace(QLatin1Char(' '), QLatin1Char('-'))));
}

void TestOperatorWalk::listsUntranslatedTexts()
{
    QStringList lines;
    lines << QStringLiteral("# Texts of Qt's standard dialogs that are not Persian (text <tab> first seen at)");
    for (auto it = m_qtTexts.cbegin(); it != m_qtTexts.cend(); ++it)
        lines << QStringLiteral("qt-dialog\t%1\t%2").arg(it.key(), it.value());
    lines << QStringLiteral("# Raw English status keys shown in the window (text <tab> first seen at)");
    for (auto it = m_rawKeys.cbegin(); it != m_rawKeys.cend(); ++it)
        lines << QStringLiteral("raw-key\t%1\t%2").arg(it.key(), it.value());
    lines << QStringLiteral("# Button labels cut short by their width (text <tab> first seen at)");
    for (auto it = m_cutLabels.cbegin(); it != m_cutLabels.cend(); ++it)
        lines << QStringLiteral("cut-label\t%1\t%2").arg(it.key(), it.value());
    QFile file(m_shots + QStringLiteral("untranslated-texts.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    const QString list =
        QStringLiteral("UNTRANSLATED TEXTS (%1 of Qt's dialogs, %2 raw keys, %3 cut labels), also in %4:\n%5")
            .arg(m_qtTexts.size())
            .arg(m_rawKeys.size())
            .arg(m_cutLabels.size())
            .arg(file.fileName(), lines.join(QLatin1Char('\n')));
    qInfo().noquote() << list;
    if (kUntranslatedTextsFail)
        QVERIFY2(m_qtTexts.isEmpty() && m_rawKeys.isEmpty() && m_cutLabels.isEmpty(), qPrintable(list));
}

void TestOperatorWalk::countsWhatItFinds()
{
    // The tally for the closing note, from this run's own findings and pictures: the faults by
    // kind, the texts listed above, the warnings the program logged, and the pictures taken.
    QMap<QString, int> byKind;
    QStringList lines{
        QStringLiteral("# Faults the walk found (kind <tab> where <tab> what; the picture is faults/NNN.png)")};
    for (const QStringList &fault : std::as_const(m_faults)) {
        ++byKind[fault.value(0)];
        lines << fault.join(QLatin1Char('\t')).replace(QLatin1Char('\n'), QStringLiteral(" / "));
    }
    int pictures = 0;
    QDirIterator shots(m_shots, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (shots.hasNext()) {
        const QString path = shots.next();
        if (!path.contains(QLatin1String("/faults/")) &&
            !QFileInfo(path).fileName().startsWith(QLatin1String("failed-")))
            ++pictures;
    }
    QStringList kinds;
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    const QString tally =
        QStringLiteral("WALK TALLY: %1 faults (%2); %3 texts of Qt's dialogs, %4 raw keys, %5 cut labels; %6 warnings "
                       "logged; %7 pictures; %8 drop-down lists used, %9 notches of the wheel")
            .arg(m_faults.size())
            .arg(kinds.isEmpty() ? QStringLiteral("none") : kinds.join(QStringLiteral(", ")))
            .arg(m_qtTexts.size())
            .arg(m_rawKeys.size())
            .arg(m_cutLabels.size())
            .arg(m_log.size())
            .arg(pictures)
            .arg(m_combosUsed)
            .arg(m_wheelNotches);
    lines.prepend(tally);
    QFile file(m_shots + QStringLiteral("findings.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    qInfo().noquote() << tally << QStringLiteral("(also in %1)").arg(file.fileName());
}

void TestOperatorWalk::quitsWhenAsked()
{
    WALK(ask({{QStringLiteral("op"), QStringLiteral("quit")}}));
    // A sanitized program ends slowly (every object freed through the sanitizer's allocator,
    // then the leak check of its whole heap): on a busy machine that took more than a minute.
    QVERIFY2(m_program->waitForEnd(300000), "the program did not end");
    QVERIFY2(!m_program->crashed() && m_program->exitCode() == 0,
             qPrintable(m_program->state() + QLatin1Char('\n') + m_program->logTail()));
}

QTEST_GUILESS_MAIN(TestOperatorWalk)
#include "tst_operatorwalk.moc"
