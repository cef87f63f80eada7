import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping
import "../../../Korvane/utils/KeyPress.js" as KeyPress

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

    // A confirmation that cannot be undone, with Yes and Cancel in the footer, like the
    // deletion of every contact.
    Component {
        id: destructiveDialog
        AppDialog {
            property int accepts: 0
            property int rejects: 0
            title: "حذف همه"
            width: 420
            standardButtons: Dialog.Yes | Dialog.Cancel
            safeChoiceFocused: true
            onAccepted: accepts += 1
            onRejected: rejects += 1
            Label { text: "این عملیات قابل بازگشت نیست." }
        }
    }

    // A long list of choices above its own button row, like the administrator permissions.
    Component {
        id: longChoicesDialog
        AppDialog {
            id: choices
            property string pressed: ""
            title: "دسترسی‌ها"
            width: 420
            bodyMaxHeight: 200
            defaultButton: saveChoices
            Repeater {
                model: 12
                CheckBox { required property int index; objectName: "choice" + index; text: "گزینه " + index }
            }
            RowLayout {
                AppButton { objectName: "cancelChoices"; text: "انصراف"; onClicked: choices.pressed += "cancel;" }
                AppButton { id: saveChoices; objectName: "saveChoices"; text: "ثبت"; onClicked: choices.pressed += "save;" }
            }
        }
    }

    Component {
        id: keyButton
        AppButton { property int clicks: 0; text: "ارسال"; onClicked: clicks += 1 }
    }

    ConfirmDialog { id: confirm }

    // Stands for what the dialogs with a button row of their own work on (the inbox's actions,
    // contacts and group views): every call they make is written down in `calls`.
    QtObject {
        id: backend

        property string calls: ""
        function record(what) { calls += what + ";" }

        // The inbox's message actions.
        property string pendingMessageId: "m1"
        property string pendingMessageText: ""
        function performMessageAction(action, id, text) { record(action + ":" + id + ":" + text) }
        property string autoDeleteMessageId: "m1"
        property int autoDeleteDelaySeconds: 3600
        property string autoDeleteStatus: ""
        function scheduleAutoDelete() { record("autodelete:" + autoDeleteDelaySeconds) }
        // The inbox page beneath them.
        property InboxPageState page: InboxPageState {
            pendingConversationRemovalId: "c1"
            pendingConversationRemovalTitle: "گفتگو"
            selectedForwardMessageIds: ["m1"]
        }
        function requestConversationRemoval() { record("remove:" + page.pendingConversationRemovalId) }
        // The inbox's contacts.
        property string contactPhone: ""
        property string contactFirstName: ""
        property string contactLastName: ""
        function canAddContact() { return contactPhone.trim() !== "" && contactFirstName.trim() !== "" }
        function addContact() { record("contact:" + contactPhone + ":" + contactFirstName) }
        // The inbox's group administration and settings.
        property bool ready: true
        property string groupEditTitle: ""
        property string groupEditDescription: ""
        property string groupEditStatus: ""
        function saveGroupInfo() { record("group:" + groupEditTitle + ":" + groupEditDescription) }
        property bool connected: true
        property string joinLinkTitle: ""
        property int joinLinkExpirationSec: 0
        property int joinLinkUsageLimit: 0
        property bool joinLinkRequestNeeded: false
        property string joinLinkStatus: ""
        function createJoinLink() { record("link:" + joinLinkTitle + ":" + joinLinkExpirationSec) }
        // The inbox's forward.
        property var forwardTargetLabels: ["اول", "دوم"]
        property var forwardTargetIds: ["t1", "t2"]
        property string forwardMessageId: "m1"
        property string forwardMessageStatus: ""
        function confirmForward(index) { record("forward:" + forwardTargetIds[index]) }
    }

    // The grouped history's select dialog beneath the grouped dialogs: its preset save and the
    // clearing of its undo history are written down with the backend's calls.
    GroupedMemberHistorySelectDialog {
        id: selectorStandIn
        reports: PresetReportClock {}
        savePicker: GroupedMemberHistorySaveDialog {}
        function saveCurrentPreset(name) { backend.record("preset:" + name) }
        function clearUndoHistory() { backend.record("clear") }
    }

    // The campaign page's state beneath its contact group editor and its connection policy, with
    // an empty policy form: a save either asks for is written down with the backend's calls.
    CampaignPageState {
        id: campaignPage
        width: 800
        policyForm: ({})
        onContactGroupSaveRequested: backend.record("contactgroup:" + contactGroupName)
        onPolicySaveRequested: {
            backend.record("policy:" + policyForm.daily + ":" + policyForm.delay)
            policySaved = true
        }
    }

    // The shop page's state beneath the shop's dialogs: what it reports is written down with the
    // backend's calls.
    ShopPageState {
        id: shopPage
        width: 800
        function report(answer, success) { backend.record("report:" + (answer && answer.error ? answer.error : success)) }
    }

    // The dialogs that report to the part that makes them by signals, wired to the backend as
    // that part wires them.
    readonly property string messageEditSource: "MessageEditDialog { messageId: backend.pendingMessageId; "
        + "messageText: backend.pendingMessageText; onTextEdited: text => backend.pendingMessageText = text; "
        + "onSaveRequested: text => backend.performMessageAction(\"edit\", backend.pendingMessageId, text) }"
    readonly property string messageDeleteSource: "MessageDeleteDialog { messageText: backend.pendingMessageText; "
        + "status: backend.page.messageActionStatus; "
        + "onDeleteChosen: action => backend.performMessageAction(action, backend.pendingMessageId, \"\") }"
    readonly property string autoDeleteSource: "AutoDeleteDialog { messageId: backend.autoDeleteMessageId; "
        + "status: backend.autoDeleteStatus; onDelayChosen: seconds => backend.autoDeleteDelaySeconds = seconds; "
        + "onScheduleRequested: backend.scheduleAutoDelete() }"
    readonly property string contactSource: "ContactDialog { onPhoneChanged: backend.contactPhone = phone; "
        + "onFirstNameChanged: backend.contactFirstName = firstName; canSave: backend.canAddContact(); "
        + "onSaveRequested: backend.addContact() }"
    readonly property string groupEditSource: "GroupEditDialog { groupTitle: backend.groupEditTitle; "
        + "groupDescription: backend.groupEditDescription; status: backend.groupEditStatus; ready: backend.ready; "
        + "onTitleEdited: text => backend.groupEditTitle = text; "
        + "onDescriptionEdited: text => backend.groupEditDescription = text; onSaveRequested: backend.saveGroupInfo() }"
    readonly property string joinLinkSource: "CreateJoinLinkDialog { status: backend.joinLinkStatus; "
        + "connected: backend.connected; onLinkTitleChanged: backend.joinLinkTitle = linkTitle; "
        + "onExpirationSecChanged: backend.joinLinkExpirationSec = expirationSec; "
        + "onCreateRequested: backend.createJoinLink() }"
    readonly property string forwardSource: "ForwardMessageDialog { targetLabels: backend.forwardTargetLabels; "
        + "several: backend.page.selectedForwardMessageIds.length > 1; "
        + "canForward: backend.forwardTargetIds.length > 0 && backend.forwardMessageId !== \"\"; "
        + "status: backend.forwardMessageStatus; onForwardRequested: index => backend.confirmForward(index) }"
    readonly property string conversationRemovalSource: "ConversationDeleteDialog { page: backend.page; "
        + "onRemovalConfirmed: backend.requestConversationRemoval() }"

    // Dialogs made from a document of the module, taken back after each case.
    property var made: []

    function makeDialog(source, backendProperties) {
        const dialog = Qt.createQmlObject("import Korvane\n" + source, root, "ownrow")
        for (let i = 0; i < backendProperties.length; ++i)
            dialog[backendProperties[i]] = backend
        made.push(dialog)
        return dialog
    }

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
            while (root.made.length > 0)
                root.made.pop().destroy()
        }

        function resetBackend() {
            backend.calls = ""
            backend.pendingMessageText = ""
            backend.contactPhone = ""
            backend.contactFirstName = ""
            backend.groupEditTitle = ""
            backend.groupEditDescription = ""
            backend.joinLinkTitle = ""
            backend.joinLinkExpirationSec = 0
            campaignPage.contactGroupName = ""
            campaignPage.policyForm = ({})
            selectorStandIn.chosenPreset = ""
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

        // A confirmation that cannot be undone opens with Cancel focused: Enter or Space at
        // opening, or Enter from its text, cancels; Escape cancels; only Yes chosen on purpose
        // accepts.
        function test_destructiveConfirmationOpensOnCancel_data() {
            return [
                { tag: "Enter at opening", toYes: false, fromText: false, key: Qt.Key_Return, accepts: 0, rejects: 1 },
                { tag: "Space at opening", toYes: false, fromText: false, key: Qt.Key_Space, accepts: 0, rejects: 1 },
                { tag: "Escape", toYes: false, fromText: false, key: Qt.Key_Escape, accepts: 0, rejects: 1 },
                { tag: "Enter after a click on the text", toYes: false, fromText: true, key: Qt.Key_Return, accepts: 0, rejects: 1 },
                { tag: "Tab to Yes, Enter", toYes: true, fromText: false, key: Qt.Key_Return, accepts: 1, rejects: 0 },
            ]
        }

        function test_destructiveConfirmationOpensOnCancel(data) {
            const dialog = createTemporaryObject(destructiveDialog, root)
            openSettled(dialog)
            const box = findChild(dialog.footer, "dialogButtonBox")
            const cancel = box.standardButton(Dialog.Cancel)
            const yes = box.standardButton(Dialog.Yes)
            tryCompare(cancel, "activeFocus", true)
            verify(findChild(cancel, "focusRing").visible, "the focused Cancel shows its ring")
            if (data.toYes) {
                for (let i = 0; i < 4 && !yes.activeFocus; ++i)
                    keyClick(Qt.Key_Tab)
                verify(yes.activeFocus, "Tab reaches Yes: " + focused())
            }
            if (data.fromText)
                mouseClick(dialog.contentItem, 10, 10)
            keyClick(data.key)
            compare(dialog.accepts, data.accepts)
            compare(dialog.rejects, data.rejects)
            tryCompare(dialog, "visible", false)
        }

        // The dialogs with a button row of their own, driven as a person does: what has the keys
        // at opening (a field, or the default button when there is none), what is typed (text, or
        // a key), and what Enter then does: the call the accept button makes, or nothing where
        // the button refuses (disabled), or the refusal the button shows.
        readonly property int ctrl: Qt.ControlModifier
        // Waits until the drop-down list that has the keys is closed again.
        function listClosed() {
            const list = focused()
            verify(list.popup !== undefined, "a drop-down list has the keys: " + list)
            tryCompare(list.popup, "visible", false)
            compare(list.currentIndex, 1, "the list's choice is taken")
        }
        function ownRowDialogs() {
            return [
                { tag: "message edit", source: root.messageEditSource, bind: [], first: "editTextField",
                  keys: ["hi", Qt.Key_Return], calls: "edit:m1:hi;" },
                { tag: "message edit with nothing typed", source: root.messageEditSource, bind: [], first: "editTextField",
                  keys: [Qt.Key_Return], calls: "" },
                { tag: "contact without a name", source: root.contactSource, bind: [], first: "contactPhoneField",
                  keys: ["0912", Qt.Key_Return], calls: "" },
                { tag: "contact", source: root.contactSource, bind: [], first: "contactPhoneField",
                  keys: ["0912", Qt.Key_Tab, "Ali", Qt.Key_Return], calls: "contact:0912:Ali;" },
                { tag: "conversation removal", source: root.conversationRemovalSource, bind: [], first: "removalConfirm",
                  keys: [Qt.Key_Return], calls: "remove:c1;" },
                { tag: "message delete, the local one", source: root.messageDeleteSource, bind: [], first: "deleteLocal",
                  keys: [Qt.Key_Return], calls: "delete_local:m1:;" },
                { tag: "group info from the title", source: root.groupEditSource, bind: [], first: "groupTitleField",
                  keys: ["Team", Qt.Key_Return], calls: "group:Team:;" },
                { tag: "group info, Ctrl+Enter in the description", source: root.groupEditSource, bind: [],
                  first: "groupTitleField", keys: ["Team", Qt.Key_Tab, "note", [Qt.Key_Return, ctrl]], calls: "group:Team:note;" },
                { tag: "group info, Enter in the description is a new line", source: root.groupEditSource, bind: [],
                  first: "groupTitleField", keys: ["Team", Qt.Key_Tab, "note", Qt.Key_Return], calls: "" },
                { tag: "join link, Enter in the expiry", source: root.joinLinkSource, bind: [],
                  first: "joinLinkTitleField", keys: ["promo", Qt.Key_Tab, "60", Qt.Key_Return],
                  calls: "link:promo:60;" },
                { tag: "forward to the second chat", source: root.forwardSource, bind: [], first: "forwardTargets",
                  keys: [Qt.Key_Down, Qt.Key_Return], calls: "forward:t2;" },
                { tag: "forward, the list opened and chosen from", source: root.forwardSource, bind: [],
                  first: "forwardTargets", keys: [Qt.Key_Space, Qt.Key_Down, Qt.Key_Return, listClosed, Qt.Key_Return],
                  calls: "forward:t2;" },
                { tag: "auto delete", source: root.autoDeleteSource, bind: [], first: "autoDeletePresets",
                  keys: [Qt.Key_Return], calls: "autodelete:3600;" },
                { tag: "user name with a wrong password", source: "UsernameChangeDialog {}", bind: [],
                  first: "usernameCurrentPassword", keys: ["wrong", Qt.Key_Return], calls: "", refusal: "usernameDialogError" },
                { tag: "recovery code with a wrong password", source: "RecoveryCodeDialog {}", bind: [],
                  first: "recoveryCurrentPassword", keys: ["wrong", Qt.Key_Tab, "abcdefghijklmnop", Qt.Key_Return], calls: "",
                  refusal: "recoveryCodeError" },
                { tag: "contact group", source: "ContactGroupEditorDialog { page: campaignPage }", bind: [], first: "contactGroupName",
                  keys: ["VIP", Qt.Key_Return], calls: "contactgroup:VIP;" },
                { tag: "contact group without a name", source: "ContactGroupEditorDialog { page: campaignPage }", bind: [],
                  first: "contactGroupName", keys: [Qt.Key_Return], calls: "" },
                { tag: "connection policy", source: "ConnectionPolicyDialog { page: campaignPage }", bind: [], first: "policyDailyField",
                  keys: ["50", Qt.Key_Tab, Qt.Key_Tab, "5", Qt.Key_Return], calls: "policy:50:5;" },
                { tag: "connection policy without a delay", source: "ConnectionPolicyDialog { page: campaignPage }", bind: [],
                  first: "policyDailyField", keys: ["50", Qt.Key_Tab, Qt.Key_Tab, "0", Qt.Key_Return], calls: "",
                  refusedWhen: "refusal" },
                { tag: "shop stock in letters", source: "ShopInventoryDialog { page: shopPage }", bind: [], first: "inventoryQuantityField",
                  keys: ["abc", Qt.Key_Return], calls: "report:مقدار موجودی باید عدد صحیح بین صفر تا یک میلیارد باشد.;" },
                { tag: "preset name", source: "GroupedHistoryPresetNameDialog { selector: selectorStandIn; reports: PresetReportClock {} }", bind: [],
                  first: "groupedHistoryPresetNameField", keys: ["p1", Qt.Key_Return], calls: "preset:p1;" },
                { tag: "undo history clearing", source: "GroupedMemberClearUndoHistoryConfirmDialog { selector: selectorStandIn; reports: PresetReportClock {} }",
                  bind: [], first: "groupedConfirmButton", keys: [Qt.Key_Return], calls: "clear;" },
            ]
        }

        function openOwnRow(data) {
            resetBackend()
            const dialog = root.makeDialog(data.source, data.bind)
            openSettled(dialog)
            const first = findChild(dialog.contentItem, data.first)
            verify(first, "no " + data.first)
            tryVerify(function() { return first.activeFocus }, 2000, "at opening the keys are with " + focused())
            return dialog
        }

        function test_ownButtonRowTakesEnter_data() {
            return ownRowDialogs()
        }

        function test_ownButtonRowTakesEnter(data) {
            const dialog = openOwnRow(data)
            KeyboardTyping.press(testCase, data.keys)
            compare(backend.calls, data.calls)
            if (data.refusal !== undefined) {
                tryVerify(function() { return findChild(dialog.contentItem, data.refusal).text !== "" }, 2000,
                          "the refusal is shown")
                verify(dialog.opened, "a refusal keeps what was typed")
            }
            if (data.refusedWhen !== undefined) {
                verify(String(dialog[data.refusedWhen]) !== "", "the refusal is shown")
                verify(dialog.opened)
            }
        }

        function test_ownButtonRowEscapeCancels_data() {
            return ownRowDialogs()
        }

        function test_ownButtonRowEscapeCancels(data) {
            const dialog = openOwnRow(data)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(backend.calls, "")
        }

        // Every check box that Tab reaches shows the ring the buttons show.
        function test_ownButtonRowCheckBoxesShowTheFocusRing_data() {
            return ownRowDialogs()
        }

        function test_ownButtonRowCheckBoxesShowTheFocusRing(data) {
            const dialog = openOwnRow(data)
            const first = focused()
            let steps = 0
            do {
                const item = focused()
                if (item && item.checkState !== undefined && item.tristate !== undefined) {
                    const ring = findChild(item, "focusRing")
                    verify(ring && ring.visible, "no ring on the focused check box " + item.text)
                    compare(ring.border.color, Theme.focusOutline)
                }
                keyClick(Qt.Key_Tab)
            } while (focused() !== first && ++steps < 60)
        }

        // The ring of every control of the body that Tab reaches shows whole: the body clips, so
        // the ring lies inside it on every side, the buttons' at the body's foot and edges too.
        function test_ownButtonRowRingsShowWhole_data() {
            return ownRowDialogs()
        }

        function test_ownButtonRowRingsShowWhole(data) {
            const dialog = openOwnRow(data)
            const body = findChild(dialog.contentItem.parent, "dialogFlickable")
            verify(body !== null)
            const first = focused()
            let rings = 0
            let steps = 0
            function inBody(item) {
                for (let p = item; p; p = p.parent)
                    if (p === body)
                        return true
                return false
            }
            do {
                const ring = findChild(focused(), "focusRing")
                if (ring && ring.visible && inBody(focused())) {
                    ++rings
                    const box = ring.mapToItem(body, 0, 0, ring.width, ring.height)
                    const where = focused() + " " + (focused().text || "") + ": " + box.x + ", " + box.y + ", "
                                  + box.width + " by " + box.height + " in " + body.width + " by " + body.height
                    verify(box.x >= 0 && box.x + box.width <= body.width, "ring cut at a side: " + where)
                    verify(box.y >= 0 && box.y + box.height <= body.height, "ring cut above or below: " + where)
                }
                keyClick(Qt.Key_Tab)
            } while (focused() !== first && ++steps < 60)
            verify(rings > 0, "Tab reaches a control with a ring")
        }

        // Tab goes round every control of the dialog, the accept button among them, and back to
        // where it started without leaving the dialog; Shift+Tab goes round the other way.
        function test_ownButtonRowTabGoesRoundTheDialog_data() {
            return ownRowDialogs()
        }

        function test_ownButtonRowTabGoesRoundTheDialog(data) {
            const dialog = openOwnRow(data)
            const first = focused()
            const frame = dialog.contentItem.parent
            function inside(item) {
                for (let p = item; p; p = p.parent)
                    if (p === frame)
                        return true
                return false
            }
            verify(dialog.defaultButton, "the dialog names its accept button")
            const forward = []
            do {
                keyClick(Qt.Key_Tab)
                verify(inside(focused()), "Tab left the dialog after " + forward.length + " steps: " + focused())
                forward.push(focused())
            } while (focused() !== first && forward.length < 60)
            compare(focused(), first, "Tab comes round to where it started")
            verify(forward.length >= 2, "Tab reaches another control")
            if (dialog.defaultButton.enabled)
                verify(forward.indexOf(dialog.defaultButton) >= 0, "Tab reaches the accept button")
            for (let back = forward.length - 2; back >= -1; --back) {
                keyClick(Qt.Key_Backtab)
                compare(focused(), back >= 0 ? forward[back] : first, "Shift+Tab goes back the same way")
            }
            compare(backend.calls, "")
        }

        // The accept button below a long body has the keys at opening, but the body stays at its
        // top; Tab to a control further down scrolls to it, and Enter still presses the button.
        function test_aLongBodyOpensAtItsTop() {
            const dialog = createTemporaryObject(longChoicesDialog, root)
            openSettled(dialog)
            const save = findChild(dialog.contentItem, "saveChoices")
            tryCompare(save, "activeFocus", true)
            const body = findChild(dialog.contentItem.parent, "dialogFlickable")
            verify(body.contentHeight > body.height, "the body scrolls")
            compare(body.contentY, 0)
            keyClick(Qt.Key_Space)
            compare(dialog.pressed, "save;")
            findChild(dialog.contentItem, "choice0").forceActiveFocus(Qt.TabFocusReason)
            compare(body.contentY, 0)
            for (let i = 1; i < 12; ++i)
                keyClick(Qt.Key_Tab)
            compare(focused(), findChild(dialog.contentItem, "choice11"))
            verify(body.contentY > 0, "Tab down the list scrolls to it")
            keyClick(Qt.Key_Return)
            compare(dialog.pressed, "save;save;")
        }

        // Enter held down on a button presses it once, as Space does: a send or a save is never
        // repeated by the key's repeats. A disabled button leaves the key to the dialog.
        function test_heldEnterPressesOnce_data() {
            return [
                { tag: "the press", repeat: false, autoRepeat: false, enabled: true, clicks: 1, taken: true },
                { tag: "a repeat", repeat: true, autoRepeat: false, enabled: true, clicks: 0, taken: true },
                { tag: "a repeat on a repeating button", repeat: true, autoRepeat: true, enabled: true, clicks: 1, taken: true },
                { tag: "a disabled button", repeat: false, autoRepeat: false, enabled: false, clicks: 0, taken: false },
            ]
        }

        function test_heldEnterPressesOnce(data) {
            const button = createTemporaryObject(keyButton, root, { autoRepeat: data.autoRepeat, enabled: data.enabled })
            const event = { isAutoRepeat: data.repeat, accepted: false }
            KeyPress.pressButton(button, event)
            compare(button.clicks, data.clicks)
            compare(event.accepted, data.taken)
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

        // Opened a second time, the confirmation shows its focus ring again on the button that
        // has the keys, as at its first opening.
        function test_confirmationOpenedAgainShowsItsRing() {
            for (let opening = 1; opening <= 2; ++opening) {
                confirm.ask("گروه حذف شود؟", "حذف", Theme.danger, function() { testCase.confirmed += 1 })
                tryCompare(confirm, "opened", true)
                const accept = findChild(confirm.contentItem, "confirmAcceptButton")
                tryCompare(accept, "activeFocus", true)
                verify(findChild(accept, "focusRing").visible, "opening " + opening + " shows the ring")
                keyClick(Qt.Key_Escape)
                tryCompare(confirm, "visible", false)
            }
            compare(confirmed, 0)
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
