import QtQuick
import Korvane
import "utils/Validation.js" as Validation

// The group administration's logic: it reads the loaded group's settings, locks and lists
// from the database and carries out the writes. It holds what the page shows (the settings as
// the controls take them, the lists, the status line); the page and its dialogs bind to it and
// call it, it never reaches into a control.
//
// Every write goes to the loaded group (SelectedGroup.adminChatId), and only while the page's
// group field (SelectedGroup.adminFieldText) still names it: an id typed or captured since the
// load is not written to until the operator loads it. A save is reported as done only when the
// database says so.
QtObject {
    id: admin

    // A load is scheduled or running (the window's overlay shows meanwhile).
    property bool loading: false
    // The controls are being set from a load: a switch changed meanwhile writes nothing.
    property bool filling: false
    // The status line of the page.
    property string statusText: "شناسه گروه را وارد کنید."
    property color statusColor: Theme.textSecondary
    // The loaded group's settings as the controls show them (defaults in place of missing
    // values) and its locks (name -> on); both replaced by every load, then loaded() follows.
    property var settings: ({})
    property var locks: ({})
    property bool hasSettings: false
    // The loaded group's exempt members and its running giveaway and quiz (null when none).
    property var exemptList: []
    property var activeGiveaway: null
    property var activeQuiz: null
    property ListModel auditModel: ListModel {}
    property ListModel scheduledModel: ListModel {}
    property ListModel autoRespModel: ListModel {}
    property ListModel customCmdModel: ListModel {}
    property ListModel requiredChannelsModel: ListModel {}

    // A load has begun to replace what the page shows.
    signal loadStarted()
    // settings and locks hold a newly loaded group: the controls take them.
    signal loaded()

    // The locks with a switch, from the database's lock table.
    readonly property var lockSwitches: DB.lockSwitches()
    readonly property var lockNames: lockSwitches.map(function(lock) { return lock.name })

    // The database's last failure text, caught while a write runs.
    property string _lastDatabaseError: ""
    property Connections _databaseErrors: Connections {
        target: DB
        function onErrorOccurred(message) { admin._lastDatabaseError = String(message) }
    }

    // Separates a load request from the fill, so that the overlay is painted first.
    property Timer _loadTimer: Timer {
        interval: 40
        repeat: false
        onTriggered: admin._runScheduledLoad()
    }

    // The bot's contest events of the loaded group show at once.
    property Connections _contestEvents: Connections {
        target: BotSession.handler
        function onGiveawayDrawn(giveawayId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                admin.loadActiveGiveaway()
        }
        // The card's participant count follows the joins.
        function onGiveawayJoined(giveawayId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                admin.loadActiveGiveaway()
        }
        function onQuizAnswered(quizId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                admin.loadActiveQuiz()
        }
        function onQuizExpired(quizId, chatId) {
            if (chatId === SelectedGroup.adminChatId)
                admin.loadActiveQuiz()
        }
    }

    function _toast() {
        return Toasts
    }

    function _fieldText() {
        return Validation.normalizeChatId(SelectedGroup.adminFieldText)
    }

    function setStatus(text, color) {
        statusText = text
        statusColor = color === undefined ? Theme.textSecondary : color
    }

    // ---- Writes --------------------------------------------------------------------------------

    // Why a write to the loaded group cannot happen now; empty when it can.
    function writeBlocker() {
        const loaded = String(SelectedGroup.adminChatId)
        if (loaded === "")
            return "ابتدا شناسه گروه را وارد و «بارگذاری» را بزنید"
        if (_fieldText() !== loaded)
            return "شناسه گروه تغییر کرده است؛ ابتدا «بارگذاری» را بزنید (گروه بارگذاری‌شده: " + loaded + ")"
        return ""
    }

    // Runs one database write and answers {ok, error}; error names the database's reason.
    function runWrite(write) {
        _lastDatabaseError = ""
        let ok = false
        try {
            const answer = write()
            ok = typeof answer === "number" ? answer > 0 : answer === true
        } catch (e) {
            console.error("[GroupAdmin] write failed:", e)
            _lastDatabaseError = String(e)
        }
        return { ok: ok, error: ok ? "" : (_lastDatabaseError !== "" ? _lastDatabaseError : "پایگاه داده تغییر را نپذیرفت") }
    }

    // Stores [setting, value] pairs in this order for the loaded group; the first refusal
    // stops the rest. Answers {ok, error}.
    function saveSettings(pairs) {
        const blocker = writeBlocker()
        if (blocker !== "")
            return { ok: false, error: blocker }
        const chatId = String(SelectedGroup.adminChatId)
        for (let i = 0; i < pairs.length; ++i) {
            const result = runWrite(_settingWrite(chatId, pairs[i][0], pairs[i][1]))
            if (!result.ok)
                return result
        }
        return { ok: true, error: "" }
    }

    // The writes for runWrite are made here, not in the loops that run them: on Qt 6.4 a closure
    // over a loop body's constants makes a block context that a garbage collection can meet
    // half made.
    function _settingWrite(chatId, field, value) {
        return function() { return DB.updateGroupSetting(chatId, field, value) }
    }

    function _lockWrite(chatId, name, enabled) {
        return function() { return DB.setLock(chatId, name, enabled) }
    }

    // Tells the operator how a save ended: the success text in the status label or as a
    // success toast, a refusal as an error toast with its reason.
    function report(result, successText, inStatusLabel) {
        if (result.ok) {
            if (successText === undefined || successText === "")
                return true
            if (inStatusLabel)
                setStatus(successText)
            else
                _toast().success(successText)
            return true
        }
        const text = "ذخیره نشد: " + result.error
        if (inStatusLabel)
            setStatus(text, Theme.dangerText)
        _toast().error(text)
        return false
    }

    function saveAndReport(pairs, successText, inStatusLabel) {
        return report(saveSettings(pairs), successText, inStatusLabel === true)
    }

    // A lock switch changed by the operator to `wanted`: stores the lock when it differs from
    // the stored one and writes its audit row. False when the switch has to go back.
    function applyLockSwitch(key, label, wanted) {
        if (filling)
            return true
        wanted = wanted === true
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return false
        }
        const chatId = String(SelectedGroup.adminChatId)
        const stored = DB.getAllLocks(chatId)["lock_" + key] === true
        if (stored === wanted)
            return true
        const result = runWrite(function() { return DB.setLock(chatId, key, wanted) })
        if (!result.ok) {
            _toast().error("قفل «" + label + "» ذخیره نشد: " + result.error)
            return false
        }
        const audit = runWrite(function() {
            return DB.addAuditLog(chatId, "lock_change", "", label, wanted ? "فعال شد" : "غیرفعال شد", "app")
        })
        if (!audit.ok)
            _toast().warning("قفل ذخیره شد اما ثبت آن در لاگ عملیات انجام نشد: " + audit.error)
        return true
    }

    function setAllLocks(enabled) {
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const failed = []
        let reason = ""
        for (let i = 0; i < lockNames.length; ++i) {
            const name = lockNames[i]
            const result = runWrite(_lockWrite(chatId, name, enabled === true))
            if (!result.ok) {
                failed.push(name)
                reason = result.error
            }
        }
        loadAdminSettings()
        if (failed.length === 0) {
            setStatus(enabled ? " همه قفل‌ها فعال شد." : " همه باز شد.")
        } else {
            setStatus(" " + failed.length + " قفل ذخیره نشد: " + reason, Theme.dangerText)
            _toast().error("همه قفل‌ها ذخیره نشد: " + reason)
        }
    }

    // ---- Loading --------------------------------------------------------------------------------

    function loadAdminSettings() {
        if (loading)
            return
        const id = _fieldText()
        if (id === "") {
            _toast().warning("ابتدا شناسه گروه را وارد کنید")
            return
        }
        if (!Validation.isValidChatId(id)) {
            _toast().error("شناسه گروه نامعتبر است (باید با g0 شروع شود)")
            return
        }
        loading = true
        _loadTimer.restart()
    }

    function _runScheduledLoad() {
        try {
            doLoadAdminSettings()
        } catch (e) {
            console.error("[loadAdminSettings]", e)
            _toast().error("خطا در بارگذاری تنظیمات" + (e && e.message ? ": " + e.message : ""))
        }
        loading = false
    }

    function _number(group, key, fallback, zeroMeansMissing) {
        const value = group[key]
        if (value === undefined || value === null || value === "")
            return fallback
        const n = Number(value)
        if (isNaN(n) || (zeroMeansMissing && n === 0))
            return fallback
        return n
    }

    function _text(group, key) {
        const value = group[key]
        return value === undefined || value === null ? "" : String(value)
    }

    function _indexOf(values, value) {
        const at = values.indexOf(String(value))
        return at < 0 ? 0 : at
    }

    // Stored 1 means on.
    function _on(group, key) {
        return Number(group[key]) === 1
    }

    // Unset means on.
    function _notOff(group, key) {
        const value = group[key]
        return value === undefined || value === null || Number(value) !== 0
    }

    // A group's stored row as the controls show it: defaults in place of missing values.
    function _settingsOf(g) {
        return {
            rules: _text(g, "rules"),
            warnLimit: _number(g, "warn_limit", 3, true),
            forceJoinEnabled: _on(g, "force_join_enabled"),
            forceJoinText: _text(g, "force_join_text"),
            welcomeEnabled: _on(g, "welcome_enabled"),
            welcomeText: _text(g, "welcome_text"),
            goodbyeEnabled: _on(g, "goodbye_enabled"),
            goodbyeText: _text(g, "goodbye_text"),
            nightModeEnabled: _on(g, "night_mode_enabled"),
            nightStart: _number(g, "night_start_hour", 0, false),
            nightEnd: _number(g, "night_end_hour", 8, false),
            duplicateEnabled: _on(g, "duplicate_enabled"),
            duplicateCount: _number(g, "duplicate_count", 3, true),
            duplicateWindow: _number(g, "duplicate_window", 10, true),
            suspiciousEnabled: _on(g, "suspicious_enabled"),
            suspiciousCount: _number(g, "suspicious_count", 10, true),
            suspiciousWindow: _number(g, "suspicious_window", 10, true),
            antifloodEnabled: _on(g, "antiflood_enabled"),
            antifloodMax: _number(g, "antiflood_max", 5, true),
            antifloodWindow: _number(g, "antiflood_window", 3, true),
            antifloodMuteMinutes: Math.max(1, Math.round(_number(g, "antiflood_mute_duration", 600, true) / 60)),
            antifloodActionIndex: _indexOf(["warn_then_mute", "mute", "warn"], _text(g, "antiflood_action")),
            antiforwardEnabled: _on(g, "antiforward_enabled"),
            antilinkEnabled: _on(g, "antilink_enabled"),
            antilinkActionIndex: _indexOf(["delete_warn", "delete_only", "mute"], _text(g, "antilink_action")),
            exemptAdmins: _notOff(g, "exempt_admins"),
            dailyReportEnabled: _on(g, "daily_report_enabled"),
            dailyReportHour: _number(g, "daily_report_hour", 21, false),
            dailyReportMinute: _number(g, "daily_report_minute", 0, false),
            xpEnabled: _notOff(g, "xp_enabled"),
            xpPerMessage: _number(g, "xp_per_message", 5, true),
            xpCooldown: _number(g, "xp_cooldown", 60, true),
            checkinEnabled: _notOff(g, "checkin_enabled"),
            checkinBaseXp: _number(g, "checkin_base_xp", 100, true)
        }
    }

    // No closure in here captures a constant of the try block: on Qt 6.4 the block's context,
    // made by the compiled function (from its fourth call on), could meet a garbage collection
    // half made, and the window crashed in the next load.
    function doLoadAdminSettings() {
        const id = _fieldText()
        if (id === "")
            return
        SelectedGroup.adminChatId = id
        try {
            loadStarted()
            hasSettings = false
            auditModel.clear()
            scheduledModel.clear()
            autoRespModel.clear()
            customCmdModel.clear()
            requiredChannelsModel.clear()
            exemptList = []
            if (!DB.ensureGroupExists(id))
                throw new Error("گروه در پایگاه داده ثبت نشد")
            const g = DB.getGroup(id)
            // A read that failed is not a group with default settings: nothing is shown and
            // nothing can be written until a load succeeds.
            if (g.chat_id === undefined)
                throw new Error("تنظیمات گروه از پایگاه داده خوانده نشد")
            const stored = DB.getAllLocks(id)
            const lockStates = {}
            for (let i = 0; i < lockNames.length; ++i)
                lockStates[lockNames[i]] = stored["lock_" + lockNames[i]] === true
            const values = _settingsOf(g)
            loadRequiredChannels()
            loadScheduledMessages()
            loadActiveGiveaway()
            loadActiveQuiz()
            loadAuditLogs()
            loadAutoResponses()
            loadCustomCommands()
            loadExemptList()
            settings = values
            locks = lockStates
            hasSettings = true
            filling = true
            try {
                loaded()
            } finally {
                filling = false
            }
            setStatus(" تنظیمات بارگذاری شد.")
        } catch (e) {
            // Nothing of a half-filled page may be written back.
            SelectedGroup.adminChatId = ""
            setStatus(" بارگذاری انجام نشد: " + (e && e.message ? e.message : String(e)), Theme.dangerText)
            throw e
        }
    }

    // ---- Lists ----------------------------------------------------------------------------------

    function _fill(model, rows) {
        model.clear()
        if (String(SelectedGroup.adminChatId) === "")
            return
        const list = rows()
        for (let i = 0; i < list.length; ++i)
            model.append(list[i])
    }

    function loadRequiredChannels() {
        _fill(admin.requiredChannelsModel, function() { return DB.getRequiredChannels(SelectedGroup.adminChatId) })
    }

    function loadAutoResponses() {
        _fill(admin.autoRespModel, function() { return DB.getAutoResponses(SelectedGroup.adminChatId) })
    }

    function loadCustomCommands() {
        _fill(admin.customCmdModel, function() { return DB.getCustomCommands(SelectedGroup.adminChatId) })
    }

    function loadScheduledMessages() {
        _fill(admin.scheduledModel, function() { return DB.getScheduledMessages(SelectedGroup.adminChatId) })
    }

    function loadAuditLogs() {
        _fill(admin.auditModel, function() { return DB.getAuditLogs(SelectedGroup.adminChatId, 200) })
    }

    function _loadActive(read) {
        const chatId = String(SelectedGroup.adminChatId).trim()
        let row = null
        if (chatId !== "") {
            const answer = read(chatId)
            if (answer && answer.id !== undefined && answer.id !== null)
                row = answer
        }
        return row
    }

    function loadActiveGiveaway() {
        activeGiveaway = _loadActive(function(chatId) { return DB.getActiveGiveaway(chatId) })
    }

    function loadActiveQuiz() {
        activeQuiz = _loadActive(function(chatId) { return DB.getActiveQuiz(chatId) })
    }

    function formatRemaining(endsAt) {
        const remaining = Number(endsAt) - Math.floor(Date.now() / 1000)
        if (!(remaining > 0))
            return "به پایان رسیده"
        const hours = Math.floor(remaining / 3600)
        const minutes = Math.floor((remaining % 3600) / 60)
        return hours > 0 ? hours + " ساعت و " + minutes + " دقیقه" : minutes + " دقیقه"
    }

    // ---- Exempt members --------------------------------------------------------------------------

    // The loaded group's exempt members (the field may already name another group).
    function loadExemptList() {
        const chatId = String(SelectedGroup.adminChatId)
        if (chatId === "") {
            exemptList = []
            return
        }
        const rows = DB.getMembersByRole(chatId, "exempt")
        const list = []
        for (let i = 0; i < rows.length; ++i) {
            const userId = rows[i].user_id === undefined || rows[i].user_id === null ? "" : String(rows[i].user_id)
            if (userId === "")
                continue
            const user = DB.getUser(userId)
            const first = _text(user, "first_name")
            const full = (first + " " + _text(user, "last_name")).trim()
            const username = _text(user, "username")
            list.push({ user_id: userId, first_name: first !== "" ? first : userId,
                        display_name: full !== "" ? full : (username !== "" ? username : userId),
                        username: username, avatar_url: _text(user, "avatar_url") })
        }
        exemptList = list
    }

    // Makes a user exempt in the loaded group; true when it was stored (the field may clear).
    function addExempt(typed) {
        const userId = String(typed === undefined || typed === null ? "" : typed).trim()
        if (String(SelectedGroup.adminChatId) === "" || userId === "")
            return false
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return false
        }
        const chatId = String(SelectedGroup.adminChatId)
        const result = runWrite(function() {
            return DB.ensureUserExists(userId) && DB.setMemberRole(chatId, userId, "exempt")
        })
        if (!report(result, " ویژه: " + userId, true))
            return false
        loadExemptList()
        return true
    }

    function removeExempt(typed) {
        const userId = String(typed === undefined || typed === null ? "" : typed).trim()
        if (String(SelectedGroup.adminChatId) === "" || userId === "")
            return false
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return false
        }
        const chatId = String(SelectedGroup.adminChatId)
        const result = runWrite(function() { return DB.removeMemberRole(chatId, userId, "exempt") })
        if (!result.ok && result.error === "پایگاه داده تغییر را نپذیرفت")
            result.error = "کاربر " + userId + " در این گروه کاربر ویژه نیست"
        if (!report(result, " حذف شد.", true))
            return false
        loadExemptList()
        return true
    }
}
