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
        pageLoader.height = 900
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

    function test_formsKeepTheirColumnsWhileTyping_data() {
        const longText = "123456789:" + "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawQ".repeat(4)
        return [
            { tag: "bot token", form: "botAccountForm", field: "botTokenField", typed: longText },
            { tag: "bot name", form: "botAccountForm", field: "botNameField", typed: longText },
            { tag: "personal name", form: "personalAccountForm", field: "personalNameField", typed: longText },
            { tag: "personal phone", form: "personalAccountForm", field: "personalPhoneField",
              typed: "+98912" + "1234567890".repeat(8) }
        ]
    }

    // The bot form and the personal form keep their widths in their row while a long text is
    // typed into one of their fields: the field scrolls its text.
    function test_formsKeepTheirColumnsWhileTyping(data) {
        pageLoader.parent = stage
        pageLoader.width = 1600 - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        verify(Frames.rendered(shown))
        const form = findChild(shown, data.form)
        const field = findChild(form, data.field)
        verify(field !== null, "no field " + data.field + " in " + data.form)
        const other = findChild(shown, data.form === "botAccountForm" ? "personalAccountForm" : "botAccountForm")
        const formWidth = form.width, otherWidth = other.width, fieldWidth = field.width
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        for (let i = 0; i < data.typed.length; ++i)
            keyClick(data.typed[i])
        compare(field.text, data.typed)
        verify(Frames.rendered(shown))
        compare(form.width, formWidth)
        compare(other.width, otherWidth)
        compare(field.width, fieldWidth)
        field.text = ""
    }

    // A first visit shows the page from its top, as it is built in the background and read,
    // with accounts or without.
    function test_aFirstVisitShowsTheTop_data() {
        return [
            { tag: "no accounts", bots: 0 },
            { tag: "two bots", bots: 2 }
        ]
    }
    function test_aFirstVisitShowsTheTop(data) {
        removeAllAccounts()
        for (let i = 0; i < data.bots; ++i)
            verify(Accounts.saveBotAccount(0, "ربات " + i, BotApi.token).ok)
        pageLoader.parent = stage
        pageLoader.width = 1366 - sidebarWidth
        pageLoader.height = 500
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        verify(Frames.rendered(shown))
        compare(shown.contentItem.contentY, 0)
        shown.refresh()
        verify(Frames.rendered(shown))
        compare(shown.contentItem.contentY, 0)
    }

    // The bot form and the personal form split their row in halves whatever each shows: the
    // personal sign-in's code step coming and going moves neither form's edge.
    function test_formsSplitTheirRowInHalves() {
        pageLoader.parent = stage
        pageLoader.width = 1600 - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        const bot = findChild(shown, "botAccountForm")
        const personal = findChild(shown, "personalAccountForm")
        function halves(when) {
            verify(Frames.rendered(shown))
            verify(Math.abs(bot.width - personal.width) < 1, when + ": " + bot.width + " and " + personal.width)
        }
        halves("built")
        const edge = personal.mapToItem(shown, 0, 0).x
        // A sign-in under way shows the code step in the personal form.
        shown.currentUserAccountId = 4242
        verify(findChild(personal, "verificationBox").visible)
        halves("with the code step")
        compare(personal.mapToItem(shown, 0, 0).x, edge)
        shown.currentUserAccountId = 0
        halves("after it")
    }

    // A notice said while the operator is at the foot of the page (a test send, a saved policy)
    // takes its banner at the top of the column and its pinned copy takes room above the view:
    // what the operator sees stays where it was, so that the next press lands where it is aimed,
    // and the notice is read there.
    function test_noticeSaidAtTheFootKeepsWhatIsSeen() {
        pageLoader.parent = stage
        pageLoader.width = 1366 - sidebarWidth
        pageLoader.height = 500
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        shown.notice = ""
        verify(Frames.rendered(shown))
        const flick = shown.contentItem
        verify(flick.contentHeight > flick.height + 200, "the page is " + flick.contentHeight + " high")
        flick.contentY = flick.contentHeight - flick.height
        verify(Frames.rendered(shown))
        const pinned = findChild(shown, "accountsPinnedNotice")
        verify(!pinned.visible)
        const foot = findChild(shown, "accountsClosingNote")
        verify(Frames.inView(foot))
        const footAt = foot.mapToItem(shown, 0, 0).y
        shown.notice = "درخواست ارسال پیام ثبت شد."
        verify(Frames.rendered(shown))
        verify(pinned.visible)
        verify(Frames.inView(findChild(pinned, "pinnedNoticeText")))
        compare(foot.mapToItem(shown, 0, 0).y, footAt)
        // Back at the top the banner says it, once.
        flick.contentY = 0
        verify(Frames.rendered(shown))
        verify(!pinned.visible)
        verify(Frames.inView(findChild(shown, "noticeBanner")))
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
