import QtQuick
import QtQuick.Controls
import Korvane

// Where the page shows a chat's avatar: a picture when one is ready, else the initials of the
// title. The round avatar of the inbox's components takes this place once it is merged.
Item {
    id: slot

    property string source: ""
    property string title: ""
    property bool loading: false

    objectName: "personalAvatarSlot"

    function initials(value) {
        const words = String(value).trim().split(/\s+/).filter(function(word) { return word !== "" })
        if (words.length === 0)
            return "؟"
        return (words[0].charAt(0) + (words.length > 1 ? words[1].charAt(0) : "")).substring(0, 2)
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.primarySoft
        clip: true
        Label {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            text: slot.initials(slot.title)
            color: Theme.primary
            font.family: Theme.fontFamily
            font.bold: true
        }
        Image {
            id: picture
            anchors.fill: parent
            source: slot.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: parent.width * 0.6
        height: width
        running: slot.loading && picture.status !== Image.Ready
        visible: running
    }
}
