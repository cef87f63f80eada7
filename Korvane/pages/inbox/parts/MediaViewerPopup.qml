import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Shows a picture with zoom, or plays a video or an audio message; it opens at once on what
// the page has and takes the full-size file when it arrives. The player never starts by
// itself, and it is made only when the operator first presses play: a page that shows media
// never touches Qt's media back end until then. A player that cannot be made or cannot play
// says so under the controls. What it shows is the page's (mediaViewerKind, mediaViewerSource,
// mediaViewerTitle, mediaViewerScale); the save of the file shown is asked of the page's media
// component (saveRequested), which also hears when the viewer closes.
Popup {
    id: viewer

    required property InboxMediaState page
    signal saveRequested()

    readonly property string kind: page.mediaViewerKind
    readonly property string source: page.mediaViewerSource
    readonly property real zoom: page.mediaViewerScale
    readonly property bool playable: (kind === "video" || kind === "audio") && source !== ""
    // The player once the operator pressed play (MediaViewerPlayer), else null.
    readonly property var player: playerLoader.status === Loader.Ready ? playerLoader.item : null
    readonly property bool playing: player !== null && player.playing
    readonly property real durationMs: player !== null ? player.durationMs : 0
    readonly property real positionMs: player !== null ? player.positionMs : 0
    // Why the player could not be made; its own notice otherwise.
    property string loadNotice: ""
    readonly property string playerNotice: loadNotice !== "" ? loadNotice : player !== null ? player.notice : ""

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
        // The player goes with the viewer; the next media starts without one again.
        playerLoader.active = false
        loadNotice = ""
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusLg
        border.color: Theme.border
    }

    function zoomBy(step) {
        page.mediaViewerScale = InboxMessages.stepZoom(page.mediaViewerScale, step)
    }

    function togglePlay() {
        if (!playable)
            return
        playerLoader.active = true
        if (player === null)
            return
        if (player.playing)
            player.pause()
        else
            player.play()
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "viewerTitle"
                Layout.fillWidth: true
                text: viewer.page.mediaViewerTitle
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
            Loader {
                id: playerLoader
                objectName: "viewerPlayerLoader"
                anchors.fill: parent
                active: false
                source: "MediaViewerPlayer.qml"
                onLoaded: {
                    // A picture is no media for the player: it would only fail to decode it.
                    item.source = Qt.binding(function() { return viewer.playable ? viewer.source : "" })
                    item.kind = Qt.binding(function() { return viewer.kind })
                }
                onStatusChanged: {
                    if (status === Loader.Error)
                        viewer.loadNotice = "پخش‌کننده رسانه در این سیستم آماده نیست."
                }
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
                    text: viewer.page.mediaViewerTitle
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
                onClicked: viewer.page.mediaViewerScale = 1.0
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
                onClicked: viewer.saveRequested()
            }
        }
        RowLayout {
            objectName: "viewerPlayerRow"
            Layout.fillWidth: true
            visible: viewer.playable
            AppButton {
                objectName: "viewerSavePlayed"
                Layout.fillWidth: false
                text: "ذخیره فایل"
                onClicked: viewer.saveRequested()
            }
            AppButton {
                objectName: "viewerPlay"
                Layout.fillWidth: false
                text: viewer.playing ? "مکث" : "پخش"
                onClicked: viewer.togglePlay()
            }
            Slider {
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, viewer.durationMs)
                value: viewer.positionMs
                onMoved: {
                    if (viewer.player !== null)
                        viewer.player.seek(value)
                }
            }
            Label {
                text: Math.round(viewer.positionMs / 1000) + " / " + Math.round(viewer.durationMs / 1000) + " ثانیه"
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
        }
        Label {
            objectName: "viewerPlayerNotice"
            Layout.fillWidth: true
            visible: viewer.playable && viewer.playerNotice !== ""
            text: viewer.playerNotice
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            font.family: Theme.fontFamily
            color: Theme.dangerText
        }
    }
}
