import QtQuick
import QtTest
import Korvane

// A test case on the accounts page beside the window's confirmation dialog, on the real account
// registry. Test cases find the page's controls by object name.
TestCase {
    id: pageCase

    property var page: null
    property ConfirmDialog confirmDialog: null

    when: windowShown
    width: 1100
    height: 900

    Component {
        id: confirmComponent

        ConfirmDialog {}
    }

    Component {
        id: pageComponent

        AccountsPage {}
    }

    // The window's own content item: a test case itself is never shown.
    readonly property Item stage: parent

    // A fresh page as the window's loader makes it, on the registry as it stands.
    function openPage(pageWidth) {
        closePage()
        confirmDialog = confirmComponent.createObject(stage)
        verify(confirmDialog !== null)
        page = pageComponent.createObject(stage, {width: pageWidth || 1100, height: 900, confirm: confirmDialog})
        verify(page !== null)
        return page
    }

    function closePage() {
        if (page) {
            page.destroy()
            page = null
        }
        if (confirmDialog) {
            confirmDialog.destroy()
            confirmDialog = null
        }
    }

    // A second page on the same registry, as a later first visit makes it.
    function makePage() {
        const made = pageComponent.createObject(stage, {width: 1100, height: 900, confirm: confirmDialog})
        verify(made !== null)
        return made
    }

    function item(name, root) {
        const found = findChild(root || page, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function card(accountId) {
        let found = null
        tryVerify(function() { found = findChild(page, "accountCard_" + accountId); return found !== null },
                  5000, "no card of account " + accountId)
        return found
    }

    // The page stands in its width after two frames: the summary tiles inside it, the account
    // cards side by side or one below the other, never over each other.
    function verifyLaidOut() {
        verify(Frames.rendered(page))
        const column = item("pageColumn")
        verify(column.width <= page.width + 0.5, "page content " + column.width + " wide in " + page.width)
        for (let i = 0; i < 3; ++i) {
            const tile = item("metricTile" + i)
            const spot = tile.mapToItem(page, 0, 0)
            verify(spot.x >= -0.5 && spot.x + tile.width <= page.width + 0.5,
                   tile.objectName + " at " + spot.x + " width " + tile.width)
        }
        const cards = []
        const grid = item("accountCards").parent
        for (let c = 0; c < grid.children.length; ++c) {
            const child = grid.children[c]
            if (child.visible && String(child.objectName).indexOf("accountCard_") === 0)
                cards.push(child)
        }
        for (let a = 0; a < cards.length; ++a) {
            for (let b = a + 1; b < cards.length; ++b) {
                const x = cards[a], y = cards[b]
                const apart = x.x + x.width <= y.x + 0.5 || y.x + y.width <= x.x + 0.5
                           || x.y + x.height <= y.y + 0.5 || y.y + y.height <= x.y + 0.5
                verify(apart, x.objectName + " overlaps " + y.objectName)
            }
        }
    }

    function cardItem(accountId, name) {
        return item(name, card(accountId))
    }

    // Clicks a button the way the operator can: only while it is shown and enabled.
    function click(control) {
        const button = typeof control === "string" ? item(control) : control
        verify(button.visible, button.objectName + " is hidden")
        verify(button.enabled, button.objectName + " is disabled")
        button.clicked()
    }

    function setText(name, text) {
        item(name).text = text
    }

    // Texts are compared without their zero-width non-joiners.
    function joinless(text) {
        return String(text).replace(/\u200c/g, "")
    }

    function compareText(actual, expected, message) {
        compare(joinless(actual), joinless(expected), message)
    }

    function noticeIs(text) {
        tryVerify(function() { return joinless(page.notice) === joinless(text) }, 5000,
                  "notice \"" + text + "\", shown \"" + page.notice + "\"")
    }

    function rowOf(accountId) {
        const read = Accounts.readAccounts()
        verify(read.ok, read.error)
        for (let i = 0; i < read.rows.length; ++i)
            if (Number(read.rows[i].id) === Number(accountId))
                return read.rows[i]
        return null
    }

    function colourIs(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }

    // The registry without any account; running personal accounts go once their stop is confirmed.
    function removeAllAccounts() {
        const read = Accounts.readAccounts()
        verify(read.ok, read.error)
        for (let i = 0; i < read.rows.length; ++i)
            Accounts.deleteAccount(Number(read.rows[i].id))
        tryVerify(function() { return Accounts.readAccounts().rows.length === 0 }, 60000, "accounts left")
    }
}
