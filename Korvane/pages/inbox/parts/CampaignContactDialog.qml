import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Stores a contact of the inbox in the shared campaign address book.
InboxDialog {
    id: dialog
    defaultButton: saveButton

    // The page's InboxContacts.
    property var contacts: null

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
            text: dialog.contacts ? dialog.contacts.page.campaignContactName : ""
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            color: Theme.textColor
            horizontalAlignment: Text.AlignLeft
        }
        AppTextField {
            objectName: "campaignPhoneField"
            Layout.fillWidth: true
            placeholderText: "شماره تلفن (در صورت وجود)"
            text: dialog.contacts ? dialog.contacts.page.campaignContactPhone : ""
            onTextEdited: dialog.contacts.page.campaignContactPhone = text
        }
        AppTextField {
            objectName: "campaignChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه گفتگو / chat_id"
            text: dialog.contacts ? dialog.contacts.page.campaignContactChatId : ""
            onTextEdited: dialog.contacts.page.campaignContactChatId = text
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
            text: dialog.contacts ? dialog.contacts.page.campaignTags : ""
            onTextEdited: dialog.contacts.page.campaignTags = text
        }
        DialogStatusLine {
            objectName: "campaignResult"
            text: dialog.contacts ? dialog.contacts.page.campaignResultMessage : ""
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
                enabled: dialog.contacts !== null && dialog.contacts.canAddCampaignContact()
                onClicked: dialog.contacts.addCampaignContact()
            }
        }
    }
}
