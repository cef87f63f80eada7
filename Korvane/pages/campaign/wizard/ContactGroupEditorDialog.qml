import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Creates or edits a contact group. The fields edit the page's group texts, which the page fills
// when it opens the dialog; its save validates, stores, shows a refusal under the fields and
// closes the dialog on success.
AppDialog {
    id: dialog
    defaultButton: saveButton

    property CampaignPageState page: null

    property alias contactGroupName: contactGroupName
    property alias contactGroupDescription: contactGroupDescription
    property alias contactGroupTags: contactGroupTags

    readonly property string saveError: page ? String(page.contactGroupSaveError || "") : ""

    objectName: "groupEditorDialog"
    modal: true
    dialogIcon: "campaign_audience"
    dialogAccent: Theme.primary
    title: page && Number(page.editingContactGroupId) > 0 ? "ویرایش گروه مخاطبان" : "ایجاد گروه مخاطبان"
    dialogSubtitle: "گروه مستقل از کمپین ذخیره می\u200Cشود و می\u200Cتواند در چند کمپین استفاده شود."
    implicitWidth: Math.min(620, page ? page.width - 30 : 620)

    AppTextField {
        id: contactGroupName
        objectName: "contactGroupName"
        Layout.fillWidth: true
        placeholderText: "نام گروه؛ مثلاً مشتریان تهران"
        text: dialog.page ? dialog.page.contactGroupName : ""
        onTextEdited: dialog.page.contactGroupName = text
    }

    AppTextArea {
        id: contactGroupDescription
        objectName: "contactGroupDescription"
        Layout.fillWidth: true
        Layout.preferredHeight: 80
        wrapMode: TextEdit.Wrap
        placeholderText: "توضیح گروه و کاربرد آن"
        text: dialog.page ? dialog.page.contactGroupDescription : ""
        onTextChanged: if (dialog.page && text !== dialog.page.contactGroupDescription) dialog.page.contactGroupDescription = text
    }

    AppTextField {
        id: contactGroupTags
        objectName: "contactGroupTags"
        Layout.fillWidth: true
        placeholderText: "برچسب\u200Cها؛ مثلاً تهران، VIP، نمایشگاه"
        text: dialog.page ? dialog.page.contactGroupTags : ""
        onTextEdited: dialog.page.contactGroupTags = text
    }

    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        color: Theme.textSecondary
        text: "شماره\u200Cها بعداً از طریق دکمه «ورود شماره\u200Cها به گروه انتخاب\u200Cشده» اضافه می\u200Cشوند."
    }

    Text {
        objectName: "contactGroupSaveError"
        Layout.fillWidth: true
        visible: dialog.saveError !== ""
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        font.family: Theme.fontFamily
        color: Theme.dangerText
        text: dialog.saveError
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignLeft
        spacing: Theme.spacingSm

        AppButton {
            objectName: "groupEditorCancelButton"
            Layout.fillWidth: false
            text: "انصراف"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: dialog.close()
        }

        AppButton {
            id: saveButton
            objectName: "groupEditorSaveButton"
            Layout.fillWidth: false
            text: "ذخیره گروه"
            iconName: "action_save"
            labelColor: Theme.textOnPrimary
            enabled: dialog.page !== null && String(dialog.page.contactGroupName).trim() !== ""
            onClicked: dialog.page.contactGroupSaveRequested()
        }
    }
}
