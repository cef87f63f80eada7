import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The live monitor's header: the campaign's name and status and the controls of its run.
Rectangle {
    id: header
    objectName: "liveMonitorHeader"

    required property LiveMonitorState monitor

    readonly property bool countsAsPaused: monitor.boardPaused || monitor.campaignStatus === "paused"
    readonly property bool pauseResumeEnabled: monitor.canControl
        && (monitor.boardRunning || monitor.boardPaused || monitor.campaignStatus === "paused")
    readonly property bool stopEnabled: monitor.canControl && (monitor.boardRunning || monitor.boardPaused)
    readonly property color chipColor: monitor.statusColor(monitor.campaignStatus)

    // The controls go to a row of their own when the name, its status and they do not fit on
    // one: a label of the header is never cut.
    readonly property bool controlsOnOwnRow: width - 2 * 16
        < identityRow.implicitWidth + content.columnSpacing + controlsRow.implicitWidth

    implicitHeight: content.implicitHeight + 2 * 16
    radius: 20
    color: monitor.panel
    border.width: 1
    border.color: Theme.border

    GridLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        columns: header.controlsOnOwnRow ? 1 : 2
        columnSpacing: 12
        rowSpacing: 12

        RowLayout {
            id: identityRow
            objectName: "monitorIdentityRow"
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                radius: 14
                gradient: Gradient {
                    GradientStop { position: 0.0; color: header.monitor.violet }
                    GradientStop { position: 1.0; color: Theme.monitorBadgeEnd }
                }
                AppIcon {
                    anchors.centerIn: parent
                    iconName: "campaign_send"
                    iconSize: 24
                    iconColor: Theme.textOnPrimary
                    whiteIcon: true
                }
            }

            // The name may be cut to make room; the line under it stays whole.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: monitorSubtitle.implicitWidth
                spacing: 1
                Label {
                    objectName: "monitorTitle"
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.min(implicitWidth, 240)
                    text: header.monitor.campaignTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.textColor
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    id: monitorSubtitle
                    objectName: "monitorSubtitle"
                    Layout.fillWidth: true
                    text: "جزئیات زنده و کنترل عملیاتی کمپین"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }
            }

            Rectangle {
                objectName: "statusChip"
                Layout.preferredWidth: 126
                Layout.preferredHeight: 34
                radius: 17
                color: Theme.tint(header.chipColor, 0.13)
                border.width: 1
                border.color: header.chipColor
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 6
                    Rectangle {
                        Layout.preferredWidth: 8
                        Layout.preferredHeight: 8
                        radius: 4
                        color: header.chipColor
                    }
                    Label {
                        objectName: "statusChipLabel"
                        Layout.fillWidth: true
                        text: header.monitor.statusLabel(header.monitor.campaignStatus)
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.bold: true
                        color: header.chipColor
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }

        RowLayout {
            id: controlsRow
            objectName: "monitorControlsRow"
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            spacing: 12

            AppButton {
                objectName: "refreshButton"
                text: "تازه‌سازی"
                Layout.fillWidth: false
                iconName: "action_refresh"
                btnColor: header.monitor.panelRaised
                labelColor: Theme.textColor
                onClicked: header.monitor.refreshRequested()
            }
            AppButton {
                objectName: "pauseResumeButton"
                Layout.fillWidth: false
                text: header.countsAsPaused ? "ادامه" : "توقف موقت"
                iconName: header.countsAsPaused ? "action_play" : "action_stop"
                btnColor: header.countsAsPaused ? Theme.successAction : header.monitor.panelRaised
                labelColor: header.countsAsPaused ? Theme.textOnPrimary : Theme.textColor
                enabled: header.pauseResumeEnabled
                onClicked: {
                    if (header.countsAsPaused)
                        header.monitor.resumeRequested()
                    else
                        header.monitor.pauseRequested()
                }
            }
            AppButton {
                objectName: "stopButton"
                Layout.fillWidth: false
                text: "توقف کامل"
                iconName: "action_stop"
                btnColor: Theme.danger
                labelColor: Theme.textOnPrimary
                enabled: header.stopEnabled
                onClicked: header.monitor.emergencyStopRequested()
            }
            Label {
                objectName: "controlNote"
                visible: header.monitor.live && !header.monitor.canControl && header.monitor.campaignId > 0
                Layout.fillWidth: true
                Layout.preferredWidth: 180
                Layout.maximumWidth: 180
                Layout.minimumWidth: 90
                text: "کنترل عملیاتی فقط برای کمپین فعال جاری در دسترس است."
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
