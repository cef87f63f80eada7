// The real program as an operator meets it: appKorvane started as a child process, offscreen,
// on a fresh home below the build tree, with the fake Bot API service and the fake user-account
// service as programs of their own, and driven through its test control channel the way a
// person drives it: by clicks on what is shown and keys typed into fields. The cases run in
// order on the one program and each goes on from where the one before left it.
//
// A crash, or a QML warning of the kinds below, fails the case it happens in. The pictures of
// every page, light and dark, and of every dialog go to <build>/screenshots/walk/ for a person
// to look at, with untranslated-texts.txt: the texts of Qt's standard dialogs that are not
// Persian and the raw English status keys the window shows.
#include "fakeuseraccountworld.h"
#include "support/program/childprogram.h"
#include "support/program/controlclient.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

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
// The window as an operator sizes it on an ordinary screen, and the size it opens in.
constexpr QSize kWindow(1600, 1000);
constexpr QSize kSmallWindow(1200, 900);

// What the log may not hold after any step.
const QStringList kFatalLogTexts{QStringLiteral("TypeError"),    QStringLiteral("ReferenceError"),
                                 QStringLiteral("Binding loop"), QStringLiteral("binding loop"),
                                 QStringLiteral("Polish loop"),  QStringLiteral("polish() loop")};

// Texts shown as they are because they are data, not a status: the operator's user name.
const QStringList kDataTexts{QStringLiteral("admin")};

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
    void signsInAndChangesThePassword();
    void visitsEveryPage_data();
    void visitsEveryPage();
    void visitsEveryCampaignSection_data();
    void visitsEveryCampaignSection();
    void opensEveryDialog();
    void connectsABot();
    void signsInAPersonalAccount();
    void sendsAMessageInAConversation();
    void runsACampaignOfTwentyContacts();
    void listsUntranslatedTexts();
    void quitsWhenAsked();

private:
    // The steps of the operator; each answers false with the reason in m_failure.
    bool ask(const QJsonObject &request, QJsonValue *value = nullptr, int timeoutMs = 60000);
    bool eval(const QString &body, QJsonValue *value = nullptr);
    // Waits until the script answers something true (its answer in *value).
    bool waitFor(const QString &body, const QString &what, int timeoutMs = 30000, QJsonValue *value = nullptr);
    bool frames(int count = 2);
    // The item is shown and enabled, scrolled into view and at rest, then clicked.
    bool click(const QString &itemScript, const QString &what);
    // The wheel turned over the views around the item until it is whole in sight.
    bool reveal(const QString &itemScript, const QString &what);
    // Waits until the item stands at the same place in two frames running.
    bool atRest(const QString &item);
    bool clickNamed(const QString &objectName) { return click(named(objectName), objectName); }
    bool typeInto(const QString &objectName, const QString &text);
    // Opens the combo box's list and clicks its row.
    bool choose(const QString &comboName, int index);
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
    void pictureOfFailure();

    std::unique_ptr<TestEnvironment> m_env;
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
    qint64 m_personalAccount = 0;
    int m_wheelNotches = 0;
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
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    for (int notch = 0; notch < 400; ++notch) {
        QJsonValue where;
        if (!ask({{QStringLiteral("op"), QStringLiteral("reveal")}, {QStringLiteral("item"), itemScript}}, &where)) {
            m_failure = what + QStringLiteral(": ") + m_failure;
            return false;
        }
        if (where.toObject().value(QStringLiteral("inView")).toBool())
            return true;
        ++m_wheelNotches;
        if (!atRest(item))
            return false;
    }
    m_failure = QStringLiteral("400 notches of the wheel did not bring %1 into sight").arg(what);
    return false;
}

bool TestOperatorWalk::click(const QString &itemScript, const QString &what)
{
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    if (!waitFor(QStringLiteral("const it = %1; return !!it && it.visible && it.enabled").arg(item),
                 what + QStringLiteral(" shown and enabled")))
        return false;
    QElapsedTimer clock;
    clock.start();
    QString refusal;
    while (clock.elapsed() < 20000) {
        if (!reveal(itemScript, what) || !atRest(item))
            return false;
        const ControlClient::Answer answer =
            m_control.request({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("item"), itemScript}});
        if (answer.ok)
            return true;
        refusal = answer.error;
        if (!m_program->isRunning() || refusal.contains(QLatin1String("channel")))
            return ask({{QStringLiteral("op"), QStringLiteral("log")}}); // fails, naming how the program ended
        // Only a cover on its way in or out (a popup closing, a notice fading) is waited for:
        // whatever else lies over the control, or took the press, would stop a person too.
        if (!refusal.contains(QLatin1String("for now")))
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

bool TestOperatorWalk::typeInto(const QString &objectName, const QString &text)
{
    if (!waitFor(QStringLiteral("const it = control.find(%1); return !!it && it.visible && it.enabled")
                     .arg(quoted(objectName)),
                 objectName + QStringLiteral(" shown and enabled")))
        return false;
    if (!reveal(named(objectName), objectName) || !atRest(QStringLiteral("control.find(%1)").arg(quoted(objectName))))
        return false;
    return ask({{QStringLiteral("op"), QStringLiteral("type")},
                {QStringLiteral("item"), named(objectName)},
                {QStringLiteral("text"), text}});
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
                                        "if (!e) return null; if (e.tab === %1 && e.shopSection === %2 && "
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

void TestOperatorWalk::pictureOfFailure()
{
    if (!m_program || !m_program->isRunning())
        return;
    QString name = QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
    name += QStringLiteral(".png");
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
    m_control.request({{QStringLiteral("op"), QStringLiteral("grab")}, {QStringLiteral("path"), m_shots + name}});
}

void TestOperatorWalk::initTestCase()
{
    const QString base = qEnvironmentVariable("KORVANE_TEST_HOME", QDir::tempPath());
    m_env = std::make_unique<TestEnvironment>(base);
    QVERIFY(m_env->isValid());
    m_folders = QDir(m_env->root()).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    m_shots = QStringLiteral(KORVANE_BINARY_DIR "/screenshots/walk/");
    QDir(m_shots).removeRecursively();
    QVERIFY(QDir().mkpath(m_shots + QStringLiteral("dialogs")));
    QVERIFY(QDir().mkpath(m_shots + QStringLiteral("small")));

    const QString home = m_env->root();
    m_botApi = std::make_unique<ChildProgram>(QStringLiteral("fake-botapi-server"));
    QVERIFY2(m_botApi->start(QStringLiteral(FAKE_BOTAPI_SERVER), {QStringLiteral("--port"), QStringLiteral("0")},
                             m_env->processEnvironment(), home + QStringLiteral("/fake-botapi.log"), true),
             qPrintable(m_botApi->error()));
    QVERIFY2(!m_botApi->setting(QStringLiteral("KORVANE_BOTAPI_BASE_URL")).isEmpty(), qPrintable(m_botApi->error()));
    m_userAccounts = std::make_unique<ChildProgram>(QStringLiteral("fake-useraccount-server"));
    QVERIFY2(m_userAccounts->start(QStringLiteral(FAKE_USERACCOUNT_SERVER),
                                   {QStringLiteral("--ca-file"), home + QStringLiteral("/fake-ca.pem")},
                                   m_env->processEnvironment(), home + QStringLiteral("/fake-useraccount.log"), true),
             qPrintable(m_userAccounts->error()));
    QVERIFY2(!m_userAccounts->setting(QStringLiteral("TIRSANA_EXTRA_CA_FILE")).isEmpty(),
             qPrintable(m_userAccounts->error()));

    // The control socket lies in the test's own folder, which only its owner may enter.
    const QString socket = home + QStringLiteral("/control.sock");
    QVERIFY2(socket.toUtf8().size() < 100, qPrintable(QStringLiteral("socket path too long: ") + socket));
    // A tenth of the real waits: the program's timers, its polling and the bridge's.
    const QStringList environment =
        m_env->processEnvironment() + m_botApi->settingsAsEnvironment() + m_userAccounts->settingsAsEnvironment() +
        QStringList{QStringLiteral("KORVANE_TEST_CONTROL=") + socket, QStringLiteral("KORVANE_TIME_SCALE=0.1"),
                    QStringLiteral("TIRSANA_TIME_SCALE=0.1")};
    m_program = std::make_unique<ChildProgram>(QStringLiteral("appKorvane"));
    QVERIFY2(m_program->start(QStringLiteral(KORVANE_CONTROLLED_PROGRAM), {}, environment,
                              home + QStringLiteral("/appKorvane.log")),
             qPrintable(m_program->error()));
    QString error;
    QVERIFY2(m_control.connectTo(socket, *m_program, 120000, &error),
             qPrintable(error + QLatin1Char('\n') + m_program->logTail()));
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
    for (const QString &name : {QStringLiteral("appKorvane.log"), QStringLiteral("fake-botapi.log"),
                                QStringLiteral("fake-useraccount.log")}) {
        QFile::remove(m_shots + name);
        QFile::copy(m_env->root() + QLatin1Char('/') + name, m_shots + name);
    }
}

void TestOperatorWalk::signsInAndChangesThePassword()
{
    WALK(typeInto(QStringLiteral("passwordField"), QStringLiteral(KORVANE_INITIAL_PASSWORD)));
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
                             "out.push([e.tab, e.shopSection, e.label]) }"),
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
    WALK(shootAtBothSizes(name));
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
    WALK(settle(QStringLiteral("bot engine running")));
    WALK(grab(QStringLiteral("bot-engine-running.png")));

    // A bot account among the connections, verified by the service.
    WALK(showPage(kAccountsPageTab));
    WALK(typeInto(QStringLiteral("botNameField"), QStringLiteral("ربات فروشگاه")));
    WALK(typeInto(QStringLiteral("botTokenField"), kBotToken));
    WALK(clickNamed(QStringLiteral("saveBotButton")));
    WALK(waitFor(QStringLiteral("return accountsLoader.item.rows.some(r => r.provider_type === \"rubika_bot_api\" "
                                "&& r.status === \"verified\")"),
                 QStringLiteral("the bot account verified"), 60000));
    WALK(settle(QStringLiteral("bot account verified")));
    WALK(shoot(QStringLiteral("accounts-bot")));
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
    WALK(eval(QStringLiteral("const t = toastHost; t.info(\"پیام آزمایشی\"); "
                             "const c = control.find(\"composerField\"); const a = t.mapToItem(null, 0, 0); "
                             "const b = c.mapToItem(null, 0, 0); const apart = a.y + t.height <= b.y || "
                             "a.y >= b.y + c.height; t._hide(); return apart"),
              &clear));
    QVERIFY2(clear.toBool(), "the toast covers the composer");
}

void TestOperatorWalk::runsACampaignOfTwentyContacts()
{
    QVERIFY2(m_personalAccount > 0, "no personal account signed in");
    // A new campaign whose audience is the account's twenty customers.
    WALK(showCampaignSection(QStringLiteral("campaign"), QStringLiteral("campaignHome")));
    WALK(clickNamed(QStringLiteral("homeNewCampaign")));
    WALK(typeInto(QStringLiteral("campaignTitle"), QStringLiteral("ارسال سفارش‌ها")));
    WALK(clickNamed(QStringLiteral("wizardBasicsButton")));
    WALK(clickNamed(QStringLiteral("importConnectedButton")));
    QJsonValue campaign;
    WALK(
        waitFor(QStringLiteral("const id = Number(campaignLoader.item.selectedCampaign); "
                               "return id > 0 && Campaigns.campaignAudienceStats(id).selected_audience === %1 ? id : 0")
                    .arg(FakeUserAccountWorld::customerCount),
                QStringLiteral("the customers imported into the campaign's audience"), 60000, &campaign));
    const QString id = QString::number(campaign.toInteger());
    WALK(settle(QStringLiteral("contacts imported")));

    // Sent through personal accounts only (the customers are the account's own chats), and the
    // account may send a message every two seconds.
    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("connections")));
    WALK(choose(QStringLiteral("campaignConnectionCombo"), 2));
    WALK(waitFor(QStringLiteral("return campaignLoader.item.campaignConnectionMode === \"users\""),
                 QStringLiteral("the personal accounts' mode")));
    WALK(click(QStringLiteral("const bs = control.findAll(\"connectionPolicyButton\"); for (const b of bs) "
                              "{ let a = b; while (a && !a.modelData) a = a.parent; "
                              "if (a && Number(a.modelData.id) === %1) return b } return null")
                   .arg(m_personalAccount),
               QStringLiteral("the personal account's policy button")));
    WALK(waitFor(QStringLiteral("return control.find(\"policyDialog\").opened"), QStringLiteral("the policy dialog")));
    WALK(settle(QStringLiteral("policy dialog")));
    WALK(typeInto(QStringLiteral("policyDelayField"), QStringLiteral("2")));
    WALK(typeInto(QStringLiteral("policyRestAfterField"), QStringLiteral("0")));
    WALK(clickNamed(QStringLiteral("policySaveButton")));
    WALK(waitFor(QStringLiteral("return !control.find(\"policyDialog\").visible && "
                                "Accounts.accountPolicy(%1).min_delay_seconds === 2")
                     .arg(m_personalAccount),
                 QStringLiteral("the policy saved")));
    WALK(settle(QStringLiteral("connections chosen")));
    WALK(shoot(QStringLiteral("campaign-connections")));

    WALK(showCampaignSection(QStringLiteral("audience"), QStringLiteral("audience")));
    WALK(clickNamed(QStringLiteral("audienceToMessage")));
    WALK(typeInto(QStringLiteral("campaignBody"), QStringLiteral("سلام {name}، سفارش شما امروز ارسال شد.")));
    WALK(clickNamed(QStringLiteral("wizardSaveMessageButton")));
    WALK(clickNamed(QStringLiteral("preflightButton")));
    WALK(waitFor(QStringLiteral("return campaignLoader.item.campaignPreflightReady"), QStringLiteral("the preflight")));
    WALK(settle(QStringLiteral("preflight")));
    WALK(shoot(QStringLiteral("campaign-preflight")));

    // Approved, then started, each confirmed in its dialog.
    const auto confirm = [this](const QString &dialog) {
        return waitFor(QStringLiteral("return control.find(%1).opened").arg(quoted(dialog)), dialog) &&
               settle(dialog) &&
               click(QStringLiteral("const b = control.find(\"dialogButtonBox\", control.find(%1)); "
                                    "return b ? b.standardButton(0x4000) : null") // Dialog.Yes
                         .arg(quoted(dialog)),
                     dialog + QStringLiteral("'s yes")) &&
               waitFor(QStringLiteral("return !control.find(%1).visible").arg(quoted(dialog)), dialog + " closed");
    };
    WALK(clickNamed(QStringLiteral("approveButton")));
    WALK(confirm(QStringLiteral("approvalDialog")));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"approved\"").arg(id),
                 QStringLiteral("the campaign approved")));
    QJsonValue queued;
    WALK(eval(QStringLiteral("return Campaigns.campaignQueueStatusCounts(%1).total").arg(id), &queued));
    QCOMPARE(queued.toInt(), FakeUserAccountWorld::customerCount);
    WALK(clickNamed(QStringLiteral("startButton")));
    WALK(confirm(QStringLiteral("startCampaignDialog")));
    WALK(waitFor(QStringLiteral("return Campaigns.campaignDetails(%1).status === \"running\"").arg(id),
                 QStringLiteral("the campaign running")));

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

void TestOperatorWalk::quitsWhenAsked()
{
    WALK(ask({{QStringLiteral("op"), QStringLiteral("quit")}}));
    QVERIFY2(m_program->waitForEnd(60000), "the program did not end");
    QVERIFY2(!m_program->crashed() && m_program->exitCode() == 0,
             qPrintable(m_program->state() + QLatin1Char('\n') + m_program->logTail()));
}

QTEST_GUILESS_MAIN(TestOperatorWalk)
#include "tst_operatorwalk.moc"
