import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The page header: the section's icon, title and subtitle, and the refresh button.
Rectangle {
    id: headerBox

    required property ShopPageState page

    implicitHeight: 112
    radius: Theme.radiusLg
    color: Theme.primaryLight
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 58
            Layout.preferredHeight: 58
            radius: 16
            color: Theme.pageHeaderTile
            AppIcon {
                objectName: "shopHeaderIcon"
                anchors.centerIn: parent
                iconName: headerBox.page.header.icon
                whiteIcon: true
                iconSize: 30
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "shopHeaderTitle"
                Layout.fillWidth: true
                text: headerBox.page.header.title
                font.family: Theme.fontFamily
                font.pixelSize: 19
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
            }
            Text {
                objectName: "shopHeaderSubtitle"
                Layout.fillWidth: true
                text: headerBox.page.header.subtitle
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
        }

        AppButton {
            objectName: "shopRefreshButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 190
            text: headerBox.page.refreshInProgress ? "در حال بروزرسانی..." : "بروزرسانی"
            iconName: "action_refresh"
            busy: headerBox.page.refreshInProgress
            btnColor: Theme.primary
            onClicked: headerBox.page.refresh()
        }
    }
}
