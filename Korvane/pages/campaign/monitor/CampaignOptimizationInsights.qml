import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The optimisation section: the selected campaign's grade and readiness score, four rates, the
// manager's recommendations by priority and its analytic signals. It only reads, every 8 s
// while shown.
Rectangle {
    id: optimization

    property int campaignId: 0
    property CampaignPageState controller: null
    property var snapshot: ({})
    property bool autoRefresh: true

    readonly property bool readFailed: MonitorFormat.insightReadFailed(snapshot)
    readonly property real score: MonitorFormat.n(snapshot ? snapshot.score : 0)
    readonly property var metrics: snapshot && snapshot.metrics && typeof snapshot.metrics === "object" ? snapshot.metrics : ({})
    readonly property var recommendations: snapshot && Array.isArray(snapshot.recommendations) ? snapshot.recommendations : []
    readonly property var signalItems: snapshot && Array.isArray(snapshot.signals) ? snapshot.signals : []

    function fa(value) { return MonitorFormat.fa(value === undefined || value === null ? 0 : value) }
    function pct(value) { return MonitorFormat.pct(value) }

    function priorityColor(priority) {
        return priority === "critical" ? Theme.dangerText : priority === "high" ? Theme.warningText
             : priority === "medium" ? Theme.primary : Theme.successText
    }
    function priorityLabel(priority) {
        return priority === "critical" ? "بحرانی" : priority === "high" ? "مهم" : priority === "medium" ? "پیشنهاد" : "اطلاعات"
    }
    function severityColor(severity) {
        return severity === "critical" ? Theme.dangerText : severity === "warning" ? Theme.warningText : Theme.textSecondary
    }
    function scoreColor(value) {
        return value >= 85 ? Theme.successText : value >= 70 ? Theme.primary : value >= 50 ? Theme.warningText : Theme.dangerText
    }

    function refresh() {
        if (campaignId > 0)
            snapshot = Campaigns.campaignOptimizationInsights(campaignId)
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
        objectName: "optimizationTimer"
        interval: 8000
        repeat: true
        running: optimization.visible && optimization.autoRefresh && optimization.campaignId > 0
        onTriggered: optimization.refresh()
    }

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitWidth: 1000
    implicitHeight: optimizationColumn.implicitHeight + 24
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: optimizationColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "هوش و بهینه‌سازی کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            IconButton {
                objectName: "optimizationRefreshButton"
                iconName: "action_refresh"
                tooltip: "به‌روزرسانی"
                btnSize: 34
                iconSize: 17
                onClicked: optimization.refresh()
            }
        }

        Label {
            Layout.fillWidth: true
            text: "تحلیل وضعیت فعلی کمپین و پیشنهادهای عملی بر اساس Audience، ارسال، خطاها، محدودیت‌ها و ایمنی."
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        Rectangle {
            objectName: "scoreCard"
            Layout.fillWidth: true
            Layout.preferredHeight: 105
            radius: Theme.radiusMd
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "gradeText"
                        Layout.fillWidth: true
                        text: optimization.readFailed ? "تحلیل خوانده نشد" : (String(optimization.snapshot.grade || "") || "—")
                        font.family: Theme.fontFamily
                        font.pixelSize: 24
                        font.bold: true
                        color: optimization.readFailed ? Theme.dangerText : optimization.scoreColor(optimization.score)
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "scoreLine"
                        Layout.fillWidth: true
                        text: "امتیاز آمادگی و سلامت: " + (optimization.readFailed ? "—" : optimization.fa(optimization.score)) + " از ۱۰۰"
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "reviewDate"
                        Layout.fillWidth: true
                        text: "تاریخ بررسی: " + (String(optimization.snapshot.created_at_jalali || "") || "—") + " • تاریخ‌ها شمسی هستند"
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.textMuted
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                Item {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    AppIcon {
                        objectName: "scoreIcon"
                        anchors.centerIn: parent
                        iconName: optimization.score >= 70 ? "action_check" : "emoji_warn"
                        iconSize: 34
                        iconColor: optimization.score >= 70 ? Theme.successText : Theme.warningText
                    }
                }
            }
        }

        AnalysisCounterGrid {
            objectName: "optimizationTiles"
            Layout.fillWidth: true
            tileHeight: 68
            tileColor: Theme.surface
            tileMargin: 9
            valueFirst: true
            valuePixelSize: 18
            captionPixelSize: 9
            tiles: [
                { caption: "آمادگی مخاطبان", value: optimization.readFailed ? "—" : optimization.pct(optimization.metrics.audience_readiness), colour: Theme.primary },
                { caption: "موفقیت ارسال", value: optimization.readFailed ? "—" : optimization.pct(optimization.metrics.success_rate), colour: Theme.primary },
                { caption: "نرخ خطا", value: optimization.readFailed ? "—" : optimization.pct(optimization.metrics.failure_rate), colour: Theme.primary },
                { caption: "نتایج نامشخص", value: optimization.readFailed ? "—" : optimization.pct(optimization.metrics.uncertainty_rate), colour: Theme.primary }
            ]
        }

        Label {
            text: "پیشنهادهای هوشمند"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }

        Repeater {
            model: optimization.recommendations
            Rectangle {
                id: recommendation
                required property var modelData
                required property int index
                readonly property color priorityColour: optimization.priorityColor(modelData.priority)
                objectName: "optimizationRecommendation" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 92
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 11
                    spacing: 10
                    Rectangle {
                        objectName: "priorityBar"
                        Layout.preferredWidth: 6
                        Layout.fillHeight: true
                        radius: 3
                        color: recommendation.priorityColour
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: String(recommendation.modelData.title || "")
                                font.family: Theme.fontFamily
                                font.bold: true
                                color: Theme.textColor
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }
                            Label {
                                objectName: "priorityLabel"
                                text: optimization.priorityLabel(recommendation.modelData.priority)
                                font.family: Theme.fontFamily
                                font.pixelSize: 9
                                font.bold: true
                                color: recommendation.priorityColour
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: String(recommendation.modelData.detail || "")
                            font.family: Theme.fontFamily
                            color: Theme.textSecondary
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignLeft
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "اقدام پیشنهادی: " + String(recommendation.modelData.action || "")
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            color: Theme.textMuted
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }
        }

        Label {
            objectName: "signalsTitle"
            visible: optimization.signalItems.length > 0
            text: "سیگنال‌های تحلیلی"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: Theme.textColor
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: optimization.signalItems
                Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "signalChip" + index
                    height: 38
                    width: Math.max(130, chipText.implicitWidth + 26)
                    radius: 19
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                    Label {
                        id: chipText
                        objectName: "signalText"
                        anchors.centerIn: parent
                        text: String(chip.modelData.label || "") + " • " + optimization.fa(MonitorFormat.n(chip.modelData.value))
                        font.family: Theme.fontFamily
                        font.pixelSize: 9
                        font.bold: true
                        color: optimization.severityColor(chip.modelData.severity)
                    }
                }
            }
        }

        EmptyState {
            objectName: "optimizationEmpty"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: optimization.campaignId <= 0
            iconName: "campaign_analytics"
            title: "کمپینی انتخاب نشده است"
            subtitle: "برای مشاهده تحلیل، ابتدا یک کمپین را از نوار بالای صفحه انتخاب کنید."
        }
    }
}
