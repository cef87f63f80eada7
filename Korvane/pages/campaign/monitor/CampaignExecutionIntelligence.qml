import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The execution section: every run of the selected campaign's recurrence series with its dates,
// success, speed and progress, how its success moved against the run before, and the series'
// totals. It re-reads every 5 s while shown.
Rectangle {
    id: execution

    property int campaignId: 0
    property CampaignPageState controller: null
    property var snapshot: ({})
    property bool autoRefresh: true

    // A series that could not be read, as opposed to a campaign that is gone, which has no runs.
    readonly property bool readFailed: !!snapshot && snapshot.ok === false && snapshot.message !== "کمپین پیدا نشد"
    readonly property var executions: snapshot && Array.isArray(snapshot.executions) ? snapshot.executions : []
    readonly property var totals: snapshot && snapshot.totals && typeof snapshot.totals === "object" ? snapshot.totals : ({})

    function n(value) { return MonitorFormat.n(value) }
    function fa(value) { return MonitorFormat.fa(value === undefined || value === null ? 0 : value) }
    function pct(value) { return MonitorFormat.pct(value) }
    function total(key) { return readFailed ? "—" : fa(n(totals[key])) }

    function refresh() {
        if (campaignId > 0)
            snapshot = Campaigns.campaignExecutionIntelligence(campaignId)
    }

    onVisibleChanged: {
        if (visible)
            refresh()
    }
    onCampaignIdChanged: {
        if (visible)
            refresh()
    }

    Timer {
        objectName: "executionTimer"
        interval: 5000
        repeat: true
        running: execution.visible && execution.autoRefresh && execution.campaignId > 0
        onTriggered: execution.refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: executionColumn.implicitHeight + 24
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: executionColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "هوش اجرای کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            IconButton {
                objectName: "executionRefreshButton"
                iconName: "action_refresh"
                tooltip: "به‌روزرسانی"
                btnSize: 34
                iconSize: 17
                onClicked: execution.refresh()
            }
        }

        Label {
            Layout.fillWidth: true
            text: "تاریخچه هر اجرای کمپین، سرعت، موفقیت و روند تغییرات نسبت به اجرای قبلی."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        AnalysisCounterGrid {
            objectName: "executionTotals"
            Layout.fillWidth: true
            tileHeight: 62
            tileColor: Theme.surface
            tileMargin: 9
            valueFirst: true
            valuePixelSize: 18
            captionPixelSize: 9
            tiles: [
                { caption: "کل ارسال‌ها", value: execution.total("total"), colour: Theme.primary },
                { caption: "موفق", value: execution.total("sent"), colour: Theme.primary },
                { caption: "خطا", value: execution.total("failed"), colour: Theme.primary },
                { caption: "نامشخص", value: execution.total("uncertain"), colour: Theme.primary }
            ]
        }

        Label {
            Layout.fillWidth: true
            text: "تاریخ‌ها در این بخش کاملاً شمسی نمایش داده می‌شوند."
            font.family: Theme.fontFamily
            font.pixelSize: 9
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }

        Repeater {
            model: execution.executions
            Rectangle {
                id: runCard
                required property var modelData
                required property int index
                readonly property string status: String(modelData.status || "")
                readonly property real delta: execution.n(modelData.success_delta_percent)

                objectName: "executionCard" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 112
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    AppIcon {
                        objectName: "executionIcon"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        iconName: runCard.status === "completed" ? "action_check"
                                : runCard.status === "running" ? "action_play" : "emoji_calendar"
                        iconSize: 22
                        iconColor: Theme.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "executionTitle"
                            Layout.fillWidth: true
                            text: "اجرای " + execution.fa(execution.n(runCard.modelData.occurrence)) + " • "
                                  + (runCard.status !== "" ? runCard.status : "-")
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: Theme.textColor
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            objectName: "executionDates"
                            Layout.fillWidth: true
                            text: "شروع: " + (String(runCard.modelData.started_at_jalali || "") || "—")
                                  + "  •  پایان: " + (String(runCard.modelData.finished_at_jalali || "") || "—")
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: Theme.textSecondary
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            objectName: "executionFigures"
                            Layout.fillWidth: true
                            text: "موفقیت: " + execution.pct(runCard.modelData.success_percent)
                                  + "  •  سرعت: " + execution.fa(Math.floor(execution.n(runCard.modelData.throughput_per_minute) + 0.5))
                                  + " در دقیقه  •  پیشرفت: " + execution.pct(runCard.modelData.progress_percent)
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                    ColumnLayout {
                        Layout.preferredWidth: 110
                        spacing: 2
                        Label {
                            objectName: "executionTrend"
                            Layout.fillWidth: true
                            text: runCard.delta >= 0 ? "▲ " + execution.pct(runCard.delta) : "▼ " + execution.pct(Math.abs(runCard.delta))
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: runCard.delta >= 0 ? Theme.successText : Theme.warningText
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "نسبت به اجرای قبل"
                            font.family: Theme.fontFamily
                            font.pixelSize: 8
                            color: Theme.textMuted
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }
        }

        EmptyState {
            objectName: "executionEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: execution.executions.length === 0
            iconName: "campaign_analytics"
            title: execution.readFailed ? "تاریخچه اجرای این کمپین خوانده نشد" : "هنوز اجرای ثبت‌شده‌ای وجود ندارد"
            subtitle: execution.readFailed ? "خواندن اجراهای این کمپین ممکن نشد؛ این به معنای نبودن اجرا نیست."
                    : "پس از اجرای کمپین، تاریخچه و مقایسه عملکرد در این بخش نمایش داده می‌شود."
        }
    }
}
