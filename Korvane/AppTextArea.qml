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

    background: Rectangle {
        objectName: "fieldBackground"
        radius: Theme.radiusMd
        color: control.enabled ? Theme.inputBackground : Theme.surfaceMuted
        border.width: control.activeFocus ? Theme.focusBorderWidth : Theme.controlBorderWidth
        border.color: control.activeFocus ? Theme.focus
                    : control.hovered ? Theme.inputHoverBorder
                    : Theme.inputBorder
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
        Behavior on border.color { ColorAnimation { duration: Theme.animFast } }
    }
}
