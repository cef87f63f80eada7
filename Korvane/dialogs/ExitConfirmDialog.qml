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
    // A campaign's approval runs: leaving cancels it (the campaign manager rolls it back as the
    // program ends), and nothing of it is kept.
    property bool approvalRunning: Campaigns ? Campaigns.approvalRunning : false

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
                text: exitConfirm.engineRunning || exitConfirm.approvalRunning ? "فعالیت‌های پس‌زمینه در حال اجرا هستند"
                                                                               : "خروج از Velmora"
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
            text: (exitConfirm.approvalRunning
                   ? "تأیید کمپین هنوز در حال انجام است؛ با خروج، تأیید لغو می‌شود و چیزی از آن در صف ثبت نمی‌شود. "
                   : "")
                  + "با خروج کامل، ارتباط حساب‌ها و اجرای قوانین و کمپین‌های زمان‌بندی‌شده متوقف می‌شود. آیا ادامه می‌دهید؟"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
}
