import QtQuick
import QtQuick.Layouts
import Korvane

// The page's one line of outcomes: shown while the notice has text, tinted with its colour,
// kept until it is closed or replaced.
Rectangle {
    id: line
    objectName: "campaignGlobalNotice"

    property CampaignPageState page

    visible: page && String(page.notice).trim() !== ""
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? implicitHeight : 0
    implicitHeight: Math.max(noticeText.implicitHeight, closeButton.implicitHeight) + 16
    radius: Theme.radiusMd
    color: Theme.tint(page.noticeColor, Theme.darkMode ? 0.17 : 0.09)
    border.color: page.noticeColor

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Text {
            id: noticeText
            objectName: "campaignNoticeText"
            Layout.fillWidth: true
            text: line.page.notice
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
        AppButton {
            id: closeButton
            objectName: "campaignNoticeClose"
            Layout.preferredWidth: Math.max(76, implicitWidth)
            Layout.fillWidth: false
            text: "بستن"
            iconName: "action_close"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: line.page.notice = ""
        }
    }
}
