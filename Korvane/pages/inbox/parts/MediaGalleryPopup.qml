import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The media and files of the selected chat's loaded messages, filtered by kind; a tile asks for
// its message in the viewer. The filter is the page's (mediaGalleryFilter); the tiles are
// `rows`, which the page's media component collects.
Popup {
    id: gallery

    required property InboxMediaState page
    // The messages with media that the filter lets through.
    property var rows: []

    signal clearCacheRequested()
    signal mediaOpenRequested(var row)
    readonly property var filters: [
        { label: "همه", value: "all" },
        { label: "تصاویر", value: "image" },
        { label: "ویدئو", value: "video" },
        { label: "صوت", value: "audio" },
        { label: "فایل", value: "file" }
    ]

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min((parent ? parent.width : 900) - 50, 900)
    height: Math.min((parent ? parent.height : 650) - 70, 650)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: Theme.spacingMd

    background: Rectangle {
        color: Theme.card
        radius: Theme.radiusLg
        border.color: Theme.border
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: "رسانه‌ها و فایل‌های این گفتگو"
                font.pixelSize: Theme.fontLg
                font.bold: true
                font.family: Theme.fontFamily
                color: Theme.textColor
                horizontalAlignment: Text.AlignLeft
            }
            Repeater {
                model: gallery.filters
                delegate: AppButton {
                    id: filterButton
                    objectName: "galleryFilter_" + modelData.value
                    required property var modelData
                    Layout.fillWidth: false
                    text: modelData.label
                    checkable: true
                    checked: gallery.page.mediaGalleryFilter === modelData.value
                    btnColor: checked ? Theme.primary : Theme.surface
                    onClicked: gallery.page.mediaGalleryFilter = filterButton.modelData.value
                }
            }
            AppButton {
                objectName: "galleryClearCache"
                Layout.fillWidth: false
                text: "پاک‌سازی کش"
                btnColor: Theme.surface
                onClicked: gallery.clearCacheRequested()
            }
            AppButton {
                Layout.fillWidth: false
                iconName: "action_close"
                onClicked: gallery.close()
            }
        }
        GridView {
            id: grid
            objectName: "galleryGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: 150
            cellHeight: 140
            model: gallery.rows
            delegate: Item {
                id: tile
                objectName: "galleryTile"
                required property var modelData
                readonly property string picture: gallery.page.messageImageSource(modelData)
                readonly property string typeLabel: gallery.page.messageTypeLabel(modelData.message_type)
                width: 150
                height: 140

                Rectangle {
                    width: 140
                    height: 130
                    radius: Theme.radiusSm
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true

                    Image {
                        anchors.fill: parent
                        anchors.bottomMargin: 22
                        visible: tile.picture !== ""
                        source: tile.picture
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: tile.picture === ""
                        text: tile.typeLabel
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                    }
                    Label {
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.margins: 4
                        text: gallery.page.mediaFileName(tile.modelData) || tile.typeLabel
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.fontXs
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: gallery.mediaOpenRequested(tile.modelData)
                    }
                }
            }
        }
    }
}
