import QtQuick
import QtQuick.Controls
import Korvane

// The right-aligned caption above a field of the accounts page's forms.
Label {
    color: Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSm
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.Wrap
}
