import QtQuick
import QtTest
import Korvane

Item {
    BotWindowCase {
        id: t
        name: "DashboardPage"

        property var page: null
        readonly property string group: "g0dashGroup"

        function initTestCase() {
            openWindow([Pages.Dashboard, Pages.Admin])
            showPage(Pages.Dashboard)
            const loader = item("dashboardLoader")
            tryCompare(loader, "status", Loader.Ready)
            page = loader.item
            tryCompare(dashboard, "loading", false)
        }

        function cleanupTestCase() {
            CampaignSnapshot.snapshot = "{\"ok\":false}"
            closeWindow()
        }

        function reload() {
            dashboard.queueDashboardLoad(true)
            verify(dashboard.loading)
            tryCompare(dashboard, "loading", false)
        }

        function test_withoutAGroup() {
            SelectedGroup.adminFieldText = ""
            reload()
            compare(findChild(page, "dashboardGroupPill").text, "گروه: تنظیم نشده")
            verify(findChild(page, "attentionBanner").visible)
            compare(findChild(page, "attentionButton").text, "تنظیم گروه")
            verify(findChild(page, "dashboardEmptyState").visible)
            verify(!findChild(page, "metricGrid").visible)
            findChild(page, "attentionButton").clicked()
            compare(item("pageNavigation").currentPage, Pages.Admin)
            showPage(Pages.Dashboard)
        }

        // Today's Jalali date stands as the calendar gives it, in ASCII digits.
        function test_dateLine() {
            const today = String(JalaliCalendar.todayJalaliParts()[6])
            verify(/^[0-9]{4}\/[0-9]{2}\/[0-9]{2}$/.test(today), today)
            compare(findChild(page, "dashboardDateLine").text, "نمای کلی وضعیت و فعالیت گروه  •  " + today)
        }

        function test_blanksAreNoGroup() {
            SelectedGroup.adminFieldText = "   "
            compare(findChild(page, "dashboardGroupPill").text, "گروه:    ")
            compare(findChild(page, "attentionButton").text, "تنظیم گروه")
        }

        function test_groupFigures() {
            verify(DB.recordMessage(group, "u0one", "text", "m1"))
            verify(DB.recordMessage(group, "u0two", "text", "m2"))
            verify(DB.recordMessage(group, "u0two", "text", "m3"))
            verify(DB.setLock(group, "link", true))
            verify(DB.addWarningLog(group, "u0two", "آزمون", "admin"))
            SelectedGroup.adminFieldText = group
            reload()
            verify(dashboard.stats.hasData)
            compare(findChild(page, "metricValue_totalMessages").text, "۳")
            compare(findChild(page, "metricValue_todayMessages").text, "۳")
            compare(findChild(page, "metricValue_activeMembers").text, "۲")
            compare(findChild(page, "metricValue_recentWarnings").text, "۱")
            compare(findChild(page, "metricValue_activeLocks").text, "۱")
            compare(dashboard.chartData.length, 7)
            compare(dashboard.chartData[6].count, 3)
            compare(dashboard.maxCount, 3)
            // A Jalali day number in Persian digits and a short month name.
            verify(/^[۰-۹]+ \S+$/.test(dashboard.chartData[0].shortDay), dashboard.chartData[0].shortDay)
            // Today's label stands under today's point, at the right end of the chart.
            verify(Frames.rendered(page), "frames of the dashboard")
            const chart = findChild(page, "activityChart")
            let today = null
            let oldest = null
            const walk = function(node) {
                for (let i = 0; i < node.children.length; ++i) {
                    const child = node.children[i]
                    if (child.text === dashboard.chartData[6].shortDay)
                        today = child
                    if (child.text === dashboard.chartData[0].shortDay)
                        oldest = child
                    walk(child)
                }
            }
            walk(chart.parent)
            verify(today !== null && oldest !== null)
            const todayX = today.mapToItem(chart, 0, 0).x
            const oldestX = oldest.mapToItem(chart, 0, 0).x
            verify(todayX > oldestX, "today at " + todayX + ", the oldest day at " + oldestX)
            // The bot is stopped: the banner says so.
            compare(findChild(page, "attentionButton").text, "مدیریت ربات")
            verify(!findChild(page, "dashboardEmptyState").visible)
        }

        function test_liveMonitor_data() {
            return [
                { tag: "no campaign", snapshot: { ok: false }, shown: false },
                { tag: "running with a pool", shown: true,
                  snapshot: { ok: true, title: "نوروز", running: true, queue: { total: 10, sent: 4, pending: 3, failed: 1, uncertain: 2 },
                              accounts: [{ name: "ربات ۱", state: "ready", stateLabel: "آماده" }, { name: "", state: "offline", stateLabel: "" }] },
                  title: "مانیتور زنده کمپین  •  نوروز", state: "در حال اجرا", tiles: ["۱۰", "۴", "۳", "۳"], pool: "۱ آماده" },
                { tag: "stored running without title", shown: true,
                  snapshot: { ok: true, running: false, paused: false, status: "running", queue: {}, accounts: [] },
                  title: "مانیتور زنده کمپین", state: "running", tiles: ["۰", "۰", "۰", "۰"], pool: "بدون اتصال API" },
            ]
        }

        function test_liveMonitor(data) {
            CampaignSnapshot.snapshot = JSON.stringify(data.snapshot)
            page.refreshCampaignRuntime()
            const monitor = findChild(page, "liveCampaignMonitor")
            compare(monitor.visible, data.shown)
            if (!data.shown)
                return
            compare(findChild(page, "liveMonitorTitle").text, data.title)
            compare(findChild(page, "liveMonitorState").text, data.state)
            for (let i = 0; i < 4; ++i)
                compare(findChild(page, "liveTileValue" + i).text, data.tiles[i])
            compare(findChild(page, "livePoolSummary").text, data.pool)
        }

        function test_badSnapshotHidesTheMonitor() {
            CampaignSnapshot.snapshot = "not json"
            page.refreshCampaignRuntime()
            compare(page.campaignRuntime.ok, false)
            compare(page.runtimeAccounts.length, 0)
            verify(!findChild(page, "liveCampaignMonitor").visible)
        }
    }
}
