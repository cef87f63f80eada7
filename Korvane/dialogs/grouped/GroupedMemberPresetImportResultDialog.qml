import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// What a confirmed preset import changed.
GroupedDialogFrame {
    id: dialog
    defaultButton: closeButton

    property var outcome: ({ added: 0, replaced: 0, source_count: 0, duplicate_ids_removed: 0, recorded: false })

    title: "نتیجه واردکردن الگوها"
    dialogIcon: "emoji_success"
    width: 460

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        GroupedTextLine {
            objectName: "presetImportResultText"
            text: "اضافه\u200cشده: " + dialog.digits(dialog.outcome.added) + "  |  جایگزین\u200cشده: " + dialog.digits(dialog.outcome.replaced)
                  + "  |  الگوهای فایل: " + dialog.digits(dialog.outcome.source_count)
                  + "  |  شناسه\u200cهای تکراری حذف\u200cشده: " + dialog.digits(dialog.outcome.duplicate_ids_removed)
        }

        // Only an import that changed something has a record to undo.
        GroupedTextLine {
            objectName: "presetImportResultHistoryText"
            text: dialog.outcome.recorded
                  ? "این واردسازی در تاریخچه ثبت شد و از «تاریخچه واردسازی» قابل بازگردانی است."
                  : "این واردسازی الگویی را تغییر نداد و در تاریخچه ثبت نشد."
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
