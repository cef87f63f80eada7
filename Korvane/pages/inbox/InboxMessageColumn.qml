import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

import "/Korvane/utils/InboxRows.js" as InboxRows

// The middle column of the inbox: the open conversation's header with its status lines and
// buttons, the bar for acting on selected messages, the message list over the wallpaper, and
// the composer rows at its foot.
Rectangle {
    id: column

    required property InboxEventState page
    // The page's chat actions (the header's menu), message actions and selection (the rows).
    required property ChatActions chat
    required property MessageActions actions
    required property MessageSelection selection
    readonly property bool hasChat: page.selectedChatId !== ""
    property alias messageList: messageList
    property alias composer: composer

    signal searchRequested()
    signal muteOptionsRequested()
    signal chatActionsRequested()
    signal chatActionRequested(string action)
    signal unmuteRequested()

    objectName: "messageColumn"
    radius: Theme.radiusMd
    color: Theme.surface
    border.color: Theme.border

    Connections {
        target: column.page
        function onScrollToEndRequested() { messageList.positionViewAtEnd() }
        function onPositionAtTopRequested(index) {
            if (index >= 0 && index < messageList.count)
                messageList.positionViewAtIndex(index, ListView.Beginning)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingSm
        spacing: Theme.spacingSm

        RowLayout {
            objectName: "chatHeader"
            spacing: 8
            Layout.fillWidth: true

            PersonalAvatar {
                objectName: "chatAvatar"
                visible: column.hasChat
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                source: column.page.chatAvatar(column.page.selectedChatId, column.page.selectedChatRow().avatar_thumbnail)
                title: column.page.selectedConversationTitle()
                loading: column.page.avatarPending[column.page.selectedChatId] === true
            }
            // The name and the status lines take the row's free width, each line at its start
            // side, beside the picture.
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Label {
                    objectName: "chatTitle"
                    text: column.page.selectedConversationTitle()
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                }
                Label {
                    readonly property string handle: column.hasChat ? column.page.selectedConversationUsername() : ""
                    visible: handle !== ""
                    text: handle
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                }
                HeaderStatusLine {
                    objectName: "chatConnectionLine"
                    visible: column.hasChat
                    text: column.page.inboxConnected && column.page.inboxSyncNetworkAvailable ? "● اتصال حساب و شبکه فعال"
                        : (column.page.inboxConnected ? "● حساب فعال • شبکه Sync در دسترس نیست" : "○ حساب آفلاین")
                    color: column.page.inboxConnected && column.page.inboxSyncNetworkAvailable ? Theme.success
                         : (column.page.inboxConnected ? Theme.warning : Theme.textMuted)
                }
                HeaderStatusLine {
                    objectName: "chatSyncLine"
                    visible: column.hasChat
                    text: column.page.selectedSyncStatusText()
                    color: column.page.historyLoading ? Theme.primary
                         : (column.page.selectedSyncInfo.needsSync === true ? Theme.warning : Theme.textMuted)
                }
            }

            // Placed by a row of their own: a row layout filled by a repeater stacked every
            // button at one spot.
            Row {
                objectName: "chatHeaderButtons"
                spacing: 8
                Layout.alignment: Qt.AlignVCenter
                Repeater {
                    model: column.hasChat ? column.fittingHeaderButtons(column.headerButtonRoom) : []
                    delegate: IconButton {
                        required property var modelData
                        objectName: "chatHeaderButton_" + modelData.name
                        iconName: modelData.icon
                        tooltip: modelData.tip
                        enabled: modelData.enabled === undefined || modelData.enabled
                        baseColor: modelData.active === true ? Theme.primarySoft : Theme.surfaceMuted
                        onClicked: column.headerAction(modelData.name)
                    }
                }
            }
        }

        MessageSelectionBar {
            objectName: "selectionBar"
            page: column.page
            selection: column.selection
        }

        Item {
            id: messageArea
            objectName: "messageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Rectangle {
                anchors.fill: parent
                color: Theme.surface
                radius: Theme.radiusMd
                border.color: Theme.border
                clip: true
                Image {
                    anchors.fill: parent
                    fillMode: Image.Tile
                    smooth: true
                    cache: true
                    source: Theme.darkMode ? "qrc:/icons/chat_wallpaper_tile_dark.svg" : "qrc:/icons/chat_wallpaper_tile.svg"
                    opacity: Theme.darkMode ? 0.34 : 0.24
                }
            }

            ListView {
                id: messageList
                objectName: "messageList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                spacing: 10
                model: column.page.messageListModel
                // The list read to its end stays there when its last rows grow (a send's state,
                // reason and retry arriving under it); the operator scrolling up leaves it.
                property bool followsEnd: true
                onContentYChanged: followsEnd = atYEnd
                onContentHeightChanged: {
                    if (followsEnd && count > 0 && !moving && !column.page.historyInitialPositionPending)
                        Qt.callLater(messageList.keepAtEnd) // qmllint disable type
                }
                function keepAtEnd() {
                    if (followsEnd && !moving)
                        positionViewAtEnd()
                }
                onAtYBeginningChanged: {
                    if (atYBeginning && count > 0 && column.page.historyHasMore && !column.page.historyLoading
                            && !column.page.historyInitialPositionPending)
                        column.page.loadOlderHistory()
                }

                delegate: Item {
                    id: messageDelegate
                    required property var row
                    required property int index
                    readonly property bool outgoing: InboxRows.text(row.direction) === "outgoing"
                    readonly property string rowFileId: column.page.mediaFileId(row)
                    readonly property string bodyText: InboxRows.text(row.text)
                    readonly property string imageSource: column.page.messageImageSource(row)
                    readonly property string messageId: InboxRows.text(row.message_id)
                    readonly property bool showUnreadDivider: index === column.page.unreadDividerIndex
                    readonly property bool showDateSeparator: column.page.shouldShowDateSeparator(index)
                    readonly property bool grouped: column.page.messageGroupedWithPrevious(index, row)
                    readonly property bool showSender: !grouped
                    readonly property var reactionSummary: column.page.messageReactionSummary(row)
                    readonly property var messageRow: row
                    readonly property bool selected: column.page.messageSelectMode
                                                     && column.page.selectedMessageIds[messageId] === true
                    objectName: "messageEntry_" + messageId
                    width: messageList.width
                    height: bubble.height + 4 + (showUnreadDivider ? 28 : 0) + (showDateSeparator ? 34 : 0)

                    Component.onCompleted: column.page.enqueueMediaPreview(row, false)
                    onVisibleChanged: if (visible) column.page.enqueueMediaPreview(row, false)
                    // The delegate stays while its row does: each new copy of the rows asks again
                    // for the preview its row still lacks (the account may have connected since).
                    Connections {
                        target: column.page
                        function onMessageRowsChanged() { column.page.enqueueMediaPreview(messageDelegate.row, false) }
                    }

                    Rectangle {
                        objectName: "dateSeparator"
                        visible: messageDelegate.showDateSeparator
                        x: 8
                        y: 0
                        width: parent.width - 16
                        height: 26
                        radius: 13
                        color: Theme.surface
                        border.color: Theme.border
                        Label {
                            anchors.centerIn: parent
                            text: column.page.dateSeparatorText(messageDelegate.row)
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            font.bold: true
                        }
                    }
                    Rectangle {
                        objectName: "unreadDivider"
                        visible: messageDelegate.showUnreadDivider
                        x: 8
                        y: messageDelegate.showDateSeparator ? 30 : 0
                        width: parent.width - 16
                        height: 22
                        radius: 11
                        color: Theme.primarySoft
                        border.color: Theme.primaryLight
                        Label {
                            anchors.centerIn: parent
                            text: "پیام‌های خوانده‌نشده"
                            color: Theme.primary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            font.bold: true
                        }
                    }
                    MessageBubble {
                        id: bubble
                        page: column.page
                        actions: column.actions
                        listWidth: messageList.width
                        rowWidth: messageDelegate.width
                        outgoing: messageDelegate.outgoing
                        rowFileId: messageDelegate.rowFileId
                        bodyText: messageDelegate.bodyText
                        imageSource: messageDelegate.imageSource
                        messageId: messageDelegate.messageId
                        messageRow: messageDelegate.row
                        showSender: messageDelegate.showSender
                        showDateSeparator: messageDelegate.showDateSeparator
                        showUnreadDivider: messageDelegate.showUnreadDivider
                        reactionSummary: messageDelegate.reactionSummary
                    }
                    Rectangle {
                        objectName: "selectionMark"
                        visible: messageDelegate.selected
                        z: 31
                        width: 22
                        height: 22
                        radius: 11
                        color: Theme.primary
                        border.color: Theme.textOnPrimary
                        x: bubble.x
                        y: bubble.y + (bubble.height - height) / 2
                        Label {
                            anchors.centerIn: parent
                            text: "✓"
                            color: Theme.textOnPrimary
                            font.bold: true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        z: 30
                        acceptedButtons: column.page.messageSelectMode ? (Qt.LeftButton | Qt.RightButton) : Qt.RightButton
                        onPressed: function(mouse) {
                            if (mouse.button === Qt.RightButton) {
                                const point = mapToItem(column.page, mouse.x, mouse.y)
                                column.actions.openContextMenu(messageDelegate.row, point.x, point.y)
                            } else {
                                column.selection.toggleMessageSelection(messageDelegate.messageId)
                            }
                            mouse.accepted = true
                        }
                    }
                }

                BusyIndicator {
                    objectName: "historyBusy"
                    anchors.centerIn: parent
                    z: 20
                    visible: column.page.historyLoading
                    running: visible
                }
            }

            Column {
                objectName: "messageEmptyState"
                anchors.centerIn: parent
                width: Math.min(420, messageList.width - 80)
                spacing: 10
                visible: messageList.count === 0 && !column.page.historyLoading
                Label {
                    text: column.hasChat ? "💬" : "✉"
                    font.family: "Segoe UI Emoji"
                    font.pixelSize: 46
                    color: Theme.primary
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    objectName: "messageEmptyHeading"
                    width: parent.width
                    text: column.page.messageReadError !== "" ? "خواندن پیام‌های این گفتگو ناموفق بود"
                        : (column.hasChat ? "هنوز پیامی در این گفتگو نیست" : "یک گفتگو را انتخاب کنید")
                    color: column.page.messageReadError !== "" ? Theme.danger : Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    width: parent.width
                    text: column.page.messageReadError !== "" ? column.page.messageReadError
                        : (column.hasChat ? "با ارسال یک پیام، گفتگو از همین‌جا ادامه پیدا می‌کند."
                                          : "از فهرست سمت راست یک مکالمه را انتخاب کنید تا پیام‌ها و رسانه‌های آن نمایش داده شوند.")
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                objectName: "messageReadErrorBar"
                visible: column.page.messageReadError !== "" && messageList.count > 0
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 6
                height: 30
                z: 25
                radius: Theme.radiusSm
                color: Theme.card
                border.color: Theme.danger
                Label {
                    anchors.fill: parent
                    anchors.margins: 6
                    text: "خواندن پیام‌ها ناموفق بود؛ پیام‌های قبلی نمایش داده می‌شوند: " + column.page.messageReadError
                    color: Theme.danger
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        MessageComposer {
            id: composer
            objectName: "inboxComposer"
            page: column.page
            listensToAccounts: false
            Layout.fillWidth: true
        }
    }

    // How many of the header's buttons fit beside the picture and a readable title: the column
    // narrows when the conversation's details are shown in a smaller window.
    readonly property int headerButtonRoom: Math.max(0, Math.floor((width - 2 * Theme.spacingSm - 46 - 16 - 160 + 8)
                                                                    / (Theme.iconButtonSize + 8)))

    // The header's buttons that fit the room: those whose action the "more" dialog also offers
    // give way first, so that nothing is out of reach.
    function fittingHeaderButtons(room) {
        const buttons = headerButtons()
        const offeredElsewhere = ["read", "pin", "unpin", "mute", "unmute", "archive", "unarchive", "search", "delete"]
        let surplus = buttons.length - room
        return buttons.filter(function(button) {
            if (surplus > 0 && offeredElsewhere.indexOf(button.name) >= 0) {
                --surplus
                return false
            }
            return true
        })
    }

    function headerButtons() {
        const pinned = chat.selectedChatIsPinned()
        const muted = chat.selectedChatIsMuted()
        const archived = chat.selectedChatIsArchived()
        return [
            { name: "read", icon: "action_read", tip: "علامت‌گذاری به‌عنوان خوانده‌شده" },
            { name: pinned ? "unpin" : "pin", icon: pinned ? "action_unpin" : "action_pin",
              tip: pinned ? "برداشتن سنجاق" : "سنجاق گفتگو" },
            { name: muted ? "unmute" : "mute", icon: muted ? "action_unmute" : "action_mute",
              tip: muted ? "فعال کردن صدا" : "بی‌صدا کردن" },
            { name: archived ? "unarchive" : "archive", icon: archived ? "action_unarchive" : "action_archive",
              tip: archived ? "خارج کردن از بایگانی" : "بایگانی گفتگو" },
            { name: "sync", icon: "action_refresh", tip: "همگام‌سازی این گفتگو",
              enabled: page.inboxSyncNetworkAvailable && !page.historyLoading },
            { name: "search", icon: "action_search", tip: "جستجو در گفتگو" },
            { name: "info", icon: "action_info", tip: "اطلاعات گفتگو", active: page.chatInfoVisible },
            { name: "delete", icon: "action_delete", tip: "حذف گفتگو از صندوق ورودی" },
            { name: "more", icon: "action_more", tip: "سایر عملیات گفتگو" }
        ]
    }

    function headerAction(name) {
        switch (name) {
        case "read": chat.markChatSeen(); break
        case "pin": chatActionRequested("Pin"); break
        case "unpin": chatActionRequested("Unpin"); break
        case "mute": muteOptionsRequested(); break
        case "unmute": unmuteRequested(); break
        case "archive": chatActionRequested("Archive"); break
        case "unarchive": chatActionRequested("UnArchive"); break
        case "sync": page.forceHistorySync(); break
        case "search": searchRequested(); break
        case "info": page.chatInfoVisible = !page.chatInfoVisible; break
        case "delete": chat.askConversationRemoval(); break
        case "more": chatActionsRequested(); break
        }
    }

    // A status line of the conversation's header: one row, cut short in a narrow column rather
    // than taking the header's height, with the whole line shown on hovering it.
    component HeaderStatusLine: Label {
        id: statusLine
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideRight
        Layout.fillWidth: true

        HoverHandler {
            id: statusHover
            enabled: statusLine.truncated
        }
        ToolTip.visible: statusHover.hovered
        ToolTip.delay: 400
        ToolTip.text: statusLine.text
    }
}
