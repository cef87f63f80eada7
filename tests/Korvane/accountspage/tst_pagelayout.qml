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
        page = null
        pageLoader.active = false
    }

    function verifyTilesShareTheirRow(shown, when) {
        verify(Frames.rendered(shown))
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

    // Two cards side by side split the row in halves, whatever their names and states say,
    // as the page is built, as a name grows and as the page is read again.
    function test_accountCardsKeepEqualColumns() {
        removeAllAccounts()
        const bot = Accounts.saveBotAccount(0, "کوتاه", BotApi.token)
        verify(bot.ok, JSON.stringify(bot))
        const personal = Accounts.saveUserAccount("حساب", "+989121110077")
        verify(personal.ok, JSON.stringify(personal))
        pageLoader.parent = stage
        pageLoader.width = 1600 - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        page = pageLoader.item
        const halves = function(when) {
            verify(Frames.rendered(page))
            const first = card(bot.id), second = card(personal.id)
            const grid = first.parent
            const half = (grid.width - grid.columnSpacing) / 2
            verify(Math.abs(first.width - half) < 1, when + ": bot card " + first.width + " wide, half is " + half)
            verify(Math.abs(second.width - half) < 1, when + ": personal card " + second.width + " wide, half is " + half)
            verify(Math.abs(first.y - second.y) < 1, when + ": the cards share their row")
        }
        halves("built")
        verify(Accounts.saveBotAccount(bot.id, "نام بسیار بلندی برای ربات فروشگاه که جای زیادی می‌خواهد و باز هم ادامه دارد", "").ok)
        page.refresh()
        halves("a long name")
        page.refresh()
        halves("read again")
        page = null
        removeAllAccounts()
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
