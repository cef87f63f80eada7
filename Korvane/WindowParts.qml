import QtQuick
import QtQuick.Controls
import Korvane
import "utils/Validation.js" as Validation
import "utils/BotUpdates.js" as BotUpdates

// What the window makes once the services behind the login exist, after the login's first
// frame: the logic objects the pages share (BotToolCalls, BotStarter, EngineLog, DashboardData,
// BackupActions, GroupAdmin, MemberLoaders), the links between the services, the toasts, the
// shared dialogs and the dialog sets, and the shortcuts. The window hands them to the shell and
// forwards the page contract's functions here.
Item {
    id: parts

    required property ApplicationWindow window
    required property PageNavigation navigation
    // Signed in with no password change due: the shortcuts work only then.
    property bool signedIn: false
    // The shell exists: the dialog sets follow its page from then on.
    property bool shellMade: false

    readonly property BotToolCalls calls: botToolCalls
    readonly property BotStarter starter: botStarter
    readonly property EngineLog log: engineLog
    readonly property DashboardData dashboard: dashboardData
    readonly property BackupActions backup: backupActions
    readonly property GroupAdmin admin: groupAdmin
    readonly property MemberLoaders members: memberLoaders
    readonly property ConfirmDialog confirm: confirmDialog
    readonly property ExitConfirmDialog exitConfirm: exitConfirmDialog
    readonly property PageDialogs settingsPageDialogs: settingsDialogs
    readonly property PageDialogs filePageDialogs: fileDialogs
    readonly property PageDialogs adminPageDialogs: adminDialogs
    readonly property PageDialogs memberPageDialogs: memberDialogs

    // The settings page, with its token field, is always among the pages.
    readonly property bool settingsPageAvailable: true

    // Set only on the full-exit path: the window lets the next close request through.
    signal exitConfirmed()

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

    Component.onCompleted: _restoreRememberedValues()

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

    Connections {
        target: BotSession.engine
        function onUpdateObserved(update) {
            parts.captureChatIdFromLiveUpdate(update)
        }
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
        function onAdminFieldTextChanged() { RememberedValues.save("lastAdminChatId", SelectedGroup.adminFieldText) }
        function onMembersFieldTextChanged() { RememberedValues.save("lastMembersChatId", SelectedGroup.membersFieldText) }
        function onHistoryFieldTextChanged() { RememberedValues.save("lastHistoryChatId", SelectedGroup.historyFieldText) }
    }

    // ---- The automatic preset-undo reports --------------------------

    PresetReportClock {
        id: presetReportClock
        generateReport: function() {
            return parts.memberDialogSet().grouped.selector.generateScheduledPresetUndoHistoryReport() === true
        }
    }

    function closePopups() {
        const dialogs = [confirmDialog, exitConfirmDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i] && (dialogs[i].opened || dialogs[i].visible))
                dialogs[i].close()
        adminDialogs.closeAll()
        memberDialogs.closeAll()
        settingsDialogs.closeAll()
        fileDialogs.closeAll()
    }

    BotToolCalls {
        id: botToolCalls
        objectName: "botToolCalls"
        onChatIdFound: (chatId, sourceText) => parts.applyExtractedChatId(chatId, sourceText)
    }

    BotStarter {
        id: botStarter
        objectName: "botStarter"
        calls: botToolCalls
        settingsAvailable: parts.settingsPageAvailable
        onSettingsNeeded: parts.navigation.currentPage = Pages.Settings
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
        onGroupReloadNeeded: parts.loadAdminSettings()
    }

    ServiceLinks {}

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
            parts.exitConfirmed()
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

    KeyboardShortcuts {
        objectName: "keyboardShortcuts"
        enabled: parts.signedIn
        botEngine: BotSession.engine
        onPageRequested: page => parts.navigation.currentPage = page
        onStartBotRequested: botStarter.requestStart(false)
        onQuitRequested: parts.window.close()
    }

    component DialogSet: PageDialogs { shownPage: parts.shellMade ? parts.navigation.currentPage : -1 }
}
