import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Who read a group message, as the service reported it.
InboxDialog {
    id: dialog
    defaultButton: closeButton

    // The message and its readers as the service answered (the message actions hold them).
    property string messageId: ""
    property var readers: []

    maxWidth: 560
    maxHeight: 500

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "خوانندگان پیام"
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                id: closeButton
                Layout.fillWidth: false
                text: "بستن"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
        Label {
            Layout.fillWidth: true
            text: "پیام: " + dialog.messageId
            font.family: Theme.fontFamily
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        Repeater {
            model: dialog.readers
            delegate: Rectangle {
                id: readerRow
                objectName: "readerRow"
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredHeight: 58
                radius: Theme.radiusSm
                color: Theme.surface
                border.color: Theme.border
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: 0
                    Label {
                        objectName: "readerTitle"
                        Layout.fillWidth: true
                        text: readerRow.modelData.title || readerRow.modelData.guid || "عضو"
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: readerRow.modelData.subtitle || readerRow.modelData.guid || ""
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Label {
            objectName: "readersEmpty"
            Layout.fillWidth: true
            visible: dialog.readers.length === 0
            text: "اطلاعات خوانندگان برای این پیام در دسترس نیست."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }
    }
}
