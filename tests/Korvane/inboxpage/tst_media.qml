import QtQuick
import QtTest
import Korvane

// Avatars and media files fetched one request at a time through the registry: the warm-up,
// cached pictures that are never asked for, answers without a picture, failures that mark a
// chat or a file unavailable, and a queue that asks for each file once.
InboxPageCase {
    name: "InboxMedia"

    property int account: 0

    function openAccount() {
        if (account === 0) {
            account = connectedAccount("media")
            const t = now()
            Inbox.storeChats(account, [{ guid: "u0av1", title: "Av one", text: "a", time: t },
                                       { guid: "u0av2", title: "Av two", text: "b", time: t - 10 },
                                       { guid: "u0av3", title: "Av three", text: "c", time: t - 20 }])
        }
        verify(Inbox.selectAccount(account))
        openPage()
        tryCompare(page, "selectedChatId", "u0av1")
    }

    function avatarRequests() { return Inbox.commandCount("get_avatar") }
    function mediaRequests() { return Inbox.commandCount("download_media") }

    function imageRow(fileId) {
        return { message_id: "m-" + fileId, message_type: "Image",
                 media_json: JSON.stringify({ file_inline: { file_id: fileId, access_hash_rec: "h", dc_id: 1,
                                                             mime: "image/jpeg" } }) }
    }

    // Waits until every request the registry wrote so far has reached the bridge: they arrive in
    // the order they were written, so a marker written now comes after all of them. Its answer
    // frees its slot again.
    function settleAvatarRequests() {
        verify(Accounts.requestPersonalAvatar(account, "u0avmark"))
        tryVerify(function() { return Inbox.lastCommand("get_avatar").chatId === "u0avmark" }, 20000)
        Inbox.feed("avatar_result", account, { chatId: "u0avmark", avatar: "" })
    }

    function test_avatarWarmUpOneAtATime() {
        openAccount()
        // Opening the conversation asked for its picture already, and that request reaches the
        // bridge at the program's own pace: it is let in and answered first, so that the
        // warm-up starts with nothing in flight and only its own requests are counted.
        verify(page.avatarPending["u0av1"] === true, "the open conversation's picture is asked for")
        settleAvatarRequests()
        Inbox.feed("avatar_result", account, { chatId: "u0av1", avatar: "" })
        compare(page.avatarActiveCount, 0)
        page.remoteMyGuid = "u0av2"
        page.remoteChats = [{ guid: "u0av1" }, { guid: "u0av2" }, { guid: "u0av3" }]
        const before = avatarRequests()
        page.requestConversationAvatars()
        // The open conversation and the first two chats of the list, the own account left out.
        compare(page.avatarActiveCount, 1)
        compare(page.avatarQueue, [])
        compare(Object.keys(page.avatarPending).sort(), ["u0av1"])
        tryVerify(function() { return avatarRequests() === before + 1 }, 5000)
        compare(Inbox.lastCommand("get_avatar").chatId, "u0av1")

        // An answer without a picture frees the slot without marking the chat.
        Inbox.feed("avatar_result", account, { chatId: "u0av1", avatar: "" })
        compare(page.avatarActiveCount, 0)
        verify(page.avatarUnavailable["u0av1"] !== true)
        page.enqueueAvatar("u0av3")
        tryVerify(function() { return avatarRequests() === before + 2 }, 5000)
        Inbox.feed("request_error", account, { request: "avatar", chatId: "u0av3", message: "gone" })
        verify(page.avatarUnavailable["u0av3"] === true)
        compare(page.avatarActiveCount, 0)
        page.enqueueAvatar("u0av3")
        compare(page.avatarActiveCount, 0, "an unavailable chat is not asked for again")
        page.remoteMyGuid = ""
    }

    function test_cachedThumbnailsAreNeverAskedFor() {
        openAccount()
        const rows = page.conversationRows.slice()
        rows[1].avatar_thumbnail = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"
        page.conversationRows = rows
        compare(page.avatarSource(rows[1].avatar_thumbnail), "data:image/jpeg;base64,QUJDREVGR0hJSktMTU5PUFFSU1RVVldY")
        page.avatarQueue = []
        page.avatarActiveCount = 0
        page.remoteAvatars = ({ "u0av2": "data:image/png;base64,AAAA" })
        verify(page.hasCachedAvatar("u0av2"))
        page.enqueueAvatar("u0av2")
        compare(page.avatarPending["u0av2"], undefined)
    }

    function test_mediaQueueAsksForEachFileOnce() {
        openAccount()
        page.resetMediaState()
        const before = mediaRequests()
        page.enqueueMediaPreview(imageRow("f-a"), false)
        page.enqueueMediaPreview(imageRow("f-a"), false)
        // Two delegates of one picture while another holds the slot.
        page.enqueueMediaPreview(imageRow("f-b"), false)
        page.enqueueMediaPreview(imageRow("f-b"), false)
        page.enqueueMediaPreview({ message_id: "t", message_type: "Text", media_json: "" }, false)
        compare(page.mediaPreviewActiveCount, 1)
        verify(page.mediaPreviewPending["f-a"] === true)
        compare(page.mediaPreviewQueue.length, 2, "queued twice, asked for once")
        tryVerify(function() { return mediaRequests() === before + 1 }, 5000)
        compare(Inbox.lastCommand("download_media").target, "f-a")
        compare(Inbox.lastCommand("download_media").action, "preview")

        Inbox.feed("media_download_error", account, { fileId: "f-a", action: "preview", message: "x" })
        verify(page.mediaPreviewUnavailable["f-a"] === true)
        verify(page.mediaPreviewPending["f-a"] === undefined)
        verify(page.mediaPreviewPending["f-b"] === true, "the next file takes the slot")
        tryVerify(function() { return mediaRequests() === before + 2 }, 5000)
        compare(Inbox.lastCommand("download_media").target, "f-b")

        Inbox.feed("media_download_error", account, { fileId: "f-b", action: "preview", message: "x" })
        verify(page.mediaPreviewUnavailable["f-b"] === true)
        compare(page.mediaPreviewQueue.length, 0, "the repeat is skipped")
        compare(page.mediaPreviewActiveCount, 0)
        compare(mediaRequests(), before + 2)
        page.enqueueMediaPreview(imageRow("f-a"), false)
        compare(page.mediaPreviewQueue.length, 0, "a failed thumbnail is not asked for again")

        // The bubble's download clears the full-size failure and asks again.
        page.resetMediaState()
        page.mediaFullUnavailable = ({ "f-c": true })
        page.downloadMediaIntoChat(imageRow("f-c"))
        verify(page.mediaFullPending["f-c"] === true)
        tryVerify(function() { return Inbox.lastCommand("download_media").target === "f-c" }, 5000)
        compare(Inbox.lastCommand("download_media").action, "full_preview")
        page.resetMediaState()
    }

    function test_openingMedia() {
        openAccount()
        page.resetMediaState()
        page.mediaFullPaths = ({ "f-v": "/cache/v.mp4" })
        const video = { message_id: "v", message_type: "Video", media_json: JSON.stringify({ file_id: "f-v", file_name: "clip.mp4" }) }
        page.openMessageMedia(video)
        compare(page.mediaViewerKind, "video")
        compare(page.mediaViewerTitle, "clip.mp4")
        compare(page.mediaViewerSource, "file:///cache/v.mp4")
        compare(page.pendingMediaViewerFileId, "f-v")
        const file = { message_id: "d", message_type: "File", media_json: JSON.stringify({ file_id: "f-d" }) }
        page.openMessageMedia(file)
        compare(page.pendingDownloadFileId, "f-d")
        verify(page.openCachedMediaExternally(video))
        verify(!page.openCachedMediaExternally(file))
        page.resetMediaState()
    }

    function test_messageWithMediaInTheList() {
        openAccount()
        page.resetMediaState()
        Inbox.storeMessage(account, "u0av1", "pic-1", "", now())
        verify(Inbox.sql("UPDATE personal_messages SET message_type='Image', media_json='"
                         + imageRow("f-pic").media_json + "' WHERE message_id='pic-1'"))
        page.reloadOpenConversation()
        const list = findNamed(page, "messageList")
        tryVerify(function() { return findNamed(list, "messageEntry_pic-1") !== null })
        const entry = findNamed(list, "messageEntry_pic-1")
        verify(findNamed(entry, "bubbleMedia").visible)
        // The entry asked for its thumbnail when it was made.
        verify(page.mediaPreviewPending["f-pic"] === true)
        const save = findNamed(entry, "bubbleSaveMedia")
        verify(save.visible)
        mouseClick(save)
        compare(page.pendingDownloadFileId, "f-pic")
        page.resetMediaState()
    }
}
