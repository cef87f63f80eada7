import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A list of entries: name, action and status, one line each.
ColumnLayout {
    id: list
    property var rows: []
    Layout.fillWidth: true
    spacing: 4

    Label {
        visible: list.rows.length === 0
        Layout.fillWidth: true
        text: "موردی وجود ندارد"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }

    Repeater {
        model: list.rows

        delegate: Rectangle {
            id: entry
            required property var modelData
            Layout.fillWidth: true
            implicitHeight: entryText.implicitHeight + 12
            radius: Theme.radiusSm
            color: Theme.surface
            border.width: 1
            border.color: Theme.border

            Label {
                id: entryText
                anchors.fill: parent
                anchors.margins: 6
                wrapMode: Text.Wrap
                text: String(entry.modelData.name) + "  —  " + String(entry.modelData.actionLabel) + "  —  " + String(entry.modelData.status)
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }
        }
    }
}
