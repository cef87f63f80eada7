import QtQuick
import Korvane

import "/Korvane/utils/InboxRows.js" as InboxRows

// The open conversation of the inbox page: its stored messages first and the service's history
// only when the stored sync information says it is behind; the composer with drafts, the
// optimistic rows of sends, retries and the media queue; and message search.
InboxMediaState {
    id: history

    // ---- open conversation ----

    // The newest 500 stored messages of the open conversation. A failed read leaves the rows
    // shown (those of another conversation are dropped) and names the failure instead.
    function readOpenMessages(otherConversation) {
        const stored = Accounts.personalMessages(inboxAccountId, selectedChatId, 500, 0)
        const error = Accounts.personalLastReadError()
        messageReadError = error
        if (error === "")
            messageRows = stored
        else if (otherConversation === true)
            messageRows = []
    }

    function refreshSelectedSyncInfo() {
        if (selectedChatId === "" || inboxAccountId <= 0) {
            selectedSyncInfo = ({})
            return
        }
        const info = Accounts.personalConversationSyncInfo(inboxAccountId, selectedChatId)
        selectedSyncInfo = info ? info : ({})
    }

    function scrollToEndLater() {
        Qt.callLater(history.finishInitialPosition) // qmllint disable type
    }

    function finishInitialPosition() {
        if (messageRows.length > 0)
            scrollToEndRequested()
        historyInitialPositionPending = false
    }

    function selectConversation(chatId) {
        const id = InboxRows.text(chatId)
        if (inboxConnected && id !== "")
            enqueueAvatar(id)
        if (id === "")
            return
        selectedChatId = id
        historyOlderRequest = false
        historyInitialPositionPending = true
        historyLoading = false
        if (inboxAccountId > 0) {
            Accounts.markPersonalConversationRead(inboxAccountId, id)
            readOpenMessages(true)
            refreshSelectedSyncInfo()
            historyHasMore = selectedSyncInfo.historyComplete !== true
                && (InboxRows.text(selectedSyncInfo.historyNextCursor) !== "" || messageRows.length > 0)
            if (inboxSyncNetworkAvailable && selectedSyncInfo.needsSync === true) {
                historyLoading = true
                if (!Accounts.requestPersonalHistory(inboxAccountId, id, historyPageSize, "", false))
                    historyLoading = false
            }
            if (!historyLoading)
                scrollToEndLater()
        } else {
            messageRows = []
            historyHasMore = false
            historyInitialPositionPending = false
        }
        updateFilteredConversationModel()
    }

    function loadOlderHistory() {
        if (inboxAccountId <= 0 || selectedChatId === "" || historyLoading || !historyHasMore || messageRows.length === 0)
            return
        const oldest = messageRows[0]
        const oldestId = InboxRows.text(oldest.message_id)
        const sentAt = Number(oldest.sent_at)
        let read = 0
        if (sentAt > 0) {
            const older = Accounts.personalMessagesBefore(inboxAccountId, selectedChatId, historyPageSize,
                                                          sentAt, Number(oldest.id) || 0)
            if (Accounts.personalLastReadError() !== "") {
                messageReadError = Accounts.personalLastReadError()
                return
            }
            read = older ? older.length : 0
            if (read > 0) {
                messageRows = InboxRows.prependUnique(older, messageRows)
                refreshSelectedSyncInfo()
                const index = Math.min(read, messageRows.length - 1)
                Qt.callLater(function() { history.positionAtTopRequested(index) }) // qmllint disable type
                if (read >= historyPageSize)
                    return
            }
        }
        if (!inboxSyncNetworkAvailable) {
            historyHasMore = false
            return
        }
        let cursor = InboxRows.trimmed(selectedSyncInfo.historyNextCursor)
        if (cursor === "")
            cursor = oldestId
        if (cursor === "") {
            historyHasMore = false
            return
        }
        historyLoading = true
        historyOlderRequest = true
        if (!Accounts.requestPersonalHistory(inboxAccountId, selectedChatId, historyPageSize, cursor, false)) {
            historyLoading = false
            historyOlderRequest = false
        }
    }

    // The newest page again, asked of the service even when the stored one counts as fresh.
    function forceHistorySync() {
        if (!inboxSyncNetworkAvailable || inboxAccountId <= 0 || selectedChatId === "")
            return
        historyLoading = true
        if (!Accounts.requestPersonalHistory(inboxAccountId, selectedChatId, historyPageSize, "", true))
            historyLoading = false
    }

    // A "messages", "message", "history_sync" or "reactions" change of the open conversation:
    // the stored rows again, and a running history request counts as answered.
    function reloadOpenConversation() {
        readOpenMessages()
        refreshSelectedSyncInfo()
        historyLoading = false
        historyOlderRequest = false
        Qt.callLater(history.finishPendingPosition) // qmllint disable type
    }

    function finishPendingPosition() {
        if (historyInitialPositionPending && messageRows.length > 0) {
            scrollToEndRequested()
            historyInitialPositionPending = false
        }
    }

    function handleHistoryResult(payload) {
        if (selectedChatId === "" || InboxRows.text(payload.chatId) !== selectedChatId)
            return
        const result = InboxRows.parseResult(payload) || ({})
        const more = result.has_more !== undefined ? result.has_more : result.hasMore
        const cursor = InboxRows.text(result.next_cursor || result.nextCursor || result.history_next_cursor)
        const older = historyOlderRequest
        historyLoading = false
        historyOlderRequest = false
        if (typeof more === "boolean")
            historyHasMore = more
        else if (cursor !== "")
            historyHasMore = true
        readOpenMessages()
        refreshSelectedSyncInfo()
        updateFilteredConversationModel()
        unreadDividerIndex = computeUnreadDividerIndex()
        Qt.callLater(function() { // qmllint disable type
            if (older)
                history.positionAtTopRequested(Math.min(history.historyPageSize, history.messageRows.length - 1))
            else
                history.scrollToEndRequested()
            history.historyInitialPositionPending = false
        })
    }

    function handleHistoryFailure() {
        if (selectedChatId === "")
            return
        historyLoading = false
        historyOlderRequest = false
        historyInitialPositionPending = false
        historyHasMore = false
        Qt.callLater(function() { history.scrollToEndRequested() }) // qmllint disable type
    }

    function selectedSyncStatusText() {
        const info = selectedSyncInfo || ({})
        if (historyLoading)
            return "در حال همگام‌سازی از روبیکا..."
        if (!inboxSyncNetworkAvailable && info.hasLocalMessages === true)
            return "آفلاین • استفاده از داده محلی"
        if (info.needsSync === true)
            return "نیازمند همگام‌سازی"
        if (info.hasLocalMessages === true)
            return "ذخیره محلی • همگام"
        return "بدون داده محلی"
    }

    function markChatSeen() {
        if (inboxAccountId <= 0 || selectedChatId === "")
            return
        if (Accounts.markPersonalConversationRead(inboxAccountId, selectedChatId)) {
            inboxUnreadCount = Accounts.personalUnreadCount(inboxAccountId)
            scheduleRefresh()
        }
    }

    // ---- presentation of messages ----

    function shouldShowDateSeparator(index) { return InboxRows.shouldShowDateSeparator(messageRows, index) }
    function dateSeparatorText(row) { return InboxRows.dateSeparatorText(row, new Date()) }
    function messageGroupedWithPrevious(index, row) { return InboxRows.messageGroupedWithPrevious(messageRows, index, row) }
    function messageReactionSummary(row) { return InboxRows.messageReactionSummary(row) }
    function computeUnreadDividerIndex() { return InboxRows.computeUnreadDividerIndex(messageRows) }
    function messageTimeText(value) { return InboxRows.messageTimeText(value) }
    function messageTypeLabel(value) { return InboxRows.messageTypeLabel(value) }

    function messageSenderTitle(message) {
        if (!message)
            return "فرستنده"
        if (InboxRows.text(message.direction) === "outgoing")
            return "شما"
        const sender = InboxRows.text(message.sender_id)
        if (sender === "")
            return "فرستنده"
        const name = InboxRows.trimmed(message.sender_name)
        if (name !== "")
            return name
        const profile = remoteUserProfiles[sender]
        if (profile) {
            const full = InboxRows.profileFullName(profile)
            if (full !== "")
                return full
            const display = InboxRows.trimmed(profile.display_name)
            if (display !== "")
                return display
            const handle = InboxRows.withAt(profile.username)
            if (handle !== "")
                return handle
        }
        for (let i = 0; i < remoteGroupMembers.length; ++i) {
            const member = remoteGroupMembers[i]
            if (member && InboxRows.text(member.guid) === sender && InboxRows.trimmed(member.title) !== "")
                return InboxRows.trimmed(member.title)
        }
        if (sender === selectedChatId)
            return selectedConversationTitle()
        return "در حال دریافت اطلاعات فرستنده…"
    }

    function reactToMessage(row, reactionId) {
        if (!row || inboxAccountId <= 0 || selectedChatId === "")
            return
        const messageId = InboxRows.text(row.message_id)
        const reaction = InboxRows.text(reactionId)
        if (messageId === "" || reaction === "")
            return
        Accounts.reactPersonalMessage(inboxAccountId, selectedChatId, messageId, reaction, false)
    }

    // Opens the context menu for a message with its top left corner at (x, y) of the page,
    // kept 8 pixels inside the page.
    function openContextMenu(row, x, y, menuWidth, menuHeight) {
        if (!row)
            return
        contextMessage = row
        const w = menuWidth === undefined ? 0 : menuWidth
        const h = menuHeight === undefined ? 0 : menuHeight
        const px = Math.max(8, Math.min(x, width - w - 8))
        const py = Math.max(8, Math.min(y, height - h - 8))
        contextMenuRequested(px, py)
    }

    // ---- composer ----

    Timer {
        id: draftTimer
        objectName: "draftTimer"
        interval: 450
        repeat: false
        onTriggered: {
            if (history.inboxAccountId > 0 && history.selectedChatId !== "")
                Accounts.savePersonalDraft(history.inboxAccountId, history.selectedChatId, history.composeText)
        }
    }

    Timer {
        id: typingActivityTimer
        objectName: "typingActivityTimer"
        interval: 1800
        repeat: false
        onTriggered: {
            if (history.inboxConnected && history.selectedChatId !== "" && history.composeText.trim() !== "")
                Accounts.setPersonalChatAction(history.inboxAccountId, history.selectedChatId, "Typing")
        }
    }

    onSelectedChatIdChanged: {
        restoreDraft(selectedChatId)
        replyToMessage = null
        messageSelectMode = false
        selectedMessageIds = ({})
        selectedForwardMessageIds = ({})
    }

    // One edit of the composer field.
    function composerEdited(text) {
        composeText = text
        rememberDraft()
        if (inboxConnected && inboxAccountId > 0 && selectedChatId !== "" && text.trim() !== "")
            typingActivityTimer.restart()
    }

    function rememberDraft() {
        if (selectedChatId === "")
            return
        draftByChat = withKey(draftByChat, selectedChatId, composeText)
        if (inboxAccountId > 0)
            draftTimer.restart()
    }

    function restoreDraft(chatId) {
        let text = InboxRows.text(draftByChat[InboxRows.text(chatId)])
        if (text === "") {
            const row = selectedChatRow()
            if (InboxRows.text(row.draft_text) !== "")
                text = InboxRows.text(row.draft_text)
        }
        composeText = text
    }

    function clearReply() {
        replyToMessage = null
    }

    function canSendText() {
        return inboxConnected && inboxAccountId > 0 && selectedChatId !== "" && composeText.trim() !== ""
            && !messageSendLoading
    }

    function sendComposedText() {
        if (!canSendText())
            return
        const text = composeText.trim()
        const reply = replyToMessage ? InboxRows.text(replyToMessage.message_id || replyToMessage.messageId) : ""
        messageSendLoading = true
        const localId = "local-" + Date.now() + "-" + Math.floor(Math.random() * 10000)
        messageRows = messageRows.concat([{
            message_id: localId,
            text: text,
            direction: "outgoing",
            sender_id: remoteMyGuid,
            sent_at: Math.floor(Date.now() / 1000),
            delivery_status: "pending",
            message_type: "text",
            reply_to_message_id: reply
        }])
        Qt.callLater(function() { history.scrollToEndRequested() }) // qmllint disable type
        if (Accounts.sendUserAccountMessage(inboxAccountId, selectedChatId, text, reply)) {
            composeText = ""
            rememberDraft()
            replyToMessage = null
        } else {
            messageSendLoading = false
            messageRows = messageRows.map(function(row) {
                return row.message_id === localId ? Object.assign({}, row, { delivery_status: "failed" }) : row
            })
        }
    }

    // "send_success" or "message": the text is on its way no longer; the stored rows come back
    // with the next read of the conversation.
    function settleOptimisticRows() {
        messageSendLoading = false
        const kept = messageRows.filter(function(row) { return !InboxRows.isOptimistic(row) })
        if (kept.length !== messageRows.length)
            messageRows = kept
    }

    function rowText(row) {
        return InboxRows.trimmed(row.text || row.message || row.body)
    }

    // A stored message goes again as its own outbox entry, never as a second message: a resend
    // of a text typed anew could reach the contact twice once the first one is retried too.
    function resendStoredMessage(row) {
        const requestId = InboxRows.trimmed(row.client_request_id)
        if (requestId === "" || InboxRows.isOptimistic(row))
            return false
        if (Accounts.retryPersonalMessage(inboxAccountId, requestId))
            reloadOpenConversation()
        return true
    }

    function retryFailedMessage(row) {
        if (!row || inboxAccountId <= 0 || selectedChatId === "")
            return
        const text = rowText(row)
        if (text === "")
            return
        if (resendStoredMessage(row))
            return
        composeText = text
        replyToMessage = row.reply_to ? row.reply_to : null
        sendComposedText()
    }

    function retryUnknownMessage(row) {
        if (!row)
            return
        pendingUnknownMessage = row
        pendingUnknownChatId = InboxRows.text(row.remote_chat_id || row.chat_id || selectedChatId)
        unknownSendPopupRequested()
    }

    function confirmUnknownRetry() {
        const row = pendingUnknownMessage || ({})
        const chat = pendingUnknownChatId
        const text = rowText(row)
        unknownSendPopupCloseRequested()
        if (chat !== "" && chat !== selectedChatId)
            selectConversation(chat)
        Qt.callLater(function() { // qmllint disable type
            if (text !== "" && !history.resendStoredMessage(row)) {
                history.composeText = text
                history.replyToMessage = row.reply_to ? row.reply_to : null
                history.sendComposedText()
            }
            history.pendingUnknownMessage = ({})
            history.pendingUnknownChatId = ""
        })
    }

    function addMediaToQueue(path) {
        const value = InboxRows.trimmed(path)
        if (value === "")
            return
        if (mediaQueue.indexOf(value) < 0)
            mediaQueue = mediaQueue.concat([value])
        mediaPath = mediaQueue[0]
    }

    function sendSelectedMedia() {
        if (!inboxConnected || inboxAccountId <= 0 || selectedChatId === "" || mediaPath.trim() === "" || mediaSendLoading)
            return
        mediaSendLoading = true
        if (!Accounts.sendPersonalMedia(inboxAccountId, selectedChatId, mediaPath.trim(), mediaType, mediaCaption))
            mediaSendLoading = false
    }

    function sendNextQueuedMedia() {
        if (mediaSendLoading || mediaQueue.length === 0)
            return
        mediaPath = mediaQueue[0]
        sendSelectedMedia()
    }

    function handleMediaSendSuccess() {
        mediaSendLoading = false
        const rest = mediaQueue.slice(1)
        mediaQueue = rest
        mediaPath = rest.length > 0 ? rest[0] : ""
        mediaCaption = ""
        if (rest.length > 0)
            Qt.callLater(history.sendNextQueuedMedia) // qmllint disable type
        scheduleRefresh()
    }

    function toggleComposerAdvanced() {
        composerAdvancedOpen = !composerAdvancedOpen
        if (!composerAdvancedOpen)
            mediaDropActive = false
    }

    function filteredEmojiList() {
        return InboxRows.filterEmoji(quickEmojiList, emojiSearchText)
    }

    function addQuickEmoji(emoji) {
        composeText = composeText + InboxRows.text(emoji)
        emojiPickerVisible = false
        rememberDraft()
        typingActivityTimer.restart()
    }

    function copyMessage(row) {
        if (!row)
            return
        const text = InboxRows.text(row.text || row.message || row.body || row.caption)
        if (text !== "" && appRoot && typeof appRoot.copyToClipboard === "function")
            appRoot.copyToClipboard(text)
    }

    function toggleMessageSelection(messageId) {
        const id = InboxRows.text(messageId)
        if (id === "")
            return
        selectedMessageIds = withKey(selectedMessageIds, id, selectedMessageIds[id] === true ? undefined : true)
    }

    function selectedMessageCount() {
        return Object.keys(selectedMessageIds).length
    }

    // ---- search ----

    function searchMessages() {
        const query = searchText.trim()
        if (!inboxConnected || inboxAccountId <= 0 || query === "" || searchLoading)
            return
        const global = searchScope === "global"
        if (!global && selectedChatId === "")
            return
        searchRows = []
        searchLoading = true
        resourceLoading = true
        resourceLoadingMessage = global ? "در حال جستجوی همه گفتگوها..." : "در حال جستجو در گفتگو..."
        if (global)
            Accounts.searchPersonalMessagesGlobal(inboxAccountId, query, 100)
        else
            Accounts.searchPersonalChatMessages(inboxAccountId, selectedChatId, query)
    }

    function handleSearchResult(payload) {
        searchLoading = false
        const parsed = InboxRows.parseResult(payload)
        const source = parsed !== undefined ? parsed : payload
        const messages = InboxRows.firstArray(source, ["messages", "items", "results"])
        searchRows = InboxRows.mergeSearchRows(searchRows, messages)
        searchPopupRequested()
    }

    function handleGlobalSearchResult(payload) {
        searchLoading = false
        resourceLoading = false
        searchRows = InboxRows.globalSearchRows(InboxRows.firstArray(payload, ["messages", "items", "results"]))
        searchPopupRequested()
    }

    function openSearchResult(row) {
        const chat = row ? InboxRows.text(row.chat_id) : ""
        selectConversation(chat !== "" ? chat : selectedChatId)
    }
}
