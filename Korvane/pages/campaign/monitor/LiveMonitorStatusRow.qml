import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The live monitor's status row: the newest audit events, the audience, the run's details and
// its health score. Beside a narrow window (a 1067 wide one at a scale of 1.5) the four panels
// do not fit in one row: they stand in two, the timeline and the audience above, the details
// and the health below, each pair sharing the whole width, instead of running past the page's
// edge. The count follows the monitor's width, which the row fills.
GridLayout {
    id: statusRow
    // The rows of a few fixed entries are their layout's own children, made with it (an inline
    // component per kind): entries a repeater adds while the page is built in the background may
    // be left unplaced, stacked at one spot or at no width.
    readonly property var audienceRows: [["معتبر: ", "ready", statusRow.monitor.green],
        ["حذف‌شده: ", "suppressed", statusRow.monitor.red],
        ["بدون مقصد: ", "noDestination", statusRow.monitor.orange],
        ["کل انتخاب‌شده: ", "selected", Theme.textSecondary]]
    readonly property var detailRows: [
        ["عنوان: " + (statusRow.monitor.campaignTitle !== "" ? statusRow.monitor.campaignTitle : "-"), Theme.textSecondary],
        ["وضعیت: " + statusRow.monitor.statusLabel(statusRow.monitor.campaignStatus),
         statusRow.monitor.statusColor(statusRow.monitor.campaignStatus)],
        ["سرعت: " + statusRow.monitor.speed(statusRow.monitor.board.throughputPerMinute) + "/دقیقه",
         Theme.textSecondary],
        ["زمان سپری‌شده: " + statusRow.monitor.fmtEta(statusRow.monitor.board.elapsedSeconds), Theme.textSecondary],
        ["زمان باقی‌مانده: " + statusRow.monitor.fmtEta(statusRow.monitor.board.etaSeconds), Theme.textSecondary]
    ]

    required property LiveMonitorState monitor

    readonly property int healthScore: Math.round(monitor.n(monitor.board.healthScore))
    readonly property color healthColor: healthScore >= 80 ? monitor.green : healthScore >= 60 ? monitor.orange : monitor.red
    // The three fixed panels (820 px with their gaps) and a timeline of at least 150 px.
    readonly property bool oneRow: monitor.width >= 1000

    columns: oneRow ? 4 : 2
    columnSpacing: 12
    rowSpacing: 12

    MonitorPanel {
        objectName: "eventsPanel"
        Layout.fillWidth: true
        Layout.minimumHeight: 240
        Layout.preferredHeight: 240
        color: statusRow.monitor.panel
        title: "خط زمانی رویدادها"
        iconName: "emoji_clock"
        iconColor: statusRow.monitor.cyan

        ListView {
            id: eventList
            objectName: "eventList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: statusRow.monitor.eventRows
            boundsBehavior: Flickable.StopAtBounds

            delegate: Item {
                id: eventRow
                required property var row
                required property int index

                objectName: "eventRow"
                width: eventList.width
                height: 34

                RowLayout {
                    anchors.fill: parent
                    spacing: 6
                    Rectangle {
                        objectName: "eventDot"
                        Layout.preferredWidth: 7
                        Layout.preferredHeight: 7
                        radius: 4
                        color: eventRow.index === 0 ? statusRow.monitor.green : statusRow.monitor.cyan
                    }
                    Label {
                        Layout.preferredWidth: 72
                        text: eventRow.row.timeLabel === undefined ? "" : String(eventRow.row.timeLabel)
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "eventTitle"
                        Layout.fillWidth: true
                        text: statusRow.monitor.eventTitle(eventRow.row.action)
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.textColor
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.maximumWidth: 190
                        text: statusRow.monitor.eventDetail(eventRow.row.detail)
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
        Label {
            objectName: "eventsEmpty"
            visible: eventList.count === 0
            Layout.fillWidth: true
            text: "هنوز رویداد عملیاتی ثبت نشده است."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
        }
    }

    MonitorPanel {
        objectName: "audiencePanel"
        Layout.fillWidth: !statusRow.oneRow
        Layout.preferredWidth: 300
        Layout.minimumHeight: 240
        Layout.preferredHeight: 240
        color: statusRow.monitor.panel
        title: "وضعیت مخاطبان"
        iconName: "campaign_audience"
        iconColor: statusRow.monitor.cyan

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            CampaignDonutChart {
                objectName: "audienceDonut"
                Layout.preferredWidth: 150
                Layout.preferredHeight: 150
                value: statusRow.monitor.audienceValue("ready")
                maximum: Math.max(1, statusRow.monitor.audienceValue("selected"))
                centerText: statusRow.monitor.fa(statusRow.monitor.audienceValue("ready"))
                centerCaption: "واجد شرایط"
                progressColor: statusRow.monitor.green
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                AudienceLine { index: 0 }
                AudienceLine { index: 1 }
                AudienceLine { index: 2 }
                AudienceLine { index: 3 }
                Label {
                    Layout.fillWidth: true
                    text: "پیام‌های دقیق لغو دریافت به‌صورت خودکار از صف ارسال خارج می‌شوند."
                    font.family: Theme.fontFamily
                    font.pixelSize: 9
                    color: Theme.textMuted
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }

    MonitorPanel {
        objectName: "detailsPanel"
        Layout.fillWidth: !statusRow.oneRow
        Layout.preferredWidth: 300
        Layout.minimumHeight: 240
        Layout.preferredHeight: 240
        color: statusRow.monitor.panel
        title: "جزئیات کمپین"
        iconName: "emoji_info"
        iconColor: statusRow.monitor.cyan

        DetailLine { index: 0 }
        DetailLine { index: 1 }
        DetailLine { index: 2 }
        DetailLine { index: 3 }
        DetailLine { index: 4 }
        Item { Layout.fillHeight: true }
        AppButton {
            objectName: "openDetailsButton"
            text: "مشاهده جزئیات و گزارش"
            iconName: "emoji_document"
            btnColor: statusRow.monitor.panelRaised
            labelColor: Theme.textColor
            onClicked: statusRow.monitor.openDetailsRequested()
        }
    }

    MonitorPanel {
        objectName: "healthPanel"
        Layout.fillWidth: !statusRow.oneRow
        Layout.preferredWidth: 220
        Layout.minimumHeight: 240
        Layout.preferredHeight: 240
        color: Theme.successLight
        title: "سلامت کمپین"
        iconName: "emoji_shield"
        iconColor: statusRow.monitor.green
        contentSpacing: 5

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            CampaignDonutChart {
                objectName: "healthDonut"
                anchors.centerIn: parent
                width: 155
                height: 155
                value: statusRow.monitor.n(statusRow.monitor.board.healthScore)
                maximum: 100
                centerText: statusRow.monitor.fa(statusRow.healthScore)
                centerCaption: "از ۱۰۰"
                progressColor: statusRow.healthColor
            }
        }
        Label {
            objectName: "healthFailed"
            Layout.fillWidth: true
            text: "خطا: " + statusRow.monitor.pct(statusRow.monitor.queueValue("failedPercent"))
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        Label {
            objectName: "healthUncertain"
            Layout.fillWidth: true
            text: "نامشخص: " + statusRow.monitor.pct(statusRow.monitor.queueValue("uncertainPercent"))
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }

    component DetailLine: Label {
        required property int index
        readonly property var modelData: statusRow.detailRows[index]
        objectName: "detailLine"
        Layout.fillWidth: true
        text: modelData[0]
        color: modelData[1]
        font.family: Theme.fontFamily
        font.pixelSize: 10
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
    }

    component AudienceLine: Label {
        required property int index
        readonly property var modelData: statusRow.audienceRows[index]
        objectName: "audienceLine"
        Layout.fillWidth: true
        text: modelData[0] + statusRow.monitor.fa(statusRow.monitor.audienceValue(modelData[1]))
        color: modelData[2]
        font.family: Theme.fontFamily
        font.pixelSize: 10
        horizontalAlignment: Text.AlignLeft
    }
}
