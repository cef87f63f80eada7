import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The group's automatic responses and custom commands; the window's dialogs add them.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    required property AdminDialogSet dialogs
    property bool canEdit: false


    Layout.fillWidth: true
    spacing: Theme.spacingLg


    function remove(write, reload) {
        if (!section.canEdit)
            return
        if (!write())
            Toasts.error("حذف انجام نشد")
        reload()
    }

    // The rows' deletes are made here, not in the delegates' handler blocks: on Qt 6.4 a closure
    // over a block's constants makes a block context that a garbage collection can meet half made.
    function removeAutoResponse(rowId) {
        remove(function() { return DB.removeAutoResponse(rowId) }, function() { section.admin.loadAutoResponses() })
    }

    function removeCustomCommand(rowId) {
        remove(function() { return DB.removeCustomCommand(rowId) }, function() { section.admin.loadCustomCommands() })
    }

    Card {
        title: "پاسخ خودکار"
        iconName: "emoji_repeat"

        HintText { text: "وقتی کاربر کلمه‌ی خاصی بنویسد، ربات خودکار جواب می‌دهد." }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 150

            ListView {
                id: autoRespList
                objectName: "autoRespList"
                anchors.fill: parent
                clip: true
                spacing: 4
                model: section.admin.autoRespModel

                delegate: ResponseRow {
                    required property var model
                    readonly property bool exact: Number(model.is_exact) === 1
                    width: autoRespList.width
                    heading: " " + model.trigger_word
                    pillText: exact ? "دقیق" : "شامل"
                    pillTextColor: exact ? Theme.primaryText : Theme.warningText
                    pillColor: exact ? Theme.primaryLight : Theme.warningLight
                    reply: model.response
                    deleteEnabled: section.canEdit
                    onDeleteRequested: section.removeAutoResponse(Number(model.id))
                }
            }

            Label {
                anchors.centerIn: parent
                visible: autoRespList.count === 0
                text: "هیچ پاسخ خودکاری تعریف نشده"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textMuted
            }
        }

        AppButton {
            objectName: "addAutoRespButton"
            text: "افزودن پاسخ خودکار"
            iconName: "action_add"
            fallbackText: "+"
            enabled: section.canEdit
            onClicked: section.dialogs.autoResp.open()
        }
    }

    Card {
        title: "⌨️ دستورات سفارشی"
        iconName: "tab_messages"

        // The command stands as it is typed, its slash first.
        HintText {
            objectName: "customCommandsHint"
            text: "دستوراتی که ادمین تعریف می‌کند (مثل " + PersianText.isolate("/instagram") + " که لینک می‌دهد)."
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 150

            ListView {
                id: customCmdList
                objectName: "customCmdList"
                anchors.fill: parent
                clip: true
                spacing: 4
                model: section.admin.customCmdModel

                delegate: ResponseRow {
                    required property var model
                    width: customCmdList.width
                    heading: "/" + model.command
                    monospace: true
                    pillText: Number(model.admin_only) === 1 ? "ادمین" : ""
                    pillTextColor: Theme.dangerText
                    pillColor: Theme.dangerLight
                    reply: model.response
                    deleteEnabled: section.canEdit
                    onDeleteRequested: section.removeCustomCommand(Number(model.id))
                }
            }

            Label {
                anchors.centerIn: parent
                visible: customCmdList.count === 0
                text: "هیچ دستور سفارشی تعریف نشده"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textMuted
            }
        }

        AppButton {
            objectName: "addCustomCmdButton"
            text: "افزودن دستور سفارشی"
            iconName: "action_add"
            fallbackText: "+"
            enabled: section.canEdit
            onClicked: section.dialogs.customCmd.open()
        }
    }
}
