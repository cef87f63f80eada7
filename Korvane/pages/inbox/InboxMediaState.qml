import QtQuick
import Korvane

import "/Korvane/utils/InboxMediaRules.js" as MediaRules
import "/Korvane/utils/InboxRows.js" as InboxRows

// Pictures and media of the inbox page: avatars and media files are fetched through `Accounts`
// one request of each kind at a time, and the page remembers what is loaded, pending or
// unavailable.
InboxPageState {
    id: media

    Timer {
        id: avatarWarmupTimer
        objectName: "avatarWarmupTimer"
        interval: 600
        repeat: false
        onTriggered: media.requestConversationAvatars()
    }

    function restartAvatarWarmup() {
        avatarWarmupTimer.restart()
    }

    function avatarSource(value, depth) { return MediaRules.avatarSource(value, depth === undefined ? 0 : depth) }
    function isUsableCachedAvatar(value) { return MediaRules.isUsableCachedAvatar(value) }
    function mediaDescriptor(row) { return MediaRules.descriptor(row) }
    function mediaValue(value, keys) { return MediaRules.mediaValue(value, keys) }
    function mediaFileRef(value) { return MediaRules.mediaFileRef(value) }
    function mediaFileId(row) { return MediaRules.mediaFileId(row) }
    function mediaFileName(row) { return MediaRules.mediaFileName(row) }
    function mediaMime(row) { return MediaRules.mediaMime(row) }
    function mediaIsImage(row) { return MediaRules.mediaIsImage(row) }
    function mediaFileUrl(path) { return MediaRules.mediaFileUrl(path) }
    function messageImageSource(row) { return MediaRules.messageImageSource(row, mediaFullPaths, mediaPreviewPaths) }

    function avatarKey(chatId) {
        return String(inboxAccountId) + "|" + chatId
    }

    // The avatar a list row or the header shows for a chat.
    function chatAvatar(chatId, thumbnail) {
        const stored = remoteAvatars[String(chatId)]
        return stored !== undefined ? avatarSource(stored) : avatarSource(thumbnail)
    }

    function hasCachedAvatar(guid) {
        const id = InboxRows.trimmed(guid)
        if (id === "")
            return false
        if (isUsableCachedAvatar(avatarMemoryCache[avatarKey(id)]) || isUsableCachedAvatar(remoteAvatars[id]))
            return true
        for (let i = 0; i < conversationRows.length; ++i) {
            const row = conversationRows[i]
            if (row && String(row.chat_id) === id && isUsableCachedAvatar(row.avatar_thumbnail))
                return true
        }
        return false
    }

    function enqueueAvatar(guid) {
        const id = InboxRows.trimmed(guid)
        if (!inboxConnected || inboxAccountId <= 0 || id === "")
            return
        if (hasCachedAvatar(id) || avatarPending[id] === true || avatarUnavailable[id] === true)
            return
        avatarPending = withKey(avatarPending, id, true)
        avatarQueue = avatarQueue.concat([id])
        pumpAvatarQueue()
    }

    function pumpAvatarQueue() {
        if (!inboxConnected || inboxAccountId <= 0)
            return
        const queue = avatarQueue.slice()
        while (avatarActiveCount < avatarMaxConcurrent && queue.length > 0) {
            const id = InboxRows.trimmed(queue.shift())
            if (id === "" || (remoteAvatars[id] !== undefined && remoteAvatars[id] !== null && remoteAvatars[id] !== "")) {
                if (id !== "")
                    avatarPending = withKey(avatarPending, id, undefined)
                continue
            }
            avatarActiveCount = avatarActiveCount + 1
            Accounts.requestPersonalAvatar(inboxAccountId, id)
        }
        avatarQueue = queue
    }

    function finishAvatarRequest(guid) {
        const id = InboxRows.trimmed(guid)
        if (id === "")
            return
        if (avatarPending[id] === true) {
            avatarPending = withKey(avatarPending, id, undefined)
            avatarActiveCount = Math.max(0, avatarActiveCount - 1)
        }
        pumpAvatarQueue()
    }

    // The warm-up: the open conversation and the first two chats of the service's list.
    function requestConversationAvatars() {
        if (!inboxConnected || inboxAccountId <= 0)
            return
        avatarQueue = []
        avatarPending = ({})
        avatarUnavailable = ({})
        avatarActiveCount = 0
        if (selectedChatId !== "")
            enqueueAvatar(selectedChatId)
        const count = Math.min(2, remoteChats.length)
        for (let i = 0; i < count; ++i) {
            const id = InboxRows.trimmed(remoteChats[i] ? (remoteChats[i].guid || remoteChats[i].chat_id) : "")
            if (id === "" || id === remoteMyGuid)
                continue
            enqueueAvatar(id)
        }
        pumpAvatarQueue()
    }

    function handleAvatarResult(payload) {
        const image = avatarSource(payload.avatarPath !== undefined ? payload.avatarPath
                                   : (payload.avatar !== undefined ? payload.avatar : payload.path))
        const chat = InboxRows.text(payload.chatId || payload.guid || payload.objectGuid)
        if (image !== "" && chat !== "") {
            avatarMemoryCache = withKey(avatarMemoryCache, avatarKey(chat), image)
            remoteAvatars = withKey(remoteAvatars, chat, image)
            const copy = conversationRows.slice()
            for (let i = 0; i < copy.length; ++i) {
                if (copy[i] && String(copy[i].chat_id) === chat)
                    copy[i].avatar_thumbnail = image
            }
            conversationRows = copy
            updateFilteredConversationModel()
        }
        finishAvatarRequest(chat)
    }

    function handleAvatarError(payload) {
        const chat = InboxRows.text(payload.chatId)
        if (chat !== "")
            avatarUnavailable = withKey(avatarUnavailable, chat, true)
        finishAvatarRequest(chat)
    }

    // ---- media previews and full files ----

    function qualityDone(fileId, full) {
        const paths = full ? mediaFullPaths : mediaPreviewPaths
        const pending = full ? mediaFullPending : mediaPreviewPending
        const failed = full ? mediaFullUnavailable : mediaPreviewUnavailable
        return (paths[fileId] !== undefined && paths[fileId] !== "") || pending[fileId] === true || failed[fileId] === true
    }

    function setPending(fileId, full, value) {
        if (full)
            mediaFullPending = withKey(mediaFullPending, fileId, value ? true : undefined)
        else
            mediaPreviewPending = withKey(mediaPreviewPending, fileId, value ? true : undefined)
    }

    function setUnavailable(fileId, full) {
        if (full)
            mediaFullUnavailable = withKey(mediaFullUnavailable, fileId, true)
        else
            mediaPreviewUnavailable = withKey(mediaPreviewUnavailable, fileId, true)
    }

    function enqueueMediaPreview(row, force) {
        if (!inboxConnected || inboxAccountId <= 0 || !row)
            return
        const full = force === true
        if (!full && !mediaIsImage(row))
            return
        const fileId = mediaFileId(row)
        if (fileId === "" || qualityDone(fileId, full))
            return
        mediaPreviewQueue = mediaPreviewQueue.concat([{ fileId: fileId, mediaJson: InboxRows.text(row.media_json), full: full }])
        mediaPreviewPump()
    }

    function mediaPreviewPump() {
        if (!inboxConnected || inboxAccountId <= 0)
            return
        const queue = mediaPreviewQueue.slice()
        while (mediaPreviewActiveCount < mediaPreviewMaxConcurrent && queue.length > 0) {
            const item = queue.shift()
            const fileId = InboxRows.trimmed(item.fileId)
            if (fileId === "" || qualityDone(fileId, item.full))
                continue
            mediaPreviewActiveCount = mediaPreviewActiveCount + 1
            setPending(fileId, item.full, true)
            // A cached file answers inside this call and pumps again from the stored queue.
            if (!Accounts.previewPersonalMedia(inboxAccountId, fileId, item.mediaJson, item.full)) {
                setUnavailable(fileId, item.full)
                setPending(fileId, item.full, false)
                mediaPreviewActiveCount = Math.max(0, mediaPreviewActiveCount - 1)
            }
        }
        mediaPreviewQueue = queue
    }

    function finishMediaPreview(fileId, path, failed, full) {
        const id = InboxRows.trimmed(fileId)
        if (id === "")
            return
        setPending(id, full, false)
        if (failed) {
            setUnavailable(id, full)
        } else if (InboxRows.text(path) !== "") {
            if (full)
                mediaFullPaths = withKey(mediaFullPaths, id, String(path))
            else
                mediaPreviewPaths = withKey(mediaPreviewPaths, id, String(path))
        }
        mediaPreviewActiveCount = Math.max(0, mediaPreviewActiveCount - 1)
        mediaPreviewPump()
    }

    function handleMediaPreviewSuccess(payload) {
        const fileId = InboxRows.text(payload.fileId)
        const full = payload.quality === "full"
        finishMediaPreview(fileId, payload.path, false, full)
    }

    function resetMediaState() {
        mediaPreviewPaths = ({})
        mediaFullPaths = ({})
        mediaPreviewPending = ({})
        mediaFullPending = ({})
        mediaPreviewUnavailable = ({})
        mediaFullUnavailable = ({})
        mediaPreviewQueue = []
        mediaPreviewActiveCount = 0
    }

    // What the views ask of the media component, which keeps the page's viewer and save state
    // and which the page document holds: the viewer of a message's media, the save of its file,
    // its download into the conversation, its opening in the desktop's program, and the gallery
    // of one kind.
    signal messageMediaOpenRequested(var row)
    signal mediaSaveRequested(var row)
    signal mediaDownloadIntoChatRequested(var row)
    signal cachedMediaOpenRequested(var row)
    signal mediaGalleryRequested(string filter)
}
