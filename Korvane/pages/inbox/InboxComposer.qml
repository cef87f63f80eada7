import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

import "/Korvane/utils/FileUrls.js" as FileUrls
import "/Korvane/utils/InboxRows.js" as InboxRows

// The rows at the foot of the message column: the reply bar, the composer row, the emoji
// picker and the media panel with its drop zone. Sending, drafts, the typing notice and the
// media queue are the page's.
ColumnLayout {
    id: composer

    required property InboxEventState page
    readonly property bool hasChat: page.selectedChatId !== ""
    readonly property var mediaTypes: ["document", "photo", "video", "voice", "music"]

    // The media panel's file choice; the page's dialogs open the file picker.
    signal chooseFileRequested()

    objectName: "inboxComposer"
    spacing: 6

    Rectangle {
        objectName: "replyBar"
        visible: composer.page.replyToMessage !== null && composer.page.replyToMessage !== undefined
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 44 : 0
        radius: Theme.radiusSm
        color: Theme.primarySoft
        border.color: Theme.primaryLight
        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    text: "پاسخ به " + composer.page.messageSenderTitle(composer.page.replyToMessage)
                    color: Theme.primary
                    font.family: Theme.fontFamily
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    readonly property var target: composer.page.replyToMessage
                    text: target ? (InboxRows.text(target.text) !== "" ? InboxRows.text(target.text)
                                                                       : composer.page.messageTypeLabel(target.message_type)) : ""
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            AppButton {
                objectName: "replyCloseButton"
                iconName: "action_close"
                onClicked: composer.page.clearReply()
            }
        }
    }

    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        AppButton {
            objectName: "mediaToggleButton"
            iconName: "action_import"
            implicitWidth: 42
            enabled: composer.hasChat && composer.page.inboxConnected
            ToolTip.visible: hovered
            ToolTip.text: "رسانه و فایل"
            onClicked: composer.page.toggleComposerAdvanced()
        }
        AppButton {
            objectName: "emojiToggleButton"
            iconName: "action_grid"
            implicitWidth: 42
            enabled: composer.hasChat
            ToolTip.visible: hovered
            ToolTip.text: "ایموجی"
            onClicked: {
                composer.page.emojiPickerVisible = !composer.page.emojiPickerVisible
                if (!composer.page.emojiPickerVisible)
                    composer.page.emojiSearchText = ""
            }
        }
        AppTextField {
            id: composeField
            objectName: "composeField"
            Layout.fillWidth: true
            placeholderText: composer.page.replyToMessage ? "پاسخ را بنویسید..." : "پیام خود را بنویسید..."
            text: composer.page.composeText
            onTextEdited: composer.page.composerEdited(text)
            Keys.onReturnPressed: function(event) {
                event.accepted = true
                if (event.modifiers === Qt.ShiftModifier)
                    return
                if (composer.page.composeText.trim() !== "" && composer.hasChat)
                    composer.page.sendComposedText()
            }
        }
        AppButton {
            objectName: "sendButton"
            iconName: "action_send"
            implicitWidth: 54
            busy: composer.page.messageSendLoading
            enabled: composer.page.inboxConnected && !composer.page.messageSendLoading && composer.hasChat
                     && composer.page.composeText.trim() !== "" && composer.page.inboxAccountId > 0
            ToolTip.visible: hovered
            ToolTip.text: "ارسال"
            onClicked: composer.page.sendComposedText()
        }
    }

    Rectangle {
        objectName: "emojiPicker"
        visible: composer.page.emojiPickerVisible
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 220 : 0
        radius: Theme.radiusMd
        color: Theme.surface
        border.color: Theme.border
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    text: "ایموجی"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                }
                AppButton {
                    iconName: "action_close"
                    implicitWidth: 38
                    onClicked: {
                        composer.page.emojiPickerVisible = false
                        composer.page.emojiSearchText = ""
                    }
                }
            }
            AppTextField {
                objectName: "emojiSearchField"
                Layout.fillWidth: true
                horizontalAlignment: TextInput.AlignRight
                placeholderText: "جستجوی ایموجی..."
                text: composer.page.emojiSearchText
                onTextEdited: composer.page.emojiSearchText = text
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: availableWidth
                Flow {
                    id: emojiFlow
                    objectName: "emojiFlow"
                    width: parent.width
                    spacing: 6
                    layoutDirection: Qt.RightToLeft
                    Repeater {
                        model: composer.page.emojiPickerVisible ? InboxRows.filterEmoji(composer.page.quickEmojiList,
                                                                                      composer.page.emojiSearchText) : []
                        delegate: Rectangle {
                            id: tile
                            required property string modelData
                            width: 42
                            height: 42
                            radius: 10
                            color: tileArea.containsMouse ? Theme.primarySoft : Theme.card
                            border.color: tileArea.containsMouse ? Theme.primary : Theme.border
                            Text {
                                anchors.centerIn: parent
                                text: tile.modelData
                                font.family: "Segoe UI Emoji"
                                font.pixelSize: 24
                            }
                            MouseArea {
                                id: tileArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: composer.page.addQuickEmoji(tile.modelData)
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "mediaPanel"
        visible: composer.page.composerAdvancedOpen
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 118 : 0
        radius: Theme.radiusMd
        color: composer.page.mediaDropActive ? Theme.primarySoft : Theme.surface
        border.color: composer.page.mediaDropActive ? Theme.primary : Theme.border
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    objectName: "mediaQueueLabel"
                    text: composer.page.mediaQueue.length > 0 ? "صف ارسال: " + composer.page.faNumber(composer.page.mediaQueue.length)
                                                              : "ارسال رسانه و فایل"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                }
                AppButton {
                    text: "انتخاب فایل"
                    iconName: "action_import"
                    onClicked: composer.chooseFileRequested()
                }
                AppButton {
                    iconName: "action_close"
                    implicitWidth: 38
                    onClicked: composer.page.composerAdvancedOpen = false
                }
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                AppTextField {
                    Layout.fillWidth: true
                    placeholderText: "توضیح رسانه (اختیاری)"
                    text: composer.page.mediaCaption
                    onTextEdited: composer.page.mediaCaption = text
                }
                AppComboBox {
                    objectName: "mediaTypeBox"
                    Layout.preferredWidth: 120
                    model: composer.mediaTypes
                    currentIndex: Math.max(0, composer.mediaTypes.indexOf(composer.page.mediaType))
                    onActivated: function(index) { composer.page.mediaType = composer.mediaTypes[index] }
                }
                AppButton {
                    objectName: "mediaSendButton"
                    text: composer.page.mediaSendLoading ? "در حال ارسال..." : "ارسال"
                    iconName: "action_send"
                    busy: composer.page.mediaSendLoading
                    enabled: composer.page.inboxConnected && !composer.page.mediaSendLoading && composer.hasChat
                             && composer.page.mediaPath.trim() !== "" && composer.page.inboxAccountId > 0
                    onClicked: composer.page.sendSelectedMedia()
                }
            }
            Rectangle {
                objectName: "mediaDropZone"
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: Theme.radiusSm
                color: Theme.card
                border.color: Theme.border
                Label {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    text: composer.page.mediaDropActive ? "فایل را رها کنید"
                        : (composer.page.mediaPath.trim() !== "" ? composer.page.mediaPath
                                                                 : "فایل را اینجا بکشید و رها کنید یا از انتخاب فایل استفاده کنید")
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                }
                DropArea {
                    anchors.fill: parent
                    onEntered: composer.page.mediaDropActive = true
                    onExited: composer.page.mediaDropActive = false
                    onDropped: function(drop) {
                        composer.page.mediaDropActive = false
                        if (drop.hasUrls && drop.urls.length > 0)
                            composer.dropFile(drop.urls[0])
                    }
                }
            }
        }
    }

    // A file dropped on the zone: its local path, as the file dialog gives it, goes to the queue.
    function dropFile(url) {
        const path = FileUrls.localPath(String(url))
        page.mediaPath = path
        page.addMediaToQueue(path)
    }
}
