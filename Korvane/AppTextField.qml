import QtQuick
import QtQuick.Controls

// One-line text input in the interface's style.
TextField {
    id: control

    // As wide as its hint, never as its typed text: a long text (a pasted token) scrolls inside
    // the field instead of widening the form around it.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.ceil(hintMetrics.advanceWidth) + leftPadding + rightPadding)
    implicitHeight: Theme.fieldHeight
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    color: Theme.textColor
    placeholderTextColor: Theme.placeholderTextColor
    selectionColor: Theme.focusRing
    selectedTextColor: Theme.textColor
    verticalAlignment: TextInput.AlignVCenter
    // An empty field has no text to take a direction from, so Qt puts the cursor on the
    // keyboard's side (the left); in a right-to-left part of the window typing starts on the
    // right, under the hint. Once there is text the field follows the text's own direction.
    horizontalAlignment: length === 0 && preeditText === "" && LayoutMirroring.enabled
                         ? TextInput.AlignLeft : undefined
    // The field runs its own action on Enter (a search, a save of its own): the dialog it is in
    // then leaves Enter to it instead of also pressing its default button.
    property bool ownsEnter: false

    TextMetrics {
        id: hintMetrics
        font: control.font
        text: control.placeholderText
    }

    cursorDelegate: Rectangle {
        width: 2
        radius: 1
        color: Theme.primary
        visible: control.cursorVisible
    }

    background: Rectangle {
        objectName: "fieldBackground"
        radius: Theme.controlRadius
        color: control.enabled ? Theme.inputBackground : Theme.surfaceMuted
        border.width: control.activeFocus ? Theme.focusBorderWidth : Theme.controlBorderWidth
        border.color: control.activeFocus ? Theme.focus
                    : !control.enabled ? Theme.inputDisabledBorder
                    : control.hovered ? Theme.inputHoverBorder
                    : Theme.inputBorder
        opacity: control.enabled ? 1.0 : 0.72
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
        Behavior on border.color { ColorAnimation { duration: Theme.animFast } }
        Behavior on opacity { NumberAnimation { duration: Theme.animFast } }
    }
}
