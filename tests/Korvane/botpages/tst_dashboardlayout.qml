import QtQuick
import QtQuick.Layouts
import QtTest
import Korvane

// The dashboard as the window builds it, in the background on its first visit, at the widths a
// 1600, a 1366, a 1200 and a 910 wide window leave it beside the expanded sidebar: the metric
// cards and the live monitor's tiles share their rows and nothing runs out of the page, after the
// page shows and after its data is read again.
Item {
    BotWindowCase {
        id: t
        name: "DashboardLayout"

        readonly property int sidebarWidth: 248
        readonly property string group: "g0dashLayout"
        // The narrowest share of a row the case takes for a laid out one, not a collapsed one.
        property int leastShare: 150

        // The window's page stack: a page built on its first visit, in the background, and
        // sized by the stack.
        StackLayout {
            id: pageStack
            height: 1400
            currentIndex: 1
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            Item {}
            Loader {
                id: pageLoader
                active: false
                asynchronous: true
                sourceComponent: Component { DashboardPage { dashboard: t.dashboard } }
            }
        }

        function initTestCase() {
            openWindow([Pages.Dashboard])
            verify(DB.recordMessage(group, "u0one", "text", "m1"))
            verify(DB.recordMessage(group, "u0two", "text", "m2"))
            SelectedGroup.adminFieldText = group
            dashboard.queueDashboardLoad(true)
            tryCompare(dashboard, "loading", false)
            verify(dashboard.stats.hasData)
            CampaignSnapshot.snapshot = JSON.stringify({ ok: true, title: "نوروز", running: true,
                                                         queue: { total: 10, sent: 4, pending: 3, failed: 1, uncertain: 2 },
                                                         accounts: [] })
        }

        function cleanup() {
            pageLoader.active = false
        }

        function cleanupTestCase() {
            CampaignSnapshot.snapshot = "{\"ok\":false}"
            closeWindow()
        }

        // The items a layout holds, each found by a label it shows: `depth` parents up.
        function holders(shown, names, depth) {
            const found = []
            for (let i = 0; i < names.length; ++i) {
                let node = findChild(shown, names[i])
                verify(node !== null, names[i])
                for (let d = 0; d < depth; ++d)
                    node = node.parent
                found.push(node)
            }
            return found
        }

        // The layout as wide as the column it stands in, and every item of a row as wide as its
        // share of it, inside the page, at a place of its own.
        function verifyShareTheirRows(shown, items, columns, spacing, when) {
            const layout = items[0].parent
            verify(Math.abs(layout.width - layout.parent.width) < 1, when + ": the layout " + layout.width
                   + " wide in a column " + layout.parent.width + " wide")
            const share = (layout.width - (columns - 1) * spacing) / columns
            verify(share > leastShare, when + ": a share of " + share)
            const places = []
            for (let i = 0; i < items.length; ++i) {
                const item = items[i]
                verify(Math.abs(item.width - share) < 1, when + ": item " + i + " " + item.width
                       + " wide, its share is " + share)
                const spot = item.mapToItem(shown, 0, 0)
                verify(spot.x >= -0.5 && spot.x + item.width <= shown.width + 0.5, when + ": item " + i + " inside the page")
                const place = Math.round(spot.x) + "," + Math.round(spot.y)
                verify(places.indexOf(place) < 0, when + ": item " + i + " at a place of its own")
                places.push(place)
            }
        }

        function verifyLayout(shown, when) {
            verify(Frames.rendered(win.contentItem), when + ": frames")
            verify(Frames.rendered(win.contentItem), when + ": frames")
            const grid = findChild(shown, "metricGrid")
            verify(grid.visible)
            const cards = holders(shown, shown.dashboardMetrics.map(function (m) { return "metricValue_" + m.metricId }), 2)
            verify(cards[0].parent === grid)
            verifyShareTheirRows(shown, cards, grid.columns, grid.columnSpacing, when + ", metric cards")
            verify(findChild(shown, "liveCampaignMonitor").visible)
            const tiles = holders(shown, ["liveTileValue0", "liveTileValue1", "liveTileValue2", "liveTileValue3"], 2)
            verifyShareTheirRows(shown, tiles, 4, tiles[0].parent.spacing, when + ", live tiles")
            // The days under the chart: one share of its width each, from its left edge on.
            const chart = findChild(shown, "activityChart")
            const days = findChild(shown, "dayLabels")
            const labels = []
            for (let i = 0; i < days.children.length; ++i) {
                if (days.children[i].horizontalAlignment !== undefined)
                    labels.push(days.children[i])
            }
            compare(labels.length, chart.series.length, when + ": a label a day")
            verify(labels.length > 0, when + ": days listed")
            fuzzyCompare(days.mapToItem(chart, 0, 0).x, 0, 0.5, when + ": the days start under the chart")
            for (let i = 0; i < labels.length; ++i)
                fuzzyCompare(labels[i].width, chart.width / labels.length, 0.5, when + ": day " + i + "'s share")
            // Nothing of the header or the activity row runs out of the page.
            for (const name of ["dashboardRefreshButton", "dashboardGroupPill", "activityCard", "shortcutsCard"]) {
                const part = findChild(shown, name)
                verify(part !== null && part.visible, when + ": " + name)
                const left = part.mapToItem(shown, 0, 0).x
                verify(left >= -0.5 && left + part.width <= shown.width + 0.5,
                       when + ": " + name + " at " + left + ".." + (left + part.width) + " of " + shown.width)
            }
        }

        function reload(groupText) {
            SelectedGroup.adminFieldText = groupText
            dashboard.queueDashboardLoad(true)
            tryCompare(dashboard, "loading", false)
        }

        function test_rowsShared_data() {
            return [
                { tag: "1600", window: 1600, figuresFirst: true },
                { tag: "1366", window: 1366, figuresFirst: true },
                { tag: "1200", window: 1200, figuresFirst: true },
                // 1366x768 at a scale of 1.5.
                { tag: "910", window: 910, figuresFirst: true, leastShare: 120 },
                { tag: "1600, figures after the page", window: 1600, figuresFirst: false },
                { tag: "1200, figures after the page", window: 1200, figuresFirst: false }
            ]
        }

        // With figures read before the page is made, or the page made on a group without any
        // (its cards hidden) and the figures read after it shows.
        function test_rowsShared(data) {
            leastShare = data.leastShare || 150
            reload(data.figuresFirst ? group : "")
            pageStack.parent = win.contentItem
            pageStack.z = 100
            pageStack.width = data.window - sidebarWidth
            pageLoader.active = true
            tryCompare(pageLoader, "status", Loader.Ready, 30000)
            const shown = pageLoader.item
            if (data.figuresFirst)
                verifyLayout(shown, "built")
            else
                verify(Frames.rendered(win.contentItem), "frames without figures")
            reload(group)
            verify(dashboard.stats.hasData)
            shown.refreshCampaignRuntime()
            verifyLayout(shown, "read again")
        }
    }
}
