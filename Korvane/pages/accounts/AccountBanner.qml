import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// A closable banner of the accounts page: the result of an operation or a connection event.
Rectangle {
    id: banner

    property string text: ""
    // A second, smaller line: the technical words behind the text, kept for support.
    property color accent: Theme.primary
    property real fillOpacity: 0.10
    property real frameOpacity: 0.25
    property string fallbackText: "i"
    property string closeName: ""

    signal closeRequested()

    implicitHeight: bannerRow.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.tint(accent, fillOpacity)
    border.width: 1
    border.color: Theme.tint(accent, frameOpacity)

    RowLayout {
        id: bannerRow
        anchors.fill: parent
        anchors.margins: 10
        spacing: Theme.spacingSm

        AppIcon {
            iconName: "emoji_info"
            fallbackText: banner.fallbackText
            iconSize: 18
            iconColor: banner.accent
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                id: bannerText
                objectName: banner.objectName + "Text"
                Layout.fillWidth: true
                text: banner.text
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }

        }

        ToolButton {
            objectName: banner.objectName + "Close"
            flat: true
            implicitWidth: 28
            implicitHeight: 28
            padding: 0
            topInset: 0
            bottomInset: 0
            text: "×"
            display: AbstractButton.IconOnly
            icon.source: Theme.darkMode || hovered ? "qrc:/icons/dark/close.svg" : "qrc:/icons/close.svg"
            icon.width: 17
            icon.height: 17
            Accessible.name: banner.closeName
            onClicked: banner.closeRequested()
        }
    }
}
