import QtQuick
import QtQuick.Controls
import Korvane

// What the operator can do with one message of the selected chat: the context menu and what
// it starts (reaction, reply, forward, selection, copy, timed deletion, retry, opening cached
// media, pin, edit, delete), the confirmation before resending an uncertain message, the
// readers of a group message, the pinned messages and the share link. The service answers
// later as events of the account; none carries a request id, so the answer that arrives
// counts for the dialog that is open. The pinned list is also read again quietly after every
// confirmed action; only the operator's own request shows it.
//
// Mount it filling the page: the context menu opens at page coordinates. The message under
// the menu, the action status and the uncertain send waiting for confirmation
// (contextMessage, messageActionStatus, pendingUnknownMessage, pendingUnknownChatId) are the
// page's state, read and changed through `page`. It also uses inboxConnected, inboxAccountId, selectedChatId,
// conversationRequested(chatId), scheduleRefresh(), mediaFileId(row), the media maps mediaFullPaths and
// mediaPreviewPaths, cachedMediaOpenRequested(row), remoteUserProfiles, avatarSource(value),
// and the resource popup's state resourceLoading, resourceLoadingMessage, resourceTitle and
// resourcePopupVisible. Retries go through `composer`; a forward and the start of a selection are
// asked of the page's MessageSelection (forwardRequested, selectionRequested). It applies the events of the page's account itself
// (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: actions

    required property InboxMediaState page
    property MessageComposer composer: null
    property bool listensToAccounts: true

    // The context menu's "انتقال" and "انتخاب", for the page's MessageSelection.
    signal forwardRequested(var message)
    signal selectionRequested(var message)

    property string pendingMessageId: ""
    property string pendingMessageText: ""
    property string autoDeleteMessageId: ""
    property int autoDeleteDelaySeconds: 0
    property string autoDeleteStatus: ""
    property string messageShareUrl: ""
    property string messageShareStatus: ""
    property var remotePinnedMessages: []
    // Set while the operator's own request for the pinned list waits for its answer.
    property bool pinnedListWanted: false
    property string readParticipantsMessageId: ""
    property var remoteReadParticipants: []

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string chatId: page && page.selectedChatId ? String(page.selectedChatId) : ""
    readonly property bool ready: connected && accountId > 0 && chatId !== ""

    property alias messageContextMenu: contextMenu
    property alias reactionPopup: reactions
    property alias messageEditDialog: editDialog
    property alias messageDeleteDialog: deleteDialog
    property alias autoDeleteDialog: autoDelete
    property alias unknownSendPopup: unknownSend
    property alias messageShareDialog: shareDialog
    property alias readParticipantsPopup: readersDialog

    function textOf(row, keys) {
        return InboxMessages.firstText(row, keys)
    }

    // The part of this item that its window shows, in its own coordinates: a page taller than a
    // small or scaled window reaches past the window's foot.
    function visibleRoom() {
        const at = actions.mapToItem(null, 0, 0)
        const windowWidth = actions.Window.width > 0 ? actions.Window.width : at.x + actions.width
        const windowHeight = actions.Window.height > 0 ? actions.Window.height : at.y + actions.height
        return { left: Math.max(0, -at.x), top: Math.max(0, -at.y),
                 right: Math.min(actions.width, windowWidth - at.x), bottom: Math.min(actions.height, windowHeight - at.y) }
    }

    function openContextMenu(row, x, y) {
        if (!row)
            return
        page.contextMessage = row
        const at = InboxMessages.clampMenuPosition(x, y, contextMenu.width, contextMenu.entriesHeight(), visibleRoom())
        contextMenu.x = at.x
        contextMenu.y = at.y
        contextMenu.height = at.height
        contextMenu.open()
    }

    // The cached full-size or preview file of the message's media, empty when none is known.
    function cachedMediaPath(row) {
        if (!row || !page)
            return ""
        const fileId = page.mediaFileId(row)
        if (fileId === "")
            return ""
        const full = page.mediaFullPaths[fileId]
        if (full)
            return String(full)
        const preview = page.mediaPreviewPaths[fileId]
        return preview ? String(preview) : ""
    }

    function reactToMessage(row, reactionId) {
        if (!row || accountId <= 0 || chatId === "")
            return
        const id = row.message_id === undefined || row.message_id === null ? "" : String(row.message_id)
        const reaction = reactionId === undefined || reactionId === null ? "" : String(reactionId)
        if (id === "" || reaction === "")
            return
        Accounts.reactPersonalMessage(accountId, chatId, id, reaction, false)
    }

    function copyMessage(row) {
        const text = textOf(row, ["text", "message", "body", "caption"])
        if (text !== "")
            Clipboard.setText(text)
    }

    // A message with an outbox entry goes out again from that entry, which the outbox would
    // otherwise still retry by itself: a second, new message would reach the chat twice. That
    // holds for the composer's own row too when its send stored the entry before it could not
    // start. Only a row the store never had is sent anew from the composer. When the entry is
    // no longer to be retried (it is on its way, delivered, or went out under a newer request),
    // the conversation is read again so that the row shows what the store holds.
    function resend(row, text) {
        const requestId = textOf(row, ["client_request_id"]).trim()
        if (requestId !== "") {
            if (!Accounts.retryPersonalMessage(accountId, requestId))
                page.scheduleRefresh()
            return
        }
        if (text === "")
            return
        page.composeText = text
        page.replyToMessage = row && row.reply_to ? row.reply_to : null
        composer.sendComposedText()
    }

    function retryFailedMessage(row) {
        if (!row || accountId <= 0 || chatId === "")
            return
        const text = textOf(row, ["text", "message", "body"]).trim()
        if (text === "")
            return
        resend(row, text)
    }

    function retryUnknownMessage(row) {
        if (!row)
            return
        page.pendingUnknownMessage = row
        const own = textOf(row, ["remote_chat_id", "chat_id"])
        page.pendingUnknownChatId = own !== "" ? own : chatId
        unknownSend.open()
    }

    function confirmUnknownRetry() {
        const row = page.pendingUnknownMessage
        const target = page.pendingUnknownChatId
        const text = textOf(row, ["text", "message", "body"]).trim()
        unknownSend.close()
        if (target !== "" && target !== chatId)
            page.conversationRequested(target)
        // After the switch of conversation has been processed.
        Qt.callLater(function() {
            if (text !== "")
                actions.resend(row, text)
            actions.page.pendingUnknownMessage = ({})
            actions.page.pendingUnknownChatId = ""
        })
    }

    function openMessageEditor(row) {
        pendingMessageId = InboxMessages.messageIdOf(row)
        pendingMessageText = textOf(row, ["text", "message", "body", "caption"])
        page.messageActionStatus = ""
        if (pendingMessageId !== "")
            editDialog.open()
    }

    // Offers both kinds of deletion whatever localOnly says.
    function confirmMessageDelete(row, localOnly) {
        pendingMessageId = InboxMessages.messageIdOf(row)
        const text = textOf(row, ["text", "message", "body", "caption"])
        pendingMessageText = text !== "" ? text : "پیام"
        page.messageActionStatus = ""
        if (pendingMessageId !== "")
            deleteDialog.open()
    }

    function performMessageAction(action, messageId, text) {
        const id = messageId === undefined || messageId === null ? "" : String(messageId).trim()
        if (!ready || id === "")
            return
        page.messageActionStatus = "در حال انجام عملیات..."
        if (!Accounts.personalMessageAction(accountId, chatId, id, action, text === undefined ? "" : text)) {
            page.messageActionStatus = "ارسال عملیات ناموفق بود."
            return
        }
        if (action === "edit")
            editDialog.close()
        else if (action === "delete" || action === "delete_local")
            deleteDialog.close()
    }

    function openPinnedMessages() {
        if (!ready)
            return
        if (Accounts.requestPersonalGroupPinnedMessages(accountId, chatId)) {
            pinnedListWanted = true
            page.resourceLoading = true
            page.resourceLoadingMessage = "در حال بارگذاری اطلاعات..."
            page.resourceTitle = "پیام‌های سنجاق‌شده"
            page.resourcePopupVisible = true
        }
    }

    function openReadParticipants(messageId) {
        const id = messageId === undefined || messageId === null ? "" : String(messageId)
        if (!ready || id === "")
            return
        readParticipantsMessageId = id
        page.resourceLoading = true
        page.resourceLoadingMessage = "در حال دریافت اطلاعات..."
        remoteReadParticipants = []
        if (!Accounts.requestPersonalGroupMessageReadParticipants(accountId, chatId, id))
            page.resourceLoading = false
    }

    function openAutoDeleteDialog(row) {
        if (!row || !ready)
            return
        autoDeleteMessageId = InboxMessages.messageIdOf(row)
        if (autoDeleteMessageId === "")
            return
        autoDeleteDelaySeconds = 3600
        autoDeleteStatus = ""
        autoDelete.open()
    }

    function scheduleAutoDelete() {
        if (!ready || autoDeleteMessageId === "")
            return
        const delay = InboxMessages.autoDeleteDelay(autoDeleteDelaySeconds)
        if (delay < 0) {
            autoDeleteStatus = "زمان باید بین ۱ ثانیه تا ۳۰ روز باشد."
            return
        }
        autoDeleteStatus = "در حال ثبت حذف خودکار..."
        if (!Accounts.schedulePersonalMessageDeletion(accountId, chatId, autoDeleteMessageId, delay))
            autoDeleteStatus = "شروع عملیات ناموفق بود."
    }

    function requestMessageShareUrl(row) {
        const id = InboxMessages.messageIdOf(row)
        if (!ready || id === "")
            return
        messageShareUrl = ""
        messageShareStatus = "در حال دریافت لینک اشتراک‌گذاری..."
        if (Accounts.requestPersonalMessageShareUrl(accountId, chatId, id))
            shareDialog.open()
        else
            messageShareStatus = "شروع دریافت لینک ناموفق بود."
    }

    function copyShareUrl() {
        if (messageShareUrl !== "" && Clipboard.setText(messageShareUrl))
            messageShareStatus = "لینک در کلیپ‌بورد کپی شد."
    }

    // Applies one event of the page's account; true when it concerned the message actions.
    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        switch (eventType) {
        case "message_action_result":
            page.messageActionStatus = "عملیات پیام با موفقیت انجام شد."
            page.scheduleRefresh()
            if (connected && chatId !== "")
                Accounts.requestPersonalGroupPinnedMessages(accountId, chatId)
            return true
        case "auto_delete_message_result":
            autoDeleteStatus = "حذف خودکار پیام با موفقیت ثبت شد."
            autoDelete.close()
            page.scheduleRefresh()
            return true
        case "message_share_url_result": {
            const url = InboxMessages.firstShareUrl(InboxMessages.parseResult(d))
            messageShareUrl = url
            messageShareStatus = url !== "" ? "لینک آماده است." : "لینک اشتراک‌گذاری در پاسخ سرور پیدا نشد."
            shareDialog.open()
            return true
        }
        case "message_reaction_result":
            page.scheduleRefresh()
            return true
        case "message_reaction_error":
            page.messageActionStatus = d.message ? String(d.message) : "واکنش ناموفق بود."
            return true
        case "pinned_messages_result":
            remotePinnedMessages = InboxMessages.pinnedRows(InboxMessages.parseResult(d))
            // The refresh after an action (an edit, a pin) only updates the list; the popup
            // was opened by openPinnedMessages, and stays closed when the operator closed it.
            if (pinnedListWanted) {
                pinnedListWanted = false
                page.resourceLoading = false
            }
            return true
        case "group_message_read_participants_result": {
            const list = InboxMessages.firstArray(InboxMessages.parseResult(d),
                                                  ["participants", "users", "members", "items", "read_participants"])
            remoteReadParticipants = InboxMessages.normalizeRemoteRows(list, "reader", page.remoteUserProfiles,
                                                                       function(v) { return page.avatarSource(v) })
            readersDialog.open()
            page.resourceLoading = false
            return true
        }
        case "request_error":
            if (d.request === "pinned_messages") {
                if (pinnedListWanted) {
                    pinnedListWanted = false
                    page.resourceLoading = false
                }
                return true
            }
            if (d.request === "group_message_read_participants") {
                page.resourceLoading = false
                return true
            }
            return false
        }
        return false
    }

    Connections {
        target: actions.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === actions.accountId && actions.accountId > 0)
                actions.handleAccountEvent(eventType, payload)
        }
    }

    MessageContextMenu {
        id: contextMenu
        message: actions.page.contextMessage
        hasCachedMedia: hasMessage && actions.cachedMediaPath(message) !== ""
        onReactionRequested: reactions.open()
        // The answer is typed at once: the keyboard goes to the composer, wherever it was.
        onReplyRequested: message => {
            actions.page.replyToMessage = message
            if (actions.composer)
                actions.composer.textField.forceActiveFocus()
        }
        onForwardRequested: message => actions.forwardRequested(message)
        onSelectionRequested: message => actions.selectionRequested(message)
        onCopyRequested: message => actions.copyMessage(message)
        onAutoDeleteRequested: message => actions.openAutoDeleteDialog(message)
        onRetryRequested: message => actions.retryFailedMessage(message)
        onMediaOpenRequested: message => actions.page.cachedMediaOpenRequested(message)
        onPinRequested: message => actions.performMessageAction("pin", actions.textOf(message, ["message_id"]), "")
        onEditRequested: message => actions.openMessageEditor(message)
        onDeleteRequested: message => actions.confirmMessageDelete(message, false)
    }
    ReactionPopup {
        id: reactions
        onReactionChosen: reaction => actions.reactToMessage(actions.page.contextMessage, reaction)
    }
    MessageEditDialog {
        id: editDialog
        messageId: actions.pendingMessageId
        messageText: actions.pendingMessageText
        status: actions.page.messageActionStatus
        onTextEdited: text => actions.pendingMessageText = text
        onSaveRequested: text => actions.performMessageAction("edit", actions.pendingMessageId, text)
    }
    MessageDeleteDialog {
        id: deleteDialog
        messageText: actions.pendingMessageText
        status: actions.page.messageActionStatus
        onDeleteChosen: action => actions.performMessageAction(action, actions.pendingMessageId, "")
    }
    AutoDeleteDialog {
        id: autoDelete
        messageId: actions.autoDeleteMessageId
        status: actions.autoDeleteStatus
        onDelayChosen: seconds => actions.autoDeleteDelaySeconds = seconds
        onScheduleRequested: actions.scheduleAutoDelete()
    }
    UnknownSendDialog {
        id: unknownSend
        onRetryConfirmed: actions.confirmUnknownRetry()
    }
    MessageShareDialog {
        id: shareDialog
        url: actions.messageShareUrl
        status: actions.messageShareStatus
        onCopyRequested: actions.copyShareUrl()
    }
    ReadParticipantsDialog {
        id: readersDialog
        messageId: actions.readParticipantsMessageId
        readers: actions.remoteReadParticipants
    }
}
