import QtQuick
import QtQuick.Layouts
import Korvane

// A page note whose lines break at its blanks only, never inside a word: a command-line option
// ("--start-hidden") or a folder stays whole on its line, where a wrapping text breaks it after
// a hyphen or a slash. The text stays as written; each of its words is drawn on its own, in the
// line's order, so it suits a Persian note with single Latin words in it (two Latin words side
// by side would stand in the line's order, not theirs).
Flow {
    id: note

    property string text: ""
    property color color: Theme.textSecondary
    property font font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.fontSm })

    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TextMetrics {
        id: blank
        font: note.font
        text: " "
    }

    Repeater {
        model: note.text.split(" ").filter(word => word !== "")

        Text {
            required property string modelData
            text: modelData
            font: note.font
            color: note.color
            // The blank after the word, on the side the line goes on to.
            leftPadding: note.LayoutMirroring.enabled ? blank.advanceWidth : 0
            rightPadding: note.LayoutMirroring.enabled ? 0 : blank.advanceWidth
            Accessible.ignored: true
        }
    }
}
