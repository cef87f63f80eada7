import QtQuick
import Korvane
import "AccountVocabulary.js" as Vocabulary

// What the accounts page's sections, cards and dialogs share: the account list and its search,
// the sign-in of the current personal account, the endpoint tools' mappings, the diagnostics and
// the policy being edited, and the operations over `Accounts`, whose three signals it follows
// also while another page is shown. What needs the page's own forms and dialogs it asks for by
// its signals; `AccountsPage`, which is one, answers them.
TabPage {
    id: page


    // The window's confirmation dialog, which asks before an account is deleted.
    required property ConfirmDialog confirm
    property var rows: []
    property var visibleRows: []
    // The cards of visibleRows, each named by its account's id: a reload after the registry's
    // change repaints only the cards whose account changed.
    readonly property KeyedRowModel visibleModel: KeyedRowModel { keyField: "id" }
    readonly property var botRows: rows.filter(function(row) { return !row.is_user_account })
    property var endpointRows: []
    // The active mappings of all contacts; -1 while unknown.
    property int endpointTotal: -1
    // Why the account list or the endpoint list could not be read; empty after a good read.
    property string rowsError: ""
    property string endpointsError: ""
    property string notice: ""
    property string userEventMessage: ""
    property color userEventColor: Theme.primary
    // The account the connection-event banner speaks of; the banner goes when the account does.
    property int userEventAccountId: 0
    property string phoneNumber: ""
    property string accountName: ""
    property string otpCode: ""
    property string userCodeHint: page.codeHint
    property bool codeIsPassword: false
    property int currentUserAccountId: 0
    property bool codeRequested: false
    property bool codeSubmitting: false
    property bool endpointToolsExpanded: false
    property string accountSearch: ""
    property int connectionBusyId: -1
    property int disconnectBusyId: -1
    property int policyAccountId: 0
    property int diagnosticsAccountId: 0
    property var diagnostics: ({})
    property var diagnosticEvents: []
    property string diagnosticEventsError: ""
    // Why the last diagnostics could not be read (also "no such account"); empty after a good read.
    property string diagnosticsError: ""

    readonly property string codeSentNotice: "کد ارسال شد؛ در حال بررسی پاسخ سرور..."
    readonly property string codeHint: "کد تأیید ارسال\u200cشده را وارد کنید."
    readonly property string passwordHint: "رمز عبور دومرحله\u200cای را وارد کنید."
    readonly property bool wide: width >= 900

    // What the forms hold that the operations read: the endpoint tools' contact id and the
    // personal form's test message.
    property string endpointContactText: ""
    property string testRecipient: ""
    property string testText: ""

    // ---- requests the page answers ----
    signal registrationCleared()
    signal codeFieldCleared()
    signal codeFocusRequested()
    signal diagnosticsDialogRequested()
    signal policyDialogRequested(var policy)

    function requestCodeFocus() { codeFocusRequested() }

    // ---- vocabulary ----
    function statusText(status) { return Vocabulary.statusText(status) }
    function transportText(state) { return Vocabulary.transportText(state) }
    function authText(state) { return Vocabulary.authText(state) }
    function healthText(state) { return Vocabulary.healthText(state) }
    function faNumber(value) { return Vocabulary.faNumber(value) }
    function statusColor(status) {
        switch (Vocabulary.statusTone(status)) {
        case "success": return Theme.success
        case "danger": return Theme.danger
        case "warning": return Theme.warning
        default: return Theme.textMuted
        }
    }

    function rowOf(accountId) {
        const id = Number(accountId)
        for (let i = 0; i < rows.length; ++i)
            if (Number(rows[i].id) === id)
                return rows[i]
        return null
    }

    // ---- list ----
    // Reads the account rows; a failed read keeps the last list and says why.
    function loadRows() {
        const read = Accounts.readAccounts()
        if (!read || !read.ok) {
            rowsError = read && read.error ? read.error : "فهرست اتصال\u200cها خوانده نشد."
            return false
        }
        rowsError = ""
        rows = read.rows
        if (userEventMessage !== "" && userEventAccountId > 0 && !rowOf(userEventAccountId)) {
            userEventMessage = ""
            userEventAccountId = 0
        }
        return true
    }

    function refresh() {
        const loaded = loadRows()
        refreshVisibleRows()
        // Nothing is chosen on a list that could not be read.
        if (loaded)
            syncCurrentUserAccount()
        refreshEndpoints()
    }

    function refreshVisibleRows() {
        visibleRows = Vocabulary.filterRows(rows, accountSearch)
        visibleModel.setRows(visibleRows)
    }

    function syncCurrentUserAccount() {
        let id = Number(Accounts.selectedPersonalAccountId) || 0
        const selected = rowOf(id)
        if (!selected || !selected.is_user_account) {
            id = 0
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].is_user_account) {
                    id = Number(rows[i].id)
                    break
                }
            }
            if (id > 0)
                Accounts.selectPersonalAccount(id)
        }
        // A reconnect started here on another account than the inbox's keeps that account in
        // front of the code form until its sign-in settles; the inbox keeps its own choice.
        const current = rowOf(currentUserAccountId)
        const signingIn = !!current && current.is_user_account === true
                          && (currentUserAccountId === connectionBusyId || current.status === "awaiting_code")
        if (id !== currentUserAccountId && !signingIn) {
            currentUserAccountId = id
            codeRequested = false
            codeSubmitting = false
            clearUserAccountCodeField()
        }
        const row = rowOf(currentUserAccountId)
        if (!row)
            return
        const status = String(row.status || "")
        if (status === "awaiting_code") {
            codeRequested = true
            codeSubmitting = false
            codeIsPassword = row.auth_step === "password"
            userCodeHint = Vocabulary.signInPrompt(row.auth_step, row.auth_hint, "")
        } else if (["verified", "error", "credential_error", "configured", "stopping"].indexOf(status) >= 0) {
            codeRequested = false
            codeSubmitting = false
        }
    }

    // The contact id of the endpoint tools: 0 for an empty field, NaN for text that is no number.
    function endpointContactId() {
        const text = endpointContactText.trim()
        if (text === "")
            return 0
        return /^[0-9]+$/.test(text) ? Number(text) : NaN
    }

    function refreshEndpoints() {
        const total = Accounts.contactEndpointCount()
        endpointTotal = total && total.ok ? Number(total.count) : -1
        const contactId = endpointContactId()
        if (!(contactId > 0)) {
            endpointRows = []
            endpointsError = ""
            return
        }
        const read = Accounts.readContactEndpoints(contactId)
        if (!read || !read.ok) {
            endpointsError = read && read.error ? read.error : "تخصیص\u200cها خوانده نشد."
            return
        }
        endpointsError = ""
        endpointRows = read.rows
    }

    function selectedCampaignName() {
        const id = Number(Accounts.selectedCampaignAccountId)
        for (let i = 0; i < botRows.length; ++i)
            if (Number(botRows[i].id) === id)
                return botRows[i].name ? String(botRows[i].name) : "ربات انتخاب\u200cشده"
        return "انتخاب نشده"
    }

    function currentUserConnected() {
        const row = rowOf(currentUserAccountId)
        return !!row && !!row.is_user_account && row.status === "verified"
    }

    // ---- sign-in ----
    function beginUserConnection() {
        const phone = phoneNumber.trim()
        if (phone.length < 8) {
            notice = "شماره تلفن را با کد کشور وارد کنید."
            return
        }
        const name = accountName.trim()
        const saved = Accounts.saveUserAccount(name !== "" ? name : phone, phone)
        if (!saved || !saved.ok) {
            notice = saved && saved.error ? saved.error : "ساخت حساب انجام نشد."
            return
        }
        currentUserAccountId = Number(saved.id)
        Accounts.selectPersonalAccount(currentUserAccountId)
        codeRequested = false
        codeSubmitting = false
        clearUserAccountCodeField()
        registrationCleared()
        phoneNumber = ""
        accountName = ""
        notice = ""
        if (!Accounts.startUserAccount(currentUserAccountId)) {
            notice = "شروع اتصال انجام نشد؛ وضعیت Bridge و شماره تلفن را بررسی کنید."
            return
        }
        showUserEvent(Theme.primary, "درخواست اتصال ارسال شد. منتظر دریافت کد تأیید باشید.", currentUserAccountId)
    }

    function submitVerificationCode() {
        const code = otpCode.trim()
        if (currentUserAccountId <= 0 || codeSubmitting || code === "")
            return
        codeSubmitting = true
        if (!Accounts.submitUserAccountCode(currentUserAccountId, code)) {
            codeSubmitting = false
            notice = "ارسال کد تأیید ناموفق بود. دوباره تلاش کنید."
            return
        }
        notice = codeSentNotice
    }

    function clearUserAccountCodeField() {
        otpCode = ""
        codeFieldCleared()
    }

    function toggleAutoConnect(accountId, enabled) {
        if (!Accounts.setUserAccountAutoConnect(Number(accountId), enabled)) {
            notice = "ذخیره تنظیم اتصال خودکار انجام نشد."
            refresh()
            return false
        }
        notice = enabled ? "اتصال خودکار فعال شد." : "اتصال خودکار غیرفعال شد."
        return true
    }

    // An account that contacts or campaigns use is kept for their history: the confirmation says
    // so and takes it out of campaign runs instead of promising a deletion that would be refused.
    function requestDeleteAccount(accountId, accountLabel) {
        const id = Number(accountId)
        const usage = Accounts.accountUsage(id)
        if (!usage || !usage.ok) {
            page.notice = usage && usage.error ? usage.error : "حذف اتصال انجام نشد."
            return
        }
        if (usage.inUse) {
            page.confirm.ask("اتصال «" + accountLabel + "» در سوابق مخاطبان یا کمپین\u200cها استفاده شده است؛ برای حفظ "
                             + "تاریخچه حذف نمی\u200cشود و از اجرای کمپین\u200cها کنار گذاشته می\u200cشود. آیا ادامه می\u200cدهید؟",
                             "کنار گذاشتن اتصال", Theme.warning, function() {
                const kept = Accounts.keepAccountForHistory(id)
                page.notice = kept && kept.ok
                        ? "اتصال برای حفظ تاریخچه نگه داشته شد و در اجرای کمپین\u200cها به کار نمی\u200cرود."
                        : (kept && kept.error ? kept.error : "کنار گذاشتن اتصال انجام نشد.")
                page.refresh()
            })
            return
        }
        page.confirm.ask("اتصال «" + accountLabel + "» و اطلاعات مرتبط با آن حذف می\u200cشود. آیا ادامه می\u200cدهید؟",
                         "حذف اتصال", Theme.danger, function() {
            if (!Accounts.deleteAccount(id)) {
                page.notice = "حذف اتصال انجام نشد."
                return
            }
            page.notice = "اتصال حذف شد."
            if (id === page.currentUserAccountId) {
                page.currentUserAccountId = 0
                page.codeRequested = false
                page.codeSubmitting = false
            }
            page.refresh()
        }, true)
    }

    function sendTestMessage() {
        const target = testRecipient.trim()
        const text = testText.trim()
        if (target === "" || text === "") {
            notice = "شناسه گیرنده و متن پیام را وارد کنید."
            return
        }
        notice = Accounts.sendUserAccountMessage(currentUserAccountId, target, text)
                 ? "درخواست ارسال پیام ثبت شد." : "ارسال پیام انجام نشد."
    }

    // ---- card operations ----
    function selectCampaignAccount(accountId) {
        const pool = Number(accountId) === 0
        if (!Accounts.selectCampaignAccount(Number(accountId))) {
            notice = pool ? "فعال\u200cسازی استخر اتصالات انجام نشد." : "انتخاب این ربات انجام نشد."
            return
        }
        notice = pool ? "استخر اتصالات برای کمپین فعال شد." : "ربات کمپین به\u200cروزرسانی شد."
    }

    function verifyBot(accountId) {
        connectionBusyId = Number(accountId)
        notice = "در حال بررسی دسترسی ربات..."
        if (!Accounts.verifyBotAccount(Number(accountId))) {
            connectionBusyId = -1
            notice = "بررسی اتصال ربات آغاز نشد."
        }
    }

    function saveBot(name, token) {
        const saved = Accounts.saveBotAccount(0, name.trim() !== "" ? name.trim() : "ربات جدید", token.trim())
        if (!saved || !saved.ok) {
            notice = saved && saved.error ? saved.error : "ثبت ربات ناموفق بود."
            return false
        }
        notice = saved.message ? String(saved.message) : "ربات ثبت شد."
        connectionBusyId = Number(saved.id)
        if (!Accounts.verifyBotAccount(Number(saved.id))) {
            connectionBusyId = -1
            notice = "بررسی اتصال ربات آغاز نشد."
        }
        return true
    }

    function selectInboxAccount(accountId) {
        const id = Number(accountId)
        if (!Accounts.selectPersonalAccount(id)) {
            notice = "انتخاب حساب شخصی انجام نشد."
            return
        }
        const row = rowOf(id)
        currentUserAccountId = id
        codeRequested = !!row && row.status === "awaiting_code"
        codeSubmitting = false
        notice = "حساب برای صندوق ورودی انتخاب شد؛ این دکمه اتصال شبکه را آغاز نمی\u200cکند."
        refresh()
    }

    function reconnectAccount(accountId) {
        const id = Number(accountId)
        if (id === connectionBusyId)
            return
        connectionBusyId = id
        currentUserAccountId = id
        codeRequested = false
        codeSubmitting = false
        clearUserAccountCodeField()
        if (!Accounts.reconnectUserAccount(id)) {
            connectionBusyId = -1
            notice = "بازنشانی اتصال انجام نشد؛ وضعیت حساب و Bridge را بررسی کنید."
            return
        }
        notice = "درخواست اتصال مجدد ارسال شد."
        showUserEvent(userEventColor, notice, id)
    }

    function disconnectAccount(accountId) {
        const id = Number(accountId)
        if (id === disconnectBusyId)
            return
        disconnectBusyId = id
        if (!Accounts.stopUserAccount(id)) {
            disconnectBusyId = -1
            notice = "قطع اتصال انجام نشد."
            return
        }
        notice = "درخواست قطع اتصال ارسال شد."
    }

    function saveEndpoint(botIndex, chatId) {
        const contactId = endpointContactId()
        if (!(contactId > 0)) {
            notice = "شناسه مخاطب معتبر وارد کنید."
            return false
        }
        const bot = botIndex >= 0 && botIndex < botRows.length ? botRows[botIndex] : null
        const saved = bot ? Accounts.setContactEndpoint(contactId, Number(bot.id), chatId.trim()) : null
        if (!saved || !saved.ok) {
            notice = saved && saved.error ? saved.error : "ذخیره تخصیص انجام نشد."
            return false
        }
        notice = "تخصیص ذخیره شد."
        refreshEndpoints()
        return true
    }

    function loadEndpoints() {
        if (!(endpointContactId() > 0)) {
            notice = "شناسه مخاطب معتبر وارد کنید."
            return
        }
        refreshEndpoints()
    }

    function removeEndpoint(endpointId) {
        notice = Accounts.removeContactEndpoint(Number(endpointId)) ? "تخصیص حذف شد." : "حذف تخصیص انجام نشد."
    }

    // ---- events ----
    function handleUserAccountEvent(accountId, eventType, payload) {
        const data = payload || {}
        const details = data.message ? String(data.message) : data.error ? String(data.error) : ""
        const id = Number(accountId)
        const settling = ["code_required", "two_factor_required", "login_success", "connection_stable",
                          "already_connected", "login_error", "connection_error", "error", "stopped",
                          "stop_timeout"]
        // The submission's notice speaks of a wait that is over once the service answered.
        if (id === currentUserAccountId && notice === codeSentNotice
                && (eventType === "code_submitted" || settling.indexOf(eventType) >= 0))
            notice = ""
        if (settling.indexOf(eventType) >= 0)
            connectionBusyId = -1
        if (eventType === "stopped" && id === disconnectBusyId)
            disconnectBusyId = -1
        if (id === currentUserAccountId) {
            switch (eventType) {
            case "code_required":
                codeRequested = true
                codeSubmitting = false
                codeIsPassword = data.step ? data.step === "password" : Vocabulary.hintAsksPassword(data.hint)
                userCodeHint = Vocabulary.signInPrompt(data.step, data.hint, data.passwordHint)
                Qt.callLater(requestCodeFocus)
                showUserEvent(Theme.warning, details !== "" ? details : userCodeHint, id)
                break
            case "two_factor_required":
                codeRequested = true
                codeSubmitting = false
                userCodeHint = Vocabulary.signInPrompt("password", data.hint, data.passwordHint)
                codeIsPassword = true
                Qt.callLater(requestCodeFocus)
                showUserEvent(Theme.warning, details !== "" ? details : userCodeHint, id)
                break
            case "code_submitted":
                codeRequested = false
                codeSubmitting = false
                clearUserAccountCodeField()
                showUserEvent(Theme.primary, details !== "" ? details : "کد دریافت شد؛ در حال تکمیل اتصال...", id)
                break
            case "login_success":
                codeRequested = false
                codeSubmitting = false
                showUserEvent(Theme.success, details !== "" ? details : "حساب با موفقیت متصل شد؛ در حال پایدارسازی اتصال...", id)
                break
            case "connection_stable":
                codeRequested = false
                codeSubmitting = false
                showUserEvent(Theme.success, details !== "" ? details : "اتصال حساب پایدار شد.", id)
                refresh()
                break
            case "stopped":
                // The operator's own disconnect is no failure: said plainly, not in red.
                if (String(data.code || "") === "" && details === "") {
                    codeRequested = false
                    codeSubmitting = false
                    showUserEvent(Theme.primary, "اتصال حساب قطع شد.", id)
                    break
                }
                // fall through: a stop with an error is told as one
            case "connection_error":
            case "login_error":
            case "error":
            case "stop_timeout":
                codeRequested = false
                codeSubmitting = false
                // The library's own words stay in the connection history of the details dialog.
                showUserEvent(Theme.danger, details !== "" ? Vocabulary.failureText(data.code, details)
                                                           : "اتصال با خطا روبه\u200cرو شد.", id)
                break
            case "send_success":
                showUserEvent(Theme.success, details !== "" ? details : "پیام ارسال شد.", id)
                break
            case "send_error":
                showUserEvent(Theme.danger, details !== "" ? Vocabulary.failureText(data.code, details, "ارسال پیام ناموفق بود.")
                                                           : "ارسال پیام ناموفق بود.", id)
                break
            case "message":
                // The operator's own message (sent here or from another device) is nothing new.
                if (String(data.direction || "") !== "outgoing")
                    showUserEvent(Theme.success, "پیام جدید دریافت شد.", id)
                break
            default: {
                // The event's own name and words stay in the connection history of the details dialog.
                const shown = Vocabulary.otherEventText(eventType, details)
                if (shown !== "")
                    showUserEvent(Theme.primary, shown, id)
                break
            }
            }
        }
        refresh()
    }

    function showUserEvent(colour, text, accountId) {
        userEventColor = colour
        userEventMessage = text
        userEventAccountId = Number(accountId) || 0
    }

    // The event closed by the operator; a notice that only repeated it goes with it.
    function closeUserEvent() {
        if (notice === userEventMessage)
            notice = ""
        userEventMessage = ""
    }

    // ---- dialogs ----
    function openConnectionDiagnostics(accountId) {
        diagnosticsAccountId = Number(accountId)
        refreshConnectionDiagnostics()
        diagnosticsDialogRequested()
    }

    function refreshConnectionDiagnostics() {
        if (diagnosticsAccountId <= 0)
            return
        const result = Accounts.userConnectionDiagnostics(diagnosticsAccountId)
        diagnostics = result && result.ok ? result : ({})
        diagnosticsError = result && result.ok ? "" : (result && result.error ? String(result.error) : "وضعیت اتصال خوانده نشد.")
        const events = Accounts.readUserConnectionEvents(diagnosticsAccountId, 40)
        if (!events || !events.ok) {
            diagnosticEvents = []
            diagnosticEventsError = events && events.error ? events.error : "تاریخچه اتصال خوانده نشد."
            return
        }
        diagnosticEventsError = ""
        diagnosticEvents = events.rows
    }

    function openPolicyDialogForAccount(accountId) {
        policyAccountId = Number(accountId)
        const policy = Accounts.accountPolicy(policyAccountId)
        if (!policy || !policy.ok) {
            notice = policy && policy.error ? policy.error : "بارگذاری سیاست ارسال ناموفق بود."
            return
        }
        policyDialogRequested(policy)
    }

    function savePolicy(values) {
        const saved = Accounts.saveAccountPolicy(policyAccountId, values.daily, values.campaign, values.minDelay,
                                                 values.restAfter, values.restDuration, values.from, values.to,
                                                 values.enabled, values.rateMax, values.rateCooldown,
                                                 values.routeCooldown)
        if (!saved || !saved.ok) {
            notice = saved && saved.error ? saved.error : "ذخیره سیاست ارسال ناموفق بود."
            return notice
        }
        notice = "سیاست ارسال اتصال به\u200cروزرسانی شد."
        refresh()
        return ""
    }

    onAccountSearchChanged: refreshVisibleRows()
    Component.onCompleted: refresh()

    Connections {
        target: Accounts

        function onDataChanged() {
            const loaded = page.loadRows()
            page.refreshVisibleRows()
            if (loaded) {
                page.syncCurrentUserAccount()
                if (page.disconnectBusyId > 0) {
                    const row = page.rowOf(page.disconnectBusyId)
                    if (!row || (row.status !== "verified" && row.status !== "stopping"))
                        page.disconnectBusyId = -1
                }
            }
            page.refreshEndpoints()
        }

        function onVerificationFinished(accountId, success, message) {
            page.connectionBusyId = -1
            page.notice = success ? "ربات با موفقیت تأیید شد." : (message !== "" ? message : "تأیید ربات ناموفق بود.")
            page.showUserEvent(success ? Theme.success : Theme.danger, page.notice, accountId)
            page.refresh()
        }

        function onUserAccountEvent(accountId, eventType, data) {
            page.handleUserAccountEvent(accountId, eventType, data)
        }
    }
}
