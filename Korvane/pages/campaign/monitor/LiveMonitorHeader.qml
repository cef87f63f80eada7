import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The live monitor's header: the campaign's name and status and the controls of its run.
Rectangle {
    id: header

    required property LiveMonitorState monitor

    readonly property bool countsAsPaused: monitor.boardPaused || monitor.campaignStatus === "paused"
    readonly property bool pauseResumeEnabled: monitor.canControl
        && (monitor.boardRunning || monitor.boardPaused || monitor.campaignStatus === "paused")
    readonly property bool stopEnabled: monitor.canControl && (monitor.boardRunning || monitor.boardPaused)
    readonly property color chipColor: monitor.statusColor(monitor.campaignStatus)

    implicitHeight: 82
    radius: 20
    color: monitor.panel
    border.width: 1
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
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

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                objectName: "monitorTitle"
                Layout.fillWidth: true
                text: header.monitor.campaignTitle
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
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

        AppButton {
            objectName: "refreshButton"
            text: "تازه‌سازی"
            iconName: "action_refresh"
            btnColor: header.monitor.panelRaised
            labelColor: Theme.textColor
            onClicked: header.monitor.refreshRequested()
        }
        AppButton {
            objectName: "pauseResumeButton"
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
            Layout.preferredWidth: 180
            text: "کنترل عملیاتی فقط برای کمپین فعال جاری در دسترس است."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
