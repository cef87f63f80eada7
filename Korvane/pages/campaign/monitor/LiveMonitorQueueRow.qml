import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The live monitor's last row: the send-queue counters with the campaign's progress, and the
// shortcuts to the other sections of the page.
RowLayout {
    id: queueAndControlRow
    // The rows of a few fixed entries are their layout's own children, made with it (an inline
    // component per kind): entries a repeater adds while the page is built in the background may
    // be left unplaced, stacked at one spot or at no width.
    readonly property var queueMetricRows: [["کل", "total", Theme.textColor],
        ["در انتظار", "pending", queueAndControlRow.monitor.cyan],
        ["درحال ارسال", "sending", queueAndControlRow.monitor.green],
        ["Retry", "retry", queueAndControlRow.monitor.orange]]
    readonly property var manageRows: [["مشاهده جزئیات", "emoji_document", ""],
        ["فهرست مخاطبان", "campaign_audience", "list"],
        ["تحلیل و گزارش", "campaign_analytics", "analytics"],
        ["اتصالات", "emoji_link", "connections"]]

    required property LiveMonitorState monitor

    readonly property real progress: Math.max(0, Math.min(100, monitor.queueValue("progressPercent")))

    objectName: "queueAndControlRow"
    spacing: 12

    Rectangle {
        id: queuePanel
        objectName: "queuePanel"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Layout.minimumHeight: queueColumn.implicitHeight + 24
        Layout.preferredHeight: queueColumn.implicitHeight + 24
        radius: 18
        color: queueAndControlRow.monitor.panel
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: queueColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: "صف ارسال"
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                }
                AppIcon {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    iconName: "action_load"
                    iconSize: 20
                    iconColor: queueAndControlRow.monitor.cyan
                }
            }

            GridLayout {
                id: queueMetricsGrid
                objectName: "queueMetricsGrid"
                Layout.fillWidth: true
                columns: width >= 760 ? 4 : 2
                rowSpacing: 8
                columnSpacing: 8
                QueueMetric { index: 0 }
                QueueMetric { index: 1 }
                QueueMetric { index: 2 }
                QueueMetric { index: 3 }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: "پیشرفت"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                }
                ProgressBar {
                    id: queueProgressBar
                    objectName: "queueProgressBar"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 8
                    Layout.preferredHeight: 8
                    from: 0
                    to: 100
                    value: queueAndControlRow.progress
                }
                Label {
                    objectName: "queueProgressText"
                    text: queueAndControlRow.monitor.figure(
                              queueAndControlRow.monitor.pct(queueAndControlRow.monitor.queueValue("progressPercent")))
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                }
            }
        }
    }

    Rectangle {
        id: controlPanel
        objectName: "controlPanel"
        Layout.preferredWidth: 300
        Layout.minimumWidth: 260
        Layout.alignment: Qt.AlignVCenter
        Layout.minimumHeight: controlColumn.implicitHeight + 24
        Layout.preferredHeight: controlColumn.implicitHeight + 24
        radius: 18
        color: queueAndControlRow.monitor.panel
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: controlColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: "کنترل مدیریت"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            ManageButton { index: 0 }
            ManageButton { index: 1 }
            ManageButton { index: 2 }
            ManageButton { index: 3 }
        }
    }

    component ManageButton: AppButton {
        readonly property var modelData: queueAndControlRow.manageRows[index]
        required property int index
        objectName: "manageButton" + index
        Layout.minimumHeight: 38
        text: modelData[0]
        iconName: modelData[1]
        btnColor: index === 0 ? queueAndControlRow.monitor.violet : queueAndControlRow.monitor.panelRaised
        labelColor: index === 0 ? Theme.textOnPrimary : Theme.textColor
        onClicked: {
            if (modelData[2] === "")
                queueAndControlRow.monitor.openDetailsRequested()
            else
                queueAndControlRow.monitor.navigateRequested(modelData[2])
        }
    }

    component QueueMetric: Rectangle {
        required property int index
        id: metric
        readonly property var modelData: queueAndControlRow.queueMetricRows[index]
        objectName: "queueMetric"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        Layout.preferredHeight: 58
        radius: 10
        color: queueAndControlRow.monitor.panelMuted
        border.width: 1
        border.color: Theme.border
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2
            Label {
                objectName: "queueMetricCaption"
                Layout.fillWidth: true
                text: metric.modelData[0]
                font.family: Theme.fontFamily
                font.pixelSize: 9
                color: Theme.textMuted
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "queueMetricValue"
                Layout.fillWidth: true
                text: queueAndControlRow.monitor.figure(
                          queueAndControlRow.monitor.fa(queueAndControlRow.monitor.queueValue(metric.modelData[1])))
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: metric.modelData[2]
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
