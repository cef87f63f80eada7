import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The routing section: how each sending connection of the selected campaign performs, with the
// manager's recommendations. It only reads, every 8 s while shown.
Rectangle {
    id: routing

    property CampaignPageState controller: null
    property int campaignId: 0
    property var snapshot: ({})

    readonly property bool readFailed: MonitorFormat.insightReadFailed(snapshot)
    readonly property var accounts: snapshot && Array.isArray(snapshot.accounts) ? snapshot.accounts : []
    readonly property var recommendations: snapshot && Array.isArray(snapshot.recommendations) ? snapshot.recommendations : []

    function fa(value) { return MonitorFormat.fa(value === undefined || value === null ? 0 : value) }
    function pct(value) { return MonitorFormat.pct(value) }
    function count(value) { return readFailed ? "—" : fa(MonitorFormat.n(value)) }

    function refresh() {
        snapshot = campaignId > 0 ? Campaigns.campaignRoutingInsights(campaignId) : {}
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
        objectName: "routingTimer"
        interval: 8000
        repeat: true
        running: routing.visible && routing.campaignId > 0
        onTriggered: routing.refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: routingColumn.implicitHeight + 24
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: routingColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "هوش اتصالات و مسیر ارسال"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            IconButton {
                objectName: "routingRefreshButton"
                iconName: "action_refresh"
                tooltip: "به‌روزرسانی"
                btnSize: 34
                iconSize: 17
                onClicked: routing.refresh()
            }
        }

        Label {
            Layout.fillWidth: true
            text: "کیفیت هر اتصال ارسال را جداگانه بررسی کنید تا مشخص شود کدام مسیر آماده‌تر و کم‌ریسک‌تر است."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Label {
            objectName: "routingReadError"
            Layout.fillWidth: true
            visible: routing.readFailed
            text: "خواندن وضعیت اتصالات این کمپین ممکن نشد؛ شمارش‌ها نامعلوم است."
            font.family: Theme.fontFamily
            color: Theme.dangerText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        AnalysisCounterGrid {
            objectName: "routingTiles"
            Layout.fillWidth: true
            tileHeight: 76
            tileColor: Theme.surface
            tileMargin: 9
            valuePixelSize: 14
            captionPixelSize: 9
            tiles: [
                { caption: "اتصال‌ها", value: routing.count(routing.snapshot.connection_count), colour: Theme.textColor },
                { caption: "آماده", value: routing.count(routing.snapshot.ready_connections), colour: Theme.textColor },
                { caption: "سالم", value: routing.count(routing.snapshot.healthy_connections), colour: Theme.textColor },
                { caption: "تولیدشده", value: String(routing.snapshot.generated_at_jalali || "") || "—", colour: Theme.textColor }
            ]
        }

        Label {
            text: "عملکرد اتصال‌ها"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }

        Repeater {
            model: routing.accounts
            Rectangle {
                id: connectionCard
                required property var modelData
                required property int index
                readonly property string grade: String(modelData.grade || "") || "—"

                objectName: "connectionCard" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 126
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 5
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "connectionName"
                            Layout.fillWidth: true
                            text: String(connectionCard.modelData.name || "") !== "" ? connectionCard.modelData.name
                                : "اتصال " + routing.fa(connectionCard.modelData.account_id)
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: Theme.textColor
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            objectName: "connectionGrade"
                            text: connectionCard.grade
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: connectionCard.grade === "ریسکی" ? Theme.dangerText : Theme.successText
                        }
                        Label {
                            objectName: "connectionReady"
                            text: connectionCard.modelData.ready === true ? "آماده" : "غیرآماده"
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: connectionCard.modelData.ready === true ? Theme.successText : Theme.warningText
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Repeater {
                            model: [["صف: ", "queued"], ["ارسال موفق: ", "sent"], ["خطا: ", "failed"], ["نامشخص: ", "uncertain"]]
                            Label {
                                required property var modelData
                                objectName: "connectionCount"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: modelData[0] + routing.fa(MonitorFormat.n(connectionCard.modelData[modelData[1]]))
                                font.family: Theme.fontFamily
                                color: Theme.textSecondary
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Repeater {
                            model: [["موفقیت: ", "success_rate", Theme.primary, true], ["خطا: ", "failure_rate", Theme.dangerText, false],
                                    ["نامشخص: ", "uncertainty_rate", Theme.warningText, false]]
                            Label {
                                required property var modelData
                                objectName: "connectionRate"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: modelData[0] + routing.pct(connectionCard.modelData[modelData[1]])
                                font.family: Theme.fontFamily
                                font.bold: modelData[3]
                                color: modelData[2]
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                }
            }
        }

        Label {
            objectName: "recommendationsTitle"
            visible: routing.recommendations.length > 0
            text: "پیشنهادهای عملیاتی"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }

        Repeater {
            model: routing.recommendations
            Rectangle {
                id: recommendationCard
                required property var modelData
                required property int index
                objectName: "recommendationCard" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 82
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: String(recommendationCard.modelData.title || "")
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: String(recommendationCard.modelData.detail || "")
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "recommendationAction"
                        Layout.fillWidth: true
                        text: "اقدام: " + String(recommendationCard.modelData.action || "")
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }

        EmptyState {
            objectName: "routingEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: routing.campaignId <= 0
            iconName: "campaign_send"
            title: "کمپین را انتخاب کنید"
            subtitle: "برای مشاهده کیفیت اتصال‌ها، ابتدا یک کمپین را انتخاب کنید."
        }
    }
}
