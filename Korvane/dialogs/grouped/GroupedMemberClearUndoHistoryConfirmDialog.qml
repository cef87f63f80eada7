import QtQuick
import Korvane

// Empties the undo history, after a backup of it.
GroupedConfirmFrame {
    title: "پاک\u200cکردن تاریخچه"
    message: "همه رکوردهای تاریخچه واردسازی پاک شوند؟ پیش از پاک\u200cکردن، نسخه پشتیبان خودکار گرفته می\u200cشود."
    confirmText: "پاک\u200cکردن"
    onConfirmed: selector.clearUndoHistory()
}
