import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The composer's emoji picker: a filter field and a grid of the offered emoji. The filter
// matches emoji characters typed or pasted into it, not names.
Rectangle {
    id: picker

    property var emojiList: []
    property string searchText: ""

    signal searchEdited(string text)
    signal emojiChosen(string emoji)
    signal closeRequested()

    Layout.fillWidth: true
    Layout.preferredHeight: 220
    radius: Theme.radiusMd
    color: Theme.surface

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "ایموجی"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.bold: true
                horizontalAlignment: Text.AlignRight
            }
            AppButton {
                objectName: "emojiPickerClose"
                Layout.fillWidth: false
                Layout.preferredWidth: 38
                iconName: "action_close"
                onClicked: picker.closeRequested()
            }
        }
        AppTextField {
            objectName: "emojiSearchField"
            Layout.fillWidth: true
            placeholderText: "جستجوی ایموجی..."
            text: picker.searchText
            onTextEdited: picker.searchEdited(text)
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Flow {
                width: picker.width - 20
                spacing: 6
                layoutDirection: Qt.RightToLeft

                Repeater {
                    model: picker.emojiList
                    delegate: Rectangle {
                        id: cell
                        objectName: "emojiCell"
                        required property string modelData
                        width: 42
                        height: 42
                        radius: 10
                        color: cellMouse.containsMouse ? Theme.primarySoft : Theme.card
                        border.color: cellMouse.containsMouse ? Theme.primary : Theme.border

                        Text {
                            anchors.centerIn: parent
                            text: cell.modelData
                            font.family: "Segoe UI Emoji"
                            font.pixelSize: 24
                        }
                        MouseArea {
                            id: cellMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: picker.emojiChosen(cell.modelData)
                        }
                    }
                }
            }
        }
    }
}
