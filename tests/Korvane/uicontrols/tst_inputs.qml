import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 600

    Item {
        id: mirroredBox
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
    }

    TestCase {
        id: testCase
        name: "Inputs"
        when: windowShown

        Component { id: field; AppTextField {} }
        Component { id: area; AppTextArea {} }
        Component { id: combo; AppComboBox {} }

        function sameColour(a, b) { return Qt.colorEqual(a, b) }

        function test_disabledOpacity_data() {
            return [
                { tag: "text field", component: field, opacity: 0.72 },
                { tag: "text area", component: area, opacity: 1.0 },
                { tag: "combo box", component: combo, opacity: 0.72 },
            ]
        }

        function test_disabledOpacity(data) {
            const control = createTemporaryObject(data.component, root, { enabled: false })
            const background = findChild(control, "fieldBackground")
            compare(background.opacity, data.opacity)
            verify(sameColour(background.color, Theme.surfaceMuted))
            control.enabled = true
            tryCompare(background, "opacity", 1.0)
        }

        function test_focusBorder() {
            const control = createTemporaryObject(field, root)
            const background = findChild(control, "fieldBackground")
            compare(background.border.width, 1)
            control.forceActiveFocus()
            compare(background.border.width, 2)
            tryVerify(function() { return sameColour(background.border.color, Theme.focus) })
        }

        // How many pixels inside the control's frame are clearly coloured: the theme draws a
        // resting field in whites, greys and slates, an emoji in its own colours.
        function colouredPixels(control) {
            const image = grabImage(control)
            let count = 0
            for (let y = 4; y < image.height - 4; ++y) {
                for (let x = 4; x < image.width - 4; ++x) {
                    const c = image.pixel(x, y)
                    if (Math.max(c.r, c.g, c.b) - Math.min(c.r, c.g, c.b) > 0.3)
                        ++count
                }
            }
            return count
        }

        // The operator's texts and the hints of the forms hold emoji: they are drawn, in a hint
        // as in typed text, with the machine's emoji font behind the theme's own.
        function test_emojiIsDrawn_data() {
            return [
                { tag: "text field hint", component: field, properties: { placeholderText: "\u{1F389}" } },
                { tag: "text field text", component: field, properties: { text: "\u{1F389}" } },
                { tag: "text area hint", component: area, properties: { placeholderText: "\u{1F389}" } },
                { tag: "text area text", component: area, properties: { text: "\u{1F389}" } },
            ]
        }

        function test_emojiIsDrawn(data) {
            const properties = Object.assign({ width: 120, height: 40 }, data.properties)
            const control = createTemporaryObject(data.component, root, properties)
            verify(Frames.rendered(control, 1))
            const coloured = colouredPixels(control)
            verify(coloured >= 20, "coloured pixels drawn: " + coloured)
        }

        function test_fieldSizes() {
            compare(createTemporaryObject(field, root).implicitHeight, 40)
            compare(createTemporaryObject(combo, root).implicitHeight, 40)
        }

        function test_comboListHeight_data() {
            return [
                { tag: "3 items", count: 3, height: 136 },
                { tag: "10 items stop at 280", count: 10, height: 280 },
            ]
        }

        function test_comboListHeight(data) {
            let items = []
            for (let i = 0; i < data.count; ++i)
                items.push("گزینه " + i)
            const control = createTemporaryObject(combo, root, { model: items, width: 200 })
            const list = findChild(control.popup.contentItem.parent, "comboList") || control.popup.contentItem
            compare(list.count, 0)
            control.popup.open()
            tryCompare(control.popup, "opened", true)
            compare(control.popup.height, data.height)
            compare(control.popup.y, control.height + 5)
            verify(list.count === data.count)
            control.popup.close()
            tryCompare(control.popup, "visible", false)
            compare(list.count, 0)
        }

        function test_comboIndicatorFollowsTheList() {
            const control = createTemporaryObject(combo, root, { model: ["الف", "ب"] })
            const indicator = findChild(control, "comboIndicator")
            compare(indicator.iconName, "action_chevron_right")
            control.popup.open()
            compare(indicator.iconName, "action_chevron_left")
            control.popup.close()
            compare(control.Accessible.name, "الف")
        }

        // Where the cursor of a focused field stands, before and after typing, in a mirrored
        // (right-to-left) part of the window and in a plain one.
        function test_fieldCursorSide_data() {
            return [
                { tag: "empty, mirrored", mirrored: true, typed: "", right: true },
                { tag: "Persian typed, mirrored", mirrored: true, typed: "سلام", right: true },
                { tag: "Latin typed, mirrored", mirrored: true, typed: "abc", right: false },
                { tag: "empty, plain", mirrored: false, typed: "", right: false },
            ]
        }

        function test_fieldCursorSide(data) {
            const control = createTemporaryObject(field, data.mirrored ? mirroredBox : root,
                                                  { width: 300, placeholderText: "عنوان کمپین" })
            control.forceActiveFocus()
            tryCompare(control, "activeFocus", true)
            // Latin letters come from the keyboard; Persian ones as an input method hands them in.
            for (const c of data.typed) {
                if (c.charCodeAt(0) < 128)
                    keyClick(c)
                else
                    control.insert(control.cursorPosition, c)
            }
            compare(control.text, data.typed)
            const middle = control.width / 2
            const x = control.cursorRectangle.x
            verify(data.right ? x > middle : x < middle,
                   "cursor at " + x + " of " + control.width)
            if (data.typed !== "") {
                // Clearing the text brings the cursor back to where typing starts.
                control.clear()
                const cleared = control.cursorRectangle.x
                verify(data.mirrored ? cleared > middle : cleared < middle, "cleared cursor at " + cleared)
            }
        }

        function test_comboMirrored() {
            const control = createTemporaryObject(combo, mirroredBox, { model: ["الف"] })
            verify(control.mirrored)
            compare(control.rightPadding, 34)
            compare(control.leftPadding, 16)
            compare(findChild(control, "comboText").horizontalAlignment, Text.AlignRight)
        }
    }
}
