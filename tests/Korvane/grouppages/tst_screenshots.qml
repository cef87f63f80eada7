import QtQuick
import QtTest
import Korvane

// Pictures of the group administration pages and their dialogs, light and dark, written into
// the build folder's screenshots/ for review.
WindowFixture {
    id: testCase
    name: "GroupPageScreenshots"

    function initTestCase() {
        openWindow()
        const id = "g0pictures01"
        verify(DB.ensureGroupExists(id, "گروه نمونه"))
        DB.addAutoResponse(id, "قیمت", "از ۲۹۹ هزار تومان", true)
        DB.addCustomCommand(id, "instagram", "https://instagram.com/example", true)
        DB.addRequiredChannel(id, "c0channel01", "کانال اصلی")
        DB.addAuditLog(id, "ban", "u0someone", "علی", "بن از پنل", "app")
        DB.addAuditLog(id, "lock_change", "", "لینک", "فعال شد", "app")
        DB.createGiveaway(id, "جشن تولد", "کارت هدیه", 5400, 2)
        DB.addScheduledMessage(id, "صبح بخیر", Math.floor(Date.now() / 1000) + 86400, "daily", 0, "پیام صبحگاهی")
        DB.ensureUserExists("u0special1", "سارا")
        DB.setMemberRole(id, "u0special1", "exempt")
        win.showPage(Pages.Admin)
        loadGroup(id)
        // The warnings page is built when first shown.
        win.showPage(Pages.Warnings)
        item("historyChatIdField").text = id
    }

    function cleanupTestCase() {
        AppController.setDarkMode(false)
        closeWindow()
    }

    function pictures(mode) {
        win.showPage(Pages.Admin)
        const admin = item("adminPage")
        const flick = admin.contentItem
        const steps = Math.max(1, Math.ceil(flick.contentHeight / Math.max(1, flick.height)))
        for (let i = 0; i < Math.min(steps, 12); ++i) {
            flick.contentY = Math.min(i * flick.height, Math.max(0, flick.contentHeight - flick.height))
            screenshot("group-settings-" + (i + 1) + "-" + mode)
        }
        flick.contentY = 0
        win.showPage(Pages.Advanced)
        screenshot("advanced-moderation-" + mode)
        win.showPage(Pages.Warnings)
        press(item("loadHistoryButton"))
        screenshot("warnings-" + mode)
        // The settings page's dialogs are made when that page is first shown.
        win.showPage(Pages.Settings)
        tryVerify(function() { return findChild(win, "commandsHelpDialog") !== null })
        win.showPage(Pages.Admin)
        const dialogs = [["auto-response", item("autoRespDialog")], ["custom-command", item("customCmdDialog")],
                         ["giveaway", item("giveawayDialog")], ["quiz", item("quizDialog")],
                         ["scheduled-message", item("scheduledDialog")], ["commands-help", item("commandsHelpDialog")]]
        for (let i = 0; i < dialogs.length; ++i) {
            const dialog = dialogs[i][1]
            dialog.open()
            tryCompare(dialog, "opened", true)
            screenshot("dialog-" + dialogs[i][0] + "-" + mode)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }
    }

    function test_light() {
        verify(AppController.setDarkMode(false))
        tryCompare(Theme, "darkMode", false)
        pictures("light")
    }

    function test_dark() {
        verify(AppController.setDarkMode(true))
        tryCompare(Theme, "darkMode", true)
        pictures("dark")
    }
}
