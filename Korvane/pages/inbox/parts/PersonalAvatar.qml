import QtQuick
import QtQuick.Controls
import Korvane

// The picture of a personal chat, a chat partner or the signed-in account: the picture when it
// has loaded, a busy mark while the page fetches one, otherwise the initials of the title. It
// fetches nothing itself; the page gives the source, the title and the loading flag.
Item {
    id: avatar

    property string source: ""
    property string title: ""
    property bool loading: false
    property real radiusFactor: 0.5
    property color placeholderColor: Theme.primarySoft
    property color placeholderTextColor: Theme.primary
    readonly property bool hasImage: picture.status === Image.Ready && source.trim() !== ""
    property string lastReadySource: ""

    readonly property real side: Math.min(width, height)

    function initials(value) {
        return InboxMessages.initials(value)
    }

    implicitWidth: 46
    implicitHeight: 46

    Rectangle {
        objectName: "avatarPlaceholder"
        anchors.fill: parent
        radius: avatar.side * avatar.radiusFactor
        color: avatar.placeholderColor
        border.width: 1
        border.color: Theme.tint(Theme.primary, 0.18)

        Text {
            objectName: "avatarInitials"
            anchors.centerIn: parent
            visible: !avatar.hasImage && !avatar.loading
            text: avatar.initials(avatar.title)
            color: avatar.placeholderTextColor
            font.family: Theme.fontFamily
            font.bold: true
            font.pixelSize: Math.max(12, Math.round(avatar.side * 0.34))
        }
    }

    Image {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: avatar.hasImage
        // A blank source would only log a load error; it never counts as a picture.
        source: avatar.source.trim() !== "" ? avatar.source : ""
        asynchronous: true
        cache: true
        smooth: true
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 512
        sourceSize.height: 512

        onStatusChanged: {
            if (status === Image.Error) {
                // Image tells only that the load failed, not why.
                console.warn("[PersonalAvatar] image load failed:", source, "status Error")
            } else if (status === Image.Ready && avatar.source !== avatar.lastReadySource) {
                avatar.lastReadySource = avatar.source
                console.debug("[PersonalAvatar] image ready:", avatar.source)
            }
        }
    }

    Rectangle {
        objectName: "avatarOutline"
        anchors.fill: parent
        radius: avatar.side * avatar.radiusFactor
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }

    BusyIndicator {
        objectName: "avatarBusy"
        anchors.centerIn: parent
        z: 2
        visible: avatar.loading && !avatar.hasImage
        running: visible
        width: Math.max(18, avatar.side * 0.42)
        height: width
    }
}
