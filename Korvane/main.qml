import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Korvane
import "utils/Validation.js" as Validation
import "utils/BotUpdates.js" as BotUpdates

// The program's one window: header, the shell of sidebar and pages (MainShell, made at sign-in),
// the overlays, one instance of each shared dialog, the persistent window settings, the closing
// decision and the bot pipeline of the bot pages. Until the operator has signed in it holds the
// login overlay and the window's small parts only, so that the first frame waits for nothing else. The start-up asks it to show itself or to leave through WindowRequests. The
// pages take the window's typed parts (BotToolCalls, BotStarter, EngineLog, DashboardData,
// BackupActions, GroupAdmin, MemberLoaders, their dialog sets, the confirmation dialog) as
// required properties, and what the window shares with every page from typed singletons.
ApplicationWindow {
    id: root

    // A usable notification area exists (the start-up says so through WindowRequests).
    readonly property bool backgroundTrayEnabled: WindowRequests.backgroundTrayEnabled
    // Set only on the full-exit path; lets the next close request through.
    property bool allowClose: false

    // Window values of the page contract; the sidebar follows the first three both ways.
    property bool compactSidebar: false
    property bool shopMenuExpanded: false
    property int pendingShopSection: 0
    readonly property string appVersion: Qt.application.version !== "" ? Qt.application.version : "1.0.0"

    // Signed in with no password change due: the toolbar and the shortcuts work only then.
    readonly property bool signedIn: !!Auth && Auth.authenticated && !Auth.mustChangePassword
                                     && !Auth.passwordChangeRequested
    // The shop, campaign, accounts and inbox pages take long to build: an overlay says so
    // meanwhile (its figures, once the shell exists).
    property bool activeHeavyPageLoading: false
    property string activeHeavyPageLoadingMessage: ""

    // The sidebar and the pages are made when the password is accepted, before the overlay
    // leaves, and kept from then on (through sign-outs).
    readonly property bool shellMade: shellLoader.status === Loader.Ready

    width: rememberedSize.width
    height: rememberedSize.height
    minimumWidth: 1024
    minimumHeight: 680
    flags: Qt.Window | Qt.FramelessWindowHint
    title: qsTr("Velmora")
    visible: !StartupManager.startHiddenForCurrentLaunch
    color: Theme.background
    font.family: Theme.fontFamily

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    // The Material theme stays light for the window's life (switching it rebuilds the style's
    // effects); dark mode comes through the palette and the Theme tokens.
    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.textColor

    palette.window: Theme.background
    palette.windowText: Theme.textColor
    palette.base: Theme.inputBackground
    palette.alternateBase: Theme.surfaceMuted
    palette.text: Theme.textColor
    palette.button: Theme.buttonNeutral
    palette.buttonText: Theme.textColor
    palette.brightText: Theme.textOnPrimary
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.textOnPrimary
    palette.placeholderText: Theme.placeholderTextColor
    palette.light: Theme.surfaceRaised
    palette.mid: Theme.divider
    palette.dark: Theme.border

    // ---- Shared functions of the page contract --------------------------------------------

    // The settings page, with its token field, is always among the pages.
    readonly property bool settingsPageAvailable: true

    function copyToClipboard(text) {
        return Clipboard.setText((text === undefined || text === null) ? "" : String(text))
    }

    // Shows a page, named by its value in Pages.
    function showPage(page) {
        pageNavigation.currentPage = page
    }

    // ---- Remembered settings ---------------------------------------------------------------

    // Queues a value for the settings store; the write happens 450 ms after the last change,
    // or before the window hides or closes.
    function saveSettingDebounced(key, value, transformFn) {
        RememberedValues.save(key, value, transformFn)
    }

    function flushSettings() {
        RememberedValues.flush()
    }

    function _restoreRememberedValues() {
        botStarter.restoreToken()
        // The group settings page shows the remembered id; it edits a group only once loaded.
        const admin = RememberedValues.stored("lastAdminChatId")
        if (admin !== "")
            SelectedGroup.adminFieldText = admin
        const members = RememberedValues.stored("lastMembersChatId")
        if (members !== "")
            SelectedGroup.membersFieldText = members
        const history = RememberedValues.stored("lastHistoryChatId")
        if (history !== "")
            SelectedGroup.historyFieldText = history
        botToolCalls.sendChatId = RememberedValues.stored("lastSendChatId")
        botToolCalls.fileChatId = RememberedValues.stored("lastFileChatId")
        backupActions.chatId = RememberedValues.stored("lastBackupChatId")
    }

    // ---- Closing and the notification area -------------------------------------------------

    Connections {
        target: WindowRequests
        function onShowRequested() { root.restoreFromTray() }
        function onExitRequested() { root.requestExitFromTray() }
    }

    function restoreFromTray() {
        root.showNormal()
        root.raise()
        root.requestActivate()
    }

    function requestExitFromTray() {
        restoreFromTray()
        Qt.callLater(function() { exitConfirmDialog.open() }) // qmllint disable type
    }

    onClosing: function(close) {
        flushSettings()
        const hideToTray = StartupManager.minimizeToTrayOnClose
        if (!allowClose && backgroundTrayEnabled && hideToTray) {
            close.accepted = false
            root.hide()
            return
        }
        if (allowClose)
            return
        if (BotSession.engine.running || backgroundTrayEnabled || Campaigns.approvalRunning || Campaigns.longWorkRunning) {
            close.accepted = false
            exitConfirmDialog.open()
        }
    }

    // ---- Bot pipeline ----------------------------------------------------------------------

    // The bot of the bot pages (client, update engine, command handler, member list) is the
    // start-up's BotSession, which also wires the updates to the handler and its answers back
    // to the engine; the window only watches it (log, figures, captured chat ids).
    function extractChatIdFromUpdate(value) {
        return BotUpdates.extractChatId(value)
    }

    // A captured id goes only into fields that are empty: it never replaces what the operator
    // typed, and never moves the group administration page (and the settings its switches
    // write) to another group than the one loaded.
    function applyExtractedChatId(chatId, sourceText) {
        const id = Validation.normalizeChatId(chatId)
        if (!Validation.isValidChatTargetId(id))
            return false
        SelectedGroup.extractedChatId = id
        botToolCalls.offerChatId(id)
        if (Validation.isGroupManagementChatId(id)) {
            if (SelectedGroup.adminFieldText.trim() === "")
                SelectedGroup.adminFieldText = id
            if (SelectedGroup.advancedFieldText.trim() === "")
                SelectedGroup.advancedFieldText = id
            if (SelectedGroup.membersFieldText.trim() === "")
                SelectedGroup.membersFieldText = id
            if (SelectedGroup.historyFieldText.trim() === "")
                SelectedGroup.historyFieldText = id
            backupActions.offerChatId(id)
        }
        let text = " chat_id شناسایی شد: " + id
        if (sourceText !== undefined && sourceText !== null && String(sourceText) !== "")
            text += "\n" + sourceText
        if (Validation.isValidPrivateChatId(id))
            text += "\n" + "این شناسه خصوصی است و فقط در فیلدهای عمومی قرار گرفت."
        botToolCalls.updatesResult = text
        botToolCalls.updatesResultColor = Theme.successText
        return true
    }

    function captureChatIdFromLiveUpdate(update) {
        applyExtractedChatId(extractChatIdFromUpdate(update), "شناسه از رویداد زنده ربات دریافت شد.")
    }

    // ---- Group administration (GroupAdmin.qml does the work) ---------------------------------

    // The backup page's import reloads the group it wrote to.
    function loadAdminSettings() { groupAdmin.loadAdminSettings() }

    GroupAdmin {
        id: groupAdmin
        // The dashboard's figures were of the group shown before.
        onLoadStarted: {
            dashboardData.stats = dashboardData.emptyStats
            dashboardData.chartData = []
        }
    }

    // The group pages' fields are remembered as typed.
    Connections {
        target: SelectedGroup
        function onAdminFieldTextChanged() { root.saveSettingDebounced("lastAdminChatId", SelectedGroup.adminFieldText) }
        function onMembersFieldTextChanged() { root.saveSettingDebounced("lastMembersChatId", SelectedGroup.membersFieldText) }
        function onHistoryFieldTextChanged() { root.saveSettingDebounced("lastHistoryChatId", SelectedGroup.historyFieldText) }
    }

    // ---- The automatic preset-undo reports --------------------------

    PresetReportClock {
        id: presetReportClock
        generateReport: function() {
            return root.memberDialogSet().grouped.selector.generateScheduledPresetUndoHistoryReport() === true
        }
    }

    function _closePopups() {
        const dialogs = [confirmDialog, exitConfirmDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i] && (dialogs[i].opened || dialogs[i].visible))
                dialogs[i].close()
        adminDialogs.closeAll()
        memberDialogs.closeAll()
        settingsDialogs.closeAll()
        fileDialogs.closeAll()
    }

    Component.onCompleted: {
        // Once the settings have put back the remembered size and place, fitted to the screen.
        rememberedSize.fit()
        // What the singletons kept of an earlier window of the same engine (a test's) is not this one's.
        Toasts.clear()
        SelectedGroup.clear()
        if (Auth.authenticated)
            _makeShell()
        pageNavigation.keepToPages()
        _restoreRememberedValues()
    }

    Connections {
        target: BotSession.engine
        function onUpdateObserved(update) {
            root.captureChatIdFromLiveUpdate(update)
        }
    }

    BotToolCalls {
        id: botToolCalls
        objectName: "botToolCalls"
        onChatIdFound: (chatId, sourceText) => root.applyExtractedChatId(chatId, sourceText)
    }

    BotStarter {
        id: botStarter
        objectName: "botStarter"
        calls: botToolCalls
        settingsAvailable: root.settingsPageAvailable
        onSettingsNeeded: pageNavigation.currentPage = Pages.Settings
    }

    EngineLog {
        id: engineLog
        objectName: "engineLog"
    }

    DashboardData {
        id: dashboardData
        objectName: "dashboardData"
    }

    BackupActions {
        id: backupActions
        objectName: "backupActions"
        confirmDialog: confirmDialog
        onGroupReloadNeeded: root.loadAdminSettings()
    }

    ServiceLinks {}

    // ---- Settings store ----------------------------------------------------------------------

    RememberedWindowSize { id: rememberedSize; window: root }

    AppSettings {
        category: "Korvane"

        property alias windowX: root.x
        property alias windowY: root.y
        property alias currentTab: pageNavigation.currentPage
        property alias compactSidebar: root.compactSidebar
    }
    // The shop's and the campaign page's sections shown last; a group of their own, the window's keeps its keys.
    AppSettings { category: "KorvanePages"; property alias shopSection: root.pendingShopSection
                  property alias campaignSection: pageNavigation.campaignSection }

    // ---- Header ------------------------------------------------------------------------------

    header: WindowHeader {
        width: root.width
        targetWindow: root
        signedIn: root.signedIn
        status: botToolCalls.status
    }

    // ---- Shell -------------------------------------------------------------------------------

    PageNavigation {
        id: pageNavigation
        objectName: "pageNavigation"
    }

    // Everything beneath the login overlay (disabled while it shows: no mouse, key or Tab reaches a
    // page), made from its file at sign-in: naming MainShell here would load every page's type first.
    Loader {
        id: shellLoader
        objectName: "shell"
        anchors.fill: parent
        asynchronous: false
        enabled: !authOverlay.visible
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
    }

    // The shell, made once; its typed parts are handed to it as it is created.
    function _makeShell() {
        if (shellLoader.status !== Loader.Null)
            return
        root.shopMenuExpanded = root.shopMenuExpanded || pageNavigation.currentPage === Pages.Shop // a start there too
        shellLoader.setSource(Qt.resolvedUrl("MainShell.qml"), {
            navigation: pageNavigation, appVersion: root.appVersion, calls: botToolCalls, starter: botStarter,
            log: engineLog, dashboard: dashboardData, backup: backupActions, admin: groupAdmin,
            members: memberLoaders, confirm: confirmDialog, settingsPageDialogs: settingsDialogs,
            filePageDialogs: fileDialogs, adminPageDialogs: adminDialogs, memberPageDialogs: memberDialogs,
            compactSidebar: root.compactSidebar, shopMenuExpanded: root.shopMenuExpanded,
            pendingShopSection: root.pendingShopSection
        })
    }

    // A value of the shell by name (its type is not loaded with the window, see above).
    function _shellValue(name) { const shell = shellLoader.item; return shell ? shell[name] : undefined }

    // The window's sidebar values both ways: restored before sign-in, toggled after.
    Binding { target: shellLoader.item; when: root.shellMade; property: "compactSidebar"; value: root.compactSidebar }
    Binding { target: shellLoader.item; when: root.shellMade; property: "shopMenuExpanded"; value: root.shopMenuExpanded }
    Binding { target: shellLoader.item; when: root.shellMade; property: "pendingShopSection"; value: root.pendingShopSection }
    Connections {
        target: shellLoader.item
        ignoreUnknownSignals: true
        function onCompactSidebarChanged() { root.compactSidebar = root._shellValue("compactSidebar") }
        function onShopMenuExpandedChanged() { root.shopMenuExpanded = root._shellValue("shopMenuExpanded") }
        function onPendingShopSectionChanged() { root.pendingShopSection = root._shellValue("pendingShopSection") }
        function onHeavyPageLoadingChanged() { root.activeHeavyPageLoading = root._shellValue("heavyPageLoading") }
        function onHeavyPageLoadingMessageChanged() { root.activeHeavyPageLoadingMessage = root._shellValue("heavyPageLoadingMessage") }
    }

    Connections {
        target: Auth
        function onAuthenticatedChanged() { if (Auth.authenticated) root._makeShell() }
    }

    // ---- Overlays and instances --------------------------------------------------------------

    LoadingOverlay {
        objectName: "groupSettingsOverlay"
        loading: groupAdmin.loading
        modal: true
        message: "در حال بارگذاری تنظیمات گروه..."
        detail: "تنظیمات گروه و فهرست‌ها در حال همگام‌سازی هستند."
    }

    SharedToolTipColours {}

    ToastHost {
        id: toastHost
        objectName: "toastHost"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "confirmDialog"
    }

    ExitConfirmDialog {
        id: exitConfirmDialog
        objectName: "exitConfirmDialog"
        engineRunning: BotSession.engine.running
        // The engine stops before the window lets itself close; the dialog then quits.
        onExitConfirmed: {
            if (BotSession.engine.running)
                BotSession.engine.stop()
            root.allowClose = true
            root.close()
        }
    }

    MemberLoaders {
        id: memberLoaders
        objectName: "memberLoaders"
    }

    // Each page's dialogs, made from their file when the page is first shown after sign-in.
    DialogSet {
        id: settingsDialogs
        page: Pages.Settings
        asynchronous: true
        document: Qt.resolvedUrl("dialogs/SettingsDialogSet.qml")
    }

    DialogSet {
        id: adminDialogs
        page: Pages.Admin
        document: Qt.resolvedUrl("dialogs/AdminDialogSet.qml")
        initialProperties: ({ admin: groupAdmin })
    }

    // The members page's history dialogs; the scheduled preset reports ask for them too.
    DialogSet {
        id: memberDialogs
        page: Pages.Members
        document: Qt.resolvedUrl("dialogs/MemberDialogSet.qml")
        initialProperties: ({ reports: presetReportClock, confirm: confirmDialog })
    }

    // The file pickers of the file and backup pages; the damaged-file banner asks for them too.
    DialogSet {
        id: fileDialogs
        page: Pages.Backup
        otherPage: Pages.FileManager
        document: Qt.resolvedUrl("dialogs/FileDialogSet.qml")
        initialProperties: ({ calls: botToolCalls, backup: backupActions })
    }

    // The dialog sets that window parts outside their page use; each is made on first request.
    function memberDialogSet() { return memberDialogs.need() }

    AuthOverlay {
        id: authOverlay
        objectName: "authOverlay"
        manager: Auth
        // Popups stand above the overlay: whatever was open closes when it appears.
        onVisibleChanged: if (visible) root._closePopups()
    }

    KeyboardShortcuts {
        objectName: "keyboardShortcuts"
        enabled: root.signedIn
        botEngine: BotSession.engine
        onPageRequested: page => pageNavigation.currentPage = page
        onStartBotRequested: botStarter.requestStart(false)
        onQuitRequested: root.close()
    }

    WindowResizeHandles {
        targetWindow: root
    }

    component DialogSet: PageDialogs { shownPage: root.shellMade ? pageNavigation.currentPage : -1 }
}
