import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The composer's media panel: the send queue's title, a file picker button, the caption, the
// media type, the send button and a zone that takes dropped files. The composer owns the state.
Rectangle {
    id: panel

    // The page's state: the queue, caption, type, path and the drop zone's look.
    required property InboxPageState page
    property bool sendEnabled: false

    // The picker, the send and the files dropped, asked of the MessageComposer that holds the panel.
    signal pickFileRequested()
    signal sendRequested()
    signal filesDropped(var urls)

    Layout.fillWidth: true
    // Tall enough for both rows and a drop zone that shows its line whole.
    Layout.preferredHeight: Math.max(118, panelColumn.implicitHeight + 2 * panelColumn.anchors.margins)
    radius: Theme.radiusMd
    color: page.mediaDropActive ? Theme.primarySoft : Theme.surface
    border.color: page.mediaDropActive ? Theme.primary : Theme.border

    readonly property var mediaTypes: ["document", "photo", "video", "voice", "music"]

    ColumnLayout {
        id: panelColumn
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "mediaPanelTitle"
                Layout.fillWidth: true
                text: panel.page.mediaQueue.length > 0
                      ? "صف ارسال: " + panel.page.faNumber(panel.page.mediaQueue.length)
                      : "ارسال رسانه و فایل"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.bold: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
            AppButton {
                objectName: "mediaPickButton"
                Layout.fillWidth: false
                text: "انتخاب فایل"
                iconName: "action_import"
                onClicked: panel.pickFileRequested()
            }
            AppButton {
                objectName: "mediaPanelClose"
                Layout.fillWidth: false
                Layout.preferredWidth: 38
                iconName: "action_close"
                onClicked: panel.page.composerAdvancedOpen = false
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            AppTextField {
                objectName: "mediaCaptionField"
                Layout.fillWidth: true
                placeholderText: "توضیح رسانه (اختیاری)"
                // Taken whole, as the message text is.
                maximumLength: 2147483647
                text: panel.page.mediaCaption
                onTextEdited: panel.page.mediaCaption = text
            }
            AppComboBox {
                objectName: "mediaTypeBox"
                Layout.preferredWidth: 120
                // The kinds by the names the bridge takes, as they are sent.
                model: panel.mediaTypes
                currentIndex: Math.max(0, panel.mediaTypes.indexOf(panel.page.mediaType))
                onActivated: index => panel.page.mediaType = panel.mediaTypes[index]
            }
            AppButton {
                objectName: "mediaSendButton"
                Layout.fillWidth: false
                text: panel.page.mediaSendLoading ? "در حال ارسال..." : "ارسال"
                iconName: "action_send"
                busy: panel.page.mediaSendLoading
                enabled: panel.sendEnabled
                onClicked: panel.sendRequested()
            }
        }
        Rectangle {
            objectName: "mediaDropZone"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: dropText.implicitHeight + 2 * dropText.anchors.margins + Theme.spacingSm
            radius: Theme.radiusSm
            color: Theme.card

            Text {
                id: dropText
                objectName: "mediaDropText"
                anchors.fill: parent
                anchors.margins: 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideMiddle
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                text: panel.page.mediaDropActive ? "فایل را رها کنید"
                    : panel.page.mediaPath.trim() !== "" ? panel.page.mediaPath
                    : "فایل را اینجا بکشید و رها کنید یا از انتخاب فایل استفاده کنید"
            }
            DropArea {
                anchors.fill: parent
                onEntered: panel.page.mediaDropActive = true
                onExited: panel.page.mediaDropActive = false
                onDropped: drop => panel.filesDropped(drop.urls)
            }
        }
    }
}
