import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 600
    height: 600

    // A red pixel.
    readonly property string pixel: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="

    Component {
        id: avatarComponent
        PersonalAvatar { width: 46; height: 46 }
    }
    Component {
        id: mediaComponent
        PersonalMediaBubble { width: 420 }
    }

    TestCase {
        name: "PersonalAvatar"
        when: windowShown

        function test_initials_data() {
            return [
                { tag: "empty", title: "", initials: "؟" },
                { tag: "blank", title: "   ", initials: "؟" },
                { tag: "one letter", title: "a", initials: "A" },
                { tag: "one Latin word", title: "sara", initials: "SA" },
                { tag: "two words with extra blanks", title: "  sara   karimi  ", initials: "SK" },
                { tag: "three words", title: "ali reza mohammadi", initials: "AR" },
                { tag: "two Persian words", title: "علی رضایی", initials: "عر" }
            ]
        }

        function test_initials(data) {
            const avatar = createTemporaryObject(avatarComponent, root, { title: data.title })
            compare(findChild(avatar, "avatarInitials").text, data.initials)
        }

        function test_sizesOfInitialsAndBusyMark_data() {
            return [
                { tag: "list row", side: 46, font: 16, busy: 19.32 },
                { tag: "information pane", side: 110, font: 37, busy: 46.2 }
            ]
        }

        function test_sizesOfInitialsAndBusyMark(data) {
            const avatar = createTemporaryObject(avatarComponent, root, { width: data.side, height: data.side, loading: true })
            compare(findChild(avatar, "avatarInitials").font.pixelSize, data.font)
            fuzzyCompare(findChild(avatar, "avatarBusy").width, data.busy, 0.01)
        }

        function test_states() {
            const avatar = createTemporaryObject(avatarComponent, root, { title: "Sara", loading: true })
            verify(findChild(avatar, "avatarBusy").visible)
            verify(!findChild(avatar, "avatarInitials").visible)
            avatar.source = root.pixel
            tryCompare(avatar, "hasImage", true)
            compare(avatar.lastReadySource, root.pixel)
            verify(!findChild(avatar, "avatarBusy").visible)
            verify(findChild(avatar, "avatarPicture").visible)
            avatar.source = "   "
            verify(!avatar.hasImage)
            avatar.loading = false
            verify(findChild(avatar, "avatarInitials").visible)
        }

        function test_brokenPictureShowsTheInitials() {
            const avatar = createTemporaryObject(avatarComponent, root, { title: "Sara", source: "file:///nonexistent/a.png" })
            tryCompare(findChild(avatar, "avatarPicture"), "status", Image.Error)
            verify(!avatar.hasImage)
            verify(findChild(avatar, "avatarInitials").visible)
        }

        function test_squareWithoutRadius() {
            const avatar = createTemporaryObject(avatarComponent, root, { radiusFactor: 0 })
            compare(findChild(avatar, "avatarPlaceholder").radius, 0)
            compare(findChild(avatar, "avatarOutline").radius, 0)
        }
    }

    TestCase {
        name: "PersonalMediaBubble"
        when: windowShown

        function shown(item, name) {
            const child = findChild(item, name)
            return child !== null && child.visible
        }

        function test_fileCard_data() {
            return [
                { tag: "video without a name", kind: "video", name: "", can: true, label: "ویدئو", play: true, download: true,
                  icon: "action_play" },
                { tag: "audio", kind: "audio", name: "", can: true, label: "رسانه صوتی", play: true, download: true,
                  icon: "action_play" },
                { tag: "file without a name", kind: "file", name: "", can: true, label: "فایل", play: false, download: true,
                  icon: "action_import" },
                { tag: "named file", kind: "file", name: "report.pdf", can: true, label: "report.pdf", play: false,
                  download: true, icon: "action_import" },
                { tag: "nothing to fetch", kind: "video", name: "", can: false, label: "ویدئو", play: false, download: false,
                  icon: "action_play" },
                { tag: "image without preview", kind: "image", name: "", can: true, label: "فایل", play: false, download: true,
                  icon: "action_import" }
            ]
        }

        function test_fileCard(data) {
            const media = createTemporaryObject(mediaComponent, root, { mediaKind: data.kind, fileName: data.name, canDownload: data.can })
            compare(media.implicitHeight, 82)
            verify(shown(media, "mediaFileCard"))
            compare(findChild(media, "mediaFileName").text, data.label)
            compare(findChild(media, "mediaFileIcon").iconName, data.icon)
            compare(shown(media, "mediaPlayButton"), data.play)
            compare(shown(media, "mediaDownloadButton"), data.download)
        }

        function test_downloadStates_data() {
            return [
                { tag: "not fetched", available: false, pending: false, image: "دانلود کامل", file: "دانلود", enabled: true, busy: false },
                { tag: "fetching", available: false, pending: true, image: "در حال دانلود...", file: "در حال دانلود...", enabled: false, busy: true },
                { tag: "fetched", available: true, pending: false, image: "ذخیره\u200cشده", file: "آماده پخش", enabled: false, busy: false },
                { tag: "fetched and pending", available: true, pending: true, image: "ذخیره\u200cشده", file: "آماده پخش", enabled: false, busy: true }
            ]
        }

        function test_downloadStates(data) {
            const values = { canDownload: true, fullAvailable: data.available, fullPending: data.pending, mediaKind: "video" }
            const card = createTemporaryObject(mediaComponent, root, values)
            const button = findChild(card, "mediaDownloadButton")
            compare(button.text, data.file)
            compare(button.enabled, data.enabled)
            compare(button.busy, data.busy)
            values.imageSource = root.pixel
            const image = createTemporaryObject(mediaComponent, root, values)
            compare(image.implicitHeight, 260)
            const pill = findChild(image, "mediaPillButton")
            verify(shown(image, "mediaDownloadPill"))
            compare(pill.text, data.image)
            compare(pill.enabled, data.enabled)
            compare(pill.busy, data.busy)
        }

        function test_pendingPreviewIsABusyArea() {
            const media = createTemporaryObject(mediaComponent, root, { previewPending: true, canDownload: true })
            compare(media.implicitHeight, 260)
            verify(shown(media, "mediaPreviewBusy"))
            verify(!shown(media, "mediaDownloadPill"))
            verify(!shown(media, "mediaFileCard"))
        }

        function test_pillWithoutAFileIsDisabled() {
            const media = createTemporaryObject(mediaComponent, root, { imageSource: root.pixel, canDownload: false })
            verify(shown(media, "mediaDownloadPill"))
            verify(!findChild(media, "mediaPillButton").enabled)
        }

        function createTemporarySignalSpy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function test_signals() {
            const media = createTemporaryObject(mediaComponent, root, { imageSource: root.pixel, canDownload: true })
            const opened = createTemporarySignalSpy(media, "openRequested")
            const downloaded = createTemporarySignalSpy(media, "downloadRequested")
            mouseClick(findChild(media, "mediaImageMouse"), 20, 20)
            mouseClick(findChild(media, "mediaPillButton"))
            compare(opened.count, 1)
            compare(downloaded.count, 1)
            const card = createTemporaryObject(mediaComponent, root, { mediaKind: "audio", canDownload: true })
            const played = createTemporarySignalSpy(card, "playRequested")
            mouseClick(findChild(card, "mediaPlayButton"))
            compare(played.count, 1)
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
