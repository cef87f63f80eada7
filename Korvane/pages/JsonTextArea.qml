import QtQuick
import QtQuick.Controls
import Korvane

// The text of a page's JSON box, in its JsonTextBox: the fixed-width face at the small size. Its
// lines keep clear of the frame on every side, as a field's text does; the style gives a text
// area no side room of its own. The box's view already stands the frame's width inside it.
TextArea {
    id: area

    wrapMode: TextEdit.Wrap
    selectByMouse: true
    leftPadding: Theme.spacingMd - Theme.focusBorderWidth
    rightPadding: Theme.spacingMd - Theme.focusBorderWidth
    topPadding: Theme.spacingSm - Theme.focusBorderWidth
    bottomPadding: Theme.spacingSm - Theme.focusBorderWidth
    // The text in the fixed-width face; the hint of the empty box in the window's.
    font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
    font.pixelSize: Theme.fontSm
    color: Theme.textColor
    placeholderTextColor: Theme.placeholderTextColor
    background: null
}
