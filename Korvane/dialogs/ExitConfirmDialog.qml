import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Confirmation of a full exit: on Yes it stops the bot engine if it runs, lets the window close
// and quits the program.
AppDialog {
    id: exitConfirm

    property var appRoot

    readonly property bool _engineRunning: !!appRoot && !!appRoot.external_botEngine
                                           && appRoot.external_botEngine.running === true

    title: "تأیید خروج کامل"
    dialogIcon: "action_warn"
    dialogAccent: Theme.danger
    modal: true
    width: 380
    standardButtons: Dialog.Yes | Dialog.No

    onAccepted: {
        if (appRoot && appRoot.external_botEngine && appRoot.external_botEngine.running)
            appRoot.external_botEngine.stop()
        if (appRoot) {
            appRoot.allowClose = true
            appRoot.close()
        }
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
                text: exitConfirm._engineRunning ? "فعالیت‌های پس‌زمینه در حال اجرا هستند" : "خروج از Velmora"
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
