import QtQuick
import Korvane
import "utils/Validation.js" as Validation
import "utils/PersianDigits.js" as PersianDigits

// The window's side of the group administration page: it fills the page from the database,
// keeps the registry of its lock switches, refills its lists and carries out the writes that
// touch several controls. The window forwards its functions here; the page reaches it only
// through the window.
//
// Every write goes to the loaded group (the window's adminChatId), and only while the page's
// group field still names it: an id typed or captured since the load is not written to until
// the operator loads it. A save is reported as done only when the database says so.
QtObject {
    id: admin

    property var appRoot

    // Two parallel arrays: entry i of the second is the switch registered for lock name i.
    // Both are replaced on every change, never mutated in place.
    property var lockSwitchKeys: []
    property var lockSwitchObjects: []
    readonly property var lockNames: ["link", "english", "phone", "hashtag", "emoji", "mention", "number",
        "code", "photo", "video", "music", "voice", "gif", "file", "sticker", "poll", "forward", "edit", "reply"]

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

    function _toast() {
        return Toasts
    }

    function _fieldText() {
        return Validation.normalizeChatId(appRoot.exported_adminChatIdField.text)
    }

    function setStatus(text, color) {
        const label = appRoot.exported_adminStatusLabel
        label.text = text
        label.color = color === undefined ? Theme.textSecondary : color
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
            const field = pairs[i][0]
            const value = pairs[i][1]
            const result = runWrite(function() { return DB.updateGroupSetting(chatId, field, value) })
            if (!result.ok)
                return result
        }
        return { ok: true, error: "" }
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

    // A lock switch changed by the operator: stores the lock when it differs from the stored
    // one and writes its audit row; a refused write puts the switch back.
    function applyLockSwitch(key, label, sw) {
        if (appRoot.loadingLocks)
            return
        const wanted = sw.checked === true
        const blocker = writeBlocker()
        if (blocker !== "") {
            sw.checked = !wanted
            _toast().warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const stored = DB.getAllLocks(chatId)["lock_" + key] === true
        if (stored === wanted)
            return
        const result = runWrite(function() { return DB.setLock(chatId, key, wanted) })
        if (!result.ok) {
            sw.checked = !wanted
            _toast().error("قفل «" + label + "» ذخیره نشد: " + result.error)
            return
        }
        const audit = runWrite(function() {
            return DB.addAuditLog(chatId, "lock_change", "", label, wanted ? "فعال شد" : "غیرفعال شد", "app")
        })
        if (!audit.ok)
            _toast().warning("قفل ذخیره شد اما ثبت آن در لاگ عملیات انجام نشد: " + audit.error)
    }

    // ---- Lock registry --------------------------------------------------------------------------

    function registerLock(key, sw) {
        if (key === undefined || key === null || String(key) === "" || !sw)
            return
        const keys = lockSwitchKeys.slice()
        const objects = lockSwitchObjects.slice()
        const at = keys.indexOf(String(key))
        if (at >= 0) {
            objects[at] = sw
        } else {
            keys.push(String(key))
            objects.push(sw)
        }
        lockSwitchKeys = keys
        lockSwitchObjects = objects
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
            const result = runWrite(function() { return DB.setLock(chatId, name, enabled === true) })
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
        if (appRoot.loadingAdmin)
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
        appRoot.loadingAdmin = true
        _loadTimer.restart()
    }

    function _runScheduledLoad() {
        try {
            doLoadAdminSettings()
        } catch (e) {
            console.error("[loadAdminSettings]", e)
            _toast().error("خطا در بارگذاری تنظیمات" + (e && e.message ? ": " + e.message : ""))
        }
        appRoot.loadingAdmin = false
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

    function doLoadAdminSettings() {
        const id = _fieldText()
        if (id === "")
            return
        const r = appRoot
        SelectedGroup.adminChatId = id
        r.loadingLocks = true
        try {
            r.dashStats = { totalMessages: 0, todayMessages: 0, activeMembers: 0, exemptMembers: 0,
                            recentWarnings: 0, activeLocks: 0, hasData: false }
            r.dashChartData = []
            r.exported_auditModel.clear()
            r.exported_scheduledModel.clear()
            r.exported_autoRespModel.clear()
            r.exported_customCmdModel.clear()
            r.exported_requiredChannelsModel.clear()
            r.exemptList = []
            if (!DB.ensureGroupExists(id))
                throw new Error("گروه در پایگاه داده ثبت نشد")
            const g = DB.getGroup(id)
            // A read that failed is not a group with default settings: nothing is shown and
            // nothing can be written until a load succeeds.
            if (g.chat_id === undefined)
                throw new Error("تنظیمات گروه از پایگاه داده خوانده نشد")
            const locks = DB.getAllLocks(id)
            for (let i = 0; i < lockSwitchKeys.length; ++i)
                lockSwitchObjects[i].checked = locks["lock_" + lockSwitchKeys[i]] === true

            r.exported_rulesArea.text = _text(g, "rules")
            r.exported_warnLimitSpin.value = _number(g, "warn_limit", 3, true)
            r.exported_forceJoinSwitch.checked = Number(g.force_join_enabled) === 1
            r.exported_forceJoinTextArea.text = _text(g, "force_join_text")
            loadRequiredChannels()
            r.exported_welcomeSwitch.checked = Number(g.welcome_enabled) === 1
            r.exported_welcomeTextArea.text = _text(g, "welcome_text")
            r.exported_goodbyeSwitch.checked = Number(g.goodbye_enabled) === 1
            r.exported_goodbyeTextArea.text = _text(g, "goodbye_text")
            r.exported_nightModeSwitch.checked = Number(g.night_mode_enabled) === 1
            r.exported_nightStartSpin.value = _number(g, "night_start_hour", 0, false)
            r.exported_nightEndSpin.value = _number(g, "night_end_hour", 8, false)
            r.exported_duplicateSwitch.checked = Number(g.duplicate_enabled) === 1
            r.exported_dupCountSpin.value = _number(g, "duplicate_count", 3, true)
            r.exported_dupWindowSpin.value = _number(g, "duplicate_window", 10, true)
            r.exported_suspiciousSwitch.checked = Number(g.suspicious_enabled) === 1
            r.exported_suspCountSpin.value = _number(g, "suspicious_count", 10, true)
            r.exported_suspWindowSpin.value = _number(g, "suspicious_window", 10, true)
            r.exported_antifloodSwitch.checked = Number(g.antiflood_enabled) === 1
            r.exported_antifloodMaxSpin.value = _number(g, "antiflood_max", 5, true)
            r.exported_antifloodWindowSpin.value = _number(g, "antiflood_window", 3, true)
            r.exported_antifloodMuteSpin.value = Math.max(1, Math.round(_number(g, "antiflood_mute_duration", 600, true) / 60))
            r.exported_antifloodActionCombo.currentIndex = _indexOf(["warn_then_mute", "mute", "warn"], _text(g, "antiflood_action"))
            r.exported_antiforwardSwitch.checked = Number(g.antiforward_enabled) === 1
            r.exported_antilinkSwitch.checked = Number(g.antilink_enabled) === 1
            r.exported_exemptAdminsSwitch.checked = g.exempt_admins === undefined || g.exempt_admins === null
                                                    || Number(g.exempt_admins) !== 0
            r.exported_dailyReportSwitch.checked = Number(g.daily_report_enabled) === 1
            r.exported_dailyReportHourSpin.value = _number(g, "daily_report_hour", 21, false)
            r.exported_dailyReportMinuteSpin.value = _number(g, "daily_report_minute", 0, false)
            loadScheduledMessages()
            r.exported_xpEnabledSwitch.checked = g.xp_enabled === undefined || g.xp_enabled === null || Number(g.xp_enabled) !== 0
            r.exported_xpPerMessageSpin.value = _number(g, "xp_per_message", 5, true)
            r.exported_xpCooldownSpin.value = _number(g, "xp_cooldown", 60, true)
            r.exported_checkinEnabledSwitch.checked = g.checkin_enabled === undefined || g.checkin_enabled === null
                                                      || Number(g.checkin_enabled) !== 0
            r.exported_checkinBaseXpSpin.value = _number(g, "checkin_base_xp", 100, true)
            loadActiveGiveaway()
            loadActiveQuiz()
            loadAuditLogs()
            r.exported_antilinkActionCombo.currentIndex = _indexOf(["delete_warn", "delete_only", "mute"], _text(g, "antilink_action"))
            loadAutoResponses()
            loadCustomCommands()
            loadExemptList()
            setStatus(" تنظیمات بارگذاری شد.")
        } catch (e) {
            // Nothing of a half-filled page may be written back.
            SelectedGroup.adminChatId = ""
            setStatus(" بارگذاری انجام نشد: " + (e && e.message ? e.message : String(e)), Theme.dangerText)
            r.loadingLocks = false
            throw e
        }
        r.loadingLocks = false
    }

    // ---- Lists ----------------------------------------------------------------------------------

    function _fill(model, rows) {
        model.clear()
        if (String(SelectedGroup.adminChatId) === "")
            return
        const list = rows()
        for (let i = 0; i < list.length; ++i)
            model.append(JSON.parse(JSON.stringify(list[i])))
    }

    function loadRequiredChannels() {
        _fill(appRoot.exported_requiredChannelsModel, function() { return DB.getRequiredChannels(SelectedGroup.adminChatId) })
    }

    function loadAutoResponses() {
        _fill(appRoot.exported_autoRespModel, function() { return DB.getAutoResponses(SelectedGroup.adminChatId) })
    }

    function loadCustomCommands() {
        _fill(appRoot.exported_customCmdModel, function() { return DB.getCustomCommands(SelectedGroup.adminChatId) })
    }

    function loadScheduledMessages() {
        _fill(appRoot.exported_scheduledModel, function() { return DB.getScheduledMessages(SelectedGroup.adminChatId) })
    }

    function loadAuditLogs() {
        _fill(appRoot.exported_auditModel, function() { return DB.getAuditLogs(SelectedGroup.adminChatId, 200) })
    }

    function _loadActive(box, read) {
        const chatId = String(SelectedGroup.adminChatId).trim()
        let row = null
        if (chatId !== "") {
            const answer = read(chatId)
            if (answer && answer.id !== undefined && answer.id !== null)
                row = JSON.parse(JSON.stringify(answer))
        }
        box.activeData = row
        box.visible = row !== null
    }

    function loadActiveGiveaway() {
        _loadActive(appRoot.exported_activeGiveawayBox, function(chatId) { return DB.getActiveGiveaway(chatId) })
    }

    function loadActiveQuiz() {
        _loadActive(appRoot.exported_activeQuizBox, function(chatId) { return DB.getActiveQuiz(chatId) })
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
            appRoot.exemptList = []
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
        appRoot.exemptList = list
    }

    function _exemptField() {
        return appRoot.exported_exemptUserIdField
    }

    function addExempt() {
        const userId = String(_exemptField().text).trim()
        if (String(SelectedGroup.adminChatId) === "" || userId === "")
            return
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const result = runWrite(function() {
            return DB.ensureUserExists(userId) && DB.setMemberRole(chatId, userId, "exempt")
        })
        if (!report(result, " ویژه: " + userId, true))
            return
        _exemptField().text = ""
        loadExemptList()
    }

    function removeExempt() {
        const userId = String(_exemptField().text).trim()
        if (String(SelectedGroup.adminChatId) === "" || userId === "")
            return
        const blocker = writeBlocker()
        if (blocker !== "") {
            _toast().warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const result = runWrite(function() { return DB.removeMemberRole(chatId, userId, "exempt") })
        if (!result.ok && result.error === "پایگاه داده تغییر را نپذیرفت")
            result.error = "کاربر " + userId + " در این گروه کاربر ویژه نیست"
        if (!report(result, " حذف شد.", true))
            return
        _exemptField().text = ""
        loadExemptList()
    }

    // ---- Warning history -------------------------------------------------------------------------

    function loadWarningHistory() {
        const chatId = Validation.normalizeChatId(appRoot.exported_historyChatIdField.text)
        if (chatId === "")
            return
        const rows = BotSession.handler.getWarningHistory(chatId, 50)
        const label = appRoot.exported_historyResult
        if (rows.length === 0) {
            label.text = "تاریخچه خالی است."
            return
        }
        let text = ""
        const locale = Qt.locale("fa_IR")
        for (let i = 0; i < rows.length; ++i) {
            const w = rows[i]
            const date = new Date(Number(w.created_at) * 1000).toLocaleString(locale, Locale.ShortFormat)
            text += "• " + w.user_id + "\n  دلیل: " + w.reason + "\n  تاریخ: " + PersianDigits.toPersianDigits(date) + "\n\n"
        }
        label.text = text
        label.color = Theme.textColor
    }
}
