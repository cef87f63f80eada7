import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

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
        win.showPage(Pages.Admin)
    }

    function cleanupTestCase() {
        closeWindow()
    }

    function test_loadCreatesTheRowAndShowsTheDefaults() {
        const id = "g0defaults01"
        compare(groupRow(id), null)
        loadGroup("  " + id + " ")
        verify(groupRow(id) !== null, "the load made the group's row")
        compare(item("warnLimitSpin").value, 3)
        compare(item("nightStartSpin").value, 0)
        compare(item("nightEndSpin").value, 8)
        compare(item("antifloodMaxSpin").value, 5)
        compare(item("antifloodWindowSpin").value, 3)
        compare(item("antifloodMuteSpin").value, 10)
        compare(item("exemptAdminsSwitch").checked, true)
        compare(item("xpEnabledSwitch").checked, true)
        compare(item("checkinEnabledSwitch").checked, true)
        compare(item("dailyReportHourSpin").value, 21)
        compare(item("dailyReportMinuteSpin").value, 0)
        compare(item("adminStatusLabel").text, " تنظیمات بارگذاری شد.")
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0, "a fill writes no audit row")
        compare(item("adminEditingText").text, "در حال ویرایش گروه: " + id)
    }

    // Enter in the group field, typed there, does what the load button does: the typed group
    // loads; an id the button refuses loads nothing.
    function test_enterInTheFieldLoads_data() {
        return [
            { tag: "a group", typed: "g0enterload1", loads: true },
            { tag: "a private chat", typed: "b0enterload2", loads: false },
        ]
    }

    function test_enterInTheFieldLoads(data) {
        const field = item("adminChatIdField")
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        KeyboardTyping.press(testCase, [data.typed])
        compare(field.text, data.typed)
        keyClick(Qt.Key_Return)
        if (data.loads) {
            tryCompare(admin(), "loading", false)
            compare(SelectedGroup.adminChatId, data.typed)
            verify(groupRow(data.typed) !== null, "the load made the group's row")
        } else {
            verify(!admin().loading)
            verify(SelectedGroup.adminChatId !== data.typed, SelectedGroup.adminChatId)
            compare(groupRow(data.typed), null)
        }
    }

    function test_storedValuesAreShown_data() {
        return [
            { tag: "warn limit 0 shows 3", column: "warn_limit", stored: 0, control: "warnLimitSpin", shown: 3 },
            { tag: "night end 0 stays 0", column: "night_end_hour", stored: 0, control: "nightEndSpin", shown: 0 },
            { tag: "report hour 0 stays 0", column: "daily_report_hour", stored: 0, control: "dailyReportHourSpin", shown: 0 },
            { tag: "mute 7200 s is the 60 min bound", column: "antiflood_mute_duration", stored: 7200, control: "antifloodMuteSpin", shown: 60 },
            { tag: "mute 30 s shows 1 min", column: "antiflood_mute_duration", stored: 30, control: "antifloodMuteSpin", shown: 1 },
            { tag: "unknown flood action is the first", column: "antiflood_action", stored: "ban", control: "antifloodActionCombo", shown: 0, index: true },
            { tag: "link action mute", column: "antilink_action", stored: "mute", control: "antilinkActionCombo", shown: 2, index: true },
            { tag: "admins not exempt", column: "exempt_admins", stored: 0, control: "exemptAdminsSwitch", shown: false, flag: true },
            { tag: "xp off", column: "xp_enabled", stored: 0, control: "xpEnabledSwitch", shown: false, flag: true },
            { tag: "welcome on", column: "welcome_enabled", stored: 1, control: "welcomeSwitch", shown: true, flag: true },
            { tag: "force join 2 is not on", column: "force_join_enabled", stored: 2, control: "forceJoinSwitch", shown: false, flag: true },
        ]
    }

    function test_storedValuesAreShown(data) {
        const id = "g0stored" + data.column.replace(/_/g, "").substring(0, 10)
        verify(GroupTest.exec("INSERT OR IGNORE INTO groups (chat_id, title) VALUES (?, '')", [id]))
        verify(GroupTest.exec("UPDATE groups SET " + data.column + " = ? WHERE chat_id = ?", [data.stored, id]))
        loadGroup(id)
        const control = item(data.control)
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
              act: function(t) { t.toggleSwitch(t.item("welcomeSwitch")) } },
            { tag: "switch with toast", column: "exempt_admins", expected: 0, toast: " ادمین\u200cها هم محدود شدند",
              act: function(t) { t.toggleSwitch(t.item("exemptAdminsSwitch")) } },
            { tag: "range", column: "night_end_hour", expected: 6, toast: "زمان حالت شب ذخیره شد",
              act: function(t) { t.item("nightEndSpin").value = 6; t.press(t.item("saveNightButton")) } },
            { tag: "minutes stored as seconds", column: "antiflood_mute_duration", expected: 60, toast: " تنظیمات Anti-Flood ذخیره شد",
              act: function(t) { t.item("antifloodMuteSpin").value = 1; t.press(t.item("saveAntifloodButton")) } },
            { tag: "combo", column: "antiflood_action", expected: "warn", toast: " تنظیمات Anti-Flood ذخیره شد",
              act: function(t) { t.item("antifloodActionCombo").currentIndex = 2; t.press(t.item("saveAntifloodButton")) } },
            { tag: "link combo only", column: "antilink_action", expected: "delete_only", toast: " تنظیمات ضد فوروارد و لینک ذخیره شد",
              act: function(t) { t.item("antilinkActionCombo").currentIndex = 1; t.press(t.item("saveAntilinkButton")) } },
            { tag: "text", column: "welcome_text", expected: "سلام {name}\nخوش آمدی", toast: "پیام خوش\u200cآمد ذخیره شد",
              act: function(t) { t.item("welcomeTextArea").text = "سلام {name}\nخوش آمدی"; t.press(t.item("saveWelcomeButton")) } },
            { tag: "empty text", column: "rules", expected: "", label: " قوانین ذخیره شد.",
              act: function(t) { t.item("rulesArea").text = ""; t.press(t.item("saveRulesButton")) } },
            { tag: "warn limit in the label", column: "warn_limit", expected: 7, label: " حد اخطار: 7",
              act: function(t) { t.item("warnLimitSpin").value = 7; t.press(t.item("saveWarnLimitButton")) } },
            { tag: "check-in step", column: "checkin_base_xp", expected: 250, toast: " تنظیمات چک\u200cاین ذخیره شد",
              act: function(t) { t.item("checkinBaseXpSpin").value = 250; t.press(t.item("saveCheckinButton")) } },
            { tag: "force join switch", column: "force_join_enabled", expected: 1, toast: "",
              act: function(t) { t.toggleSwitch(t.item("forceJoinSwitch")) } },
            { tag: "force join notice", column: "force_join_text", expected: "  اول عضو شوید  ", toast: "پیام هشدار ذخیره شد",
              act: function(t) { t.item("forceJoinTextArea").text = "  اول عضو شوید  "; t.press(t.item("saveForceJoinTextButton")) } },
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
            compare(item("adminStatusLabel").text, data.label)
        if (data.toast !== undefined && data.toast !== "")
            expectToast("success", data.toast)
        if (data.toast === "")
            verify(!toast().shown, "no toast for " + data.tag)
    }

    function test_reportTimeNeedsTheSwitch() {
        loadGroup("g0reporttime")
        const save = item("saveReportTimeButton")
        verify(!save.enabled)
        verify(!item("dailyReportHourSpin").enabled)
        toggleSwitch(item("dailyReportSwitch"))
        expectToast("success", " گزارش روزانه فعال شد")
        item("dailyReportHourSpin").value = 7
        item("dailyReportMinuteSpin").value = 5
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
        compare(item("adminStatusLabel").text, " همه قفل\u200cها فعال شد.")
        tryCompare(admin(), "loading", false)
        compare(item("adminStatusLabel").text, " تنظیمات بارگذاری شد.")
        for (let i = 0; i < lockNames.length; ++i)
            verify(lockSwitch(lockNames[i]).checked, lockNames[i] + " shown on")
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0, "lock all writes no audit rows")

        press(item("openAllButton"))
        compare(item("adminStatusLabel").text, " همه باز شد.")
        tryCompare(admin(), "loading", false)
        row = groupRow(id)
        for (let i = 0; i < lockNames.length; ++i) {
            compare(row["lock_" + lockNames[i]], 0, lockNames[i])
            verify(!lockSwitch(lockNames[i]).checked)
        }
        compare(row.lock_text, 1)
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0)
    }

    // One switch per lock the logic knows, each showing its own lock of the load.
    function test_oneSwitchPerLock() {
        compare(admin().lockNames, DB.lockSwitches().map(function(lock) { return lock.name }))
        compare(lockNames, admin().lockNames)
        const id = "g0onelockeach"
        verify(GroupTest.exec("INSERT OR IGNORE INTO groups (chat_id, title) VALUES (?, '')", [id]))
        verify(GroupTest.exec("UPDATE groups SET lock_sticker = 1 WHERE chat_id = ?", [id]))
        loadGroup(id)
        for (let i = 0; i < lockNames.length; ++i)
            compare(lockSwitch(lockNames[i]).checked, lockNames[i] === "sticker", lockNames[i])
    }

    // Every switch is a row of the database's lock table, in its card and in the table's
    // order, with the table's label; a lock the table keeps without a switch has none.
    function test_switchesComeFromTheLockTable() {
        const table = DB.lockSwitches()
        const shown = { content: [], media: [], other: [] }
        for (const card in shown) {
            const grid = item("lockGrid_" + card)
            for (let i = 0; i < grid.children.length; ++i) {
                const child = grid.children[i]
                if (child.objectName.indexOf("lock_") === 0)
                    shown[card].push(child.objectName.substring(5) + "|" + child.text)
            }
        }
        const expected = { content: [], media: [], other: [] }
        for (let i = 0; i < table.length; ++i)
            expected[table[i].section].push(table[i].name + "|" + table[i].label)
        compare(shown, expected)
        verify(admin().lockNames.indexOf("group_link") < 0)
        verify(admin().lockNames.indexOf("text") < 0)
    }

    // A switch that the keyboard reaches shows the buttons' ring, wherever on the page it stands.
    function test_switchesShowTheFocusRing_data() {
        return [
            { tag: "a lock", control: "lock_link" },
            { tag: "admins exempt", control: "exemptAdminsSwitch" },
            { tag: "night mode", control: "nightModeSwitch" },
            { tag: "daily report", control: "dailyReportSwitch" },
            { tag: "experience points", control: "xpEnabledSwitch" },
            { tag: "check-in", control: "checkinEnabledSwitch" },
        ]
    }
    function test_switchesShowTheFocusRing(data) {
        loadGroup("g0focusring")
        const control = inside(item("adminPage"), data.control)
        verify(control.enabled, data.control + " is enabled")
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(control.activeFocus)
        const ring = findChild(control, "focusRing")
        verify(ring !== null && ring.parent === control, "the switch has its ring")
        verify(ring.visible, "the ring shows the focus")
    }

    function test_typedOrCapturedIdIsNotWrittenBeforeALoad() {
        const loaded = "g0loadedgrp"
        const other = "g0typedgrp"
        loadGroup(loaded)
        verify(GroupTest.exec("UPDATE groups SET rules = 'kept' WHERE chat_id = ?", [loaded]))
        item("adminChatIdField").text = other
        compare(SelectedGroup.adminChatId, loaded, "typing does not move the page to another group")
        verify(!item("saveRulesButton").enabled)
        verify(!lockSwitch("link").enabled)
        verify(!item("welcomeSwitch").enabled)
        verify(item("adminEditingText").text.indexOf(loaded) >= 0, "the page names the group it shows")
        verify(item("adminEditingText").text.indexOf("بارگذاری") >= 0, "and asks for a load")
        // A write that gets through anyway is refused with the reason.
        verify(!admin().saveAndReport([["rules", "new"]], "saved", false))
        expectToast("error")
        verify(toast().currentMessage.indexOf("بارگذاری") >= 0)
        compare(groupRow(loaded).rules, "kept")
        compare(groupRow(other), null)

        // A live update from another group leaves the field and the loaded group alone.
        item("adminChatIdField").text = loaded
        verify(win.applyExtractedChatId("g0livegroup1", ""))
        compare(item("adminChatIdField").text, loaded)
        compare(SelectedGroup.adminChatId, loaded)
        verify(item("saveRulesButton").enabled)
    }

    function test_refusedSaveIsAnErrorWithItsReason() {
        const id = "g0vanished1"
        loadGroup(id)
        verify(GroupTest.exec("DELETE FROM groups WHERE chat_id = ?", [id]))
        item("rulesArea").text = "rules"
        press(item("saveRulesButton"))
        expectToast("error")
        verify(toast().currentMessage.indexOf(id) >= 0, toast().currentMessage)
        verify(item("adminStatusLabel").text !== " قوانین ذخیره شد.")
        // A switch whose write was refused goes back.
        const before = item("duplicateSwitch").checked
        toggleSwitch(item("duplicateSwitch"))
        compare(item("duplicateSwitch").checked, before)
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
        item("adminChatIdField").text = data.text
        admin().loadAdminSettings()
        verify(!admin().loading)
        expectToast(data.type, data.message)
        compare(SelectedGroup.adminChatId, "g0before01")
    }

    function test_twoRequestsRunOneFill() {
        item("adminChatIdField").text = "g0twiceload"
        admin().loadAdminSettings()
        admin().loadAdminSettings()
        verify(admin().loading)
        tryCompare(admin(), "loading", false)
        compare(SelectedGroup.adminChatId, "g0twiceload")
    }

    function test_exemptMembers() {
        const id = "g0exempt001"
        loadGroup(id)
        const add = item("addExemptButton")
        item("exemptUserIdField").text = "u0"
        verify(!add.enabled)
        item("exemptUserIdField").text = "u0bad_id"
        verify(!add.enabled)
        item("exemptUserIdField").text = " u0special1 "
        press(add)
        compare(item("adminStatusLabel").text, " ویژه: u0special1")
        compare(item("exemptUserIdField").text, "")
        compare(admin().exemptList.length, 1)
        compare(admin().exemptList[0].user_id, "u0special1")
        compare(admin().exemptList[0].display_name, "u0special1")
        compare(DB.getMemberRole(id, "u0special1"), "exempt")
        item("exemptUserIdField").text = "u0special1"
        press(item("removeExemptButton"))
        compare(item("adminStatusLabel").text, " حذف شد.")
        compare(admin().exemptList.length, 0)
        compare(DB.getMemberRole(id, "u0special1"), "member")
        // Removing one who is not exempt says so.
        item("exemptUserIdField").text = "u0special1"
        press(item("removeExemptButton"))
        expectToast("error")
    }

    function test_previewsFollowTheControls() {
        loadGroup("g0previews1")
        item("checkinBaseXpSpin").value = 500
        const reward = item("checkinRewardText").text
        verify(reward.indexOf("۵۰۰ XP") >= 0)
        verify(reward.indexOf("۵۵۰ XP") >= 0)
        verify(reward.indexOf("۶۰۰ XP") >= 0)
        verify(reward.indexOf("تا ۷۵۰ XP") >= 0)
        item("xpCooldownSpin").value = 30
        item("xpPerMessageSpin").value = 7
        verify(item("xpExplanationText").text.indexOf("هر ۳۰ ثانیه یک\u200cبار، پیام کاربر ۷ XP") >= 0)
    }

    // A hint or note that begins with a Latin word reads right to left, as its Persian does, so
    // that the Latin word stands at the right end and the text's end (an id's example, a full
    // stop) at the left. A text laid out on its own takes the direction it reads in as its side.
    function test_latinStartReadsRightToLeft_data() {
        return [
            { tag: "channel id hint", name: "newChannelIdField", property: "placeholderText" },
            { tag: "goodbye hint", name: "goodbyeTextArea", property: "placeholderText" },
            { tag: "anti-link note", name: "antilinkNote", property: "text" },
        ]
    }

    function test_latinStartReadsRightToLeft(data) {
        const text = item(data.name)[data.property]
        const laidOut = createTemporaryQmlObject("import QtQuick; Text { width: 2000 }", testCase)
        laidOut.text = text
        compare(laidOut.effectiveHorizontalAlignment, Text.AlignRight, text)
    }

    // The channel id field's hint stands at the size of the hint beside it; an id typed there is
    // at its small size.
    function test_channelIdHintMatchesTheHintBesideIt() {
        const field = item("newChannelIdField")
        const title = item("newChannelTitleField")
        field.text = ""
        compare(field.font.pixelSize, title.font.pixelSize)
        field.text = "c0channel01"
        compare(field.font.pixelSize, 10)
        field.text = ""
    }
}
