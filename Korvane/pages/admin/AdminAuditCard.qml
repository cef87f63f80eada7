import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The loaded group's audit log, newest first, with refresh and clear.
Card {
    id: card

    required property GroupAdmin admin
    required property ConfirmDialog confirm
    property bool canEdit: false
    property bool editable: false

    title: "لاگ عملیات"
    iconName: "emoji_clipboard"


    function circleColor(action) {
        switch (action) {
        case "warn": case "mute": return Theme.warningLight
        case "reset_warn": case "unmute": case "unban": return Theme.successLight
        case "ban": case "remove_title": return Theme.dangerLight
        case "set_title": case "lock_change": return Theme.primaryLight
        case "transfer_owner": return Theme.auditOwnerTransfer
        default: return Theme.surface
        }
    }

    function iconFor(action) {
        switch (action) {
        case "warn": return "action_warn"
        case "reset_warn": return "action_reset"
        case "mute": return "action_mute"
        case "unmute": return "action_unmute"
        case "ban": return "action_ban"
        case "unban": return "action_unban"
        case "set_title": return "action_title"
        case "remove_title": return "action_delete"
        case "transfer_owner": return "role_owner"
        case "lock_change": return "lock_on"
        default: return "action_history"
        }
    }

    function clearLog() {
        const chatId = String(SelectedGroup.adminChatId)
        if (chatId === "" || !editable)
            return
        card.confirm.ask("آیا از پاک کردن تمام لاگ عملیات گروه «" + PersianText.isolate(chatId) + "» مطمئن هستید؟",
                                           "پاک کن", Theme.danger, function() {
            if (!DB.clearAuditLogs(chatId)) {
                Toasts.error("لاگ پاک نشد")
                card.admin.loadAuditLogs()
                return
            }
            card.admin.auditModel.clear()
            Toasts.warning("لاگ پاک شد")
        }, true)
    }

    HintText { text: "تاریخچه‌ی عملیات انجام‌شده از پنل: بن، سکوت، اخطار، تنظیم لقب و..." }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        AppButton {
            objectName: "refreshAuditButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 130
            text: "↻ بروزرسانی"
            iconName: "action_refresh"
            fallbackText: "↻"
            enabled: card.canEdit
            onClicked: card.admin.loadAuditLogs()
        }

        Item { Layout.fillWidth: true }

        AppButton {
            objectName: "clearAuditButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 130
            text: " پاک کردن"
            iconName: "action_delete"
            btnColor: Theme.danger
            enabled: card.admin.auditModel.count > 0 && card.editable
            onClicked: card.clearLog()
        }
    }

    Divider {}

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 400

        ListView {
            id: auditList
            objectName: "auditList"
            anchors.fill: parent
            clip: true
            spacing: 4
            model: card.admin.auditModel

            delegate: Rectangle {
                id: entry
                required property var model
                width: auditList.width
                height: 62
                radius: Theme.radiusSm
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8

                    Rectangle {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: 18
                        color: card.circleColor(entry.model.action)

                        AppIcon {
                            anchors.centerIn: parent
                            iconName: card.iconFor(entry.model.action)
                            iconSize: 18
                            iconColor: Qt.colorEqual(parent.color, Theme.auditOwnerTransfer) ? Theme.textOnAuditOwnerTransfer : Theme.textColor
                            fallbackText: ""
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6

                            Label {
                                Layout.fillWidth: true
                                text: entry.model.target_name ? entry.model.target_name : "?"
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.bold: true
                                color: Theme.textColor
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }

                            Label {
                                text: JalaliCalendar.formatJalali(Number(entry.model.created_at))
                                font.family: Theme.fontFamily
                                font.pixelSize: 9
                                color: Theme.textMuted
                            }
                        }

                        Label {
                            Layout.fillWidth: true
                            text: entry.model.details ? entry.model.details : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }
        }

        EmptyState {
            anchors.centerIn: parent
            visible: card.admin.auditModel.count === 0
            iconName: "tab_messages"
            fallbackText: ""
            title: "لاگ خالی است"
            subtitle: "روی «بروزرسانی» بزنید"
        }
    }
}
