import QtQuick

// A small pill-shaped status label.
Rectangle {
    id: badge

    property string text: ""
    property color backgroundColor: Theme.surfaceMuted
    property color foregroundColor: Theme.textSecondary
    property int fontSize: 9
    property int horizontalPadding: 7
    property int badgeHeight: 20

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: badgeHeight
    radius: Theme.radiusPill
    color: backgroundColor
    border.width: 1
    border.color: Qt.darker(backgroundColor, 1.04)

    Text {
        id: label
        objectName: "badgeText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, badge.width - 2 * badge.horizontalPadding)
        text: badge.text
        font.family: Theme.fontFamily
        font.bold: true
        font.pixelSize: badge.fontSize
        color: badge.foregroundColor
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }
}
