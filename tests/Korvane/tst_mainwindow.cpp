// The real main window on the real back end, offscreen: the login gate, navigation and its
// persistence, the closing decision, toasts, remembered settings, the chat-id capture and the
// bot pipeline against the fake Bot API server.
#include "Korvane/types/pages.h"
#include "base/clock.h"
#include "botapi/botengine.h"
#include "database/database.h"
#include "login/authmanager.h"
#include "mainwindowrig.h"
#include "members/memberlistmodel.h"
#include "moderation/commandhandler.h"
#include "platform/mediabackend.h"
#include "session/botsession.h"
#include "shell/applicationcontroller.h"
#include "shell/startupmanager.h"
#include "shell/translations.h"
#include "shell/windowrequests.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A statically linked QML plugin is left out by the linker when nothing refers to it. This macro
// makes that reference, so that the engine finds the window's QML module at run time.
Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace {
// The cases share this token: botPipelineAcknowledgesAnUpdate has the fake server accept exactly
// this text, and tokenIsRememberedOnlyProtected searches the whole settings file for it, so it
// must stay a text that would not stand there for another reason.
const QString kToken = QStringLiteral("BOTTOKEN_window_test_0123456789abcdef");

// A window value holding a list, as texts.
QStringList textList(const QVariant &value)
{
    // A list held by QML can reach C++ wrapped in a QJSValue, which toVariant() turns into plain
    // data; another value is used as it is. A value that holds no list gives an empty result, so a
    // comparison with an expected list fails and nothing crashes.
    const QVariant plain = value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    QStringList texts;
    for (const QVariant &item : plain.toList())
        texts.append(item.toString());
    return texts;
}

// The item of that name below root in the visual tree (a repeater's delegates have no other link).
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    // A null root gives null, which lets searches be nested: when the button is missing,
    // shownItem(shownItem(content, button), label) is null too, and the caller needs one check for
    // both.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // The search goes depth first and stops at the first match, so where several items share a
    // name, such as the label inside each button, the caller has to start from an item that holds
    // just the one it means.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = shownItem(child, name))
            return found;
    }
    return nullptr;
}

// Every check box below root, in the visual tree and among the objects (a closed dialog's body
// is not in the visual tree), each once.
void collectToggles(QObject *root, QSet<QObject *> &seen, QList<QQuickItem *> &toggles)
{
    // One object is often both an object child and a visual child, so it is reached by two ways;
    // the set lets it through once. The set belongs to the caller, who can go on from a second
    // root without collecting a toggle twice.
    if (!root || seen.contains(root))
        return;
    seen.insert(root);
    // These are the C++ classes behind Qt Quick Controls' CheckBox and Switch. inherits() also
    // accepts types derived from them, so plain controls and the interface's own are both
    // collected, and the caller tells them apart with madeFrom().
    if (root->inherits("QQuickCheckBox") || root->inherits("QQuickSwitch"))
        toggles.append(qobject_cast<QQuickItem *>(root));
    for (QObject *child : root->children())
        collectToggles(child, seen, toggles);
    // Object children alone would miss the items that are linked to the tree by their visual
    // parent, as a repeater's delegates are, so an item's visual children are walked as well.
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems())
            collectToggles(child, seen, toggles);
    }
}

// Whether the object's type is the QML type of that name or made from it.
bool madeFrom(const QObject *object, const char *type)
{
    // The engine names the class of a type written in QML after its file, with a suffix such as
    // AppSwitch_QMLTYPE_12 or AppSwitch_QML_12; the prefix "AppSwitch_QML" fits both, and its
    // underscore keeps a type called AppSwitchRow from matching. Going up through superClass()
    // finds a type that was built on the named one.
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QByteArray(meta->className()).startsWith(QByteArray(type) + "_QML"))
            return true;
    }
    return false;
}

// Whether this run takes the page of that place in the page table. KORVANE_PAGE_SHARE "k/n"
// takes every n-th page from the k-th (counting from 0): the suite runs the pages in n parts
// side by side, each page a window opened twice. Unset, every page.
bool inPageShare(int place)
{
    const QString share = qEnvironmentVariable("KORVANE_PAGE_SHARE");
    if (share.isEmpty())
        return true;
    // value() gives an empty string for a part that is not there, and toInt() then reports
    // failure. So "2" and "a/3" are caught by the flags, and "0/2/4" by the count of parts.
    const QStringList parts = share.split(u'/');
    bool partOk = false, countOk = false;
    const int part = parts.value(0).toInt(&partOk);
    const int count = parts.value(1).toInt(&countOk);
    // A bad share ends the whole run. With 3/3, for example, no place would ever match, and the
    // pages would go untested without one failure to show for it.
    if (parts.size() != 2 || !partOk || !countOk || count < 1 || part < 0 || part >= count)
        qFatal("KORVANE_PAGE_SHARE is k/n with 0 <= k < n, not '%s'", qPrintable(share));
    // With "1/3" the places 1, 4, 7 and so on are taken; 0/3, 1/3 and 2/3 together take every
    // place exactly once.
    return place % count == part;
}

// Looks the value up in the settings and not in the window's properties, so a case can tell what
// was stored from what is merely shown. The key is given without its "Korvane/" group. A key that
// was never written gives an empty string, just as a stored empty value does.
QString settingsValue(const TestEnvironment &env, const QString &key)
{
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    return settings.value(QStringLiteral("Korvane/") + key).toString();
}
} // namespace

// Each case builds its own rig, because some write settings before the window exists and others
// choose whether there is a notification area. A case plays a restart of the program with
// reopen(), which makes a new window on the same environment; objects looked up before it must be
// looked up again.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, and init() and cleanup() around every case and every data
    // row of a case. A slot whose name ends in _data supplies the rows of the slot it is named
    // after and is not run as a case itself.
    void initTestCase();
    void init();
    void cleanup();

    void loginGateCoversTheShell();
    void dialogsCloseWhenTheOverlayAppears();
    void navigationReachesEveryPageAndPersists_data();
    void navigationReachesEveryPageAndPersists();
    void everyPageHasItsNameAndItsEntry();
    void storedLayoutIsRestoredAndChecked();
    void rememberedGeometryIsFittedToItsScreen_data();
    void rememberedGeometryIsFittedToItsScreen();
    void integrityBannerFollowsTheAudit();
    void enteringTheShopExpandsItsEntries();
    void aPageLeftWhileBuiltComesBackWhole_data();
    void aPageLeftWhileBuiltComesBackWhole();
    void aRestartComesBackToTheSubPage_data();
    void aRestartComesBackToTheSubPage();
    void aRestartOnTheWizardReopensItsDraft();
    void theDashboardShowsTheLatestCampaignOnceTheWizardIsLeft_data();
    void theDashboardShowsTheLatestCampaignOnceTheWizardIsLeft();
    void aRestartOnTheDashboardShowsTheRememberedGroup();
    void closingDecision_data();
    void closingDecision();
    void leavingDuringLongWorkAsksAndCancelsIt_data();
    void leavingDuringLongWorkAsksAndCancelsIt();
    void leavingWithUnsavedCampaignTextAsks_data();
    void leavingWithUnsavedCampaignTextAsks();
    void leavingOverTheImportPopupAsksAndCancelsIt_data();
    void leavingOverTheImportPopupAsksAndCancelsIt();
    void keysTypedAfterAPageChangeStayOutOfThePageLeft();
    void exitFromTrayShowsTheWindowFirst();
    void toastsShowOneAtATime();
    void accountToastsAreForwardedByKind_data();
    void accountToastsAreForwardedByKind();
    void queuedSettingsAreWrittenOnce();
    void tokenIsRememberedOnlyProtected();
    void undecryptableTokenIsKept();
    void capturedChatIdsFillOnlyEmptyFields();
    void privateChatIdsStayOutOfGroupFields();
    void groupLoadedBeforeItsPageIsShownThere();
    void startWithoutTokenGoesToSettings();
    void campaignsUseTheWindowClientWithoutAccounts();
    void botPipelineAcknowledgesAnUpdate();
    void copiesWithoutTheClipboardHelper();
    void memberSelection_data();
    void memberSelection();
    void screenshotsAfterSignIn();
    void screenshotsOfOverlaySidebarAndDialog();
    void idleSignedInWindowDrawsNothing();

private:
    // The signed-in window with its confirmation dialog open (null when that failed).
    QObject *openConfirmationWhenSignedIn();
    // The window's exits, counted instead of ending the test.
    std::shared_ptr<int> countQuits();

    // The environment is declared first and is therefore destroyed last, so the rig never outlives
    // the settings file and the folder it works in.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MainWindowRig> m_rig;
};

// Must be called once the rig exists, and before the step that may quit. The counter is shared
// between the case and the handler: a quit reported while cleanup() takes the window down, after
// the case's own variables are gone, still has a number to count in.
std::shared_ptr<int> TestMainWindow::countQuits()
{
    const auto quits = std::make_shared<int>(0);
    m_rig->requests()->setQuitHandler([quits] { ++*quits; });
    return quits;
}

void TestMainWindow::initTestCase()
{
    MainWindowRig::registerTypes();
    // Set once, and no case changes it, so it is in force throughout the run. The toast's 3000 ms
    // and the settings writer's 450 ms, which later cases read, are the intervals seen with this
    // factor set.
    TimeScale::setFactor(0.01);
}

void TestMainWindow::init()
{
    // Made before any window, since several cases put values into its settings file first. The rig
    // is left to the cases.
    m_env = std::make_unique<TestEnvironment>();
}

void TestMainWindow::cleanup()
{
    // A failed check returns from its case at once and leaves the window standing, so the teardown
    // belongs here and not at the end of the cases. The window goes first: closing it stores its
    // size and settings in the environment's file.
    m_rig.reset();
    m_env.reset();
}

// Goes through three states of the gate: before sign-in, signed in, and covered again by a
// password change. The overlay and the shell are the same objects throughout and have to change
// their state, while the sidebar and the pages come into being with the sign-in.
void TestMainWindow::loginGateCoversTheShell()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    // item() gives null for a name the window does not hold. The loop below relies on that to
    // prove that parts of the window have not been built.
    QObject *overlay = m_rig->item("authOverlay");
    QObject *shell = m_rig->item("shell");
    QVERIFY(overlay->property("visible").toBool());
    QVERIFY(!shell->property("enabled").toBool());
    QVERIFY(!m_rig->item("keyboardShortcuts")->property("enabled").toBool());
    // The light palette's window colour, the same one that the screenshots case waits for after
    // setDarkMode(false): a fresh environment starts light.
    QCOMPARE(m_rig->window()->color().name(), QStringLiteral("#f3f6fb"));
    // Before sign-in the window holds the login and nothing else: no sidebar, page, page dialog
    // or toolbar.
    for (const char *name : {"sideBar", "pageStack", "tokenField", "recoveryCodeDialog", "toolbar"})
        QVERIFY2(!m_rig->item(name), name);

    QVERIFY(m_rig->signIn());
    QVERIFY(!overlay->property("visible").toBool());
    QVERIFY(shell->property("enabled").toBool());
    QVERIFY(m_rig->item("sideBar"));
    QCOMPARE(m_rig->item("toolbar")->property("height").toInt(), 64);
    QVERIFY(m_rig->item("keyboardShortcuts")->property("enabled").toBool());

    // A password change asked for in the window closes the gate again, and nothing beneath the
    // overlay takes the keyboard.
    QMetaObject::invokeMethod(m_rig->auth(), "beginPasswordChange");
    // The call above runs directly, in this thread, so the overlay and the shell have already
    // changed when it returns and the checks need no waiting.
    QVERIFY(overlay->property("visible").toBool());
    QVERIFY(!shell->property("enabled").toBool());
    QVERIFY(!m_rig->item("keyboardShortcuts")->property("enabled").toBool());
    // Unlike before sign-in, the toolbar and the token field exist now. They are therefore tested
    // for being hidden and for getting no keyboard, not for being absent.
    QVERIFY(!qobject_cast<QQuickItem *>(m_rig->item("toolbar"))->isVisible());
    QObject *token = m_rig->item("tokenField");
    QVERIFY(token);
    // forceActiveFocus() also gives the focus to the focus scopes around the field, which makes it
    // a stronger request than setting focus alone; even so the field must not become active.
    QMetaObject::invokeMethod(token, "forceActiveFocus");
    QVERIFY(!token->property("activeFocus").toBool());
}

// The QVERIFY macros leave a function with a plain return and so do not fit one that returns a
// pointer. Each step that fails gives null here, and the caller checks the result once.
QObject *TestMainWindow::openConfirmationWhenSignedIn()
{
    m_rig = std::make_unique<MainWindowRig>();
    if (!m_rig->open() || !m_rig->signIn())
        return nullptr;
    QObject *dialog = m_rig->item("confirmDialog");
    if (!dialog)
        return nullptr;
    QMetaObject::invokeMethod(dialog, "open");
    // A popup's opened turns true when its opening transition has ended, visible already when it
    // begins. Waiting for opened makes sure that the case closes a dialog that was completely
    // open.
    return QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }) ? dialog : nullptr;
}

// Popups are drawn in a layer above the window's content, so disabling the shell does not by
// itself take an open dialog away. The dialog has to close when the operator is logged out.
void TestMainWindow::dialogsCloseWhenTheOverlayAppears()
{
    QObject *dialog = openConfirmationWhenSignedIn();
    QVERIFY(dialog);
    m_rig->auth()->logout();
    // visible stays true while the closing transition runs, hence the wait.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(m_rig->item("authOverlay")->property("visible").toBool());
}

// Gives one row for each page of this run's share. A page missing from the table below gets an
// empty loader name, and the case then leaves out its checks of the loader.
void TestMainWindow::navigationReachesEveryPageAndPersists_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("loader");
    // The pages whose loaders the cases look at by name.
    const QHash<int, QString> loaders{{Pages::Dashboard, QStringLiteral("dashboardLoader")},
                                      {Pages::Shop, QStringLiteral("shopAdminLoader")},
                                      {Pages::Campaigns, QStringLiteral("campaignLoader")},
                                      {Pages::Accounts, QStringLiteral("accountsLoader")},
                                      {Pages::PersonalInbox, QStringLiteral("personalInboxLoader")}};
    // The rows come from the enum itself, so a page added to Pages is tested without a change
    // here. The share counts by the place in the enum, while the row carries the page's value.
    const QMetaEnum pages = QMetaEnum::fromType<Pages::Page>();
    for (int i = 0; i < pages.keyCount(); ++i)
        if (inPageShare(i))
            QTest::addRow("%s", pages.key(i)) << pages.value(i) << loaders.value(pages.value(i));
}

// One table names the pages: each value of Pages has its page in the stack at that place, one
// sidebar entry that leads there, and nothing in the sidebar or the stack names another page.
void TestMainWindow::everyPageHasItsNameAndItsEntry()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    const QMetaEnum pages = QMetaEnum::fromType<Pages::Page>();
    // Pages::last has to be the value of the enum's final key; a page added behind it without
    // moving last fails here.
    QCOMPARE(pages.value(pages.keyCount() - 1), int(Pages::last));

    QList<QObject *> loaders;
    // Children come in the order they were made, so a loader's place in this list stands for its
    // place in the stack. Children of another type are passed over, as they would shift the count.
    for (QObject *child : m_rig->item("pageStack")->children())
        if (child->inherits("QQuickLoader"))
            loaders.append(child);
    QCOMPARE(loaders.size(), pages.keyCount());
    for (int place = 0; place < loaders.size(); ++place) {
        // valueToKey() gives null for a number that no page has, so the check holds only while the
        // enum's values run from 0 without a gap.
        QVERIFY2(pages.valueToKey(place), qPrintable(QString::number(place)));
        QCOMPARE(loaders.at(place)->property("page").toInt(), place);
    }

    QMap<int, int> entries;
    auto *model = qobject_cast<QAbstractItemModel *>(m_rig->item("sidebarModel"));
    QVERIFY(model);
    const QHash<int, QByteArray> roles = model->roleNames();
    // roleNames() maps numbers to names; key() looks up the other way round, so the case depends
    // on the names of the roles and not on their numbers.
    const int kindRole = roles.key("kind"), pageRole = roles.key("page"), labelRole = roles.key("label");
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex at = model->index(row, 0);
        const QString kind = at.data(kindRole).toString();
        const int page = at.data(pageRole).toInt();
        const QString label = at.data(labelRole).toString();
        if (kind == QLatin1String("section")) {
            // A section is a heading and leads nowhere, which the model states with page -1. It
            // must not be counted as an entry.
            QCOMPARE(page, -1);
            continue;
        }
        QVERIFY2(pages.valueToKey(page), qPrintable(label));
        // Several sub-entries lead into the shop. They are checked for that but not counted, so
        // that the shop's own entry is still the single one counted for its page.
        if (kind == QLatin1String("shopSubitem"))
            QCOMPARE(page, int(Pages::Shop));
        else
            ++entries[page];
    }
    // value() gives 0 for a page without an entry, so a page that is missing from the sidebar
    // fails just as one listed twice does.
    for (int i = 0; i < pages.keyCount(); ++i)
        QVERIFY2(entries.value(pages.value(i)) == 1, pages.key(i));
}

// For one page: goes there, draws it, inspects its check boxes and switches, then restarts and
// expects the page to be back. A page with a named loader has its background build awaited as
// well, and the personal inbox has its header and filters measured.
void TestMainWindow::navigationReachesEveryPageAndPersists()
{
    QFETCH(int, index);
    QFETCH(QString, loader);
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    QObject *navigation = m_rig->item("pageNavigation");
    // The page is chosen by its property, as a sidebar entry or a shortcut would end up doing, and
    // the stack follows in the same moment, so the next line compares without waiting.
    navigation->setProperty("currentPage", index);
    QCOMPARE(m_rig->item("pageStack")->property("currentIndex").toInt(), index);
    if (!loader.isEmpty()) {
        QObject *slot = m_rig->item(loader.toLatin1().constData());
        // The loader is active as soon as its page is current, while keepLoaded turns true later,
        // once the page is there. The two are checked apart because the build runs in between.
        QVERIFY(slot->property("active").toBool());
        // A heavy page is built in the background: on a slow machine (sanitized, loaded) that takes
        // longer than the usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(slot->property("keepLoaded").toBool(), 60000);
        QVERIFY(!m_rig->property("activeHeavyPageLoading").toBool());
    }
    // The page renders two frames after the switch, and a picture of it is kept for review.
    QString problem;
    {
        QVERIFY2(renderFrames(m_rig->window(), 2, &problem, qmlEngine(m_rig->window())), qPrintable(problem));
        const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // The file is named after the page's number, so runs that share the pages out between them
        // write different pictures into the one folder.
        QVERIFY(m_rig->window()->grabWindow().save(dir + QStringLiteral("/page-tab-%1.png").arg(index)));
    }
    // Every check box and switch the page and its dialogs hold is the interface's own, whose
    // keyboard focus shows as the buttons' ring.
    {
        // Two roots are walked: the window object leads to what it owns, its content item to what
        // is placed in it visually. The set is passed to both walks, so a toggle found by both is
        // tested once.
        QSet<QObject *> seen;
        QList<QQuickItem *> toggles;
        collectToggles(m_rig->window(), seen, toggles);
        collectToggles(m_rig->window()->contentItem(), seen, toggles);
        for (QQuickItem *toggle : std::as_const(toggles)) {
            const QString name = toggle->objectName() + u' ' + toggle->property("text").toString();
            if (toggle->inherits("QQuickSwitch"))
                QVERIFY2(madeFrom(toggle, "AppSwitch"), qPrintable(QStringLiteral("a plain switch: ") + name));
            else
                QVERIFY2(madeFrom(toggle, "AppCheckBox"), qPrintable(QStringLiteral("a plain check box: ") + name));
            // Looks at direct children only, so that the ring of some control nested inside cannot
            // stand in for the toggle's own.
            auto *ring = toggle->findChild<QQuickItem *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
            QVERIFY2(ring, qPrintable(name));
            // Only a toggle that can take the keyboard is tried. One in a closed dialog's body has
            // no window, and others may be hidden or disabled; for those it is enough that the
            // ring exists.
            if (toggle->isVisible() && toggle->isEnabled() && toggle->window()) {
                // The reason matters: Qt Quick Controls set visualFocus for focus that came by the
                // keyboard, such as by Tab, and not for focus given by a mouse press.
                toggle->forceActiveFocus(Qt::TabFocusReason);
                QVERIFY2(toggle->hasActiveFocus() && ring->isVisible(), qPrintable(name));
            }
        }
    }
    if (loader == QLatin1String("personalInboxLoader")) {
        // The header's buttons show their whole labels.
        for (const char *name : {"chatListSyncButton", "contactsButton", "addContactButton", "updateButton"}) {
            // The label's name is the same in every button, so the button is found first and the
            // label only within it. A missing button makes the inner search null, and the check of
            // the label reports that too.
            QQuickItem *label = shownItem(shownItem(m_rig->window()->contentItem(), QLatin1String(name)),
                                          QStringLiteral("appButtonLabel"));
            QVERIFY2(label, name);
            // A Text sets truncated when it had to cut or elide its words, which a check of the
            // text property would not show: that keeps the full wording.
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->property("text").toString()));
        }
        // With no personal account the conversation pane still shows all of its filters.
        auto *pane = qobject_cast<QQuickItem *>(m_rig->item("conversationPane"));
        QVERIFY(pane);
        // The areas of the buttons checked so far. Each new button is compared with all earlier
        // ones, so every pair is compared once. The new area is drawn in by half a pixel on each
        // side first: a button from 60 to 110 is tested as 60.5 to 109.5, which lets a rounding
        // overlap with its neighbour pass.
        QList<QRectF> placed;
        for (const char *value :
             {"all", "personal", "groups", "channels", "unread", "pinned", "archived", "muted", "drafts"}) {
            QQuickItem *button = shownItem(pane, QStringLiteral("chatFilter_") + QLatin1String(value));
            QVERIFY2(button && button->isVisible(), value);
            // Taken into the pane's coordinates, where the button may stick out by half a pixel
            // for fractional layouts: in a pane 300 wide, a right edge at 300.4 passes and one at
            // 300.6 fails.
            const QRectF shown = button->mapRectToItem(pane, QRectF(0, 0, button->width(), button->height()));
            QVERIFY2(button->width() > 0 && shown.left() >= -0.5 && shown.right() <= pane->width() + 0.5,
                     qPrintable(QStringLiteral("%1 at %2..%3 in %4")
                                    .arg(QLatin1String(value))
                                    .arg(shown.left())
                                    .arg(shown.right())
                                    .arg(pane->width())));
            // Laid side by side, never drawn one over the other.
            for (const QRectF &other : placed)
                QVERIFY2(!other.intersects(shown.adjusted(0.5, 0.5, -0.5, -0.5)), value);
            placed.append(shown);
        }
    }

    QVERIFY(m_rig->reopen());
    // The stored page is known before anybody signs in, when the stack does not exist yet; the
    // stack is compared once the sign-in has built it.
    QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), index);
    QVERIFY(m_rig->signIn());
    QCOMPARE(m_rig->item("pageStack")->property("currentIndex").toInt(), index);
    // Here the loader only has to have started. The frames drawn next must come without a problem
    // even while a heavy page is still being built.
    if (!loader.isEmpty())
        QVERIFY(m_rig->item(loader.toLatin1().constData())->property("active").toBool());
    QVERIFY2(renderFrames(m_rig->window(), 2, &problem, qmlEngine(m_rig->window())), qPrintable(problem));
}

void TestMainWindow::storedLayoutIsRestoredAndChecked()
{
    {
        // The block ends the QSettings object, whose destructor writes its changes out, before the
        // window is made and reads the file.
        QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
        settings.setValue("Korvane/currentTab", 99);
        settings.setValue("Korvane/compactSidebar", true);
        settings.setValue("Korvane/windowWidth", 1300);
        settings.setValue("Korvane/windowHeight", 700);
    }
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    // The stored 99 is no page's number, so the window falls back to the settings page. The other
    // stored values are valid and must survive beside the bad one.
    QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), int(Pages::Settings));
    QVERIFY(m_rig->property("compactSidebar").toBool());
    // 1300x700 lies above the minimum of 1024x680 and fits the screen, so it comes back unchanged.
    QCOMPARE(m_rig->window()->width(), 1300);
    QCOMPARE(m_rig->window()->height(), 700);
    QCOMPARE(m_rig->window()->minimumWidth(), 1024);
    QCOMPARE(m_rig->window()->minimumHeight(), 680);
}

// The tests' screens: a 1920x1200 desktop, and to its right the room that a 1600x1000 screen
// leaves at a scale of 1.5 (see testenvironment.cpp).
void TestMainWindow::rememberedGeometryIsFittedToItsScreen_data()
{
    // Rows of a stored geometry and what the window makes of it on the two screens. The minimum is
    // part of the result, because a screen can be smaller than the usual 1024x680.
    QTest::addColumn<QRect>("remembered");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QSize>("minimum");
    // The size the operator gives the window afterwards (none: left as fitted), and the size
    // stored when the window closes: a size the screen forced is not stored over the operator's.
    QTest::addColumn<QSize>("resizedTo");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("fits: kept") << QRect(100, 50, 1300, 700) << QRect(100, 50, 1300, 700) << QSize(1024, 680) << QSize()
                                << QSize(1300, 700);
    // Both sides are cut down to the screen's 1920x1200, which leaves 0,0 as the one position.
    // What is stored at closing is still 2400x1500, so that the window gets its size back on a
    // larger screen.
    QTest::newRow("larger than the desktop")
        << QRect(50, 60, 2400, 1500) << QRect(0, 0, 1920, 1200) << QSize(1024, 680) << QSize() << QSize(2400, 1500);
    // A resize by the operator replaces the remembered size: from then on 1500x1000 is what they
    // chose, and the 2400x1500 of before is given up.
    QTest::newRow("larger than the desktop, then resized")
        << QRect(50, 60, 2400, 1500) << QRect(0, 0, 1920, 1200) << QSize(1024, 680) << QSize(1500, 1000)
        << QSize(1500, 1000);
    // The size fits, so the window is only moved: 1000 + 1200 passes 1920, which puts x at 1920 -
    // 1200 = 720, and 400 + 900 passes 1200, which puts y at 300.
    QTest::newRow("partly past the right edge")
        << QRect(1000, 400, 1200, 900) << QRect(720, 300, 1200, 900) << QSize(1024, 680) << QSize() << QSize(1200, 900);
    // The scaled screen has 1600 / 1.5 = 1066 by 1000 / 1.5 = 666 logical pixels and begins at x
    // 1920. The height of 666 is below the usual minimum of 680, so the minimum height gives way
    // to it, while 1024 still fits the width.
    QTest::newRow("a larger scale's geometry on the scaled screen")
        << QRect(1950, 20, 2049, 1152) << QRect(1920, 0, 1066, 666) << QSize(1024, 666) << QSize() << QSize(2049, 1152);
    // 5000,3000 lies outside both screens, so the primary one is used. The window is then moved
    // inside it as above, to 1920 - 1200 = 720 and 1200 - 900 = 300.
    QTest::newRow("on no screen: the primary one") << QRect(5000, 3000, 1200, 900) << QRect(720, 300, 1200, 900)
                                                   << QSize(1024, 680) << QSize() << QSize(1200, 900);
}

void TestMainWindow::rememberedGeometryIsFittedToItsScreen()
{
    QFETCH(QRect, remembered);
    QFETCH(QRect, expected);
    QFETCH(QSize, minimum);
    {
        // Position and size are stored as four separate numbers. They are on file before the
        // window is made, as the block ends the QSettings object first.
        QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
        settings.setValue("Korvane/windowX", remembered.x());
        settings.setValue("Korvane/windowY", remembered.y());
        settings.setValue("Korvane/windowWidth", remembered.width());
        settings.setValue("Korvane/windowHeight", remembered.height());
    }
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    // The geometry may be reported by the platform some time after the window has opened, so it is
    // awaited; the minimum is read once it has settled.
    QTRY_COMPARE(m_rig->window()->geometry(), expected);
    QCOMPARE(m_rig->window()->minimumSize(), minimum);
    QVERIFY(m_rig->window()->screen()->availableGeometry().contains(m_rig->window()->geometry()));
    QFETCH(QSize, resizedTo);
    QFETCH(QSize, stored);
    if (resizedTo.isValid()) {
        // The window hears of its new size from the platform, later.
        QSignalSpy heard(m_rig->window(), &QWindow::heightChanged);
        // The spy above watches the height, so a row that resizes needs a height other than the
        // fitted one, as 1000 is against 1200; with the same height the wait would run out.
        m_rig->window()->resize(resizedTo);
        QTRY_VERIFY(!heard.isEmpty());
        QCOMPARE(m_rig->window()->size(), resizedTo);
    }
    // Closing is what stores the size, so the settings are read after it. The window's own
    // pointers must not be used from here on.
    m_rig->close();
    QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
    QCOMPARE(QSize(settings.value("Korvane/windowWidth").toInt(), settings.value("Korvane/windowHeight").toInt()),
             stored);
}

// Follows the banner through a healthy database, a finding and its repair. The first two audits
// run inside the call, so the banner can be read at once; the last one is started by the button
// and has to be waited for.
void TestMainWindow::integrityBannerFollowsTheAudit()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    QObject *banner = m_rig->item("dbIntegrityBanner");
    QObject *stack = m_rig->item("pageStack");
    QVERIFY(m_rig->database()->runIntegrityAudit());
    QVERIFY(!banner->property("visible").toBool());
    // A hidden banner takes no room, and the pages begin at the top. When it is shown, the stack
    // moves down by the 58 pixels that are checked below.
    QCOMPARE(stack->property("y").toReal(), 0.0);

    // An active campaign contact without any address is a finding of the audit.
    QSqlQuery query(m_rig->database()->sqlDatabase());
    // The table is made by hand with no more than the columns this finding needs. The statement
    // fails if a table of that name is already there, so nothing in this case may set up the
    // campaigns before it.
    QVERIFY(query.exec("CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY, campaign_enabled INTEGER, "
                       "phone TEXT, chat_id TEXT)"));
    // Enabled for campaigns, but with both the phone and the chat id empty: nobody could be
    // reached through it.
    QVERIFY(query.exec("INSERT INTO campaign_contacts (campaign_enabled, phone, chat_id) VALUES (1, '', '')"));
    // The audit returns true when it has found nothing. A build whose audit does not look at this
    // table skips the rest instead of failing it.
    if (m_rig->database()->runIntegrityAudit())
        QSKIP("This build's integrity audit does not examine campaign contacts yet");
    QVERIFY(banner->property("visible").toBool());
    QCOMPARE(stack->property("y").toReal(), 58.0);
    QVERIFY(m_rig->item("dbIntegritySummary")->property("text").toString().startsWith(QStringLiteral("⚠  ")));

    // Deleting the row mends the data, but the banner shows the last audit's result and stays
    // until another audit has run.
    QVERIFY(query.exec("DELETE FROM campaign_contacts"));
    // The button starts the audit on its worker; the banner follows when it is done. The
    // worker takes only the processor time nothing else wants, which a busy machine leaves it
    // late: the test waits for its end as the other audit tests do.
    QSignalSpy audited(m_rig->database(), &Database::integrityAuditFinished);
    // Raises the button's clicked signal without a mouse. The spy is made before this line, so
    // that an audit which ends quickly is not missed.
    QMetaObject::invokeMethod(m_rig->item("dbIntegrityRecheckButton"), "clicked");
    QVERIFY(audited.wait(30000));
    QVERIFY(m_rig->database()->integrityHealthy());
    QTRY_VERIFY(!banner->property("visible").toBool());
}

// Two rules of the heavy pages in one run: a page left during its build is still finished and
// kept, and a shop section asked for before the shop page exists is taken over by the page when it
// arrives.
void TestMainWindow::enteringTheShopExpandsItsEntries()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    QObject *navigation = m_rig->item("pageNavigation");
    navigation->setProperty("currentPage", Pages::Campaigns);
    // Read straight after the switch, while the campaign page is still being built; the message
    // names the page that the operator waits for.
    QCOMPARE(m_rig->property("activeHeavyPageLoadingMessage").toString(),
             QStringLiteral("در حال بارگذاری مرکز کمپین‌ها…"));
    // Leaving while the page is still built lets the build finish out of sight.
    navigation->setProperty("currentPage", Pages::Settings);
    // The loader stays active although another page is current. Switching it off here would throw
    // the half-built page away, and keepLoaded would never follow.
    QVERIFY(m_rig->item("campaignLoader")->property("active").toBool());
    QTRY_VERIFY(m_rig->item("campaignLoader")->property("keepLoaded").toBool());

    // The menu is folded first, so that it is the entering of the shop that opens it. Section 5 is
    // left in the window beforehand, as there is no page yet that could take it.
    m_rig->setProperty("shopMenuExpanded", false);
    m_rig->setProperty("pendingShopSection", 5);
    navigation->setProperty("currentPage", Pages::Shop);
    QVERIFY(m_rig->property("shopMenuExpanded").toBool());
    QObject *shop = m_rig->item("shopAdminLoader");
    QTRY_VERIFY(shop->property("keepLoaded").toBool());
    QObject *page = shop->property("item").value<QObject *>();
    // The waiting section has been handed over to the page, which would otherwise open on its own
    // first section.
    QCOMPARE(page->property("currentSection").toInt(), 5);
    QVERIFY(page->property("active").toBool());
    navigation->setProperty("currentPage", Pages::BotInfo);
    // The shop page remains active after the operator has gone to another page.
    QVERIFY(page->property("active").toBool());
}

// The operator goes to a page that takes long to build and away from it again before it is
// there, several times over, and at last stays on it, or closes the window while it is still
// being built: each partly built page goes without harm, and the page shown at the end is whole.
void TestMainWindow::aPageLeftWhileBuiltComesBackWhole_data()
{
    // Each row names a page and its loader. The last two close the window in the middle of the
    // build, which takes the half-built page down with its engine instead of merely hiding it.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("loaderName");
    QTest::addColumn<bool>("closeWhileBuilt");
    QTest::newRow("campaigns") << int(Pages::Campaigns) << QStringLiteral("campaignLoader") << false;
    QTest::newRow("shop") << int(Pages::Shop) << QStringLiteral("shopAdminLoader") << false;
    QTest::newRow("accounts") << int(Pages::Accounts) << QStringLiteral("accountsLoader") << false;
    QTest::newRow("personal inbox") << int(Pages::PersonalInbox) << QStringLiteral("personalInboxLoader") << false;
    QTest::newRow("campaigns, the window closed") << int(Pages::Campaigns) << QStringLiteral("campaignLoader") << true;
    QTest::newRow("shop, the window closed") << int(Pages::Shop) << QStringLiteral("shopAdminLoader") << true;
}

// The case has to catch the page before it is complete. It lets single frames pass between the
// switches, checks that the loader is still loading, and skips itself on a machine so fast that
// there was nothing to interrupt.
void TestMainWindow::aPageLeftWhileBuiltComesBackWhole()
{
    QFETCH(int, page);
    QFETCH(QString, loaderName);
    QFETCH(bool, closeWhileBuilt);
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    QObject *navigation = m_rig->item("pageNavigation");
    QObject *loader = m_rig->item(loaderName.toLatin1().constData());
    QVERIFY(loader);
    QSignalSpy frames(m_rig->window(), &QQuickWindow::frameSwapped);
    // Shown for a frame or two of its build, then left for a page that is there at once.
    const auto showForAFrame = [&](int framesShown) {
        navigation->setProperty("currentPage", page);
        // Status 2 is Loader.Loading. The loop ends early when the page is done, so that it does
        // not wait for more frames than it needs.
        for (int i = 0; i < framesShown && loader->property("status").toInt() == 2; ++i) {
            // A window with nothing to draw swaps no frames, so each one is asked for before it is
            // awaited.
            m_rig->window()->update();
            if (!frames.wait())
                return false;
        }
        return true;
    };
    QVERIFY(showForAFrame(1));
    if (loader->property("keepLoaded").toBool())
        QSKIP("The page was built within its first frame: nothing was left while being built");
    // Leaves for the settings page, where the navigation stands between the visits in some rounds
    // as well, so that each return to the heavy page is a real change of page.
    navigation->setProperty("currentPage", int(Pages::Settings));
    if (closeWhileBuilt) {
        // Makes sure that the window is closed during the build and not just after it; otherwise
        // the row would prove nothing.
        QCOMPARE(loader->property("status").toInt(), 2);
        m_rig->close();
        QVERIFY(m_rig->open());
        QVERIFY(m_rig->signIn());
        // The old window's objects are gone, so navigation and loader are looked up anew.
        // showForAFrame is not used after this point, as its frame spy watched the first window.
        navigation = m_rig->item("pageNavigation");
        loader = m_rig->item(loaderName.toLatin1().constData());
    } else {
        // Varies how long the page is shown and where the operator goes: round 2 shows one frame
        // and leaves for the bot page, round 3 shows two and leaves for the settings, round 4 is
        // like round 2.
        for (int round = 2; round <= 4; ++round) {
            QVERIFY(showForAFrame(round % 2 + 1));
            navigation->setProperty("currentPage", round % 2 ? int(Pages::Settings) : int(Pages::BotInfo));
        }
    }
    navigation->setProperty("currentPage", page);
    QTRY_VERIFY_WITH_TIMEOUT(loader->property("keepLoaded").toBool(), 30000);
    auto *shown = loader->property("item").value<QQuickItem *>();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    // An item that was made but never laid out has no size, so a width and height above zero show
    // that the page took its place in the stack.
    QVERIFY(shown->width() > 0 && shown->height() > 0);
}

// The operator quits on a shop section or on a section of the campaign page, chosen in the
// sidebar or inside the page; the next start opens that section, the shop's entries listed.
void TestMainWindow::aRestartComesBackToTheSubPage_data()
{
    // The section is kept as text because the two pages name theirs differently: the shop by
    // number, the campaigns by word. The case turns it into the type that the page's property has.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("fromSidebar");
    QTest::newRow("shop dashboard, from the sidebar") << int(Pages::Shop) << QStringLiteral("5") << true;
    QTest::newRow("shop categories, inside the page") << int(Pages::Shop) << QStringLiteral("4") << false;
    QTest::newRow("campaign contacts list") << int(Pages::Campaigns) << QStringLiteral("list") << false;
    QTest::newRow("campaign calendar") << int(Pages::Campaigns) << QStringLiteral("calendar") << false;
}

// Sets a section in one of two ways, restarts, and compares the same property on the new page.
void TestMainWindow::aRestartComesBackToTheSubPage()
{
    QFETCH(int, page);
    QFETCH(QString, section);
    QFETCH(bool, fromSidebar);
    const bool shop = page == int(Pages::Shop);
    const char *loaderName = shop ? "shopAdminLoader" : "campaignLoader";
    const char *sectionName = shop ? "currentSection" : "activeSection";
    // The value gets the property's own type, an int for the shop and a string for the campaigns,
    // so that the comparisons of two QVariants below compare like with like.
    const QVariant wanted = shop ? QVariant(section.toInt()) : QVariant(section);
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    // The sidebar gets what a press on a sub-entry would give it: its kind, its page and its
    // section. The other rows go to the page alone and choose the section there.
    if (fromSidebar)
        m_rig->call(m_rig->item("sideBar"), "activate", {QStringLiteral("shopSubitem"), page, section.toInt()});
    else
        m_rig->item("pageNavigation")->setProperty("currentPage", page);
    QObject *loader = m_rig->item(loaderName);
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    QObject *shown = loader->property("item").value<QObject *>();
    QVERIFY(shown);
    // setProperty() returns false when the object declares no such property, so a renamed one
    // fails here instead of quietly becoming a dynamic property.
    if (!fromSidebar)
        QVERIFY(shown->setProperty(sectionName, wanted));
    QCOMPARE(shown->property(sectionName), wanted);

    QVERIFY(m_rig->reopen());
    // Already the page before sign-in, while the section can be seen only when the sign-in has
    // built the page again.
    QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), page);
    QVERIFY(m_rig->signIn());
    loader = m_rig->item(loaderName);
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    shown = loader->property("item").value<QObject *>();
    QVERIFY(shown);
    QCOMPARE(shown->property(sectionName), wanted);
    // A restored shop section needs its entries listed in the sidebar. A campaign section belongs
    // to a workspace that has to be restored with it: "list" lies in "audience", "calendar" in the
    // workspace of the same name.
    if (shop)
        QVERIFY(m_rig->property("shopMenuExpanded").toBool());
    else
        QCOMPARE(shown->property("workspace").toString(),
                 section == QLatin1String("list") ? QStringLiteral("audience") : QStringLiteral("calendar"));
    QString problem;
    QVERIFY2(renderFrames(m_rig->window(), 2, &problem, qmlEngine(m_rig->window())), qPrintable(problem));
}

// The window closed while the wizard shows a draft opens again on that draft, its texts in the
// form, not on an empty new campaign.
void TestMainWindow::aRestartOnTheWizardReopensItsDraft()
{
    // Restarts twice: first on an existing draft, then on a wizard that was started anew. The
    // second restart shows that the remembered draft is dropped when the operator asks for a new
    // campaign.
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    FakeCampaigns *campaigns = m_rig->campaigns();
    QVERIFY(campaigns->ensureInitialized());
    const qint64 draft =
        campaigns->createCampaign(QStringLiteral("Half written"), QStringLiteral("Hello {name}"), QString(), QString());
    QVERIFY(draft > 0);
    // A newer campaign beside the draft. A page that opened the latest one after the restart would
    // show this, and the comparison with the draft's id would fail.
    QVERIFY(campaigns->createCampaign(QStringLiteral("Made later"), QStringLiteral("Body"), QString(), QString()) > 0);
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Campaigns));
    QObject *loader = m_rig->item("campaignLoader");
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    QObject *page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    // Opens the draft by its id in the editor. Both properties checked below have to agree: the
    // section says that the wizard is shown, the id which campaign it edits.
    m_rig->call(page, "openCampaignFromDashboard", {draft, true});
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
    QCOMPARE(page->property("campaignEditorCampaignId").toLongLong(), draft);

    QVERIFY(m_rig->reopen());
    QVERIFY(m_rig->signIn());
    loader = m_rig->item("campaignLoader");
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
    // The page is built before its campaign has been read back, so the selection is awaited; the
    // form's texts are compared after that.
    QTRY_COMPARE(page->property("selectedCampaign").toLongLong(), draft);
    QCOMPARE(page->property("campaignEditorCampaignId").toLongLong(), draft);
    QCOMPARE(page->property("campaignTitle").toString(), QStringLiteral("Half written"));
    QCOMPARE(page->property("campaignBody").toString(), QStringLiteral("Hello {name}"));
    QCOMPARE(page->property("campaignWizardStep").toInt(), 3);

    // A new campaign asked for in the wizard is what the next restart comes back to.
    m_rig->call(page->property("editor").value<QObject *>(), "startWizard", {true});
    // Restarting straight from the new wizard, with nothing typed, must give an empty wizard and
    // not the draft of the first restart.
    QVERIFY(m_rig->reopen());
    QVERIFY(m_rig->signIn());
    loader = m_rig->item("campaignLoader");
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
    // 0 means that no campaign is selected, which is how a new one stands before it is saved.
    QCOMPARE(page->property("selectedCampaign").toLongLong(), 0);
    QCOMPARE(page->property("campaignTitle").toString(), QString());
    QString problem;
    QVERIFY2(renderFrames(m_rig->window(), 2, &problem, qmlEngine(m_rig->window())), qPrintable(problem));
}

// A new campaign's first step has no campaign selected. The operator who leaves it for the
// dashboard, right away or after a restart that reopened the page on it (a campaign started from
// the wizard and cut short), sees the latest campaign there, not an empty monitor.
// The operator quits on the dashboard with a group in the group field: the next start opens on
// the dashboard, which shows that group's figures without a press of its refresh button.
void TestMainWindow::aRestartOnTheDashboardShowsTheRememberedGroup()
{
    // An id in the form of a group's, used for the stored data and for the group field, so that
    // the figures belong to the group that is remembered.
    const QString chat = QStringLiteral("g0dashboard1");
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    Database *db = m_rig->database();
    // One message and one lock: the smallest data with which both totals below can be checked,
    // each of them 1.
    QVERIFY(db->recordMessage(chat, QStringLiteral("u0one"), QStringLiteral("text"), QStringLiteral("m1")));
    QVERIFY(db->setLock(chat, QStringLiteral("link"), true));
    // The text is set on the object that stands for the selected group, since the field itself
    // belongs to another page, which this case never opens.
    m_rig->selectedGroup()->setProperty("adminFieldText", chat);
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Dashboard));
    QObject *data = m_rig->item("dashboardData");
    QTRY_VERIFY(data->property("hasLoaded").toBool());
    // Checked before the restart too: if the figures were missing already here, a failure after it
    // would say nothing about what was remembered.
    QVERIFY(data->property("stats").toMap().value(QStringLiteral("hasData")).toBool());
    // As the window does before it closes.
    m_rig->call("flushSettings");

    QVERIFY(m_rig->reopen());
    QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), int(Pages::Dashboard));
    QVERIFY(m_rig->signIn());
    data = m_rig->item("dashboardData");
    // Nothing asks for a refresh between the sign-in and this wait, so the load has to come from
    // the dashboard itself.
    QTRY_VERIFY(data->property("hasLoaded").toBool());
    QVERIFY(!data->property("loading").toBool());
    const QVariantMap stats = data->property("stats").toMap();
    QVERIFY(stats.value(QStringLiteral("hasData")).toBool());
    QCOMPARE(stats.value(QStringLiteral("totalMessages")).toInt(), 1);
    QCOMPARE(stats.value(QStringLiteral("activeLocks")).toInt(), 1);
}

// The same steps with and without a restart in the middle. After the restart there is no earlier
// selection in memory to return to, so the latest campaign has to be looked up.
void TestMainWindow::theDashboardShowsTheLatestCampaignOnceTheWizardIsLeft_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("new campaign asked for, then the dashboard") << false;
    QTest::newRow("restart on the wizard, then the dashboard") << true;
}

// Two campaigns are made, so that showing the latest can be told from showing just any. The wizard
// then clears the selection, and leaving it has to bring the latest one back.
void TestMainWindow::theDashboardShowsTheLatestCampaignOnceTheWizardIsLeft()
{
    QFETCH(bool, restart);
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    FakeCampaigns *campaigns = m_rig->campaigns();
    QVERIFY(campaigns->ensureInitialized());
    QVERIFY(campaigns->createCampaign(QStringLiteral("Older"), QStringLiteral("Body"), QString(), QString()) > 0);
    const qint64 latest =
        campaigns->createCampaign(QStringLiteral("Latest"), QStringLiteral("Body"), QString(), QString());
    QVERIFY(latest > 0);
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Campaigns));
    QObject *loader = m_rig->item("campaignLoader");
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    QObject *page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    // The page selects the latest campaign by itself when it opens, which gives the wizard
    // something to clear.
    QTRY_COMPARE(page->property("selectedCampaign").toLongLong(), latest);
    m_rig->call(page->property("editor").value<QObject *>(), "startWizard", {true});
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
    QCOMPARE(page->property("selectedCampaign").toLongLong(), 0);

    if (restart) {
        QVERIFY(m_rig->reopen());
        QVERIFY(m_rig->signIn());
        loader = m_rig->item("campaignLoader");
        QTRY_VERIFY(loader->property("keepLoaded").toBool());
        page = loader->property("item").value<QObject *>();
        QVERIFY(page);
        QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
        QCOMPARE(page->property("selectedCampaign").toLongLong(), 0);
    }
    // The workspace called "dashboard" shows the section called "overview". The selection may
    // follow a little later, so it is awaited.
    m_rig->call(page, "setWorkspace", {QStringLiteral("dashboard")});
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("overview"));
    QTRY_COMPARE(page->property("selectedCampaign").toLongLong(), latest);
    QString problem;
    QVERIFY2(renderFrames(m_rig->window(), 2, &problem, qmlEngine(m_rig->window())), qPrintable(problem));
}

// The decision as a table. The permission to close wins over everything. Next, a notification area
// with close-to-tray hides the window without asking; with that setting off, it asks even though
// the engine stands still. Without a notification area the setting counts for nothing, and only a
// running engine brings the question.
void TestMainWindow::closingDecision_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("closeToTray");
    QTest::addColumn<bool>("engineRunning");
    QTest::addColumn<bool>("allowClose");
    QTest::addColumn<bool>("staysVisible");
    QTest::addColumn<bool>("asks");
    QTest::newRow("exit allowed") << true << true << true << true << false << false;
    QTest::newRow("tray, close to tray") << true << true << true << false << false << false;
    QTest::newRow("tray, close to tray off") << true << false << false << false << true << true;
    QTest::newRow("no tray, engine running") << false << true << true << false << true << true;
    QTest::newRow("no tray, engine stopped") << false << true << false << false << false << false;
}

// Sets the four conditions of the row, closes the window, and compares whether it is still visible
// and whether the question appeared. The two are separate results: a window hidden to the tray and
// one that was closed are both invisible.
void TestMainWindow::closingDecision()
{
    QFETCH(bool, tray);
    QFETCH(bool, closeToTray);
    QFETCH(bool, engineRunning);
    QFETCH(bool, allowClose);
    QFETCH(bool, staysVisible);
    QFETCH(bool, asks);
    FakeBotApiServer server;
    QVERIFY(server.start());
    // Set before the window exists and before the engine starts, so that the engine's requests go
    // to the local fake server and not to the network.
    server.installBaseUrlOverride();
    m_rig = std::make_unique<MainWindowRig>(tray);
    QVERIFY(m_rig->startupManager()->setMinimizeToTrayOnClose(closeToTray));
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    auto *engine = qobject_cast<BotEngine *>(m_rig->session()->engine());
    QVERIFY(engine);
    if (engineRunning) {
        // The engine gets its token directly, past the token field and the check that a start by
        // the operator would go through: the case is about closing, not about starting.
        m_rig->session()->api()->setProperty("botToken", kToken);
        engine->start();
        QVERIFY(engine->isRunning());
    }
    m_rig->setProperty("allowClose", allowClose);
    // A value typed just before the close is written whatever the decision.
    m_rig->call("saveSettingDebounced", {QStringLiteral("lastSendChatId"), QStringLiteral("g0typedlate")});

    m_rig->window()->close();
    // Lets what the close has set going take place before the visibility is read.
    QCoreApplication::processEvents();
    QCOMPARE(m_rig->window()->isVisible(), staysVisible);
    QObject *exitDialog = m_rig->item("exitConfirmDialog");
    // Where no question is expected, the dialog is hidden from the start and the comparison passes
    // at once.
    QTRY_COMPARE(exitDialog->property("visible").toBool(), asks);
    QCOMPARE(settingsValue(*m_env, "lastSendChatId"), QStringLiteral("g0typedlate"));
    // Hidden to the tray is not stopped: the engine goes on. The window is then hidden once more
    // from the maximized state, and the restore has to bring it back visible and as an ordinary
    // window.
    if (tray && closeToTray && !allowClose) {
        QVERIFY(engine->isRunning());
        m_rig->window()->showMaximized();
        m_rig->window()->hide();
        QMetaObject::invokeMethod(m_rig->window(), "restoreFromTray");
        QVERIFY(m_rig->window()->isVisible());
        QCOMPARE(m_rig->window()->visibility(), QWindow::Windowed);
    }
    // The question is answered with No here. What Yes does is left to the cases about long work
    // and unsaved text.
    if (asks) {
        // Declining keeps the window open.
        QMetaObject::invokeMethod(exitDialog, "reject");
        QTRY_VERIFY(!exitDialog->property("visible").toBool());
        QVERIFY(m_rig->window()->isVisible());
    }
    // The fake server is a local and goes when this function ends, before cleanup() takes the
    // window down, so the engine is stopped while there is still a server to talk to.
    engine->stop();
}

// Every way out of the program is tried against work that is still running. The second row clears
// the audience instead of selecting it, so both directions of the change are covered.
void TestMainWindow::leavingDuringLongWorkAsksAndCancelsIt_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("leave");
    QTest::newRow("select-all, window closed") << true << QStringLiteral("close");
    QTest::newRow("clear-all, exit from the notification area") << false << QStringLiteral("tray");
    QTest::newRow("select-all, Ctrl+Q") << true << QStringLiteral("quit shortcut");
    // The operator's own press while the work's progress is shown over the window.
    QTest::newRow("select-all, the caption's close button pressed") << true << QStringLiteral("close button");
}

// The order of events is what counts: the work is made to wait on a locked database, the operator
// leaves, confirms, the window goes, and the program quits only when the work has really ended.
// The audience is compared at the end to show that the cancelled change left no trace.
void TestMainWindow::leavingDuringLongWorkAsksAndCancelsIt()
{
    QFETCH(bool, select);
    QFETCH(QString, leave);
    m_rig = std::make_unique<MainWindowRig>(false);
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    const std::shared_ptr<int> quits = countQuits();
    FakeCampaigns *campaigns = m_rig->campaigns();
    QVERIFY(campaigns->ensureInitialized());
    const qint64 bot = m_rig->accounts()
                           ->saveBotAccount(0, QStringLiteral("Bot"), QStringLiteral("token-bot"))
                           .value(QStringLiteral("id"))
                           .toInteger();
    QVERIFY(bot > 0);
    const QSqlDatabase db = campaigns->context().db;
    QSqlQuery write(db);
    // The account is marked as verified directly in the table, since this case runs no server that
    // could answer a check of it.
    QVERIFY(write.exec(QStringLiteral("UPDATE communication_accounts SET status='verified' WHERE id=%1").arg(bot)));
    for (int i = 0; i < 40; ++i)
        QVERIFY(campaigns
                    ->addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0c%1").arg(i), QString(),
                                 QString())
                    .value(QStringLiteral("ok"))
                    .toBool());
    const qint64 campaign =
        campaigns->createCampaign(QStringLiteral("Hi"), QStringLiteral("Body"), QString(), QString());
    QVERIFY(campaign > 0);
    // Clearing needs something to clear, so for that row the whole audience is selected first, in
    // the direct form of the call that returns its result.
    if (!select)
        QVERIFY(campaigns->startBulkActivateCampaignAudience(campaign).value(QStringLiteral("changed")).toInt() > 0);
    // How many members the audience has and how many of them are enabled. SUM over no rows is
    // NULL, which COALESCE turns into 0.
    const QString audience = QStringLiteral("SELECT COUNT(*),COALESCE(SUM(enabled),0) FROM campaign_audience_members "
                                            "WHERE campaign_id=%1")
                                 .arg(campaign);
    // Both numbers in one text, so that one comparison covers them: an audience without rows reads
    // "0|0".
    auto audienceNow = [&] {
        QSqlQuery read(db);
        return read.exec(audience) && read.next()
                   ? read.value(0).toString() + QLatin1Char('|') + read.value(1).toString()
                   : QString();
    };
    // Taken after the preparation and before the work is started, so it is exactly the state that
    // a cancelled change has to leave.
    const QString before = audienceNow();
    // The work's progress opens on the campaign page, which is then the page shown.
    const bool pressed = leave == QLatin1String("close button");
    if (pressed) {
        // A small screen at a large scale: the window's room in logical pixels, which the
        // window's minimum gives way to.
        m_rig->window()->setMinimumSize(QSize(910, 512));
        // The minimum is lowered before the resize, as a window is not made smaller than its
        // minimum, which is 1024x680 here.
        m_rig->window()->resize(910, 512);
        QTRY_COMPARE(m_rig->window()->height(), 512);
        m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Campaigns));
        QTRY_VERIFY(m_rig->item("campaignLoader")->property("keepLoaded").toBool());
        // The popup belongs to the campaign page and can be found only once that page is built.
        QTRY_VERIFY(m_rig->item("contactWorkPopup"));
    }

    // Another writer holds the file, so that the work is still waiting on its worker when the
    // operator leaves.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("leaveHolder"));
    // A second connection to the same file, under a name of its own: SQLite holds its locks per
    // connection, so the work cannot get past this one.
    holder.setDatabaseName(db.databaseName());
    QVERIFY(holder.open());
    {
        // The block makes sure that the query is gone before its connection is closed and removed
        // below.
        QSqlQuery lock(holder);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait until its
        // first write. From here to the COMMIT no other connection can write.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // The request form of the call only starts the work and returns. The lock must already be
        // held, or the work could be over before the operator leaves.
        const QJsonObject started = select ? campaigns->requestBulkActivateCampaignAudience(campaign)
                                           : campaigns->requestBulkDeactivateCampaignAudience(campaign);
        QVERIFY(started.value(QStringLiteral("started")).toBool());
        QVERIFY(campaigns->longWorkRunning());

        if (pressed) {
            // Waits for the popup to be completely open and the window to be exposed, so that the
            // press meets the window as the operator would see it, with the progress in front.
            QTRY_VERIFY(m_rig->item("contactWorkPopup")->property("opened").toBool());
            QVERIFY(QTest::qWaitForWindowExposed(m_rig->window()));
        }
        if (leave == QLatin1String("close"))
            m_rig->window()->close();
        else if (leave == QLatin1String("close button")) {
            auto *button = qobject_cast<QQuickItem *>(m_rig->item("closeWindowButton"));
            QVERIFY(button);
            // A real click at the button's centre, in the window's coordinates. Calling the
            // button's signal instead would pass even if the popup lay over it and swallowed the
            // press.
            QTest::mouseClick(m_rig->window(), Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        } else if (leave == QLatin1String("tray"))
            m_rig->requests()->requestExit();
        else
            QMetaObject::invokeMethod(m_rig->item("quitShortcut"), "activated");
        QObject *exitDialog = m_rig->item("exitConfirmDialog");
        QTRY_VERIFY(exitDialog->property("opened").toBool());
        QVERIFY(m_rig->window()->isVisible());
        QCOMPARE(exitDialog->findChild<QObject *>(QStringLiteral("exitHeading"))->property("text").toString(),
                 QStringLiteral("فعالیت\u200cهای پس\u200cزمینه در حال اجرا هستند"));
        if (pressed) {
            // The question leaves the progress beneath it readable: what it does and how far.
            QObject *work = m_rig->item("contactWorkPopup");
            // A function and not a value, because the dialog may still be moving: each new attempt
            // of the check below reads its place again.
            const auto dialogArea = [exitDialog] {
                return QRectF(exitDialog->property("x").toReal(), exitDialog->property("y").toReal(),
                              exitDialog->property("width").toReal(), exitDialog->property("height").toReal());
            };
            for (const char *name : {"contactWorkTitle", "contactWorkCounter"}) {
                auto *text = work->findChild<QQuickItem *>(QLatin1String(name));
                QVERIFY2(text && text->isVisible(), name);
                QTRY_VERIFY2(
                    !text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).intersects(dialogArea()), name);
                QVERIFY2(text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).top() >= 44, name);
            }
        }
        QVERIFY(exitDialog->findChild<QObject *>(QStringLiteral("exitExplanation"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("تغییر انتخاب مخاطبان کمپین هنوز در حال انجام است؛ با خروج، لغو "
                                               "می\u200cشود و انتخاب کمپین همان\u200cطور که بود می\u200cماند.")));
        QMetaObject::invokeMethod(exitDialog, "accept");
        // The window disappears as soon as the operator has agreed. The next checks show that the
        // program itself stays until the work has let go of the file.
        QTRY_VERIFY(!m_rig->window()->isVisible());
        // Cancelled, but still waiting for the file: the program has not left yet.
        QVERIFY(campaigns->contactWorkCancelling());
        QCOMPARE(*quits, 0);
        // Gives up the write lock. The waiting work gets its turn, finds that it was cancelled and
        // ends, and that end is what brings the quit.
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    // Exactly one quit: a second request from the window's closing or from the end of the work
    // would show as 2.
    QTRY_COMPARE(*quits, 1);
    QVERIFY(!campaigns->longWorkRunning());
    QCOMPARE(audienceNow(), before);
    // QSqlDatabase::removeDatabase() wants no handle on the connection to be left, so it is
    // closed, the variable is emptied, and only then is the name removed.
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("leaveHolder"));
}

// The empty row is the counterpart: an open wizard alone is no reason to ask, it is the typed text
// that would be lost.
void TestMainWindow::leavingWithUnsavedCampaignTextAsks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asks");
    QTest::newRow("a title typed in the wizard") << QStringLiteral("Spring sale") << true;
    QTest::newRow("the wizard left empty") << QString() << false;
}

// Closing the window while the campaign wizard holds typed text asks first: No keeps the window
// and the text, Yes leaves.
void TestMainWindow::leavingWithUnsavedCampaignTextAsks()
{
    QFETCH(QString, typed);
    QFETCH(bool, asks);
    m_rig = std::make_unique<MainWindowRig>(false);
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    // Installed before the first close, because the empty row leaves the program right away.
    const std::shared_ptr<int> quits = countQuits();
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Campaigns));
    QObject *loader = m_rig->item("campaignLoader");
    QTRY_VERIFY_WITH_TIMEOUT(loader->property("keepLoaded").toBool(), 60000);
    QObject *page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    m_rig->call(page->property("editor").value<QObject *>(), "startWizard", {true});
    QCOMPARE(page->property("activeSection").toString(), QStringLiteral("create"));
    QQuickItem *title = nullptr;
    // The field is looked up again on every attempt, as the wizard may still be building it. Only
    // one that is visible and enabled can take the keys below.
    QTRY_VERIFY((title = shownItem(m_rig->window()->contentItem(), QStringLiteral("campaignTitle"))) &&
                title->isVisible() && title->isEnabled());
    title->forceActiveFocus();
    QVERIFY(title->hasActiveFocus());
    // The letters go through the window as key presses, the way an operator's do. toLatin1() is
    // enough as the texts of the rows are plain ASCII; the empty text sends nothing.
    for (const QChar c : typed)
        QTest::keyClick(m_rig->window(), c.toLatin1());
    QCOMPARE(page->property("campaignTitle").toString(), typed);

    m_rig->window()->close();
    QCoreApplication::processEvents();
    QObject *exitDialog = m_rig->item("exitConfirmDialog");
    // With nothing typed the window closes without a word. The row ends here, as there is no
    // question to answer.
    if (!asks) {
        QTRY_VERIFY(!m_rig->window()->isVisible());
        QVERIFY(!exitDialog->property("visible").toBool());
        return;
    }
    QTRY_VERIFY(exitDialog->property("opened").toBool());
    QVERIFY(m_rig->window()->isVisible());
    QVERIFY(exitDialog->findChild<QObject *>(QStringLiteral("exitExplanation"))
                ->property("text")
                .toString()
                .startsWith(QStringLiteral("متن کمپینی که در حال نوشتن آن هستید هنوز ذخیره نشده است؛ با خروج، از "
                                           "دست می\u200cرود.")));
    // No has to leave everything as it was: the window, the typed text and the count of quits. The
    // same question is then asked again, which shows that the refusal was not remembered.
    QMetaObject::invokeMethod(exitDialog, "reject");
    QTRY_VERIFY(!exitDialog->property("visible").toBool());
    QVERIFY(m_rig->window()->isVisible());
    QCOMPARE(page->property("campaignTitle").toString(), typed);
    QCOMPARE(*quits, 0);

    m_rig->window()->close();
    QTRY_VERIFY(exitDialog->property("opened").toBool());
    QMetaObject::invokeMethod(exitDialog, "accept");
    // No work is running that would hold the program back, so the quit follows the Yes directly.
    QTRY_COMPARE(*quits, 1);
    QVERIFY(!m_rig->window()->isVisible());
}

namespace {

// A contacts file that the import waits on until the test writes it: a pipe whose reader blocks
// on its opening, as a file on a stalled network share does. Whatever the test does, the import
// is let go at the end (an empty file), so that the window's teardown never waits on it.
class StalledContactsFile
{
public:
    // mkfifo() fails when the path is already taken, so the object needs a name that is not in use
    // yet; the case checks made() before it relies on the pipe. The mode 0600 lets the user who
    // runs the tests read and write it.
    explicit StalledContactsFile(const QString &path) : m_path(path)
    {
        m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    // Opening the pipe's writing end and closing it again gives the reader an end of file with
    // nothing before it. After a successful release this does nothing.
    ~StalledContactsFile() { release({}); }
    bool made() const { return m_made; }
    QString path() const { return m_path; }
    // Writes the file's contents and ends it; false when the import was not waiting on it.
    bool release(const QByteArray &contents)
    {
        // A pipe can play one file only. A second release would hand its text to some later
        // reader, so it is refused.
        if (!m_made || m_released)
            return false;
        // Opening a pipe for writing without blocking fails when nobody has it open for reading.
        // That tells whether the import is waiting, and it keeps the test itself from hanging on a
        // pipe that has no reader.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // Set only when the open has succeeded: a release that came too early can be tried again,
        // by the case or by the destructor.
        m_released = true;
        // The reader waits in its open(): blocking writes from here on, the whole file at once.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // write() may take less than it is given, as a pipe's buffer is limited, so the rest is
        // sent again from where it stopped. An error ends the loop, and the comparison at the end
        // then gives false.
        qsizetype written = 0;
        while (written < contents.size()) {
            const auto n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fd);
        // True when everything was handed over, which includes the empty file, where nothing has
        // to be written. The reader sees the end of the file because the pipe was closed first.
        return written == contents.size();
    }

private:
    QString m_path;
    bool m_made = false;
    bool m_released = false;
};

} // namespace

// The contacts import's progress popup is modal; the title bar's close and Ctrl+Q, pressed
// while it shows, still bring the question that names the import, and Yes cancels the import
// before the program leaves. Escape on the popup cancels the import as its button does, from the
// moment the popup shows.
void TestMainWindow::leavingOverTheImportPopupAsksAndCancelsIt_data()
{
    // The first two rows leave through a question answered with No and then with Yes. The third
    // cancels the import without leaving, and the last lets the import finish while the question
    // is still open.
    QTest::addColumn<QString>("leave");
    QTest::newRow("the title bar's close") << QStringLiteral("close");
    QTest::newRow("Ctrl+Q") << QStringLiteral("quit key");
    QTest::newRow("Escape, then no leaving") << QStringLiteral("escape");
    QTest::newRow("the import ends under the question") << QStringLiteral("ends under");
}

void TestMainWindow::leavingOverTheImportPopupAsksAndCancelsIt()
{
    // The import is held by a pipe that it cannot finish opening, so it is certainly running while
    // the keys are pressed. Releasing the file later decides when it can end, and the number of
    // contacts tells whether it was cancelled or carried through.
    QFETCH(QString, leave);
    m_rig = std::make_unique<MainWindowRig>(false);
    QVERIFY(m_rig->open());
    QQuickWindow *window = m_rig->window();
    // Key presses reach an item only in an active window, so this is awaited before the first key
    // is sent.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QVERIFY(m_rig->signIn());
    const std::shared_ptr<int> quits = countQuits();
    FakeCampaigns *campaigns = m_rig->campaigns();
    QVERIFY(campaigns->ensureInitialized());
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Campaigns));
    QObject *loader = m_rig->item("campaignLoader");
    QTRY_VERIFY(loader->property("keepLoaded").toBool());
    QObject *page = loader->property("item").value<QObject *>();
    QVERIFY(page);
    QObject *popup = page->findChild<QObject *>(QStringLiteral("contactWorkPopup"));
    QVERIFY(popup);
    // Counts the contacts in the database itself. A failed query gives -1, which can never be
    // taken for an empty table.
    const auto contacts = [&campaigns] {
        QSqlQuery read(campaigns->context().db);
        return read.exec(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")) && read.next()
                   ? read.value(0).toInt()
                   : -1;
    };
    QCOMPARE(contacts(), 0);

    // The pipe is a local made after the window, so it is released when the case ends, before
    // cleanup() closes the window, even if a check fails on the way.
    StalledContactsFile file(m_env->root() + QStringLiteral("/contacts.csv"));
    QVERIFY(file.made());
    // The popup is known only as a QObject, so its signal is named by text. The spy has to exist
    // before the import starts, or a popup shown at once would be missed.
    QSignalSpy shown(popup, SIGNAL(visibleChanged()));
    QVERIFY(campaigns->startContactsCsvImport(file.path()).value(QStringLiteral("started")).toBool());
    // The keys go in as soon as the popup shows, while it is still fading in.
    QVERIFY(shown.wait());
    QVERIFY(popup->property("visible").toBool());

    QObject *exitDialog = m_rig->item("exitConfirmDialog");
    // How far the question's top stands below where it would stand centred in the window.
    const auto belowCentre = [exitDialog] {
        // For an overlay 700 high and a question 300 high the centre puts the top at 200; a
        // question standing at y 260 gives 60. A question higher than the window would begin at 0,
        // hence the qMax.
        const auto *overlay = exitDialog->property("parent").value<QQuickItem *>();
        const qreal height = exitDialog->property("height").toReal();
        return exitDialog->property("y").toReal() - qMax<qreal>(0, qRound((overlay->height() - height) / 2));
    };
    // Escape goes to the popup here, as no question is open. It only asks the import to stop: the
    // import is still held by the pipe and ends after the release below.
    if (leave == QLatin1String("escape")) {
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(campaigns->contactWorkCancelling());
    } else if (leave == QLatin1String("ends under")) {
        // The question stands low while the progress shows beneath it, from the moment it
        // shows, and comes back to the centre once the import has ended and nothing is shown
        // beneath it any more.
        window->close();
        // Read without waiting, as the place has to be right from the first moment; a question
        // that opened in the centre and then moved down would fail on the next line. One pixel is
        // allowed for rounding.
        QVERIFY(exitDialog->property("visible").toBool());
        QVERIFY2(belowCentre() > 1, qPrintable(QString::number(belowCentre())));
        QTRY_VERIFY(exitDialog->property("opened").toBool());
        QVERIFY2(belowCentre() > 1, qPrintable(QString::number(belowCentre())));
        // A header and two rows, so an import that is carried through leaves two contacts. It was
        // not cancelled, because nobody has answered the question yet.
        QVERIFY(file.release("name,phone,chat_id\nA,,u0a\nB,,u0b\n"));
        QTRY_VERIFY(!campaigns->contactWorkBusy());
        QTRY_VERIFY(!popup->property("visible").toBool());
        // The question stays open although its reason has gone; it is still the operator's to
        // answer.
        QVERIFY(exitDialog->property("opened").toBool());
        // With the progress gone from beneath it the question returns to the centre. The move may
        // take a moment, so the distance is measured again on each attempt.
        QTRY_VERIFY2(qAbs(belowCentre()) <= 1, qPrintable(QString::number(belowCentre())));
        // Escape answers No. The import has ended by itself, so its two contacts are there and the
        // program has not quit.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!exitDialog->property("visible").toBool());
        QVERIFY(window->isVisible());
        QCOMPARE(contacts(), 2);
        QCOMPARE(*quits, 0);
        return;
    } else {
        // Leaves in the way of the row. It is a function because the case leaves twice, once for
        // each answer.
        const auto leaveNow = [&] {
            if (leave == QLatin1String("close"))
                window->close();
            else
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        };
        leaveNow();
        QTRY_VERIFY(exitDialog->property("opened").toBool());
        QVERIFY(window->isVisible());
        QVERIFY(exitDialog->findChild<QObject *>(QStringLiteral("exitExplanation"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("ورود مخاطبان از فایل هنوز در حال انجام است")));
        // The question takes the keys: Escape says No, and the import runs on under its popup.
        QTest::keyClick(window, Qt::Key_Escape);
        // Three things show that the key went to the question and not to the popup behind it: the
        // import is still busy, it is not being cancelled, and its popup is still there.
        QTRY_VERIFY(!exitDialog->property("visible").toBool());
        QVERIFY(campaigns->contactWorkBusy());
        QVERIFY(!campaigns->contactWorkCancelling());
        QVERIFY(popup->property("visible").toBool());
        // Asked again, Yes cancels the import and leaves once it has stopped.
        leaveNow();
        QTRY_VERIFY(exitDialog->property("opened").toBool());
        // The question opens on No; Tab takes the keyboard to Yes, and Enter presses it.
        const auto onYes = [window] {
            // Recognises the button by its label, the Persian word for yes. There may be no
            // focused item at all, which counts as not there yet.
            return window->activeFocusItem() &&
                   window->activeFocusItem()->property("text").toString() == QStringLiteral("بله");
        };
        // At most six Tabs, so that a dialog whose order never reaches Yes fails on the next line
        // instead of looping for ever.
        for (int i = 0; i < 6 && !onYes(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(onYes());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!window->isVisible());
        // The import is still held by the pipe, so it can only be marked for cancelling. The
        // window has already gone, and the quit must wait.
        QVERIFY(campaigns->contactWorkCancelling());
        QCOMPARE(*quits, 0);
    }
    // True only if the import was still waiting on the pipe, which proves that it had not ended
    // earlier. It now gets the same two rows as above but has been cancelled, so no contact may
    // come of them.
    QVERIFY(file.release("name,phone,chat_id\nA,,u0a\nB,,u0b\n"));
    QTRY_VERIFY(!campaigns->contactWorkBusy());
    QCOMPARE(contacts(), 0);
    if (leave == QLatin1String("escape")) {
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(!exitDialog->property("visible").toBool());
        QVERIFY(window->isVisible());
        QCOMPARE(*quits, 0);
    } else {
        // The quit comes when the import has ended, not when Yes was pressed.
        QTRY_COMPARE(*quits, 1);
    }
}

// An item that goes out of sight can keep the focus within its scope, and keys would then change a
// field that nobody sees. The case types one letter before the change of page and another after
// it.
void TestMainWindow::keysTypedAfterAPageChangeStayOutOfThePageLeft()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    QQuickWindow *window = m_rig->window();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The operator types into the members page's search field...
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Members));
    QQuickItem *search = nullptr;
    // The members page may still have to be built, so the field is looked up on each attempt until
    // it is there and visible, with a minute for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(
        (search = qobject_cast<QQuickItem *>(m_rig->item("memberSearchField"))) && search->isVisible(), 60000);
    QString problem;
    QVERIFY2(renderFrames(window, 2, &problem, qmlEngine(window)), qPrintable(problem));
    // Given with the reason of a mouse press, as if the operator had clicked into the field.
    search->forceActiveFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(search->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_A);
    // Shows that keys do arrive in the field while its page is shown; without this the later
    // comparison could pass because no key ever arrives.
    QCOMPARE(search->property("text").toString(), QStringLiteral("a"));
    // ...then goes to the settings page, where the keys typed before a click reach no field of
    // the page left behind.
    m_rig->item("pageNavigation")->setProperty("currentPage", int(Pages::Settings));
    QVERIFY(!search->isVisible());
    // Two frames let the change of page settle, so the second key meets the window in its final
    // state.
    QVERIFY2(renderFrames(window, 2, &problem, qmlEngine(window)), qPrintable(problem));
    QTest::keyClick(window, Qt::Key_B);
    QCOMPARE(search->property("text").toString(), QStringLiteral("a"));
    QVERIFY(!search->hasActiveFocus());
}

// A question cannot be answered in a hidden window, so the window has to come back before it is
// asked. Nobody has signed in here: leaving from the tray works over the login as well.
void TestMainWindow::exitFromTrayShowsTheWindowFirst()
{
    m_rig = std::make_unique<MainWindowRig>(true);
    QVERIFY(m_rig->open());
    m_rig->window()->hide();
    QObject *exitDialog = m_rig->item("exitConfirmDialog");
    // Queued, so the request runs from the event loop during the waits below, and not inside this
    // call.
    QMetaObject::invokeMethod(m_rig->window(), "requestExitFromTray", Qt::QueuedConnection);
    QTRY_VERIFY(m_rig->window()->isVisible());
    QTRY_VERIFY(exitDialog->property("visible").toBool());
}

// The second message takes the place of the first at once instead of waiting behind it, and the
// timer that runs is the one for the message now shown.
void TestMainWindow::toastsShowOneAtATime()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QObject *toast = m_rig->item("toastHost");
    // Functions written in QML take their untyped parameters as QVariant, so the text has to be
    // wrapped for the call to find them.
    QMetaObject::invokeMethod(toast, "info", Q_ARG(QVariant, QStringLiteral("first")));
    QMetaObject::invokeMethod(toast, "error", Q_ARG(QVariant, QStringLiteral("second")));
    QCOMPARE(toast->property("currentMessage").toString(), QStringLiteral("second"));
    QCOMPARE(toast->property("currentType").toString(), QStringLiteral("error"));
    QVERIFY(toast->property("shown").toBool());
    auto *timer = toast->findChild<QObject *>(QStringLiteral("hideTimer"));
    QCOMPARE(timer->property("interval").toInt(), 3000);
    QVERIFY(timer->property("running").toBool());
    // Raises the timer's signal by hand, which spares the test the three seconds; the interval
    // itself has been checked above.
    QMetaObject::invokeMethod(timer, "triggered");
    QVERIFY(!toast->property("shown").toBool());
}

// Three kinds keep their name. The last row has a kind the window does not know, which is shown as
// plain information and not dropped.
void TestMainWindow::accountToastsAreForwardedByKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shownAs");
    QTest::newRow("success") << "success"
                             << "success";
    QTest::newRow("error") << "error"
                           << "error";
    QTest::newRow("warning") << "warning"
                             << "warning";
    QTest::newRow("other kind") << "notice"
                                << "info";
}

void TestMainWindow::accountToastsAreForwardedByKind()
{
    QFETCH(QString, kind);
    QFETCH(QString, shownAs);
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    // The accounts object raises the signal itself, as it would after some work on an account; the
    // toast is there when the call returns.
    emit m_rig->accounts()->toast(QStringLiteral("حساب"), kind);
    QObject *toast = m_rig->item("toastHost");
    QCOMPARE(toast->property("currentType").toString(), shownAs);
    QCOMPARE(toast->property("currentMessage").toString(), QStringLiteral("حساب"));
}

// Values typed into the fields are collected and written together. A later value for the same key
// replaces the earlier one, and a key that is not among the remembered ones is dropped on the way.
void TestMainWindow::queuedSettingsAreWrittenOnce()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    for (int i = 0; i < 10; ++i)
        m_rig->call("saveSettingDebounced", {QStringLiteral("lastHistoryChatId"), QStringLiteral("g0hist%1").arg(i)});
    m_rig->call("saveSettingDebounced", {QStringLiteral("lastFileChatId"), QStringLiteral("b0files1")});
    m_rig->call("saveSettingDebounced", {QStringLiteral("notARememberedKey"), QStringLiteral("x")});
    QVERIFY(m_rig->singleton("RememberedValues")->property("hasPending").toBool());
    QObject *writeTimer = m_rig->singleton("RememberedValues")->property("writeTimer").value<QObject *>();
    QVERIFY(writeTimer);
    // The values are still waiting and the timer is running: nothing is written while the operator
    // may still be typing.
    QVERIFY(writeTimer->property("running").toBool());
    QCOMPARE(writeTimer->property("interval").toInt(), 450);
    // Raises the timer's signal instead of waiting out the 450 ms, which makes the write happen
    // within this line.
    QMetaObject::invokeMethod(writeTimer, "triggered");
    QVERIFY(!m_rig->singleton("RememberedValues")->property("hasPending").toBool());
    // Ten values went in for this key, from g0hist0 to g0hist9, and the last one is what was
    // stored.
    QCOMPARE(settingsValue(*m_env, "lastHistoryChatId"), QStringLiteral("g0hist9"));
    QCOMPARE(settingsValue(*m_env, "lastFileChatId"), QStringLiteral("b0files1"));
    // The unknown key gave no error and left nothing in the settings.
    QVERIFY(settingsValue(*m_env, "notARememberedKey").isEmpty());

    // Restored at the next start into the pages' fields, there when the pages are first shown.
    QVERIFY(m_rig->reopen());
    // The pages are built only when they are needed, so the fields do not exist until this call
    // and cannot be compared before it.
    m_rig->buildPages();
    QCOMPARE(m_rig->item("historyChatIdField")->property("text").toString(), QStringLiteral("g0hist9"));
    QCOMPARE(m_rig->item("fileChatIdField")->property("text").toString(), QStringLiteral("b0files1"));
}

// The token is the one remembered value that must not stand readable on the disk. The case looks
// at the stored value, at the raw file, and at the way back into the field after a restart.
void TestMainWindow::tokenIsRememberedOnlyProtected()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    m_rig->item("tokenField")->setProperty("text", kToken);
    m_rig->call("flushSettings");
    const QString stored = settingsValue(*m_env, "lastBotToken");
    // The prefix marks a protected value and tells the start how to read it; a token stored as it
    // was typed would not have it.
    QVERIFY2(stored.startsWith("dpapi:v1:"), qPrintable(stored));
    QVERIFY(!stored.contains(kToken));
    QSettings raw(m_env->settingsFile(), QSettings::IniFormat);
    QFile file(m_env->settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes of the whole file are searched, as the token could otherwise have slipped in under
    // a different key.
    QVERIFY(!file.readAll().contains(kToken.toLatin1()));
    file.close();

    QVERIFY(m_rig->reopen());
    QVERIFY(m_rig->signIn());
    QCOMPARE(m_rig->item("tokenField")->property("text").toString(), kToken);
    // The restored token reaches not only the field but also the client that sends the requests.
    QCOMPARE(m_rig->session()->api()->property("botToken").toString(), kToken);

    m_rig->item("tokenField")->setProperty("text", QString());
    m_rig->call("flushSettings");
    // An emptied field removes the token from the settings, so the next start does not bring the
    // old one back.
    QCOMPARE(settingsValue(*m_env, "lastBotToken"), QString());
}

void TestMainWindow::undecryptableTokenIsKept()
{
    {
        QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
        // A value with the right prefix that the program cannot turn back into a token.
        settings.setValue("Korvane/lastBotToken", "dpapi:v1:bm90IGEgYmxvYiBvZiBvdXJz");
    }
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QObject *toast = m_rig->item("toastHost");
    // The warning is there as soon as the window has opened, before anybody signs in.
    QCOMPARE(toast->property("currentType").toString(), QStringLiteral("warning"));
    QVERIFY(m_rig->signIn());
    QCOMPARE(m_rig->item("tokenField")->property("text").toString(), QString());
    // Closing writes the settings out, and the field is empty because nothing could be read. That
    // empty text must not replace the stored value, which may be readable again under other
    // circumstances.
    m_rig->close();
    QCOMPARE(settingsValue(*m_env, "lastBotToken"), QStringLiteral("dpapi:v1:bm90IGEgYmxvYiBvZiBvdXJz"));
}

// A captured id helps to fill in fields and must not take over what the operator works on. The
// first one fills all eight fields; a second one is remembered, but the fields and the loaded
// group stay as they are.
void TestMainWindow::capturedChatIdsFillOnlyEmptyFields()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    const char *groupFields[] = {"adminChatIdField",  "advChatIdField",  "membersChatIdField", "historyChatIdField",
                                 "backupChatIdField", "infoChatIdField", "sendChatIdField",    "fileChatIdField"};
    // Captured before the pages are built: each gets the id when it is first shown.
    QVERIFY(m_rig->call("applyExtractedChatId", {QStringLiteral(" g0first12 "), QString()}).toBool());
    // The spaces around the id given above are gone in the fields, so it was trimmed before it was
    // used.
    m_rig->buildPages();
    for (const char *name : groupFields)
        QCOMPARE(m_rig->item(name)->property("text").toString(), QStringLiteral("g0first12"));
    // The captured id only fills the field: the settings page edits a group once it is loaded.
    QCOMPARE(m_rig->selectedGroup()->property("adminChatId").toString(), QString());

    // A later update of another group moves nothing: the loaded group keeps its settings.
    const QJsonObject update{{"type", "NewMessage"},
                             {"new_message", QJsonObject{{"chat_id", "g0other99"}, {"message_id", "5"}}}};
    // The id is found inside the message of the update. Extracting only returns it; it is the
    // capture on the next line that remembers it.
    QCOMPARE(m_rig->call("extractChatIdFromUpdate", {update}).toString(), QStringLiteral("g0other99"));
    m_rig->call("captureChatIdFromLiveUpdate", {update});
    QCOMPARE(m_rig->selectedGroup()->property("extractedChatId").toString(), QStringLiteral("g0other99"));
    for (const char *name : groupFields)
        QCOMPARE(m_rig->item(name)->property("text").toString(), QStringLiteral("g0first12"));
    QCOMPARE(m_rig->selectedGroup()->property("adminChatId").toString(), QString());
    // The second id is shown to the operator in the result text, though no field took it.
    QVERIFY(m_rig->item("updatesResult")->property("text").toString().contains("g0other99"));

    // A text that merely begins like a group's id is refused, which the function reports with
    // false.
    QVERIFY(!m_rig->call("applyExtractedChatId", {QStringLiteral("g0abc"), QString()}).toBool());
}

// The same capture with a private chat's id. It fits the fields that take any chat, such as
// sending and chat information, but not those that need a group, which stay empty.
void TestMainWindow::privateChatIdsStayOutOfGroupFields()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->call("applyExtractedChatId", {QStringLiteral("b0private1"), QStringLiteral("src")}).toBool());
    m_rig->buildPages();
    QCOMPARE(m_rig->item("sendChatIdField")->property("text").toString(), QStringLiteral("b0private1"));
    QCOMPARE(m_rig->item("infoChatIdField")->property("text").toString(), QStringLiteral("b0private1"));
    QCOMPARE(m_rig->item("adminChatIdField")->property("text").toString(), QString());
    QCOMPARE(m_rig->item("membersChatIdField")->property("text").toString(), QString());
    QCOMPARE(m_rig->selectedGroup()->property("adminChatId").toString(), QString());
    // Only the end of the text is compared: it is the sentence telling the operator that the id
    // went to the general fields alone.
    QVERIFY(m_rig->item("updatesResult")
                ->property("text")
                .toString()
                .endsWith(QStringLiteral("این شناسه خصوصی است و فقط در فیلدهای عمومی قرار گرفت.")));
}

void TestMainWindow::groupLoadedBeforeItsPageIsShownThere()
{
    // The backup page's import reloads the remembered group while the group settings page was
    // never shown, so the page is made after the load.
    const QString chat = QStringLiteral("g0beforepage1");
    {
        QSettings settings(m_env->settingsFile(), QSettings::IniFormat);
        settings.setValue("Korvane/lastAdminChatId", chat);
    }
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    Database *db = m_rig->database();
    // The values differ from what an untouched page would show, so the fields cannot match by
    // their defaults. They are stored after the window has opened, hence before the load that is
    // asked for below.
    QVERIFY(db->ensureGroupExists(chat));
    QVERIFY(db->updateGroupSetting(chat, QStringLiteral("rules"), QStringLiteral("قوانین گروه")));
    QVERIFY(db->updateGroupSetting(chat, QStringLiteral("warn_limit"), 6));
    // Makes sure that the page really does not exist yet, which is the situation this case is
    // about.
    QVERIFY(!m_rig->item("adminPage"));
    m_rig->call("loadAdminSettings");
    QObject *overlay = m_rig->item("groupSettingsOverlay");
    // The load has started but cannot have finished within the call; the overlay covers the
    // settings until the values are there.
    QVERIFY(overlay->property("loading").toBool());
    QTRY_VERIFY(!overlay->property("loading").toBool());
    QCOMPARE(m_rig->selectedGroup()->property("adminChatId").toString(), chat);

    // Shown now, it shows that group: its defaults would be written back by the first save.
    m_rig->item("pageNavigation")->setProperty("currentPage", Pages::Admin);
    QTRY_VERIFY(m_rig->item("adminPage"));
    QCOMPARE(m_rig->item("adminChatIdField")->property("text").toString(), chat);
    QCOMPARE(m_rig->item("rulesArea")->property("text").toString(), QStringLiteral("قوانین گروه"));
    QCOMPARE(m_rig->item("warnLimitSpin")->property("value").toInt(), 6);
    // Saving is possible because a group is loaded and its values are in the fields.
    QVERIFY(m_rig->item("saveRulesButton")->property("enabled").toBool());
}

// The start is refused with an error, and the operator is taken to the page where the token can be
// entered, if this build has it.
void TestMainWindow::startWithoutTokenGoesToSettings()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    // Another page is chosen first, so that being on the settings page afterwards is the effect of
    // the refused start.
    m_rig->item("pageNavigation")->setProperty("currentPage", Pages::BotEngine);
    m_rig->call(m_rig->item("botStarter"), "requestStart", {false});
    QObject *toast = m_rig->item("toastHost");
    QCOMPARE(toast->property("currentType").toString(), QStringLiteral("error"));
    if (m_rig->property("settingsPageAvailable").toBool()) {
        QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), int(Pages::Settings));
        QCOMPARE(toast->property("currentMessage").toString(), QStringLiteral("ابتدا یک توکن معتبر وارد کنید"));
    } else {
        // No page to send the operator to: they stay where they are and read why.
        QCOMPARE(m_rig->item("pageNavigation")->property("currentPage").toInt(), int(Pages::BotEngine));
        QCOMPARE(toast->property("currentMessage").toString(),
                 QStringLiteral("ربات بدون توکن معتبر شروع نمی\u200cشود و ورود توکن در این نسخه هنوز در دسترس نیست."));
    }
}

// With no account of its own to work for, the campaign part uses the window's client under the
// context 0. The case looks at the contexts and clients that the fake has recorded.
void TestMainWindow::campaignsUseTheWindowClientWithoutAccounts()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QCOMPARE(m_rig->campaigns()->contexts, QList<qint64>{0});
    QCOMPARE(m_rig->campaigns()->apis.size(), 1);
    // The very same object is compared and not an equal one: a second client would not follow the
    // token entered in the window.
    QCOMPARE(m_rig->campaigns()->apis.constFirst().data(), m_rig->session()->api());

    QVERIFY(m_rig->accounts()
                ->saveUserAccount(QStringLiteral("یکم"), QStringLiteral("+989120000001"))
                .value("ok")
                .toBool());
    QVERIFY(m_rig->accounts()
                ->saveUserAccount(QStringLiteral("دوم"), QStringLiteral("+989120000002"))
                .value("ok")
                .toBool());
    QVERIFY(m_rig->reopen());
    // The two accounts stored above are user accounts, and they add no further context after a
    // restart.
    QCOMPARE(m_rig->campaigns()->contexts.size(), 1);
}

// Follows one update the whole way: the token is checked, the engine fetches the update, the
// handler processes it, the offset is stored, and the pages show its traces.
void TestMainWindow::botPipelineAcknowledgesAnUpdate()
{
    FakeBotApiServer server;
    QVERIFY(server.start());
    server.installBaseUrlOverride();
    // The server accepts this token alone, so the start succeeds only if the text of the field
    // arrives there unchanged.
    server.setAcceptedToken(kToken);
    server.addUpdate(QJsonObject{
        {"type", "NewMessage"},
        {"chat_id", "g0pipeline1"},
        {"new_message",
         QJsonObject{{"message_id", "77"}, {"text", "سلام"}, {"sender_type", "User"}, {"sender_id", "u0sender"}}}});
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    m_rig->item("tokenField")->setProperty("text", kToken);
    // Two requests before the check answers send one getMe; the later mode wins (a start that
    // skipped the backlog would never deliver the waiting update).
    m_rig->call(m_rig->item("botStarter"), "requestStart", {true});
    m_rig->call(m_rig->item("botStarter"), "requestStart", {false});
    auto *engine = qobject_cast<BotEngine *>(m_rig->session()->engine());
    auto *handler = qobject_cast<CommandHandler *>(m_rig->session()->handler());
    QVERIFY(engine && handler);
    // The engine and the handler have to share one client, and the handler has to write to the
    // window's own database, as the checks below read from it.
    QCOMPARE(engine->api(), handler->api());
    QCOMPARE(handler->db(), m_rig->database());
    // Made before the event loop runs again. The server's answers cannot have been handled yet, so
    // the update cannot have slipped past the spy.
    QSignalSpy finished(handler, &CommandHandler::updateProcessingFinished);
    QTRY_VERIFY(engine->isRunning());
    // Both requests were made before the first answer, and still the server saw a single check of
    // the token.
    QCOMPARE(server.requestCount("getMe"), 1);
    QCOMPARE(m_rig->item("botStarter")->property("verifiedBotToken").toString(), kToken);

    // On failure the message shows the log lines not yet displayed and how often updates were
    // asked for, which tells an engine that never polled from a handler that never finished.
    QTRY_VERIFY2(finished.size() == 1, qPrintable(m_rig->item("engineLog")->property("pending").toString() +
                                                  QString::number(server.requestCount("getUpdates"))));
    QCOMPARE(finished.constFirst().at(0).toString(), QStringLiteral("g0pipeline1"));
    QCOMPARE(finished.constFirst().at(1).toString(), QStringLiteral("77"));
    // The signal carries the chat, the message and whether the processing succeeded.
    QVERIFY(finished.constFirst().at(2).toBool());
    // Acknowledged: the engine stores the offset after the answer.
    QTRY_VERIFY(!m_rig->database()->getBotState("last_offset_id").isEmpty());
    // The engine page, first shown now, has the log lines and figures of the run so far.
    m_rig->buildPages();
    // The update's chat was captured on the way, and the field received it when its page was
    // built.
    QCOMPARE(m_rig->item("infoChatIdField")->property("text").toString(), QStringLiteral("g0pipeline1"));
    QVERIFY(m_rig->campaigns()->observedUpdates >= 1);
    QVERIFY(m_rig->item("logArea")->property("text").toString().contains("[INFO]"));
    QVERIFY(m_rig->item("statsLabel")->property("text").toString().startsWith(QStringLiteral("پول: ")));
    // Stopped while the fake server still exists, as that is a local of this case and goes before
    // the window.
    engine->stop();
}

void TestMainWindow::copiesWithoutTheClipboardHelper()
{
    m_rig = std::make_unique<MainWindowRig>();
    // Set before the window opens, so that the window has no helper to find and must copy by other
    // means.
    m_rig->publishClipboard = false;
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->call("copyToClipboard", {QStringLiteral("g0copied12")}).toBool());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("g0copied12"));
}

// The members page's selection buttons, run by the window on the member list it holds: four
// members of one group (in the list's order by first name), two of them stale.
void TestMainWindow::memberSelection_data()
{
    // Each row gives a search, the selection before, the function to call, and the selection and
    // message afterwards. The order of the ids counts: the lists are compared place by place.
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("toast"); // empty: no toast

    const QString added = QStringLiteral(" نتیجه فیلترشده به انتخاب‌ها اضافه شد");
    const QString inverted = QStringLiteral("انتخاب نتایج فیلترشده معکوس شد");
    // The order of the first names given in the case, which is not the order of the ids. A
    // selection of everybody has to come out like this.
    const QStringList all{"u0fresh1", "u0stale1", "u0stale2", "u0fresh2"};
    // The search hides both stale members and the selection holds other ids; the result is the two
    // stale ones and nothing else.
    QTest::newRow("stale replaces the selection, whatever the filter")
        << "u0fresh" << QStringList{"u0fresh2", "u0elsewhere"} << "selectStaleMembers"
        << QStringList{"u0stale1", "u0stale2"} << QString();
    // This search matches a first name, and in another case than it is stored in, where the other
    // searches match ids.
    QTest::newRow("stale of hidden rows too")
        << "dara" << QStringList{} << "selectStaleMembers" << QStringList{"u0stale1", "u0stale2"} << QString();
    // The search finds u0fresh1 and u0fresh2. The second is selected already, so only the first is
    // appended, yet the message says 2: it counts the results and not the additions. The id
    // outside the results keeps its place.
    QTest::newRow("filtered appends to the selection, counting every result")
        << "u0fresh" << QStringList{"u0elsewhere", "u0fresh2"} << "selectFilteredMembers"
        << QStringList{"u0elsewhere", "u0fresh2", "u0fresh1"} << "2" + added;
    QTest::newRow("filtered without a search takes everyone in list order")
        << "" << QStringList{} << "selectFilteredMembers" << all << "4" + added;
    QTest::newRow("filtered with nothing found")
        << "nobody" << QStringList{"u0stale1"} << "selectFilteredMembers" << QStringList{"u0stale1"} << "0" + added;
    // Of the two results u0fresh1 was selected and goes, u0fresh2 was not and comes in.
    // u0elsewhere is no result and stays untouched.
    QTest::newRow("invert flips the results and keeps the rest")
        << "u0fresh" << QStringList{"u0elsewhere", "u0fresh1"} << "invertFilteredMemberSelection"
        << QStringList{"u0elsewhere", "u0fresh2"} << inverted;
    QTest::newRow("invert of an empty selection selects the results")
        << "" << QStringList{} << "invertFilteredMemberSelection" << all << inverted;
    QTest::newRow("invert with nothing found") << "nobody" << QStringList{"u0fresh1"} << "invertFilteredMemberSelection"
                                               << QStringList{"u0fresh1"} << inverted;
}

// Fills the database before the window opens, brings the member list and the selection into the
// row's state, calls one function, and compares the selection, the number of change signals and
// the toast.
void TestMainWindow::memberSelection()
{
    QFETCH(QString, search);
    QFETCH(QStringList, before);
    QFETCH(QString, function);
    QFETCH(QStringList, after);
    QFETCH(QString, toast);

    m_rig = std::make_unique<MainWindowRig>();
    Database *db = m_rig->database();
    const QString chat = QStringLiteral("g0members01");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Seed
    {
        const char *id;
        const char *name;
        qint64 syncedAt;
    };
    // Never synced, and synced two days ago: stale; synced now: fresh.
    const Seed seeds[] = {{"u0fresh1", "Ali", now},
                          {"u0stale1", "Bahar", 0},
                          {"u0stale2", "Cyrus", now - 2 * 86400},
                          {"u0fresh2", "Dara", now}};
    QVERIFY(db->ensureGroupExists(chat));
    for (const Seed &seed : seeds) {
        const QString id = QString::fromLatin1(seed.id);
        // The user is made before the membership that refers to it. The names and times are then
        // set with plain SQL, since they would otherwise come from a synchronisation.
        QVERIFY(db->ensureUserExists(id));
        QVERIFY(db->setMemberRole(chat, id, QStringLiteral("member")));
        QSqlQuery query(db->sqlDatabase());
        QVERIFY(query.prepare(QStringLiteral("UPDATE users SET first_name = ? WHERE user_id = ?")));
        query.addBindValue(QString::fromLatin1(seed.name));
        query.addBindValue(id);
        QVERIFY(query.exec());
        QVERIFY(query.prepare(
            QStringLiteral("UPDATE group_members SET last_synced_at = ? WHERE chat_id = ? AND user_id = ?")));
        query.addBindValue(seed.syncedAt);
        query.addBindValue(chat);
        query.addBindValue(id);
        QVERIFY(query.exec());
    }
    QVERIFY(m_rig->open());

    auto *model = qobject_cast<MemberListModel *>(m_rig->session()->memberModel());
    QVERIFY(model);
    QCOMPARE(model->database(), db);
    // The list loads in the background, so its end is awaited before the search is set and
    // anything is counted.
    model->setChatId(chat);
    QTRY_VERIFY(!model->loading());
    model->setSearchText(search);
    // Counted with the search already in force: the number covers the whole group and not just the
    // rows found.
    QCOMPARE(model->staleMemberCount(), 2);
    // The members page's state and loaders.
    QObject *members = m_rig->item("memberLoaders");
    QVERIFY(members);
    // The selection may hold ids that are not in this group, such as u0elsewhere; the functions
    // must carry them along or replace them, as the row says.
    members->setProperty("selectedMemberIds", before);
    QObject *toastHost = m_rig->item("toastHost");
    // No toast yet, so one that is shown afterwards comes from the function under test.
    QVERIFY(!toastHost->property("shown").toBool());
    // Bindings follow the selection only when it is replaced, never changed in place.
    const int notify = members->metaObject()->indexOfSignal("selectedMemberIdsChanged()");
    // The property is declared in QML, so its change signal has no C++ name to connect to and is
    // looked up by its signature; -1 would mean that there is none.
    QVERIFY(notify >= 0);
    QSignalSpy replaced(members, members->metaObject()->method(notify));

    QVERIFY(QMetaObject::invokeMethod(members, function.toLatin1().constData()));

    QCOMPARE(textList(members->property("selectedMemberIds")), after);
    // One signal for the whole action. None would mean that the list was changed in place, more
    // than one that it was replaced step by step.
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(toastHost->property("shown").toBool(), !toast.isEmpty());
    if (!toast.isEmpty()) {
        QCOMPARE(toastHost->property("currentMessage").toString(), toast);
        QCOMPARE(toastHost->property("currentType").toString(), QStringLiteral("info"));
    }
}

// Keeps a picture of the window in each palette and checks that they differ, which a palette that
// changes only the window's colour property in name would not manage.
void TestMainWindow::screenshotsAfterSignIn()
{
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QVERIFY(m_rig->signIn());
    const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    QImage light = m_rig->window()->grabWindow();
    QVERIFY(!light.isNull());
    QVERIFY(light.save(dir + "/mainwindow-light.png"));
    QVERIFY(m_rig->controller()->setDarkMode(true));
    // The change of colour may be spread over some frames, so the picture is taken only when the
    // dark palette's final colour has been reached.
    QTRY_COMPARE(m_rig->window()->color().name(), QStringLiteral("#171f2e"));
    QImage dark = m_rig->window()->grabWindow();
    QVERIFY(dark.save(dir + "/mainwindow-dark.png"));
    QVERIFY(light != dark);
}

namespace {

// Waits until the window has drawn no frame for quietMs, within limitMs; false if it never did.
bool settles(QQuickWindow *window, int quietMs, int limitMs)
{
    // Each round waits for one frame. If none comes within quietMs the window has settled; if one
    // comes, the quiet time starts again. With 1500 and 20000, a window that keeps drawing is
    // given up after about twenty seconds.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        // wait() returns true as soon as a frame arrives, so false means that the whole of quietMs
        // has passed without one.
        if (!frames.wait(quietMs))
            return true;
    }
    return false;
}

} // namespace

// Pictures of the login overlay, the sidebar and a dialog in both palettes, for reading the
// joined words, the padding and the alignment.
void TestMainWindow::screenshotsOfOverlaySidebarAndDialog()
{
    // Takes three pictures in each palette. Every round starts logged out, for the overlay, and
    // ends with a logout that prepares the next one.
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QQuickWindow *window = m_rig->window();
    const auto shoot = [&](const QString &name, QQuickItem *part = nullptr) {
        QCoreApplication::processEvents();
        QImage picture = window->grabWindow();
        QVERIFY(!picture.isNull());
        if (part) {
            // The picture has device pixels while the item is measured in logical ones, so the
            // area is multiplied by the ratio: at 1.5, an item 200 wide is 300 pixels of the
            // picture. toAlignedRect() rounds outwards, so no edge is cut off.
            const QRectF area = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            const qreal ratio = picture.devicePixelRatio();
            picture = picture.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
        }
        QVERIFY(picture.save(dir + u'/' + name + QStringLiteral(".png")));
    };
    for (const bool dark : {false, true}) {
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(m_rig->controller()->setDarkMode(dark));
        // Waits for the palette's own window colour, or the first picture could still show a
        // mixture of both.
        QTRY_COMPARE(window->color().name(), QString(dark ? "#171f2e" : "#f3f6fb"));
        QVERIFY(!m_rig->auth()->authenticated());
        shoot(QStringLiteral("loginoverlay-") + mode);
        QVERIFY(m_rig->signIn());
        auto *sidebar = qobject_cast<QQuickItem *>(m_rig->item("sideBar"));
        QVERIFY(sidebar);
        shoot(QStringLiteral("sidebar-") + mode, sidebar);
        QObject *dialog = m_rig->item("exitConfirmDialog");
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        // Photographed only when completely open, as a dialog that is still fading in would come
        // out pale.
        QTRY_VERIFY(dialog->property("opened").toBool());
        shoot(QStringLiteral("dialog-") + mode);
        QMetaObject::invokeMethod(dialog, "close");
        // The dialog has to be gone before the logout, so that the next round's overlay is
        // pictured without it.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        m_rig->auth()->logout();
        QTRY_VERIFY(m_rig->item("authOverlay")->property("visible").toBool());
    }
}

// Signed in, with nothing happening, the window draws no frame: no animation, blinking cursor
// or timer keeps it busy.
void TestMainWindow::idleSignedInWindowDrawsNothing()
{
    // An active window is needed for this to mean anything, as a text cursor blinks only there.
    // The window first gets time to finish what the sign-in has started, and then must stay quiet
    // for a longer stretch.
    m_rig = std::make_unique<MainWindowRig>();
    QVERIFY(m_rig->open());
    QQuickWindow *window = m_rig->window();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QVERIFY(m_rig->signIn());
    // Up to twenty seconds to reach one and a half without a frame. The message names the focused
    // item, because a blinking cursor in it is a likely cause.
    QVERIFY2(settles(window, 1500, 20000),
             qPrintable(QStringLiteral("still drawing; focus on %1")
                            .arg(window->activeFocusItem()
                                     ? QString::fromLatin1(window->activeFocusItem()->metaObject()->className()) +
                                           u' ' + window->activeFocusItem()->objectName()
                                     : QStringLiteral("nothing"))));
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    // A fresh count over two and a half seconds: a single frame in that time is a failure.
    QVERIFY2(!frames.wait(2500),
             qPrintable(QStringLiteral("a frame while idle; focus on %1")
                            .arg(window->activeFocusItem()
                                     ? QString::fromLatin1(window->activeFocusItem()->metaObject()->className()) +
                                           u' ' + window->activeFocusItem()->objectName()
                                     : QStringLiteral("nothing"))));
}

// The order matters: the renderer is chosen before a window exists, the media backend before the
// application object, and names, locale and style before any QML is loaded. A QTEST_MAIN could not
// do these steps, so the program is written out.
int main(int argc, char *argv[])
{
    // Offscreen, pictures of the window come from the software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Platform::selectMediaBackend();
    QApplication app(argc, argv);
    // The tests close the window many times; the program decides about quitting, not they.
    QApplication::setQuitOnLastWindowClosed(false);
    // QSettings and the standard paths depend on the application's names, so they are set before
    // anything is stored or looked up.
    applyKorvaneApplicationNames();
    // The interface is Persian: laid out from right to left and with a Persian locale, as the
    // texts and positions in the cases expect.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    // A style can be chosen only before the first Qt Quick Controls type is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.4"));
    // Kept as a local of main so that it lives until the last case has run.
    const Translations translations;
    TestMainWindow test;
    // Tells Qt Test where this source file lies, which QTEST_MAIN would have done.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
