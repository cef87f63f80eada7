import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The window's one confirmation dialog. A page calls ask() with its question, the confirm
// button's label and colour and the action; the action runs only when the operator confirms.
// A question whose action deletes or replaces stored data says so (deletes): it opens with
// Cancel focused, so that a hasty Enter keeps the data; the operator moves to the confirm
// button on purpose. It holds one pending question: a second ask() replaces the first one's
// callback.
AppDialog {
    id: confirm

    property string messageText: ""
    property string confirmLabel: "تأیید"
    property color confirmColor: Theme.danger
    property var onConfirm: null

    title: "تأیید عملیات"
    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    modal: true
    width: 460
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    // Enter confirms and the confirm button has the focus at opening, unless the question
    // deletes: Space and Enter press the button the operator sees marked.
    defaultButton: confirmAcceptButton
    refusingButton: confirmCancelButton
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    function ask(message, label, color, callback, deletes) {
        safeChoiceFocused = deletes === true
        messageText = (message === undefined || message === null || message === "") ? "" : String(message)
        confirmLabel = (label === undefined || label === null || label === "") ? "تأیید" : String(label)
        confirmColor = (color === undefined || color === null || color === "") ? Theme.danger : color
        onConfirm = callback === undefined ? null : callback
        open()
    }

    function _confirmed() {
        const callback = onConfirm
        close()
        if (callback) {
            try {
                callback()
            } catch (error) {
                console.error("[confirm callback]", error)
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppIcon {
                iconName: "action_warn"
                fallbackText: ""
                iconColor: Theme.warning
                fallbackColor: Theme.warning
                iconSize: 26
            }

            Label {
                objectName: "confirmHeading"
                Layout.fillWidth: true
                text: "آیا مطمئن هستید؟"
                font.bold: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
        }

        Label {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            text: confirm.messageText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Item { Layout.fillWidth: true }

            AppButton {
                id: confirmCancelButton
                objectName: "confirmCancelButton"
                text: "انصراف"
                iconName: "action_remove"
                fallbackText: ""
                btnColor: Theme.muted
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                onClicked: confirm.close()
            }

            AppButton {
                id: confirmAcceptButton
                objectName: "confirmAcceptButton"
                text: confirm.confirmLabel
                iconName: "action_play"
                fallbackText: ""
                btnColor: confirm.confirmColor
                Layout.fillWidth: false
                Layout.preferredWidth: 140
                onClicked: confirm._confirmed()
            }
        }
    }
}
