// Tab 16 is one page object built in layers (`pages/inbox/`: state, media, history, conversations,
// events) with its rules in `utils/InboxRows.js` and `utils/InboxMediaRules.js`. The page owns the
// state and the dispatch of the registry's signals; the components of `pages/inbox/parts/` (message
// bubble, composer, message actions and their dialogs, media viewer and gallery, contacts, group
// administration, group settings and join links, the account's chats, avatar, media bubble,
// selection and forwarding, resource popup, chat pane and actions) read and change it through
// `page` and get each event from the page. Sends show as optimistic "local-" rows until the outbox
// settles them; a retry of a stored failed or uncertain message resends that message's own outbox
// entry, and so does the retry of a "local-" row whose send could not start after the outbox had
// stored it (`Accounts.personalLastSendRequestId()` names that entry, which the outbox also retries
// by itself); only a row the outbox never stored is sent anew. A conversation the operator hides
// stays out of the list for good, also when the service's chat list still names it or a new message
// arrives in it: the page leaves out the ids of `Accounts.personalHiddenConversationIds()`. A read
// that fails keeps what was shown and names the error (`Accounts.personalLastReadError()`, or the
// error of the hidden ids' answer).
//
// Group administration starts from the button "گفتگوهای حساب" beside the conversations heading: it
// lists the account's chats from the service's last chat list, with the information, members,
// administrators and leaving for groups, and muting and opening for every chat. The information
// view's "تنظیمات" leads to the group's settings (its join link and a new one, the default rights
// of ordinary members, sent only when saved and only the four the page offers, the slow mode and
// the sending lock) and on to its join links (list, create, revoke; rules in
// `utils/InboxGroupRules.js`). Every view shows the last answer of the service; "تولید لینک جدید"
// only asks for a new link, which shows with the next "دریافت لینک".
//
// A send that could not start after the outbox stored it leaves the composer (the text, its draft
// and reply) or the media queue (the file), since the outbox sends it again by itself: a text typed
// once leaves once. Every answer of the bridge to the operator's own send re-reads the open
// conversation, so the message shows as sent, failed or in doubt without a refresh.
//
// Testing: `tst_inboxpage` runs the page on the real registry, database file and campaign manager
// with the fake bridge program as the child (its file `tst_pagecomponents.qml` goes from each
// header button, from the message menu, from the group information through the settings and from
// the account's chats to the bridge); `tst_inboxparts` runs the components on the real registry
// with the bridge's commands recorded. `tst_mediaplayback.qml` plays a voice message (Ogg/Opus) and
// a video (AVI) that the test makes itself (`tests/support/mediafiles.h`) and a file no back end
// reads; `tst_inboxpage_nogstreamer` runs it again with GStreamer's plugin folders empty and no
// back end named, so that the program's own choice is what plays.

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "accounts/AccountVocabulary.js" as AccountVocabulary


// Tab 16: the inbox of the personal user accounts. The page's state and logic are the layers
// under inbox/ (state, media, history and composer, conversations and refresh, events); this
// document lays them out: the header with the account picker, the background-sync bar and the
// three columns (conversations, the open conversation, the chat information).
InboxEventState {
    id: page

    objectName: "personalInboxPage"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    // Places of the inbox's own dialogs and panes, filled by the inbox components.
    property alias chatInfoPaneSlot: chatInfoPane
    property alias dialogSlot: dialogLayer
    // The popup of what the page fetches on demand (contacts, group views, the account's chats).
    readonly property alias resourcePopup: resourcePopupPart

    // The inbox's components. Each keeps its view and dialogs and offers its functions to the
    // page and the others; the state they show is the page's.
    readonly property alias messageComposer: messageColumn.composer
    readonly property alias chatActions: chatActionsPart
    readonly property alias messageActions: messageActionsPart
    readonly property alias messageSelection: messageSelectionPart
    readonly property alias inboxContacts: inboxContactsPart
    readonly property alias groupAdmin: groupAdminPart
    readonly property alias groupSettings: groupSettingsPart
    readonly property alias inboxMedia: inboxMediaPart

    messageList: messageColumn.messageList

    onContactDialogRequested: inboxContactsPart.contactDialog.open()

    // Every component applies the answers of its own requests, in this order.
    onAccountEventApplied: function(eventType, payload) {
        const parts = [messageColumn.composer, chatActionsPart, messageActionsPart, messageSelectionPart,
                       inboxContactsPart, inboxMediaPart, groupAdminPart, groupSettingsPart]
        for (let i = 0; i < parts.length; ++i)
            parts[i].handleAccountEvent(eventType, payload)
    }

    // Another conversation shows its own draft and no reply.
    onSelectedChatIdChanged: {
        messageColumn.composer.restoreDraft(selectedChatId)
        messageColumn.composer.clearReply()
        if (selectedChatId !== "")
            pageScroll.showConversation()
    }

    onMessageMediaOpenRequested: function(row) { inboxMediaPart.openMessageMedia(row) }
    onMediaSaveRequested: function(row) { inboxMediaPart.prepareMediaDownload(row) }
    onMediaDownloadIntoChatRequested: function(row) { inboxMediaPart.downloadMediaIntoChat(row) }
    onCachedMediaOpenRequested: function(row) { inboxMediaPart.openCachedMediaExternally(row) }
    onMediaGalleryRequested: function(filter) { inboxMediaPart.openMediaGallery(filter) }

    // What the page offers of its components.
    function openMessageMedia(row) { inboxMediaPart.openMessageMedia(row) }
    function openCachedMediaExternally(row) { return inboxMediaPart.openCachedMediaExternally(row) }
    function downloadMediaIntoChat(row) { inboxMediaPart.downloadMediaIntoChat(row) }
    function composerEdited(text) { messageColumn.composer.composerEdited(text) }
    function restoreDraft(chatId) { messageColumn.composer.restoreDraft(chatId) }
    function clearReply() { messageColumn.composer.clearReply() }
    function sendComposedText() { messageColumn.composer.sendComposedText() }
    function addMediaToQueue(path) { messageColumn.composer.addMediaToQueue(path) }
    function sendSelectedMedia() { messageColumn.composer.sendSelectedMedia() }
    function sendNextQueuedMedia() { messageColumn.composer.sendNextQueuedMedia() }
    function toggleComposerAdvanced() { messageColumn.composer.toggleComposerAdvanced() }
    function filteredEmojiList() { return messageColumn.composer.filteredEmojiList() }
    function addQuickEmoji(emoji) { messageColumn.composer.addQuickEmoji(emoji) }
    function markChatSeen() { chatActionsPart.markChatSeen() }
    function searchMessages() { chatActionsPart.searchMessages() }
    function openSearchResult(row) { chatActionsPart.openSearchResult(row) }
    function askConversationRemoval() { chatActionsPart.askConversationRemoval() }
    function requestConversationRemoval() { chatActionsPart.requestConversationRemoval() }
    function selectedChatIsPinned() { return chatActionsPart.selectedChatIsPinned() }
    function selectedChatIsMuted() { return chatActionsPart.selectedChatIsMuted() }
    function selectedChatIsArchived() { return chatActionsPart.selectedChatIsArchived() }
    function applyChatAction(action) { chatActionsPart.applyChatAction(action) }
    function unmuteSelectedChat() { chatActionsPart.unmuteSelectedChat() }
    function reactToMessage(row, reactionId) { messageActionsPart.reactToMessage(row, reactionId) }
    function openContextMenu(row, x, y) { messageActionsPart.openContextMenu(row, x, y) }
    function copyMessage(row) { messageActionsPart.copyMessage(row) }
    function retryFailedMessage(row) { messageActionsPart.retryFailedMessage(row) }
    function retryUnknownMessage(row) { messageActionsPart.retryUnknownMessage(row) }
    function confirmUnknownRetry() { messageActionsPart.confirmUnknownRetry() }
    function performMessageAction(action, messageId, text) { messageActionsPart.performMessageAction(action, messageId, text) }
    function toggleMessageSelection(messageId) { messageSelectionPart.toggleMessageSelection(messageId) }
    function selectedMessageCount() { return messageSelectionPart.selectedMessageCount() }
    function requestContacts() { return inboxContactsPart.requestContacts(true) }
    function openCampaignContact(contact) { inboxContactsPart.openCampaignContact(contact) }
    function addCampaignContact() { inboxContactsPart.addCampaignContact() }

    // The window's toast would cover the composer, where the operator is typing: while the inbox
    // is shown it rises above it.
    Binding {
        target: Toasts
        property: "clearOf"
        value: messageColumn.composer
        when: page.visible
        restoreMode: Binding.RestoreValue
    }

    // A page lower than the header and a conversation's least height (a small screen at a large
    // scale) scrolls, so that the conversation keeps room for several messages; opening one
    // brings it into view.
    Flickable {
        id: pageScroll
        objectName: "inboxPageScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, pageColumn.implicitHeight + 2 * Theme.spacingMd)
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {
            objectName: "inboxPageScrollBar"
            policy: pageScroll.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        function showConversation() {
            if (interactive)
                contentY = contentHeight - height
        }
        // A page made higher keeps no scroll beyond its new end.
        function keepInBounds() {
            contentY = Math.max(0, Math.min(contentY, contentHeight - height))
        }
        onHeightChanged: keepInBounds()
        onContentHeightChanged: keepInBounds()

        ColumnLayout {
            id: pageColumn
            x: Theme.spacingMd
            y: Theme.spacingMd
            width: pageScroll.width - 2 * Theme.spacingMd
            height: pageScroll.contentHeight - 2 * Theme.spacingMd
            spacing: Theme.spacingMd

            // The page's name, the account picker and the actions on one line; where they do not fit
            // (a narrower window) the picker and the buttons go to a line of their own below the name,
            // and where even that line would run out of the page the picker stays beside the name and
            // the buttons take the line below. The buttons keep their texts whole; a line wider than
            // the page would widen the whole page's column with it and push the chat list out of the
            // window.
            GridLayout {
                id: inboxHeader
                objectName: "inboxHeader"
                // Measured against the page, not the grid itself: a grid wider than the page would
                // never find that it has to wrap.
                readonly property real room: Math.max(0, page.width - 2 * Theme.spacingMd)
                readonly property real pickerWidth: accountPicker.visible ? accountPicker.Layout.minimumWidth + columnSpacing
                                                                          : 0
                readonly property bool oneLine: titleBlock.implicitWidth + columnSpacing + headerButtons.implicitWidth
                    + (accountPicker.visible ? accountPicker.Layout.preferredWidth + columnSpacing : 0) <= room
                readonly property bool pickerBesideName: !oneLine && pickerWidth + headerButtons.implicitWidth > room
                columns: oneLine ? 3 : 2
                columnSpacing: Theme.spacingMd
                rowSpacing: Theme.spacingSm
                Layout.fillWidth: true

                RowLayout {
                    id: titleBlock
                    spacing: Theme.spacingMd
                    Layout.fillWidth: true
                    Layout.row: 0
                    Layout.column: 0
                    Layout.columnSpan: inboxHeader.oneLine || inboxHeader.pickerBesideName ? 1 : 2

                    Rectangle {
                        Layout.preferredWidth: 54
                        Layout.preferredHeight: 54
                        radius: 17
                        color: Theme.tint(Theme.primary, 0.13)
                        AppIcon {
                            anchors.centerIn: parent
                            iconName: "emoji_mail"
                            fallbackText: "✉"
                            iconColor: Theme.primary
                            iconSize: 27
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            objectName: "inboxTitle"
                            text: "صندوق ورودی حساب‌های شخصی"
                            color: Theme.textColor
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXl
                            font.bold: true
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            // The page's name is never cut: the actions go below it first.
                            Layout.minimumWidth: implicitWidth
                        }
                        Label {
                            objectName: "accountLine"
                            text: page.inboxAccountId === 0 ? "حساب شخصی ثبت نشده است"
                                : (page.inboxConnected
                                   ? "حساب متصل • " + page.faNumber(page.inboxUnreadCount) + " پیام خوانده‌نشده"
                                   : "وضعیت حساب: " + AccountVocabulary.statusText(page.inboxAccountStatus)
                                     + " • " + page.faNumber(page.inboxUnreadCount) + " پیام خوانده‌نشده")
                            color: page.inboxConnected ? Theme.success : Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                    }
                }
                AppComboBox {
                    id: accountPicker
                    objectName: "accountPicker"
                    visible: page.personalAccountIds.length > 0
                    enabled: page.personalAccountIds.length >= 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 230
                    Layout.minimumWidth: 140
                    Layout.maximumWidth: 230
                    Layout.alignment: Qt.AlignVCenter
                    Layout.row: inboxHeader.oneLine || inboxHeader.pickerBesideName ? 0 : 1
                    Layout.column: inboxHeader.oneLine || inboxHeader.pickerBesideName ? 1 : 0
                    model: page.personalAccountLabels
                    currentIndex: page.personalAccountIds.indexOf(page.inboxAccountId)
                    onActivated: function(index) { page.switchAccount(index) }
                }
                RowLayout {
                    id: headerButtons
                    objectName: "inboxHeaderActions"
                    spacing: Theme.spacingMd
                    Layout.fillWidth: false
                    Layout.maximumWidth: inboxHeader.room
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    Layout.row: inboxHeader.oneLine ? 0 : 1
                    Layout.column: inboxHeader.oneLine ? 2 : inboxHeader.pickerBesideName ? 0 : 1
                    Layout.columnSpan: inboxHeader.pickerBesideName ? 2 : 1

                    AppButton {
                        objectName: "chatListSyncButton"
                        Layout.fillWidth: false
                        Layout.minimumWidth: implicitWidth
                        text: "همگام‌سازی گفتگوها"
                        iconName: "action_refresh"
                        enabled: page.inboxSyncNetworkAvailable && !page.inboxInitialLoading && !page.backgroundSyncLoading
                        busy: page.inboxInitialLoading || page.backgroundSyncLoading
                        busyText: "در حال همگام‌سازی…"
                        onClicked: page.forceChatListSync()
                    }
                    AppButton {
                        objectName: "contactsButton"
                        Layout.fillWidth: false
                        Layout.minimumWidth: implicitWidth
                        text: page.contactsLoading ? "در حال دریافت..." : "مخاطبان"
                        iconName: "auth_user"
                        enabled: page.inboxConnected && !page.contactsLoading
                        busy: page.contactsLoading
                        onClicked: page.requestContacts()
                    }
                    AppButton {
                        objectName: "addContactButton"
                        Layout.fillWidth: false
                        Layout.minimumWidth: implicitWidth
                        text: "افزودن مخاطب"
                        iconName: "action_add"
                        enabled: page.inboxConnected
                        onClicked: page.contactDialogRequested()
                    }
                    AppButton {
                        objectName: "updateButton"
                        Layout.fillWidth: false
                        Layout.minimumWidth: implicitWidth
                        text: "به‌روزرسانی"
                        iconName: "action_refresh"
                        busy: page.backgroundSyncLoading
                        busyText: "در حال همگام‌سازی…"
                        onClicked: page.updateEverything()
                    }
                }
            }

            Rectangle {
                objectName: "backgroundSyncBar"
                visible: page.backgroundSyncLoading
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? 34 : 0
                radius: Theme.radiusSm
                color: Theme.primarySoft
                border.color: Theme.primaryLight
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: 8
                    BusyIndicator {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        running: page.backgroundSyncLoading
                    }
                    Label {
                        objectName: "backgroundSyncText"
                        text: page.backgroundSyncMessage !== "" ? page.backgroundSyncMessage : "در حال همگام‌سازی…"
                        color: Theme.primary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        Layout.fillWidth: true
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                // As high as the page allows, up to a height that holds several messages.
            Layout.minimumHeight: Math.min(440, pageScroll.height - 2 * Theme.spacingMd)
                radius: Theme.radiusLg
                color: Theme.card
                border.color: Theme.border
                border.width: 1

                RowLayout {
                    id: inboxThreeColumnLayout
                    objectName: "inboxThreeColumnLayout"
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: Theme.spacingSm
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: false

                    // Where the window leaves too little room for all three at their usual widths (a
                    // 1600 wide screen at a scale of 1.5), the chat list and then the details give
                    // way down to their least widths, so that the messages keep room for their header.
                    // A column that does not fill keeps its preferred width even where the row is too
                    // narrow for it, hence the preferred widths are worked out here.
                    readonly property int messagesLeast: 280
                    readonly property int shortfall: Math.max(0, 300 + messagesLeast + spacing
                                                              + (chatInfoPane.shown ? 300 + spacing : 0) - width)
                    readonly property int listWidth: Math.max(240, 300 - shortfall)
                    readonly property int detailsWidth: Math.max(220, 300 - (shortfall - (300 - listWidth)))

                    InboxConversationPane {
                        page: page
                        accountChats: accountChatsPart
                        Layout.preferredWidth: inboxThreeColumnLayout.listWidth
                        Layout.minimumWidth: 240
                        Layout.maximumWidth: 360
                        Layout.fillHeight: true
                    }
                    InboxMessageColumn {
                        id: messageColumn
                        page: page
                        chat: chatActionsPart
                        actions: messageActionsPart
                        selection: messageSelectionPart
                        Layout.fillWidth: true
                        Layout.minimumWidth: inboxThreeColumnLayout.messagesLeast
                        Layout.fillHeight: true
                        onChatActionRequested: function(action) { page.applyChatAction(action) }
                        onUnmuteRequested: page.unmuteSelectedChat()
                        onSearchRequested: chatActionsPart.searchPopup.open()
                        onMuteOptionsRequested: chatActionsPart.openMuteOptions()
                        onChatActionsRequested: chatActionsPart.chatActionsPopup.open()
                    }
                    ChatInfoPane {
                        id: chatInfoPane
                        objectName: "chatInfoPane"
                        page: page
                        chat: chatActionsPart
                        Layout.preferredWidth: shown ? inboxThreeColumnLayout.detailsWidth : 0
                        Layout.minimumWidth: shown ? 220 : 0
                        Layout.maximumWidth: shown ? 340 : 0
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }

    // The dialogs and popups of the message, chat and contact actions; the message actions fill
    // the page, so that the context menu opens where the message was clicked.
    Item {
        id: dialogLayer
        objectName: "inboxDialogLayer"
        anchors.fill: parent
        z: 50

        ChatActions {
            id: chatActionsPart
            objectName: "inboxChatActions"
            page: page
            listensToAccounts: false
            anchors.fill: parent
        }
        MessageActions {
            id: messageActionsPart
            objectName: "inboxMessageActions"
            page: page
            composer: messageColumn.composer
            onForwardRequested: function(message) { messageSelectionPart.openForwardDialog(message) }
            onSelectionRequested: function(message) { messageSelectionPart.startSelection(message) }
            listensToAccounts: false
            anchors.fill: parent
        }
        MessageSelection {
            id: messageSelectionPart
            objectName: "inboxMessageSelection"
            page: page
            actions: messageActionsPart
            listensToAccounts: false
        }
        InboxContacts {
            id: inboxContactsPart
            objectName: "inboxContacts"
            page: page
            groups: groupAdminPart
            listensToAccounts: false
        }
        InboxMedia {
            id: inboxMediaPart
            objectName: "inboxMedia"
            page: page
            listensToAccounts: false
        }
        InboxGroupAdmin {
            id: groupAdminPart
            objectName: "inboxGroupAdmin"
            page: page
            listensToAccounts: false
        }
        InboxGroupSettings {
            id: groupSettingsPart
            objectName: "inboxGroupSettings"
            page: page
            groups: groupAdminPart
            listensToAccounts: false
        }
        AccountChats {
            id: accountChatsPart
            objectName: "inboxAccountChats"
            page: page
            groups: groupAdminPart
        }
        ResourcePopup {
            id: resourcePopupPart
            objectName: "inboxResourcePopup"
            page: page
            actions: messageActionsPart
            contacts: inboxContactsPart
            groups: groupAdminPart
            settings: groupSettingsPart
            chats: accountChatsPart
            listensToAccounts: false
        }
    }

    ResourceLoadingOverlay {
        objectName: "inboxLoadingOverlay"
        page: page
    }

    signal contactDialogRequested()
}
