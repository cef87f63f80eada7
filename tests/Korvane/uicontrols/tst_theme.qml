import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 600

    TestCase {
        id: testCase
        name: "Theme"
        when: windowShown

        SignalSpy { id: themeSpy; target: AppController; signalName: "themeChanged" }

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }

        function init() {
            TestSupport.repairSettingsStore()
            setMode(false)
            themeSpy.clear()
        }

        function cleanupTestCase() {
            TestSupport.repairSettingsStore()
            setMode(false)
        }

        function test_followsControllerOnlyThroughItsSignal() {
            Theme.toggleDarkMode()
            // The controller has switched, but the interface changes on its notification only.
            verify(AppController.darkMode)
            verify(!Theme.darkMode)
            themeSpy.wait()
            verify(Theme.darkMode)
            compare(themeSpy.count, 1)
        }

        function test_secondToggleBeforeTheNotificationChangesOnce() {
            Theme.toggleDarkMode()
            Theme.toggleDarkMode()
            themeSpy.wait()
            verify(Theme.darkMode)
            wait(0)
            compare(themeSpy.count, 1)
        }

        function test_failedStoreKeepsTheMode() {
            TestSupport.breakSettingsStore()
            ignoreWarning("[Theme] Could not persist requested appearance; keeping current theme.")
            Theme.toggleDarkMode()
            wait(0)
            verify(!Theme.darkMode)
            verify(!AppController.darkMode)
            compare(themeSpy.count, 0)

            TestSupport.repairSettingsStore()
            Theme.toggleDarkMode()
            themeSpy.wait()
            verify(Theme.darkMode)
        }

        function test_tokensFollowTheMode() {
            const fixedNames = ["primary", "primaryHover", "focus", "successAction", "warningAction",
                                "dangerAction", "success", "warning", "danger", "avatarOwner",
                                "avatarAdmin", "avatarMuted", "avatarBanned", "avatarExempt",
                                "textOnPrimary", "textOnAccentWarning"]
            const changingNames = ["accentSurface", "accentSurfaceBorder", "textOnAccent",
                                   "textOnAccentSecondary", "card", "background", "textColor",
                                   "sidebarBg", "border", "surfaceMuted", "inputBackground"]
            let light = {}
            for (const n of fixedNames.concat(changingNames))
                light[n] = String(Theme[n])
            compare(String(Theme.muted), String(Theme.textMuted))
            compare(String(Theme.card), "#ffffff")

            setMode(true)
            for (const n of fixedNames)
                compare(String(Theme[n]), light[n], n)
            for (const n of changingNames)
                verify(String(Theme[n]) !== light[n], n)
            compare(String(Theme.muted), String(Theme.textMuted))
            compare(String(Theme.card), "#222d3e")
            compare(String(Theme.accentSurface), "#173c4d")
        }

        function test_avatarColour_data() {
            return [
                { tag: "empty", name: "", colour: "#ef4444" },
                { tag: "null", name: null, colour: "#ef4444" },
                { tag: "undefined", name: undefined, colour: "#ef4444" },
                { tag: "alef", name: "\u0627\u062D\u0645\u062F", colour: "#06b6d4" },
                { tag: "latin A (65)", name: "Ali", colour: "#06b6d4" },
                { tag: "digit 7 (55)", name: 7, colour: "#06b6d4" },
                { tag: "code 69 E", name: "E", colour: "#ec4899" },
                { tag: "code 70 F", name: "F", colour: "#ef4444" },
                { tag: "code 66 B", name: "B", colour: "#3b82f6" },
            ]
        }

        function test_avatarColour(data) {
            compare(Theme.avatarColorForName(data.name), data.colour)
        }

        // A fill tinted from a theme colour keeps the colour's channels, takes the opacity asked
        // for, and follows the mode when the colour does.
        function test_tint_data() {
            return [
                { tag: "fixed colour", name: "primary", alpha: 0.13 },
                { tag: "opaque", name: "danger", alpha: 1 },
                { tag: "clear", name: "success", alpha: 0 },
                { tag: "colour of the mode", name: "card", alpha: 0.97 },
            ]
        }

        function test_tint(data) {
            const fill = createTemporaryQmlObject(
                "import QtQuick; import Korvane; Rectangle { color: Theme.tint(Theme." + data.name + ", "
                + data.alpha + ") }", root)
            for (const dark of [false, true]) {
                setMode(dark)
                const base = Theme[data.name]
                verify(Qt.colorEqual(Qt.rgba(fill.color.r, fill.color.g, fill.color.b, 1),
                                     Qt.rgba(base.r, base.g, base.b, 1)),
                       (dark ? "dark " : "light ") + data.name + ": " + fill.color)
                fuzzyCompare(fill.color.a, data.alpha, 1 / 255)
            }
        }
    }
}
