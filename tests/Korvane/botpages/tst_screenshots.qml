import QtQuick
import QtTest
import Korvane

Item {
    BotWindowCase {
        id: t
        name: "BotPagesScreenshots"

        function initTestCase() {
            openWindow()
        }

        function cleanupTestCase() {
            if (AppController.darkMode)
                AppController.setDarkMode(false)
            closeWindow()
        }

        function test_eachPageLightAndDark_data() {
            return [
                { tag: "settings", page: Pages.Settings }, { tag: "dashboard", page: Pages.Dashboard }, { tag: "chat-id", page: Pages.BotInfo },
                { tag: "chat-info", page: Pages.ChatInfo }, { tag: "messages", page: Pages.Messages }, { tag: "bot-engine", page: Pages.BotEngine },
                { tag: "file-manager", page: Pages.FileManager }, { tag: "backup", page: Pages.Backup }, { tag: "api-tools", page: Pages.ApiTools },
            ]
        }

        function test_eachPageLightAndDark(data) {
            showPage(data.page)
            if (data.page === Pages.Dashboard)
                tryCompare(item("dashboardLoader"), "status", Loader.Ready)
            for (let pass = 0; pass < 2; ++pass) {
                const dark = pass === 1
                if (AppController.darkMode !== dark)
                    item("themeToggleButton").clicked()
                tryCompare(AppController, "darkMode", dark)
                verify(Frames.rendered(win.contentItem, 1))
                screenshot("botpage-" + data.tag + (dark ? "-dark" : "-light"))
            }
        }
    }
}
