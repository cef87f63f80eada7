import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Adds a contact to the selected account's contact book on the service.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The contact as typed; the page's InboxContacts reads it through aliases.
    property string phone: ""
    property string firstName: ""
    property string lastName: ""
    // Whether the contact may be added now, and the add asked for; InboxContacts decides and adds.
    property bool canSave: false
    signal saveRequested()

    maxWidth: 520

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "افزودن مخاطب روبیکا"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "contactPhoneField"
            Layout.fillWidth: true
            placeholderText: "شماره تلفن"
            text: dialog.phone
            onTextEdited: dialog.phone = text
        }
        AppTextField {
            objectName: "contactFirstNameField"
            Layout.fillWidth: true
            placeholderText: "نام"
            text: dialog.firstName
            onTextEdited: dialog.firstName = text
        }
        AppTextField {
            objectName: "contactLastNameField"
            Layout.fillWidth: true
            placeholderText: "نام خانوادگی (اختیاری)"
            text: dialog.lastName
            onTextEdited: dialog.lastName = text
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                text: "انصراف"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
            AppButton {
                id: saveButton
                objectName: "contactSave"
                text: "ذخیره مخاطب"
                enabled: dialog.canSave
                onClicked: dialog.saveRequested()
            }
        }
    }
}
