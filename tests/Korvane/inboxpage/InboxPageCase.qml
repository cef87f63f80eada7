import QtQuick
import QtTest
import Korvane

// A test case of the inbox page: the page in a window-sized item on the real registry, with
// helpers to prepare a signed-in account and its stored chats.
TestCase {
    id: testCase

    when: windowShown
    property var page: null

    Component {
        id: pageComponent
        PersonalInboxPage {}
    }

    // The test case itself is never shown; the page lives in a window of its own.
    Window {
        id: stage
        width: 1400
        height: 900
        visible: true
    }

    // A signed-in personal account, selected for the next page.
    function connectedAccount(name) {
        const id = Inbox.addAccount(name)
        verify(id > 0)
        verify(Inbox.connectAccount(id), "the account signs in through the fake bridge")
        verify(Inbox.selectAccount(id))
        return id
    }

    // The page for the selected account, with two frames drawn.
    function openPage() {
        page = createTemporaryObject(pageComponent, stage.contentItem, { width: stage.width, height: stage.height })
        verify(page !== null)
        verify(Frames.rendered(page))
        return page
    }

    // The page made hidden, as the window makes its pages before it shows one.
    function openHiddenPage() {
        page = createTemporaryObject(pageComponent, stage.contentItem,
                                     { width: stage.width, height: stage.height, visible: false })
        verify(page !== null)
        return page
    }

    // Opens a conversation as the list does, with two frames drawn.
    function showConversation(chatId) {
        page.selectConversation(chatId)
        verify(Frames.rendered(page), "frames after opening " + chatId)
    }

    function now() { return Inbox.nowSecs() }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem) {
            const found = findNamed(item.contentItem, name)
            if (found)
                return found
        }
        return null
    }

    function chatIds(rows) {
        return rows.map(function(row) { return String(row.chat_id) })
    }
}
