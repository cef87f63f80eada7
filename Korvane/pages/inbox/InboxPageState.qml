import QtQuick
import Korvane

import "/Korvane/utils/PersianDigits.js" as PersianDigits
import "/Korvane/utils/InboxRows.js" as InboxRows

// The state of the personal inbox page. Every list and map is re-read from `Accounts`; none of
// it outlives the page. Lists and maps are replaced by changed copies, never changed in place,
// so that bound views see the change.
Item {
    id: state

    // ---- accounts and loading ----
    property var rows: []
    property var personalAccountIds: []
    property var personalAccountLabels: []
    property int inboxAccountId: 0
    property int lastInboxAccountId: 0
    property string inboxAccountStatus: ""
    property bool inboxConnected: false
    property bool inboxSyncNetworkAvailable: false
    property string currentAccountUsername: ""
    property int inboxUnreadCount: 0
    property bool accountSwitchLoading: false
    property bool inboxInitialLoading: false
    property int loadedChatsAccountId: 0
    property int chatsRequestedAccountId: 0
    property bool profileHydrationLoading: false
    property bool backgroundSyncLoading: false
    property string backgroundSyncMessage: ""
    property bool resourceLoading: false
    property string resourceLoadingMessage: "در حال بارگذاری اطلاعات..."
    property string resourceTitle: ""
    property bool resourcePopupVisible: false
    property var remoteChats: []
    property var remoteUserProfiles: ({})
    property string remoteMyGuid: ""
    property string remoteMyUsername: ""
    property var remoteContacts: []
    property bool contactsLoading: false

    // ---- conversation list ----
    property var conversationRows: []
    property var filteredConversationModel: []
    property string chatSearchText: ""
    property string chatFilter: "all"
    property int conversationOffset: 500
    property bool conversationHasMore: false
    property bool conversationPageLoading: false
    property string pendingConversationRemovalId: ""
    property string pendingConversationRemovalTitle: ""
    property string campaignContactName: ""
    property string campaignContactPhone: ""
    property string campaignContactChatId: ""
    property string campaignTags: "personal_rubika"
    property string campaignResultMessage: ""

    // Why the newest read of the conversation list failed; empty after one that worked. A
    // failed read keeps what is shown and says so, never an empty list.
    property string conversationReadError: ""

    // ---- open conversation and history ----
    property string selectedChatId: ""
    property var messageRows: []
    property int historyPageSize: 30
    property bool historyLoading: false
    property bool historyOlderRequest: false
    property bool historyHasMore: true
    property bool historyInitialPositionPending: false
    property var selectedSyncInfo: ({})
    property int unreadDividerIndex: -1
    property bool chatInfoVisible: false
    property var contextMessage: null
    // Why the newest read of the open conversation failed; empty after one that worked.
    property string messageReadError: ""

    // ---- composer ----
    property string composeText: ""
    property var draftByChat: ({})
    property var replyToMessage: null
    property bool messageSendLoading: false
    property bool mediaSendLoading: false
    property var mediaQueue: []
    property string mediaPath: ""
    property string mediaType: "document"
    property string mediaCaption: ""
    property bool composerAdvancedOpen: false
    property bool mediaDropActive: false
    property bool emojiPickerVisible: false
    property string emojiSearchText: ""
    property var quickEmojiList: InboxRows.quickEmoji.slice()
    property bool messageSelectMode: false
    property var selectedMessageIds: ({})
    property var pendingUnknownMessage: ({})
    property string pendingUnknownChatId: ""

    // ---- search ----
    property string searchText: ""
    property string searchScope: "chat"
    property bool searchLoading: false
    property var searchRows: []

    // ---- avatars and media ----
    property var remoteAvatars: ({})
    property var avatarMemoryCache: ({})
    property var avatarQueue: []
    property var avatarPending: ({})
    property int avatarActiveCount: 0
    property int avatarMaxConcurrent: 1
    property var avatarUnavailable: ({})
    property var mediaPreviewPaths: ({})
    property var mediaFullPaths: ({})
    property var mediaPreviewPending: ({})
    property var mediaFullPending: ({})
    property var mediaPreviewUnavailable: ({})
    property var mediaFullUnavailable: ({})
    property var mediaPreviewQueue: []
    property int mediaPreviewActiveCount: 0
    property int mediaPreviewMaxConcurrent: 1
    property string mediaGalleryFilter: "all"
    property string mediaViewerSource: ""
    property string mediaViewerTitle: ""
    property string mediaViewerKind: "image"
    property real mediaViewerScale: 1.0
    property string pendingMediaViewerFileId: ""
    property string pendingDownloadFileId: ""
    property string pendingDownloadMediaJson: ""

    // ---- shared with the message actions and group administration ----
    property var remoteGroupMembers: []
    property string groupMembersStatus: ""
    property string messageActionStatus: ""
    property var selectedForwardMessageIds: []

    // The message list, mounted by the page document. The inbox's components take the page's
    // state and are held by the page document alone.
    property ListView messageList: null

    // The dialogs and the message list are laid out elsewhere; the logic asks for them here.
    signal scrollToEndRequested()
    signal positionAtTopRequested(int index)
    // The coalescing timer ran out: one refresh for a burst of requests.
    signal refreshDue()
    // What the inbox's components ask of the page; the conversation and history layers answer.
    signal inboxRefreshRequested()
    signal conversationRequested(string chatId)
    signal conversationPreviewRequested(string chatId)

    // A coalesced refresh is due.
    readonly property bool refreshPending: refreshTimer.running

    Timer {
        id: refreshTimer
        interval: 120
        repeat: false
        onTriggered: state.refreshDue()
    }

    // Asks for one refresh 120 ms after the last request.
    function scheduleRefresh() {
        refreshTimer.restart()
    }

    function faNumber(value) {
        return PersianDigits.toPersianDigits(value)
    }

    // A copy of a map with one key set (or removed when value is undefined).
    function withKey(map, key, value) {
        const copy = Object.assign({}, map)
        if (value === undefined)
            delete copy[key]
        else
            copy[key] = value
        return copy
    }

    // The conversation list as shown and the open conversation's messages, as the views list
    // them: each new copy of filteredConversationModel or messageRows changes only the rows that
    // differ, so that a changed row repaints its one delegate and the view keeps its place.
    readonly property KeyedRowModel conversationListModel: KeyedRowModel { keyField: "chat_id" }
    readonly property KeyedRowModel messageListModel: KeyedRowModel { keyField: "message_id" }
    onFilteredConversationModelChanged: conversationListModel.setRows(filteredConversationModel)
    onMessageRowsChanged: messageListModel.setRows(messageRows)

    function updateFilteredConversationModel() {
        filteredConversationModel = InboxRows.filterConversations(conversationRows, chatFilter, chatSearchText)
    }
    onChatFilterChanged: updateFilteredConversationModel()
    onChatSearchTextChanged: updateFilteredConversationModel()
    onConversationRowsChanged: updateFilteredConversationModel()

    function remoteChatOf(chatId) {
        const id = String(chatId)
        for (let i = 0; i < remoteChats.length; ++i) {
            const entry = remoteChats[i]
            if (entry && String(entry.guid || entry.chat_id || "") === id)
                return entry
        }
        return null
    }

    function selectedChatRow() {
        for (let i = 0; i < conversationRows.length; ++i) {
            if (conversationRows[i] && String(conversationRows[i].chat_id) === selectedChatId)
                return conversationRows[i]
        }
        return ({})
    }

    function selectedConversationTitle() {
        const id = selectedChatId
        if (id === "")
            return "یک مکالمه را انتخاب کنید"
        const remote = remoteChatOf(id)
        const remoteTitle = remote ? InboxRows.text(remote.title) : ""
        if (remoteTitle !== "" && remoteTitle !== id)
            return remoteTitle
        const rowTitle = InboxRows.text(selectedChatRow().title)
        if (rowTitle !== "" && rowTitle !== id)
            return rowTitle
        const profile = remoteUserProfiles[id]
        if (profile) {
            const name = InboxRows.profileFullName(profile)
            if (name !== "")
                return name
            const display = InboxRows.trimmed(profile.display_name)
            if (display !== "")
                return display
            const handle = InboxRows.withAt(profile.username)
            if (handle !== "")
                return handle
        }
        return InboxRows.loadingTitle
    }

    function selectedConversationUsername() {
        const id = selectedChatId
        if (id === "")
            return ""
        const names = ["username", "user_name", "userName"]
        if (id === remoteMyGuid && remoteMyUsername !== "")
            return InboxRows.withAt(remoteMyUsername)
        const fromProfile = InboxRows.firstText(remoteUserProfiles[id], names)
        if (fromProfile !== "")
            return InboxRows.withAt(fromProfile)
        if (id === remoteMyGuid && currentAccountUsername !== "")
            return InboxRows.withAt(currentAccountUsername)
        const fromRow = InboxRows.firstText(selectedChatRow(), names)
        if (fromRow !== "")
            return InboxRows.withAt(fromRow)
        for (let i = 0; i < remoteChats.length; ++i) {
            const entry = remoteChats[i]
            if (!entry || String(entry.guid || entry.chat_id || "") !== id)
                continue
            const name = InboxRows.firstText(entry, names)
            if (name !== "")
                return InboxRows.withAt(name)
        }
        return ""
    }

    // ---- presentation of rows ----

    function rowFlag(row, names) { return InboxRows.rowFlag(row, names) }
    function messageTimeText(value) { return InboxRows.messageTimeText(value) }
    function messageTypeLabel(value) { return InboxRows.messageTypeLabel(value) }

    function messageSenderTitle(message) {
        if (!message)
            return "فرستنده"
        if (InboxRows.text(message.direction) === "outgoing")
            return "شما"
        const sender = InboxRows.text(message.sender_id)
        if (sender === "")
            return "فرستنده"
        const name = InboxRows.trimmed(message.sender_name)
        if (name !== "")
            return name
        const profile = remoteUserProfiles[sender]
        if (profile) {
            const full = InboxRows.profileFullName(profile)
            if (full !== "")
                return full
            const display = InboxRows.trimmed(profile.display_name)
            if (display !== "")
                return display
            const handle = InboxRows.withAt(profile.username)
            if (handle !== "")
                return handle
        }
        for (let i = 0; i < remoteGroupMembers.length; ++i) {
            const member = remoteGroupMembers[i]
            if (member && InboxRows.text(member.guid) === sender && InboxRows.trimmed(member.title) !== "")
                return InboxRows.trimmed(member.title)
        }
        if (sender === selectedChatId)
            return selectedConversationTitle()
        // Nothing more is on its way for this sender: the group's members are read only for
        // its administration.
        return InboxRows.senderById(sender)
    }
}
