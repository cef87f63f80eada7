import QtQuick
import Korvane

// What the inbox's message components need of the page core, in its simplest form: the page's
// own state object with the values the tests set, the presentation functions, and records of the
// page functions called and of the media requests (the page's media functions are replaced by
// simple ones).
InboxMediaState {
    id: page

    width: 900
    height: 700

    inboxAccountId: InboxBackEnd.accountId
    inboxConnected: true
    selectedChatId: "u0chat"
    remoteMyGuid: "u0me"
    messageRows: []
    conversationRows: []
    remoteUserProfiles: ({})
    remoteChats: []
    chatFilter: "all"
    inboxUnreadCount: -1
    inboxAccountStatus: ""
    remoteAvatars: ({})
    avatarPending: ({})
    mediaPreviewPaths: ({})
    mediaFullPaths: ({})
    mediaPreviewPending: ({})
    mediaFullPending: ({})
    mediaPreviewUnavailable: ({})
    mediaFullUnavailable: ({})
    mediaPreviewQueue: []
    mediaPreviewActiveCount: 0
    resourceLoading: false
    resourceLoadingMessage: ""
    resourceTitle: ""
    resourcePopupVisible: false
    messageList: list

    // The composer's state, which the page keeps.
    composeText: ""
    draftByChat: ({})
    replyToMessage: null
    messageSendLoading: false
    emojiPickerVisible: false
    emojiSearchText: ""
    quickEmojiList: [
        "😀", "😃", "😄", "😁", "😆", "😅", "😂", "🤣", "😊", "🙂",
        "😉", "😍", "🥰", "😘", "😎", "🤔", "😢", "😭", "😡", "😮",
        "❤️", "🧡", "💛", "💚", "💙", "💜", "🖤", "🤍", "👍", "👎",
        "👏", "🙏", "🤝", "💯", "🔥", "🎉", "✅", "🌹", "✨", "💬"
    ]
    composerAdvancedOpen: false
    mediaDropActive: false
    mediaQueue: []
    mediaPath: ""
    mediaType: "document"
    mediaCaption: ""
    mediaSendLoading: false

    // The chat actions' and the search's state, which the page keeps.
    chatInfoVisible: false
    pendingConversationRemovalId: ""
    pendingConversationRemovalTitle: ""
    searchText: ""
    searchScope: "chat"
    searchRows: []
    searchLoading: false

    // The message actions', the selection's and the contacts' state, which the page keeps.
    contextMessage: null
    messageActionStatus: ""
    pendingUnknownMessage: ({})
    pendingUnknownChatId: ""
    messageSelectMode: false
    selectedMessageIds: ({})
    selectedForwardMessageIds: []
    remoteContacts: []
    contactsLoading: false
    campaignContactName: ""
    campaignContactPhone: ""
    campaignContactChatId: ""
    campaignTags: "personal_rubika"
    campaignResultMessage: ""

    // The media viewer's and the save's state, which the page keeps.
    mediaGalleryFilter: "all"
    mediaViewerKind: "image"
    mediaViewerSource: ""
    mediaViewerTitle: ""
    mediaViewerScale: 1.0
    pendingMediaViewerFileId: ""
    pendingDownloadFileId: ""
    pendingDownloadMediaJson: ""

    // The group member list and its status, which the page keeps.
    remoteGroupMembers: []
    groupMembersStatus: ""
    // Calls of page functions, "name:argument" each.
    property var calls: []
    function record(entry) { calls = calls.concat([entry]) }

    function faNumber(value) { return PersianDigits.toPersianDigits(value) }
    function messageTimeText(value) { return value ? "۱۲:۳۰" : "" }
    function messageSenderTitle(row) {
        if (row && row.direction === "outgoing")
            return "شما"
        return row && row.sender_name ? row.sender_name : "فرستنده"
    }
    function messageTypeLabel(type) {
        const t = String(type || "").toLowerCase()
        if (t.indexOf("photo") >= 0 || t.indexOf("image") >= 0) return "تصویر"
        if (t.indexOf("video") >= 0) return "ویدئو"
        if (t.indexOf("file") >= 0 || t.indexOf("document") >= 0) return "فایل"
        return "پیام"
    }
    function media(row) {
        try { return row && row.media_json ? JSON.parse(row.media_json) : {} } catch (e) { return {} }
    }
    function mediaFileId(row) { return media(row).file_id || "" }
    function mediaFileName(row) { return media(row).file_name || "" }
    function mediaMime(row) { return String(media(row).mime || "").toLowerCase() }
    function mediaIsImage(row) { return mediaMime(row).indexOf("image/") === 0 }
    function messageImageSource(row) {
        const id = mediaFileId(row)
        if (mediaIsImage(row) && mediaFullPaths[id]) return "file://" + mediaFullPaths[id]
        if (mediaIsImage(row) && mediaPreviewPaths[id]) return "file://" + mediaPreviewPaths[id]
        return media(row).thumb || ""
    }
    function mediaValue(value, keys) {
        for (let i = 0; i < keys.length; ++i)
            if (value && value[keys[i]]) return String(value[keys[i]])
        return ""
    }
    function enqueueMediaPreview(row, force) { record("enqueueMediaPreview:" + mediaFileId(row) + ":" + force) }
    function avatarSource(value) { return value ? String(value) : "" }
    function rowFlag(row, names) {
        for (let i = 0; i < names.length; ++i) {
            const v = row ? row[names[i]] : undefined
            if (v === true || v === 1 || String(v).toLowerCase() === "true")
                return true
        }
        return false
    }
    function selectedConversationTitle() { return selectedChatRow().title || "گفتگو" }
    function selectedConversationUsername() { const u = selectedChatRow().username; return u ? "@" + u : "" }
    onMediaGalleryRequested: function(filter) { record("openMediaGallery:" + filter) }
    function selectedChatRow() {
        for (let i = 0; i < conversationRows.length; ++i)
            if (conversationRows[i].chat_id === selectedChatId)
                return conversationRows[i]
        return {}
    }
    function selectConversation(chatId) {
        record("selectConversation:" + chatId)
        selectedChatId = chatId
    }
    // The components' requests, answered as the page's layers answer them.
    onInboxRefreshRequested: refreshInbox()
    onConversationRequested: function(chatId) { selectConversation(chatId) }
    onConversationPreviewRequested: function(chatId) { refreshConversationPreview(chatId) }
    function refreshInbox() { record("refreshInbox") }
    function scheduleRefresh() { record("scheduleRefresh") }
    function refreshConversationPreview(chatId) { record("refreshConversationPreview:" + chatId) }
    onMessageMediaOpenRequested: function(row) { record("openMessageMedia:" + row.message_id) }
    onMediaDownloadIntoChatRequested: function(row) { record("downloadMediaIntoChat:" + row.message_id) }
    onMediaSaveRequested: function(row) { record("prepareMediaDownload:" + row.message_id) }
    onCachedMediaOpenRequested: function(row) { record("openCachedMediaExternally:" + row.message_id) }

    ListView {
        id: list
        anchors.fill: parent
        model: page.messageRows
        delegate: Item { width: 10; height: 10 }
    }
}
