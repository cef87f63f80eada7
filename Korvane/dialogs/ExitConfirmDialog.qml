import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Confirmation of a full exit: on Yes the window stops the bot engine and lets itself close
// (exitConfirmed), then the program quits.
AppDialog {
    id: exitConfirm

    // The bot engine runs: the heading warns that background work stops.
    property bool engineRunning: false

    signal exitConfirmed()

    title: "تأیید خروج کامل"
    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    modal: true
    width: 380
    standardButtons: Dialog.Yes | Dialog.No

    onAccepted: {
        exitConfirmed()
        Qt.quit()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppIcon {
                iconName: "action_warn"
                fallbackText: ""
                iconColor: Theme.warning
                fallbackColor: Theme.warning
                iconSize: 24
            }

            Label {
                objectName: "exitHeading"
                Layout.fillWidth: true
                text: exitConfirm.engineRunning ? "فعالیت‌های پس‌زمینه در حال اجرا هستند" : "خروج از Velmora"
                font.bold: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
        }

        Label {
            objectName: "exitExplanation"
            Layout.fillWidth: true
            text: "با خروج کامل، ارتباط حساب‌ها و اجرای قوانین و کمپین‌های زمان‌بندی‌شده متوقف می‌شود. آیا ادامه می‌دهید؟"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
}
