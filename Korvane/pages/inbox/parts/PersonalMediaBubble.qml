import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The media part of one message bubble: an image preview with a pill that fetches the
// full-size file, or a file card with its name and play and download buttons. It fetches
// nothing; the page computes the properties from the row and its media caches and turns the
// three signals into viewer, player and download requests.
Item {
    id: bubble

    property var row: null
    property string imageSource: ""
    property string mediaKind: "file"
    property bool fullAvailable: false
    property bool fullPending: false
    property bool previewPending: false
    property string fileName: ""
    property bool canDownload: false

    signal openRequested()
    signal downloadRequested()
    signal playRequested()

    readonly property bool imageLayout: imageSource !== "" || previewPending
    readonly property bool downloadEnabled: canDownload && !fullAvailable && !fullPending
    readonly property bool playable: mediaKind === "video" || mediaKind === "audio"

    implicitWidth: 420
    implicitHeight: imageLayout ? 260 : 82

    Rectangle {
        objectName: "mediaImageArea"
        anchors.fill: parent
        visible: bubble.imageLayout
        radius: Theme.radiusSm
        color: Theme.surface
        border.color: Theme.border
        clip: true

        Image {
            objectName: "mediaImage"
            anchors.fill: parent
            anchors.margins: 1
            visible: bubble.imageSource !== ""
            source: bubble.imageSource
            asynchronous: true
            cache: true
            smooth: true
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 1600
            sourceSize.height: 1600

            MouseArea {
                objectName: "mediaImageMouse"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.openRequested()
            }
        }

        BusyIndicator {
            objectName: "mediaPreviewBusy"
            anchors.centerIn: parent
            visible: bubble.previewPending && bubble.imageSource === ""
            running: visible
        }

        Rectangle {
            objectName: "mediaDownloadPill"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            visible: bubble.imageSource !== ""
            width: Math.min(150, parent.width * 0.42)
            height: 38
            radius: 19
            color: Theme.mediaScrim

            RowLayout {
                anchors.fill: parent
                anchors.margins: 5
                LayoutMirroring.enabled: true
                LayoutMirroring.childrenInherit: true

                AppButton {
                    objectName: "mediaPillButton"
                    iconName: "emoji_download"
                    text: bubble.fullAvailable ? "ذخیره‌شده" : bubble.fullPending ? "در حال دانلود..." : "دانلود کامل"
                    busy: bubble.fullPending
                    enabled: bubble.downloadEnabled
                    onClicked: bubble.downloadRequested()
                }
            }
        }
    }

    Rectangle {
        objectName: "mediaFileCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 72
        visible: !bubble.imageLayout
        radius: Theme.radiusSm
        color: Theme.surface
        border.color: Theme.border

        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            AppIcon {
                objectName: "mediaFileIcon"
                iconName: bubble.playable ? "action_play" : "action_import"
                iconSize: 28
            }
            Text {
                objectName: "mediaFileName"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                color: Theme.textColor
                font.family: Theme.fontFamily
                text: bubble.fileName !== "" ? bubble.fileName
                    : bubble.mediaKind === "video" ? "ویدئو"
                    : bubble.mediaKind === "audio" ? "رسانه صوتی" : "فایل"
            }
            AppButton {
                objectName: "mediaPlayButton"
                Layout.fillWidth: false
                text: "پخش"
                iconName: "action_play"
                visible: bubble.canDownload && bubble.playable
                onClicked: bubble.playRequested()
            }
            AppButton {
                objectName: "mediaDownloadButton"
                Layout.fillWidth: false
                iconName: "emoji_download"
                visible: bubble.canDownload
                text: bubble.fullAvailable ? "آماده پخش" : bubble.fullPending ? "در حال دانلود..." : "دانلود"
                busy: bubble.fullPending
                enabled: bubble.downloadEnabled
                onClicked: bubble.downloadRequested()
            }
        }
    }
}
