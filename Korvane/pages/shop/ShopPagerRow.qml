import QtQuick
import QtQuick.Layouts
import Korvane

// The paging row of a list: previous, the count shown, next.
RowLayout {
    id: pager

    property string caption: ""
    property bool canGoBack: false
    property bool canGoForward: false
    property string namePrefix: ""
    signal back()
    signal forward()

    Layout.fillWidth: true
    spacing: 8

    AppButton {
        objectName: pager.namePrefix + "PreviousButton"
        Layout.fillWidth: false
        Layout.preferredWidth: 110
        text: "قبلی"
        iconName: "action_chevron_right"
        btnColor: Theme.surface
        enabled: pager.canGoBack
        onClicked: pager.back()
    }
    Text {
        objectName: pager.namePrefix + "PagerText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: pager.caption
        font.family: Theme.fontFamily
        color: Theme.textMuted
    }
    AppButton {
        objectName: pager.namePrefix + "NextButton"
        Layout.fillWidth: false
        Layout.preferredWidth: 110
        text: "بعدی"
        iconName: "action_chevron_left"
        btnColor: Theme.surface
        enabled: pager.canGoForward
        onClicked: pager.forward()
    }
}
