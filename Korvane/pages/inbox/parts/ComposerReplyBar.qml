import QtQuick
import QtQuick.Layouts
import Korvane

// The bar above the composer row while the operator answers a message: whom and what is
// answered, and a button that drops the reply.
Rectangle {
    id: bar

    property var replyToMessage: null
    property string senderTitle: ""
    property string typeLabel: ""

    signal clearRequested()

    Layout.fillWidth: true
    Layout.preferredHeight: 44
    visible: replyToMessage !== null && replyToMessage !== undefined
    radius: Theme.radiusSm
    color: Theme.primarySoft
    border.color: Theme.primaryLight

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "replyBarTitle"
                Layout.fillWidth: true
                text: "پاسخ به " + bar.senderTitle
                color: Theme.primary
                font.family: Theme.fontFamily
                font.bold: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
            Text {
                objectName: "replyBarText"
                Layout.fillWidth: true
                text: bar.replyToMessage && bar.replyToMessage.text ? String(bar.replyToMessage.text) : bar.typeLabel
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
        }
        AppButton {
            objectName: "replyBarClose"
            Layout.fillWidth: false
            Layout.preferredWidth: 38
            iconName: "action_close"
            onClicked: bar.clearRequested()
        }
    }
}
