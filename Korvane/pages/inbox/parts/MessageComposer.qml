import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The writing area below the message list: reply bar, composer row (media toggle, emoji
// toggle, text field, send button), emoji picker and media panel with a drop zone and a send
// queue. A text shows at once as a page-only "local-" row of the message list; drafts are kept
// per chat and saved to the conversation; the chat partner sees the operator typing once they
// pause.
//
// The composer's state (text, drafts, reply, send flags, emoji picker, media queue) is the
// page's: it reads and changes it through `page`, and offers its functions to the page and the
// other components. It also uses inboxConnected, inboxAccountStatus, inboxAccountId, selectedChatId, remoteMyGuid,
// messageRows (a list it replaces with a copy), messageList (a ListView, optional),
// selectedChatRow(), messageSenderTitle(row), messageTypeLabel(type), faNumber(value),
// conversationPreviewRequested(chatId) and scheduleRefresh(). The page calls restoreDraft(chatId) and clearReply() when the selected
// chat changes. A page that dispatches the send events itself (handleAccountEvent) sets
// listensToAccounts false.
ColumnLayout {
    id: composer

    required property InboxPageState page
    property bool listensToAccounts: true

    // The send status the page keeps for whoever wants to show it.
    property string sendStatusText: ""

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string chatId: page && page.selectedChatId ? String(page.selectedChatId) : ""
    readonly property bool textSendable: connected && accountId > 0 && chatId !== ""
                                         && page.composeText.trim() !== "" && !page.messageSendLoading
    readonly property bool mediaSendable: connected && accountId > 0 && chatId !== ""
                                          && page.mediaPath.trim() !== "" && !page.mediaSendLoading

    property alias draftSaveTimer: draftTimer
    property alias typingActivityTimer: typingTimer
    property alias textField: field

    spacing: 6

    function faNumber(value) {
        return page ? page.faNumber(value) : String(value)
    }

    // Why a typed text cannot go now for want of the account's connection (it restarts, or is
    // off); empty when the connection is not what holds it.
    function connectionHoldText() {
        if (connected || accountId <= 0 || chatId === "" || page.composeText.trim() === "" || page.messageSendLoading)
            return ""
        const status = String(page.inboxAccountStatus)
        if (status === "reconnecting" || status === "checking")
            return "حساب در حال اتصال دوباره است؛ پیام ارسال نشد و متن در کادر نگه داشته شد. پس از برقراری اتصال دوباره ارسال کنید."
        return "حساب متصل نیست؛ پیام ارسال نشد و متن در کادر نگه داشته شد."
    }

    function sendComposedText() {
        if (!textSendable) {
            // The text stays as the chat's draft; the operator hears why nothing went.
            const held = connectionHoldText()
            if (held !== "") {
                sendStatusText = held
                Toasts.warning(held)
            }
            return
        }
        const text = page.composeText.trim()
        // A text longer than one message of the service would reach the partner as several
        // while one bubble shows: it is refused with the limit and stays whole in the field.
        const refusal = Accounts.personalTextRefusal(text)
        if (refusal !== "") {
            sendStatusText = refusal
            Toasts.error(refusal)
            return
        }
        let replyId = ""
        if (page.replyToMessage)
            replyId = InboxMessages.firstText(page.replyToMessage, ["message_id", "messageId"])
        page.messageSendLoading = true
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
        if (page.replyToMessage)
            optimistic.reply_to_text = InboxMessages.firstText(page.replyToMessage, ["text", "message", "body", "caption"])
        const rows = page.messageRows ? page.messageRows.slice() : []
        rows.push(optimistic)
        page.messageRows = rows
        Qt.callLater(scrollToEnd)
        const sent = Accounts.sendUserAccountMessage(accountId, chatId, text, replyId)
        if (sent) {
            page.composeText = ""
            clearSentDraft()
            clearReply()
            return
        }
        page.messageSendLoading = false
        const stored = Accounts.personalLastSendRequestId()
        markOptimisticFailed(optimistic.message_id, stored)
        // The outbox kept the message and sends it again by itself: the text leaves the composer,
        // so that pressing send once more cannot make it a second message.
        if (stored) {
            page.composeText = ""
            clearSentDraft()
            clearReply()
            sendStatusText = "ارسال پیام آغاز نشد؛ پیام ذخیره شد و خودکار دوباره ارسال می\u200cشود."
        }
    }

    // A send that could not start may still have stored its outbox entry: the row then carries
    // that entry's request id, so that its retry resends the entry instead of a new message.
    function markOptimisticFailed(messageId, requestId) {
        const rows = page.messageRows ? page.messageRows.slice() : []
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].message_id === messageId) {
                const copy = Object.assign({}, rows[i])
                copy.delivery_status = "failed"
                if (requestId)
                    copy.client_request_id = requestId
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

    // One edit of the text: kept as the chat's draft; the partner sees typing once it pauses.
    function composerEdited(text) {
        const value = text === undefined || text === null ? "" : String(text)
        page.composeText = value
        rememberDraft()
        if (connected && accountId > 0 && chatId !== "" && value.trim() !== "")
            typingTimer.restart()
    }

    function rememberDraft() {
        if (chatId === "")
            return
        const drafts = Object.assign({}, page.draftByChat)
        drafts[chatId] = page.composeText
        page.draftByChat = drafts
        if (accountId > 0)
            draftTimer.restart()
    }

    // The sent text was the conversation's draft: it is no draft any more, in the store and on
    // the conversation's row, at once (the delayed save would run for whichever conversation
    // is open by then).
    function clearSentDraft() {
        if (chatId === "")
            return
        draftTimer.stop()
        const drafts = Object.assign({}, page.draftByChat)
        drafts[chatId] = ""
        page.draftByChat = drafts
        if (accountId > 0 && Accounts.savePersonalDraft(accountId, chatId, ""))
            page.conversationPreviewRequested(chatId)
    }

    function restoreDraft(newChatId) {
        const own = page.draftByChat[newChatId]
        if (own !== undefined && own !== null && own !== "") {
            page.composeText = own
            return
        }
        const row = page ? page.selectedChatRow() : null
        page.composeText = row && row.draft_text ? String(row.draft_text) : ""
    }

    function clearReply() {
        page.replyToMessage = null
    }

    function toggleComposerAdvanced() {
        page.composerAdvancedOpen = !page.composerAdvancedOpen
        if (!page.composerAdvancedOpen)
            page.mediaDropActive = false
    }

    function filteredEmojiList() {
        return InboxMessages.filterEmoji(page.quickEmojiList, page.emojiSearchText)
    }

    function addQuickEmoji(emoji) {
        page.composeText = page.composeText + emoji
        page.emojiPickerVisible = false
        rememberDraft()
        typingTimer.restart()
    }

    function addMediaToQueue(path) {
        const p = path === undefined || path === null ? "" : String(path).trim()
        if (p === "")
            return
        if (page.mediaQueue.indexOf(p) < 0)
            page.mediaQueue = page.mediaQueue.concat([p])
        page.mediaPath = page.mediaQueue[0]
    }

    // A drop takes its first address as the file to send and queues it.
    function acceptDroppedUrls(urls) {
        page.mediaDropActive = false
        if (!urls || urls.length === 0)
            return
        const path = FileUrls.localPath(String(urls[0]))
        page.mediaPath = path
        addMediaToQueue(path)
    }

    function sendSelectedMedia() {
        if (!mediaSendable)
            return
        const path = page.mediaPath.trim()
        // A file the bridge takes no upload of (an empty one, one gone meanwhile) is refused
        // here in the bridge's words, with nothing stored or sent; like a file the bridge
        // refused, it stays first in the queue.
        const refusal = Accounts.personalMediaRefusal(path)
        if (refusal !== "") {
            sendStatusText = refusal
            Toasts.error(refusal)
            return
        }
        page.mediaSendLoading = true
        sendStatusText = "در حال ارسال رسانه..."
        if (Accounts.sendPersonalMedia(accountId, chatId, path, page.mediaType, page.mediaCaption))
            return
        page.mediaSendLoading = false
        if (Accounts.personalLastSendRequestId() === "") {
            sendStatusText = "ارسال رسانه آغاز نشد."
            return
        }
        // The outbox kept the file and sends it again by itself: it leaves the queue, so that
        // the next send is the next file and never this one a second time.
        const queue = page.mediaQueue.filter(function(queued) { return String(queued).trim() !== path })
        page.mediaQueue = queue
        page.mediaPath = queue.length > 0 ? queue[0] : ""
        page.mediaCaption = ""
        sendStatusText = "ارسال رسانه آغاز نشد؛ فایل ذخیره شد و خودکار دوباره ارسال می\u200cشود."
        page.scheduleRefresh()
    }

    function sendNextQueuedMedia() {
        if (page.mediaSendLoading || page.mediaQueue.length === 0)
            return
        page.mediaPath = page.mediaQueue[0]
        sendSelectedMedia()
    }

    // Applies one event of the page's account; true when it concerned the composer.
    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        switch (eventType) {
        case "send_success":
        case "message":
            page.messageSendLoading = false
            dropOptimisticRows()
            return true
        case "send_error":
            page.messageSendLoading = false
            sendStatusText = d.message ? String(d.message) : "ارسال پیام ناموفق بود."
            return true
        case "media_send_started":
            page.mediaSendLoading = true
            sendStatusText = "در حال بارگذاری " + (d.fileName ? String(d.fileName) : "")
                + (Number(d.totalBytes) > 0 ? " — حجم فایل: " + faNumber(d.totalBytes) + " بایت" : "")
            page.scheduleRefresh()
            return true
        case "media_send_success": {
            page.mediaSendLoading = false
            const queue = page.mediaQueue.slice(1)
            page.mediaQueue = queue
            page.mediaPath = queue.length > 0 ? queue[0] : ""
            page.mediaCaption = ""
            sendStatusText = "رسانه با موفقیت ارسال شد."
            page.scheduleRefresh()
            if (queue.length > 0)
                Qt.callLater(sendNextQueuedMedia)
            return true
        }
        case "media_send_error":
            page.mediaSendLoading = false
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
                Accounts.savePersonalDraft(composer.accountId, composer.chatId, composer.page.composeText)
        }
    }
    Timer {
        id: typingTimer
        interval: 1800
        onTriggered: {
            if (composer.connected && composer.accountId > 0 && composer.chatId !== ""
                    && composer.page.composeText.trim() !== "")
                Accounts.setPersonalChatAction(composer.accountId, composer.chatId, "Typing")
        }
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: composer.textSendable
        onActivated: composer.sendComposedText()
    }

    AppFileDialog {
        id: mediaDialog
        title: "انتخاب فایل برای ارسال"
        fileMode: AppFileDialog.OpenFile
        onAccepted: composer.page.mediaPath = FileUrls.localPath(String(selectedFile))
    }

    ComposerReplyBar {
        objectName: "composerReplyBar"
        replyToMessage: composer.page.replyToMessage
        senderTitle: composer.page.replyToMessage && composer.page ? composer.page.messageSenderTitle(composer.page.replyToMessage) : ""
        typeLabel: composer.page.replyToMessage && composer.page
                   ? composer.page.messageTypeLabel(composer.page.replyToMessage.message_type) : ""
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
                composer.page.emojiPickerVisible = !composer.page.emojiPickerVisible
                if (!composer.page.emojiPickerVisible)
                    composer.page.emojiSearchText = ""
            }
        }
        AppTextField {
            id: field
            objectName: "composerField"
            Layout.fillWidth: true
            text: composer.page.composeText
            // Nothing is typed before a conversation is open: there is nobody to send it to.
            enabled: composer.chatId !== ""
            // A pasted text is taken whole (a field cuts at 32767 characters by default, without
            // a word); one too long to send is refused at the send, with the text kept here.
            maximumLength: 2147483647
            placeholderText: composer.chatId === "" ? "ابتدا یک گفت‌وگو را انتخاب کنید"
                           : composer.page.replyToMessage ? "پاسخ را بنویسید..." : "پیام خود را بنویسید..."
            // Only the operator's edits: a draft restored on a change of chat is no edit of
            // the new chat, and must not overwrite the draft of the one left.
            onTextEdited: composer.composerEdited(text)
            // Shift+Return alone does nothing; the numeric keypad's Enter is left alone.
            Keys.onReturnPressed: event => {
                event.accepted = true
                if (event.modifiers === Qt.ShiftModifier)
                    return
                if (composer.page.composeText.trim() !== "" && composer.chatId !== "")
                    composer.sendComposedText()
            }
        }
        AppButton {
            objectName: "composerSendButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 54
            iconName: "action_send"
            busy: composer.page.messageSendLoading
            enabled: composer.textSendable
            ToolTip.visible: hovered
            ToolTip.text: "ارسال"
            onClicked: composer.sendComposedText()
        }
    }

    EmojiPicker {
        objectName: "composerEmojiPicker"
        visible: composer.page.emojiPickerVisible
        emojiList: composer.filteredEmojiList()
        searchText: composer.page.emojiSearchText
        onSearchEdited: text => composer.page.emojiSearchText = text
        onEmojiChosen: emoji => composer.addQuickEmoji(emoji)
        onCloseRequested: {
            composer.page.emojiPickerVisible = false
            composer.page.emojiSearchText = ""
        }
    }

    ComposerMediaPanel {
        objectName: "composerMediaPanel"
        visible: composer.page.composerAdvancedOpen
        page: composer.page
        sendEnabled: composer.mediaSendable
        onSendRequested: composer.sendSelectedMedia()
        onFilesDropped: urls => composer.acceptDroppedUrls(urls)
        onPickFileRequested: mediaDialog.open()
    }
}
