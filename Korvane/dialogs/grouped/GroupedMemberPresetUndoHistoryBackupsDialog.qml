import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The automatic backups of the undo history, newest first, each restorable.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    // The question before a backup is restored.
    property GroupedMemberPresetUndoHistoryBackupRestoreConfirmDialog restoreConfirm: null

    readonly property var backups: PresetUndo.parseArray(reports.settings.groupedHistoryPresetUndoBackupsJson)

    title: "نسخه\u200cهای پشتیبان تاریخچه"
    dialogIcon: "action_archive"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            visible: dialog.backups.length === 0
            text: "هنوز نسخه پشتیبانی گرفته نشده است."
        }

        Repeater {
            model: dialog.backups

            delegate: RowLayout {
                id: backupRow
                required property var modelData
                required property int index
                readonly property var records: Array.isArray(modelData.history) ? modelData.history : []
                Layout.fillWidth: true

                GroupedTextLine {
                    text: new Date(backupRow.modelData.timestamp).toLocaleString(Qt.locale(), "yyyy/MM/dd HH:mm")
                          + "  |  رکوردها: " + dialog.digits(backupRow.records.length)
                          + "  |  ورودی\u200cها: " + dialog.digits(PresetUndo.entryCount(backupRow.records))
                    color: Theme.textColor
                }

                AppButton {
                    objectName: "restoreBackupButton_" + backupRow.index
                    Layout.fillWidth: false
                    text: "بازگردانی"
                    iconName: "action_reset"
                    btnColor: Theme.surface
                    onClicked: {
                        dialog.restoreConfirm.backupIndex = backupRow.index
                        dialog.restoreConfirm.open()
                    }
                }
            }
        }

        GroupedButtonRow {
            AppButton {
                id: closeButton
                width: Math.max(110, implicitWidth)
                text: "بستن"
                btnColor: Theme.muted
                onClicked: dialog.close()
            }
        }
    }
}
