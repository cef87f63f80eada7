import QtQuick
import QtQuick.Controls
import Korvane

// The framed scroll view of a page's JSON box, around its JsonTextArea. The view clips at the
// frame's inside edge, as the other scrolling boxes do at theirs: a scrolled line passes through
// the room above and below the text and is cut where the frame begins, never in mid-box with an
// empty band above it, and never drawn over the frame's line (whose focused width the view keeps
// clear of at all times). The frame takes the primary colour while the text has the focus.
ScrollView {
    id: box

    padding: Theme.focusBorderWidth
    background: Rectangle {
        objectName: "jsonBoxFrame"
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: box.activeFocus ? Theme.focusBorderWidth : Theme.controlBorderWidth
        border.color: box.activeFocus ? Theme.primary : Theme.border
    }
    Component.onCompleted: contentItem.clip = true
}
