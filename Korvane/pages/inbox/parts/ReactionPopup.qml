import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Six quick reactions for the message of the context menu.
Popup {
    id: popup

    // The reaction picked for the context menu's message; the message actions send it.
    signal reactionChosen(string reaction)
    readonly property var reactions: ["👍", "❤️", "😂", "😮", "😢", "🔥"]

    parent: Overlay.overlay
    modal: true
    width: 280
    height: 70
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.card
        border.color: Theme.border
        radius: Theme.radiusMd
    }

    contentItem: RowLayout {
        spacing: 4
        Repeater {
            model: popup.reactions
            delegate: Button {
                id: reactionButton
                objectName: "reactionButton"
                required property string modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: modelData
                font.family: "Segoe UI Emoji"
                onClicked: {
                    popup.reactionChosen(reactionButton.modelData)
                    popup.close()
                }
            }
        }
    }
}
