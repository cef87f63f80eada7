import QtQuick
import QtQuick.Controls

// Multi-line text input in the interface's style. Its opacity never changes, also when disabled.
TextArea {
    id: control

    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    hoverEnabled: true
    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
    selectByMouse: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    color: Theme.textColor
    placeholderTextColor: Theme.placeholderTextColor
    selectionColor: Theme.focusRing
    selectedTextColor: Theme.textColor

    // Tab and Shift+Tab leave the field for the next or previous control, as from any other
    // field; none of the program's texts wants a tab character. Plain Enter makes a new line;
    // Ctrl+Enter goes on to the dialog, which takes it as its Enter.
    Keys.onTabPressed: event => control._leave(event, true)
    Keys.onBacktabPressed: event => control._leave(event, false)

    function _leave(event, forward) {
        const next = nextItemInFocusChain(forward)
        if (next && next !== control)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }

    background: Rectangle {
        objectName: "fieldBackground"
        radius: Theme.radiusMd
        color: control.enabled ? Theme.inputBackground : Theme.surfaceMuted
        border.width: control.activeFocus ? Theme.focusBorderWidth : Theme.controlBorderWidth
        border.color: control.activeFocus ? Theme.focus
                    : !control.enabled ? Theme.inputDisabledBorder
                    : control.hovered ? Theme.inputHoverBorder
                    : Theme.inputBorder
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
        Behavior on border.color { ColorAnimation { duration: Theme.animFast } }
    }
}
