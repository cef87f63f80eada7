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

    // Its own function, not a closure over the caller's block: on Qt 6.4 a closure over a block's
    // constants makes a block context that a garbage collection can meet half made.
    function positionAtTopLater(index) {
        Qt.callLater(function() { history.positionAtTopRequested(index) }) // qmllint disable type
    }

    function finishInitialPosition() {
        if (messageRows.length > 0)
            scrollToEndRequested()
        historyInitialPositionPending = false
    }

    onConversationRequested: function(chatId) { selectConversation(chatId) }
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
                positionAtTopLater(Math.min(read, messageRows.length - 1))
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

    // ---- presentation of messages ----

    function shouldShowDateSeparator(index) { return InboxRows.shouldShowDateSeparator(messageRows, index) }
    function dateSeparatorText(row) { return InboxRows.dateSeparatorText(row, new Date()) }
    function messageGroupedWithPrevious(index, row) { return InboxRows.messageGroupedWithPrevious(messageRows, index, row) }
    function messageReactionSummary(row) { return InboxRows.messageReactionSummary(row) }
    function computeUnreadDividerIndex() { return InboxRows.computeUnreadDividerIndex(messageRows) }

    // Another conversation starts with no selection; its draft and the reply are the composer's.
    onSelectedChatIdChanged: {
        messageSelectMode = false
        selectedMessageIds = ({})
        selectedForwardMessageIds = []
    }
}
