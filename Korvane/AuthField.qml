import QtQuick
// The style's module by name, not the module that chooses the style: Qt 6.4's compiler finds
// the controls only there and compiles the bindings ahead of time only on a control it knows,
// and the loader resolves two modules fewer for the document.
import QtQuick.Controls.Material

// The look of every text field of the login overlay. Tab and Shift+Tab ask the overlay for the
// next field of its own cycle, so the keyboard never leaves the overlay for what lies beneath.
TextField {
    id: field

    signal tabRequested(var item, int step)

    color: Theme.textColor
    placeholderTextColor: Theme.textMuted
    font.family: Theme.fontFamily
    horizontalAlignment: TextInput.AlignLeft
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    // The padding of AppTextField, so that text and placeholder keep clear of the border.
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0

    Keys.onTabPressed: function(event) { field.tabRequested(field, 1); event.accepted = true }
    Keys.onBacktabPressed: function(event) { field.tabRequested(field, -1); event.accepted = true }

    // A steady bar, as on the program's other fields. The style's own blinks by a timer that a
    // cursor moved while the field has no keys (a cleared password) starts again and never
    // stops: the window would go on drawing behind the pages after the sign-in.
    cursorDelegate: Rectangle {
        width: 2
        radius: 1
        color: Theme.primary
        visible: field.cursorVisible
    }

    background: Rectangle {
        radius: 9
        color: Theme.inputBackground
        border.width: 1
        border.color: field.activeFocus ? Theme.focus : Theme.inputBorder
    }
}
