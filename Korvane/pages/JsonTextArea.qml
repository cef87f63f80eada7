import QtQuick
import QtQuick.Controls
import Korvane

// The text of a page's JSON box, in its JsonTextBox: the fixed-width face at the small size. Its
// lines keep clear of the frame at the sides, as a field's text does; the style gives a text area
// no side room of its own. The room above and below, and the frame, are the box's.
TextArea {
    id: area

    wrapMode: TextEdit.Wrap
    selectByMouse: true
    leftPadding: Theme.spacingMd
    rightPadding: Theme.spacingMd
    topPadding: 0
    bottomPadding: 0
    // The text in the fixed-width face; the hint of the empty box in the window's.
    font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
    font.pixelSize: Theme.fontSm
    color: Theme.textColor
    placeholderTextColor: Theme.placeholderTextColor
    background: null
}
