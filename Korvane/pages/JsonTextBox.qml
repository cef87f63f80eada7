import QtQuick
import QtQuick.Controls
import Korvane

// The framed scroll view of a page's JSON box, around its JsonTextArea. The frame stands around
// the view, and the view clips inside the frame's padding: scrolled lines are cut where the room
// above and below the text begins, not at the frame. The frame takes the primary colour while
// the text has the focus.
ScrollView {
    id: box

    topPadding: Theme.spacingSm
    bottomPadding: Theme.spacingSm
    leftPadding: 0
    rightPadding: 0
    background: Rectangle {
        objectName: "jsonBoxFrame"
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: box.activeFocus ? 2 : 1
        border.color: box.activeFocus ? Theme.primary : Theme.border
    }
    Component.onCompleted: contentItem.clip = true
}
