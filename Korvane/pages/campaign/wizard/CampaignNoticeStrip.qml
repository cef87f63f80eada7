import QtQuick
import QtQuick.Layouts
import Korvane

// The page's notice line: the outcome of the last operation, tinted with its colour, until
// another notice replaces it or the operator closes it. It has no timer.
Rectangle {
    id: strip

    property var page: null
    readonly property bool shown: page !== null && String(page.notice).trim() !== ""
    readonly property color accent: page ? page.noticeColor : Theme.primary

    objectName: "campaignGlobalNotice"
    visible: shown
    Layout.fillWidth: true
    Layout.preferredHeight: shown ? row.implicitHeight + 16 : 0
    implicitHeight: shown ? row.implicitHeight + 16 : 0
    radius: Theme.radiusMd
    color: Qt.rgba(accent.r, accent.g, accent.b, Theme.darkMode ? 0.17 : 0.09)
    border.color: accent

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: Theme.spacingSm

        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            text: strip.page ? strip.page.notice : ""
        }

        AppButton {
            objectName: "noticeCloseButton"
            Layout.preferredWidth: 76
            text: "بستن"
            iconName: "action_close"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: strip.page.notice = ""
        }
    }
}
