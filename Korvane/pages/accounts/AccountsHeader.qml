import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The title row of the accounts page with its refresh button, and the three metric tiles.
ColumnLayout {
    id: header

    required property AccountsPageState page

    spacing: Theme.spacingMd

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        Rectangle {
            implicitWidth: 54
            implicitHeight: 54
            radius: 17
            color: Theme.tint(Theme.primary, 0.13)

            AppIcon {
                anchors.centerIn: parent
                iconName: "action_link"
                fallbackText: "↔"
                iconSize: 27
                iconColor: Theme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: "مدیریت اتصال\u200cها"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: 22
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                Layout.fillWidth: true
                text: "ربات\u200cهای Bot API و حساب\u200cهای شخصی را از یک\u200cجا مدیریت کنید."
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }

        AppButton {
            objectName: "accountsRefreshButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 136
            text: "بروزرسانی"
            iconName: "action_refresh"
            btnColor: Theme.surface
            onClicked: header.page.refresh()
        }
    }

    GridLayout {
        objectName: "metricGrid"
        Layout.fillWidth: true
        columns: header.page.width >= 760 ? 3 : 1
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingMd

        // Three tiles of their own rather than a repeater's: tiles that a repeater made while the
        // page was being built in the background were never arranged (all three at no width).
        MetricTile { index: 0; value: header.page.faNumber(header.page.rows.length) }
        MetricTile { index: 1; value: header.page.faNumber(header.page.botRows.length) }
        MetricTile { index: 2; value: header.page.selectedCampaignName() }
    }

    // One summary tile: its icon, title and value.
    component MetricTile: Rectangle {
        id: tile

        property int index: 0
        property string value
        readonly property var titles: ["همه اتصال\u200cها", "ربات\u200cهای قابل استفاده در کمپین", "ربات کمپین فعال"]
        readonly property var icons: ["action_link", "action_bot", "action_campaign"]
        readonly property color accent: index === 1 ? Theme.success : Theme.primary

        objectName: "metricTile" + index
        Layout.fillWidth: true
        // Equal shares of the row whatever each one shows, and never narrower than a short
        // title and value.
        Layout.preferredWidth: 1
        Layout.minimumWidth: 180
        implicitHeight: 78
        radius: Theme.radiusLg
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Behavior on border.color { ColorAnimation { duration: 140 } }

        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingSm
            spacing: Theme.spacingSm

            Rectangle {
                implicitWidth: 38
                implicitHeight: 38
                radius: 12
                color: Theme.tint(tile.accent, 0.13)

                AppIcon {
                    anchors.centerIn: parent
                    iconName: tile.icons[tile.index]
                    iconSize: 20
                    iconColor: tile.accent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: tile.titles[tile.index]
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "metricValue" + tile.index
                    Layout.fillWidth: true
                    text: tile.value
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: tile.index === 2 ? Theme.fontSm : Theme.fontLg
                    font.bold: true
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }
}
