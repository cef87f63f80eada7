import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// Every colour the theme gives to text or icons, against each surface it is drawn on, in both
// modes: 4.5:1 for text, 3:1 for text of 18 px and more and for icons.
Item {
    id: root
    width: 400
    height: 300

    SharedToolTipColours { id: toolTipColours }

    Item {
        id: toolTipOwner
        width: 80
        height: 30
        ToolTip.text: "راهنما"
    }

    Rectangle {
        id: cardSurface
        x: 0
        y: 40
        width: 400
        height: 200
        color: Theme.card
    }
    Component { id: switchComponent; AppSwitch { text: "قفل لینک"; enabled: false } }
    Component { id: offSwitchComponent; AppSwitch { text: "قفل لینک" } }
    Component { id: checkBoxComponent; AppCheckBox { text: "فعال"; enabled: false } }
    Component { id: fieldComponent; AppTextField { width: 200; text: "g0group"; enabled: false } }
    Component { id: textAreaComponent; AppTextArea { width: 200; height: 80; text: "متن"; enabled: false } }
    Component { id: comboComponent; AppComboBox { width: 200; model: ["یک", "دو"]; enabled: false } }
    Component { id: buttonComponent; AppButton { text: "ذخیره"; enabled: false } }
    Component { id: neutralButtonComponent; AppButton { text: "انصراف"; btnColor: Theme.surface; enabled: false } }
    Component { id: iconButtonComponent; IconButton { iconName: "action_close"; enabled: false } }

    TestCase {
        id: testCase
        name: "Contrast"
        when: windowShown

        readonly property real textRatio: 4.5
        readonly property real largeRatio: 3

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }

        function cleanupTestCase() { setMode(false) }

        function channel(c) {
            return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
        }
        function luminance(colour) {
            return 0.2126 * channel(colour.r) + 0.7152 * channel(colour.g) + 0.0722 * channel(colour.b)
        }
        function contrast(a, b) {
            const la = luminance(a)
            const lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        // Text and icons over the surfaces they stand on; disabled controls are left out, as the
        // contrast rule leaves them out.
        function pairs() {
            const rows = []
            const body = ["textColor", "textSecondary", "textMuted"]
            const surfaces = ["background", "card", "surface", "surfaceRaised", "surfaceMuted",
                              "inputBackground", "buttonNeutral"]
            for (const fg of body)
                for (const bg of surfaces)
                    rows.push({ fg: fg, bg: bg, ratio: textRatio })
            rows.push({ fg: "placeholderTextColor", bg: "inputBackground", ratio: textRatio })
            for (const kind of ["success", "warning", "danger"]) {
                rows.push({ fg: kind + "Text", bg: "card", ratio: textRatio })
                rows.push({ fg: kind + "Text", bg: "surface", ratio: textRatio })
                rows.push({ fg: kind + "Text", bg: kind + "Light", ratio: textRatio })
            }
            rows.push({ fg: "warningText", bg: "muteLight", ratio: textRatio })
            for (const bg of ["card", "surface", "surfaceRaised", "primarySoft", "primaryLight"])
                rows.push({ fg: "primaryText", bg: bg, ratio: textRatio })
            for (const bg of ["primary", "primaryHover", "successAction", "warningAction",
                              "dangerAction", "sidebarActive"])
                rows.push({ fg: "textOnPrimary", bg: bg, ratio: textRatio })
            // The window buttons' white glyph on the closing button's red.
            rows.push({ fg: "textOnPrimary", bg: "danger", ratio: largeRatio })
            for (const fg of ["textOnAccent", "textOnAccentSecondary", "textOnAccentWarning"])
                rows.push({ fg: fg, bg: "accentSurface", ratio: textRatio })
            rows.push({ fg: "tooltipText", bg: "tooltipBackground", ratio: textRatio })
            for (const fg of ["textOnBrand", "textOnBrandFaint", "textOnPrimary"])
                rows.push({ fg: fg, bg: "brandSurface", ratio: textRatio })
            for (const fg of ["sidebarText", "sidebarTextSecondary", "sidebarSectionText"])
                rows.push({ fg: fg, bg: "sidebarBg", ratio: textRatio })
            rows.push({ fg: "sidebarText", bg: "sidebarHover", ratio: textRatio })
            return rows
        }

        function test_tokenPairs_data() {
            const rows = []
            for (const dark of [false, true])
                for (const p of pairs())
                    rows.push({ tag: (dark ? "dark " : "light ") + p.fg + " on " + p.bg,
                                dark: dark, fg: p.fg, bg: p.bg, ratio: p.ratio })
            return rows
        }

        function test_tokenPairs(data) {
            setMode(data.dark)
            verify(Theme[data.fg] !== undefined, data.fg)
            verify(Theme[data.bg] !== undefined, data.bg)
            const ratio = contrast(Theme[data.fg], Theme[data.bg])
            verify(ratio >= data.ratio,
                   data.fg + " " + Theme[data.fg] + " on " + data.bg + " " + Theme[data.bg]
                   + ": " + ratio.toFixed(2) + ":1, needs " + data.ratio + ":1")
        }

        function test_contrastFormula_data() {
            return [
                { tag: "black on white", a: "#000000", b: "#ffffff", ratio: 21 },
                { tag: "same colour", a: "#777777", b: "#777777", ratio: 1 },
                { tag: "order does not matter", a: "#ffffff", b: "#2563eb", ratio: 5.17 },
                { tag: "lock-out yellow on white", a: "#FDE68A", b: "#ffffff", ratio: 1.25 },
            ]
        }

        function test_contrastFormula(data) {
            fuzzyCompare(contrast(Qt.color(data.a), Qt.color(data.b)), data.ratio, 0.01)
        }

        // What a faded text looks like on its surface: its colour at its own alpha times the
        // opacity of the item and of every parent up to the surface, over that surface.
        function drawnOver(item, surface) {
            let alpha = item.color.a
            for (let it = item; it !== null && it !== surface; it = it.parent)
                alpha *= it.opacity
            const bg = surface.color
            return Qt.rgba(item.color.r * alpha + bg.r * (1 - alpha), item.color.g * alpha + bg.g * (1 - alpha),
                           item.color.b * alpha + bg.b * (1 - alpha), 1)
        }

        // A disabled switch or check box is drawn faded, and its name can still be read on a
        // card in both modes (faded, it need not reach the rule for enabled text).
        function test_disabledChoicesCanBeRead_data() {
            return [
                { tag: "switch, light", component: switchComponent, dark: false },
                { tag: "switch, dark", component: switchComponent, dark: true },
                { tag: "check box, light", component: checkBoxComponent, dark: false },
                { tag: "check box, dark", component: checkBoxComponent, dark: true },
            ]
        }

        function test_disabledChoicesCanBeRead(data) {
            setMode(data.dark)
            const control = createTemporaryObject(data.component, cardSurface)
            verify(control !== null)
            verify(Frames.rendered(control, 1))
            verify(control.opacity < 1)
            const label = control.contentItem
            compare(label.text, control.text)
            const ratio = contrast(drawnOver(label, cardSurface), cardSurface.color)
            verify(ratio >= 2.5, "the disabled name stands at " + ratio.toFixed(2) + ":1 on the card")
        }

        // A switch shows its track on a card: the track is the only part that tells the
        // switch's extent, and so on which side the knob stands, so it keeps 1.8:1 as drawn over
        // the card, faded or not: an enabled switch that is off in both modes, a disabled one on
        // or off in the dark mode, where the dark card would swallow the style's faint track.
        function test_switchTrackCanBeSeen_data() {
            return [
                { tag: "off, light", dark: false, component: offSwitchComponent, checked: false },
                { tag: "off, dark", dark: true, component: offSwitchComponent, checked: false },
                { tag: "disabled off, dark", dark: true, component: switchComponent, checked: false },
                { tag: "disabled on, dark", dark: true, component: switchComponent, checked: true },
            ]
        }

        function test_switchTrackCanBeSeen(data) {
            setMode(data.dark)
            const control = createTemporaryObject(data.component, cardSurface, { checked: data.checked })
            verify(control !== null)
            verify(Frames.rendered(control, 1))
            compare(control.checked, data.checked)
            // The track: the rounded bar as wide as the indicator, under the knob.
            const indicator = control.indicator
            const track = Array.from(indicator.children).find(function(c) {
                return c.radius !== undefined && c.width === indicator.width && c.height < indicator.height
            })
            verify(track !== undefined, "the switch has a track")
            const ratio = contrast(drawnOver(track, cardSurface), cardSurface.color)
            verify(ratio >= 1.8, "the track stands at " + ratio.toFixed(2) + ":1 on the card")
        }

        // A disabled control's outline as drawn: its border colour at the opacity of its
        // background and of every parent up to the card.
        function outlineOver(background, surface) {
            let alpha = background.border.color.a
            for (let it = background; it !== null && it !== surface; it = it.parent)
                alpha *= it.opacity
            const c = background.border.color
            const bg = surface.color
            return Qt.rgba(c.r * alpha + bg.r * (1 - alpha), c.g * alpha + bg.g * (1 - alpha),
                           c.b * alpha + bg.b * (1 - alpha), 1)
        }

        // A disabled field or button on a dark card keeps an outline that can be seen, faded as
        // it is: 2:1 against the card.
        function test_disabledOutlinesCanBeSeenInTheDark_data() {
            return [
                { tag: "text field", component: fieldComponent },
                { tag: "text area", component: textAreaComponent },
                { tag: "combo box", component: comboComponent },
                { tag: "button", component: buttonComponent },
                { tag: "neutral button", component: neutralButtonComponent },
                { tag: "icon button", component: iconButtonComponent },
            ]
        }

        function test_disabledOutlinesCanBeSeenInTheDark(data) {
            setMode(true)
            const control = createTemporaryObject(data.component, cardSurface)
            verify(control !== null)
            verify(Frames.rendered(control, 1))
            verify(!control.enabled)
            const background = control.background
            verify(background.border.width >= 1)
            const ratio = contrast(outlineOver(background, cardSurface), cardSurface.color)
            verify(ratio >= 2, "the disabled outline stands at " + ratio.toFixed(2) + ":1 on the card")
        }

        // The shared tool tip takes the theme's colours in both modes, not the style's.
        function test_sharedToolTipColours_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }

        function test_sharedToolTipColours(data) {
            setMode(data.dark)
            const tip = toolTipOwner.ToolTip.toolTip
            verify(tip === toolTipColours.tip)
            tip.parent = toolTipOwner
            tip.text = "راهنما"
            tip.open()
            tryCompare(tip, "visible", true)
            verify(Qt.colorEqual(tip.contentItem.color, Theme.tooltipText))
            verify(Qt.colorEqual(tip.background.color, Theme.tooltipBackground))
            tip.close()
            tryCompare(tip, "visible", false)
        }
    }
}
