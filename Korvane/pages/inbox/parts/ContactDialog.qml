import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Adds a contact to the selected account's contact book on the service.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The page's InboxContacts.
    property var contacts: null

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
            text: dialog.contacts ? dialog.contacts.contactPhone : ""
            onTextEdited: dialog.contacts.contactPhone = text
        }
        AppTextField {
            objectName: "contactFirstNameField"
            Layout.fillWidth: true
            placeholderText: "نام"
            text: dialog.contacts ? dialog.contacts.contactFirstName : ""
            onTextEdited: dialog.contacts.contactFirstName = text
        }
        AppTextField {
            objectName: "contactLastNameField"
            Layout.fillWidth: true
            placeholderText: "نام خانوادگی (اختیاری)"
            text: dialog.contacts ? dialog.contacts.contactLastName : ""
            onTextEdited: dialog.contacts.contactLastName = text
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
                enabled: dialog.contacts !== null && dialog.contacts.canAddContact()
                onClicked: dialog.contacts.addContact()
            }
        }
    }
}
