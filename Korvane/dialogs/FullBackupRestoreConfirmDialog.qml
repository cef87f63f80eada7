import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before a full restore replaces the database with the chosen backup file.
AppDialog {
    id: dialog

    // The chosen backup file as the picker's URL text.
    property string selectedPath: ""

    // The operator confirmed the restore of the file (its URL text).
    signal restoreConfirmed(string path)

    title: "تأیید بازیابی کامل دیتابیس"
    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    modal: true
    width: 420
    // As tall as its text needs, no taller: the whole warning must be readable before a restore.
    bodyMinHeight: 0
    standardButtons: Dialog.Yes | Dialog.No
    // Every record of the program is replaced: a hasty Enter keeps the database.
    safeChoiceFocused: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    onAccepted: {
        const path = selectedPath
        selectedPath = ""
        restoreConfirmed(path)
    }
    onRejected: selectedPath = ""

    Label {
        objectName: "restoreConfirmText"
        Layout.preferredWidth: 372
        width: 372
        wrapMode: Text.Wrap
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        horizontalAlignment: Text.AlignLeft
        text: "با بازیابی، تمام اطلاعات فعلی برنامه با اطلاعات فایل پشتیبان جایگزین می‌شود. پیش از ادامه، از دیتابیس فعلی نسخه پشتیبان تهیه کنید. آیا مطمئن هستید؟"
    }
}
