import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 600

    TestCase {
        id: testCase
        name: "AppIcon"
        when: windowShown

        Component { id: iconComponent; AppIcon {} }

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }

        function make(props) {
            return createTemporaryObject(iconComponent, root, props)
        }
        function image(icon) { return findChild(icon, "img") }
        function badge(icon) { return findChild(icon, "badge") }

        function init() { setMode(false) }
        function cleanupTestCase() { setMode(false) }

        function test_drawingChoice_data() {
            return [
                { tag: "grey 174 is light", colour: Qt.rgba(174/255, 174/255, 174/255, 1), dark: false, white: true },
                { tag: "grey 173 is dark", colour: Qt.rgba(173/255, 173/255, 173/255, 1), dark: false, white: false },
                { tag: "slate 300 is light", colour: "#cbd5e1", dark: false, white: true },
                { tag: "default secondary text", colour: "#64748b", dark: false, white: false },
                { tag: "transparent has luminance 0", colour: "transparent", dark: false, white: false },
                { tag: "dark mode always white", colour: "#000000", dark: true, white: true },
            ]
        }

        function test_drawingChoice(data) {
            setMode(data.dark)
            const icon = make({ iconName: "action_save", iconColor: data.colour })
            compare(image(icon).useWhiteAsset, data.white)
            compare(String(image(icon).source),
                    data.white ? "image://resource/icons/dark/action_save.svg" : "image://resource/icons/action_save.svg")
            compare(image(icon).status, Image.Ready)
            verify(image(icon).visible)
            verify(!badge(icon).visible)
        }

        function test_luminanceThreshold() {
            const icon = make({ iconColor: Qt.rgba(174/255, 174/255, 174/255, 1) })
            fuzzyCompare(icon.iconLuminance, 0.6824, 0.0001)
            verify(icon.requestedLightIcon)
            icon.iconColor = "#64748b"
            fuzzyCompare(icon.iconLuminance, 0.4481, 0.0001)
            verify(!icon.requestedLightIcon)
        }

        function test_whiteIconAndPreserveColours() {
            const icon = make({ iconName: "action_save", whiteIcon: true })
            compare(String(image(icon).source), "image://resource/icons/dark/action_save.svg")
            icon.preserveColors = true
            compare(String(image(icon).source), "image://resource/icons/action_save.svg")
            setMode(true)
            compare(String(image(icon).source), "image://resource/icons/action_save.svg")
            icon.preserveColors = false
            icon.whiteIcon = false
            compare(String(image(icon).source), "image://resource/icons/dark/action_save.svg")
        }

        // The brand is a raster in either mode, drawn at the pixels its image asks for (twice the
        // icon's size); the provider picks the raster it is scaled from.
        function test_brandIsAlwaysTheRaster_data() {
            return [
                { tag: "login size", size: 58 },
                { tag: "largest of the small raster", size: 128 },
                { tag: "beyond it", size: 200 }
            ]
        }

        function test_brandIsAlwaysTheRaster(data) {
            const icon = make({ iconName: "app_brand", iconSize: data.size, whiteIcon: true, preserveColors: false })
            compare(String(image(icon).source), "image://brand/mark")
            setMode(true)
            compare(String(image(icon).source), "image://brand/mark")
            tryCompare(image(icon), "status", Image.Ready)
            compare(image(icon).implicitWidth, data.size * 2)
            compare(image(icon).implicitHeight, data.size * 2)
            verify(image(icon).visible)
            verify(!badge(icon).visible)
        }

        function test_symbolMapping_data() {
            return [
                { tag: "check mark", text: "\u2713", icon: "emoji_success" },
                { tag: "warning with selector", text: "\u26A0\uFE0F", icon: "emoji_warning" },
                { tag: "warning without selector", text: "\u26A0", icon: "emoji_warning" },
                { tag: "robot", text: "\uD83E\uDD16", icon: "emoji_robot" },
                { tag: "question mark", text: "?", icon: "emoji_question" },
                { tag: "minus sign", text: "\u2212", icon: "action_remove" },
                { tag: "times", text: "\u00D7", icon: "action_close" },
                { tag: "letter V", text: "V", icon: "app_brand" },
                { tag: "lower-case v is no symbol", text: "v", icon: "" },
                { tag: "hyphen is no minus sign", text: "-", icon: "" },
                { tag: "bullet", text: "\u2022", icon: "" },
                { tag: "two symbols", text: "++", icon: "" },
                { tag: "object key lookalike", text: "constructor", icon: "" },
            ]
        }

        function test_symbolMapping(data) {
            const icon = make({ fallbackText: data.text })
            compare(icon.mappedFallbackIcon(data.text), data.icon)
            compare(icon.resolvedIconName, data.icon)
        }

        function test_mappedSymbolIsDrawnFromTheSet() {
            const icon = make({ fallbackText: "\u2713" })
            compare(String(image(icon).source), "image://resource/icons/emoji_success.svg")
            verify(image(icon).visible)
            verify(!badge(icon).visible)
        }

        function test_unmappedTextBecomesBadge() {
            const icon = make({ fallbackText: "\u2022" })
            verify(badge(icon).visible)
            verify(!image(icon).visible)
            compare(findChild(icon, "badgeLabel").text, "\u2022")
        }

        function test_unknownIconFallsBackToBadge() {
            ignoreWarning(/no_such_icon/)
            const icon = make({ iconName: "no_such_icon", fallbackText: "AB" })
            compare(image(icon).status, Image.Error)
            verify(!image(icon).visible)
            verify(badge(icon).visible)
        }

        function test_unknownIconWithMappedSymbolShowsNothing() {
            ignoreWarning(/no_such_icon/)
            const icon = make({ iconName: "no_such_icon", fallbackText: "+" })
            verify(!image(icon).visible)
            verify(!badge(icon).visible)
        }

        function test_tileHasNoWhiteCopy() {
            setMode(true)
            ignoreWarning(/chat_wallpaper_tile/)
            const icon = make({ iconName: "chat_wallpaper_tile" })
            compare(image(icon).status, Image.Error)
            verify(!image(icon).visible)
        }

        function test_nothingWithoutNameOrText() {
            const icon = make({})
            compare(icon.resolvedIconName, "")
            compare(String(image(icon).source), "")
            verify(!image(icon).visible)
            verify(!badge(icon).visible)
        }

        function test_badgeTextSize_data() {
            return [ { tag: "10 px", size: 10, text: 8 }, { tag: "40 px", size: 40, text: 18 } ]
        }

        function test_badgeTextSize(data) {
            const icon = make({ fallbackText: "AB", iconSize: data.size })
            compare(findChild(icon, "badgeLabel").font.pixelSize, data.text)
            compare(icon.implicitWidth, data.size)
            compare(image(icon).sourceSize.width, 2 * data.size)
        }

        function test_badgeLabelColour() {
            const icon = make({ fallbackText: "AB", iconColor: "transparent" })
            compare(String(findChild(icon, "badgeLabel").color), "#ffffff")
            icon.iconColor = "#112233"
            compare(String(findChild(icon, "badgeLabel").color), "#112233")
        }
    }
}
