import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The six key figures of the live monitor: the queue counters with their shares, and the speed
// with the time left.
GridLayout {
    id: tiles

    required property LiveMonitorState monitor

    readonly property var figures: [
        { icon: "campaign_send", caption: "ارسال‌شده", colour: monitor.green,
          value: monitor.fa(monitor.queueValue("sent")), sub: monitor.pct(monitor.queueValue("sentPercent")) },
        { icon: "emoji_clock", caption: "در صف", colour: monitor.cyan,
          value: monitor.fa(monitor.queueValue("pending")), sub: monitor.pct(monitor.queueValue("pendingPercent")) },
        { icon: "emoji_error", caption: "ناموفق", colour: monitor.red,
          value: monitor.fa(monitor.queueValue("failed")), sub: monitor.pct(monitor.queueValue("failedPercent")) },
        { icon: "emoji_question", caption: "نامشخص", colour: monitor.orange,
          value: monitor.fa(monitor.queueValue("uncertain")), sub: monitor.pct(monitor.queueValue("uncertainPercent")) },
        { icon: "emoji_bell", caption: "لغو دریافت", colour: monitor.purple,
          value: monitor.fa(monitor.queueValue("unsubscribed")),
          sub: monitor.pct(monitor.queueValue("unsubscribedPercent")) },
        { icon: "emoji_fire", caption: "سرعت فعلی", colour: monitor.orange, speed: true,
          value: MonitorFormat.speed(monitor.board.throughputPerMinute) + "/دقیقه",
          sub: "زمان باقی‌مانده: " + monitor.fmtEta(monitor.board.etaSeconds) }
    ]

    objectName: "figureTiles"
    columns: MonitorFormat.columnsFor(width, [[1050, 3], [650, 2]], 1)
    rowSpacing: 10
    columnSpacing: 10

    // The six tiles are the grid's own children, made with it: tiles that a repeater adds while
    // a page is built in the background may be left unplaced (at no width, drawn at the page's
    // edge), and a new board changes their texts without making them again.
    FigureTile { index: 0 }
    FigureTile { index: 1 }
    FigureTile { index: 2 }
    FigureTile { index: 3 }
    FigureTile { index: 4 }
    FigureTile { index: 5 }

    component FigureTile: Rectangle {
        id: tile
        required property int index
        readonly property var modelData: tiles.figures[index]

        objectName: "figureTile" + index
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 138
        radius: 18
        color: tiles.monitor.panel
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                AppIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    iconName: tile.modelData.icon
                    // The drawing keeps its own colours on the panel: a light accent given as
                    // the icon's colour would pick the white copy, unseen on a light panel.
                    iconSize: 18
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.modelData.caption
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Label {
                objectName: "figureValue"
                Layout.fillWidth: true
                text: tiles.monitor.figure(tile.modelData.value)
                font.family: Theme.fontFamily
                font.pixelSize: tile.modelData.speed === true ? 21 : 27
                font.bold: true
                color: tile.modelData.colour
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "figureSub"
                Layout.fillWidth: true
                text: tiles.monitor.figure(tile.modelData.sub)
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textMuted
                wrapMode: tile.modelData.speed === true ? Text.WordWrap : Text.NoWrap
                horizontalAlignment: Text.AlignLeft
            }
            Item { Layout.fillHeight: true }
        }
    }
}
