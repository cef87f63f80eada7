import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The loaded group's pending scheduled messages and the button that opens the dialog.
Card {
    id: card

    required property GroupAdmin admin
    required property AdminDialogSet dialogs
    property bool canEdit: false
    property bool editable: false

    title: "پیام‌های زمان‌بندی‌شده"
    iconName: "emoji_calendar"


    // Badge text, badge and circle fill, and badge text colour of a stored repeat type.
    function kind(type) {
        switch (String(type)) {
        case "daily": return { text: " روزانه", fill: Theme.primaryLight, ink: Theme.primaryText }
        case "weekly": return { text: " هفتگی", fill: Theme.warningLight, ink: Theme.warningText }
        case "monthly": return { text: " ماهانه", fill: Theme.successLight, ink: Theme.successText }
        default: return { text: " یک‌بار", fill: Theme.dangerLight, ink: Theme.dangerText }
        }
    }

    HintText {
        text: "پیام‌هایی که در زمان مشخص ارسال می‌شوند. می‌توانند یک‌باره یا تکراری (روزانه/هفتگی/ماهانه) باشند."
    }

    AppButton {
        objectName: "addScheduledButton"
        text: "افزودن پیام زمان‌بندی‌شده"
        iconName: "action_add"
        fallbackText: "+"
        enabled: card.canEdit
        onClicked: card.dialogs.scheduled.open()
    }

    Divider {}

    FieldLabel { text: "پیام‌های در انتظار:" }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 250

        ListView {
            id: scheduledList
            objectName: "scheduledList"
            anchors.fill: parent
            clip: true
            spacing: 6
            model: card.admin.scheduledModel

            delegate: Rectangle {
                id: row
                required property var model
                readonly property var look: card.kind(model.recurring_type)
                width: scheduledList.width
                height: 80
                radius: Theme.radiusSm
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: Theme.spacingSm

                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 20
                        color: row.look.fill
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6

                            Label {
                                Layout.fillWidth: true
                                text: row.model.label ? row.model.label : "بدون عنوان"
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.bold: true
                                color: Theme.textColor
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }

                            Rectangle {
                                Layout.preferredHeight: 16
                                Layout.preferredWidth: badge.implicitWidth + 10
                                radius: 8
                                color: row.look.fill

                                Label {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: row.look.text
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 8
                                    font.bold: true
                                    color: row.look.ink
                                }
                            }
                        }

                        Label {
                            Layout.fillWidth: true
                            text: row.model.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            color: Theme.textSecondary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignLeft
                        }

                        Label {
                            Layout.fillWidth: true
                            text: "⏰ " + JalaliCalendar.formatJalali(Number(row.model.scheduled_at))
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.bold: true
                            color: Theme.primaryText
                            horizontalAlignment: Text.AlignLeft
                        }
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
                            const rowId = Number(row.model.id)
                            if (DB.deleteScheduledMessage(rowId))
                                Toasts.success("پیام حذف شد")
                            else
                                Toasts.error("پیام حذف نشد")
                            card.admin.loadScheduledMessages()
                        }
                    }
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: scheduledList.count === 0
            text: "هیچ پیام زمان‌بندی‌شده‌ای وجود ندارد"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
        }
    }
}
