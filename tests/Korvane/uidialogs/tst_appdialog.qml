import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: sizedDialog
        AppDialog { title: "عنوان"; width: 950; height: 650 }
    }
    Component {
        id: untitledDialog
        AppDialog {}
    }
    Component {
        id: contentDialog
        AppDialog {
            id: d
            property int bodyHeight: 50
            property int bodyWidth: 100
            title: "عنوان"
            Rectangle {
                objectName: "body"
                implicitWidth: d.bodyWidth
                implicitHeight: d.bodyHeight
            }
        }
    }

    // A question whose height follows its wrapped text, which is laid out only once it shows.
    Component {
        id: questionDialog
        AppDialog {
            // Its body grows as it is about to show, as a dialog's does when it sets its choices then.
            property bool growsAsItOpens: false
            title: "تأیید خروج کامل"
            width: 380
            onAboutToShow: if (growsAsItOpens) bodyMinHeight = 360
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.bold: true
                text: "فعالیت‌های پس‌زمینه در حال اجرا هستند"
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "با خروج کامل، ارتباط حساب‌ها و اجرای قوانین و کمپین‌های زمان‌بندی‌شده متوقف می‌شود. آیا ادامه می‌دهید؟"
            }
            standardButtons: Dialog.Yes | Dialog.No
        }
    }

    Component {
        id: choiceDialog
        AppDialog {
            title: "زمان‌بندی"
            width: 500
            height: 400
            AppComboBox {
                objectName: "repeatChoice"
                implicitWidth: 300
                model: ["بدون تکرار", "روزانه", "هفتگی", "ماهانه"]
            }
        }
    }

    TestCase {
        id: testCase
        name: "AppDialog"
        when: windowShown

        function openAndSettle(dialog) {
            dialog.open()
            tryCompare(dialog, "opened", true)
            wait(0)
        }

        // A drop-down list inside a dialog opens in front of it and takes the operator's pick:
        // the entry is chosen with the mouse, as a person chooses it.
        function test_comboListOpensInFrontOfItsDialog() {
            const dialog = createTemporaryObject(choiceDialog, root)
            openAndSettle(dialog)
            const combo = findChild(dialog, "repeatChoice")
            verify(Frames.rendered(combo, 1))
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            const list = findChild(combo.popup.contentItem, "comboList") || combo.popup.contentItem
            verify(Frames.rendered(list, 1))
            tryVerify(function() { return list.itemAtIndex && list.itemAtIndex(2) !== null })
            const entry = list.itemAtIndex(2)
            verify(combo.popup.z > dialog.z, "list above the dialog: " + combo.popup.z + " / " + dialog.z)
            mouseClick(entry)
            tryCompare(combo.popup, "visible", false)
            compare(combo.currentIndex, 2)
            compare(combo.currentText, "هفتگی")
        }

        function test_untitledHeaderHoldsOnlyTheCloseButton() {
            const dialog = createTemporaryObject(untitledDialog, root)
            openAndSettle(dialog)
            compare(dialog.header.height, 48)
            verify(!findChild(dialog.header, "dialogIconDisc").visible)
            verify(!findChild(dialog.header, "dialogTitleBlock").visible)
            verify(findChild(dialog.header, "closeDialogButton").visible)
            compare(findChild(dialog.header, "closeDialogButton").Accessible.name, "بستن پنجره")
            dialog.title = "عنوان"
            compare(dialog.header.height, 68)
            verify(findChild(dialog.header, "dialogIconDisc").visible)
        }

        // Right to left: the title and the subtitle stand at the start side beside the icon,
        // away from the close button.
        function test_titleStandsBesideItsIcon() {
            const dialog = createTemporaryObject(sizedDialog, root, { dialogSubtitle: "توضیح" })
            openAndSettle(dialog)
            const disc = findChild(dialog.header, "dialogIconDisc")
            const close = findChild(dialog.header, "closeDialogButton")
            verify(disc.mapToItem(dialog.header, 0, 0).x > close.mapToItem(dialog.header, 0, 0).x)
            for (const name of ["dialogTitle", "dialogSubtitle"]) {
                const label = findChild(dialog.header, name)
                compare(label.effectiveHorizontalAlignment, Text.AlignRight, name)
                verify(label.contentWidth < label.width / 2, name)
                const gap = disc.mapToItem(dialog.header, 0, 0).x - label.mapToItem(dialog.header, label.width, 0).x
                verify(gap >= 0 && gap <= Theme.spacingMd, name + " gap " + gap)
            }
        }

        function test_footer_data() {
            return [
                { tag: "no buttons", buttons: Dialog.NoButton, height: 0, visible: false },
                { tag: "ok", buttons: Dialog.Ok, height: 64, visible: true },
                { tag: "yes and no", buttons: Dialog.Yes | Dialog.No, height: 64, visible: true },
            ]
        }

        function test_footer(data) {
            const dialog = createTemporaryObject(untitledDialog, root, { standardButtons: data.buttons })
            openAndSettle(dialog)
            compare(dialog.footer.height, data.height)
            compare(dialog.footer.visible, data.visible)
            if (data.visible)
                compare(findChild(dialog.footer, "dialogButtonBox").alignment, Qt.AlignRight)
        }

        // Qt's own translations, and the program's texts where they have none: no English
        // button in a Persian window.
        function test_standardButtonsReadInPersian_data() {
            return [
                { tag: "ok", button: Dialog.Ok, text: "تأیید" },
                { tag: "cancel", button: Dialog.Cancel, text: "انصراف" },
                { tag: "yes", button: Dialog.Yes, text: "بله" },
                { tag: "no", button: Dialog.No, text: "نه" },
                { tag: "close", button: Dialog.Close, text: "بستن" },
                { tag: "save", button: Dialog.Save, text: "ذخیره" },
            ]
        }

        function test_standardButtonsReadInPersian(data) {
            const dialog = createTemporaryObject(untitledDialog, root, { standardButtons: data.button })
            openAndSettle(dialog)
            const button = findChild(dialog.footer, "dialogButtonBox").standardButton(data.button)
            verify(button !== null)
            compare(button.text.replace("&", ""), data.text)
            verify(!/[A-Za-z]/.test(button.text), button.text)
        }

        function test_okButtonAccepts() {
            const dialog = createTemporaryObject(untitledDialog, root, { standardButtons: Dialog.Ok })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const box = findChild(dialog.footer, "dialogButtonBox")
            mouseClick(box.itemAt(0))
            compare(spy.count, 1)
            tryCompare(dialog, "visible", false)
        }

        function test_limitsAndCentresOnOpening() {
            const dialog = createTemporaryObject(sizedDialog, root)
            openAndSettle(dialog)
            compare(dialog.width, 920)
            compare(dialog.height, 574)
            compare(dialog.x, 40)
            compare(dialog.y, 63)
        }

        // Every frame that draws the dialog, from the first one of its opening, has it centred
        // at its laid-out size: it does not show lower and then jump up as its opening ends,
        // neither on its first opening nor on a later one, nor where the operator had dragged it
        // before closing it.
        function test_centredFromItsFirstFrame_data() {
            return [
                { tag: "first opening", before: 0, grows: false, dragged: false },
                { tag: "opening again", before: 1, grows: false, dragged: false },
                { tag: "opening again after a drag", before: 1, grows: false, dragged: true },
                { tag: "body filled as it opens", before: 0, grows: true, dragged: false },
            ]
        }

        function test_centredFromItsFirstFrame(data) {
            const dialog = createTemporaryObject(questionDialog, root, { growsAsItOpens: data.grows })
            for (let i = 0; i < data.before; ++i) {
                openAndSettle(dialog)
                if (data.dragged) {
                    dragHeader(dialog, -180, -120)
                    verify(dialog.userPositioned)
                    verify(dialog.x < Math.round((root.width - dialog.width) / 2) - 100, "dragged to " + dialog.x)
                }
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
            const frames = []
            const record = function() {
                if (dialog.visible && dialog.parent)
                    frames.push({ x: dialog.x, y: dialog.y,
                                  centreX: Math.round((dialog.parent.width - dialog.width) / 2),
                                  centreY: Math.round((dialog.parent.height - dialog.height) / 2),
                                  opened: dialog.opened })
            }
            root.Window.window.frameSwapped.connect(record)
            dialog.open()
            tryCompare(dialog, "opened", true)
            waitForRendering(root)
            root.Window.window.frameSwapped.disconnect(record)
            verify(frames.length > 0)
            for (let f = 0; f < frames.length; ++f)
                verify(Math.abs(frames[f].x - frames[f].centreX) <= 1 && Math.abs(frames[f].y - frames[f].centreY) <= 1,
                       "frame " + f + (frames[f].opened ? " (opened)" : " (opening)") + ": at " + frames[f].x + ", "
                       + frames[f].y + ", centred " + frames[f].centreX + ", " + frames[f].centreY)
        }

        function test_bodySizeFollowsContent_data() {
            return [
                { tag: "tall body scrolls", h: 900, w: 100, viewH: 420, viewW: 320, scrolls: true },
                { tag: "short body", h: 20, w: 100, viewH: 140, viewW: 320, scrolls: false },
                { tag: "wide body", h: 200, w: 500, viewH: 200, viewW: 500, scrolls: false },
            ]
        }

        function test_bodySizeFollowsContent(data) {
            const dialog = createTemporaryObject(contentDialog, root, { bodyHeight: data.h, bodyWidth: data.w })
            openAndSettle(dialog)
            const view = findChild(dialog.contentItem.parent, "dialogFlickable") || dialog.contentItem
            // The view keeps the focus rings' room around the content on every side.
            const room = 2 * Theme.focusRingOutset
            compare(view.implicitHeight, data.viewH + room)
            compare(view.implicitWidth, data.viewW + room)
            compare(view.interactive, data.scrolls)
            compare(view.contentHeight, data.h + room)
            // The thin bar shows, at rest as well, only while the body scrolls, and then in a
            // lane of its own beside the content, never over it.
            const bar = view.ScrollBar.vertical
            compare(bar.visible, data.scrolls)
            const column = findChild(view, "dialogContentColumn")
            if (data.scrolls) {
                verify(bar.contentItem.opacity > 0)
                const barLeft = bar.mapToItem(view, 0, 0).x
                const columnLeft = column.mapToItem(view, 0, 0).x
                verify(barLeft + bar.width <= columnLeft || columnLeft + column.width <= barLeft,
                       "bar at " + barLeft + "+" + bar.width + ", content at " + columnLeft + "+" + column.width)
            }
        }

        // Drags the header by window coordinates (the header itself moves while dragged).
        function dragHeader(dialog, dx, dy) {
            const p = dialog.header.mapToItem(root, 100, 20)
            mousePress(root, p.x, p.y)
            mouseMove(root, p.x + Math.sign(dx) * 20, p.y + Math.sign(dy) * 20)
            mouseMove(root, p.x + dx, p.y + dy)
            mouseRelease(root, p.x + dx, p.y + dy)
        }

        function test_dragIsHeldInsideTheWindow() {
            const dialog = createTemporaryObject(contentDialog, root)
            openAndSettle(dialog)
            const startX = dialog.x
            const startY = dialog.y
            dragHeader(dialog, 50, 30)
            verify(dialog.userPositioned)
            fuzzyCompare(dialog.x, startX + 50, 2)
            fuzzyCompare(dialog.y, startY + 30, 2)
            dragHeader(dialog, -2000, -2000)
            compare(dialog.x, 0)
            compare(dialog.y, 0)
            dragHeader(dialog, 5000, 5000)
            compare(dialog.x, root.width - dialog.width)
            compare(dialog.y, root.height - dialog.height)

            // A dragged dialog that grows stays where it is; reopening centres it again.
            dialog.bodyHeight = 300
            wait(0)
            compare(dialog.x, root.width - dialog.width)
            dialog.close()
            tryCompare(dialog, "visible", false)
            openAndSettle(dialog)
            verify(!dialog.userPositioned)
            compare(dialog.x, Math.round((root.width - dialog.width) / 2))
        }

        function test_closeButtonRejectsWhateverThePolicy() {
            const dialog = createTemporaryObject(untitledDialog, root, { closePolicy: Popup.NoAutoClose })
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "rejected" })
            openAndSettle(dialog)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened)
            mouseClick(findChild(dialog.header, "closeDialogButton"))
            compare(spy.count, 1)
            tryCompare(dialog, "visible", false)
        }

        function test_livesOnTheOverlay() {
            const dialog = createTemporaryObject(untitledDialog, root)
            compare(dialog.parent, Overlay.overlay)
            compare(dialog.z, 10000)
        }

        function test_iconDiscTint() {
            const dialog = createTemporaryObject(untitledDialog, root, { dialogAccent: "#ff0000" })
            fuzzyCompare(dialog.dialogIconBackgroundColor.a, Theme.darkMode ? 0.22 : 0.12, 0.01)
            fuzzyCompare(dialog.dialogIconBackgroundColor.r, 1.0, 0.01)
        }
    }

    Component { id: spyComponent; SignalSpy {} }
}
