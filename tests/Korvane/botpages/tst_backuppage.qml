import QtQuick
import QtTest
import Korvane

Item {
    SignalSpy {
        id: runningSpy
        target: t.win ? BotSession.engine : null
        signalName: "runningChanged"
    }

    BotWindowCase {
        id: t
        name: "BackupPage"

        readonly property string group: "g0backupGroup"

        function initTestCase() {
            openWindow([Pages.Backup, Pages.Settings])
            showPage(Pages.Backup)
            verify(DB.importGroupSettings(group, { title: "گروه پشتیبان", warn_limit: 4, rules: "قانون",
                                                   locks: { lock_link: 1 } }))
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            setText("backupChatIdField", group)
            setText("backupTextArea", "")
            backup.status = ""
        }

        function test_exportWritesSortedJson() {
            click("exportSettingsButton")
            compare(item("backupStatus").text, " نسخه پشتیبان تنظیمات گروه تهیه شد (JSON نسخه ۲)")
            const text = item("backupTextArea").text
            const parsed = JSON.parse(text)
            compare(parsed.backup_type, "korvane.group_settings")
            compare(parsed.title, "گروه پشتیبان")
            const keys = Object.keys(parsed)
            compare(keys, keys.slice().sort())
            verify(text.indexOf("\n  \"backup_type\"") >= 0)
        }

        function test_backupTextStandsClearOfTheFrame() {
            verifyTextClearOfFrame("backupTextArea", "{\"title\": \"group\"}")
        }

        function test_scrolledBackupCutAtFrame() {
            verifyScrolledTextCutAtFrame("backupTextArea")
        }

        function test_backupHintInWindowFace() {
            verifyHintInWindowFace("backupTextArea", "{\"title\": \"group\"}")
        }

        function test_exportOfAnUnknownGroup() {
            setText("backupChatIdField", "g0noSuchGroup")
            setText("backupTextArea", "دست نخورده")
            click("exportSettingsButton")
            verify(item("backupStatus").text.indexOf(" گروه در دیتابیس پیدا نشد") === 0)
            compare(item("backupTextArea").text, "دست نخورده")
        }

        function test_importChecks_data() {
            return [
                { tag: "array", text: "[]", status: " ساختار JSON نامعتبر (باید object باشه)" },
                { tag: "empty object", text: "{}", status: " JSON شامل هیچ فیلد معتبری نیست" },
                { tag: "warn limit text", text: "{\"warn_limit\":\"5\"}", status: " warn_limit باید عدد باشه" },
                { tag: "null backup type", text: "{\"backup_type\":null,\"title\":\"x\"}", status: " نوع فایل پشتیبان متعلق به تنظیمات گروه نیست" },
                { tag: "version 2.5", text: "{\"schema_version\":2.5,\"title\":\"x\"}", status: " نسخه ساختار پشتیبان پشتیبانی نمی\u200cشود" },
                { tag: "version 3", text: "{\"schema_version\":3,\"title\":\"x\"}", status: " نسخه ساختار پشتیبان پشتیبانی نمی\u200cشود" },
                { tag: "locks array", text: "{\"locks\":[1]}", status: " فیلد locks نامعتبر" },
                { tag: "warn limit 500", text: "{\"warn_limit\":500}", status: " بازیابی انجام نشد؛ اطلاعات قبلی حفظ شدند. جزئیات را در گزارش برنامه بررسی کنید." },
                { tag: "null locks", text: "{\"locks\":null}", status: " بازیابی انجام نشد؛ اطلاعات قبلی حفظ شدند. جزئیات را در گزارش برنامه بررسی کنید." },
            ]
        }

        function test_importChecks(data) {
            const before = DB.exportGroupSettings(group).warn_limit
            setText("backupTextArea", data.text)
            click("importSettingsButton")
            compare(item("backupStatus").text, data.status)
            compare(DB.exportGroupSettings(group).warn_limit, before)
        }

        function test_syntaxErrorShowsTheParser() {
            setText("backupTextArea", "{")
            click("importSettingsButton")
            verify(item("backupStatus").text.length > 1)
            verify(item("backupStatus").text.indexOf(" ") === 0)
        }

        function test_importAppliesToTheChosenGroup() {
            setText("backupTextArea", "{\"title\":\"عنوان تازه\",\"warn_limit\":6}")
            click("importSettingsButton")
            compare(item("backupStatus").text, " Import موفق (برای نمایش، chat_id رو در تب مدیر بارگذاری کنید)")
            compare(DB.exportGroupSettings(group).warn_limit, 6)
        }

        function test_anotherGroupsBackupAsksFirst() {
            verify(DB.importGroupSettings(group, { warn_limit: 3 }))
            setText("backupTextArea", "{\"chat_id\":\"g0otherGroup\",\"warn_limit\":7}")
            click("importSettingsButton")
            const confirm = item("confirmDialog")
            tryCompare(confirm, "opened", true)
            verify(confirm.messageText.indexOf("g0otherGroup") >= 0)
            compare(DB.exportGroupSettings(group).warn_limit !== 7, true)
            confirm.close()
            tryCompare(confirm, "visible", false)
            compare(DB.exportGroupSettings(group).warn_limit !== 7, true)
            click("importSettingsButton")
            tryCompare(confirm, "opened", true)
            confirm._confirmed()
            compare(DB.exportGroupSettings(group).warn_limit, 7)
            compare(Object.keys(DB.exportGroupSettings("g0otherGroup")).length, 0)
        }

        function test_importTakesOnlyGroupAndChannelIds() {
            setText("backupChatIdField", "b0privateChat")
            setText("backupTextArea", "{\"warn_limit\":5}")
            verify(item("exportSettingsButton").enabled)
            verify(!item("importSettingsButton").enabled)
            backup.doImport()
            verify(item("backupStatus").text.indexOf("g0") > 0)
            compare(Object.keys(DB.exportGroupSettings("b0privateChat")).length, 0)
        }

        function test_fullBackupNeverReplacesAFile() {
            const target = TestSupport.pathOf("full-backup.db")
            item("fileOperationsDialogs").acceptFullBackup("file://" + target)
            expectToast("success", "پشتیبان کامل دیتابیس با موفقیت تهیه شد")
            verify(TestSupport.fileExists(target))
            clearToast()
            const existing = TestSupport.writeFile("existing.db", "keep me")
            item("fileOperationsDialogs").acceptFullBackup("file://" + existing)
            // The toast says why, not where to look.
            expectToast("error", "مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد.")
            compare(String(TestSupport.fileBytes(existing)), "keep me")
        }

        function test_restoreAroundARunningEngine() {
            const target = TestSupport.pathOf("restore-source.db")
            verify(DB.importGroupSettings(group, { warn_limit: 5 }))
            verify(DB.backupDatabase(target))
            // A change after the backup is gone once the backup is restored.
            verify(DB.importGroupSettings(group, { warn_limit: 9 }))
            useToken()
            const engine = BotSession.engine
            engine.start()
            tryCompare(engine, "running", true)
            runningSpy.clear()
            item("fileOperationsDialogs").acceptFullRestore("file://" + target)
            const confirm = item("fullBackupRestoreConfirmDialog")
            tryCompare(confirm, "opened", true)
            compare(confirm.selectedPath, "file://" + target)
            confirm.accept()
            expectToast("success", "بازیابی کامل شد؛ وضعیت ربات همگام\u200cسازی شد")
            // Stopped for the swap, running again on the restored file.
            compare(runningSpy.count, 2)
            verify(engine.running)
            compare(confirm.selectedPath, "")
            compare(DB.exportGroupSettings(group).warn_limit, 5)
            engine.stop()
        }

        function test_refusedRestoreKeepsTheDatabase() {
            const engine = BotSession.engine
            engine.stop()
            verify(DB.importGroupSettings(group, { warn_limit: 8 }))
            const bogus = TestSupport.writeFile("not-a-database.db", "plain text")
            backup.restoreFullBackup("file://" + bogus)
            expectToast("error", "بازیابی انجام نشد؛ دیتابیس قبلی حفظ یا بازگردانی شد")
            verify(!engine.running)
            compare(DB.exportGroupSettings(group).warn_limit, 8)
        }

        function test_answeringNoChangesNothing() {
            const engine = BotSession.engine
            useToken()
            engine.start()
            tryCompare(engine, "running", true)
            runningSpy.clear()
            item("fileOperationsDialogs").acceptFullRestore("file:///nowhere.db")
            const confirm = item("fullBackupRestoreConfirmDialog")
            tryCompare(confirm, "opened", true)
            confirm.reject()
            compare(confirm.selectedPath, "")
            compare(runningSpy.count, 0)
            verify(engine.running)
            engine.stop()
        }
    }
}
