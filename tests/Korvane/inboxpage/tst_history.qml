import QtQuick
import QtTest
import Korvane

// The open conversation: stored messages first, older pages from the store in steps of 30 and
// from the service only when the store has no more, the answers and failures of history
// requests, and a failed read that keeps the shown messages and names the failure.
InboxPageCase {
    name: "InboxHistory"

    function historyRequests() { return Inbox.commandCount("get_history") }

    // An account with one chat of `count` stored messages, one a minute, the newest now.
    function chatWithMessages(name, chat, count, connected, result) {
        const id = connected ? connectedAccount(name) : Inbox.addAccount(name)
        if (!connected)
            verify(Inbox.selectAccount(id))
        const t = now()
        Inbox.storeChats(id, [{ guid: chat, title: name, text: "last", time: t }])
        const rows = []
        for (let i = count - 1; i >= 0; --i)
            rows.push({ id: String(100000 + i), text: "message " + i, time: t - 60 * (count - 1 - i) })
        Inbox.storeHistory(id, chat, rows, result || { has_more: true, next_cursor: "cursor-older" })
        return id
    }

    function test_olderPagesFromTheStoreThenTheService() {
        const id = chatWithMessages("paging", "u0paging", 530, true)
        openPage()
        tryCompare(page, "selectedChatId", "u0paging")
        compare(page.messageRows.length, 500)
        verify(page.historyHasMore)
        tryVerify(function() { return !page.historyInitialPositionPending })
        const before = historyRequests()

        page.loadOlderHistory()
        compare(page.messageRows.length, 530, "one full stored page of 30")
        compare(page.messageRows[0].message_id, "100000")
        verify(!page.historyLoading)

        page.loadOlderHistory()
        verify(page.historyLoading)
        verify(page.historyOlderRequest)
        tryVerify(function() { return historyRequests() === before + 1 }, 5000)
        compare(Inbox.lastCommand("get_history").maxId, "cursor-older")
        compare(Inbox.lastCommand("get_history").chatId, "u0paging")

        Inbox.storeHistory(id, "u0paging", [{ id: "99999", text: "oldest", time: now() - 60 * 600 }],
                           { has_more: false })
        verify(!page.historyLoading)
        verify(!page.historyHasMore, "an answer without more stops scroll-back")
        compare(page.messageRows.length, 500, "the newest 500 stored messages again")
        page.loadOlderHistory()
        compare(page.messageRows.length, 500, "scroll-back has stopped")
        compare(historyRequests(), before + 1)
    }

    function test_offlineScrollBackEndsAtTheStore() {
        chatWithMessages("offline", "u0offline", 12, false)
        openPage()
        tryCompare(page, "selectedChatId", "u0offline")
        verify(!page.inboxSyncNetworkAvailable)
        compare(page.messageRows.length, 12)
        compare(page.selectedSyncStatusText(), "آفلاین • استفاده از داده محلی")
        const before = historyRequests()
        page.loadOlderHistory()
        verify(!page.historyHasMore)
        verify(!page.historyLoading)
        compare(historyRequests(), before)
    }

    function test_historyAnswersAndFailures_data() {
        return [
            { tag: "more flag false", result: { has_more: false }, more: false },
            { tag: "only a cursor", result: { next_cursor: "c2" }, more: true },
            { tag: "request error", error: true, more: false }
        ]
    }
    function test_historyAnswersAndFailures(data) {
        const id = chatWithMessages("answers " + data.tag, "u0ans", 5, true, { has_more: true, next_cursor: "c1" })
        openPage()
        tryCompare(page, "selectedChatId", "u0ans")
        page.forceHistorySync()
        verify(page.historyLoading)
        compare(page.selectedSyncStatusText(), "در حال همگام‌سازی از روبیکا...")
        if (data.error)
            Inbox.feed("request_error", id, { request: "history", chatId: "u0ans", message: "timeout" })
        else
            Inbox.storeHistory(id, "u0ans", [], data.result)
        verify(!page.historyLoading)
        compare(page.historyHasMore, data.more)
        compare(page.messageRows.length, 5)
    }

    function test_liveMessageOfTheOpenConversation() {
        const id = chatWithMessages("live", "u0live", 3, true)
        openPage()
        tryCompare(page, "selectedChatId", "u0live")
        const count = page.messageRows.length
        Inbox.storeMessage(id, "u0other", "x-1", "elsewhere", now())
        compare(page.messageRows.length, count, "another conversation's message re-reads nothing")
        Inbox.storeMessage(id, "u0live", "x-2", "here", now() + 1)
        compare(page.messageRows.length, count + 1)
        compare(page.messageRows[page.messageRows.length - 1].text, "here")
        compare(Accounts.personalUnreadCount(id), 1, "the open conversation is read, the other one not")
    }

    // A message that arrives adds its one row: the rows shown keep their delegates (and whatever
    // the operator had open in them), in the message list and in the conversation list alike,
    // and the conversation's row shows the new message.
    function test_arrivalKeepsTheShownRows() {
        const id = chatWithMessages("kept", "u0kept", 20, true)
        openPage()
        tryCompare(page, "selectedChatId", "u0kept")
        tryVerify(function() { return !page.historyInitialPositionPending })
        verify(Frames.rendered(page))
        const messages = findNamed(page, "messageList")
        const chats = findNamed(page, "conversationList")
        const message = findNamed(messages, "messageEntry_100019")
        const chat = findNamed(chats, "conversationRow_u0kept")
        verify(message !== null, "the newest message is shown")
        verify(chat !== null, "the conversation is listed")

        Inbox.storeMessage(id, "u0kept", "x-new", "arrived", now() + 1)
        compare(messages.count, 21)
        verify(Frames.rendered(page), "frames after the arrival")
        compare(findNamed(messages, "messageEntry_100019"), message, "the shown message keeps its delegate")
        compare(findNamed(chats, "conversationRow_u0kept"), chat, "the conversation keeps its delegate")
        compare(chat.preview.text, "arrived")
        compare(message.bodyText, "message 19")
    }

    function test_failedReadKeepsTheMessages() {
        const id = chatWithMessages("broken history", "u0broken", 4, true)
        openPage()
        tryCompare(page, "selectedChatId", "u0broken")
        compare(page.messageRows.length, 4)
        verify(Inbox.sql("ALTER TABLE personal_messages RENAME TO personal_messages_away"))
        page.refreshInbox()
        page.loadOlderHistory()
        verify(Inbox.sql("ALTER TABLE personal_messages_away RENAME TO personal_messages"))
        verify(page.messageReadError !== "")
        compare(page.messageRows.length, 4)
        const bar = findNamed(page, "messageReadErrorBar")
        verify(bar.visible)
        page.refreshInbox()
        compare(page.messageReadError, "")
        verify(!bar.visible)
    }
}
