import QtQuick
import QtTest
import Korvane

// The window's exchange of a group's settings as JSON text on the backup page, and the clock
// of the automatic preset-undo reports.
WindowFixture {
    id: testCase
    name: "SettingsTransfer"

    function initTestCase() {
        openWindow()
        // The backup page is built when first shown.
        win.showPage(Pages.Backup)
        verify(Frames.rendered(win.contentItem))
    }

    function cleanupTestCase() {
        closeWindow()
    }

    function status() {
        return item("backupStatus").text
    }

    function test_importChecks_data() {
        return [
            { tag: "array", text: "[]", status: " ساختار JSON نامعتبر (باید object باشه)" },
            { tag: "null", text: "null", status: " ساختار JSON نامعتبر (باید object باشه)" },
            { tag: "other backup", text: JSON.stringify({ backup_type: "other", rules: "x" }), status: " نوع فایل پشتیبان متعلق به تنظیمات گروه نیست" },
            { tag: "version 2.5", text: JSON.stringify({ schema_version: 2.5, rules: "x" }), status: " نسخه ساختار پشتیبان پشتیبانی نمی\u200cشود" },
            { tag: "version 3", text: JSON.stringify({ schema_version: 3, rules: "x" }), status: " نسخه ساختار پشتیبان پشتیبانی نمی\u200cشود" },
            { tag: "only the header", text: JSON.stringify({ backup_type: "korvane.group_settings", schema_version: 2 }), status: " JSON شامل هیچ فیلد معتبری نیست" },
            { tag: "locks array", text: JSON.stringify({ locks: [] }), status: " فیلد locks نامعتبر" },
            { tag: "warn limit text", text: JSON.stringify({ warn_limit: "5" }), status: " warn_limit باید عدد باشه" },
        ]
    }

    function test_importChecks(data) {
        const id = "g0importchk"
        verify(DB.ensureGroupExists(id))
        verify(GroupTest.exec("UPDATE groups SET rules = 'before' WHERE chat_id = ?", [id]))
        item("backupChatIdField").text = id
        item("backupTextArea").text = data.text
        item("backupActions").doImport()
        compare(status(), data.status)
        compare(groupRow(id).rules, "before", "nothing is written")
    }

    function test_unparsableTextReportsTheParser() {
        item("backupChatIdField").text = "g0importchk"
        item("backupTextArea").text = "{not json"
        item("backupActions").doImport()
        verify(status().startsWith(" ") && status().length > 1, status())
    }

    function test_exportThenImportIntoTheShownGroupReloadsIt() {
        const source = "g0exportsrc"
        const target = "g0importdst"
        verify(DB.ensureGroupExists(source, "منبع"))
        verify(DB.updateGroupSetting(source, "rules", "قوانین منبع"))
        verify(DB.updateGroupSetting(source, "warn_limit", 6))
        verify(DB.setLock(source, "link", true))
        item("backupChatIdField").text = "  " + source
        item("backupActions").doExport()
        compare(status(), " نسخه پشتیبان تنظیمات گروه تهیه شد (JSON نسخه ۲)")
        const exported = JSON.parse(item("backupTextArea").text)
        compare(exported.backup_type, "korvane.group_settings")
        compare(exported.rules, "قوانین منبع")

        win.showPage(Pages.Admin)
        loadGroup(target)
        item("backupChatIdField").text = target
        item("backupActions").doImport()
        // The backup names another group: the operator confirms before it is applied here.
        const confirm = findChild(win, "confirmDialog")
        tryCompare(confirm, "opened", true)
        verify(confirm.messageText.indexOf(source) >= 0)
        confirm._confirmed()
        tryCompare(confirm, "visible", false)
        compare(status(), " بازیابی تنظیمات با موفقیت ثبت شد")
        tryCompare(admin(), "loading", false)
        compare(item("rulesArea").text, "قوانین منبع")
        compare(item("warnLimitSpin").value, 6)
        verify(lockSwitch("link").checked)

        item("backupChatIdField").text = "g0elsewhere"
        verify(DB.ensureGroupExists("g0elsewhere"))
        item("backupTextArea").text = JSON.stringify({ rules: "فقط قوانین" })
        item("backupActions").doImport()
        compare(status(), " Import موفق (برای نمایش، chat_id رو در تب مدیر بارگذاری کنید)")
        compare(groupRow("g0elsewhere").rules, "فقط قوانین")
    }

    function test_exportOfAnUnknownGroupKeepsTheText() {
        item("backupTextArea").text = "kept"
        item("backupChatIdField").text = "g0nosuchgroup"
        item("backupActions").doExport()
        compare(item("backupTextArea").text, "kept")
        verify(status().indexOf("پیدا نشد") > 0)
    }

    function test_nextReportTime_data() {
        return [
            { tag: "0 hours is 24", hours: 0, expected: 24 },
            { tag: "500 hours is 168", hours: 500, expected: 168 },
            { tag: "6 hours", hours: 6, expected: 6 },
        ]
    }

    // The clock of the automatic reports, which holds the grouped history's settings.
    function reportClock() {
        return win.memberDialogSet().grouped.reports
    }

    function test_nextReportTime(data) {
        const clock = reportClock()
        clock.settings.presetUndoReportsIntervalHours = data.hours
        const before = Date.now()
        const next = new Date(clock.scheduleNextPresetUndoHistoryReport(true)).getTime()
        verify(next >= before + data.expected * 3600000 && next <= Date.now() + data.expected * 3600000)
        compare(clock.settings.presetUndoReportsNextRunAt, new Date(next).toISOString())
    }

    function test_dueCheck() {
        const clock = reportClock()
        const settings = clock.settings
        const generate = clock.generateReport
        let runs = 0
        clock.generateReport = function() { ++runs; return false }
        settings.presetUndoReportsIntervalHours = 24
        settings.presetUndoReportsScheduleEnabled = false
        settings.presetUndoReportsNextRunAt = ""
        clock.checkScheduledPresetUndoHistoryReport()
        compare(settings.presetUndoReportsNextRunAt, "", "nothing while switched off")
        settings.presetUndoReportsScheduleEnabled = true
        clock.checkScheduledPresetUndoHistoryReport()
        verify(settings.presetUndoReportsNextRunAt !== "", "an empty time is only stored")
        compare(runs, 0)
        settings.presetUndoReportsNextRunAt = new Date(Date.now() - 1000).toISOString()
        clock.checkScheduledPresetUndoHistoryReport()
        compare(runs, 1)
        verify(new Date(settings.presetUndoReportsNextRunAt).getTime() > Date.now() + 23 * 3600000,
               "a failed report moves the next run a whole interval on")
        settings.presetUndoReportsScheduleEnabled = false
        clock.generateReport = generate
    }
}
