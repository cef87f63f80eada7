import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Korvane

// Shows a picture with zoom, or plays a video or an audio message; it opens at once on what
// the page has and takes the full-size file when it arrives. The player never starts by
// itself.
Popup {
    id: viewer

    // The page's InboxMedia.
    property var media: null
    readonly property string kind: media ? media.page.mediaViewerKind : "image"
    readonly property string source: media ? media.page.mediaViewerSource : ""
    readonly property real zoom: media ? media.page.mediaViewerScale : 1.0
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    // Qt 6.4 describes the player's times as qlonglong, a type the lint cannot resolve, so they
    // are read by name.
    readonly property var playerObject: player
    readonly property real durationMs: playerObject.duration
    readonly property real positionMs: playerObject.position

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min((parent ? parent.width : 1100) - 60, 1100)
    height: Math.min((parent ? parent.height : 760) - 80, 760)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: Theme.spacingMd
    onClosed: {
        player.stop()
        if (media)
            media.closeViewer()
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusLg
        border.color: Theme.border
    }

    function zoomBy(step) {
        media.page.mediaViewerScale = InboxMessages.stepZoom(media.page.mediaViewerScale, step)
    }

    MediaPlayer {
        id: player
        // A picture is no media for the player: it would only fail to decode it.
        source: viewer.kind === "video" || viewer.kind === "audio" ? viewer.source : ""
        audioOutput: AudioOutput { volume: 1.0 }
        videoOutput: videoOut
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "viewerTitle"
                Layout.fillWidth: true
                text: viewer.media ? viewer.media.page.mediaViewerTitle : ""
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                Layout.fillWidth: false
                iconName: "action_close"
                onClicked: viewer.close()
            }
        }

        Item {
            objectName: "viewerContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Image {
                objectName: "viewerPicture"
                anchors.fill: parent
                visible: viewer.kind === "image"
                source: viewer.kind === "image" ? viewer.source : ""
                fillMode: Image.PreserveAspectFit
                smooth: true
                asynchronous: true
                cache: true
                sourceSize.width: 2600
                sourceSize.height: 2600
                scale: viewer.zoom

                MouseArea {
                    objectName: "viewerWheel"
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    onWheel: wheel => viewer.zoomBy(wheel.angleDelta.y > 0 ? 0.1 : -0.1)
                }
            }
            VideoOutput {
                id: videoOut
                anchors.fill: parent
                visible: viewer.kind === "video" && viewer.source !== ""
                fillMode: VideoOutput.PreserveAspectFit
            }
            Column {
                anchors.centerIn: parent
                visible: viewer.kind === "audio"
                spacing: Theme.spacingSm
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "🎵"
                    font.family: "Segoe UI Emoji"
                    font.pixelSize: 64
                }
                Label {
                    width: 300
                    text: viewer.media ? viewer.media.page.mediaViewerTitle : ""
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    color: Theme.textColor
                }
            }
            BusyIndicator {
                objectName: "viewerBusy"
                anchors.centerIn: parent
                visible: viewer.source === ""
                running: visible
            }
        }

        RowLayout {
            objectName: "viewerZoomRow"
            Layout.fillWidth: true
            visible: viewer.kind === "image" && viewer.source !== ""
            AppButton {
                objectName: "zoomOut"
                Layout.fillWidth: false
                text: "−"
                btnColor: Theme.surface
                onClicked: viewer.zoomBy(-0.1)
            }
            Label {
                objectName: "zoomText"
                text: Math.round(viewer.zoom * 100) + "%"
                font.family: Theme.fontFamily
                color: Theme.textColor
            }
            AppButton {
                objectName: "zoomIn"
                Layout.fillWidth: false
                text: "+"
                btnColor: Theme.surface
                onClicked: viewer.zoomBy(0.1)
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "zoomReset"
                Layout.fillWidth: false
                text: "۱۰۰٪"
                btnColor: Theme.surface
                onClicked: viewer.media.page.mediaViewerScale = 1.0
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: viewer.kind === "image" && viewer.source !== ""
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "viewerSavePicture"
                Layout.fillWidth: false
                text: "ذخیره فایل"
                onClicked: viewer.media.saveViewerFile()
            }
        }
        RowLayout {
            objectName: "viewerPlayerRow"
            Layout.fillWidth: true
            visible: (viewer.kind === "video" || viewer.kind === "audio") && viewer.source !== ""
            AppButton {
                objectName: "viewerSavePlayed"
                Layout.fillWidth: false
                text: "ذخیره فایل"
                onClicked: viewer.media.saveViewerFile()
            }
            AppButton {
                objectName: "viewerPlay"
                Layout.fillWidth: false
                text: viewer.playing ? "مکث" : "پخش"
                onClicked: viewer.playing ? player.pause() : player.play()
            }
            Slider {
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, viewer.durationMs)
                value: viewer.positionMs
                onMoved: viewer.playerObject.position = value
            }
            Label {
                text: Math.round(viewer.positionMs / 1000) + " / " + Math.round(viewer.durationMs / 1000) + " ثانیه"
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
        }
    }
}
