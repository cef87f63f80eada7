import QtQuick
import QtTest
import Korvane

// The conversation list on stored chats: order, the nine filters with search, unread badges
// and draft previews, titles without a name, paging by 500, hiding a conversation (also against
// the service's chat list) and the campaign address book.
InboxPageCase {
    name: "InboxConversations"

    property int listAccount: 0

    // One account with a pinned, an unread, a muted group, an archived channel and a drafted chat.
    function listFixture() {
        if (listAccount === 0) {
            const id = connectedAccount("list")
            const t = now()
            Inbox.storeChats(id, [{ guid: "u0pin", title: "Pinned", text: "p", time: t - 50 },
                                  { guid: "u0unread", title: "Unread", text: "u", time: t - 60 },
                                  { guid: "g0muted", title: "Muted group", text: "g", time: t - 20, type: "Group" },
                                  { guid: "c0arch", title: "Archived", text: "c", time: t - 30, type: "Channel" },
                                  { guid: "u0draft", title: "Drafted", text: "d", time: t - 40 },
                                  { guid: "u0noname", title: "", text: "", time: t - 45 }])
            Inbox.storeMessage(id, "u0unread", "m-1", "first", t - 5)
            Inbox.storeMessage(id, "u0unread", "m-2", "second", t - 4)
            verify(Inbox.sql("UPDATE personal_conversations SET is_pinned=1 WHERE chat_id='u0pin'"))
            verify(Inbox.sql("UPDATE personal_conversations SET is_muted=1 WHERE chat_id='g0muted'"))
            verify(Inbox.sql("UPDATE personal_conversations SET is_archived=1 WHERE chat_id='c0arch'"))
            verify(Accounts.savePersonalDraft(id, "u0draft", "  see\nyou  "))
            listAccount = id
        }
        verify(Inbox.selectAccount(listAccount))
        openPage()
        tryCompare(page, "selectedChatId", "u0pin")
        return listAccount
    }

    function test_filters_data() {
        return [
            { tag: "all", filter: "all", search: "", ids: ["u0pin", "u0unread", "g0muted", "u0draft", "u0noname"] },
            { tag: "personal", filter: "personal", search: "", ids: ["u0pin", "u0unread", "u0draft", "u0noname"] },
            { tag: "groups", filter: "groups", search: "", ids: ["g0muted"] },
            { tag: "channels leave out the archived", filter: "channels", search: "", ids: [] },
            { tag: "unread", filter: "unread", search: "", ids: ["u0unread"] },
            { tag: "pinned", filter: "pinned", search: "", ids: ["u0pin"] },
            { tag: "archived", filter: "archived", search: "", ids: ["c0arch"] },
            { tag: "muted", filter: "muted", search: "", ids: ["g0muted"] },
            { tag: "drafts", filter: "drafts", search: "", ids: ["u0draft"] },
            { tag: "search by id prefix", filter: "all", search: "G0", ids: ["g0muted"] },
            { tag: "search by preview", filter: "all", search: "SECOND", ids: ["u0unread"] }
        ]
    }
    function test_filters(data) {
        listFixture()
        page.chatFilter = data.filter
        page.chatSearchText = data.search
        compare(chatIds(page.filteredConversationModel), data.ids)
        const list = findNamed(page, "conversationList")
        tryCompare(list, "count", data.ids.length)
    }

    function test_rowsShowUnreadDraftsAndMissingNames() {
        listFixture()
        compare(page.inboxUnreadCount, 2)
        compare(findNamed(page, "accountLine").text, "حساب متصل • ۲ پیام خوانده‌نشده")
        const list = findNamed(page, "conversationList")
        tryVerify(function() { return list.count === 5 })
        const unread = findNamed(list, "conversationRow_u0unread")
        verify(findNamed(unread, "unreadBadge").visible)
        compare(findNamed(unread, "unreadBadge").children[0].text, "۲")
        verify(!findNamed(findNamed(list, "conversationRow_u0pin"), "unreadBadge").visible)
        const drafted = findNamed(list, "conversationRow_u0draft")
        compare(findNamed(drafted, "conversationPreview").text, "پیش‌نویس: see you")
        compare(findNamed(drafted, "conversationPreview").color, Theme.primary)
        const nameless = findNamed(list, "conversationRow_u0noname")
        compare(findNamed(nameless, "conversationTitle").text, "در حال دریافت اطلاعات…")
        compare(findNamed(nameless, "conversationPreview").text, "بدون پیام")
    }

    // A message that arrives changes its conversation's row in place, and the next refresh
    // raises that conversation to the top: each time the rows keep the delegates they had, so
    // that the list changes one row or moves one instead of being made again.
    function test_arrivalChangesAndRaisesItsConversation() {
        const id = connectedAccount("rising")
        const t = now()
        Inbox.storeChats(id, [{ guid: "u0upper", title: "Upper", text: "newer", time: t - 10 },
                              { guid: "u0lower", title: "Lower", text: "older", time: t - 20 }])
        openPage()
        tryCompare(page, "selectedChatId", "u0upper")
        const list = findNamed(page, "conversationList")
        tryCompare(list, "count", 2)
        const upper = findNamed(list, "conversationRow_u0upper")
        const lower = findNamed(list, "conversationRow_u0lower")
        verify(upper.y < lower.y)

        Inbox.storeMessage(id, "u0lower", "m-up", "risen", t + 1)
        tryVerify(function() { return !page.refreshPending })
        verify(Frames.rendered(page), "frames after the arrival")
        compare(findNamed(list, "conversationRow_u0lower"), lower, "the changed conversation keeps its delegate")
        compare(findNamed(list, "conversationRow_u0upper"), upper)
        compare(findNamed(lower, "conversationPreview").text, "risen")
        verify(findNamed(lower, "unreadBadge").visible)

        page.refreshInbox()
        compare(chatIds(page.filteredConversationModel), ["u0lower", "u0upper"])
        verify(Frames.rendered(page), "frames after the refresh")
        compare(findNamed(list, "conversationRow_u0lower"), lower, "the risen conversation keeps its delegate")
        compare(findNamed(list, "conversationRow_u0upper"), upper)
        verify(lower.y < upper.y, "the risen conversation is drawn first")
    }

    function test_pagingBy500() {
        const id = connectedAccount("many")
        const chats = []
        const t = now()
        for (let i = 0; i < 520; ++i)
            chats.push({ guid: "u0many" + (1000 + i), title: "Chat " + i, text: "t", time: t - i })
        Inbox.storeChats(id, chats)
        openPage()
        compare(page.conversationRows.length, 500)
        verify(page.conversationHasMore)
        compare(page.conversationOffset, 500)
        page.loadMoreConversations()
        compare(page.conversationRows.length, 520)
        verify(!page.conversationHasMore)
        compare(page.conversationOffset, 520)
        // A refresh keeps the rows of the later page.
        page.refreshInbox()
        compare(page.conversationRows.length, 520)
        page.loadMoreConversations()
        compare(page.conversationOffset, 520, "no page is read once the last one was short")
    }

    function test_hidingTheOpenConversation() {
        const id = connectedAccount("hide")
        Inbox.storeChats(id, [{ guid: "u0hide1", title: "One", text: "1", time: now() },
                              { guid: "u0hide2", title: "Two", text: "2", time: now() - 5 }])
        openPage()
        tryCompare(page, "selectedChatId", "u0hide1")
        page.askConversationRemoval()
        compare(page.pendingConversationRemovalId, "u0hide1")
        compare(page.pendingConversationRemovalTitle, "One")
        page.requestConversationRemoval()
        compare(chatIds(page.conversationRows), ["u0hide2"])
        compare(page.pendingConversationRemovalId, "")
        tryCompare(page, "selectedChatId", "u0hide2")
    }

    // A hidden conversation stays out of the list whatever comes after: the service's chat list
    // that still names it, a new message in it, or both.
    function test_hiddenConversationStaysHidden_data() {
        return [
            { tag: "chat list", chats: true, message: false },
            { tag: "new message", chats: false, message: true },
            { tag: "message and chat list", chats: true, message: true }
        ]
    }
    function test_hiddenConversationStaysHidden(data) {
        const id = connectedAccount("hidden " + data.tag)
        Inbox.storeChats(id, [{ guid: "u0gone", title: "Gone", text: "g", time: now() },
                              { guid: "u0stay", title: "Stay", text: "s", time: now() - 5 }])
        openPage()
        tryCompare(page, "selectedChatId", "u0gone")
        page.askConversationRemoval()
        page.requestConversationRemoval()
        compare(chatIds(page.conversationRows), ["u0stay"])
        tryVerify(function() { return !page.refreshPending })

        if (data.message)
            Inbox.storeMessage(id, "u0gone", "m-back", "are you there?", now() + 1)
        if (data.chats)
            Inbox.storeChats(id, [{ guid: "u0gone", title: "Gone", text: "again", time: now() + 2 },
                                  { guid: "u0stay", title: "Stay", text: "s", time: now() - 5 },
                                  { guid: "u0new", title: "New", text: "n", time: now() - 10 }])
        tryVerify(function() { return !page.refreshPending })
        page.refreshInbox()
        if (data.chats)
            verify(page.remoteChats.some(function(chat) { return chat.guid === "u0gone" }),
                   "the service still names the hidden conversation")
        compare(chatIds(page.conversationRows), data.chats ? ["u0stay", "u0new"] : ["u0stay"])
        compare(page.conversationReadError, "")
        compare(Number(Inbox.sqlValue("SELECT is_hidden FROM personal_conversations WHERE account_id=" + id
                                      + " AND chat_id='u0gone'")), 1)
    }

    // With more than a page shown the list is rebuilt from what it shows; a conversation hidden
    // meanwhile leaves it, and when the hidden ones cannot be read the list stays as it was and
    // the failure is named.
    function test_hiddenReadThatFailsKeepsTheList() {
        const id = connectedAccount("hidden many")
        const chats = []
        const t = now()
        for (let i = 0; i < 502; ++i)
            chats.push({ guid: "u0lot" + (1000 + i), title: "Chat " + i, text: "t", time: t - i })
        Inbox.storeChats(id, chats)
        openPage()
        page.loadMoreConversations()
        compare(page.conversationRows.length, 502)
        verify(Accounts.hidePersonalConversation(id, "u0lot1501"))
        tryVerify(function() { return !page.refreshPending })
        compare(page.conversationRows.length, 501)
        verify(chatIds(page.conversationRows).indexOf("u0lot1501") < 0)

        verify(Inbox.sql("ALTER TABLE personal_conversations RENAME TO personal_conversations_away"))
        page.refreshInbox()
        verify(Inbox.sql("ALTER TABLE personal_conversations_away RENAME TO personal_conversations"))
        verify(page.conversationReadError.indexOf("personal_conversations") >= 0, page.conversationReadError)
        compare(page.conversationRows.length, 501, "what was shown stays")
        verify(chatIds(page.conversationRows).indexOf("u0lot1501") < 0, "and the hidden one is not shown again")
        page.refreshInbox()
        compare(page.conversationReadError, "")
        compare(page.conversationRows.length, 501)
    }

    function test_campaignContact_data() {
        return [
            { tag: "name and chat id", contact: { title: "Sara", guid: "u0sara" }, saved: true },
            { tag: "name and phone", contact: { name: "Reza", phone: "+989121112233" }, saved: true },
            { tag: "name only", contact: { title: "Nobody" }, saved: false }
        ]
    }
    function test_campaignContact(data) {
        listFixture()
        page.openCampaignContact(data.contact)
        compare(page.campaignTags, "personal_rubika")
        compare(page.campaignResultMessage, "")
        page.addCampaignContact()
        if (data.saved)
            compare(page.campaignResultMessage,
                    "مخاطب در فهرست مخاطبان کمپین ذخیره شد؛ برای ارسال، آن را در کمپین موردنظر انتخاب کنید.")
        else
            compare(page.campaignResultMessage, "نام و حداقل یکی از شماره یا شناسه گفتگو لازم است.")
    }

    function test_failedReadShowsAnError() {
        const id = connectedAccount("broken list")
        Inbox.storeChats(id, [{ guid: "u0keep", title: "Kept", text: "k", time: now() }])
        openPage()
        tryCompare(page, "selectedChatId", "u0keep")
        verify(Inbox.sql("ALTER TABLE personal_conversations RENAME TO personal_conversations_away"))
        page.refreshInbox()
        verify(Inbox.sql("ALTER TABLE personal_conversations_away RENAME TO personal_conversations"))
        verify(page.conversationReadError !== "")
        compare(chatIds(page.conversationRows), ["u0keep"], "what was shown stays")

        // After a switch the failure is named in place of the list.
        const other = connectedAccount("broken other")
        tryCompare(page, "inboxAccountId", other)
        tryVerify(function() { return !page.refreshPending })
        verify(Inbox.sql("ALTER TABLE personal_conversations RENAME TO personal_conversations_away"))
        page.refreshInbox()
        verify(Inbox.sql("ALTER TABLE personal_conversations_away RENAME TO personal_conversations"))
        compare(page.conversationRows.length, 0)
        const empty = findNamed(page, "conversationEmptyText")
        tryVerify(function() { return empty.visible })
        verify(empty.text.indexOf("خواندن گفتگوها از پایگاه داده ناموفق بود: ") === 0, empty.text)
        page.refreshInbox()
        compare(page.conversationReadError, "")
    }
}
