import QtQuick

// The ring that shows which control has the keyboard's focus. A child of the control: it stands
// outside the control's edge with a gap, so that it shows on a coloured button as on a flat one,
// and only for focus that came from the keyboard (the control's visual focus).
Rectangle {
    objectName: "focusRing"
    readonly property real outset: Theme.focusRingOutset
    property real controlRadius: Theme.controlRadius
    property bool shown: !!parent && parent.visualFocus === true // qmllint disable type

    anchors.fill: parent
    anchors.margins: -outset
    radius: controlRadius + outset
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusOutline
    visible: shown
    z: 100
}
