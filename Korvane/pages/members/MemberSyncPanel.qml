import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Progress of the member-information sync of the group in the field: the running run or the
// last finished one, with a retry of its retryable failures.
Rectangle {
    id: panel

    required property MembersPageState page
    required property MemberLoaders members

    implicitHeight: 104
    radius: Theme.radiusMd
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingSm
        spacing: Theme.spacingXs

        RowLayout {
            Layout.fillWidth: true

            Label {
                objectName: "syncTitle"
                Layout.fillWidth: true
                text: panel.members.memberSyncActive ? "همگام\u200cسازی اطلاعات اعضا در حال انجام است"
                                                                     : "نتیجه آخرین همگام\u200cسازی اعضا"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
            }

            Label {
                objectName: "syncPercent"
                text: panel.page.digits(panel.members.memberSyncPercent) + "%"
                color: Theme.primaryText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
            }
        }

        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 100
            value: panel.members.memberSyncPercent
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Label {
                objectName: "syncStatusLine"
                text: panel.members ? "بررسی\u200cشده: " + panel.page.digits(panel.members.memberSyncCompleted) + "/"
                                      + panel.page.digits(panel.members.memberSyncTotal) + "   |   باقی\u200cمانده: "
                                      + panel.page.digits(panel.members.memberSyncRemaining) : ""
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }

            Label {
                objectName: "syncCountsLine"
                Layout.fillWidth: true
                text: panel.members ? "موفق: " + panel.page.digits(panel.members.memberSyncSucceeded) + "   ناموفق: "
                                      + panel.page.digits(panel.members.memberSyncFailed) : ""
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }

            AppButton {
                objectName: "syncRetryButton"
                Layout.fillWidth: false
                Layout.preferredHeight: 34
                visible: !panel.members.memberSyncActive && panel.members.memberSyncRetryable > 0
                text: "تلاش مجدد (" + panel.page.digits(panel.members.memberSyncRetryable) + ")"
                iconName: "action_refresh"
                btnColor: Theme.warningAction
                onClicked: BotSession.handler.retryFailedMemberSync()
            }
        }
    }
}
