import QtQuick
import QtQuick.Layouts
import Korvane

// The live operations view of one campaign: what the campaign service reports about it now, and
// the controls of its run. It shows only what the host binds and never calls the service; every
// request leaves as a signal, and its one activity is the timer that asks for a new board. What
// its panels read is `LiveMonitorState`.
LiveMonitorState {
    id: monitor

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    implicitWidth: 1100
    implicitHeight: monitorColumn.implicitHeight

    Timer {
        id: liveTimer
        objectName: "liveTimer"
        interval: monitor.refreshIntervalMs
        repeat: true
        triggeredOnStart: false
        running: monitor.live && monitor.visible
        onTriggered: monitor.refreshRequested()
    }

    ColumnLayout {
        id: monitorColumn
        objectName: "monitorColumn"
        width: monitor.width
        spacing: 16

        // Rows of panels with fixed widths may run past a narrow monitor; they do not widen the
        // column, so the tiles still choose their columns from the monitor's own width.
        LiveMonitorHeader {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            monitor: monitor
        }
        LiveMonitorAlertBanner {
            Layout.fillWidth: true
            monitor: monitor
        }
        LiveMonitorFigureTiles {
            Layout.fillWidth: true
            monitor: monitor
        }
        LiveMonitorActivityRow {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            monitor: monitor
        }
        LiveMonitorStatusRow {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            monitor: monitor
        }
        LiveMonitorQueueRow {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            monitor: monitor
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 18
        }
    }
}
