import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Stores a contact of the inbox in the shared campaign address book.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The page's state, which holds the contact as typed and the result of the last save.
    property InboxPageState page: null
    // Whether the contact may be saved now, and the save asked for; the page's InboxContacts
    // decides and saves.
    property bool canSave: false
    signal saveRequested()

    maxWidth: 620

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            Layout.fillWidth: true
            text: "ذخیره مخاطب در فهرست کمپین"
            font.bold: true
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "campaignContactName"
            Layout.fillWidth: true
            text: dialog.page ? dialog.page.campaignContactName : ""
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "campaignPhoneField"
            Layout.fillWidth: true
            placeholderText: "شماره تلفن (در صورت وجود)"
            text: dialog.page ? dialog.page.campaignContactPhone : ""
            onTextEdited: dialog.page.campaignContactPhone = text
        }
        AppTextField {
            objectName: "campaignChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه گفتگو / chat_id"
            text: dialog.page ? dialog.page.campaignContactChatId : ""
            onTextEdited: dialog.page.campaignContactChatId = text
        }
        Label {
            Layout.fillWidth: true
            text: "این عملیات فقط مخاطب را در دفتر مشترک ذخیره می‌کند؛ انتخاب او برای ارسال، در فهرست مخاطبان هر کمپین جداگانه انجام می‌شود."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "campaignTagsField"
            Layout.fillWidth: true
            placeholderText: "برچسب‌ها"
            text: dialog.page ? dialog.page.campaignTags : ""
            onTextEdited: dialog.page.campaignTags = text
        }
        DialogStatusLine {
            objectName: "campaignResult"
            text: dialog.page ? dialog.page.campaignResultMessage : ""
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
                objectName: "campaignSave"
                text: "ذخیره مخاطب"
                enabled: dialog.canSave
                onClicked: dialog.saveRequested()
            }
        }
    }
}
