import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits
import "utils/Validation.js" as Validation
import "utils/BotUpdates.js" as BotUpdates
import "utils/ApiErrors.js" as ApiErrors
import "utils/MemberSelection.js" as MemberSelection
import "utils/StatusBadge.js" as StatusBadge
import "utils/MembersView.js" as MembersView

// The program's one window: header, sidebar and page stack, the overlays, one instance of each
// shared dialog, the persistent window settings, the closing decision and the bot pipeline of
// the bot pages. The start-up asks it to show itself or to leave through WindowRequests. Pages and dialogs reach everything shared through `appRoot` (this
// window): the external_ and exported_ members below and the window's functions.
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
    property bool loadingAdmin: false
    property bool loadingLocks: false
    property var exemptList: []
    property string verifiedBotToken: ""
    property string pendingStartMode: ""
    property bool loadingGetMe: false
    property string pendingGetMeRequestId: ""
    property int customRequestCounter: 0
    property bool loadingGetChat: false
    property string pendingGetChatRequestId: ""
    property bool loadingUpdates: false
    property string lastUpdatesRaw: ""
    property bool loadingSendMessage: false
    property bool loadingSendPoll: false
    property bool loadingDeleteMessage: false
    property bool loadingEditMessage: false
    property bool loadingSendFile: false
    property string pendingCustomMethod: ""
    property string pendingCustomRequestId: ""
    property var dashStats: ({ totalMessages: 0, todayMessages: 0, activeMembers: 0, exemptMembers: 0,
                               recentWarnings: 0, activeLocks: 0, hasData: false })
    property var dashChartData: []
    property int dashMaxCount: 1
    property bool dashboardLoading: false
    property bool dashboardHasLoaded: false
    property bool dashboardBusyRequested: false
    property var selectedMemberIds: []
    property string memberSyncChatId: ""
    property bool memberSyncActive: false
    property int memberSyncTotal: 0
    property int memberSyncCompleted: 0
    property int memberSyncSucceeded: 0
    property int memberSyncFailed: 0
    property int memberSyncRemaining: 0
    property int memberSyncRetryable: 0
    readonly property int memberSyncPercent: MemberSelection.syncPercent(memberSyncCompleted, memberSyncTotal)
    property bool membersLoading: false
    property bool topMembersLoading: false
    property bool xpLeaderboardLoading: false
    property int membershipDashboardRangeDays: 14
    // The members page's staged loads and membership dashboard, filled by memberLoaders.
    property string pendingMembersChatId: ""
    property string pendingTopMembersChatId: ""
    property string pendingXpLeaderboardChatId: ""
    property string pendingMembershipStatsChatId: ""
    property bool membershipDashboardLoading: false
    property string membershipDashboardChatId: ""
    property int membershipActiveMembers: 0
    property int membershipLeftMembers: 0
    property int membershipKickedMembers: 0
    property int membershipUnknownMembers: 0
    property int membershipTrackedMembers: 0
    property int membershipTotalTransitions: 0
    property int membershipRejoinedEvents: 0
    property int membershipRecentEvents: 0
    property var membershipTrendData: []
    property int membershipTrendMax: 1
    property int membershipCompareLeftCurrent: 0
    property int membershipCompareLeftPrevious: 0
    property int membershipCompareKickedCurrent: 0
    property int membershipCompareKickedPrevious: 0
    property int membershipCompareRejoinedCurrent: 0
    property int membershipCompareRejoinedPrevious: 0
    property int membershipCompareNetCurrent: 0
    property int membershipCompareNetPrevious: 0
    property bool membershipCompareHasData: false
    property bool membershipAnalyticsHasHistory: false
    property int membershipAnalyticsRecordedEvents: 0
    property int membershipAnalyticsUniqueMembers: 0
    property int membershipAnalyticsDepartureEvents: 0
    property int membershipAnalyticsRejoinedEvents: 0
    property real membershipAnalyticsDepartureShare: 0
    property real membershipAnalyticsRejoinedShare: 0
    property int membershipAnalyticsFullDays: 0
    property int membershipAnalyticsDaysWithEvents: 0
    property real membershipAnalyticsMedian: 0
    property real membershipAnalyticsThreshold: 0
    property string membershipAnalyticsFirstDay: ""
    property string membershipAnalyticsLastDay: ""
    property var membershipAnalyticsAnomalyDays: []
    property var membershipRepeatedTransitionMembers: []
    property int presetUndoCompareOlderIndex: 1
    property int presetUndoCompareNewerIndex: 0

    // The write queue of remembered page values: key -> {value, transform}.
    property var _pending: ({})
    property bool _hasPending: false
    readonly property var _rememberedKeys: ["lastBotToken", "lastAdminChatId", "lastMembersChatId",
        "lastSendChatId", "lastHistoryChatId", "lastFileChatId", "lastBackupChatId"]

    // Signed in with no password change due: the toolbar and the shortcuts work only then.
    readonly property bool signedIn: !!Auth && Auth.authenticated && !Auth.mustChangePassword
                                     && !Auth.passwordChangeRequested
    readonly property bool activeHeavyPageLoading: {
        switch (tabBar.currentIndex) {
        case 13: return shopAdminLoader.status === Loader.Loading
        case 14: return campaignLoader.status === Loader.Loading
        case 15: return accountsLoader.status === Loader.Loading
        case 16: return personalInboxLoader.status === Loader.Loading
        default: return false
        }
    }
    readonly property string activeHeavyPageLoadingMessage: {
        switch (tabBar.currentIndex) {
        case 13: return "در حال بارگذاری مدیریت فروشگاه…"
        case 14: return "در حال بارگذاری مرکز کمپین‌ها…"
        case 15: return "در حال بارگذاری حساب‌ها…"
        case 16: return "در حال بارگذاری صندوق ورودی شخصی…"
        default: return "در حال بارگذاری صفحه…"
        }
    }

    // Shared objects, dialogs and file pickers handed to the pages.
    property alias external_appSettings: appSettings
    property alias external_saveSettingsTimer: saveSettingsTimer
    property alias external_statusLabel: statusLabel
    property alias external_tabBar: tabBar
    property alias external_confirmDialog: confirmDialog
    property alias external_exitConfirmDialog: exitConfirmDialog
    // The dialogs of a page are made when the page is first shown (see DialogSet below); until
    // then the window hands out no instance.
    readonly property SettingsDialogSet _settingsSet: settingsDialogs.status === Loader.Ready ? settingsDialogs.item as SettingsDialogSet : null
    readonly property AdminDialogSet _adminSet: adminDialogs.status === Loader.Ready ? adminDialogs.item as AdminDialogSet : null
    readonly property MemberDialogSet _memberSet: memberDialogs.status === Loader.Ready ? memberDialogs.item as MemberDialogSet : null
    readonly property WarningsDialogSet _warningsSet: warningsDialogs.status === Loader.Ready ? warningsDialogs.item as WarningsDialogSet : null
    readonly property FileDialogSet _fileSet: fileDialogs.status === Loader.Ready ? fileDialogs.item as FileDialogSet : null
    readonly property var external_autoRespDialog: _adminSet ? _adminSet.autoResp : null
    readonly property var external_customCmdDialog: _adminSet ? _adminSet.customCmd : null
    readonly property var external_commandsHelpDialog: _settingsSet ? _settingsSet.commandsHelp : null
    readonly property var external_scheduledDialog: _adminSet ? _adminSet.scheduled : null
    readonly property var external_giveawayDialog: _adminSet ? _adminSet.giveaway : null
    readonly property var external_quizDialog: _adminSet ? _adminSet.quiz : null
    readonly property var external_warningsSaveDialog: _warningsSet ? _warningsSet.warningsSave : null
    property alias external_groupAdmin: groupAdmin
    property alias external_presetReportClock: presetReportClock
    readonly property var external_titleDialog: _memberSet ? _memberSet.title : null
    readonly property var external_membersSaveDialog: _memberSet ? _memberSet.membersSave : null
    readonly property var external_membershipReportSaveDialog: _memberSet ? _memberSet.membershipReportSave : null
    readonly property var external_fullBackupRestoreConfirmDialog: _fileSet ? _fileSet.restoreConfirm : null
    readonly property var external_recoveryCodeDialog: _settingsSet ? _settingsSet.recoveryCode : null
    readonly property var external_usernameChangeDialog: _settingsSet ? _settingsSet.usernameChange : null
    readonly property var external_fullBackupSaveDialog: _fileSet ? _fileSet.files.exported_fullBackupSaveDialog : null
    readonly property var external_fullBackupRestoreDialog: _fileSet ? _fileSet.files.exported_fullBackupRestoreDialog : null
    readonly property var external_sendFileDialog: _fileSet ? _fileSet.files.exported_sendFileDialog : null
    readonly property var external_membershipHistoryDialog: _memberSet ? _memberSet.membershipHistory : null
    readonly property var external_groupedMemberHistorySelectDialog: _memberSet ? _memberSet.grouped.selector : null
    readonly property var external_groupedHistoryPresetNameDialog: _memberSet ? _memberSet.grouped.presetName : null
    readonly property var external_groupedMemberPresetImportPreviewDialog: _memberSet ? _memberSet.grouped.importPreview : null
    readonly property var external_groupedMemberPresetImportResultDialog: _memberSet ? _memberSet.grouped.importResult : null
    readonly property var external_groupedMemberPresetImportHistoryDialog: _memberSet ? _memberSet.grouped.importHistory : null
    readonly property var external_groupedMemberPresetUndoPreviewDialog: _memberSet ? _memberSet.grouped.undoPreview : null
    readonly property var external_groupedMemberPresetUndoHistoryDetailsDialog: _memberSet ? _memberSet.grouped.details : null
    readonly property var external_groupedMemberPresetUndoHistoryIntegrityDialog: _memberSet ? _memberSet.grouped.integrity : null
    readonly property var external_groupedMemberDeleteUndoHistoryConfirmDialog: _memberSet ? _memberSet.grouped.deleteConfirm : null
    readonly property var external_groupedMemberClearUndoHistoryConfirmDialog: _memberSet ? _memberSet.grouped.clearConfirm : null
    readonly property var external_groupedMemberPresetUndoHistoryBackupsDialog: _memberSet ? _memberSet.grouped.backups : null
    readonly property var external_groupedMemberPresetUndoHistoryBackupRestoreConfirmDialog: _memberSet ? _memberSet.grouped.restoreConfirm : null
    readonly property var external_groupedMemberPresetUndoHistoryImportPreviewDialog: _memberSet ? _memberSet.grouped.undoHistoryImportPreview : null
    readonly property var external_groupedMemberPresetUndoHistoryAnalyticsDialog: _memberSet ? _memberSet.grouped.analytics : null
    readonly property var external_groupedMemberPresetUndoHistoryDashboardDialog: _memberSet ? _memberSet.grouped.dashboard : null
    readonly property var external_groupedMemberPresetUndoHistoryScheduleDialog: _memberSet ? _memberSet.grouped.schedule : null
    readonly property var external_groupedMemberPresetUndoHistoryReportComparisonDialog: _memberSet ? _memberSet.grouped.comparison : null

    // Page controls the window fills and reads; null until their page is first shown.
    property alias exported_tokenField: settingsPage.exported_tokenField
    property alias exported_connectionResult: settingsPage.exported_connectionResult
    readonly property var exported_updatesResult: botInfoPage.status === Loader.Ready ? (botInfoPage.item as BotInfoPage).exported_updatesResult : null
    readonly property var exported_infoChatIdField: chatInfoPage.status === Loader.Ready ? (chatInfoPage.item as ChatInfoPage).exported_infoChatIdField : null
    readonly property var exported_chatInfoResult: chatInfoPage.status === Loader.Ready ? (chatInfoPage.item as ChatInfoPage).exported_chatInfoResult : null
    property alias exported_adminChatIdField: adminPage.exported_adminChatIdField
    property alias exported_adminStatusLabel: adminPage.exported_adminStatusLabel
    property alias exported_rulesArea: adminPage.exported_rulesArea
    property alias exported_warnLimitSpin: adminPage.exported_warnLimitSpin
    property alias exported_forceJoinSwitch: adminPage.exported_forceJoinSwitch
    property alias exported_forceJoinTextArea: adminPage.exported_forceJoinTextArea
    property alias exported_welcomeSwitch: adminPage.exported_welcomeSwitch
    property alias exported_welcomeTextArea: adminPage.exported_welcomeTextArea
    property alias exported_goodbyeSwitch: adminPage.exported_goodbyeSwitch
    property alias exported_goodbyeTextArea: adminPage.exported_goodbyeTextArea
    property alias exported_nightModeSwitch: adminPage.exported_nightModeSwitch
    property alias exported_nightStartSpin: adminPage.exported_nightStartSpin
    property alias exported_nightEndSpin: adminPage.exported_nightEndSpin
    property alias exported_duplicateSwitch: adminPage.exported_duplicateSwitch
    property alias exported_dupCountSpin: adminPage.exported_dupCountSpin
    property alias exported_dupWindowSpin: adminPage.exported_dupWindowSpin
    property alias exported_suspiciousSwitch: adminPage.exported_suspiciousSwitch
    property alias exported_suspCountSpin: adminPage.exported_suspCountSpin
    property alias exported_suspWindowSpin: adminPage.exported_suspWindowSpin
    property alias exported_antifloodSwitch: adminPage.exported_antifloodSwitch
    property alias exported_antifloodMaxSpin: adminPage.exported_antifloodMaxSpin
    property alias exported_antifloodWindowSpin: adminPage.exported_antifloodWindowSpin
    property alias exported_antifloodMuteSpin: adminPage.exported_antifloodMuteSpin
    property alias exported_antifloodActionCombo: adminPage.exported_antifloodActionCombo
    property alias exported_antiforwardSwitch: adminPage.exported_antiforwardSwitch
    property alias exported_antilinkSwitch: adminPage.exported_antilinkSwitch
    property alias exported_antilinkActionCombo: adminPage.exported_antilinkActionCombo
    property alias exported_exemptAdminsSwitch: adminPage.exported_exemptAdminsSwitch
    property alias exported_exemptUserIdField: adminPage.exported_exemptUserIdField
    property alias exported_dailyReportSwitch: adminPage.exported_dailyReportSwitch
    property alias exported_dailyReportHourSpin: adminPage.exported_dailyReportHourSpin
    property alias exported_dailyReportMinuteSpin: adminPage.exported_dailyReportMinuteSpin
    property alias exported_xpEnabledSwitch: adminPage.exported_xpEnabledSwitch
    property alias exported_xpPerMessageSpin: adminPage.exported_xpPerMessageSpin
    property alias exported_xpCooldownSpin: adminPage.exported_xpCooldownSpin
    property alias exported_checkinEnabledSwitch: adminPage.exported_checkinEnabledSwitch
    property alias exported_checkinBaseXpSpin: adminPage.exported_checkinBaseXpSpin
    property alias exported_activeGiveawayBox: adminPage.exported_activeGiveawayBox
    property alias exported_activeQuizBox: adminPage.exported_activeQuizBox
    property alias exported_auditModel: adminPage.exported_auditModel
    property alias exported_autoRespModel: adminPage.exported_autoRespModel
    property alias exported_customCmdModel: adminPage.exported_customCmdModel
    property alias exported_requiredChannelsModel: adminPage.exported_requiredChannelsModel
    property alias exported_scheduledModel: adminPage.exported_scheduledModel
    readonly property var exported_advChatIdField: advancedPage.status === Loader.Ready ? (advancedPage.item as AdvancedPage).exported_advChatIdField : null
    property alias exported_membersChatIdField: membersPage.exported_membersChatIdField
    property alias exported_memberSearchField: membersPage.exported_memberSearchField
    property alias exported_topMembersModel: membersPage.exported_topMembersModel
    property alias exported_xpLeaderboardModel: membersPage.exported_xpLeaderboardModel
    readonly property var exported_sendChatIdField: messagesPage.status === Loader.Ready ? (messagesPage.item as MessagesPage).exported_sendChatIdField : null
    readonly property var exported_targetChatIdField: messagesPage.status === Loader.Ready ? (messagesPage.item as MessagesPage).exported_targetChatIdField : null
    readonly property var exported_logArea: botEnginePage.status === Loader.Ready ? (botEnginePage.item as BotEnginePage).exported_logArea : null
    readonly property var exported_statsLabel: botEnginePage.status === Loader.Ready ? (botEnginePage.item as BotEnginePage).exported_statsLabel : null
    readonly property var exported_historyChatIdField: warningsPage.status === Loader.Ready ? (warningsPage.item as WarningsPage).exported_historyChatIdField : null
    readonly property var exported_historyResult: warningsPage.status === Loader.Ready ? (warningsPage.item as WarningsPage).exported_historyResult : null
    readonly property var exported_fileChatIdField: fileManagerPage.status === Loader.Ready ? (fileManagerPage.item as FileManagerPage).exported_fileChatIdField : null
    readonly property var exported_fileStatusLabel: fileManagerPage.status === Loader.Ready ? (fileManagerPage.item as FileManagerPage).exported_fileStatusLabel : null
    readonly property var exported_filePathField: fileManagerPage.status === Loader.Ready ? (fileManagerPage.item as FileManagerPage).exported_filePathField : null
    readonly property var exported_fileTypeCombo: fileManagerPage.status === Loader.Ready ? (fileManagerPage.item as FileManagerPage).exported_fileTypeCombo : null
    readonly property var exported_backupChatIdField: backupPage.status === Loader.Ready ? (backupPage.item as BackupPage).exported_backupChatIdField : null
    readonly property var exported_backupStatus: backupPage.status === Loader.Ready ? (backupPage.item as BackupPage).exported_backupStatus : null
    readonly property var exported_backupTextArea: backupPage.status === Loader.Ready ? (backupPage.item as BackupPage).exported_backupTextArea : null
    readonly property var exported_customMethodField: apiToolsPage.status === Loader.Ready ? (apiToolsPage.item as ApiToolsPage).exported_customMethodField : null
    readonly property var exported_customPayloadArea: apiToolsPage.status === Loader.Ready ? (apiToolsPage.item as ApiToolsPage).exported_customPayloadArea : null
    readonly property var exported_customResult: apiToolsPage.status === Loader.Ready ? (apiToolsPage.item as ApiToolsPage).exported_customResult : null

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

    function toggleMemberSelection(userId, selected) {
        selectedMemberIds = MemberSelection.toggled(selectedMemberIds, userId, selected)
    }

    function selectStaleMembers() {
        selectedMemberIds = MemberSelection.withAdded([], BotSession.memberModel.staleMemberIds())
    }

    function selectFilteredMembers() {
        const ids = BotSession.memberModel.filteredUserIds()
        selectedMemberIds = MemberSelection.withAdded(selectedMemberIds, ids)
        Toasts.info(PersianDigits.toPersianDigits(ids.length) + " نتیجه فیلترشده به انتخاب‌ها اضافه شد")
    }

    function invertFilteredMemberSelection() {
        selectedMemberIds = MemberSelection.inverted(selectedMemberIds, BotSession.memberModel.filteredUserIds())
        Toasts.info("انتخاب نتایج فیلترشده معکوس شد")
    }

    function clearMemberSelection() {
        selectedMemberIds = []
    }

    // ---- Members page loaders (memberLoaders) ----------------------------------------------

    function loadMembersList() { memberLoaders.loadMembersList() }
    function loadTopMembers() { memberLoaders.loadTopMembers() }
    function populateTopMembers(chatId) { memberLoaders.populateTopMembers(chatId) }
    function loadXpLeaderboard() { memberLoaders.loadXpLeaderboard() }
    function populateXpLeaderboard(chatId) { memberLoaders.populateXpLeaderboard(chatId) }
    function loadMembershipDashboardStats(chatId) { memberLoaders.loadMembershipDashboardStats(chatId) }
    function resetMembershipDashboardStats() { memberLoaders.resetMembershipDashboardStats() }
    function memberQuickFilterLabel(query) { return MembersView.memberQuickFilterLabel(query) }
    function membershipCompareTitle(key) { return memberLoaders.membershipCompareTitle(key) }
    function membershipCompareIcon(key) { return memberLoaders.membershipCompareIcon(key) }
    function membershipCompareColor(key) { return memberLoaders.membershipCompareColor(key) }
    function membershipCompareValue(key, currentPeriod) { return memberLoaders.membershipCompareValue(key, currentPeriod) }
    function membershipCompareDelta(key) { return memberLoaders.membershipCompareDelta(key) }
    function membershipStatTitle(key) { return memberLoaders.membershipStatTitle(key) }
    function membershipStatColor(key) { return memberLoaders.membershipStatColor(key) }
    function membershipStatValue(key) { return memberLoaders.membershipStatValue(key) }

    function navigateToTab(index) {
        tabBar.currentIndex = index
    }

    // ---- Remembered settings ---------------------------------------------------------------

    // Queues a value for the settings store; the write happens 450 ms after the last change,
    // or before the window hides or closes.
    function saveSettingDebounced(key, value, transformFn) {
        const next = Object.assign({}, _pending)
        next[String(key)] = { value: value, transform: typeof transformFn === "function" ? transformFn : null }
        _pending = next
        _hasPending = true
        saveSettingsTimer.restart()
    }

    function flushSettings() {
        if (!_hasPending)
            return
        saveSettingsTimer.stop()
        const queued = _pending
        for (const key in queued) {
            try {
                const entry = queued[key]
                const finalValue = entry.transform ? entry.transform(entry.value) : entry.value
                if (_rememberedKeys.indexOf(key) < 0)
                    continue
                const text = (finalValue === undefined || finalValue === null) ? "" : String(finalValue)
                appSettings[key] = text
                appSettings.setValue(key, text)
            } catch (e) {
                console.error("[flushSettings] failed for", key, e)
            }
        }
        appSettings.sync()
        _pending = ({})
        _hasPending = false
    }

    // The settings page's transform for the remembered token: only its protected form is ever
    // stored; an empty field, or a protection that fails, stores the empty text.
    function protectTokenForSettings(text) {
        const token = (text === undefined || text === null) ? "" : String(text).trim()
        if (token === "")
            return ""
        return DB.encryptToken(token)
    }

    function _restoreRememberedValues() {
        const stored = String(appSettings.lastBotToken || "")
        if (stored !== "") {
            const token = DB.decryptToken(stored)
            if (token !== "") {
                exported_tokenField.text = token
                BotSession.api.botToken = token.trim()
                if (!stored.startsWith("dpapi:v1:")) {
                    const again = DB.encryptToken(token)
                    if (again !== "") {
                        appSettings.lastBotToken = again
                        appSettings.setValue("lastBotToken", again)
                        appSettings.sync()
                    }
                }
            } else {
                Toasts.warning("توکن ذخیره‌شده فعلاً قابل رمزگشایی نیست؛ مقدار رمزشده حفظ شد. در صورت تداوم مشکل، توکن را دوباره وارد کنید.")
            }
        }
        // The group settings page shows the remembered id; it edits a group only once loaded.
        if (appSettings.lastAdminChatId !== "")
            exported_adminChatIdField.text = appSettings.lastAdminChatId
        const fields = [["lastMembersChatId", "exported_membersChatIdField"], ["lastSendChatId", "exported_sendChatIdField"],
                        ["lastHistoryChatId", "exported_historyChatIdField"], ["lastFileChatId", "exported_fileChatIdField"],
                        ["lastBackupChatId", "exported_backupChatIdField"]]
        for (let i = 0; i < fields.length; ++i) {
            const value = String(appSettings[fields[i][0]] || "")
            if (value !== "")
                _setPageText(fields[i][1], value)
        }
    }

    // ---- Controls of pages not built yet ---------------------------------------------------

    // What the window wrote into a control of a page that is not built yet: the control's
    // member name -> {text, color}; the page gets it when it is first shown.
    property var _pageTexts: ({})
    // Engine log lines that came while the engine page was not built (the newest, at most
    // _maxPendingLog characters).
    property string _pendingLog: ""
    readonly property int _maxPendingLog: 200000

    function _setPageText(member, text, color) {
        const control = root[member]
        if (control) {
            control.text = text
            if (color !== undefined)
                control.color = color
            return
        }
        const next = Object.assign({}, _pageTexts)
        next[member] = { text: text, color: color }
        _pageTexts = next
    }

    function _pageText(member) {
        const control = root[member]
        if (control)
            return String(control.text)
        const entry = _pageTexts[member]
        return entry ? String(entry.text) : ""
    }

    function _pageBuilt() {
        const pending = _pageTexts
        const left = {}
        for (const member in pending) {
            const control = root[member]
            if (!control) {
                left[member] = pending[member]
                continue
            }
            control.text = pending[member].text
            if (pending[member].color !== undefined)
                control.color = pending[member].color
        }
        _pageTexts = left
        if (_pendingLog !== "" && botEnginePage.status === Loader.Ready) {
            (botEnginePage.item as BotEnginePage).appendLog(_pendingLog)
            _pendingLog = ""
        }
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
    function appendLog(line) {
        if (botEnginePage.status === Loader.Ready) {
            (botEnginePage.item as BotEnginePage).appendLog(line)
            return
        }
        const text = _pendingLog + String(line)
        _pendingLog = text.length > _maxPendingLog ? text.slice(text.length - _maxPendingLog) : text
    }

    function apiErrorText(error) {
        return ApiErrors.apiErrorText(error)
    }

    function extractChatIdFromUpdate(value) {
        return BotUpdates.extractChatId(value)
    }

    function redactedUpdatesRaw(maxChars) {
        return BotUpdates.redacted(lastUpdatesRaw, maxChars)
    }

    // A captured id goes only into fields that are empty: it never replaces what the operator
    // typed, and never moves the group administration page (and the settings its switches
    // write) to another group than the one loaded.
    function _fillIfEmpty(member, id) {
        if (_pageText(member).trim() !== "")
            return false
        _setPageText(member, id)
        return true
    }

    function applyExtractedChatId(chatId, sourceText) {
        const id = Validation.normalizeChatId(chatId)
        if (!Validation.isValidChatTargetId(id))
            return false
        SelectedGroup.extractedChatId = id
        _fillIfEmpty("exported_infoChatIdField", id)
        _fillIfEmpty("exported_sendChatIdField", id)
        _fillIfEmpty("exported_targetChatIdField", id)
        _fillIfEmpty("exported_fileChatIdField", id)
        if (Validation.isGroupManagementChatId(id)) {
            _fillIfEmpty("exported_adminChatIdField", id)
            _fillIfEmpty("exported_advChatIdField", id)
            _fillIfEmpty("exported_membersChatIdField", id)
            _fillIfEmpty("exported_historyChatIdField", id)
            _fillIfEmpty("exported_backupChatIdField", id)
        }
        let text = " chat_id شناسایی شد: " + id
        if (sourceText !== undefined && sourceText !== null && String(sourceText) !== "")
            text += "\n" + sourceText
        if (Validation.isValidPrivateChatId(id))
            text += "\n" + "این شناسه خصوصی است و فقط در فیلدهای عمومی قرار گرفت."
        _setPageText("exported_updatesResult", text, Theme.successText)
        return true
    }

    function captureChatIdFromLiveUpdate(update) {
        applyExtractedChatId(extractChatIdFromUpdate(update), "شناسه از رویداد زنده ربات دریافت شد.")
    }

    function _nextRequestId(prefix) {
        customRequestCounter += 1
        return prefix + Date.now() + "-" + customRequestCounter
    }

    // A request id of the window's shared form: prefix, time in milliseconds, "-", counter.
    function nextRequestId(prefix) {
        return _nextRequestId(prefix)
    }

    // The bot pages' calls, their answers, the dashboard load and the backup page's work.
    function sendPageCall(method, payload) {
        botToolCalls.sendPageCall(method, payload)
    }

    function sendPageFile(chatId, path, fileType, caption) {
        botToolCalls.sendPageFile(chatId, path, fileType, caption)
    }

    function callCustomApi() {
        botToolCalls.callCustomApi()
    }

    function loadDashboard() {
        dashboardData.loadDashboard()
    }

    function doExport() {
        backupActions.doExport()
    }

    function doImport() {
        backupActions.doImport()
    }

    function restoreFullBackup(path) {
        backupActions.restoreFullBackup(path)
    }

    function requestBotStart(skipBacklog) {
        const token = Validation.normalizeToken(exported_tokenField.text)
        if (!Validation.isValidBotToken(token)) {
            // The settings page holds the token field; while it is only a stand-in, sending the
            // operator there would leave them on a page with nothing to fill in.
            if (settingsPageAvailable) {
                Toasts.error("ابتدا یک توکن معتبر وارد کنید")
                tabBar.currentIndex = 0
            } else {
                Toasts.error("ربات بدون توکن معتبر شروع نمی‌شود و ورود توکن در این نسخه هنوز در دسترس نیست.")
            }
            return
        }
        BotSession.api.botToken = token
        if (token === verifiedBotToken) {
            _startEngine(skipBacklog === true)
            if (BotSession.engine.running)
                Toasts.success(skipBacklog === true ? "ربات با رد پیام‌های قبلی شروع شد" : "ربات شروع شد")
            return
        }
        pendingStartMode = skipBacklog === true ? "skipBacklog" : "normal"
        if (loadingGetMe)
            return
        loadingGetMe = true
        exported_connectionResult.text = "برای شروع ربات، ابتدا اعتبار توکن بررسی می‌شود..."
        exported_connectionResult.color = Theme.textSecondary
        pendingGetMeRequestId = _nextRequestId("getMe-start-")
        BotSession.api.callApiWithId("getMe", {}, pendingGetMeRequestId)
    }

    function _startEngine(skipBacklog) {
        if (skipBacklog)
            BotSession.engine.skipBacklogAndStart()
        else
            BotSession.engine.start()
    }

    // The answer of a getMe check (the start's or the settings page's connection test).
    function _onGetMeAnswer(success, data, error) {
        pendingGetMeRequestId = ""
        loadingGetMe = false
        const token = Validation.normalizeToken(exported_tokenField.text)
        const bot = success && data && data.bot ? data.bot : null
        const verified = token !== "" && token === Validation.normalizeToken(BotSession.api.botToken)
                         && !!bot && bot.bot_id !== undefined && bot.bot_id !== null && String(bot.bot_id) !== ""
        statusLabel.text = verified ? " getMe" : " " + apiErrorText(error)
        if (verified) {
            verifiedBotToken = token
            const title = bot.bot_title ? bot.bot_title : bot.username ? bot.username : String(bot.bot_id)
            exported_connectionResult.text = " توکن معتبر است: " + title
            exported_connectionResult.color = Theme.successText
            if (pendingStartMode !== "") {
                const skip = pendingStartMode === "skipBacklog"
                pendingStartMode = ""
                _startEngine(skip)
                if (BotSession.engine.running)
                    Toasts.success(skip ? "اعتبار توکن تأیید شد؛ ربات با رد پیام‌های قبلی شروع شد"
                                           : "اعتبار توکن تأیید شد؛ ربات شروع شد")
                else
                    Toasts.error("توکن معتبر است اما ربات شروع نشد؛ تنظیمات ربات را بررسی کنید.")
            } else {
                Toasts.success("اتصال موفق: " + title)
            }
        } else {
            verifiedBotToken = ""
            pendingStartMode = ""
            const reason = success ? "پاسخ getMe فاقد اطلاعات معتبر ربات است" : apiErrorText(error)
            exported_connectionResult.text = " " + reason
            exported_connectionResult.color = Theme.dangerText
            Toasts.error("تأیید توکن ناموفق بود: " + reason)
        }
    }

    function queueDashboardLoad(showBusy) {
        dashboardData.queueDashboardLoad(showBusy)
    }

    // ---- Group administration (GroupAdmin.qml does the work) ---------------------------------

    readonly property var lockSwitchKeys: groupAdmin.lockSwitchKeys
    readonly property var lockSwitchObjects: groupAdmin.lockSwitchObjects
    function registerLock(key, sw) { groupAdmin.registerLock(key, sw) }
    function applyLockSwitch(key, label, sw) { groupAdmin.applyLockSwitch(key, label, sw) }
    function setAllLocks(enabled) { groupAdmin.setAllLocks(enabled) }
    function loadAdminSettings() { groupAdmin.loadAdminSettings() }
    function doLoadAdminSettings() { groupAdmin.doLoadAdminSettings() }
    function adminWriteBlocker() { return groupAdmin.writeBlocker() }
    // Stores [setting, value] pairs for the loaded group and reports the outcome; true when
    // the database took every one.
    function saveGroupSettings(pairs, successText, inStatusLabel) {
        return groupAdmin.saveAndReport(pairs, successText, inStatusLabel)
    }
    function loadExemptList() { groupAdmin.loadExemptList() }
    function addExempt() { groupAdmin.addExempt() }
    function removeExempt() { groupAdmin.removeExempt() }
    function loadRequiredChannels() { groupAdmin.loadRequiredChannels() }
    function loadAutoResponses() { groupAdmin.loadAutoResponses() }
    function loadCustomCommands() { groupAdmin.loadCustomCommands() }
    function loadScheduledMessages() { groupAdmin.loadScheduledMessages() }
    function loadAuditLogs() { groupAdmin.loadAuditLogs() }
    function loadActiveGiveaway() { groupAdmin.loadActiveGiveaway() }
    function loadActiveQuiz() { groupAdmin.loadActiveQuiz() }
    function formatRemaining(endsAt) { return groupAdmin.formatRemaining(endsAt) }
    function loadWarningHistory() { groupAdmin.loadWarningHistory() }

    GroupAdmin {
        id: groupAdmin
        appRoot: root
    }

    // ---- The automatic preset-undo reports --------------------------

    function scheduleNextPresetUndoHistoryReport(fromNow) { return presetReportClock.scheduleNextPresetUndoHistoryReport(fromNow) }
    function checkScheduledPresetUndoHistoryReport() { presetReportClock.checkScheduledPresetUndoHistoryReport() }

    PresetReportClock {
        id: presetReportClock
        appRoot: root
    }

    // Campaigns of a single-bot installation send through the window's client only while no
    // managed account exists.
    function _applyCampaignAccountContext() {
        if (!Accounts || !Campaigns)
            return
        const selected = Number(Accounts.selectedCampaignAccountId)
        if (selected > 0) {
            Campaigns.setAccountContext(selected)
            Campaigns.setApi(Accounts.apiForAccount(selected))
        } else if (Accounts.accountCount() === 0) {
            Campaigns.setAccountContext(0)
            Campaigns.setApi(BotSession.api)
        }
    }

    function _closePopups() {
        const dialogs = [confirmDialog, exitConfirmDialog, external_autoRespDialog, external_customCmdDialog,
                         external_commandsHelpDialog, external_scheduledDialog, external_giveawayDialog,
                         external_quizDialog, external_recoveryCodeDialog, external_usernameChangeDialog,
                         external_fullBackupRestoreConfirmDialog, external_membershipHistoryDialog,
                         external_titleDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i] && (dialogs[i].opened || dialogs[i].visible))
                dialogs[i].close()
        if (_memberSet)
            _memberSet.grouped.closeAll()
    }

    Component.onCompleted: {
        // What the singletons kept of an earlier window of the same engine (a test's) is not this one's.
        Toasts.clear()
        SelectedGroup.clear()
        if (tabBar.currentIndex < 0 || tabBar.currentIndex > 16)
            tabBar.currentIndex = 0
        _restoreRememberedValues()
        _applyCampaignAccountContext()
    }

    Connections {
        target: BotSession.engine
        function onUpdateObserved(update) {
            root.captureChatIdFromLiveUpdate(update)
            if (Campaigns)
                Campaigns.processIncomingUpdate(update)
        }
        function onLogMessage(level, message) {
            root.appendLog("[" + level + "] " + message + "\n")
        }
        function onStatsUpdated(polls, updates, errors) {
            root._setPageText("exported_statsLabel", "پول: " + polls + " | رویداد: " + updates + " | خطا: " + errors)
        }
    }

    Connections {
        target: BotSession.handler
        function onLogMessage(level, message) {
            root.appendLog("[" + level + "] " + message + "\n")
        }
        function onCommandHandled(command, chatId, result) {
            root.appendLog("[CMD] " + command + ": " + result + "\n")
        }
        function onGiveawayDrawn(giveawayId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                root.loadActiveGiveaway()
        }
        function onQuizAnswered(quizId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                root.loadActiveQuiz()
        }
        function onQuizExpired(quizId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                root.loadActiveQuiz()
        }
    }

    BotToolCalls {
        id: botToolCalls
        appRoot: root
    }

    DashboardData {
        id: dashboardData
        appRoot: root
    }

    BackupActions {
        id: backupActions
        appRoot: root
    }

    Connections {
        target: DB
        function onErrorOccurred(message) {
            root.appendLog("[DATABASE] " + message + "\n")
        }
    }

    Connections {
        target: Accounts
        function onToast(message, kind) {
            if (kind === "success")
                Toasts.success(message)
            else if (kind === "error")
                Toasts.error(message)
            else if (kind === "warning")
                Toasts.warning(message)
            else
                Toasts.info(message)
        }
    }

    // Campaigns the last run left sending were paused at this start: said once here, and on
    // the campaign page when it opens.
    Connections {
        target: Campaigns
        function onInterruptedCampaignsRecovered(message) {
            toastHost.warning(message)
        }
    }

    Connections {
        target: tabBar
        function onCurrentIndexChanged() {
            if (tabBar.currentIndex === 13)
                root.shopMenuExpanded = true
        }
    }

    Connections {
        target: pageStack
        function onCurrentIndexChanged() {
            if (pageStack.currentIndex === 1)
                root.queueDashboardLoad(false)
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
        property string lastBotToken: ""
        property string lastAdminChatId: ""
        property string lastMembersChatId: ""
        property string lastSendChatId: ""
        property string lastHistoryChatId: ""
        property string lastFileChatId: ""
        property string lastBackupChatId: ""
        property string groupedHistorySelectionPresetsJson: "[]"
        property string groupedHistoryPresetUndoJournalJson: "{\"version\":1,\"entries\":[]}"
        property string groupedHistoryPresetUndoHistoryJson: "{\"version\":2,\"history\":[]}"
        property string groupedHistoryPresetUndoBackupsJson: "[]"
        property bool presetUndoReportsScheduleEnabled: false
        property int presetUndoReportsIntervalHours: 24
        property string presetUndoReportsFolder: ""
        property string presetUndoReportsNextRunAt: ""
        property string presetUndoReportsLastRunAt: ""
        property string presetUndoReportsRunHistoryJson: "[]"
        property string presetUndoReportsComparisonSnapshotsJson: "[]"
    }

    Timer {
        id: saveSettingsTimer
        interval: 450
        repeat: false
        onTriggered: root.flushSettings()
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
                        text: "آماده"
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

                SettingsPage { id: settingsPage; appRoot: root }
                LazyPage {
                    id: dashboardLoader
                    objectName: "dashboardLoader"
                    slotIndex: 1
                    sourceComponent: Component { DashboardPage {} }
                    onLoaded: item.appRoot = root
                }
                LazyPage {
                    id: botInfoPage
                    slotIndex: 2
                    asynchronous: false
                    sourceComponent: Component { BotInfoPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: chatInfoPage
                    slotIndex: 3
                    asynchronous: false
                    sourceComponent: Component { ChatInfoPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                AdminPage { id: adminPage; appRoot: root }
                LazyPage {
                    id: advancedPage
                    slotIndex: 5
                    asynchronous: false
                    sourceComponent: Component { AdvancedPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                MembersPage { id: membersPage; appRoot: root }
                LazyPage {
                    id: messagesPage
                    slotIndex: 7
                    asynchronous: false
                    sourceComponent: Component { MessagesPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: botEnginePage
                    slotIndex: 8
                    asynchronous: false
                    sourceComponent: Component { BotEnginePage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: warningsPage
                    slotIndex: 9
                    asynchronous: false
                    sourceComponent: Component { WarningsPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: fileManagerPage
                    slotIndex: 10
                    asynchronous: false
                    sourceComponent: Component { FileManagerPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: backupPage
                    slotIndex: 11
                    asynchronous: false
                    sourceComponent: Component { BackupPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: apiToolsPage
                    slotIndex: 12
                    asynchronous: false
                    sourceComponent: Component { ApiToolsPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    id: shopAdminLoader
                    objectName: "shopAdminLoader"
                    slotIndex: 13
                    sourceComponent: Component { ShopAdminPage {} }
                    onLoaded: {
                        item.currentSection = root.pendingShopSection
                        item.active = true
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
                    sourceComponent: Component { AccountsPage {} }
                    onLoaded: item.appRoot = root
                }
                LazyPage {
                    id: personalInboxLoader
                    objectName: "personalInboxLoader"
                    slotIndex: 16
                    sourceComponent: Component { PersonalInboxPage {} }
                    onLoaded: item.appRoot = root
                }
            }

            LoadingOverlay {
                objectName: "heavyPageOverlay"
                loading: root.activeHeavyPageLoading
                modal: false
                compact: true
                message: root.activeHeavyPageLoadingMessage
                detail: "رابط این بخش فقط در اولین ورود ساخته می‌شود؛ بعد از آن فوراً از حافظه نمایش داده خواهد شد."
            }
        }

        Rectangle {
            id: dbIntegrityBanner
            objectName: "dbIntegrityBanner"
            z: 1000
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 58
            visible: !DB.integrityHealthy || DB.fileDamaged
            color: Theme.dangerAction
            border.width: 1
            border.color: Theme.danger
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            MouseArea {
                id: bannerHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                ToolTip.visible: containsMouse && DB.integrityDetails !== ""
                ToolTip.text: DB.integrityDetails
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        objectName: "dbIntegritySummary"
                        Layout.fillWidth: true
                        text: DB.fileDamaged
                              ? "⚠  فایل دیتابیس آسیب دیده است؛ برنامه دیگر در آن نمی‌نویسد. یک پشتیبان سالم را بازیابی کنید."
                              : "⚠  " + DB.integritySummary
                        color: "white"
                        font.bold: true
                        font.pixelSize: Theme.fontSm
                        font.family: Theme.fontFamily
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }

                    // Where the file was kept as it was found, for whatever can still be read out of it.
                    Label {
                        objectName: "dbDamagedCopyPath"
                        Layout.fillWidth: true
                        visible: DB.fileDamaged && DB.damagedCopyPath !== ""
                        text: "نسخهٔ فایل آسیب‌دیده: " + DB.damagedCopyPath
                        color: "white"
                        font.pixelSize: Theme.fontSm
                        font.family: Theme.fontFamily
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignLeft
                    }
                }

                AppButton {
                    objectName: "dbDamagedRestoreButton"
                    visible: DB.fileDamaged
                    text: "بازیابی پشتیبان"
                    iconName: "action_restore"
                    fallbackText: "⟲"
                    btnColor: Theme.surface
                    labelColor: Theme.textColor
                    onClicked: root.fileDialogSet().files.exported_fullBackupRestoreDialog.open()
                }

                AppButton {
                    objectName: "dbIntegrityRecheckButton"
                    text: "بررسی مجدد"
                    iconName: "action_refresh"
                    fallbackText: "↻"
                    btnColor: Theme.surface
                    labelColor: Theme.textColor
                    onClicked: DB.startIntegrityAudit()
                }
            }
        }
    }

    // ---- Overlays and instances --------------------------------------------------------------

    LoadingOverlay {
        objectName: "groupSettingsOverlay"
        loading: root.loadingAdmin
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
        appRoot: root
    }

    // Each page's dialogs, made when the page is first shown. The start builds only those of
    // the settings page, the home page, and only while the first frames are drawn.
    DialogSet {
        id: settingsDialogs
        pageIndex: 0
        active: true
        asynchronous: true
        sourceComponent: Component { SettingsDialogSet { appRoot: root } }
    }

    DialogSet {
        id: adminDialogs
        pageIndex: 4
        sourceComponent: Component { AdminDialogSet { appRoot: root } }
    }

    // The members page's history dialogs; the scheduled preset reports ask for them too.
    DialogSet {
        id: memberDialogs
        pageIndex: 6
        sourceComponent: Component { MemberDialogSet { appRoot: root } }
    }

    DialogSet {
        id: warningsDialogs
        pageIndex: 9
        sourceComponent: Component { WarningsDialogSet { appRoot: root } }
    }

    // The file pickers of the file and backup pages; the damaged-file banner asks for them too.
    DialogSet {
        id: fileDialogs
        pageIndex: 11
        otherPageIndex: 10
        sourceComponent: Component { FileDialogSet { appRoot: root } }
    }

    // The dialog sets that window parts outside their page use; each is made on first request.
    function memberDialogSet() { return memberDialogs.need() }
    function fileDialogSet() { return fileDialogs.need() }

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
        onStartBotRequested: root.requestBotStart(false)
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

    // A page's dialogs, made when the page (or its other page) is first shown, or when need()
    // asks for them, and kept from then on. need() answers the loaded set, finishing a set that
    // is still being made.
    component DialogSet: Loader {
        property int pageIndex: -1
        property int otherPageIndex: -1
        readonly property bool pageShown: tabBar.currentIndex === pageIndex || tabBar.currentIndex === otherPageIndex
        anchors.fill: parent
        active: false
        onPageShownChanged: if (pageShown) active = true
        Component.onCompleted: if (pageShown) active = true
        function need() {
            asynchronous = false
            active = true
            return item
        }
    }
}
