import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 1: the bot's overview. The group's counters and the chart series are loaded by the
// window's DashboardData; the page polls the running campaign's live snapshot itself.
TabPage {
    id: page

    required property DashboardData dashboard
    property var campaignRuntime: Dashboard.emptyRuntime()
    property var runtimeAccounts: []
    readonly property string todayText: {
        const parts = JalaliCalendar.todayJalaliParts()
        return parts && parts.length > 6 ? String(parts[6]) : ""
    }

    readonly property BotEngine _engine: BotSession.engine
    readonly property bool _running: !!_engine && _engine.running
    readonly property string _groupText: SelectedGroup.adminFieldText
    readonly property var _stats: dashboard.stats
    readonly property bool _hasData: !!_stats && _stats.hasData === true
    readonly property bool _loading: dashboard.loading
    readonly property int _readyAccounts: Dashboard.readyCount(runtimeAccounts)

    readonly property var dashboardMetrics: [
        { metricId: "totalMessages", title: "کل پیام‌های ثبت‌شده", icon: "action_send", accent: "primary" },
        { metricId: "todayMessages", title: "پیام‌های امروز", icon: "action_send", accent: "info" },
        { metricId: "activeMembers", title: "اعضای فعال", icon: "tab_members", accent: "success" },
        { metricId: "recentWarnings", title: "اخطارهای اخیر", icon: "action_warn", accent: "warning" },
        { metricId: "activeLocks", title: "قفل‌های فعال", icon: "lock_on", accent: "danger" },
        { metricId: "exemptMembers", title: "اعضای معاف از محدودیت", icon: "tab_members", accent: "info" }
    ]

    function rootFa(value) {
        return PersianDigits.toPersianDigits(value)
    }

    function metricAccent(name) {
        switch (name) {
        case "info": return Theme.focus
        case "success": return Theme.successText
        case "warning": return Theme.warningText
        case "danger": return Theme.dangerText
        default: return Theme.primary
        }
    }

    function runtimeQueue() {
        return Dashboard.queueOf(campaignRuntime)
    }

    function runtimeQueueMetric(index) {
        return Dashboard.queueMetric(runtimeQueue(), index)
    }

    function runtimeMetricLabel(index) {
        return Dashboard.tileLabel(index)
    }

    function runtimeMetricAccent(index) {
        return Dashboard.tileAccent(index)
    }

    function runtimeAccountAt(index) {
        return Dashboard.accountAt(runtimeAccounts, index)
    }

    function refreshCampaignRuntime() {
        // An answer without its ok is no status board (a stand-in's, or an empty one).
        const snapshot = Campaigns ? Campaigns.runtimeDashboard(0) : null
        if (snapshot && snapshot.ok !== undefined) {
            campaignRuntime = snapshot
            runtimeAccounts = Array.isArray(snapshot.accounts) ? snapshot.accounts : []
        } else {
            campaignRuntime = Dashboard.emptyRuntime()
            runtimeAccounts = []
        }
    }

    // The operator asked for another page (a quick link), named by its value in Pages.
    signal navigateRequested(int page)

    function navigate(page) {
        navigateRequested(page)
    }

    Component.onCompleted: refreshCampaignRuntime()

    Timer {
        interval: 3000
        repeat: true
        running: true
        onTriggered: page.refreshCampaignRuntime()
    }

    // 1. Header.
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd
        Rectangle {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: Theme.radiusMd
            color: Theme.primarySoft
            AppIcon { anchors.centerIn: parent; iconName: "dashboard_management"; fallbackText: "▦"; iconSize: 28; iconColor: Theme.primary }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PageHeading { text: "داشبورد مدیریت"; font.pixelSize: 22 }
            PageNote { objectName: "dashboardDateLine"; text: "نمای کلی وضعیت و فعالیت گروه  •  " + page.todayText }
        }
        Pill {
            objectName: "dashboardGroupPill"
            text: "گروه: " + (page._groupText === "" ? "تنظیم نشده" : page._groupText)
        }
        AppButton {
            objectName: "dashboardRefreshButton"
            Layout.fillWidth: false
            iconName: "action_refresh"
            fallbackText: "↻"
            busy: page._loading
            enabled: !page._loading
            text: page._loading ? "در حال بروزرسانی..." : "به‌روزرسانی"
            onClicked: page.dashboard.queueDashboardLoad(true)
        }
    }

    // 2. Live campaign monitor.
    Rectangle {
        objectName: "liveCampaignMonitor"
        visible: page.campaignRuntime.ok === true
        Layout.fillWidth: true
        implicitHeight: monitorColumn.implicitHeight + 2 * Theme.spacingMd
        radius: Theme.radiusLg
        color: Theme.card
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: monitorColumn
            x: Theme.spacingMd
            y: Theme.spacingMd
            width: parent.width - 2 * Theme.spacingMd
            spacing: Theme.spacingMd

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSm
                PageHeading {
                    objectName: "liveMonitorTitle"
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    text: "مانیتور زنده کمپین" + (page.campaignRuntime.title ? "  •  " + page.campaignRuntime.title : "")
                }
                Rectangle {
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 10
                    radius: 5
                    color: page.campaignRuntime.running === true ? Theme.success : Theme.textMuted
                    opacity: page.campaignRuntime.running === true ? 1 : 0.55
                }
                Pill {
                    objectName: "liveMonitorState"
                    positive: page.campaignRuntime.running === true
                    text: Dashboard.stateText(page.campaignRuntime)
                }
            }
            // Four tiles of one width. A Row, not a RowLayout: the page is built in the
            // background, so the Repeater's tiles can arrive after the row was first laid out,
            // and a layout nested in another then kept the shares of the tiles it had seen
            // (the late ones stayed 0 wide). The tiles take their width from the column, never
            // from the row: a row sized by its tiles' widths that sized them from its own width
            // again moved by a rounding step at every pass and kept the window polishing forever.
            Row {
                id: tileRow
                readonly property real tileWidth: (monitorColumn.width - 3 * spacing) / 4
                Layout.fillWidth: true
                spacing: Theme.spacingSm
                Repeater {
                    model: 4
                    delegate: Rectangle {
                        required property int index
                        width: tileRow.tileWidth
                        implicitHeight: 64
                        radius: Theme.radiusMd
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                        ColumnLayout {
                            anchors.centerIn: parent
                            spacing: 2
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: page.runtimeMetricLabel(index)
                                color: Theme.textSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                            }
                            Label {
                                objectName: "liveTileValue" + index
                                Layout.alignment: Qt.AlignHCenter
                                text: page.rootFa(page.runtimeQueueMetric(index))
                                color: page.metricAccent(page.runtimeMetricAccent(index))
                                font.family: Theme.fontFamily
                                font.pixelSize: 19
                                font.bold: true
                            }
                        }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.spacingSm
                Label {
                    text: "استخر اتصالات:"
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    height: 26
                    verticalAlignment: Text.AlignVCenter
                }
                Repeater {
                    model: page.runtimeAccounts.length
                    delegate: Pill {
                        required property int index
                        readonly property var account: page.runtimeAccountAt(index)
                        positive: account.state === "ready"
                        text: (account.name ? account.name : "اتصال") + "  •  " + (account.stateLabel ? account.stateLabel : "نامشخص")
                    }
                }
                Label {
                    objectName: "livePoolSummary"
                    text: page.runtimeAccounts.length === 0 ? "بدون اتصال API" : page.rootFa(page._readyAccounts) + " آماده"
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    height: 26
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    // 3. Bot status.
    Card {
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            Rectangle {
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                radius: Theme.radiusMd
                color: page._running ? Theme.successLight : Theme.surfaceMuted
                AppIcon { anchors.centerIn: parent; iconName: "tab_botengine"; iconSize: 24; iconColor: page._running ? Theme.success : Theme.textSecondary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PageHeading { objectName: "dashboardBotTitle"; text: page._running ? "ربات در حال اجراست" : "ربات متوقف است" }
                PageNote { text: page._engine ? page._engine.statusText : ""; wrapMode: Text.NoWrap; elide: Text.ElideRight }
            }
            Pill { positive: page._running; text: page._running ? "فعال" : "غیرفعال" }
            AppButton {
                Layout.fillWidth: false
                text: "مدیریت ربات"
                iconName: "tab_botengine"
                onClicked: page.navigate(Pages.BotEngine)
            }
        }
    }

    // 4. Attention banner.
    Rectangle {
        id: banner
        objectName: "attentionBanner"
        readonly property bool noGroup: page._groupText.trim() === ""
        visible: noGroup || !page._running
        Layout.fillWidth: true
        implicitHeight: bannerRow.implicitHeight + 2 * Theme.spacingMd
        radius: Theme.radiusLg
        color: Theme.warningLight
        border.width: 1
        border.color: Theme.warning
        RowLayout {
            id: bannerRow
            x: Theme.spacingMd
            y: Theme.spacingMd
            width: parent.width - 2 * Theme.spacingMd
            spacing: Theme.spacingMd
            AppIcon { iconName: "action_warn"; iconSize: 24; iconColor: Theme.warning }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PageHeading { text: "نیازمند رسیدگی" }
                PageNote {
                    objectName: "attentionMessage"
                    color: Theme.textColor
                    text: banner.noGroup ? "شناسه گروه را ثبت کنید تا آمار و تنظیمات مدیریتی در دسترس باشند."
                                         : "ربات متوقف است؛ برای دریافت رویدادها و اعمال تنظیمات، وضعیت ربات را بررسی کنید."
                }
            }
            AppButton {
                objectName: "attentionButton"
                Layout.fillWidth: false
                text: banner.noGroup ? "تنظیم گروه" : "مدیریت ربات"
                iconName: banner.noGroup ? "tab_chatid" : "action_bot"
                onClicked: page.navigate(banner.noGroup ? Pages.Admin : Pages.BotEngine)
            }
        }
    }

    // 5. Empty state.
    EmptyState {
        objectName: "dashboardEmptyState"
        visible: !page._hasData
        Layout.fillWidth: true
        Layout.preferredHeight: 230
        iconName: "tab_advanced"
        title: "هنوز آماری برای نمایش وجود ندارد"
        subtitle: "شناسه گروه را در بخش «مدیر و قوانین» وارد کنید و سپس داشبورد را به‌روزرسانی کنید."
    }

    // 6. Key metrics.
    GridLayout {
        id: metricGrid
        objectName: "metricGrid"
        visible: page._hasData
        Layout.fillWidth: true
        columns: Dashboard.metricColumns(width)
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingMd
        Repeater {
            model: page.dashboardMetrics
            delegate: Rectangle {
                id: metricCard
                required property var modelData
                readonly property color accent: page.metricAccent(modelData.accent)
                Layout.fillWidth: true
                implicitHeight: 104
                radius: Theme.radiusLg
                color: hover.hovered ? Theme.surfaceRaised : Theme.card
                border.width: hover.hovered ? 1.5 : 1
                border.color: hover.hovered ? Theme.primary : Theme.border
                Behavior on color { ColorAnimation { duration: Theme.animFast } }
                Behavior on border.color { ColorAnimation { duration: Theme.animFast } }
                HoverHandler { id: hover }
                Rectangle {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.margins: 1
                    width: 4
                    radius: 2
                    color: metricCard.accent
                }
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingMd
                    spacing: Theme.spacingSm
                    RowLayout {
                        Layout.fillWidth: true
                        PageNote { text: metricCard.modelData.title; wrapMode: Text.NoWrap; elide: Text.ElideRight }
                        AppIcon { iconName: metricCard.modelData.icon; iconSize: 20; iconColor: metricCard.accent }
                    }
                    Label {
                        objectName: "metricValue_" + metricCard.modelData.metricId
                        text: PersianDigits.toPersianDigits(Number(page._stats[metricCard.modelData.metricId] || 0))
                        color: metricCard.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: 26
                        font.bold: true
                    }
                }
            }
        }
    }

    // 7. Activity chart and shortcuts, side by side; in a column narrower than both at their
    // least widths (1366x768 at a scale of 1.5) the shortcuts go below the chart. Measured
    // against the page's column, never the grid's own width, which its columns would set.
    GridLayout {
        objectName: "activityRow"
        visible: page._hasData
        Layout.fillWidth: true
        columns: parent && parent.width >= 420 + Theme.spacingMd + 210 ? 2 : 1
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingMd

        Card {
            objectName: "activityCard"
            title: "روند پیام‌های ۷ روز اخیر"
            iconName: "emoji_chart"
            Layout.minimumWidth: 420
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                PageNote { text: "میزان فعالیت روزانه گروه" }
                Pill { text: "۷ روز اخیر" }
            }
            Canvas {
                id: activityChart
                objectName: "activityChart"
                Layout.fillWidth: true
                Layout.minimumHeight: 170
                Layout.preferredHeight: 170
                readonly property var series: page.dashboard.chartData
                readonly property int maxCount: page.dashboard.maxCount
                onSeriesChanged: requestPaint()
                onMaxCountChanged: requestPaint()
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: Dashboard.drawChart(getContext("2d"), width, height, series, maxCount, {
                    divider: Theme.divider, muted: Theme.textMuted, primary: Theme.primary, card: Theme.card
                }, PersianDigits.toPersianDigits)
            }
            // A positioner, not a layout: its labels come and go with the series. The chart runs
            // from the oldest day at the left to today at the right, and so do its labels. They
            // share the chart's width, and the card does not size itself by theirs (as with the
            // live tiles above: widths that fed back kept the window polishing).
            Row {
                id: dayLabels
                objectName: "dayLabels"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                LayoutMirroring.enabled: false
                layoutDirection: Qt.LeftToRight
                Repeater {
                    model: activityChart.series
                    delegate: Label {
                        required property var modelData
                        width: activityChart.width / Math.max(1, activityChart.series.length)
                        horizontalAlignment: Text.AlignHCenter
                        text: String(modelData.shortDay)
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                    }
                }
            }
        }

        Card {
            objectName: "shortcutsCard"
            title: "میانبرهای مدیریتی"
            Layout.fillWidth: parent && parent.columns === 1
            Layout.preferredWidth: 238
            Layout.minimumWidth: 210
            ShortcutTile { title: "مدیریت اعضا"; subtitle: "مشاهده و کنترل اعضا"; icon: "tab_members"; tile: Theme.primarySoft; tint: Theme.primary; target: Pages.Members }
            ShortcutTile { title: "اخطارها و محدودیت‌ها"; subtitle: "قوانین و کنترل گروه"; icon: "tab_warnings"; tile: Theme.warningLight; tint: Theme.warningText; target: Pages.Warnings }
            ShortcutTile { title: "ارسال پیام"; subtitle: "ارسال پیام به گروه"; icon: "tab_messages"; tile: Theme.successLight; tint: Theme.successText; target: Pages.Messages }
        }
    }

    // A rounded label in the success or the neutral colours.
    component Pill: Rectangle {
        id: pill
        property string text: ""
        property bool positive: false
        implicitWidth: pillLabel.implicitWidth + 2 * Theme.spacingMd
        implicitHeight: 26
        width: implicitWidth
        height: implicitHeight
        radius: Theme.radiusPill
        color: positive ? Theme.successLight : Theme.surfaceMuted
        border.width: 1
        border.color: positive ? Theme.success : Theme.border
        Label {
            id: pillLabel
            anchors.centerIn: parent
            text: pill.text
            color: pill.positive ? Theme.successText : Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
        }
    }

    // A shortcut tile that opens one management page.
    component ShortcutTile: Rectangle {
        id: tileRoot
        property string title: ""
        property string subtitle: ""
        property string icon: ""
        property color tile: Theme.primarySoft
        property color tint: Theme.primary
        property int target: 0
        Layout.fillWidth: true
        implicitHeight: 60
        radius: Theme.radiusMd
        color: tileHover.hovered ? Theme.surfaceRaised : Theme.card
        border.width: 1
        border.color: tileHover.hovered ? Theme.primary : Theme.border
        HoverHandler { id: tileHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: page.navigate(tileRoot.target) }
        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingSm
            spacing: Theme.spacingSm
            Rectangle {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                radius: Theme.radiusMd
                color: tileRoot.tile
                AppIcon { anchors.centerIn: parent; iconName: tileRoot.icon; iconSize: 20; iconColor: tileRoot.tint }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                PageHeading { text: tileRoot.title; font.pixelSize: Theme.fontSm; wrapMode: Text.NoWrap; elide: Text.ElideRight }
                PageNote { text: tileRoot.subtitle; wrapMode: Text.NoWrap; elide: Text.ElideRight; font.pixelSize: 10 }
            }
            AppIcon { iconName: "action_title"; iconSize: 16; iconColor: Theme.textMuted }
        }
    }
}
