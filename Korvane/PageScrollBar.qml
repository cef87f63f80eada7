import QtQuick
import QtQuick.Controls

// The vertical scroll bar of a page: at the physical right edge of the view it scrolls, beside
// the sidebar, whatever the view's mirroring, in the page bar's thin look. The view gives it its
// top and height. It shows, at rest too, only while the view has more than it can show.
ScrollBar {
    id: bar

    required property Item view

    parent: view
    x: view.width - width
    width: 10
    policy: ScrollBar.AsNeeded
    visible: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1.0)
    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: bar.pressed ? Theme.primaryHover : bar.hovered ? Theme.primary : Theme.textMuted
        opacity: bar.active ? 0.62 : 0.28
        Behavior on opacity { NumberAnimation { duration: Theme.animFast } }
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
    }
}
