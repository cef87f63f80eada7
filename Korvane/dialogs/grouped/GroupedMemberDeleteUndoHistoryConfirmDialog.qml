import QtQuick
import Korvane

// Deletes one record of the undo history, after a backup of the whole history.
GroupedConfirmFrame {
    property int recordIndex: -1
    title: "حذف رکورد تاریخچه"
    message: "این رکورد از تاریخچه واردسازی حذف شود؟ پیش از حذف، نسخه پشتیبان خودکار گرفته می\u200cشود."
    confirmText: "حذف"
    onConfirmed: selector.deleteRecordAt(recordIndex)
}
