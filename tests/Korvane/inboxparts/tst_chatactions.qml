import QtQuick
import QtQuick.Layouts
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage; anchors.fill: parent }
    ChatActions { id: chatActions; page: inboxPage; anchors.fill: parent }
    RowLayout {
        anchors.fill: parent
        Item { Layout.fillWidth: true }
        ChatInfoPane { id: infoPane; page: inboxPage; chat: chatActions }
    }

    TestCase {
        name: "ChatActions"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.chatFilter = "all"
            inboxPage.conversationRows = [{ chat_id: "u0chat", title: "Sara", username: "sara" }]
            inboxPage.calls = []
            inboxPage.resourceLoading = false
            inboxPage.searchRows = []
            inboxPage.searchLoading = false
            inboxPage.searchText = ""
            inboxPage.searchScope = "chat"
            inboxPage.chatInfoVisible = false
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            for (const popup of [chatActions.chatActionsPopup, chatActions.muteDurationPopup,
                                 chatActions.conversationDeletePopup, chatActions.searchPopup]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
        }

        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function nowSecs() { return Math.floor(Date.now() / 1000) }

        function test_labelsFollowTheFlags_data() {
            return [
                { tag: "plain", row: {}, filter: "all", pin: "سنجاق گفتگو", archive: "بایگانی گفتگو", mute: "بی\u200cصدا کردن" },
                { tag: "pinned, archived, muted", row: { is_pinned: 1, is_archived: "TRUE", is_muted: true }, filter: "all",
                  pin: "برداشتن سنجاق", archive: "خارج کردن از بایگانی", mute: "فعال کردن صدا" },
                { tag: "archive filter", row: {}, filter: "archived", pin: "سنجاق گفتگو", archive: "خارج کردن از بایگانی",
                  mute: "بی\u200cصدا کردن" },
                { tag: "mute ended but flag still set", row: { is_muted: 1, mute_until: 1000 }, filter: "all",
                  pin: "سنجاق گفتگو", archive: "بایگانی گفتگو", mute: "فعال کردن صدا" },
                { tag: "mute ahead without flag", row: { is_muted: 0, mute_until: 4102444800 }, filter: "all",
                  pin: "سنجاق گفتگو", archive: "بایگانی گفتگو", mute: "فعال کردن صدا" }
            ]
        }

        function test_labelsFollowTheFlags(data) {
            const row = Object.assign({ chat_id: "u0chat", title: "Sara" }, data.row)
            inboxPage.conversationRows = [row]
            inboxPage.chatFilter = data.filter
            inboxPage.chatInfoVisible = true
            const actions = findChild(infoPane, "paneActions")
            compare(findChild(actions, "chatPin").text, data.pin)
            compare(findChild(actions, "chatArchive").text, data.archive)
            compare(findChild(actions, "chatMute").text, data.mute)
        }

        function itemsWithText(item, text) {
            let found = []
            if (item.text === text)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(itemsWithText(item.children[i], text))
            return found
        }

        // The actions dialog names itself in its header, beside its icon, and its body holds
        // only the actions: a heading in the body left the header an empty strip above it.
        function test_actionsDialogNamesItselfInItsHeader() {
            const popup = chatActions.chatActionsPopup
            popup.open()
            tryCompare(popup, "opened", true)
            const title = findChild(popup.header, "dialogTitle")
            compare(title.text, "عملیات گفتگو")
            verify(title.visible)
            verify(findChild(popup.header, "dialogIconDisc").visible)
            compare(itemsWithText(popup.contentItem, "عملیات گفتگو").length, 0)
        }

        // Pinning changes nothing stored until the service confirms.
        function test_pinWaitsForTheService() {
            InboxBackEnd.storeMessage("u0chat", "c1", "سلام")
            chatActions.applyChatAction("Pin")
            const sent = commandsNamed("chat_action")
            compare(sent.length, 1)
            compare(sent[0].action, "Pin")
            compare(sent[0].target, "u0chat")
            verify(inboxPage.calls.indexOf("refreshInbox") >= 0)
            compare(InboxBackEnd.sqlValue("SELECT is_pinned FROM personal_conversations WHERE chat_id='u0chat'"), 0)
            InboxBackEnd.feed("chat_action_result", { target: "u0chat", action: "Pin", requestId: sent[0].requestId })
            compare(InboxBackEnd.sqlValue("SELECT is_pinned FROM personal_conversations WHERE chat_id='u0chat'"), 1)
        }

        function test_unarchiveLeavesTheArchiveFilter() {
            inboxPage.chatFilter = "archived"
            chatActions.applyChatAction("UnArchive")
            compare(commandsNamed("chat_action")[0].action, "UnArchive")
            compare(inboxPage.chatFilter, "all")
            inboxPage.inboxConnected = false
            chatActions.applyChatAction("Archive")
            compare(commandsNamed("chat_action").length, 0)
        }

        function test_markReadWorksWithoutAConnection() {
            InboxBackEnd.storeMessage("u0chat", "c2", "نخوانده")
            compare(InboxBackEnd.sqlValue("SELECT is_read FROM personal_messages WHERE message_id='c2'"), 0)
            inboxPage.inboxConnected = false
            chatActions.markChatSeen()
            compare(InboxBackEnd.sqlValue("SELECT is_read FROM personal_messages WHERE message_id='c2'"), 1)
            compare(inboxPage.inboxUnreadCount, Accounts.personalUnreadCount(inboxPage.inboxAccountId))
            verify(inboxPage.calls.indexOf("scheduleRefresh") >= 0)
        }

        function test_timedMute_data() {
            return [
                { tag: "zero is a minute", seconds: 0, expected: 60 },
                { tag: "an hour", seconds: 3600, expected: 3600 },
                { tag: "a year", seconds: 365 * 24 * 3600, expected: 365 * 24 * 3600 }
            ]
        }

        function test_timedMute(data) {
            InboxBackEnd.storeMessage("u0chat", "c3", "صدا")
            chatActions.openMuteOptions()
            tryCompare(chatActions.muteDurationPopup, "opened", true)
            const before = nowSecs()
            chatActions.applyMuteForSeconds(data.seconds)
            const until = InboxBackEnd.sqlValue("SELECT mute_until FROM personal_conversations WHERE chat_id='u0chat'")
            verify(until >= before + data.expected && until <= nowSecs() + data.expected, String(until))
            compare(InboxBackEnd.sqlValue("SELECT is_muted FROM personal_conversations WHERE chat_id='u0chat'"), 1)
            compare(commandsNamed("chat_action")[0].action, "Mute")
            tryCompare(chatActions.muteDurationPopup, "visible", false)
            chatActions.unmuteSelectedChat()
            compare(InboxBackEnd.sqlValue("SELECT mute_until FROM personal_conversations WHERE chat_id='u0chat'"), 0)
            compare(commandsNamed("chat_action")[0].action, "Unmute")
        }

        function test_muteThatCannotBeSentKeepsTheDialog() {
            chatActions.openMuteOptions()
            tryCompare(chatActions.muteDurationPopup, "opened", true)
            InboxBackEnd.setWritesFail(true)
            mouseClick(findChild(chatActions.muteDurationPopup.contentItem, "muteHour"))
            verify(chatActions.muteDurationPopup.visible)
        }

        function test_untilTomorrowMorning_data() {
            return [
                { tag: "half past eleven at night", hour: 23, minute: 30, seconds: 8.5 * 3600 },
                { tag: "half past midnight", hour: 0, minute: 30, seconds: 31.5 * 3600 },
                { tag: "just before eight", hour: 7, minute: 59, seconds: 24 * 3600 + 60 }
            ]
        }

        function test_untilTomorrowMorning(data) {
            const now = new Date(2026, 2, 10, data.hour, data.minute, 0)
            compare(InboxMessages.secondsUntilTomorrowMorning(now), data.seconds)
        }

        // Removal hides the conversation in storage only and works without a connection.
        function test_removalOfTheSelectedConversation() {
            InboxBackEnd.storeChat("u0gone", "رفتنی")
            InboxBackEnd.storeMessage("u0gone", "c4", "خداحافظ")
            inboxPage.conversationRows = [{ chat_id: "u0gone", title: "رفتنی" }]
            inboxPage.selectedChatId = "u0gone"
            inboxPage.messageRows = [{ message_id: "c4" }]
            inboxPage.inboxConnected = false
            inboxPage.chatInfoVisible = true
            mouseClick(findChild(findChild(infoPane, "paneActions"), "chatRemove"))
            const dialog = chatActions.conversationDeletePopup
            tryCompare(dialog, "opened", true)
            compare(inboxPage.pendingConversationRemovalTitle, "رفتنی")
            verify(findChild(dialog.contentItem, "removalText").text.indexOf("«رفتنی»") >= 0)
            mouseClick(findChild(dialog.contentItem, "removalConfirm"))
            compare(InboxBackEnd.sqlValue("SELECT is_hidden FROM personal_conversations WHERE chat_id='u0gone'"), 1)
            compare(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_messages WHERE remote_chat_id='u0gone'"), 1)
            compare(inboxPage.selectedChatId, "")
            compare(inboxPage.messageRows.length, 0)
            verify(!inboxPage.chatInfoVisible)
            verify(!infoPane.visible)
            compare(inboxPage.pendingConversationRemovalId, "")
            tryCompare(dialog, "visible", false)
            verify(Accounts.personalConversations(inboxPage.inboxAccountId, 500, 0)
                   .every(function(c) { return c.chat_id !== "u0gone" }))
        }

        function test_searchIsRefusedWithout_data() {
            return [
                { tag: "a text", text: "   ", scope: "chat", chat: "u0chat", connected: true },
                { tag: "a chat", text: "سلام", scope: "chat", chat: "", connected: true },
                { tag: "a connection", text: "سلام", scope: "global", chat: "u0chat", connected: false }
            ]
        }

        function test_searchIsRefusedWithout(data) {
            inboxPage.searchText = data.text
            inboxPage.searchScope = data.scope
            inboxPage.selectedChatId = data.chat
            inboxPage.inboxConnected = data.connected
            chatActions.searchMessages()
            verify(!inboxPage.searchLoading)
            verify(!inboxPage.resourceLoading)
            compare(commandsNamed("search_messages").length, 0)
            verify(!chatActions.searchPopup.visible)
        }

        // Stored results show at once; the service's answer merges in without repeats, newest
        // first.
        function test_chatSearchMergesStoredAndServiceResults() {
            InboxBackEnd.storeMessage("u0chat", "s1", "قیمت محصول")
            inboxPage.searchText = " قیمت "
            chatActions.searchMessages()
            verify(!inboxPage.searchLoading)
            tryCompare(chatActions.searchPopup, "opened", true)
            compare(inboxPage.searchRows.map(function(r) { return r.message_id }), ["s1"])
            const service = commandsNamed("search_messages")
            compare(service.length, 1)
            compare(service[0].searchText, "قیمت")
            const answer = { messages: [{ message_id: "s1", text: "قیمت محصول", time: 1 },
                                        { message_id: "s0", text: "قیمت قدیم", author_title: "Ali", time: 10 },
                                        { text: "بی شناسه", time: 4102444800 }] }
            InboxBackEnd.feed("search_messages_result", { resultJson: JSON.stringify(answer) })
            compare(inboxPage.searchRows.map(function(r) { return r.message_id }), ["", "s1", "s0"])
            compare(inboxPage.searchRows[2].sender_name, "Ali")
            compare(chatActions.searchResultIndex, -1)
        }

        function test_globalSearchOpensTheFoundConversation() {
            InboxBackEnd.storeMessage("u0far", "s2", "سفارش شماره ۷")
            inboxPage.searchScope = "global"
            inboxPage.searchText = "سفارش"
            chatActions.searchMessages()
            tryCompare(chatActions.searchPopup, "opened", true)
            compare(inboxPage.searchRows.length, 1)
            compare(inboxPage.searchRows[0].chat_id, "u0far")
            compare(commandsNamed("search_messages").length, 0)
            const results = findChild(chatActions.searchPopup.contentItem, "searchResult")
            verify(results.heading.indexOf(" • ") > 0)
            mouseClick(results)
            compare(inboxPage.calls[inboxPage.calls.length - 1], "selectConversation:u0far")
            tryCompare(chatActions.searchPopup, "visible", false)
        }

        function test_serviceSearchErrorEndsLoading() {
            inboxPage.searchLoading = true
            inboxPage.resourceLoading = true
            InboxBackEnd.feed("request_error", { request: "search_messages", message: "boom" })
            verify(!inboxPage.searchLoading)
            verify(!inboxPage.resourceLoading)
        }

        function test_steppingThroughResults_data() {
            return [
                { tag: "forward from the last wraps", index: 2, direction: 1, next: 0 },
                { tag: "back from none goes to the last", index: -1, direction: -1, next: 2 },
                { tag: "forward", index: 0, direction: 1, next: 1 }
            ]
        }

        function test_steppingThroughResults(data) {
            inboxPage.messageRows = [{ message_id: "r0" }, { message_id: "r1" }, { message_id: "r2" }]
            inboxPage.searchRows = [{ message_id: "r0" }, { message_id: "r1" }, { message_id: "r2" }]
            chatActions.searchResultIndex = data.index
            chatActions.openNextSearchResult(data.direction)
            compare(chatActions.searchResultIndex, data.next)
            verify(chatActions.jumpToMessageId("r1"))
            verify(!chatActions.jumpToMessageId("unloaded"))
            verify(!chatActions.jumpToMessageId(""))
        }

        function test_paneShowsTheConversation() {
            verify(!infoPane.visible)
            inboxPage.chatInfoVisible = true
            verify(infoPane.visible)
            compare(findChild(infoPane, "paneTitle").text, "Sara")
            compare(findChild(infoPane, "paneUsername").text, "@sara")
            compare(findChild(infoPane, "paneConnection").text, "متصل")
            inboxPage.inboxConnected = false
            compare(findChild(infoPane, "paneConnection").text, "وضعیت: نامشخص")
            inboxPage.inboxAccountStatus = "disconnected"
            compare(findChild(infoPane, "paneConnection").text, "وضعیت: disconnected")
            inboxPage.conversationRows = [{ chat_id: "u0chat", title: "Sara", avatar_thumbnail: "data:image/png;base64,AA" }]
            compare(findChild(infoPane, "paneAvatar").source, "data:image/png;base64,AA")
            inboxPage.remoteAvatars = { u0chat: "file:///tmp/a.png" }
            compare(findChild(infoPane, "paneAvatar").source, "file:///tmp/a.png")
            inboxPage.remoteAvatars = ({})
            inboxPage.conversationRows = [{ chat_id: "u0chat", title: "بی نام" }]
            compare(findChild(infoPane, "paneUsername").text, "نام کاربری ثبت نشده")
            mouseClick(findChild(infoPane, "paneFiles"))
            compare(inboxPage.calls, ["openMediaGallery:file"])
            mouseClick(findChild(infoPane, "paneClose"))
            verify(!infoPane.visible)
            inboxPage.inboxConnected = true
        }
    }
}
