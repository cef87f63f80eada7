import QtQuick
import QtTest
import Korvane

// The page as the window builds it, in the background on its first visit, at the widths a 1600
// and a 1366 wide window leave it beside the expanded sidebar: the three summary tiles share
// their row, after the page shows and after its data is read again.
AccountsPageCase {
    name: "AccountsPageLayout"

    readonly property int sidebarWidth: 248

    ConfirmDialog { id: confirmStandIn }

    Loader {
        id: pageLoader
        active: false
        asynchronous: true
        height: 900
        sourceComponent: Component { AccountsPage { confirm: confirmStandIn } }
    }

    function cleanup() {
        pageLoader.active = false
    }

    function verifyTilesShareTheirRow(shown, when) {
        waitForRendering(shown)
        waitForRendering(shown)
        const grid = findChild(shown, "metricGrid")
        verify(grid !== null)
        const share = (grid.width - 2 * grid.columnSpacing) / 3
        const places = []
        for (let i = 0; i < 3; ++i) {
            const tile = findChild(shown, "metricTile" + i)
            verify(tile !== null)
            verify(Math.abs(tile.width - share) < 1, when + ": " + tile.objectName + " " + tile.width
                   + " wide, a third is " + share)
            const spot = tile.mapToItem(shown, 0, 0)
            verify(spot.x >= -0.5 && spot.x + tile.width <= shown.width + 0.5, when + ": " + tile.objectName
                   + " inside the page")
            compare(tile.y, 0)
            verify(places.indexOf(Math.round(spot.x)) < 0, when + ": " + tile.objectName + " at a place of its own")
            places.push(Math.round(spot.x))
        }
    }

    function test_summaryTilesShareTheirRow_data() {
        return [
            { tag: "1600", window: 1600 },
            { tag: "1366", window: 1366 },
            { tag: "1200", window: 1200 }
        ]
    }

    function test_summaryTilesShareTheirRow(data) {
        pageLoader.parent = stage
        pageLoader.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        verifyTilesShareTheirRow(shown, "built")
        shown.refresh()
        verifyTilesShareTheirRow(shown, "read again")
    }
}
