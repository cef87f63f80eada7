import QtQuick
import Korvane

// What the inbox's message components need of the page core, in its simplest form: the page
// state the tests set, the presentation functions, and records of the page functions called.
Item {
    id: page

    width: 900
    height: 700

    property int inboxAccountId: InboxBackEnd.accountId
    property bool inboxConnected: true
    property string selectedChatId: "u0chat"
    property string remoteMyGuid: "u0me"
    property var messageRows: []
    property var conversationRows: []
    property var remoteUserProfiles: ({})
    property var remoteChats: []
    property string chatFilter: "all"
    property int inboxUnreadCount: -1
    property string inboxAccountStatus: ""
    property var remoteAvatars: ({})
    property var avatarPending: ({})
    property var mediaPreviewPaths: ({})
    property var mediaFullPaths: ({})
    property var mediaPreviewPending: ({})
    property var mediaFullPending: ({})
    property var mediaPreviewUnavailable: ({})
    property var mediaFullUnavailable: ({})
    property var mediaPreviewQueue: []
    property int mediaPreviewActiveCount: 0
    property bool resourceLoading: false
    property string resourceLoadingMessage: ""
    property string resourceTitle: ""
    property bool resourcePopupVisible: false
    property alias messageList: list

    // The composer's state, which the page keeps.
    property string composeText: ""
    property var draftByChat: ({})
    property var replyToMessage: null
    property bool messageSendLoading: false
    property bool emojiPickerVisible: false
    property string emojiSearchText: ""
    property var quickEmojiList: [
        "😀", "😃", "😄", "😁", "😆", "😅", "😂", "🤣", "😊", "🙂",
        "😉", "😍", "🥰", "😘", "😎", "🤔", "😢", "😭", "😡", "😮",
        "❤️", "🧡", "💛", "💚", "💙", "💜", "🖤", "🤍", "👍", "👎",
        "👏", "🙏", "🤝", "💯", "🔥", "🎉", "✅", "🌹", "✨", "💬"
    ]
    property bool composerAdvancedOpen: false
    property bool mediaDropActive: false
    property var mediaQueue: []
    property string mediaPath: ""
    property string mediaType: "document"
    property string mediaCaption: ""
    property bool mediaSendLoading: false

    // The chat actions' and the search's state, which the page keeps.
    property bool chatInfoVisible: false
    property string pendingConversationRemovalId: ""
    property string pendingConversationRemovalTitle: ""
    property string searchText: ""
    property string searchScope: "chat"
    property var searchRows: []
    property bool searchLoading: false

    // The message actions', the selection's and the contacts' state, which the page keeps.
    property var contextMessage: null
    property string messageActionStatus: ""
    property var pendingUnknownMessage: ({})
    property string pendingUnknownChatId: ""
    property bool messageSelectMode: false
    property var selectedMessageIds: ({})
    property var selectedForwardMessageIds: []
    property var remoteContacts: []
    property bool contactsLoading: false
    property string campaignContactName: ""
    property string campaignContactPhone: ""
    property string campaignContactChatId: ""
    property string campaignTags: "personal_rubika"
    property string campaignResultMessage: ""

    // The media viewer's and the save's state, which the page keeps.
    property string mediaGalleryFilter: "all"
    property string mediaViewerKind: "image"
    property string mediaViewerSource: ""
    property string mediaViewerTitle: ""
    property real mediaViewerScale: 1.0
    property string pendingMediaViewerFileId: ""
    property string pendingDownloadFileId: ""
    property string pendingDownloadMediaJson: ""

    // The group member list and its status, which the page keeps.
    property var remoteGroupMembers: []
    property string groupMembersStatus: ""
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
    function openMediaGallery(filter) { record("openMediaGallery:" + filter) }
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
    function refreshInbox() { record("refreshInbox") }
    function scheduleRefresh() { record("scheduleRefresh") }
    function refreshConversationPreview(chatId) { record("refreshConversationPreview:" + chatId) }
    function openMessageMedia(row) { record("openMessageMedia:" + row.message_id) }
    function downloadMediaIntoChat(row) { record("downloadMediaIntoChat:" + row.message_id) }
    function prepareMediaDownload(row) { record("prepareMediaDownload:" + row.message_id) }
    function openCachedMediaExternally(row) { record("openCachedMediaExternally:" + row.message_id); return true }

    ListView {
        id: list
        anchors.fill: parent
        model: page.messageRows
        delegate: Item { width: 10; height: 10 }
    }
}
