import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The membership dashboard of the members page: range choice, comparison with the period
// before, counters, daily trend, high-change days and members with repeated changes. It only
// shows the window's values; the window loads them.
ColumnLayout {
    id: dash

    required property MembersPageState page
    required property MemberLoaders members
    // The page's dialogs, null until made.
    required property MemberDialogSet dialogs
    readonly property bool controlsEnabled: !members.membershipDashboardLoading && page.chatIdUsable

    spacing: Theme.spacingMd

    function digits(value) {
        return page.digits(value)
    }

    // ---- Header -------------------------------------------------------------------------------
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Label {
            objectName: "membershipDashboardTitle"
            Layout.fillWidth: true
            text: "نمای کلی چرخه عضویت"
            // Beside the range buttons in a narrow page it takes two lines rather than run under
            // them.
            wrapMode: Text.Wrap
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontLg
            font.bold: true
        }

        Repeater {
            model: [14, 30, 90]

            delegate: AppButton {
                id: rangeButton
                required property int modelData
                readonly property bool current: dash.members ? dash.members.membershipDashboardRangeDays === modelData : false
                objectName: "rangeButton_" + modelData
                Layout.fillWidth: false
                Layout.preferredWidth: 96
                text: dash.digits(modelData) + " روز"
                iconName: "emoji_calendar"
                btnColor: current ? Theme.primary : Theme.surface
                enabled: dash.controlsEnabled
                onClicked: {
                    dash.members.membershipDashboardRangeDays = modelData
                    dash.members.loadMembershipDashboardStats(dash.page.chatId)
                }
            }
        }

        AppButton {
            objectName: "dashboardRefreshButton"
            Layout.fillWidth: false
            text: dash.members && dash.members.membershipDashboardLoading ? "در حال به\u200cروزرسانی…" : "به\u200cروزرسانی آمار"
            iconName: "action_refresh"
            btnColor: Theme.surface
            enabled: dash.controlsEnabled
            onClicked: dash.members.loadMembershipDashboardStats(dash.page.chatId)
        }
    }

    // ---- Comparison -------------------------------------------------------------------------
    GridLayout {
        Layout.fillWidth: true
        columns: 4
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        Repeater {
            model: ["left", "kicked", "rejoined", "net"]

            delegate: Rectangle {
                id: compareTile
                required property string modelData
                objectName: "compareTile_" + modelData
                Layout.fillWidth: true
                implicitHeight: compareColumn.implicitHeight + 2 * Theme.spacingSm
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                ColumnLayout {
                    id: compareColumn
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: 2

                    RowLayout {
                        spacing: 6

                        AppIcon {
                            iconName: dash.members ? dash.members.membershipCompareIcon(compareTile.modelData) : ""
                            iconSize: 16
                            iconColor: dash.members ? dash.members.membershipCompareColor(compareTile.modelData) : Theme.textColor
                        }

                        Label {
                            text: dash.members ? dash.members.membershipCompareTitle(compareTile.modelData) : ""
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                        }
                    }

                    Label {
                        objectName: "compareCurrent"
                        text: dash.members ? dash.digits(dash.members.membershipCompareValue(compareTile.modelData, true)) : ""
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: 19
                        font.bold: true
                    }

                    Label {
                        objectName: "compareLine"
                        Layout.fillWidth: true
                        text: dash.members ? "دوره قبل: " + dash.digits(dash.members.membershipCompareValue(compareTile.modelData, false))
                                             + "  |  " + dash.members.membershipCompareDelta(compareTile.modelData) : ""
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    Label {
        objectName: "compareNoData"
        Layout.fillWidth: true
        visible: dash.members ? !dash.members.membershipCompareHasData : false
        text: "در دو بازه انتخابی، رویداد خروج، اخراج یا بازگشت ثبت نشده است."
        color: Theme.textMuted
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    // ---- Counters ---------------------------------------------------------------------------
    GridLayout {
        Layout.fillWidth: true
        columns: 3
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        Repeater {
            model: ["active_members", "left_members", "kicked_members", "rejoined_events", "total_transitions", "recent_events"]

            delegate: Rectangle {
                id: statTile
                required property string modelData
                objectName: "statTile_" + modelData
                Layout.fillWidth: true
                implicitHeight: 66
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: 2

                    Label {
                        text: dash.members ? dash.members.membershipStatTitle(statTile.modelData) : ""
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                    }

                    Label {
                        objectName: "statValue"
                        text: dash.members ? dash.digits(dash.members.membershipStatValue(statTile.modelData)) : ""
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: 20
                        font.bold: true
                    }
                }

                Rectangle {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    anchors.margins: 6
                    width: 4
                    radius: 2
                    color: dash.members ? dash.members.membershipStatColor(statTile.modelData) : Theme.textColor
                }
            }
        }
    }

    Label {
        objectName: "trackedLine"
        Layout.fillWidth: true
        text: dash.members ? "کاربران با وضعیت نامشخص: " + dash.digits(dash.members.membershipUnknownMembers)
                             + "  |  کل کاربران رهگیری\u200cشده: " + dash.digits(dash.members.membershipTrackedMembers) : ""
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    // ---- Trend ------------------------------------------------------------------------------
    Label {
        objectName: "trendTitle"
        Layout.fillWidth: true
        text: "روند روزانه تغییر وضعیت عضویت (" + dash.digits(MembersView.trendRangeLabel(dash.members ? dash.members.membershipDashboardRangeDays : 14))
              + " روز اخیر)"
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        font.bold: true
    }

    Flow {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        Repeater {
            model: [{ label: "خروج", key: "left" }, { label: "اخراج", key: "kicked" },
                    { label: "ورود مجدد", key: "rejoined" }, { label: "سایر تغییرات", key: "other" }]

            delegate: Row {
                id: legendItem
                required property var modelData
                spacing: 4

                Rectangle {
                    width: 10
                    height: 10
                    radius: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: dash.segmentColor(legendItem.modelData.key)
                }

                Label {
                    text: legendItem.modelData.label
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                }
            }
        }
    }

    function segmentColor(key) {
        switch (key) {
        case "left": return Theme.warning
        case "kicked": return Theme.danger
        case "rejoined": return Theme.success
        default: return Theme.primary
        }
    }

    Label {
        objectName: "trendEmpty"
        Layout.fillWidth: true
        visible: dash.members ? dash.members.membershipTrendData.length === 0 : true
        text: "برای این بازه هنوز رویداد عضویتی ثبت نشده است."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    Repeater {
        objectName: "trendRows"
        model: dash.members ? dash.members.membershipTrendData : []

        delegate: RowLayout {
            id: trendRow
            required property var modelData
            readonly property real total: MembersView.number(modelData.total_count)
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Label {
                Layout.preferredWidth: 42
                text: String(trendRow.modelData.day_label || "")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
            }

            Rectangle {
                id: track
                Layout.fillWidth: true
                Layout.preferredHeight: 10
                radius: 5
                color: Theme.background
                clip: true

                Row {
                    id: run
                    readonly property real runWidth: track.width * Math.min(1, trendRow.total / Math.max(1, dash.members.membershipTrendMax))
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    layoutDirection: Qt.RightToLeft
                    width: runWidth

                    Repeater {
                        model: ["left", "kicked", "rejoined", "other"]

                        delegate: Rectangle {
                            id: segment
                            required property string modelData
                            height: run.height
                            width: run.runWidth * MembersView.number(trendRow.modelData[modelData + "_count"]) / Math.max(1, trendRow.total)
                            color: dash.segmentColor(modelData)
                        }
                    }
                }
            }

            Label {
                Layout.preferredWidth: 28
                text: dash.digits(trendRow.total)
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    // ---- Analysis ---------------------------------------------------------------------------
    Label {
        Layout.fillWidth: true
        text: "گزارش تحلیلی و روزهای پرتغییر"
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        font.bold: true
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 3
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        Repeater {
            model: [
                { key: "recorded", title: "رویدادهای ثبت\u200cشده", value: dash.digits(dash.members.membershipAnalyticsRecordedEvents), tone: "text" },
                { key: "unique", title: "اعضای متأثر", value: dash.digits(dash.members.membershipAnalyticsUniqueMembers), tone: "primary" },
                { key: "departures", title: "خروج و اخراج", value: dash.digits(dash.members.membershipAnalyticsDepartureEvents), tone: "warning" },
                { key: "rejoins", title: "بازگشت\u200cها", value: dash.digits(dash.members.membershipAnalyticsRejoinedEvents), tone: "success" },
                { key: "departureShare", title: "سهم خروج از رویدادها", value: dash.digits(MembersView.oneDecimal(dash.members.membershipAnalyticsDepartureShare)) + "%", tone: "warning" },
                { key: "rejoinShare", title: "سهم بازگشت از رویدادها", value: dash.digits(MembersView.oneDecimal(dash.members.membershipAnalyticsRejoinedShare)) + "%", tone: "success" }
            ]

            delegate: Rectangle {
                id: analysisTile
                required property var modelData
                objectName: "analysisTile_" + modelData.key
                Layout.fillWidth: true
                implicitHeight: 60
                radius: Theme.radiusMd
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: 2

                    Label {
                        text: analysisTile.modelData.title
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                    }

                    Label {
                        objectName: "analysisValue"
                        text: analysisTile.modelData.value
                        color: analysisTile.modelData.tone === "warning" ? Theme.warningText
                             : analysisTile.modelData.tone === "success" ? Theme.successText
                             : analysisTile.modelData.tone === "primary" ? Theme.primaryText : Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: 17
                        font.bold: true
                    }
                }
            }
        }
    }

    Label {
        objectName: "coverageLine"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: dash.members ? "پوشش تاریخچه: " + (dash.members.membershipAnalyticsFirstDay !== "" ? dash.members.membershipAnalyticsFirstDay : "بدون داده")
                             + " تا " + (dash.members.membershipAnalyticsLastDay !== "" ? dash.members.membershipAnalyticsLastDay : "—")
                             + "  |  روزهای کامل بررسی\u200cشده: " + dash.members.membershipAnalyticsFullDays
                             + "  |  روزهای دارای رویداد: " + dash.members.membershipAnalyticsDaysWithEvents : ""
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    Rectangle {
        objectName: "anomalyBox"
        Layout.fillWidth: true
        implicitHeight: anomalyColumn.implicitHeight + 2 * Theme.spacingSm
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: anomalyColumn
            anchors.fill: parent
            anchors.margins: Theme.spacingSm
            spacing: Theme.spacingXs

            RowLayout {
                Layout.fillWidth: true

                Label {
                    Layout.fillWidth: true
                    text: "روزهای پرتغییر شناسایی\u200cشده"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                }

                Label {
                    objectName: "thresholdLabel"
                    text: dash.members ? "آستانه: " + dash.digits(MembersView.oneDecimal(dash.members.membershipAnalyticsThreshold)) + " رویداد" : ""
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
            }

            Label {
                objectName: "anomalyEmpty"
                Layout.fillWidth: true
                visible: dash.members ? dash.members.membershipAnalyticsAnomalyDays.length === 0 : true
                wrapMode: Text.Wrap
                text: dash.members && dash.members.membershipAnalyticsHasHistory
                      ? "در روزهای کامل این بازه، روزی بالاتر از آستانه آماری شناسایی نشد."
                      : "برای تحلیل، هنوز تاریخچه عضویت ثبت نشده است."
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }

            Repeater {
                objectName: "anomalyRows"
                model: dash.members ? dash.members.membershipAnalyticsAnomalyDays : []

                delegate: RowLayout {
                    id: anomalyRow
                    required property var modelData
                    readonly property real leftCount: MembersView.number(modelData.left_count)
                    readonly property real kickedCount: MembersView.number(modelData.kicked_count)
                    readonly property real rejoinedCount: MembersView.number(modelData.rejoined_count)
                    readonly property real total: MembersView.number(modelData.total_count)
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    Rectangle {
                        Layout.preferredWidth: 3
                        Layout.preferredHeight: 18
                        radius: 1
                        color: Theme.warningText
                    }

                    Label {
                        Layout.preferredWidth: 48
                        text: String(anomalyRow.modelData.day_label || "")
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }

                    Label {
                        Layout.fillWidth: true
                        text: "خروج " + dash.digits(anomalyRow.leftCount) + "  |  اخراج " + dash.digits(anomalyRow.kickedCount)
                              + "  |  بازگشت " + dash.digits(anomalyRow.rejoinedCount) + "  |  سایر "
                              + dash.digits(Math.max(0, anomalyRow.total - anomalyRow.leftCount - anomalyRow.kickedCount - anomalyRow.rejoinedCount))
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        elide: Text.ElideRight
                    }

                    Label {
                        text: dash.digits(anomalyRow.total) + " رویداد"
                        color: Theme.warningText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        font.bold: true
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "repeatedBox"
        Layout.fillWidth: true
        implicitHeight: repeatedColumn.implicitHeight + 2 * Theme.spacingSm
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: repeatedColumn
            anchors.fill: parent
            anchors.margins: Theme.spacingSm
            spacing: Theme.spacingXs

            RowLayout {
                Layout.fillWidth: true

                Label {
                    Layout.fillWidth: true
                    text: "اعضای دارای تغییر وضعیت تکراری در این بازه"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                    elide: Text.ElideRight
                }

                AppButton {
                    objectName: "groupedExportButton"
                    Layout.fillWidth: false
                    Layout.preferredHeight: 34
                    text: "خروجی گروهی CSV"
                    iconName: "action_export"
                    btnColor: Theme.successAction
                    enabled: dash.members ? dash.members.membershipRepeatedTransitionMembers.length > 0
                                            && dash.members.membershipDashboardChatId !== "" : false
                    onClicked: {
                        const r = dash.members
                        const selector = dash.dialogs ? dash.dialogs.grouped.selector : null
                        if (!selector) {
                            Toasts.error("پنجره انتخاب اعضا در دسترس نیست")
                            return
                        }
                        selector.prepare(r.membershipDashboardChatId, r.membershipRepeatedTransitionMembers,
                                         r.membershipDashboardRangeDays)
                    }
                }
            }

            Label {
                objectName: "repeatedEmpty"
                Layout.fillWidth: true
                visible: dash.members ? dash.members.membershipRepeatedTransitionMembers.length === 0 : true
                text: "در این بازه عضوی با حداقل دو تغییر وضعیت ثبت\u200cشده پیدا نشد."
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }

            Repeater {
                objectName: "repeatedRows"
                model: dash.members ? dash.members.membershipRepeatedTransitionMembers : []

                delegate: RowLayout {
                    id: repeatedRow
                    required property var modelData
                    required property int index
                    readonly property string name: MembersView.memberName(modelData)
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    Label {
                        Layout.fillWidth: true
                        text: dash.digits(repeatedRow.name)
                        color: Theme.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        elide: Text.ElideRight
                    }

                    Label {
                        text: "خروج/اخراج " + dash.digits(MembersView.number(repeatedRow.modelData.departure_count))
                              + "  |  بازگشت " + dash.digits(MembersView.number(repeatedRow.modelData.rejoined_count))
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }

                    Label {
                        text: dash.digits(MembersView.number(repeatedRow.modelData.transition_count)) + " تغییر"
                        color: Theme.primaryText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: true
                    }

                    IconButton {
                        objectName: "repeatedHistoryButton_" + repeatedRow.index
                        btnSize: 27
                        iconSize: 14
                        iconName: "action_history"
                        fallbackText: "◷"
                        iconColor: Theme.primary
                        baseColor: Theme.primaryLight
                        tooltip: "مشاهده تاریخچه در همین بازه"
                        onClicked: {
                            const r = dash.members
                            const id = repeatedRow.modelData.user_id === undefined || repeatedRow.modelData.user_id === null
                                       ? "" : String(repeatedRow.modelData.user_id)
                            dash.dialogs.membershipHistory.loadHistoryInRange(r.membershipDashboardChatId, id,
                                                                                repeatedRow.name, r.membershipDashboardRangeDays)
                        }
                    }
                }
            }
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "توجه: درصدها سهم هر نوع رویداد از کل رویدادهای ثبت\u200cشده\u200cاند و نرخ واقعی ریزش اعضا نیستند. تشخیص روز پرتغییر با میانه و انحراف مطلق میانه (MAD) انجام می\u200cشود؛ روز جاری به\u200cدلیل ناقص بودن از این بررسی کنار گذاشته شده است. نتیجه فقط بر اساس تاریخچه موجود در برنامه است."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
    }
}
