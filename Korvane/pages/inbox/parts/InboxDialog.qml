import QtQuick
import QtQuick.Controls
import Korvane

// The frame of the inbox page's dialogs: modal on the window overlay, closed by Escape or a
// press outside, as wide as the page less 80 pixels up to its own maximum (and as high as the
// page less 120 up to its maximum height, when it has one).
AppDialog {
    id: frame

    property real pageWidth: parent ? parent.width : 800
    property real pageHeight: parent ? parent.height : 600
    property real maxWidth: 520
    property real maxHeight: 0

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    standardButtons: Dialog.NoButton
    width: Math.min(pageWidth - 80, maxWidth)
    // The body's height once the frame's own is set (a dialog with a maximum height), else 0: a
    // body shorter than that may stretch to it, so that its last row stands at the foot.
    readonly property real bodyRoom: _heightSet ? bodyRoomHeight : 0
    property bool _heightSet: false
    onAboutToShow: {
        if (maxHeight > 0) {
            height = Math.min(pageHeight - 120, maxHeight)
            _heightSet = true
        }
    }
}
