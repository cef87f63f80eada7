import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The live monitor's activity row: the per-minute delivery trend and the sending accounts.
RowLayout {
    id: activity
    // The rows of a few fixed entries are their layout's own children, made with it (an inline
    // component per kind): entries a repeater adds while the page is built in the background may
    // be left unplaced, stacked at one spot or at no width.
    readonly property var legendRows: [["موفق", activity.monitor.green], ["ناموفق", activity.monitor.red],
        ["نامشخص", activity.monitor.orange]]

    required property LiveMonitorState monitor

    // The colour of an account's readiness (ready, resting, or anything else) for its icon and
    // state line on the row: the theme's text colours of those states, which read on the row's
    // fill in either mode, where the chart's light accents would pick the icon's white drawing.
    function accountStateColor(state) {
        return state === "ready" ? Theme.successText : state === "resting" ? Theme.warningText : Theme.dangerText
    }

    spacing: 12

    MonitorPanel {
        objectName: "trendPanel"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        Layout.preferredHeight: 320
        color: activity.monitor.panel
        title: "نمودار لحظه‌ای ارسال"
        iconName: "campaign_analytics"
        iconColor: activity.monitor.cyan
        contentSpacing: 10

        CampaignLineChart {
            objectName: "trendChart"
            Layout.fillWidth: true
            Layout.fillHeight: true
            points: activity.monitor.listValue("trend")
            panelColor: activity.monitor.panelMuted
            darkStyle: Theme.darkMode
        }
        RowLayout {
            spacing: 12
            LegendLabel { index: 0 }
            LegendLabel { index: 1 }
            LegendLabel { index: 2 }
        }
    }

    MonitorPanel {
        objectName: "accountsPanel"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        Layout.preferredHeight: 320
        color: activity.monitor.panel
        title: "وضعیت حساب‌ها"
        iconName: "emoji_robot"
        iconColor: activity.monitor.cyan

        ListView {
            id: accountList
            objectName: "accountList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 0
            model: activity.monitor.accountRows
            boundsBehavior: Flickable.StopAtBounds

            delegate: Rectangle {
                id: accountRow
                required property var row
                readonly property color stateColor: activity.accountStateColor(row.state)
                readonly property string sentText: activity.monitor.fa(activity.monitor.n(row.campaignSent))

                objectName: "accountRow"
                width: accountList.width
                height: 54
                radius: 12
                color: activity.monitor.panelMuted
                border.width: 1
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8
                    AppIcon {
                        objectName: "accountIcon"
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        iconName: "emoji_robot"
                        iconSize: 18
                        iconColor: accountRow.stateColor
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "accountName"
                            Layout.fillWidth: true
                            text: String(accountRow.row.name || "") !== "" ? accountRow.row.name : "حساب"
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.textColor
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            objectName: "accountState"
                            Layout.fillWidth: true
                            text: accountRow.sentText + " ارسال | "
                                  + (String(accountRow.row.stateLabel || "") !== "" ? accountRow.row.stateLabel : "آماده")
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: accountRow.stateColor
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                    Label {
                        objectName: "accountCapacity"
                        text: accountRow.sentText + "/"
                              + activity.monitor.fa(activity.monitor.n(accountRow.row.campaignCapacity))
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                    }
                }
            }
        }
        Label {
            objectName: "accountsEmpty"
            visible: accountList.count === 0
            Layout.fillWidth: true
            text: "اتصال ارسال فعالی برای نمایش وجود ندارد."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    component LegendLabel: Label {
        required property int index
        readonly property var modelData: activity.legendRows[index]
        text: modelData[0]
        color: modelData[1]
        font.family: Theme.fontFamily
        font.pixelSize: 10
    }
}
