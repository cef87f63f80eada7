import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits
import "utils/Validation.js" as Validation
import "utils/BotUpdates.js" as BotUpdates
import "utils/StatusBadge.js" as StatusBadge

// The program's one window: header, sidebar and page stack, the overlays, one instance of each
// shared dialog, the persistent window settings, the closing decision and the bot pipeline of
// the bot pages. The start-up asks it to show itself or to leave through WindowRequests. The
// pages take the window's typed parts (BotToolCalls, BotStarter, EngineLog, DashboardData,
// BackupActions, GroupAdmin, MemberLoaders, their dialog sets, the confirmation dialog) as
// required properties, and what the window shares with every page from typed singletons.
ApplicationWindow {
    id: root

    // A usable notification area exists (the start-up says so through WindowRequests).
    readonly property bool backgroundTrayEnabled: WindowRequests.backgroundTrayEnabled
    // Set only on the full-exit path; lets the next close request through.
    property bool allowClose: false

    // Window values of the page contract; the sidebar holds the first three.
    property alias compactSidebar: sideBar.compact
    property alias shopMenuExpanded: sideBar.shopMenuExpanded
    property alias pendingShopSection: sideBar.pendingShopSection
    readonly property string appVersion: Qt.application.version !== "" ? Qt.application.version : "1.0.0"

    // Signed in with no password change due: the toolbar and the shortcuts work only then.
    readonly property bool signedIn: !!Auth && Auth.authenticated && !Auth.mustChangePassword
                                     && !Auth.passwordChangeRequested
    // The shop, campaign, accounts and inbox pages take long to build: an overlay says so meanwhile.
    readonly property alias activeHeavyPageLoading: heavyPageOverlay.loading
    readonly property alias activeHeavyPageLoadingMessage: heavyPageOverlay.message

    // The dialogs of a page are made when the page is first shown (see DialogSet below); until
    // then the window hands out no instance.
    readonly property AdminDialogSet _adminSet: adminDialogs.status === Loader.Ready ? adminDialogs.item as AdminDialogSet : null
    readonly property MemberDialogSet _memberSet: memberDialogs.status === Loader.Ready ? memberDialogs.item as MemberDialogSet : null

    width: 1200
    height: 900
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

    // Whether the settings page, with its token field, is built (not its stand-in).
    readonly property bool settingsPageAvailable: !(settingsPage instanceof PagePlaceholder)

    function copyToClipboard(text) {
        return Clipboard.setText((text === undefined || text === null) ? "" : String(text))
    }

    function navigateToTab(index) {
        tabBar.currentIndex = index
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
        if (BotSession.engine.running || backgroundTrayEnabled) {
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
        if (_adminSet)
            _adminSet.closeAll()
        if (_memberSet)
            _memberSet.closeAll()
        if (settingsDialogs.status === Loader.Ready)
            (settingsDialogs.item as SettingsDialogSet).closeAll()
        if (fileDialogs.status === Loader.Ready)
            (fileDialogs.item as FileDialogSet).closeAll()
    }

    Component.onCompleted: {
        // What the singletons kept of an earlier window of the same engine (a test's) is not this one's.
        Toasts.clear()
        SelectedGroup.clear()
        if (tabBar.currentIndex < 0 || tabBar.currentIndex > 16)
            tabBar.currentIndex = 0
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
        onSettingsNeeded: tabBar.currentIndex = 0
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

    Connections {
        target: pageStack
        function onCurrentIndexChanged() {
            if (pageStack.currentIndex === 1)
                dashboardData.queueDashboardLoad(false)
        }
    }

    // ---- Settings store ----------------------------------------------------------------------

    AppSettings {
        id: appSettings
        category: "Korvane"

        property alias windowWidth: root.width
        property alias windowHeight: root.height
        property alias windowX: root.x
        property alias windowY: root.y
        property alias currentTab: tabBar.currentIndex
        property alias compactSidebar: root.compactSidebar
    }

    // ---- Header ------------------------------------------------------------------------------

    header: Column {
        spacing: 0
        width: root.width

        WindowTitleBar {
            id: titleBar
            width: parent.width
            targetWindow: root
        }

        Rectangle {
            id: toolbar
            objectName: "toolbar"
            width: parent.width
            visible: root.signedIn
            height: visible ? 64 : 0
            color: Theme.card
            border.width: 1
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 16

                Item { Layout.fillWidth: true }

                Rectangle {
                    id: statusBadge
                    objectName: "statusBadge"
                    readonly property string role: StatusBadge.role(statusLabel.text)
                    Layout.preferredHeight: 34
                    Layout.preferredWidth: statusText.implicitWidth + 24
                    radius: Theme.radiusPill
                    color: role === "danger" ? Theme.dangerAction
                         : role === "success" ? Theme.successAction
                         : role === "warning" ? Theme.warningAction : Theme.muted
                    Behavior on color { ColorAnimation { duration: Theme.animFast } }

                    // The status text as the answer handlers and pages write it; the badge shows it
                    // with the methods' Persian names.
                    Label {
                        id: statusLabel
                        objectName: "statusLabel"
                        visible: false
                        text: botToolCalls.status
                    }
                    Label {
                        id: statusText
                        objectName: "statusText"
                        anchors.centerIn: parent
                        text: StatusBadge.display(statusLabel.text)
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                    }
                }

                Button {
                    id: themeToggleButton
                    objectName: "themeToggleButton"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 36
                    padding: 0
                    leftInset: 0
                    rightInset: 0
                    topInset: 0
                    bottomInset: 0
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: Theme.darkMode ? "فعال‌کردن تم روشن" : "فعال‌کردن تم تاریک"
                    onClicked: Theme.toggleDarkMode()

                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            iconName: Theme.darkMode ? "action_sun" : "action_moon"
                            iconSize: 21
                            iconColor: "#FFFFFF"
                        }
                    }

                    background: Rectangle {
                        radius: Theme.radiusMd
                        color: themeToggleButton.pressed ? "#172033" : themeToggleButton.hovered ? "#334155" : "#263449"
                        border.width: themeToggleButton.visualFocus ? 2 : 1
                        border.color: themeToggleButton.visualFocus ? Theme.focus : "#475569"
                        Behavior on color { ColorAnimation { duration: 150 } }
                    }
                }
            }
        }
    }

    // ---- Shell -------------------------------------------------------------------------------

    // Everything beneath the login overlay: disabled while it shows, so that neither the mouse,
    // the keyboard nor the Tab chain reaches a page.
    Item {
        id: shell
        objectName: "shell"
        anchors.fill: parent
        enabled: !authOverlay.visible
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true

        TabBar {
            id: tabBar
            objectName: "tabBar"
            visible: false
            width: 0
            height: 0

            NavTab { tabIndex: 0; iconBase: "tab_settings" }
            NavTab { tabIndex: 1; iconBase: "dashboard_management" }
            NavTab { tabIndex: 2; iconBase: "tab_chatid" }
            NavTab { tabIndex: 3; iconBase: "tab_chatinfo" }
            NavTab { tabIndex: 4; iconBase: "tab_admin" }
            NavTab { tabIndex: 5; iconBase: "tab_advanced" }
            NavTab { tabIndex: 6; iconBase: "tab_members" }
            NavTab { tabIndex: 7; iconBase: "tab_messages" }
            NavTab { tabIndex: 8; iconBase: "tab_botengine" }
            NavTab { tabIndex: 9; iconBase: "tab_warnings" }
            NavTab { tabIndex: 10; iconBase: "tab_file" }
            NavTab { tabIndex: 11; iconBase: "tab_backup" }
            NavTab { tabIndex: 12; iconBase: "tab_apitools" }
            NavTab { tabIndex: 13; iconBase: "shop_store" }
            NavTab { tabIndex: 14; iconBase: "action_campaign" }
            NavTab { tabIndex: 15; iconBase: "account_connections" }
            NavTab { tabIndex: 16; iconBase: "emoji_mail" }
        }

        MainSidebar {
            id: sideBar
            objectName: "sideBar"
            appVersion: root.appVersion
            operatorName: Auth && Auth.username ? String(Auth.username) : ""
            tabBarRef: tabBar
            shopAdminPageRef: shopAdminLoader.item
        }

        Item {
            id: contentHost
            objectName: "contentHost"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingMd
            anchors.left: parent.left
            anchors.right: sideBar.left
            clip: true

            StackLayout {
                id: pageStack
                objectName: "pageStack"
                anchors.fill: parent
                anchors.topMargin: dbIntegrityBanner.visible ? 58 : 0
                currentIndex: tabBar.currentIndex
                clip: true
                LayoutMirroring.enabled: true
                LayoutMirroring.childrenInherit: true

                SettingsPage {
                    id: settingsPage
                    starter: botStarter
                    confirmDialog: confirmDialog
                    dialogs: settingsDialogs
                    appVersion: root.appVersion
                }
                LazyPage {
                    id: dashboardLoader
                    objectName: "dashboardLoader"
                    slotIndex: 1
                    sourceComponent: Component {
                        DashboardPage {
                            dashboard: dashboardData
                            onNavigateRequested: index => tabBar.currentIndex = index
                        }
                    }
                }
                LazyPage {
                    slotIndex: 2
                    asynchronous: false
                    sourceComponent: Component { BotInfoPage { calls: botToolCalls } }
                }
                LazyPage {
                    slotIndex: 3
                    asynchronous: false
                    sourceComponent: Component { ChatInfoPage { calls: botToolCalls } }
                }
                LazyPage {
                    slotIndex: 4
                    asynchronous: false
                    sourceComponent: Component {
                        AdminPage { admin: groupAdmin; dialogs: root._adminSet; confirm: confirmDialog }
                    }
                }
                LazyPage {
                    slotIndex: 5
                    asynchronous: false
                    sourceComponent: Component { AdvancedPage { confirm: confirmDialog } }
                }
                LazyPage {
                    slotIndex: 6
                    asynchronous: false
                    sourceComponent: Component {
                        MembersPage { members: memberLoaders; dialogs: root._memberSet; confirm: confirmDialog }
                    }
                }
                LazyPage {
                    slotIndex: 7
                    asynchronous: false
                    sourceComponent: Component { MessagesPage { calls: botToolCalls } }
                }
                LazyPage {
                    slotIndex: 8
                    asynchronous: false
                    sourceComponent: Component { BotEnginePage { starter: botStarter; calls: botToolCalls; log: engineLog } }
                }
                LazyPage {
                    slotIndex: 9
                    asynchronous: false
                    sourceComponent: Component { WarningsPage {} }
                }
                LazyPage {
                    slotIndex: 10
                    asynchronous: false
                    sourceComponent: Component { FileManagerPage { calls: botToolCalls; dialogs: fileDialogs } }
                }
                LazyPage {
                    slotIndex: 11
                    asynchronous: false
                    sourceComponent: Component { BackupPage { actions: backupActions; dialogs: fileDialogs } }
                }
                LazyPage {
                    slotIndex: 12
                    asynchronous: false
                    sourceComponent: Component { ApiToolsPage { calls: botToolCalls } }
                }
                LazyPage {
                    id: shopAdminLoader
                    objectName: "shopAdminLoader"
                    slotIndex: 13
                    // The section chosen in the sidebar before the page existed.
                    sourceComponent: Component {
                        ShopAdminPage {
                            Component.onCompleted: {
                                currentSection = sideBar.pendingShopSection
                                active = true
                            }
                        }
                    }
                }
                LazyPage {
                    id: campaignLoader
                    objectName: "campaignLoader"
                    slotIndex: 14
                    sourceComponent: Component { CampaignPage {} }
                }
                LazyPage {
                    id: accountsLoader
                    objectName: "accountsLoader"
                    slotIndex: 15
                    sourceComponent: Component { AccountsPage { confirm: confirmDialog } }
                }
                LazyPage {
                    id: personalInboxLoader
                    objectName: "personalInboxLoader"
                    slotIndex: 16
                    sourceComponent: Component { PersonalInboxPage {} }
                }
            }

            HeavyPageOverlay {
                id: heavyPageOverlay
                objectName: "heavyPageOverlay"
                shownIndex: tabBar.currentIndex
                shopLoader: shopAdminLoader
                campaignLoader: campaignLoader
                accountsLoader: accountsLoader
                inboxLoader: personalInboxLoader
            }
        }

        DatabaseBanner {
            id: dbIntegrityBanner
            objectName: "dbIntegrityBanner"
            z: 1000
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            fileDialogs: fileDialogs
        }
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
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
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

    // Each page's dialogs, made when the page is first shown. The start builds only those of
    // the settings page, the home page, and only while the first frames are drawn.
    DialogSet {
        id: settingsDialogs
        pageIndex: 0
        active: true
        asynchronous: true
        sourceComponent: Component { SettingsDialogSet {} }
    }

    DialogSet {
        id: adminDialogs
        pageIndex: 4
        sourceComponent: Component { AdminDialogSet { admin: groupAdmin } }
    }

    // The members page's history dialogs; the scheduled preset reports ask for them too.
    DialogSet {
        id: memberDialogs
        pageIndex: 6
        sourceComponent: Component { MemberDialogSet { reports: presetReportClock; confirm: confirmDialog } }
    }

    // The file pickers of the file and backup pages; the damaged-file banner asks for them too.
    DialogSet {
        id: fileDialogs
        pageIndex: 11
        otherPageIndex: 10
        sourceComponent: Component { FileDialogSet { calls: botToolCalls; backup: backupActions } }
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
        onNavigateToTab: function(index) { tabBar.currentIndex = index }
        onStartBotRequested: botStarter.requestStart(false)
        onQuitRequested: root.close()
    }

    WindowResizeHandles {
        targetWindow: root
    }

    // One hidden navigation entry: its index in Persian digits and its page icon.
    component NavTab: TabButton {
        property int tabIndex: 0
        property string iconBase: ""
        text: PersianDigits.toPersianDigits(tabIndex)
        icon.source: (Theme.darkMode ? "qrc:/icons/dark/" : "qrc:/icons/") + iconBase + ".svg"
        icon.width: 14
        icon.height: 14
        icon.color: Theme.textColor
    }

    // A page built on its first visit and kept from then on. Leaving it while it is still
    // being built discards the partly built page.
    component LazyPage: Loader {
        property int slotIndex: 0
        property bool keepLoaded: false
        active: tabBar.currentIndex === slotIndex || keepLoaded
        asynchronous: true
        onStatusChanged: if (status === Loader.Ready) keepLoaded = true
    }

    component DialogSet: PageDialogs { shownIndex: tabBar.currentIndex }
}
