import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1200
    height: 900

    InboxPageStandIn { id: inboxPage; anchors.fill: parent }
    InboxMedia { id: inboxMedia; page: inboxPage }

    readonly property string pixel: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="

    TestCase {
        name: "InboxMedia"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.calls = []
            inboxPage.mediaFullPaths = ({})
            inboxPage.mediaPreviewPaths = ({})
            inboxPage.messageRows = []
            inboxPage.mediaGalleryFilter = "all"
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            for (const popup of [inboxMedia.mediaViewerPopup, inboxMedia.mediaGalleryPopup]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
            inboxMedia.saveMediaDialog.close()
        }

        function row(id, type, description) {
            return { message_id: id, message_type: type, media_json: description ? JSON.stringify(description) : "" }
        }

        function test_kindOfMedia_data() {
            return [
                { tag: "no row", row: null, kind: "file" },
                { tag: "voice without MIME type", row: row("k1", "Voice", { file_id: "f" }), kind: "audio" },
                { tag: "webp whatever the type", row: row("k2", "Document", { file_id: "f", mime: "image/webp" }), kind: "image" },
                { tag: "video", row: row("k3", "Video", { file_id: "f" }), kind: "video" },
                { tag: "music", row: row("k4", "Music", { file_id: "f" }), kind: "audio" },
                { tag: "document", row: row("k5", "Document", { file_id: "f", mime: "application/pdf" }), kind: "file" }
            ]
        }

        function test_kindOfMedia(data) {
            compare(inboxMedia.messageMediaKind(data.row), data.kind)
        }

        function test_fileAddress_data() {
            return [
                { tag: "Windows path", path: "C:\\Users\\a b\\x.jpg", url: "file:///C:/Users/a%20b/x.jpg" },
                { tag: "POSIX path", path: "/tmp/a b/ی.jpg", url: "file:///tmp/a%20b/%DB%8C.jpg" },
                { tag: "already an address", path: "FILE:///x/y.png", url: "FILE:///x/y.png" },
                { tag: "empty", path: "", url: "" }
            ]
        }

        function test_fileAddress(data) {
            compare(inboxMedia.mediaFileUrl(data.path), data.url)
        }

        // The viewer opens at once on the inline thumbnail and takes the full-size file when it
        // arrives; a thumbnail answer after that no longer replaces it.
        function test_pictureViewer() {
            const picture = row("v1", "Photo", { file_id: "fv1", mime: "image/jpeg", thumb: root.pixel, file_name: "a.jpg" })
            inboxPage.messageRows = [picture]
            inboxMedia.openMessageMedia(picture)
            const viewer = inboxMedia.mediaViewerPopup
            tryCompare(viewer, "opened", true)
            compare(inboxPage.mediaViewerSource, root.pixel)
            compare(inboxPage.mediaViewerTitle, "a.jpg")
            compare(inboxPage.calls, ["enqueueMediaPreview:fv1:true"])
            InboxBackEnd.feed("media_preview_success", { fileId: "fv1", path: "/tmp/full v1.jpg", quality: "full" })
            compare(inboxPage.mediaViewerSource, "file:///tmp/full%20v1.jpg")
            InboxBackEnd.feed("media_preview_success", { fileId: "fv1", path: "/tmp/thumb.jpg", quality: "thumb" })
            compare(inboxPage.mediaViewerSource, "file:///tmp/full%20v1.jpg")
            // Its "save file" asks for the file shown, described as its message describes it.
            mouseClick(findChild(viewer.contentItem, "viewerSavePicture"))
            compare(inboxPage.pendingDownloadFileId, "fv1")
            compare(inboxPage.pendingDownloadMediaJson, picture.media_json)
            inboxMedia.saveMediaDialog.close()
            viewer.close()
            tryCompare(viewer, "visible", false)
            compare(inboxPage.pendingMediaViewerFileId, "")
            InboxBackEnd.feed("media_preview_success", { fileId: "fv1", path: "/tmp/later.jpg", quality: "full" })
            compare(inboxPage.mediaViewerSource, "file:///tmp/full%20v1.jpg")
            verify(!viewer.visible)
        }

        function test_pictureWithoutAnyFileWaits() {
            const picture = row("v2", "Photo", { file_id: "fv2", mime: "image/png" })
            inboxMedia.openMessageMedia(picture)
            const viewer = inboxMedia.mediaViewerPopup
            tryCompare(viewer, "opened", true)
            verify(findChild(viewer.contentItem, "viewerBusy").visible)
            verify(!findChild(viewer.contentItem, "viewerZoomRow").visible)
            InboxBackEnd.feed("media_preview_success", { fileId: "fv2", path: "/tmp/t.png", quality: "thumb" })
            compare(inboxPage.mediaViewerSource, "file:///tmp/t.png")
            verify(!findChild(viewer.contentItem, "viewerBusy").visible)
        }

        function test_zoomStaysWithinItsBounds() {
            const picture = row("v3", "Photo", { file_id: "fv3", mime: "image/png", thumb: root.pixel })
            inboxMedia.openMessageMedia(picture)
            const viewer = inboxMedia.mediaViewerPopup
            tryCompare(viewer, "opened", true)
            const plus = findChild(viewer.contentItem, "zoomIn")
            // Clicks in quick succession would be double clicks.
            for (let i = 0; i < 40; ++i)
                plus.clicked()
            compare(inboxPage.mediaViewerScale, 4.0)
            compare(findChild(viewer.contentItem, "zoomText").text, "400%")
            mouseClick(findChild(viewer.contentItem, "zoomReset"))
            compare(inboxPage.mediaViewerScale, 1.0)
            const picture2 = findChild(viewer.contentItem, "viewerPicture")
            mouseWheel(picture2, 10, 10, 120, 0)
            compare(inboxPage.mediaViewerScale, 0.9)
            mouseWheel(picture2, 10, 10, 0, 120)
            compare(inboxPage.mediaViewerScale, 1.0)
            for (let j = 0; j < 10; ++j)
                findChild(viewer.contentItem, "zoomOut").clicked()
            compare(inboxPage.mediaViewerScale, 0.5)
        }

        // A video whose preview the page already has plays it at once, without a request.
        function test_videoWithAKnownPreview() {
            inboxPage.mediaPreviewPaths = { fv4: "/tmp/v4.mp4" }
            inboxMedia.openMessageMedia(row("v4", "Video", { file_id: "fv4" }))
            tryCompare(inboxMedia.mediaViewerPopup, "opened", true)
            compare(inboxPage.mediaViewerSource, "file:///tmp/v4.mp4")
            compare(inboxPage.calls.length, 0)
            verify(findChild(inboxMedia.mediaViewerPopup.contentItem, "viewerPlayerRow").visible)
            compare(findChild(inboxMedia.mediaViewerPopup.contentItem, "viewerPlay").text, "پخش")
        }

        function test_videoNeedsAConnection() {
            inboxPage.inboxConnected = false
            inboxMedia.openMessageMedia(row("v5", "Video", { file_id: "fv5" }))
            verify(!inboxMedia.mediaViewerPopup.visible)
            compare(inboxPage.calls.length, 0)
        }

        function test_galleryFilters_data() {
            return [
                { tag: "all", filter: "all", ids: ["g1", "g2", "g3", "g4", "g5"] },
                { tag: "audio", filter: "audio", ids: ["g2", "g3"] },
                { tag: "file", filter: "file", ids: ["g5"] },
                { tag: "image", filter: "image", ids: ["g1"] }
            ]
        }

        function test_galleryFilters(data) {
            inboxPage.messageRows = [
                row("g1", "Photo", { file_id: "a", mime: "image/png" }),
                row("g2", "Voice", { file_id: "b" }),
                row("g3", "Music", { file_id: "c" }),
                row("g4", "Video", { file_id: "d" }),
                row("g0", "Text", null),
                row("g5", "Document", { file_id: "e" })
            ]
            inboxMedia.openMediaGallery(data.filter)
            tryCompare(inboxMedia.mediaGalleryPopup, "opened", true)
            compare(inboxMedia.collectChatMediaRows().map(function(r) { return r.message_id }), data.ids)
            compare(findChild(inboxMedia.mediaGalleryPopup.contentItem, "galleryGrid").count, data.ids.length)
            verify(findChild(inboxMedia.mediaGalleryPopup.contentItem, "galleryFilter_" + data.filter).checked)
        }

        // A tile opens its message in the viewer; the gallery's button empties the account's
        // media cache and the page's record of it.
        function test_galleryTileAndCacheButton() {
            inboxPage.messageRows = [row("t1", "Photo", { file_id: "ft1", file_name: "p.png", mime: "image/png" })]
            inboxMedia.openMediaGallery("all")
            const gallery = inboxMedia.mediaGalleryPopup
            tryCompare(gallery, "opened", true)
            const tile = findChild(gallery.contentItem, "galleryTile")
            verify(tile !== null)
            mouseClick(tile)
            compare(inboxPage.pendingMediaViewerFileId, "ft1")
            compare(inboxPage.mediaViewerTitle, "p.png")
            tryCompare(inboxMedia.mediaViewerPopup, "opened", true)
            inboxMedia.mediaViewerPopup.close()
            tryCompare(inboxMedia.mediaViewerPopup, "visible", false)

            inboxPage.mediaPreviewPaths = { ft1: "/cache/p.png" }
            mouseClick(findChild(gallery.contentItem, "galleryClearCache"))
            compare(inboxPage.mediaPreviewPaths, ({}))
            compare(inboxPage.mediaPreviewQueue, [])
        }

        // Not in the cache: the bridge downloads the file to the chosen path.
        function test_saveToAChosenFile() {
            const document = row("s1", "Document", { file_id: "fs1", file_name: "r.pdf" })
            inboxMedia.prepareMediaDownload(document)
            compare(inboxPage.pendingDownloadFileId, "fs1")
            compare(inboxPage.pendingDownloadMediaJson, document.media_json)
            inboxMedia.saveMediaDialog.close()
            inboxMedia.saveTo("/tmp/r.pdf")
            const sent = InboxBackEnd.takeCommands().filter(function(c) { return c.command === "download_media" })
            compare(sent.length, 1)
            compare(sent[0].target, "fs1")
            compare(sent[0].path, "/tmp/r.pdf")
            compare(inboxMedia.saveStatusText, "در حال دانلود رسانه...")
            InboxBackEnd.feed("media_download_success", { fileId: "fs1", path: "/tmp/r.pdf", requestId: sent[0].requestId })
            compare(inboxPage.pendingDownloadFileId, "")
            compare(inboxPage.pendingDownloadMediaJson, "")
            // Nothing is pending any more: a second save does nothing.
            inboxMedia.saveTo("/tmp/again.pdf")
            compare(InboxBackEnd.takeCommands().length, 0)
        }

        function test_fullSizeIntoTheChatTriesAgainAfterAFailure() {
            inboxPage.mediaFullUnavailable = { fd1: true, other: true }
            inboxMedia.downloadMediaIntoChat(row("d1", "Photo", { file_id: "fd1" }))
            compare(inboxPage.mediaFullUnavailable, { other: true })
            compare(inboxPage.calls, ["enqueueMediaPreview:fd1:true"])
            inboxMedia.downloadMediaIntoChat(row("d2", "Photo", null))
            compare(inboxPage.calls.length, 1)
        }

        function test_clearingTheCacheForgetsEveryPath() {
            inboxPage.mediaFullPaths = { a: "/x" }
            inboxPage.mediaPreviewPaths = { a: "/y" }
            inboxPage.mediaPreviewQueue = [{ fileId: "b" }]
            inboxPage.mediaPreviewActiveCount = 1
            inboxMedia.clearMediaCache()
            compare(inboxPage.mediaFullPaths, {})
            compare(inboxPage.mediaPreviewPaths, {})
            compare(inboxPage.mediaPreviewQueue, [])
            compare(inboxPage.mediaPreviewActiveCount, 0)
        }

        function test_cachedFileNeedsAKnownPath() {
            verify(!inboxMedia.openCachedMediaExternally(null))
            verify(!inboxMedia.openCachedMediaExternally(row("o1", "Document", { file_id: "fo1" })))
            verify(!inboxMedia.openCachedMediaExternally(row("o2", "Document", null)))
        }
    }
}
