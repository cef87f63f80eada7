import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The composer's media panel: the send queue's title, a file picker button, the caption, the
// media type, the send button and a zone that takes dropped files. The composer owns the state.
Rectangle {
    id: panel

    // The MessageComposer that holds the panel.
    property var composer: null
    property bool sendEnabled: false

    signal pickFileRequested()

    Layout.fillWidth: true
    // Tall enough for both rows and a drop zone that shows its line whole.
    Layout.preferredHeight: Math.max(118, panelColumn.implicitHeight + 2 * panelColumn.anchors.margins)
    radius: Theme.radiusMd
    color: composer && composer.page.mediaDropActive ? Theme.primarySoft : Theme.surface
    border.color: composer && composer.page.mediaDropActive ? Theme.primary : Theme.border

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
                text: panel.composer && panel.composer.page.mediaQueue.length > 0
                      ? "صف ارسال: " + panel.composer.faNumber(panel.composer.page.mediaQueue.length)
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
                onClicked: panel.composer.page.composerAdvancedOpen = false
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
                text: panel.composer ? panel.composer.page.mediaCaption : ""
                onTextEdited: panel.composer.page.mediaCaption = text
            }
            AppComboBox {
                objectName: "mediaTypeBox"
                Layout.preferredWidth: 120
                // The kinds by their Persian names; the chosen one goes to the bridge by its own.
                model: panel.mediaTypes.map(kind => InboxRows.messageTypeLabel(kind))
                currentIndex: panel.composer ? Math.max(0, panel.mediaTypes.indexOf(panel.composer.page.mediaType)) : 0
                onActivated: index => panel.composer.page.mediaType = panel.mediaTypes[index]
            }
            AppButton {
                objectName: "mediaSendButton"
                Layout.fillWidth: false
                text: panel.composer && panel.composer.page.mediaSendLoading ? "در حال ارسال..." : "ارسال"
                iconName: "action_send"
                busy: panel.composer !== null && panel.composer.page.mediaSendLoading
                enabled: panel.sendEnabled
                onClicked: panel.composer.sendSelectedMedia()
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
                text: panel.composer && panel.composer.page.mediaDropActive ? "فایل را رها کنید"
                    : panel.composer && panel.composer.page.mediaPath.trim() !== "" ? panel.composer.page.mediaPath
                    : "فایل را اینجا بکشید و رها کنید یا از انتخاب فایل استفاده کنید"
            }
            DropArea {
                anchors.fill: parent
                onEntered: panel.composer.page.mediaDropActive = true
                onExited: panel.composer.page.mediaDropActive = false
                onDropped: drop => panel.composer.acceptDroppedUrls(drop.urls)
            }
        }
    }
}
