import QtQuick
import QtQuick.Controls

// A check box in the interface's style. Disabled it is drawn faded as a whole, box and text: the
// style's own disabled box differs from an enabled empty one by a shade only, and a box that
// does nothing in the current mode must not look as if it took a click.
CheckBox {
    id: control

    font.family: Theme.fontFamily
    opacity: enabled ? 1 : Theme.disabledOpacity
    Behavior on opacity { NumberAnimation { duration: Theme.animFast } }
}
