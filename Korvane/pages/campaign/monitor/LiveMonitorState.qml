import QtQuick
import Korvane
import "MonitorFormat.js" as MonitorFormat

// What the live monitor's header, banner, tiles and rows read: the board the host binds, its
// reading helpers and colours, and the signals by which every request leaves the monitor.
// `CampaignLiveMonitor`, which is one, lays the panels out and asks for a new board on its timer.
Item {
    id: monitor

    property var dashboard: ({})
    property string campaignTitle: "کمپین"
    property string campaignStatus: ""
    property int campaignId: 0
    property bool canControl: false
    property int refreshIntervalMs: 8000
    property bool live: true

    signal refreshRequested()
    signal pauseRequested()
    signal resumeRequested()
    signal emergencyStopRequested()
    signal openDetailsRequested()
    signal navigateRequested(string section)

    readonly property color panel: Theme.card
    readonly property color panelRaised: Theme.surfaceRaised
    readonly property color panelMuted: Theme.surfaceMuted
    readonly property color violet: Theme.monitorViolet
    readonly property color cyan: Theme.monitorCyan
    readonly property color green: Theme.monitorGreen
    readonly property color orange: Theme.monitorOrange
    readonly property color red: Theme.monitorRed
    readonly property color purple: Theme.monitorPurple

    // A board that its reader could not give whole: its figures are not the campaign's, so the
    // monitor says so instead of showing them as zeros.
    readonly property bool readFailed: MonitorFormat.dashboardReadFailed(dashboard)
    readonly property string readError: readFailed ? String(dashboard.message) : ""

    readonly property var board: dashboard && typeof dashboard === "object" ? dashboard : ({})
    // The board's newest events and its accounts, each named by its id (an audit row's, an
    // account's): the board read again every few seconds changes only the rows that differ, so
    // a list keeps its rows and the place it was scrolled to.
    readonly property KeyedRowModel eventRows: KeyedRowModel { keyField: "id" }
    readonly property KeyedRowModel accountRows: KeyedRowModel { keyField: "id" }
    onBoardChanged: showBoardRows()
    Component.onCompleted: showBoardRows()
    function showBoardRows() {
        eventRows.setRows(listValue("events"))
        accountRows.setRows(listValue("accounts"))
    }
    readonly property bool boardRunning: board.running === true
    readonly property bool boardPaused: board.paused === true

    function n(value) { return MonitorFormat.n(value) }
    function fa(value) { return MonitorFormat.fa(value) }
    function speed(value) { return MonitorFormat.speed(value) }
    function pct(value) { return MonitorFormat.pct(value) }
    function queueValue(key) { return MonitorFormat.objectValue(board.queue, key) }
    function audienceValue(key) { return MonitorFormat.objectValue(board.audience, key) }
    function listValue(key) { return MonitorFormat.listOf(board[key]) }
    function statusLabel(status) { return MonitorFormat.statusLabel(status) }
    function statusColor(status) {
        switch (MonitorFormat.statusColorKey(status)) {
        case "green": return green
        case "orange": return orange
        case "red": return red
        case "successText": return Theme.successText
        case "warningText": return Theme.warningText
        default: return cyan
        }
    }
    function eventTitle(action) { return MonitorFormat.eventTitle(action) }
    function eventDetail(detail) { return MonitorFormat.eventDetail(detail) }
    function fmtEta(seconds) { return MonitorFormat.fmtEta(seconds, campaignStatus) }
    // A key figure: its text, or "—" while the board is a failed read.
    function figure(text) { return readFailed ? "—" : text }
}
