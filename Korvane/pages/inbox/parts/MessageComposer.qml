import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Korvane

// The writing area below the message list: reply bar, composer row (media toggle, emoji
// toggle, text field, send button), emoji picker and media panel with a drop zone and a send
// queue. A text shows at once as a page-only "local-" row of the message list; drafts are kept
// per chat and saved to the conversation; the chat partner sees the operator typing once they
// pause.
//
// What it expects of `page` (the inbox page core): inboxConnected, inboxAccountId,
// selectedChatId, remoteMyGuid, messageRows (a list it replaces with a copy), messageList (a
// ListView, optional), selectedChatRow(), messageSenderTitle(row), messageTypeLabel(type),
// faNumber(value) and scheduleRefresh(). The page calls restoreDraft(chatId) and clearReply()
// when the selected chat changes. The composer applies the send events of the page's account
// itself (handleAccountEvent); a page that dispatches them instead sets listensToAccounts false.
ColumnLayout {
    id: composer

    property var page: null
    property bool listensToAccounts: true

    property string composeText: ""
    property var draftByChat: ({})
    property var replyToMessage: null
    property bool messageSendLoading: false
    property bool emojiPickerVisible: false
    property string emojiSearchText: ""
    property var quickEmojiList: [
        "😀", "😃", "😄", "😁", "😆", "😅", "😂", "🤣", "😊", "🙂",
        "😉", "😍", "🥰", "😘", "😎", "🤔", "😢", "😭", "😡", "😮",
        "❤️", "🧡", "💛", "💚", "💙", "💜", "🖤", "🤍", "👍", "👎",
        "👏", "🙏", "🤝", "💯", "🔥", "🎉", "✅", "🌹", "✨", "💬"
    ]
    property bool composerAdvancedOpen: false
    property bool mediaDropActive: false
    property var mediaQueue: []
    property string mediaPath: ""
    property string mediaType: "document"
    property string mediaCaption: ""
    property bool mediaSendLoading: false
    // The send status the page keeps for whoever wants to show it.
    property string sendStatusText: ""

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string chatId: page && page.selectedChatId ? String(page.selectedChatId) : ""
    readonly property bool textSendable: connected && accountId > 0 && chatId !== ""
                                         && composeText.trim() !== "" && !messageSendLoading
    readonly property bool mediaSendable: connected && accountId > 0 && chatId !== ""
                                          && mediaPath.trim() !== "" && !mediaSendLoading

    property alias draftSaveTimer: draftTimer
    property alias typingActivityTimer: typingTimer
    property alias textField: field

    spacing: 6

    function faNumber(value) {
        return page ? page.faNumber(value) : String(value)
    }

    function sendComposedText() {
        if (!textSendable)
            return
        const text = composeText.trim()
        let replyId = ""
        if (replyToMessage)
            replyId = InboxMessages.firstText(replyToMessage, ["message_id", "messageId"])
        messageSendLoading = true
        const optimistic = {
            message_id: InboxMessages.optimisticMessageId(Date.now(), Math.random()),
            text: text,
            direction: "outgoing",
            sender_id: page.remoteMyGuid,
            sent_at: Math.floor(Date.now() / 1000),
            delivery_status: "pending",
            message_type: "text",
            reply_to_message_id: replyId
        }
        if (replyToMessage)
            optimistic.reply_to_text = InboxMessages.firstText(replyToMessage, ["text", "message", "body", "caption"])
        const rows = page.messageRows ? page.messageRows.slice() : []
        rows.push(optimistic)
        page.messageRows = rows
        Qt.callLater(scrollToEnd)
        const sent = Accounts.sendUserAccountMessage(accountId, chatId, text, replyId)
        if (sent) {
            composeText = ""
            rememberDraft()
            clearReply()
            return
        }
        messageSendLoading = false
        markOptimisticFailed(optimistic.message_id)
    }

    function markOptimisticFailed(messageId) {
        const rows = page.messageRows ? page.messageRows.slice() : []
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].message_id === messageId) {
                const copy = Object.assign({}, rows[i])
                copy.delivery_status = "failed"
                rows[i] = copy
            }
        }
        page.messageRows = rows
    }

    function scrollToEnd() {
        if (page && page.messageList && page.messageList.count > 0)
            page.messageList.positionViewAtEnd()
    }

    function dropOptimisticRows() {
        const rows = page.messageRows ? page.messageRows : []
        const kept = rows.filter(function(r) { return !InboxMessages.isOptimisticRow(r) })
        if (kept.length !== rows.length)
            page.messageRows = kept
    }

    function rememberDraft() {
        if (chatId === "")
            return
        const drafts = Object.assign({}, draftByChat)
        drafts[chatId] = composeText
        draftByChat = drafts
        if (accountId > 0)
            draftTimer.restart()
    }

    function restoreDraft(newChatId) {
        const own = draftByChat[newChatId]
        if (own !== undefined && own !== null && own !== "") {
            composeText = own
            return
        }
        const row = page ? page.selectedChatRow() : null
        composeText = row && row.draft_text ? String(row.draft_text) : ""
    }

    function clearReply() {
        replyToMessage = null
    }

    function toggleComposerAdvanced() {
        composerAdvancedOpen = !composerAdvancedOpen
        if (!composerAdvancedOpen)
            mediaDropActive = false
    }

    function filteredEmojiList() {
        return InboxMessages.filterEmoji(quickEmojiList, emojiSearchText)
    }

    function addQuickEmoji(emoji) {
        composeText = composeText + emoji
        emojiPickerVisible = false
        rememberDraft()
        typingTimer.restart()
    }

    function addMediaToQueue(path) {
        const p = path === undefined || path === null ? "" : String(path).trim()
        if (p === "")
            return
        if (mediaQueue.indexOf(p) < 0)
            mediaQueue = mediaQueue.concat([p])
        mediaPath = mediaQueue[0]
    }

    // A drop takes its first address as the file to send and queues it.
    function acceptDroppedUrls(urls) {
        mediaDropActive = false
        if (!urls || urls.length === 0)
            return
        const path = FileUrls.localPath(String(urls[0]))
        mediaPath = path
        addMediaToQueue(path)
    }

    function sendSelectedMedia() {
        if (!mediaSendable)
            return
        mediaSendLoading = true
        sendStatusText = "در حال ارسال رسانه..."
        if (!Accounts.sendPersonalMedia(accountId, chatId, mediaPath.trim(), mediaType, mediaCaption)) {
            mediaSendLoading = false
            sendStatusText = "ارسال رسانه آغاز نشد."
        }
    }

    function sendNextQueuedMedia() {
        if (mediaSendLoading || mediaQueue.length === 0)
            return
        mediaPath = mediaQueue[0]
        sendSelectedMedia()
    }

    // Applies one event of the page's account; true when it concerned the composer.
    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        switch (eventType) {
        case "send_success":
        case "message":
            messageSendLoading = false
            dropOptimisticRows()
            return true
        case "send_error":
            messageSendLoading = false
            sendStatusText = d.message ? String(d.message) : "ارسال پیام ناموفق بود."
            return true
        case "media_send_started":
            mediaSendLoading = true
            sendStatusText = "در حال بارگذاری " + (d.fileName ? String(d.fileName) : "")
                + (Number(d.totalBytes) > 0 ? " — حجم فایل: " + faNumber(d.totalBytes) + " بایت" : "")
            page.scheduleRefresh()
            return true
        case "media_send_success": {
            mediaSendLoading = false
            const queue = mediaQueue.slice(1)
            mediaQueue = queue
            mediaPath = queue.length > 0 ? queue[0] : ""
            mediaCaption = ""
            sendStatusText = "رسانه با موفقیت ارسال شد."
            page.scheduleRefresh()
            if (queue.length > 0)
                Qt.callLater(sendNextQueuedMedia)
            return true
        }
        case "media_send_error":
            mediaSendLoading = false
            sendStatusText = d.message ? String(d.message) : "ارسال رسانه ناموفق بود."
            page.scheduleRefresh()
            return true
        }
        return false
    }

    Connections {
        target: composer.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === composer.accountId && composer.accountId > 0)
                composer.handleAccountEvent(eventType, payload)
        }
    }

    Timer {
        id: draftTimer
        interval: 450
        onTriggered: {
            if (composer.accountId > 0 && composer.chatId !== "")
                Accounts.savePersonalDraft(composer.accountId, composer.chatId, composer.composeText)
        }
    }
    Timer {
        id: typingTimer
        interval: 1800
        onTriggered: {
            if (composer.connected && composer.accountId > 0 && composer.chatId !== ""
                    && composer.composeText.trim() !== "")
                Accounts.setPersonalChatAction(composer.accountId, composer.chatId, "Typing")
        }
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: composer.textSendable
        onActivated: composer.sendComposedText()
    }

    FileDialog {
        id: mediaDialog
        title: "انتخاب فایل برای ارسال"
        fileMode: FileDialog.OpenFile
        onAccepted: composer.mediaPath = FileUrls.localPath(String(selectedFile))
    }

    ComposerReplyBar {
        objectName: "composerReplyBar"
        replyToMessage: composer.replyToMessage
        senderTitle: composer.replyToMessage && composer.page ? composer.page.messageSenderTitle(composer.replyToMessage) : ""
        typeLabel: composer.replyToMessage && composer.page
                   ? composer.page.messageTypeLabel(composer.replyToMessage.message_type) : ""
        onClearRequested: composer.clearReply()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        AppButton {
            objectName: "composerMediaToggle"
            Layout.fillWidth: false
            Layout.preferredWidth: 42
            iconName: "action_import"
            enabled: composer.chatId !== "" && composer.connected
            ToolTip.visible: hovered
            ToolTip.text: "رسانه و فایل"
            onClicked: composer.toggleComposerAdvanced()
        }
        AppButton {
            objectName: "composerEmojiToggle"
            Layout.fillWidth: false
            Layout.preferredWidth: 42
            iconName: "action_grid"
            enabled: composer.chatId !== ""
            ToolTip.visible: hovered
            ToolTip.text: "ایموجی"
            onClicked: {
                composer.emojiPickerVisible = !composer.emojiPickerVisible
                if (!composer.emojiPickerVisible)
                    composer.emojiSearchText = ""
            }
        }
        AppTextField {
            id: field
            objectName: "composerField"
            Layout.fillWidth: true
            text: composer.composeText
            placeholderText: composer.replyToMessage ? "پاسخ را بنویسید..." : "پیام خود را بنویسید..."
            onTextChanged: {
                composer.composeText = text
                composer.rememberDraft()
                if (composer.connected && composer.accountId > 0 && composer.chatId !== "" && text.trim() !== "")
                    typingTimer.restart()
            }
            // Shift+Return alone does nothing; the numeric keypad's Enter is left alone.
            Keys.onReturnPressed: event => {
                event.accepted = true
                if (event.modifiers === Qt.ShiftModifier)
                    return
                if (composer.composeText.trim() !== "" && composer.chatId !== "")
                    composer.sendComposedText()
            }
        }
        AppButton {
            objectName: "composerSendButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 54
            iconName: "action_send"
            busy: composer.messageSendLoading
            enabled: composer.textSendable
            ToolTip.visible: hovered
            ToolTip.text: "ارسال"
            onClicked: composer.sendComposedText()
        }
    }

    EmojiPicker {
        objectName: "composerEmojiPicker"
        visible: composer.emojiPickerVisible
        emojiList: composer.filteredEmojiList()
        searchText: composer.emojiSearchText
        onSearchEdited: text => composer.emojiSearchText = text
        onEmojiChosen: emoji => composer.addQuickEmoji(emoji)
        onCloseRequested: {
            composer.emojiPickerVisible = false
            composer.emojiSearchText = ""
        }
    }

    ComposerMediaPanel {
        objectName: "composerMediaPanel"
        visible: composer.composerAdvancedOpen
        composer: composer
        sendEnabled: composer.mediaSendable
        onPickFileRequested: mediaDialog.open()
    }
}
