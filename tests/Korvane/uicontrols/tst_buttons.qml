import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 600

    TestCase {
        id: testCase
        name: "Buttons"
        when: windowShown

        Component { id: iconButton; IconButton {} }
        Component { id: appButton; AppButton { text: "ذخیره" } }
        Component { id: appSwitch; AppSwitch { text: "قفل لینک" } }
        Component { id: appCheckBox; AppCheckBox { text: "فعال" } }
        Component { id: badgeComponent; AppStatusBadge {} }
        Component { id: clickSpy; SignalSpy { signalName: "clicked" } }
        Component {
            id: narrowRow
            RowLayout {
                width: 600
                property alias button: narrow
                AppButton {
                    id: narrow
                    Layout.fillWidth: false
                    Layout.preferredWidth: 76
                    text: "بستن پیام"
                    iconName: "action_close"
                }
                Item { Layout.fillWidth: true }
            }
        }

        Component {
            id: mirroredCheckBox
            Item {
                width: 500
                height: 40
                LayoutMirroring.enabled: true
                LayoutMirroring.childrenInherit: true
                property alias box: mirroredBox
                AppCheckBox { id: mirroredBox; width: parent.width }
            }
        }

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }
        function init() { setMode(false) }
        function cleanupTestCase() { setMode(false) }

        function sameColour(a, b) { return Qt.colorEqual(a, b) }

        // In the right-to-left window a check box's text stands beside its box, whatever script
        // the text begins with (a member's Latin id before the Persian count).
        function test_checkBoxTextStandsBesideItsBox_data() {
            return [ { tag: "Persian", text: "فعال" },
                     { tag: "a Latin id first", text: "u0walkmember002  (۳ رویداد)" } ]
        }
        function test_checkBoxTextStandsBesideItsBox(data) {
            const holder = createTemporaryObject(mirroredCheckBox, root)
            holder.box.text = data.text
            verify(Frames.rendered(holder, 1))
            const label = holder.box.contentItem
            verify(holder.box.indicator.x > holder.box.width / 2, "the box stands at the right edge")
            compare(label.effectiveHorizontalAlignment, Text.AlignRight)
        }

        // A width set too small for the label gives way: the label is never cut to "ب…".
        function test_aSetWidthNeverCutsTheLabel() {
            const row = createTemporaryObject(narrowRow, root)
            verify(Frames.rendered(row, 1))
            const label = findChild(row.button, "appButtonLabel")
            verify(row.button.width >= row.button.implicitWidth, row.button.width + " < " + row.button.implicitWidth)
            verify(!label.truncated, "label cut at " + label.width)
        }

        // Enter presses the focused button as Space does, and its ring shows it has the keys;
        // a disabled button takes neither. A switch and a check box show the same ring and
        // toggle on Space.
        function test_keysPressTheFocusedButton_data() {
            return [
                { tag: "AppButton Enter", component: appButton, key: Qt.Key_Return, enabled: true, clicks: 1 },
                { tag: "AppButton keypad Enter", component: appButton, key: Qt.Key_Enter, enabled: true, clicks: 1 },
                { tag: "AppButton Space", component: appButton, key: Qt.Key_Space, enabled: true, clicks: 1 },
                { tag: "IconButton Enter", component: iconButton, key: Qt.Key_Return, enabled: true, clicks: 1 },
                { tag: "IconButton Space", component: iconButton, key: Qt.Key_Space, enabled: true, clicks: 1 },
                { tag: "disabled AppButton Enter", component: appButton, key: Qt.Key_Return, enabled: false, clicks: 0 },
                { tag: "AppSwitch Space", component: appSwitch, key: Qt.Key_Space, enabled: true, clicks: 1 },
                { tag: "disabled AppSwitch Space", component: appSwitch, key: Qt.Key_Space, enabled: false, clicks: 0 },
                { tag: "AppCheckBox Space", component: appCheckBox, key: Qt.Key_Space, enabled: true, clicks: 1 },
            ]
        }

        function test_keysPressTheFocusedButton(data) {
            const button = createTemporaryObject(data.component, root)
            const spy = createTemporaryObject(clickSpy, root, { target: button })
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(button.activeFocus)
            verify(findChild(button, "focusRing").visible, "the focus shows")
            button.enabled = data.enabled
            keyClick(data.key)
            compare(spy.count, data.clicks)
        }

        function test_iconButtonDefaultsToQuestion() {
            const button = createTemporaryObject(iconButton, root)
            const icon = findChild(button, "iconButtonIcon")
            compare(icon.resolvedIconName, "emoji_question")
            compare(button.implicitWidth, 40)
            compare(button.Accessible.name, "?")
            button.fallbackText = ""
            compare(icon.resolvedIconName, "")
            verify(!findChild(icon, "img").visible)
            verify(!findChild(icon, "badge").visible)
        }

        function test_iconButtonDerivedColours_data() {
            return [
                { tag: "transparent base", base: "transparent",
                  hover: function() { return Theme.surfaceMuted }, press: function() { return Theme.buttonNeutralPressed } },
                { tag: "primary base", base: "#2563eb",
                  hover: function() { return Qt.lighter("#2563eb", 1.08) }, press: function() { return Qt.darker("#2563eb", 1.08) } },
            ]
        }

        function test_iconButtonDerivedColours(data) {
            const button = createTemporaryObject(iconButton, root, { baseColor: data.base })
            verify(sameColour(button.effectiveHoverColor, data.hover()))
            verify(sameColour(button.effectivePressColor, data.press()))
            button.hoverColor = "#123456"
            button.pressColor = "#654321"
            verify(sameColour(button.effectiveHoverColor, "#123456"))
            verify(sameColour(button.effectivePressColor, "#654321"))
        }

        function test_iconButtonHoverAndPress() {
            const button = createTemporaryObject(iconButton, root, { baseColor: "transparent" })
            const background = findChild(button, "iconButtonBackground")
            mouseMove(button, 10, 10)
            tryVerify(function() { return sameColour(background.color, Theme.surfaceMuted) })
            verify(sameColour(background.border.color, Theme.buttonNeutralHover))
            mousePress(button, 10, 10)
            tryVerify(function() { return sameColour(background.color, Theme.buttonNeutralPressed) })
            mouseRelease(button, 10, 10)
        }

        function test_disabledIconButton() {
            const button = createTemporaryObject(iconButton, root,
                                                 { enabled: false, baseColor: "#2563eb", iconColor: "#ffffff",
                                                   iconName: "", fallbackText: "AB" })
            const background = findChild(button, "iconButtonBackground")
            const icon = findChild(button, "iconButtonIcon")
            verify(sameColour(background.color, Theme.buttonDisabled))
            verify(sameColour(background.border.color, Theme.buttonDisabled))
            verify(sameColour(icon.fallbackColor, Theme.textMuted))
            verify(sameColour(icon.iconColor, "#ffffff"))
            verify(icon.requestedLightIcon)
        }

        function test_keyboardFocusBorder() {
            const button = createTemporaryObject(iconButton, root)
            const other = createTemporaryObject(iconButton, root, { x: 100 })
            other.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            tryVerify(function() { return button.visualFocus || other.visualFocus })
            const focused = button.visualFocus ? button : other
            const background = findChild(focused, "iconButtonBackground")
            compare(background.border.width, 2)
            verify(sameColour(background.border.color, Theme.focus))
        }

        function test_appButtonRole_data() {
            return [
                { tag: "muted is neutral", btn: function() { return Theme.textMuted }, dark: false, neutral: true,
                  fill: function() { return Theme.buttonNeutral }, label: function() { return Theme.textColor } },
                { tag: "surface is neutral", btn: function() { return Theme.surface }, dark: false, neutral: true,
                  fill: function() { return Theme.buttonNeutral }, label: function() { return Theme.textColor } },
                { tag: "sidebar is neutral", btn: function() { return Theme.sidebarBg }, dark: false, neutral: true,
                  fill: function() { return Theme.buttonNeutral }, label: function() { return Theme.textColor } },
                { tag: "buttonNeutral is not neutral in light mode", btn: function() { return Theme.buttonNeutral }, dark: false,
                  neutral: false, fill: function() { return Theme.buttonNeutral }, label: function() { return Theme.textOnPrimary } },
                { tag: "buttonNeutral is neutral in dark mode", btn: function() { return Theme.buttonNeutral }, dark: true,
                  neutral: true, fill: function() { return Theme.buttonNeutral }, label: function() { return Theme.textColor } },
                { tag: "dangerLight", btn: function() { return Theme.dangerLight }, dark: false, neutral: false, labelColor: "#00ff00",
                  fill: function() { return Theme.dangerAction }, label: function() { return Theme.textOnPrimary } },
                { tag: "success keeps the label colour", btn: function() { return Theme.success }, dark: false, neutral: false,
                  labelColor: "#00ff00", fill: function() { return Theme.successAction }, label: function() { return "#00ff00" } },
                { tag: "warning", btn: function() { return Theme.warning }, dark: false, neutral: false,
                  fill: function() { return Theme.warningAction }, label: function() { return Theme.textOnPrimary } },
                { tag: "danger", btn: function() { return Theme.danger }, dark: false, neutral: false,
                  fill: function() { return Theme.dangerAction }, label: function() { return Theme.textOnPrimary } },
                { tag: "any other colour", btn: function() { return "#123456" }, dark: false, neutral: false,
                  fill: function() { return "#123456" }, label: function() { return Theme.textOnPrimary } },
            ]
        }

        function test_appButtonRole(data) {
            setMode(data.dark)
            let props = { btnColor: data.btn() }
            if (data.labelColor !== undefined)
                props.labelColor = data.labelColor
            const button = createTemporaryObject(appButton, root, props)
            compare(button.neutralSurface, data.neutral)
            verify(sameColour(button.effectiveBtnColor, data.fill()), String(button.effectiveBtnColor))
            verify(sameColour(button.effectiveLabelColor, data.label()), String(button.effectiveLabelColor))
            verify(sameColour(button.effectiveIconColor, button.effectiveLabelColor))
            verify(sameColour(findChild(button, "appButtonBackground").color, data.fill()))
        }

        function test_disabledBusyButtonKeepsItsLook() {
            const button = createTemporaryObject(appButton, root,
                                                 { enabled: false, busy: true, busyText: "در حال ذخیره", iconName: "action_save" })
            const background = findChild(button, "appButtonBackground")
            verify(sameColour(background.color, Theme.primary))
            compare(background.opacity, 1.0)
            verify(sameColour(findChild(button, "appButtonLabel").color, Theme.textOnPrimary))
            compare(findChild(button, "appButtonLabel").text, "در حال ذخیره")
            verify(findChild(button, "appButtonBusy").visible)
            verify(findChild(button, "appButtonBusy").running)
            verify(!findChild(button, "appButtonIcon").visible)
            compare(button.Accessible.name, "در حال ذخیره")
            button.busyText = ""
            compare(findChild(button, "appButtonLabel").text, "ذخیره")
        }

        function test_disabledButton() {
            const button = createTemporaryObject(appButton, root, { enabled: false, iconName: "action_save" })
            const background = findChild(button, "appButtonBackground")
            verify(sameColour(background.color, Theme.buttonDisabled))
            compare(background.opacity, 0.72)
            verify(sameColour(findChild(button, "appButtonLabel").color, Theme.buttonDisabledText))
            verify(sameColour(findChild(button, "appButtonIcon").iconColor, Theme.buttonDisabledText))
            verify(!findChild(button, "appButtonBusy").visible)
        }

        function test_appButtonIconDrawing() {
            // White label on the primary fill selects the white drawing; a neutral button's dark label the coloured one.
            const primary = createTemporaryObject(appButton, root, { iconName: "action_save" })
            verify(findChild(findChild(primary, "appButtonIcon"), "img").useWhiteAsset)
            const neutral = createTemporaryObject(appButton, root, { iconName: "action_save", btnColor: Theme.surface })
            verify(!findChild(findChild(neutral, "appButtonIcon"), "img").useWhiteAsset)
        }

        function test_appButtonSize() {
            const button = createTemporaryObject(appButton, root)
            compare(button.implicitHeight, 42)
            compare(button.leftPadding, 16)
            compare(button.topPadding, 8)
        }

        function test_statusBadge() {
            const badge = createTemporaryObject(badgeComponent, root, { text: "فعال" })
            compare(badge.height, 20)
            const label = findChild(badge, "badgeText")
            compare(label.font.pixelSize, 9)
            verify(label.font.bold)
            compare(badge.implicitWidth, label.implicitWidth + 14)
            const shortWidth = badge.width
            badge.text = "فعال و در حال اجرا"
            verify(badge.width > shortWidth)
            verify(sameColour(badge.border.color, Qt.darker(badge.backgroundColor, 1.04)))
        }
    }
}
