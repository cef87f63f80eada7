import QtQuick
import QtQuick.Controls
import Korvane

// What the operator does with the selected conversation: mark it read, pin, archive, mute for
// a while, hide it from the inbox, and search its messages or those of every stored
// conversation. Flags change when the service confirms; a timed mute shows at once.
//
// The state it shows (the information pane's visibility, the conversation waiting for removal,
// the search text, scope, rows and loading flag) is the page's, read and changed through
// `page`. It also uses inboxConnected, inboxAccountId, selectedChatId, chatFilter,
// inboxUnreadCount, messageRows, messageList (a ListView), selectedChatRow(), rowFlag(row,
// names), selectedConversationTitle(), scheduleRefresh(), messageTimeText(value) and the
// resource loading state resourceLoading and resourceLoadingMessage, and asks the page for a
// refresh (inboxRefreshRequested) and a conversation (conversationRequested). When the selected conversation is removed it
// empties selectedChatId and messageRows. A page that dispatches the search answers itself
// (handleAccountEvent) sets listensToAccounts false.
Item {
    id: chat

    required property InboxPageState page
    property bool listensToAccounts: true

    property int searchResultIndex: -1

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string chatId: page && page.selectedChatId ? String(page.selectedChatId) : ""
    readonly property var selectedRow: page && chatId !== "" ? page.selectedChatRow() : ({})

    property alias chatActionsPopup: actionsDialog
    property alias muteDurationPopup: muteDialog
    property alias conversationDeletePopup: deleteDialog
    property alias searchPopup: searchDialog

    // The selected conversation's flags, as the action buttons show them.
    readonly property bool selectedPinned: chatId !== "" && selectedChatIsPinned()
    readonly property bool selectedArchived: chatId !== "" && selectedChatIsArchived()
    readonly property bool selectedMuted: chatId !== "" && selectedChatIsMuted()

    function selectedChatIsPinned() {
        return page.rowFlag(selectedRow, ["pinned", "is_pinned", "isPinned"])
    }

    // Under the archive filter every conversation offers to leave the archive.
    function selectedChatIsArchived() {
        return page.rowFlag(selectedRow, ["archived", "is_archived", "isArchived"]) || page.chatFilter === "archived"
    }

    function selectedChatIsMuted() {
        const until = Number(selectedRow.mute_until) || 0
        if (until > Math.floor(Date.now() / 1000))
            return true
        return page.rowFlag(selectedRow, ["muted", "is_muted", "isMuted"])
    }

    // Runs an action the action buttons ask for (ChatActionButtons.actionChosen).
    function runAction(action) {
        if (action === "seen")
            markChatSeen()
        else if (action === "unmute")
            unmuteSelectedChat()
        else if (action === "muteOptions")
            openMuteOptions()
        else if (action === "search")
            searchDialog.open()
        else if (action === "remove")
            askConversationRemoval()
        else
            applyChatAction(action)
    }

    function markChatSeen() {
        if (accountId <= 0 || chatId === "")
            return
        if (Accounts.markPersonalConversationRead(accountId, chatId)) {
            page.inboxUnreadCount = Accounts.personalUnreadCount(accountId)
            page.scheduleRefresh()
        }
    }

    function applyChatAction(action) {
        if (!connected || accountId <= 0 || chatId === "")
            return
        if (!Accounts.setPersonalChatAction(accountId, chatId, action))
            return
        if (action === "UnArchive")
            page.chatFilter = "all"
        page.inboxRefreshRequested()
    }

    function openMuteOptions() {
        if (chatId !== "")
            muteDialog.open()
    }

    function applyMuteForSeconds(seconds) {
        if (Accounts.setPersonalChatMuteUntil(accountId, chatId, InboxMessages.muteUntil(Date.now(), seconds))) {
            muteDialog.close()
            page.inboxRefreshRequested()
        }
    }

    function unmuteSelectedChat() {
        if (Accounts.setPersonalChatMuteUntil(accountId, chatId, 0))
            page.inboxRefreshRequested()
    }

    function askConversationRemoval() {
        page.pendingConversationRemovalId = chatId
        page.pendingConversationRemovalTitle = page.selectedConversationTitle()
        deleteDialog.open()
    }

    // Hides the conversation in storage only; its messages stay for the local sync.
    function requestConversationRemoval() {
        const id = page.pendingConversationRemovalId.trim()
        if (id === "" || accountId <= 0)
            return
        if (!Accounts.hidePersonalConversation(accountId, id))
            return
        if (id === chatId) {
            page.selectedChatId = ""
            page.messageRows = []
            page.chatInfoVisible = false
        }
        page.pendingConversationRemovalId = ""
        page.pendingConversationRemovalTitle = ""
        deleteDialog.close()
        page.inboxRefreshRequested()
    }

    function searchMessages() {
        const text = page.searchText.trim()
        if (!connected || accountId <= 0 || text === "" || page.searchLoading)
            return
        if (page.searchScope === "chat" && chatId === "")
            return
        // The stored results arrive while the call runs.
        page.searchRows = []
        page.searchLoading = true
        page.resourceLoading = true
        page.resourceLoadingMessage = page.searchScope === "global" ? "در حال جستجوی همه گفتگوها..." : "در حال جستجو در گفتگو..."
        if (page.searchScope === "global")
            Accounts.searchPersonalMessagesGlobal(accountId, text, 100)
        else
            Accounts.searchPersonalChatMessages(accountId, chatId, text)
    }

    function jumpToMessageId(messageId) {
        const id = messageId === undefined || messageId === null ? "" : String(messageId)
        if (id === "")
            return false
        const rows = page.messageRows ? page.messageRows : []
        for (let i = 0; i < rows.length; ++i) {
            if (InboxMessages.messageIdOf(rows[i]) === id) {
                page.messageList.positionViewAtIndex(i, ListView.Center)
                return true
            }
        }
        return false
    }

    function openNextSearchResult(direction) {
        if (page.searchRows.length === 0)
            return
        searchResultIndex = InboxMessages.stepIndex(searchResultIndex, direction, page.searchRows.length)
        jumpToMessageId(page.searchRows[searchResultIndex].message_id)
    }

    function openSearchResult(row) {
        const target = row && row.chat_id ? String(row.chat_id) : chatId
        if (target === "")
            return
        page.conversationRequested(target)
        searchDialog.close()
    }

    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        if (eventType === "search_messages_result") {
            page.searchLoading = false
            page.resourceLoading = false
            const parsed = InboxMessages.parseResult(d)
            const source = parsed !== null ? parsed : d
            const list = InboxMessages.firstArray(source, ["messages", "items", "results"])
            page.searchRows = InboxMessages.mergeSearchRows(page.searchRows, InboxMessages.searchRowsOf(list, false))
            searchResultIndex = -1
            if (!searchDialog.visible)
                searchDialog.open()
            return true
        }
        if (eventType === "search_messages_global_result") {
            page.searchLoading = false
            page.resourceLoading = false
            const rows = InboxMessages.searchRowsOf(InboxMessages.firstArray(d, ["messages", "items", "results"]), true)
            page.searchRows = rows
            searchResultIndex = -1
            if (!searchDialog.visible)
                searchDialog.open()
            return true
        }
        if (eventType === "request_error" && d.request === "search_messages") {
            page.searchLoading = false
            page.resourceLoading = false
            return true
        }
        return false
    }

    Connections {
        target: chat.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === chat.accountId && chat.accountId > 0)
                chat.handleAccountEvent(eventType, payload)
        }
    }

    ChatActionsDialog {
        id: actionsDialog
        pinned: chat.selectedPinned
        archived: chat.selectedArchived
        muted: chat.selectedMuted
        onActionChosen: action => chat.runAction(action)
    }
    MuteDurationDialog {
        id: muteDialog
        onMuteChosen: seconds => chat.applyMuteForSeconds(seconds)
    }
    ConversationDeleteDialog {
        id: deleteDialog
        page: chat.page
        onRemovalConfirmed: chat.requestConversationRemoval()
    }
    MessageSearchDialog {
        id: searchDialog
        page: chat.page
        onSearchRequested: chat.searchMessages()
        onResultChosen: row => chat.openSearchResult(row)
    }
}
