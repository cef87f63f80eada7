import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane

// A dialog driven by the keyboard alone, as a person used to desktop forms drives it: the first
// field takes the keys at opening, Enter accepts, Escape cancels, Tab goes through every control
// and out of a multi-line field, and Enter or Space press the focused button.
Item {
    id: root
    width: 1000
    height: 700

    // Stands for the page the dialog opens from: it must not keep the keyboard.
    TextField {
        id: pageField
        objectName: "pageField"
        width: 200
    }

    Component {
        id: formDialog
        AppDialog {
            id: form
            property int accepts: 0
            property int rejects: 0
            title: "ویرایش"
            width: 480
            standardButtons: Dialog.Ok | Dialog.Cancel
            onAccepted: accepts += 1
            onRejected: rejects += 1
            Label { text: "نام" }
            AppTextField { objectName: "nameField" }
            AppTextArea { objectName: "noteArea"; Layout.fillWidth: true; Layout.preferredHeight: 80 }
            AppComboBox { objectName: "kindChoice"; model: ["یک", "دو"] }
        }
    }

    // A dialog with no field and its own button row, like the confirmation.
    Component {
        id: buttonsDialog
        AppDialog {
            id: buttons
            property string pressed: ""
            title: "تأیید"
            width: 420
            defaultButton: goButton
            RowLayout {
                AppButton { objectName: "stopButton"; text: "انصراف"; onClicked: buttons.pressed += "stop;" }
                AppButton { id: goButton; objectName: "goButton"; text: "ادامه"; onClicked: buttons.pressed += "go;" }
            }
        }
    }

    ConfirmDialog { id: confirm }

    TestCase {
        id: testCase
        name: "DialogKeyboard"
        when: windowShown

        property int confirmed: 0

        function init() {
            confirmed = 0
            pageField.forceActiveFocus()
        }

        function cleanup() {
            confirm.close()
            tryCompare(confirm, "visible", false)
        }

        function openSettled(dialog) {
            dialog.open()
            tryCompare(dialog, "opened", true)
            tryVerify(function() { return root.Window.activeFocusItem !== pageField }, 2000,
                      "the page kept the keyboard")
        }

        function focused() {
            return root.Window.activeFocusItem
        }

        function test_theFirstFieldHasTheKeysAtOpening() {
            const dialog = createTemporaryObject(formDialog, root)
            openSettled(dialog)
            tryCompare(findChild(dialog.contentItem, "nameField"), "activeFocus", true)
            keyClick(Qt.Key_A)
            compare(findChild(dialog.contentItem, "nameField").text, "a")
            compare(pageField.text, "")
        }

        // Enter in a field and Ctrl+Enter in the multi-line field accept; plain Enter in the
        // multi-line field is a new line; Escape cancels.
        function test_enterAcceptsEscapeCancels_data() {
            return [
                { tag: "Enter in a field", field: "nameField", key: Qt.Key_Return, mods: Qt.NoModifier, accepts: 1, rejects: 0 },
                { tag: "keypad Enter in a field", field: "nameField", key: Qt.Key_Enter, mods: Qt.KeypadModifier, accepts: 1, rejects: 0 },
                { tag: "Ctrl+Enter in the note", field: "noteArea", key: Qt.Key_Return, mods: Qt.ControlModifier, accepts: 1, rejects: 0 },
                { tag: "Enter in the note", field: "noteArea", key: Qt.Key_Return, mods: Qt.NoModifier, accepts: 0, rejects: 0 },
                { tag: "Escape", field: "nameField", key: Qt.Key_Escape, mods: Qt.NoModifier, accepts: 0, rejects: 1 },
            ]
        }

        function test_enterAcceptsEscapeCancels(data) {
            const dialog = createTemporaryObject(formDialog, root)
            openSettled(dialog)
            const field = findChild(dialog.contentItem, data.field)
            field.forceActiveFocus()
            keyClick(data.key, data.mods)
            compare(dialog.accepts, data.accepts)
            compare(dialog.rejects, data.rejects)
            if (data.accepts + data.rejects > 0)
                tryCompare(dialog, "visible", false)
            else
                verify(dialog.opened)
            if (data.tag === "Enter in the note")
                compare(field.text, "\n")
        }

        function test_tabGoesThroughEveryControlAndOutOfTheNote() {
            const dialog = createTemporaryObject(formDialog, root)
            openSettled(dialog)
            const name = findChild(dialog.contentItem, "nameField")
            const note = findChild(dialog.contentItem, "noteArea")
            const kind = findChild(dialog.contentItem, "kindChoice")
            tryCompare(name, "activeFocus", true)
            keyClick(Qt.Key_Tab)
            verify(note.activeFocus, "Tab reaches the note")
            keyClick(Qt.Key_Tab)
            verify(kind.activeFocus, "Tab leaves the note: " + focused())
            compare(note.text, "", "no tab character was typed")
            keyClick(Qt.Key_Backtab)
            verify(note.activeFocus)
            keyClick(Qt.Key_Backtab)
            verify(name.activeFocus, "Shift+Tab leaves the note: " + focused())
            // On from the choice: the footer's buttons, then around within the dialog.
            kind.forceActiveFocus()
            const box = findChild(dialog.footer, "dialogButtonBox")
            const seen = []
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                const item = focused()
                let inside = false
                for (let p = item; p; p = p.parent)
                    if (p === dialog.contentItem.parent)
                        inside = true
                verify(inside, "Tab left the dialog at step " + i + ": " + item)
                seen.push(item)
            }
            verify(seen.indexOf(box.standardButton(Dialog.Ok)) >= 0, "Tab reaches Ok")
            verify(seen.indexOf(box.standardButton(Dialog.Cancel)) >= 0, "Tab reaches Cancel")
        }

        // Space and Enter press the focused button itself, the cancel one too; the focus ring
        // shows which one that is.
        function test_keysPressTheFocusedButton_data() {
            return [
                { tag: "Enter on Cancel", button: Dialog.Cancel, key: Qt.Key_Return, accepts: 0, rejects: 1 },
                { tag: "Space on Cancel", button: Dialog.Cancel, key: Qt.Key_Space, accepts: 0, rejects: 1 },
                { tag: "Enter on Ok", button: Dialog.Ok, key: Qt.Key_Return, accepts: 1, rejects: 0 },
            ]
        }

        function test_keysPressTheFocusedButton(data) {
            const dialog = createTemporaryObject(formDialog, root)
            openSettled(dialog)
            const button = findChild(dialog.footer, "dialogButtonBox").standardButton(data.button)
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(button, "focusRing").visible, "the focused button shows its ring")
            keyClick(data.key)
            compare(dialog.accepts, data.accepts)
            compare(dialog.rejects, data.rejects)
        }

        // With no field the default button has the keys, never the cancel beside it.
        function test_withoutFieldsTheDefaultButtonHasTheKeys_data() {
            return [ { tag: "Enter", key: Qt.Key_Return }, { tag: "Space", key: Qt.Key_Space } ]
        }

        function test_withoutFieldsTheDefaultButtonHasTheKeys(data) {
            const dialog = createTemporaryObject(buttonsDialog, root)
            openSettled(dialog)
            const go = findChild(dialog.contentItem, "goButton")
            tryCompare(go, "activeFocus", true)
            verify(findChild(go, "focusRing").visible)
            keyClick(data.key)
            compare(dialog.pressed, "go;")
        }

        function test_enterConfirmsTheConfirmation() {
            confirm.ask("گروه حذف شود؟", "حذف", Theme.danger, function() { testCase.confirmed += 1 })
            tryCompare(confirm, "opened", true)
            const accept = findChild(confirm.contentItem, "confirmAcceptButton")
            tryCompare(accept, "activeFocus", true)
            verify(findChild(accept, "focusRing").visible, "the confirm button shows it has the keys")
            keyClick(Qt.Key_Return)
            compare(confirmed, 1)
            tryCompare(confirm, "visible", false)
        }

        function test_spaceOnTheConfirmationsCancelCancels() {
            confirm.ask("گروه حذف شود؟", "حذف", Theme.danger, function() { testCase.confirmed += 1 })
            tryCompare(confirm, "opened", true)
            tryCompare(findChild(confirm.contentItem, "confirmAcceptButton"), "activeFocus", true)
            keyClick(Qt.Key_Backtab)
            const cancel = findChild(confirm.contentItem, "confirmCancelButton")
            verify(cancel.activeFocus, "Shift+Tab reaches Cancel: " + focused())
            keyClick(Qt.Key_Space)
            tryCompare(confirm, "visible", false)
            compare(confirmed, 0)
        }
    }
}
