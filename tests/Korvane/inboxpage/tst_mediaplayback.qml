import QtQuick
import QtTest
import QtMultimedia
import Korvane

// A voice message and a video played from the viewer as the operator plays them, with files
// made for the test. The page makes no player until "پخش" is pressed and drops it with the
// viewer; where the machine has no sound output device, a voice is not played and a video
// plays without sound, each with a notice. A file the back end cannot read is said in Persian.
InboxPageCase {
    name: "InboxMediaPlayback"

    property int account: 0

    function openChat() {
        if (account === 0) {
            account = connectedAccount("playback")
            Inbox.storeChats(account, [{ guid: "u0play", title: "Play chat", text: "x", time: now() }])
        }
        verify(Inbox.selectAccount(account))
        openPage()
        tryCompare(page, "selectedChatId", "u0play")
    }

    function viewerItem(name) {
        const found = findChild(page.inboxMedia.mediaViewerPopup.contentItem, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function test_play_data() {
        return [
            { tag: "voice message", type: "Voice", file: "voice.ogg", make: "voice", plays: "audio" },
            { tag: "video", type: "Video", file: "clip.avi", make: "video", plays: "video" },
            { tag: "voice the back end cannot read", type: "Voice", file: "broken.ogg", make: "",
              plays: "", notices: ["قالب این فایل پخش نمی‌شود.", "پخش این فایل ممکن نشد."] }
        ]
    }

    function test_play(data) {
        openChat()
        const path = data.make !== "" ? Inbox.writeMediaFile(data.file, data.make)
                                      : Inbox.writeFile(data.file, "no media in here")
        verify(path !== "")
        const fileId = "f-" + data.file
        page.resetMediaState()
        page.mediaFullPaths = ({ [fileId]: path })
        const viewer = page.inboxMedia.mediaViewerPopup
        page.openMessageMedia({ message_id: "m-" + data.file, message_type: data.type,
                                media_json: JSON.stringify({ file_id: fileId, file_name: data.file }) })
        tryCompare(viewer, "opened", true)
        verify(Frames.rendered(page))
        verify(viewerItem("viewerPlayerRow").visible)
        compare(viewer.player, null, "no player before the operator plays")
        verify(!viewerItem("viewerPlayerLoader").active)

        mouseClick(viewerItem("viewerPlay"))
        verify(viewer.player !== null, "the player is made on play")
        const player = viewer.player
        const loaded = [MediaPlayer.LoadedMedia, MediaPlayer.BufferingMedia, MediaPlayer.BufferedMedia,
                        MediaPlayer.EndOfMedia]
        if (data.plays === "") {
            tryVerify(function() { return data.notices.indexOf(viewer.playerNotice) >= 0 }, 10000,
                      "a Persian notice, not " + viewer.playerNotice)
            verify(!viewer.playing)
        } else if (player.soundOutput || data.plays === "video") {
            tryVerify(function() { return viewer.playing }, 10000)
            tryVerify(function() { return viewer.durationMs > 1000 }, 10000)
            compare(viewerItem("viewerPlay").text, "مکث")
            compare(viewer.playerNotice, player.soundOutput ? "" : player.noSoundForVideo)
        } else {
            // Nothing to hear it on: the voice is read but not started.
            tryVerify(function() { return loaded.indexOf(player.mediaStatus) >= 0 }, 10000)
            tryVerify(function() { return viewer.durationMs > 1000 }, 10000)
            compare(viewer.playerNotice, player.noSoundForVoice)
            verify(!viewer.playing)
            compare(viewerItem("viewerPlay").text, "پخش")
        }
        verify(viewerItem("viewerPlayerNotice").visible === (viewer.playerNotice !== ""))
        verify(Frames.rendered(page))

        viewer.close()
        tryCompare(viewer, "visible", false)
        compare(viewer.player, null, "the player goes with the viewer")
        compare(viewer.playerNotice, "")
    }
}
