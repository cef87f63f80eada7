import QtQuick
import Korvane

// Puts a backup back as the undo history, after backing up the current one.
GroupedConfirmFrame {
    property int backupIndex: -1
    title: "بازگردانی نسخه پشتیبان"
    message: "تاریخچه فعلی با این نسخه پشتیبان جایگزین شود؟ از تاریخچه فعلی هم نسخه پشتیبان گرفته می\u200cشود."
    confirmText: "بازگردانی"
    onConfirmed: selector.restoreBackupAt(backupIndex)
}
