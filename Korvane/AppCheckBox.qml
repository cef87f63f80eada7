import QtQuick
// The style's module by name, not the module that chooses the style: Qt 6.4's compiler finds
// the controls only there and compiles the bindings ahead of time only on a control it knows,
// and the loader resolves two modules fewer for the document.
import QtQuick.Controls.Material

// A check box in the interface's style. Disabled it is drawn faded as a whole, box and text: the
// style's own disabled box differs from an enabled empty one by a shade only, and a box that
// does nothing in the current mode must not look as if it took a click. Its text keeps the
// theme's text colour: the style's disabled text is its light theme's hint colour, which the
// fading on top of it made unreadable, and the dark surfaces swallowed. The keyboard's focus
// shows as the buttons' ring.
CheckBox {
    id: control

    font.family: Theme.fontFamily
    opacity: enabled ? 1 : Theme.disabledOpacity
    Behavior on opacity { NumberAnimation { duration: Theme.animFast } }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: Theme.textColor
        elide: Text.ElideRight
        // Beside the box, whatever script the text begins with: left of a left-to-right window,
        // mirrored to the right in the right-to-left one.
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }

    // The same ring as the buttons' when the keyboard brings the focus here: the style's own
    // mark is a faint disc behind the box.
    FocusRing {}
}
