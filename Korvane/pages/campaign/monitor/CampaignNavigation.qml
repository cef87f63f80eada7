import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat
import "NavigationModel.js" as NavigationModel

// The campaign page's way through its workspaces: a tile per workspace and, under it, the
// sections of the current one. The page owns the section and the workspace; this card shows them
// and asks for another section through `navigate`.
Rectangle {
    id: navigation

    property string activeSection: "overview"
    property string workspace: "dashboard"
    property CampaignPageState controller: null
    readonly property var workspaces: NavigationModel.workspaces

    signal navigate(string section)

    function submenu() {
        return NavigationModel.submenu(workspace)
    }

    readonly property var submenuRows: NavigationModel.submenu(workspace)
    readonly property color currentFill: Theme.campaignCurrentFill
    readonly property color currentBorder: Theme.campaignCurrentBorder
    readonly property color currentIcon: Theme.campaignCurrentIcon
    readonly property color currentText: Theme.campaignAccent

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitHeight: navColumn.implicitHeight + 18
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: navColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingSm
        spacing: 7

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            Label {
                Layout.fillWidth: true
                text: "فضای کاری کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "sectionTitle"
                text: navigation.controller ? navigation.controller.sectionTitle(navigation.activeSection) : "نمای کلی"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: Theme.campaignAccentTile
            }
            AppButton {
                objectName: "headerCreateButton"
                visible: navigation.workspace === "dashboard"
                Layout.fillWidth: false
                Layout.preferredWidth: 150
                text: "ساخت کمپین جدید"
                iconName: "action_add"
                btnColor: Theme.primary
                onClicked: navigation.navigate("createNew")
            }
        }

        GridLayout {
            id: tileGrid
            objectName: "workspaceGrid"
            Layout.fillWidth: true
            columns: MonitorFormat.columnsFor(width, [[1180, 7], [860, 4]], 2)
            rowSpacing: 6
            columnSpacing: 6

            Repeater {
                model: navigation.workspaces
                Rectangle {
                    id: tile
                    required property var modelData
                    readonly property bool current: navigation.workspace === modelData[0]

                    objectName: "workspaceTile_" + modelData[0]
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 44
                    radius: Theme.radiusMd
                    color: current ? navigation.currentFill
                         : tileMouse.containsMouse ? Theme.buttonNeutralHover : Theme.buttonNeutral
                    border.width: 1
                    border.color: current ? navigation.currentBorder : Theme.border
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData[1]
                    Behavior on color { ColorAnimation { duration: Theme.animFast } }

                    RowLayout {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 12)
                        spacing: 6
                        AppIcon {
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            iconName: tile.modelData[2]
                            iconSize: 18
                            iconColor: tile.current ? navigation.currentIcon : Theme.textSecondary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.modelData[1]
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            font.bold: tile.current
                            color: tile.current ? navigation.currentText : Theme.textColor
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: tileMouse
                        anchors.fill: parent
                        hoverEnabled: !tile.current
                        cursorShape: Qt.PointingHandCursor
                        onClicked: navigation.navigate(tile.modelData[4])
                    }
                }
            }
        }

        Rectangle {
            objectName: "submenuPanel"
            Layout.fillWidth: true
            visible: navigation.workspace !== "dashboard"
            implicitHeight: submenuColumn.implicitHeight + 12
            radius: Theme.radiusMd
            color: Theme.surfaceMuted
            border.width: 1
            border.color: Theme.border

            ColumnLayout {
                id: submenuColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 8
                spacing: 7
                Label {
                    Layout.fillWidth: true
                    text: "دسترسی‌های این بخش"
                    font.family: Theme.fontFamily
                    font.pixelSize: 9
                    font.bold: true
                    color: Theme.textMuted
                    horizontalAlignment: Text.AlignLeft
                }
                GridLayout {
                    objectName: "submenuGrid"
                    Layout.fillWidth: true
                    visible: navigation.submenuRows.length > 0
                    columns: MonitorFormat.columnsFor(width, [[1120, 3], [700, 2]], 1)
                    rowSpacing: 5
                    columnSpacing: 5
                    Repeater {
                        model: navigation.submenuRows
                        Rectangle {
                            id: sectionButton
                            required property var modelData
                            readonly property bool current: navigation.activeSection === modelData[0]

                            objectName: "sectionButton_" + modelData[0]
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: 260
                            Layout.minimumHeight: 42
                            Layout.preferredHeight: 42
                            radius: Theme.radiusSm
                            color: current ? navigation.currentFill : Theme.card
                            border.width: 1
                            border.color: current ? navigation.currentBorder : Theme.border
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData[1]

                            RowLayout {
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 12)
                                spacing: 5
                                AppIcon {
                                    Layout.preferredWidth: 15
                                    Layout.preferredHeight: 15
                                    iconName: sectionButton.modelData[2]
                                    iconSize: 15
                                    iconColor: sectionButton.current ? navigation.currentIcon : Theme.textSecondary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: sectionButton.modelData[1]
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 11
                                    font.bold: sectionButton.current
                                    color: sectionButton.current ? navigation.currentText : Theme.textColor
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: navigation.navigate(sectionButton.modelData[0])
                            }
                        }
                    }
                }
            }
        }
    }
}
