import QtQuick
import QtMultimedia
import Korvane

// The media viewer's player. The viewer loads it only when the operator first presses play,
// so that no page makes a media object (and so meets Qt's media back end) before someone
// plays something. Without a sound output device Qt's FFmpeg back end crashes as soon as a
// player with an audio output starts, so sound is attached only while a device exists: a
// voice then is not played, a video plays without sound, and the operator is told why.
Item {
    id: playerItem

    // The viewer's source and kind ("video" or "audio").
    property string source: ""
    property string kind: "audio"

    // Empty while nothing stands in the way; otherwise what the operator is told: why the file
    // does not play, else that there is nothing to play its sound on.
    readonly property string notice: errorNotice !== "" ? errorNotice : soundNotice
    property string errorNotice: ""
    property string soundNotice: ""

    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property int mediaStatus: player.mediaStatus
    readonly property bool soundOutput: devices.audioOutputs.length > 0
    // Qt 6.4 describes the player's times as qlonglong, a type the lint cannot resolve, so they
    // are read by name.
    readonly property var playerObject: player
    readonly property real durationMs: playerObject.duration
    readonly property real positionMs: playerObject.position

    readonly property string noSoundForVoice: "دستگاه پخش صدا پیدا نشد؛ صدای این پیام پخش نمی‌شود."
    readonly property string noSoundForVideo: "دستگاه پخش صدا پیدا نشد؛ ویدئو بی‌صدا پخش می‌شود."

    function play() {
        if (!soundOutput && kind !== "video") {
            soundNotice = noSoundForVoice
            return
        }
        soundNotice = soundOutput ? "" : noSoundForVideo
        if (errorNotice === "")
            player.play()
    }

    onSourceChanged: errorNotice = ""

    function pause() {
        player.pause()
    }

    function stop() {
        player.stop()
    }

    function seek(positionMs) {
        playerObject.position = positionMs
    }

    MediaDevices {
        id: devices
    }

    AudioOutput {
        id: sound
        volume: 1.0
    }

    MediaPlayer {
        id: player
        source: playerItem.source
        audioOutput: playerItem.soundOutput ? sound : null
        videoOutput: videoOut
        // Qt's own reason is English and goes to the log; the operator reads what it means.
        onErrorOccurred: function(error, errorString) {
            console.warn("[PersonalInbox] Player error:", error, errorString)
            playerItem.errorNotice = error === MediaPlayer.FormatError ? "قالب این فایل پخش نمی‌شود."
                              : error === MediaPlayer.AccessDeniedError ? "اجازه خواندن این فایل نیست."
                              : "پخش این فایل ممکن نشد."
        }
    }

    VideoOutput {
        id: videoOut
        objectName: "viewerVideo"
        anchors.fill: parent
        visible: playerItem.kind === "video" && playerItem.source !== ""
        fillMode: VideoOutput.PreserveAspectFit
    }
}
