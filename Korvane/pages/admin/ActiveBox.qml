import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The panel of the group's active giveaway or quiz: its rows and a cancel button. activeData
// is the row, or null.
Rectangle {
    id: box

    property var activeData: null
    property string titleText: ""
    property color titleColor: Theme.successText
    property string remainingText: ""
    property color remainingColor: Theme.warningText
    property string middleText: ""
    property bool middleBold: false
    property string footerText: ""
    property int footerSize: 11
    signal cancelRequested()

    Layout.fillWidth: true
    Layout.preferredHeight: visible ? rows.implicitHeight + 24 : 0
    visible: false
    radius: Theme.radiusMd
    color: Theme.successLight
    border.width: 2
    border.color: Theme.success

    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 6

        // The title, and the time left at the row's far end. Anchored, not a row layout: the box
        // is filled while hidden, and a row laid out then kept the time at no width at all.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(titleLabel.implicitHeight, remainingLabel.implicitHeight)

            Label {
                id: titleLabel
                objectName: "activeTitle"
                anchors.left: parent.left
                anchors.right: remainingLabel.left
                anchors.rightMargin: remainingLabel.text !== "" ? Theme.spacingSm : 0
                anchors.verticalCenter: parent.verticalCenter
                text: box.titleText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                color: box.titleColor
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }

            Label {
                id: remainingLabel
                objectName: "activeRemaining"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: box.remainingText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.bold: true
                color: box.remainingColor
            }
        }

        Label {
            objectName: "activeMiddle"
            Layout.fillWidth: true
            text: box.middleText
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.bold: box.middleBold
            color: Theme.textColor
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Label {
                objectName: "activeFooter"
                Layout.fillWidth: true
                text: box.footerText
                font.family: Theme.fontFamily
                font.pixelSize: box.footerSize
                font.bold: true
                color: Theme.primaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }

            AppButton {
                objectName: "activeCancelButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 100
                text: "لغو"
                iconName: "action_remove"
                btnColor: Theme.danger
                onClicked: box.cancelRequested()
            }
        }
    }
}
