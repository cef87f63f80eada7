import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits
import "utils/Validation.js" as Validation
import "utils/BotUpdates.js" as BotUpdates
import "utils/ApiErrors.js" as ApiErrors
import "utils/StatusBadge.js" as StatusBadge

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
    readonly property FileDialogSet _fileSet: fileDialogs.status === Loader.Ready ? fileDialogs.item as FileDialogSet : null
    readonly property var external_commandsHelpDialog: _settingsSet ? _settingsSet.commandsHelp : null
    readonly property var external_fullBackupRestoreConfirmDialog: _fileSet ? _fileSet.restoreConfirm : null
    readonly property var external_recoveryCodeDialog: _settingsSet ? _settingsSet.recoveryCode : null
    readonly property var external_usernameChangeDialog: _settingsSet ? _settingsSet.usernameChange : null
    readonly property var external_fullBackupSaveDialog: _fileSet ? _fileSet.files.exported_fullBackupSaveDialog : null
    readonly property var external_fullBackupRestoreDialog: _fileSet ? _fileSet.files.exported_fullBackupRestoreDialog : null
    readonly property var external_sendFileDialog: _fileSet ? _fileSet.files.exported_sendFileDialog : null

    // Page controls the window fills and reads; null until their page is first shown.
    property alias exported_tokenField: settingsPage.exported_tokenField
    property alias exported_connectionResult: settingsPage.exported_connectionResult
    readonly property var exported_updatesResult: botInfoPage.status === Loader.Ready ? (botInfoPage.item as BotInfoPage).exported_updatesResult : null
    readonly property var exported_infoChatIdField: chatInfoPage.status === Loader.Ready ? (chatInfoPage.item as ChatInfoPage).exported_infoChatIdField : null
    readonly property var exported_chatInfoResult: chatInfoPage.status === Loader.Ready ? (chatInfoPage.item as ChatInfoPage).exported_chatInfoResult : null
    readonly property var exported_advChatIdField: advancedPage.status === Loader.Ready ? (advancedPage.item as AdvancedPage).exported_advChatIdField : null
    readonly property var exported_sendChatIdField: messagesPage.status === Loader.Ready ? (messagesPage.item as MessagesPage).exported_sendChatIdField : null
    readonly property var exported_targetChatIdField: messagesPage.status === Loader.Ready ? (messagesPage.item as MessagesPage).exported_targetChatIdField : null
    readonly property var exported_logArea: botEnginePage.status === Loader.Ready ? (botEnginePage.item as BotEnginePage).exported_logArea : null
    readonly property var exported_statsLabel: botEnginePage.status === Loader.Ready ? (botEnginePage.item as BotEnginePage).exported_statsLabel : null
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
            SelectedGroup.adminFieldText = appSettings.lastAdminChatId
        if (String(appSettings.lastMembersChatId || "") !== "")
            SelectedGroup.membersFieldText = appSettings.lastMembersChatId
        if (String(appSettings.lastHistoryChatId || "") !== "")
            SelectedGroup.historyFieldText = appSettings.lastHistoryChatId
        const fields = [["lastSendChatId", "exported_sendChatIdField"], ["lastFileChatId", "exported_fileChatIdField"],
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
            if (SelectedGroup.adminFieldText.trim() === "")
                SelectedGroup.adminFieldText = id
            _fillIfEmpty("exported_advChatIdField", id)
            if (SelectedGroup.membersFieldText.trim() === "")
                SelectedGroup.membersFieldText = id
            if (SelectedGroup.historyFieldText.trim() === "")
                SelectedGroup.historyFieldText = id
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

    // The backup page's import reloads the group it wrote to.
    function loadAdminSettings() { groupAdmin.loadAdminSettings() }

    GroupAdmin {
        id: groupAdmin
        // The dashboard's figures were of the group shown before.
        onLoadStarted: {
            root.dashStats = { totalMessages: 0, todayMessages: 0, activeMembers: 0, exemptMembers: 0,
                               recentWarnings: 0, activeLocks: 0, hasData: false }
            root.dashChartData = []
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
        const dialogs = [confirmDialog, exitConfirmDialog,
                         external_commandsHelpDialog, external_recoveryCodeDialog, external_usernameChangeDialog,
                         external_fullBackupRestoreConfirmDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i] && (dialogs[i].opened || dialogs[i].visible))
                dialogs[i].close()
        if (_adminSet)
            _adminSet.closeAll()
        if (_memberSet)
            _memberSet.closeAll()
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

    Connections { target: Campaigns; function onInterruptedCampaignsRecovered(message) { Toasts.warning(message) } }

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
                LazyPage {
                    slotIndex: 4
                    asynchronous: false
                    sourceComponent: Component {
                        AdminPage { admin: groupAdmin; dialogs: root._adminSet; confirm: confirmDialog }
                    }
                }
                LazyPage {
                    id: advancedPage
                    slotIndex: 5
                    asynchronous: false
                    sourceComponent: Component { AdvancedPage { appRoot: root } }
                    onLoaded: root._pageBuilt()
                }
                LazyPage {
                    slotIndex: 6
                    asynchronous: false
                    sourceComponent: Component {
                        MembersPage { members: memberLoaders; dialogs: root._memberSet; confirm: confirmDialog }
                    }
                }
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
                    slotIndex: 9
                    asynchronous: false
                    sourceComponent: Component { WarningsPage {} }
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
        sourceComponent: Component { SettingsDialogSet { appRoot: root } }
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
