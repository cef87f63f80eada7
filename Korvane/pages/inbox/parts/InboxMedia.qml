import QtQuick
import QtQuick.Controls
import Korvane

// Looking at, playing and saving the media of personal messages: the kind of a message's
// media, the viewer (pictures with zoom, video and audio with a player), the gallery of the
// selected chat, the full-size file fetched into the chat, a received file saved where the
// operator chooses, a cached file opened in the desktop's default application, and clearing
// the account's media cache. Files come one at a time through the page's preview queue.
//
// The viewer's and the save's state (mediaGalleryFilter, mediaViewer*, pendingMediaViewerFileId,
// pendingDownload*) is the page's, read and changed through `page`. It also uses inboxConnected, inboxAccountId,
// messageRows, mediaFileId(row), mediaFileName(row), mediaMime(row), mediaIsImage(row),
// messageImageSource(row), messageTypeLabel(type), mediaValue(value, keys),
// enqueueMediaPreview(row, force), and the media maps mediaPreviewPaths, mediaFullPaths,
// mediaPreviewPending, mediaFullPending, mediaPreviewUnavailable, mediaFullUnavailable,
// mediaPreviewQueue and mediaPreviewActiveCount. It applies the viewer's and the save's
// answers of the page's account itself (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: media

    required property InboxMediaState page
    property bool listensToAccounts: true

    // The save's outcome for whoever wants to show it.
    property string saveStatusText: ""

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0

    property alias mediaViewerPopup: viewer
    property alias mediaGalleryPopup: gallery
    property alias saveMediaDialog: saveDialog

    function messageMediaKind(row) {
        if (!row)
            return "file"
        return InboxMessages.mediaKind(page.mediaMime(row), page.mediaIsImage(row), row.message_type)
    }

    function mediaFileUrl(path) {
        return InboxMessages.mediaFileUrl(path)
    }

    // The known local file of a message's media: full size, preview, or a path its description names.
    function localPathOf(row) {
        const fileId = page.mediaFileId(row)
        if (page.mediaFullPaths[fileId])
            return String(page.mediaFullPaths[fileId])
        if (page.mediaPreviewPaths[fileId])
            return String(page.mediaPreviewPaths[fileId])
        const description = page.mediaDescriptor(row)
        return description ? page.mediaValue(description, ["full_path", "fullPath", "preview_path", "previewPath"]) : ""
    }

    function openCachedMediaExternally(row) {
        if (!row || page.mediaFileId(row) === "")
            return false
        const path = localPathOf(row)
        if (path === "")
            return false
        Qt.openUrlExternally(mediaFileUrl(path))
        return true
    }

    function openMessageMedia(row) {
        if (!row)
            return
        const kind = messageMediaKind(row)
        const fileId = page.mediaFileId(row)
        const name = page.mediaFileName(row)
        page.mediaViewerKind = kind
        page.mediaViewerTitle = name !== "" ? name : page.messageTypeLabel(row.message_type)
        if (kind === "image") {
            page.pendingMediaViewerFileId = fileId
            page.mediaViewerScale = 1.0
            page.mediaViewerSource = page.messageImageSource(row)
            viewer.open()
            if (fileId !== "" && connected && accountId > 0)
                page.enqueueMediaPreview(row, true)
            return
        }
        if (kind === "file") {
            prepareMediaDownload(row)
            return
        }
        if (fileId === "" || !connected || accountId <= 0)
            return
        page.pendingMediaViewerFileId = fileId
        page.mediaViewerSource = ""
        viewer.open()
        const known = page.mediaFullPaths[fileId] ? page.mediaFullPaths[fileId] : page.mediaPreviewPaths[fileId]
        if (known)
            page.mediaViewerSource = mediaFileUrl(String(known))
        else
            page.enqueueMediaPreview(row, true)
    }

    function collectChatMediaRows() {
        const rows = page && page.messageRows ? page.messageRows : []
        return rows.filter(function(row) {
            return page.mediaFileId(row) !== ""
                && (page.mediaGalleryFilter === "all" || messageMediaKind(row) === page.mediaGalleryFilter)
        })
    }

    function openMediaGallery(filter) {
        if (filter)
            page.mediaGalleryFilter = filter
        gallery.open()
    }

    function prepareMediaDownload(row) {
        page.pendingDownloadFileId = row ? page.mediaFileId(row) : ""
        page.pendingDownloadMediaJson = row && row.media_json ? String(row.media_json) : ""
        if (page.pendingDownloadFileId !== "")
            saveDialog.open()
    }

    function downloadMediaIntoChat(row) {
        if (!row || !connected || accountId <= 0)
            return
        const fileId = page.mediaFileId(row)
        if (fileId === "" || !row.media_json)
            return
        const unavailable = Object.assign({}, page.mediaFullUnavailable)
        delete unavailable[fileId]
        page.mediaFullUnavailable = unavailable
        page.enqueueMediaPreview(row, true)
    }

    // The viewer's "save file": the file it shows, with the description of its first loaded message.
    function saveViewerFile() {
        if (page.pendingMediaViewerFileId === "")
            return
        page.pendingDownloadFileId = page.pendingMediaViewerFileId
        const rows = page.messageRows ? page.messageRows : []
        for (let i = 0; i < rows.length; ++i) {
            if (page.mediaFileId(rows[i]) === page.pendingMediaViewerFileId) {
                page.pendingDownloadMediaJson = rows[i].media_json ? String(rows[i].media_json) : ""
                break
            }
        }
        saveDialog.open()
    }

    // Saves the pending file to the path: a copy from the cache when it is there, else a download.
    function saveTo(path) {
        if (!connected || accountId <= 0 || page.pendingDownloadFileId === "" || !path)
            return
        if (Accounts.saveCachedPersonalMedia(accountId, page.pendingDownloadFileId, path)) {
            saveStatusText = "رسانه از حافظه محلی ذخیره شد."
            return
        }
        saveStatusText = "در حال دانلود رسانه..."
        Accounts.downloadPersonalMedia(accountId, page.pendingDownloadFileId, path, page.pendingDownloadMediaJson)
    }

    function clearMediaCache() {
        if (!Accounts.clearPersonalMediaCache(accountId))
            return
        page.mediaPreviewPaths = ({})
        page.mediaFullPaths = ({})
        page.mediaPreviewPending = ({})
        page.mediaFullPending = ({})
        page.mediaPreviewUnavailable = ({})
        page.mediaFullUnavailable = ({})
        page.mediaPreviewQueue = []
        page.mediaPreviewActiveCount = 0
    }

    function closeViewer() {
        page.pendingMediaViewerFileId = ""
        page.mediaViewerScale = 1.0
    }

    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        if (eventType === "media_preview_success") {
            if (page.pendingMediaViewerFileId !== "" && String(d.fileId) === page.pendingMediaViewerFileId
                    && (d.quality === "full" || page.mediaViewerSource === "")) {
                page.mediaViewerSource = mediaFileUrl(String(d.path))
                viewer.open()
            }
            return true
        }
        if (eventType === "media_download_success") {
            page.pendingDownloadFileId = ""
            page.pendingDownloadMediaJson = ""
            saveStatusText = "رسانه با موفقیت ذخیره شد."
            return true
        }
        if (eventType === "media_download_error") {
            saveStatusText = d.message ? String(d.message) : "دانلود رسانه ناموفق بود."
            return true
        }
        return false
    }

    Connections {
        target: media.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === media.accountId && media.accountId > 0)
                media.handleAccountEvent(eventType, payload)
        }
    }

    AppFileDialog {
        id: saveDialog
        title: "ذخیره رسانه دریافتی"
        fileMode: AppFileDialog.SaveFile
        // The file's own name, as the sender gave it.
        proposedName: function() {
            return media.page ? (media.page.mediaFileName({ media_json: media.page.pendingDownloadMediaJson }) || "media") : "media"
        }
        onAccepted: media.saveTo(FileUrls.localPath(String(selectedFile)))
    }

    MediaViewerPopup {
        id: viewer
        page: media.page
        onClosed: media.closeViewer()
        onSaveRequested: media.saveViewerFile()
    }
    MediaGalleryPopup {
        id: gallery
        page: media.page
        rows: media.collectChatMediaRows()
        onClearCacheRequested: media.clearMediaCache()
        onMediaOpenRequested: function(row) { media.openMessageMedia(row) }
    }
}
