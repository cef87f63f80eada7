import QtQuick
import QtTest
import Korvane

// The group settings page: load and fill, every kind of setting written to the database,
// the lock switches and their audit rows, lock all and open all, and the writes that must
// not happen (a fill, a typed id not yet loaded, a refused save).
WindowFixture {
    id: testCase
    name: "AdminPage"

    readonly property var lockNames: ["link", "english", "phone", "hashtag", "emoji", "mention", "number",
        "code", "photo", "video", "music", "voice", "gif", "file", "sticker", "poll", "forward", "edit", "reply"]

    function initTestCase() {
        openWindow()
        win.navigateToTab(4)
    }

    function cleanupTestCase() {
        closeWindow()
    }

    function test_loadCreatesTheRowAndShowsTheDefaults() {
        const id = "g0defaults01"
        compare(groupRow(id), null)
        loadGroup("  " + id + " ")
        verify(groupRow(id) !== null, "the load made the group's row")
        compare(win.exported_warnLimitSpin.value, 3)
        compare(win.exported_nightStartSpin.value, 0)
        compare(win.exported_nightEndSpin.value, 8)
        compare(win.exported_antifloodMaxSpin.value, 5)
        compare(win.exported_antifloodWindowSpin.value, 3)
        compare(win.exported_antifloodMuteSpin.value, 10)
        compare(win.exported_exemptAdminsSwitch.checked, true)
        compare(win.exported_xpEnabledSwitch.checked, true)
        compare(win.exported_checkinEnabledSwitch.checked, true)
        compare(win.exported_dailyReportHourSpin.value, 21)
        compare(win.exported_dailyReportMinuteSpin.value, 0)
        compare(win.exported_adminStatusLabel.text, " تنظیمات بارگذاری شد.")
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0, "a fill writes no audit row")
        compare(item("adminEditingText").text, "در حال ویرایش گروه: " + id)
    }

    function test_storedValuesAreShown_data() {
        return [
            { tag: "warn limit 0 shows 3", column: "warn_limit", stored: 0, control: "exported_warnLimitSpin", shown: 3 },
            { tag: "night end 0 stays 0", column: "night_end_hour", stored: 0, control: "exported_nightEndSpin", shown: 0 },
            { tag: "report hour 0 stays 0", column: "daily_report_hour", stored: 0, control: "exported_dailyReportHourSpin", shown: 0 },
            { tag: "mute 7200 s is the 60 min bound", column: "antiflood_mute_duration", stored: 7200, control: "exported_antifloodMuteSpin", shown: 60 },
            { tag: "mute 30 s shows 1 min", column: "antiflood_mute_duration", stored: 30, control: "exported_antifloodMuteSpin", shown: 1 },
            { tag: "unknown flood action is the first", column: "antiflood_action", stored: "ban", control: "exported_antifloodActionCombo", shown: 0, index: true },
            { tag: "link action mute", column: "antilink_action", stored: "mute", control: "exported_antilinkActionCombo", shown: 2, index: true },
            { tag: "admins not exempt", column: "exempt_admins", stored: 0, control: "exported_exemptAdminsSwitch", shown: false, flag: true },
            { tag: "xp off", column: "xp_enabled", stored: 0, control: "exported_xpEnabledSwitch", shown: false, flag: true },
            { tag: "welcome on", column: "welcome_enabled", stored: 1, control: "exported_welcomeSwitch", shown: true, flag: true },
            { tag: "force join 2 is not on", column: "force_join_enabled", stored: 2, control: "exported_forceJoinSwitch", shown: false, flag: true },
        ]
    }

    function test_storedValuesAreShown(data) {
        const id = "g0stored" + data.column.replace(/_/g, "").substring(0, 10)
        verify(GroupTest.exec("INSERT OR IGNORE INTO groups (chat_id, title) VALUES (?, '')", [id]))
        verify(GroupTest.exec("UPDATE groups SET " + data.column + " = ? WHERE chat_id = ?", [data.stored, id]))
        loadGroup(id)
        const control = win[data.control]
        if (data.index)
            compare(control.currentIndex, data.shown)
        else if (data.flag)
            compare(control.checked, data.shown)
        else
            compare(control.value, data.shown)
        compare(groupRow(id)[data.column], data.stored, "the fill wrote nothing back")
    }

    function test_everyKindOfSettingIsStored_data() {
        return [
            { tag: "switch", column: "welcome_enabled", expected: 1, toast: "",
              act: function(t) { t.toggleSwitch(t.win.exported_welcomeSwitch) } },
            { tag: "switch with toast", column: "exempt_admins", expected: 0, toast: " ادمین\u200cها هم محدود شدند",
              act: function(t) { t.toggleSwitch(t.win.exported_exemptAdminsSwitch) } },
            { tag: "range", column: "night_end_hour", expected: 6, toast: "زمان حالت شب ذخیره شد",
              act: function(t) { t.win.exported_nightEndSpin.value = 6; t.press(t.item("saveNightButton")) } },
            { tag: "minutes stored as seconds", column: "antiflood_mute_duration", expected: 60, toast: " تنظیمات Anti-Flood ذخیره شد",
              act: function(t) { t.win.exported_antifloodMuteSpin.value = 1; t.press(t.item("saveAntifloodButton")) } },
            { tag: "combo", column: "antiflood_action", expected: "warn", toast: " تنظیمات Anti-Flood ذخیره شد",
              act: function(t) { t.win.exported_antifloodActionCombo.currentIndex = 2; t.press(t.item("saveAntifloodButton")) } },
            { tag: "link combo only", column: "antilink_action", expected: "delete_only", toast: " تنظیمات ضد فوروارد و لینک ذخیره شد",
              act: function(t) { t.win.exported_antilinkActionCombo.currentIndex = 1; t.press(t.item("saveAntilinkButton")) } },
            { tag: "text", column: "welcome_text", expected: "سلام {name}\nخوش آمدی", toast: "پیام خوش\u200cآمد ذخیره شد",
              act: function(t) { t.win.exported_welcomeTextArea.text = "سلام {name}\nخوش آمدی"; t.press(t.item("saveWelcomeButton")) } },
            { tag: "empty text", column: "rules", expected: "", label: " قوانین ذخیره شد.",
              act: function(t) { t.win.exported_rulesArea.text = ""; t.press(t.item("saveRulesButton")) } },
            { tag: "warn limit in the label", column: "warn_limit", expected: 7, label: " حد اخطار: 7",
              act: function(t) { t.win.exported_warnLimitSpin.value = 7; t.press(t.item("saveWarnLimitButton")) } },
            { tag: "check-in step", column: "checkin_base_xp", expected: 250, toast: " تنظیمات چک\u200cاین ذخیره شد",
              act: function(t) { t.win.exported_checkinBaseXpSpin.value = 250; t.press(t.item("saveCheckinButton")) } },
            { tag: "force join switch", column: "force_join_enabled", expected: 1, toast: "",
              act: function(t) { t.toggleSwitch(t.win.exported_forceJoinSwitch) } },
            { tag: "force join notice", column: "force_join_text", expected: "  اول عضو شوید  ", toast: "پیام هشدار ذخیره شد",
              act: function(t) { t.win.exported_forceJoinTextArea.text = "  اول عضو شوید  "; t.press(t.item("saveForceJoinTextButton")) } },
        ]
    }

    function test_everyKindOfSettingIsStored(data) {
        const id = "g0kinds" + data.tag.replace(/[^a-z]/g, "").substring(0, 12)
        loadGroup(id)
        verify(GroupTest.exec("UPDATE groups SET rules = 'old rules' WHERE chat_id = ?", [id]))
        toast()._hide()
        data.act(testCase)
        compare(groupRow(id)[data.column], data.expected)
        if (data.label !== undefined)
            compare(win.exported_adminStatusLabel.text, data.label)
        if (data.toast !== undefined && data.toast !== "")
            expectToast("success", data.toast)
        if (data.toast === "")
            verify(!toast().shown, "no toast for " + data.tag)
    }

    function test_reportTimeNeedsTheSwitch() {
        loadGroup("g0reporttime")
        const save = item("saveReportTimeButton")
        verify(!save.enabled)
        verify(!win.exported_dailyReportHourSpin.enabled)
        toggleSwitch(win.exported_dailyReportSwitch)
        expectToast("success", " گزارش روزانه فعال شد")
        win.exported_dailyReportHourSpin.value = 7
        win.exported_dailyReportMinuteSpin.value = 5
        press(save)
        expectToast("success", " زمان گزارش: ۰۷:۰۵")
        const row = groupRow("g0reporttime")
        compare(row.daily_report_enabled, 1)
        compare(row.daily_report_hour, 7)
        compare(row.daily_report_minute, 5)
    }

    function test_lockSwitchWritesTheLockAndOneAuditRow() {
        const id = "g0locksingle"
        loadGroup(id)
        const sw = lockSwitch("hashtag")
        toggleSwitch(sw)
        compare(groupRow(id).lock_hashtag, 1)
        let audit = GroupTest.rows("SELECT * FROM audit_log WHERE chat_id = ? ORDER BY id", [id])
        compare(audit.length, 1)
        compare(audit[0].action, "lock_change")
        compare(audit[0].target_id, "")
        compare(audit[0].target_name, "هشتگ")
        compare(audit[0].details, "فعال شد")
        compare(audit[0].source, "app")
        toggleSwitch(sw)
        compare(groupRow(id).lock_hashtag, 0)
        audit = GroupTest.rows("SELECT * FROM audit_log WHERE chat_id = ? ORDER BY id", [id])
        compare(audit.length, 2)
        compare(audit[1].details, "غیرفعال شد")
    }

    function test_lockThatDidNotChangeWritesNoAuditRow() {
        const id = "g0lockstale"
        loadGroup(id)
        // The bot or another window stored the lock since the page was filled.
        verify(GroupTest.exec("UPDATE groups SET lock_photo = 1 WHERE chat_id = ?", [id]))
        toggleSwitch(lockSwitch("photo"))
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0)
        compare(groupRow(id).lock_photo, 1)
    }

    function test_lockAllAndOpenAll() {
        const id = "g0lockall01"
        verify(GroupTest.exec("INSERT OR IGNORE INTO groups (chat_id, title) VALUES (?, '')", [id]))
        verify(GroupTest.exec("UPDATE groups SET lock_text = 1, lock_group_link = 0 WHERE chat_id = ?", [id]))
        loadGroup(id)
        press(item("lockAllButton"))
        let row = groupRow(id)
        for (let i = 0; i < lockNames.length; ++i)
            compare(row["lock_" + lockNames[i]], 1, lockNames[i])
        compare(row.lock_text, 1, "an unshown lock keeps its value")
        compare(row.lock_group_link, 0, "an unshown lock keeps its value")
        compare(win.exported_adminStatusLabel.text, " همه قفل\u200cها فعال شد.")
        tryCompare(win, "loadingAdmin", false)
        compare(win.exported_adminStatusLabel.text, " تنظیمات بارگذاری شد.")
        for (let i = 0; i < lockNames.length; ++i)
            verify(lockSwitch(lockNames[i]).checked, lockNames[i] + " shown on")
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0, "lock all writes no audit rows")

        press(item("openAllButton"))
        compare(win.exported_adminStatusLabel.text, " همه باز شد.")
        tryCompare(win, "loadingAdmin", false)
        row = groupRow(id)
        for (let i = 0; i < lockNames.length; ++i) {
            compare(row["lock_" + lockNames[i]], 0, lockNames[i])
            verify(!lockSwitch(lockNames[i]).checked)
        }
        compare(row.lock_text, 1)
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0)
    }

    function test_registryHoldsOneSwitchPerLock() {
        compare(win.lockSwitchKeys.length, 19)
        const sw = win.lockSwitchObjects[0]
        win.registerLock(win.lockSwitchKeys[0], sw)
        compare(win.lockSwitchKeys.length, 19)
        win.registerLock("", sw)
        win.registerLock("link", null)
        compare(win.lockSwitchKeys.length, 19)
    }

    function test_typedOrCapturedIdIsNotWrittenBeforeALoad() {
        const loaded = "g0loadedgrp"
        const other = "g0typedgrp"
        loadGroup(loaded)
        verify(GroupTest.exec("UPDATE groups SET rules = 'kept' WHERE chat_id = ?", [loaded]))
        win.exported_adminChatIdField.text = other
        compare(SelectedGroup.adminChatId, loaded, "typing does not move the page to another group")
        verify(!item("saveRulesButton").enabled)
        verify(!lockSwitch("link").enabled)
        verify(!win.exported_welcomeSwitch.enabled)
        verify(item("adminEditingText").text.indexOf(loaded) >= 0, "the page names the group it shows")
        verify(item("adminEditingText").text.indexOf("بارگذاری") >= 0, "and asks for a load")
        // A write that gets through anyway is refused with the reason.
        verify(!win.saveGroupSettings([["rules", "new"]], "saved", false))
        expectToast("error")
        verify(toast().currentMessage.indexOf("بارگذاری") >= 0)
        compare(groupRow(loaded).rules, "kept")
        compare(groupRow(other), null)

        // A live update from another group leaves the field and the loaded group alone.
        win.exported_adminChatIdField.text = loaded
        verify(win.applyExtractedChatId("g0livegroup1", ""))
        compare(win.exported_adminChatIdField.text, loaded)
        compare(SelectedGroup.adminChatId, loaded)
        verify(item("saveRulesButton").enabled)
    }

    function test_refusedSaveIsAnErrorWithItsReason() {
        const id = "g0vanished1"
        loadGroup(id)
        verify(GroupTest.exec("DELETE FROM groups WHERE chat_id = ?", [id]))
        win.exported_rulesArea.text = "rules"
        press(item("saveRulesButton"))
        expectToast("error")
        verify(toast().currentMessage.indexOf(id) >= 0, toast().currentMessage)
        verify(win.exported_adminStatusLabel.text !== " قوانین ذخیره شد.")
        // A switch whose write was refused goes back.
        const before = win.exported_duplicateSwitch.checked
        toggleSwitch(win.exported_duplicateSwitch)
        compare(win.exported_duplicateSwitch.checked, before)
        expectToast("error")
    }

    function test_loadRequests_data() {
        return [
            { tag: "empty", text: "   ", type: "warning", message: "ابتدا شناسه گروه را وارد کنید" },
            { tag: "short", text: "g0a", type: "error", message: "شناسه گروه نامعتبر است (باید با g0 شروع شود)" },
            { tag: "user id", text: "u0abcdefg", type: "error", message: "شناسه گروه نامعتبر است (باید با g0 شروع شود)" },
        ]
    }

    function test_loadRequests(data) {
        loadGroup("g0before01")
        win.exported_adminChatIdField.text = data.text
        win.loadAdminSettings()
        verify(!win.loadingAdmin)
        expectToast(data.type, data.message)
        compare(SelectedGroup.adminChatId, "g0before01")
    }

    function test_twoRequestsRunOneFill() {
        win.exported_adminChatIdField.text = "g0twiceload"
        win.loadAdminSettings()
        win.loadAdminSettings()
        verify(win.loadingAdmin)
        tryCompare(win, "loadingAdmin", false)
        compare(SelectedGroup.adminChatId, "g0twiceload")
    }

    function test_exemptMembers() {
        const id = "g0exempt001"
        loadGroup(id)
        const add = item("addExemptButton")
        win.exported_exemptUserIdField.text = "u0"
        verify(!add.enabled)
        win.exported_exemptUserIdField.text = "u0bad_id"
        verify(!add.enabled)
        win.exported_exemptUserIdField.text = " u0special1 "
        press(add)
        compare(win.exported_adminStatusLabel.text, " ویژه: u0special1")
        compare(win.exported_exemptUserIdField.text, "")
        compare(win.exemptList.length, 1)
        compare(win.exemptList[0].user_id, "u0special1")
        compare(win.exemptList[0].display_name, "u0special1")
        compare(DB.getMemberRole(id, "u0special1"), "exempt")
        win.exported_exemptUserIdField.text = "u0special1"
        press(item("removeExemptButton"))
        compare(win.exported_adminStatusLabel.text, " حذف شد.")
        compare(win.exemptList.length, 0)
        compare(DB.getMemberRole(id, "u0special1"), "member")
        // Removing one who is not exempt says so.
        win.exported_exemptUserIdField.text = "u0special1"
        press(item("removeExemptButton"))
        expectToast("error")
    }

    function test_previewsFollowTheControls() {
        loadGroup("g0previews1")
        win.exported_checkinBaseXpSpin.value = 500
        const reward = item("checkinRewardText").text
        verify(reward.indexOf("۵۰۰ XP") >= 0)
        verify(reward.indexOf("۵۵۰ XP") >= 0)
        verify(reward.indexOf("۶۰۰ XP") >= 0)
        verify(reward.indexOf("تا ۷۵۰ XP") >= 0)
        win.exported_xpCooldownSpin.value = 30
        win.exported_xpPerMessageSpin.value = 7
        verify(item("xpExplanationText").text.indexOf("هر ۳۰ ثانیه یک\u200cبار، پیام کاربر ۷ XP") >= 0)
    }
}
