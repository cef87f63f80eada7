import QtQuick
import QtTest
import Korvane

// The page's accounts and its refresh cycle: which account is shown, switching, when the
// bridge is asked for a chat list, the loading marks, and which changes refresh the page.
InboxPageCase {
    name: "InboxAccounts"

    function chatRequests() {
        return Inbox.commandCount("get_chats") + Inbox.commandCount("get_chats_updates")
    }

    function test_1_noPersonalAccount() {
        const before = chatRequests()
        openPage()
        compare(page.personalAccountIds, [])
        compare(page.personalAccountLabels, [])
        compare(page.inboxAccountId, 0)
        compare(page.selectedChatId, "")
        verify(!page.inboxInitialLoading && !page.accountSwitchLoading)
        compare(findNamed(page, "accountLine").text, "حساب شخصی ثبت نشده است")
        // The header is laid out right to left: its lines stand at the right edge.
        compare(findNamed(page, "accountLine").effectiveHorizontalAlignment, Text.AlignRight)
        compare(findNamed(page, "conversationEmptyText").text, "یک حساب شخصی را از بخش مدیریت اتصال‌ها متصل کنید.")
        verify(!findNamed(page, "accountPicker").visible)
        compare(chatRequests(), before)
        verifyFiltersShown()
    }

    // The window makes its pages before it shows them: the inbox made hidden, with no account,
    // shows every filter once it is shown.
    function test_filtersOfAPageMadeHidden() {
        openHiddenPage()
        verify(Frames.rendered(page.parent, 1))
        page.visible = true
        verifyFiltersShown()
    }

    // Every filter button of the conversation list stands whole inside its pane.
    function verifyFiltersShown() {
        verify(Frames.rendered(page))
        const pane = findNamed(page, "conversationPane")
        verify(pane !== null)
        for (const value of ["all", "personal", "groups", "channels", "unread", "pinned", "archived", "muted", "drafts"]) {
            const button = findNamed(pane, "chatFilter_" + value)
            verify(button !== null, value)
            verify(button.visible && button.width > 0, value + " hidden")
            const spot = button.mapToItem(pane, 0, 0)
            verify(spot.x >= -0.5 && spot.x + button.width <= pane.width + 0.5
                   && spot.y >= -0.5 && spot.y + button.height <= pane.height + 0.5,
                   value + " at " + spot.x + "," + spot.y + " in " + pane.width + "x" + pane.height)
        }
    }

    function test_freshStoredListAsksNothing() {
        const id = connectedAccount("fresh")
        Inbox.storeChats(id, [{ guid: "u0fresh1", title: "Fresh One", text: "hi", time: now() - 10 },
                              { guid: "u0fresh2", title: "Fresh Two", text: "yo", time: now() - 20 }])
        const before = chatRequests()
        openPage()
        compare(page.inboxAccountId, id)
        verify(page.inboxConnected)
        verify(page.inboxSyncNetworkAvailable)
        compare(chatIds(page.conversationRows), ["u0fresh1", "u0fresh2"])
        verify(!page.inboxInitialLoading && !page.accountSwitchLoading && !page.backgroundSyncLoading)
        compare(page.loadedChatsAccountId, id)
        compare(chatRequests(), before)
        // The first conversation opens by itself.
        tryCompare(page, "selectedChatId", "u0fresh1")
    }

    function test_staleStoredListSyncsInTheBackground() {
        const id = connectedAccount("stale")
        Inbox.storeChats(id, [{ guid: "u0stale1", title: "Stale", text: "old", time: now() - 500 }])
        Inbox.advanceClock(200)
        const before = chatRequests()
        openPage()
        compare(chatIds(page.conversationRows), ["u0stale1"])
        verify(page.backgroundSyncLoading)
        verify(!page.inboxInitialLoading)
        compare(page.backgroundSyncMessage, "در حال همگام‌سازی اطلاعات گفتگوها…")
        verify(findNamed(page, "backgroundSyncBar").visible)
        tryVerify(function() { return chatRequests() === before + 1 }, 5000)
        compare(Inbox.lastCommand("get_chats").accountId, id)
        page.refresh()
        compare(chatRequests(), before + 1, "a running sync is not asked for again")

        Inbox.storeChats(id, [{ guid: "u0stale1", title: "Stale", text: "new", time: now() },
                              { guid: "u0stale2", title: "Second", text: "x", time: now() - 1 }])
        verify(!page.backgroundSyncLoading)
        compare(page.backgroundSyncMessage, "")
        tryVerify(function() { return chatIds(page.conversationRows).indexOf("u0stale2") >= 0 })
    }

    function test_noStoredListWaitsForTheChatList_data() {
        return [{ tag: "answer" }, { tag: "request error" }]
    }
    function test_noStoredListWaitsForTheChatList(data) {
        const id = connectedAccount("empty " + data.tag)
        const before = chatRequests()
        openPage()
        verify(page.inboxInitialLoading)
        verify(page.accountSwitchLoading)
        compare(page.chatsRequestedAccountId, id)
        tryVerify(function() { return chatRequests() === before + 1 }, 5000)
        verify(findNamed(page, "conversationLoading").visible)
        compare(findNamed(page, "conversationLoadingText").text, "در حال آماده‌سازی حساب…")
        if (data.tag === "answer") {
            Inbox.storeChats(id, [{ guid: "u0first", title: "First", text: "hey", time: now() }])
            compare(page.loadedChatsAccountId, id)
        } else {
            Inbox.feed("request_error", id, { request: "chats", message: "timeout" })
            compare(page.chatsRequestedAccountId, 0)
        }
        verify(!page.inboxInitialLoading)
        verify(!page.accountSwitchLoading)
        if (data.tag === "answer")
            tryCompare(page, "selectedChatId", "u0first")
    }

    function test_switchingAccounts() {
        const a = connectedAccount("switch A")
        Inbox.storeChats(a, [{ guid: "u0swa", title: "From A", text: "a", time: now() }])
        const b = connectedAccount("switch B")
        Inbox.storeChats(b, [{ guid: "u0swb", title: "From B", text: "b", time: now() }])
        verify(Inbox.selectAccount(a))
        openPage()
        tryCompare(page, "selectedChatId", "u0swa")
        const picker = findNamed(page, "accountPicker")
        verify(picker.visible && picker.enabled)
        const indexB = page.personalAccountIds.indexOf(b)
        verify(indexB >= 0)
        compare(page.personalAccountLabels[indexB], "switch B — متصل")

        const before = chatRequests()
        page.switchAccount(page.personalAccountIds.indexOf(a))
        compare(page.inboxAccountId, a, "picking the shown account changes nothing")
        compare(page.selectedChatId, "u0swa")

        page.switchAccount(indexB)
        compare(page.inboxAccountId, b)
        compare(Number(Accounts.selectedPersonalAccountId), b)
        compare(page.lastInboxAccountId, b)
        compare(chatIds(page.conversationRows), ["u0swb"])
        verify(!page.accountSwitchLoading && !page.inboxInitialLoading)
        tryCompare(page, "selectedChatId", "u0swb")
        compare(page.messageRows.length, 0)
        compare(chatRequests(), before)
        compare(picker.currentIndex, indexB)
        verify(Frames.rendered(page), "frames after switching the account")

        // A late answer of the other account is dropped.
        const rows = page.conversationRows
        Inbox.storeChats(a, [{ guid: "u0late", title: "Late", text: "late", time: now() }])
        compare(page.conversationRows, rows)
        verify(!page.refreshPending)
    }

    function test_accountThatIsNotConnected() {
        const id = Inbox.addAccount("checking")
        verify(Inbox.sql("UPDATE communication_accounts SET status='checking' WHERE id=" + id))
        verify(Inbox.selectAccount(id))
        const before = chatRequests()
        openPage()
        compare(page.inboxAccountId, id)
        verify(!page.inboxConnected)
        verify(!page.inboxSyncNetworkAvailable)
        compare(page.personalAccountLabels[page.personalAccountIds.indexOf(id)], "checking — در حال اتصال")
        // The account status in Persian, never its stored key.
        compare(findNamed(page, "accountLine").text, "وضعیت حساب: در حال بررسی / اتصال • ۰ پیام خوانده‌نشده")
        // The page loads no chat list for it and shows no loading. The registry, told that the
        // inbox is shown, asks the bridge once for the selected account's chats on a later turn;
        // that request reaches the bridge at the program's own pace, so it is waited for.
        compare(page.chatsRequestedAccountId, 0)
        verify(!page.inboxInitialLoading && !page.accountSwitchLoading)
        tryVerify(function() { return chatRequests() > before }, 20000)
        compare(chatRequests(), before + 1)
        compare(Inbox.lastCommand("get_chats").accountId, id)
        verify(!page.inboxInitialLoading && !page.accountSwitchLoading)
    }

    function test_burstsCostOneRefresh() {
        const id = connectedAccount("burst")
        Inbox.storeChats(id, [{ guid: "u0burst", title: "Burst", text: "x", time: now() }])
        openPage()
        tryCompare(page, "selectedChatId", "u0burst")
        tryVerify(function() { return !page.refreshPending })
        const spy = refreshSpy
        spy.target = page
        spy.clear()
        for (let i = 0; i < 3; ++i)
            Inbox.storeChats(id, [{ guid: "u0burst", title: "Burst", text: "x" + i, time: now() }])
        verify(page.refreshPending)
        spy.wait(5000)
        compare(spy.count, 1)
        verify(!page.refreshPending)
    }

    function test_accountChangesThatRefresh() {
        const shown = connectedAccount("status shown")
        Inbox.storeChats(shown, [{ guid: "u0status", title: "S", text: "x", time: now() }])
        const other = connectedAccount("status other")
        verify(Inbox.selectAccount(shown))
        openPage()
        tryCompare(page, "selectedChatId", "u0status")
        tryVerify(function() { return !page.refreshPending })
        const changes = changesSpy
        changes.clear()

        Inbox.feed("stopped", other, {})
        changes.wait(5000)
        verify(!page.refreshPending, "another account's status does not refresh the page")

        changes.clear()
        Inbox.feed("stopped", shown, {})
        tryVerify(function() { return page.inboxAccountStatus !== "verified" }, 5000)
        verify(!page.inboxConnected)
    }

    SignalSpy {
        id: refreshSpy
        signalName: "refreshDue"
    }
    SignalSpy {
        id: changesSpy
        target: Accounts
        signalName: "dataChanged"
    }
}
