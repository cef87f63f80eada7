import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The warning over the pages while the database failed its integrity check or its file is
// damaged (then nothing is written to it any more): the finding, where the damaged file was
// kept, a restore from a sound backup and a new check.
Rectangle {
    id: banner

    // The file pickers of the file and backup pages, where the restore's picker is.
    required property PageDialogs fileDialogs

    height: 58
    visible: !DB.integrityHealthy || DB.fileDamaged
    color: Theme.dangerAction
    border.width: 1
    border.color: Theme.danger
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    MouseArea {
        id: bannerHover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        ToolTip.visible: containsMouse && DB.integrityDetails !== ""
        ToolTip.text: DB.integrityDetails
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "dbIntegritySummary"
                Layout.fillWidth: true
                text: DB.fileDamaged
                      ? "⚠  فایل دیتابیس آسیب دیده است؛ برنامه دیگر در آن نمی‌نویسد. یک پشتیبان سالم را بازیابی کنید."
                      : "⚠  " + DB.integritySummary
                color: "white"
                font.bold: true
                font.pixelSize: Theme.fontSm
                font.family: Theme.fontFamily
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }

            // Where the file was kept as it was found, for whatever can still be read out of it.
            Label {
                objectName: "dbDamagedCopyPath"
                Layout.fillWidth: true
                visible: DB.fileDamaged && DB.damagedCopyPath !== ""
                text: "نسخهٔ فایل آسیب‌دیده: " + DB.damagedCopyPath
                color: "white"
                font.pixelSize: Theme.fontSm
                font.family: Theme.fontFamily
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignLeft
            }
        }

        AppButton {
            objectName: "dbDamagedRestoreButton"
            visible: DB.fileDamaged
            text: "بازیابی پشتیبان"
            iconName: "action_restore"
            fallbackText: "⟲"
            btnColor: Theme.surface
            labelColor: Theme.textColor
            onClicked: (banner.fileDialogs.need() as FileDialogSet).files.backupRestore.open()
        }

        AppButton {
            objectName: "dbIntegrityRecheckButton"
            text: "بررسی مجدد"
            iconName: "action_refresh"
            fallbackText: "↻"
            btnColor: Theme.surface
            labelColor: Theme.textColor
            onClicked: DB.startIntegrityAudit()
        }
    }
}
