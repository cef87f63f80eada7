import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane
import "../CollapsedItems.js" as CollapsedItems

// The page at the widths the window gives it: a 1600, a 1366, a 1200, a 1067 and a 910 wide
// window (the last two a 1600 and a 1366 wide screen at a scale of 1.5) less the expanded
// sidebar, with and without the conversation's details beside the messages. Nothing of a column
// reaches over another, nothing runs out of the page, and the page's name is shown whole.
InboxPageCase {
    name: "InboxPageLayout"

    readonly property int sidebarWidth: 248
    property int account: 0

    // The window's page stack, which builds the page in the background on its first visit.
    StackLayout {
        id: pageStack
        parent: null
        height: 900
        currentIndex: 1
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        Item {}
        Loader {
            id: pageLoader
            active: false
            asynchronous: true
            sourceComponent: Component { PersonalInboxPage {} }
        }
    }

    function cleanup() {
        pageLoader.active = false
        pageStack.parent = null
    }

    function openAt(windowWidth, details) {
        if (account === 0) {
            account = connectedAccount("layout")
            const t = now()
            Inbox.storeChats(account, [{ guid: "u0lay1", title: "مشتری با نامی بلند برای سفارش‌های پاییزه", text: "سلام، سفارش من کی می‌رسد؟", time: t },
                                       { guid: "u0lay2", title: "Second", text: "y", time: t - 10 }])
            Inbox.storeMessage(account, "u0lay1", "lay-1", "first words", t - 100)
        }
        verify(Inbox.selectAccount(account))
        openPage()
        page.width = windowWidth - sidebarWidth
        page.selectConversation("u0lay1")
        page.chatInfoVisible = details
        tryCompare(page, "selectedChatId", "u0lay1")
        verify(Frames.rendered(page))
        return page
    }

    // Every item below the given one that the test takes.
    function itemsUnder(item, takes) {
        let found = []
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            if (takes(children[i]))
                found.push(children[i])
            found = found.concat(itemsUnder(children[i], takes))
        }
        return found
    }

    function leftOf(item) { return item.mapToItem(page, 0, 0).x }
    function rightOf(item) { return item.mapToItem(page, item.width, 0).x }

    function test_columnsKeepToThemselves_data() {
        return [
            { tag: "1600, details shown", window: 1600, details: true },
            { tag: "1600", window: 1600, details: false },
            { tag: "1366, details shown", window: 1366, details: true },
            { tag: "1366", window: 1366, details: false },
            { tag: "1200, details shown", window: 1200, details: true },
            { tag: "1067, details shown", window: 1067, details: true },
            { tag: "1067", window: 1067, details: false },
            { tag: "910", window: 910, details: false }
        ]
    }

    function test_columnsKeepToThemselves(data) {
        openAt(data.window, data.details)
        const list = findNamed(page, "conversationPane")
        const messages = findNamed(page, "messageColumn")
        const header = findNamed(messages, "chatHeader")
        verify(leftOf(list) >= 0, "the chat list starts inside the page: " + leftOf(list))
        verify(rightOf(list) <= leftOf(messages), "the chat list ends before the messages")
        verify(leftOf(header) >= leftOf(messages), "the conversation's header starts inside its column: "
               + leftOf(header) + " < " + leftOf(messages))
        verify(rightOf(header) <= rightOf(messages), "the conversation's header ends inside its column")
        // The conversation's name and status lines keep to their own place and read from beside
        // its picture.
        const avatar = findNamed(header, "chatAvatar")
        for (const name of ["chatTitle", "chatConnectionLine", "chatSyncLine"]) {
            const line = findNamed(header, name)
            verify(line.contentWidth <= line.width + 0.5, name + ": " + line.contentWidth + " in " + line.width)
            compare(line.effectiveHorizontalAlignment, Text.AlignRight, name)
            const gap = leftOf(avatar) - rightOf(line)
            verify(gap >= 0 && gap <= Theme.spacingMd, name + " ends " + gap + " from the picture")
        }
        // Each header button at a place of its own, inside the column.
        const buttons = itemsUnder(header, function(item) {
            return String(item.objectName).startsWith("chatHeaderButton_")
        })
        const places = []
        for (let i = 0; i < buttons.length; ++i) {
            const button = buttons[i]
            verify(leftOf(button) >= leftOf(messages), button.objectName + " inside the column")
            verify(places.indexOf(leftOf(button)) < 0, button.objectName + " at a place of its own")
            places.push(leftOf(button))
        }
        verify(places.length >= 3, "at least the sync, details and more buttons: " + places.length)
        verify(findNamed(header, "chatHeaderButton_more") !== null, "the rest of the actions stay in reach")
        verify(findNamed(header, "chatHeaderButton_info") !== null)
        if (data.details) {
            const details = findNamed(page, "chatInfoPane")
            verify(details.visible)
            verify(rightOf(messages) <= leftOf(details), "the messages end before the details")
            verify(rightOf(details) <= page.width, "the details end inside the page: " + rightOf(details) + " > "
                   + page.width)
        }
    }

    // In a narrow column the header's status lines stay one row each, cut short, and a line
    // cut short shows whole on hovering it.
    function test_statusLinesStayOnOneRow_data() {
        return [
            { tag: "1067, details shown", window: 1067, details: true },
            { tag: "910", window: 910, details: false }
        ]
    }

    function test_statusLinesStayOnOneRow(data) {
        openAt(data.window, data.details)
        const header = findNamed(findNamed(page, "messageColumn"), "chatHeader")
        let cut = null
        for (const name of ["chatConnectionLine", "chatSyncLine"]) {
            const line = findNamed(header, name)
            verify(line.visible, name)
            compare(line.lineCount, 1, name + ": " + line.text)
            if (line.truncated)
                cut = line
        }
        verify(cut !== null, "a status line is cut short in this column")
        const tip = ToolTip.toolTip
        mouseMove(cut, cut.width / 2, cut.height / 2)
        tryVerify(function() { return tip.visible && tip.text === cut.text }, 5000, "the whole line on hovering it")
        mouseMove(page, 2, page.height - 2)
        tryCompare(tip, "visible", false)
    }

    // In the page that 1366x768 at a scale of 1.5 leaves (388 high below the window's header) an
    // open conversation shows several of its messages, not one: the page scrolls the
    // conversation, its header and its composer into view and its list takes the rest.
    function test_lowPageShowsSeveralMessages() {
        openAt(910, false)
        const t = now()
        for (let i = 0; i < 8; ++i)
            Inbox.storeMessage(account, "u0lay1", "low-" + i, "پیام شماره " + i, t - 50 + i)
        page.selectConversation("u0lay2")
        tryCompare(page, "selectedChatId", "u0lay2")
        page.height = 388
        page.selectConversation("u0lay1")
        tryCompare(page, "selectedChatId", "u0lay1")
        tryVerify(function() { return page.messageRows.length >= 8 }, 5000)
        tryVerify(function() { return !page.historyInitialPositionPending }, 5000)
        verify(Frames.rendered(page, 2))
        const list = findNamed(page, "messageList")
        const top = list.mapToItem(page, 0, 0).y
        verify(top >= 0 && top + list.height <= page.height + 0.5,
               "the list at " + top + ".." + (top + list.height) + " of " + page.height)
        let shown = 0
        let entryHeight = 0
        for (let i = 0; i < 8; ++i) {
            const entry = findNamed(list, "messageEntry_low-" + i)
            if (!entry || !entry.visible)
                continue
            const y = entry.mapToItem(list, 0, 0).y
            if (y + entry.height > 0.5 && y < list.height - 0.5) {
                ++shown
                entryHeight = Math.max(entryHeight, entry.height)
            }
        }
        verify(shown >= 3, shown + " messages in sight in a list " + list.height + " high")
        verify(list.height >= 2 * (entryHeight + list.spacing),
               "room for two messages whole: " + list.height + " for messages " + entryHeight + " high")
        page.height = 900
    }

    function test_titleShownWhole_data() {
        return [
            { tag: "1600", window: 1600 },
            { tag: "1366", window: 1366 },
            { tag: "1200", window: 1200 },
            { tag: "1067", window: 1067 },
            { tag: "910", window: 910 }
        ]
    }

    function test_titleShownWhole(data) {
        openAt(data.window, false)
        const titles = itemsUnder(page, function(item) { return item.text === "صندوق ورودی حساب‌های شخصی" })
        compare(titles.length, 1)
        const title = titles[0]
        verify(title.visible)
        compare(title.truncated, false)
        verify(title.width >= title.implicitWidth)
        verify(leftOf(title) >= 0 && rightOf(title) <= page.width, "the title inside the page")
        // The actions stay inside the page, beside or below the title, and none over it.
        const titleTop = title.mapToItem(page, 0, 0).y
        for (const name of ["accountPicker", "chatListSyncButton", "contactsButton", "addContactButton", "updateButton"]) {
            const action = findNamed(page, name)
            verify(leftOf(action) >= 0, name + " starts inside the page: " + leftOf(action))
            verify(rightOf(action) <= page.width, name + " ends inside the page")
            verify(rightOf(action) <= leftOf(title) || action.mapToItem(page, 0, 0).y >= titleTop + title.height,
                   name + " beside or below the title")
        }
    }

    function test_nothingCollapsedWhenBuiltInTheBackground_data() {
        return [
            { tag: "1600, details shown", window: 1600, details: true },
            { tag: "1366", window: 1366, details: false },
            { tag: "1200, details shown", window: 1200, details: true },
            { tag: "1067, details shown", window: 1067, details: true }
        ]
    }

    // Built in the background as the window builds it: no item of a row or a grid is left at no
    // width or height, before and after a conversation opens.
    function test_nothingCollapsedWhenBuiltInTheBackground(data) {
        openAt(data.window, false)
        pageStack.parent = page.parent
        pageStack.z = 10
        pageStack.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        verify(Frames.rendered(shown))
        compare(CollapsedItems.within(shown).join("\n"), "", "built")
        shown.selectConversation("u0lay1")
        shown.chatInfoVisible = data.details
        tryCompare(shown, "selectedChatId", "u0lay1")
        verify(Frames.rendered(shown))
        compare(CollapsedItems.within(shown).join("\n"), "", "a conversation open")
    }
}
