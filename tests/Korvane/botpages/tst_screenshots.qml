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
                { tag: "settings", tab: 0 }, { tag: "dashboard", tab: 1 }, { tag: "chat-id", tab: 2 },
                { tag: "chat-info", tab: 3 }, { tag: "messages", tab: 7 }, { tag: "bot-engine", tab: 8 },
                { tag: "file-manager", tab: 10 }, { tag: "backup", tab: 11 }, { tag: "api-tools", tab: 12 },
            ]
        }

        function test_eachPageLightAndDark(data) {
            showTab(data.tab)
            if (data.tab === 1)
                tryCompare(item("dashboardLoader"), "status", Loader.Ready)
            for (let pass = 0; pass < 2; ++pass) {
                const dark = pass === 1
                if (AppController.darkMode !== dark)
                    item("themeToggleButton").clicked()
                tryCompare(AppController, "darkMode", dark)
                waitForRendering(win.contentItem)
                screenshot("botpage-" + data.tag + (dark ? "-dark" : "-light"))
            }
        }
    }
}
