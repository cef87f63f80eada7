import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The comparison section: two campaigns side by side as the manager compares them, the winner
// with its decision sentence, six indicators, the per-indicator differences and recommendations.
// The operator picks the pair in the panel's own lists; it re-reads every 10 s while shown.
Rectangle {
    id: comparison

    property int primaryCampaignId: 0
    property int comparisonCampaignId: 0
    property CampaignPageState controller: null
    property var snapshot: ({})

    readonly property var rows: controller && Array.isArray(controller.campaignRows) ? controller.campaignRows : []
    readonly property bool validPair: primaryCampaignId > 0 && comparisonCampaignId > 0 && primaryCampaignId !== comparisonCampaignId
    readonly property var primarySide: snapshot && snapshot.primary && typeof snapshot.primary === "object" ? snapshot.primary : null
    readonly property var comparisonSide: snapshot && snapshot.comparison && typeof snapshot.comparison === "object" ? snapshot.comparison : null
    readonly property var signalItems: snapshot && Array.isArray(snapshot.signals) ? snapshot.signals : []
    readonly property var recommendations: snapshot && Array.isArray(snapshot.recommendations) ? snapshot.recommendations : []
    readonly property string winner: snapshot && snapshot.winner ? String(snapshot.winner) : ""

    function fa(value) { return MonitorFormat.fa(value === undefined || value === null ? 0 : value) }
    function pct(value) { return MonitorFormat.pct(value) }
    function metric(o, key) { return o ? MonitorFormat.n(o[key]) : 0 }
    function deltaText(value) {
        const number = MonitorFormat.n(value)
        return (number > 0 ? "+" : "") + pct(number)
    }
    function winnerLabel(w) {
        return w === "primary" ? "کمپین اصلی" : w === "comparison" ? "کمپین مقایسه‌ای" : "برابر"
    }
    function sideValue(side, key) {
        if (!side)
            return "—"
        return key === "rate_events" ? fa(metric(side, key)) : pct(metric(side, key))
    }

    // Reads the ids themselves: a change handler of an id may run before `validPair` follows it.
    function refresh() {
        const pair = primaryCampaignId > 0 && comparisonCampaignId > 0 && primaryCampaignId !== comparisonCampaignId
        snapshot = pair ? Campaigns.campaignComparisonInsights(primaryCampaignId, comparisonCampaignId) : {}
    }

    function syncSelectors() {
        primarySelector.currentIndex = MonitorFormat.rowIndexOfId(rows, primaryCampaignId)
        comparisonSelector.currentIndex = MonitorFormat.rowIndexOfId(rows, comparisonCampaignId)
    }

    onPrimaryCampaignIdChanged: {
        syncTimer.restart()
        if (visible)
            refresh()
    }
    onComparisonCampaignIdChanged: {
        syncTimer.restart()
        if (visible)
            refresh()
    }
    onRowsChanged: syncTimer.restart()
    onVisibleChanged: {
        if (visible)
            refresh()
    }
    Component.onCompleted: syncTimer.restart()

    // A combo box selects its first row by itself when its model is filled; the lists follow the
    // ids once control returns to the event loop instead.
    Timer {
        id: syncTimer
        interval: 0
        onTriggered: comparison.syncSelectors()
    }
    Timer {
        objectName: "comparisonTimer"
        interval: 10000
        repeat: true
        running: comparison.visible && comparison.primaryCampaignId > 0 && comparison.comparisonCampaignId > 0
        onTriggered: comparison.refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: comparisonColumn.implicitHeight + 24
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: comparisonColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "مرکز مقایسه و تصمیم‌گیری کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            IconButton {
                objectName: "comparisonRefreshButton"
                iconName: "action_refresh"
                tooltip: "به‌روزرسانی"
                btnSize: 34
                iconSize: 17
                onClicked: comparison.refresh()
            }
        }

        Label {
            Layout.fillWidth: true
            text: "دو کمپین را کنار هم قرار دهید تا کیفیت Audience، نتیجه ارسال، خطاها، محدودیت‌ها و تکمیل صف برای تصمیم مدیریتی مقایسه شود."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        GridLayout {
            objectName: "selectorGrid"
            Layout.fillWidth: true
            columns: width >= 820 ? 2 : 1
            rowSpacing: Theme.spacingSm
            columnSpacing: Theme.spacingSm
            AppComboBox {
                id: primarySelector
                objectName: "primarySelector"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: comparison.rows
                textRole: "title"
                onActivated: function (index) {
                    if (index >= 0 && index < comparison.rows.length)
                        comparison.primaryCampaignId = Number(comparison.rows[index].id)
                }
            }
            AppComboBox {
                id: comparisonSelector
                objectName: "comparisonSelector"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: comparison.rows
                textRole: "title"
                onActivated: function (index) {
                    if (index >= 0 && index < comparison.rows.length)
                        comparison.comparisonCampaignId = Number(comparison.rows[index].id)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            Label {
                objectName: "primaryName"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "اصلی: " + (comparison.primarySide ? String(comparison.primarySide.title || "") : "کمپین اصلی")
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.primary
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "comparisonName"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "مقایسه‌ای: " + (comparison.comparisonSide ? String(comparison.comparisonSide.title || "") : "کمپین مقایسه‌ای")
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.textSecondary
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 105
            radius: Theme.radiusMd
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 14
                Item {
                    Layout.preferredWidth: 38
                    Layout.preferredHeight: 38
                    AppIcon {
                        objectName: "decisionIcon"
                        anchors.centerIn: parent
                        iconName: comparison.winner === "primary" ? "action_check"
                                : comparison.winner === "comparison" ? "campaign_analytics" : "emoji_warn"
                        iconSize: 32
                        iconColor: comparison.winner === "tie" ? Theme.warningText : Theme.successText
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "decisionSummary"
                        Layout.fillWidth: true
                        text: comparison.snapshot && comparison.snapshot.decision_summary ? String(comparison.snapshot.decision_summary)
                            : "دو کمپین را برای مشاهده نتیجه انتخاب کنید."
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "scoreLine"
                        Layout.fillWidth: true
                        text: comparison.snapshot && comparison.snapshot.ok === true
                            ? "امتیاز شاخص‌ها: " + comparison.fa(MonitorFormat.n(comparison.snapshot.primary_score)) + " در برابر "
                              + comparison.fa(MonitorFormat.n(comparison.snapshot.comparison_score)) + " • بررسی: "
                              + (String(comparison.snapshot.compared_at_jalali || "") || "—")
                            : "تاریخ‌ها و زمان‌های نمایشی شمسی هستند."
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }

        GridLayout {
            objectName: "indicatorGrid"
            Layout.fillWidth: true
            columns: MonitorFormat.columnsFor(width, [[1040, 3], [680, 2]], 1)
            rowSpacing: 8
            columnSpacing: 8
            Repeater {
                model: [["موفقیت ارسال", "success_rate"], ["آمادگی مخاطبان", "readiness"], ["تکمیل صف", "completion_rate"],
                        ["نرخ خطا", "failure_rate"], ["نتایج نامشخص", "uncertainty_rate"], ["رویداد محدودیت", "rate_events"]]
                Rectangle {
                    id: indicator
                    required property var modelData
                    required property int index
                    objectName: "indicator" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 86
                    radius: Theme.radiusMd
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 9
                        spacing: 4
                        Label {
                            Layout.fillWidth: true
                            text: indicator.modelData[0]
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: Theme.textSecondary
                            horizontalAlignment: Text.AlignLeft
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "primaryValue"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: comparison.sideValue(comparison.primarySide, indicator.modelData[1])
                                font.family: Theme.fontFamily
                                font.pixelSize: 17
                                font.bold: true
                                color: Theme.primary
                                horizontalAlignment: Text.AlignLeft
                            }
                            Label {
                                objectName: "comparisonValue"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: comparison.sideValue(comparison.comparisonSide, indicator.modelData[1])
                                font.family: Theme.fontFamily
                                font.pixelSize: 17
                                font.bold: true
                                color: Theme.textColor
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                }
            }
        }

        Label {
            objectName: "comparisonSignalsTitle"
            visible: comparison.signalItems.length > 0
            text: "سیگنال‌های تصمیم"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }
        Repeater {
            model: comparison.signalItems
            Rectangle {
                id: signalCard
                required property var modelData
                required property int index
                objectName: "comparisonSignal" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 58
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    Label {
                        objectName: "signalDelta"
                        Layout.fillWidth: true
                        text: String(signalCard.modelData.label || "") + " • اختلاف: " + comparison.deltaText(signalCard.modelData.delta)
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "signalWinner"
                        text: comparison.winnerLabel(signalCard.modelData.winner)
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        font.bold: true
                        color: signalCard.modelData.winner === "tie" ? Theme.textMuted : Theme.successText
                    }
                }
            }
        }

        Label {
            objectName: "comparisonRecommendationsTitle"
            visible: comparison.recommendations.length > 0
            text: "پیشنهادهای مدیریتی"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }
        Repeater {
            model: comparison.recommendations
            Rectangle {
                id: adviceCard
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredHeight: 86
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
                        text: String(adviceCard.modelData.title || "")
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: String(adviceCard.modelData.detail || "")
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "اقدام: " + String(adviceCard.modelData.action || "")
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
            objectName: "comparisonEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: !comparison.validPair
            iconName: "campaign_analytics"
            title: "دو کمپین متفاوت انتخاب کنید"
            subtitle: "کمپین اصلی و کمپین مقایسه‌ای را از دو فهرست بالا انتخاب کنید."
        }
    }
}
