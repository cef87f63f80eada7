import QtQuick
import QtTest
import Korvane

// Message search on the stored full-text index and the service's answer, and the events of the
// bridge the page reacts to: the chat list with its profiles, contacts and resource failures.
InboxPageCase {
    name: "InboxSearchAndEvents"

    property int account: 0

    function openChat() {
        if (account === 0) {
            account = connectedAccount("search")
            const t = now()
            Inbox.storeChats(account, [{ guid: "u0search", title: "Search chat", text: "x", time: t },
                                       { guid: "u0other", title: "Other chat", text: "y", time: t - 10 }])
            Inbox.storeMessage(account, "u0search", "s-1", "apple pie", t - 100)
            Inbox.storeMessage(account, "u0search", "s-2", "green apple", t - 50)
            Inbox.storeMessage(account, "u0other", "o-1", "apple juice", t - 70)
        }
        verify(Inbox.selectAccount(account))
        openPage()
        tryCompare(page, "selectedChatId", "u0search")
    }

    function test_conversationSearchMergesTheServiceAnswer() {
        openChat()
        const searches = Inbox.commandCount("search_messages")
        page.searchScope = "chat"
        page.searchText = "  apple "
        page.searchMessages()
        verify(!page.searchLoading, "the local answer came before the call returned")
        tryCompare(page.chatActions.searchPopup, "opened", true, 5000, "the answer shows the search dialog")
        compare(page.searchRows.map(function(r) { return r.message_id }), ["s-2", "s-1"])
        tryVerify(function() { return Inbox.commandCount("search_messages") === searches + 1 }, 5000)

        const t = now()
        Inbox.feed("search_messages_result", account, { chatId: "u0search", resultJson: JSON.stringify({ messages: [
            { message_id: "s-1", text: "apple pie", time: t - 100 },
            { messageId: "s-0", message: "apple tart", time: t - 500 },
            { text: "no id apple", time: t - 10 }] }) })
        compare(page.searchRows.map(function(r) { return r.message_id }), ["", "s-2", "s-1", "s-0"])
        verify(!page.resourceLoading)
        page.openSearchResult(page.searchRows[3])
        compare(page.selectedChatId, "u0search")
    }

    function test_globalSearchNamesTheConversations() {
        openChat()
        page.searchScope = "global"
        page.searchText = "apple"
        page.searchMessages()
        verify(!page.searchLoading)
        verify(!page.resourceLoading)
        const chats = page.searchRows.map(function(r) { return r.chat_id })
        verify(chats.indexOf("u0other") >= 0 && chats.indexOf("u0search") >= 0, JSON.stringify(page.searchRows))
        const other = page.searchRows.filter(function(r) { return r.chat_id === "u0other" })[0]
        compare(other.chat_title, "Other chat")
        page.openSearchResult(other)
        compare(page.selectedChatId, "u0other")
    }

    function test_searchesThatDoNothing_data() {
        return [
            { tag: "blank text", text: "   ", scope: "chat", loading: false },
            { tag: "one under way", text: "apple", scope: "chat", loading: true }
        ]
    }
    function test_searchesThatDoNothing(data) {
        openChat()
        page.searchRows = [{ message_id: "kept" }]
        page.searchLoading = data.loading
        page.searchScope = data.scope
        page.searchText = data.text
        page.searchMessages()
        compare(page.searchRows, [{ message_id: "kept" }])
        Inbox.feed("request_error", account, { request: "search_messages", message: "x" })
        verify(!page.searchLoading)
        compare(page.searchRows, [{ message_id: "kept" }])
    }

    function test_chatListProfilesAndDeltas() {
        const id = connectedAccount("profiles")
        Inbox.storeChats(id, [{ guid: "u0search", title: "Search chat", text: "x", time: now() }])
        openPage()
        tryCompare(page, "selectedChatId", "u0search")
        const answer = function(delta, users, chats) {
            Inbox.feed("chats_result", id, { resultJson: JSON.stringify({ delta: delta, my_guid: "u0me",
                my_username: "me_user", user_abs_objects: users, chats: chats }) })
        }
        answer(false, [{ object_guid: "u0search", first_name: "Sara", last_name: "K", username: "sara" },
                       { object_guid: "u0p2", first_name: "Only", last_name: "Full" }],
               [{ object_guid: "u0search", abs_object: { object_guid: "u0search", title: "Search chat" } }])
        compare(page.remoteMyGuid, "u0me")
        compare(page.remoteUserProfiles["u0search"].first_name, "Sara")
        verify(page.remoteUserProfiles["u0p2"] !== undefined)
        answer(true, [{ object_guid: "u0p3", first_name: "Delta" }], [{ object_guid: "u0new", abs_object: { object_guid: "u0new", title: "New" } }])
        verify(page.remoteUserProfiles["u0p2"] !== undefined, "a delta keeps what it does not name")
        verify(page.remoteUserProfiles["u0p3"] !== undefined)
        compare(page.remoteChats.map(function(c) { return c.guid }), ["u0search", "u0new"])
        answer(false, [{ object_guid: "u0p4", first_name: "Full" }], [])
        verify(page.remoteUserProfiles["u0p2"] === undefined, "a full answer replaces them")
        compare(page.remoteChats, [])
        // The rebuild names the open conversation by its profile.
        answer(false, [{ object_guid: "u0search", first_name: "Sara", last_name: "K", username: "sara" }], [])
        tryCompare(page, "refreshPending", false)
        compare(page.selectedConversationTitle(), "Sara K")
        compare(page.selectedConversationUsername(), "@sara")
    }

    function test_contactsAndResourceFailures() {
        openChat()
        page.requestContacts()
        verify(page.contactsLoading)
        Inbox.feed("contacts_result", account, { resultJson: JSON.stringify({ users: [
            { user_guid: "u0c1", first_name: "Cara", phone: "+98912" }] }) })
        // The contact book page is parsed off the interface thread and passed on after it is stored.
        tryVerify(function() { return !page.contactsLoading }, 5000)
        verify(page.resourcePopupVisible)
        compare(page.resourceTitle, "مخاطبان روبیکا")
        compare(page.remoteContacts.length, 1)
        compare(page.remoteContacts[0].guid, "u0c1")
        compare(page.remoteContacts[0].title, "Cara")

        page.resourcePopupVisible = false
        page.resourceLoading = true
        Inbox.feed("request_error", account, { request: "group_members", message: "no access" })
        verify(!page.resourceLoading)
        compare(page.groupMembersStatus, "دریافت فهرست اعضا ناموفق بود: no access")
        compare(page.resourceTitle, "اعضای گروه")
        verify(page.resourcePopupVisible)
    }

    function test_eventsOfAnotherAccountChangeNothing() {
        openChat()
        const other = Inbox.addAccount("search other")
        page.inboxInitialLoading = true
        Inbox.feed("request_error", other, { request: "chats", message: "x" })
        verify(page.inboxInitialLoading)
        page.inboxInitialLoading = false
    }
}
