import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Forced membership: the switch, the optional notice and the channels a member must join.
Card {
    id: card

    required property GroupAdmin admin
    property bool canEdit: false
    property bool editable: false
    property alias forceJoinSwitch: forceJoinRow.control
    property alias forceJoinTextArea: forceJoinTextArea

    title: "عضویت اجباری"
    iconName: "emoji_group"

    function addChannel() {
        const chatId = String(SelectedGroup.adminChatId)
        const channel = newChannelIdField.text.trim()
        if (chatId === "" || channel === "" || !editable)
            return
        if (!DB.addRequiredChannel(chatId, channel, newChannelTitleField.text.trim())) {
            Toasts.error("کانال اضافه نشد")
            card.admin.loadRequiredChannels()
            return
        }
        newChannelIdField.text = ""
        newChannelTitleField.text = ""
        card.admin.loadRequiredChannels()
        Toasts.success("کانال اضافه شد")
    }

    HintText {
        text: "کاربران برای ارسال پیام، باید در کانال‌های زیر عضو باشند. " + " ربات باید در هر کانال ادمین باشد."
    }

    SettingSwitchRow {
        id: forceJoinRow
        control.objectName: "forceJoinSwitch"
        objectName: "forceJoinRow"
        text: "فعال:"
        control.enabled: card.canEdit
        onToggled: {
            if (card.admin.filling || String(SelectedGroup.adminChatId) === "")
                return
            if (!card.admin.saveAndReport([["force_join_enabled", forceJoinRow.control.checked ? 1 : 0]], "", false))
                forceJoinRow.control.checked = !forceJoinRow.control.checked
        }
    }

    FieldLabel { text: "پیام هشدار (اختیاری):" }

    AppTextArea {
        id: forceJoinTextArea
        objectName: "forceJoinTextArea"
        Layout.fillWidth: true
        Layout.preferredHeight: 60
        placeholderText: " برای ارسال پیام در این گروه، ابتدا در کانال‌های زیر عضو شوید:"
    }

    AppButton {
        objectName: "saveForceJoinTextButton"
        text: "ذخیره پیام"
        iconName: "action_save"
        enabled: card.canEdit
        onClicked: {
            if (String(SelectedGroup.adminChatId) !== "")
                card.admin.saveAndReport([["force_join_text", forceJoinTextArea.text]], "پیام هشدار ذخیره شد", false)
        }
    }

    Divider {}

    FieldLabel { text: "کانال‌های اجباری:" }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 130

        ListView {
            id: requiredChannelsList
            objectName: "requiredChannelsList"
            anchors.fill: parent
            clip: true
            spacing: 4
            model: card.admin.requiredChannelsModel

            delegate: Rectangle {
                id: channelRow
                required property var model
                width: requiredChannelsList.width
                height: 42
                radius: Theme.radiusSm
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8

                    AppIcon {
                        iconName: "tab_messages"
                        iconSize: 16
                        fallbackText: ""
                    }

                    Label {
                        Layout.fillWidth: true
                        text: channelRow.model.channel_title ? channelRow.model.channel_title : channelRow.model.channel_chat_id
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        color: Theme.textColor
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignLeft
                    }

                    Label {
                        Layout.maximumWidth: 180
                        text: channelRow.model.channel_chat_id
                        font.family: Theme.logFontFamily
                        font.pixelSize: 9
                        color: Theme.textSecondary
                        elide: Text.ElideMiddle
                    }

                    IconButton {
                        iconName: "action_delete"
                        fallbackText: ""
                        fallbackColor: Theme.danger
                        tooltip: "حذف"
                        btnSize: 30
                        iconSize: 16
                        baseColor: Theme.dangerLight
                        enabled: card.editable
                        onClicked: {
                            if (!DB.removeRequiredChannel(String(SelectedGroup.adminChatId), String(channelRow.model.channel_chat_id)))
                                Toasts.error("کانال حذف نشد")
                            card.admin.loadRequiredChannels()
                        }
                    }
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: requiredChannelsList.count === 0
            text: "هیچ کانالی اضافه نشده"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
        }
    }

    FieldLabel { text: "افزودن کانال جدید:" }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        AppTextField {
            id: newChannelIdField
            objectName: "newChannelIdField"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            // The id in the fixed-width face at its small size; the hint that stands in the empty
            // field in the face and at the size of the other hints.
            font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
            font.pixelSize: text === "" ? Theme.fontMd : 10
            horizontalAlignment: Text.AlignLeft
            // Isolated, the Latin words leave the line right to left, as its Persian reads.
            placeholderText: PersianText.isolate("Chat ID") + " کانال (" + PersianText.isolate("g0...") + ")"
        }

        AppTextField {
            id: newChannelTitleField
            objectName: "newChannelTitleField"
            Layout.preferredWidth: 140
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "عنوان (اختیاری)"
        }

        AppButton {
            objectName: "addChannelButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 110
            text: "افزودن"
            iconName: "action_add"
            fallbackText: "+"
            enabled: card.canEdit && Validation.isValidChatId(newChannelIdField.text)
            onClicked: card.addChannel()
        }
    }

    NoteBox {
        boxHeight: 50
        color: Theme.warningLight
        border.color: Theme.warning
        text: "برای گرفتن chat_id کانال: ربات را در کانال ادمین کنید، " + "سپس در تب «chat_id» روی «دریافت آخرین رویدادها» بزنید"
    }
}
