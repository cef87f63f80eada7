import QtQuick
import QtQuick.Controls
import Korvane

// A page's box of JSON text, in a scroll view: the fixed-width face at the small size on the
// surface, framed in the primary colour while it has the focus. Its lines keep clear of the frame
// on every side, as a field's text does; the style gives a text area no side room of its own.
TextArea {
    id: area

    wrapMode: TextEdit.Wrap
    selectByMouse: true
    leftPadding: Theme.spacingMd
    rightPadding: Theme.spacingMd
    topPadding: Theme.spacingSm
    bottomPadding: Theme.spacingSm
    // The text in the fixed-width face; the hint of the empty box in the window's.
    font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
    font.pixelSize: Theme.fontSm
    color: Theme.textColor
    placeholderTextColor: Theme.placeholderTextColor
    background: Rectangle {
        radius: Theme.radiusMd
        color: Theme.surface
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? Theme.primary : Theme.border
    }
}
