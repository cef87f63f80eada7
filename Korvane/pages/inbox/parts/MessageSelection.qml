import QtQuick
import QtQuick.Controls
import Korvane

// The selection mode of the message list and the forwarding of one message, or of the
// selected ones, to another conversation of the same account. Forwards carry no request id:
// every forward answer of the account counts for the open dialog; a refusal keeps the dialog
// open with the service's reason, a success closes it with a notice.
//
// The selection (messageSelectMode, selectedMessageIds, selectedForwardMessageIds) is the
// page's state, read and changed through `page`. It also uses inboxConnected, inboxAccountId,
// selectedChatId, conversationRows, inboxRefreshRequested() and scheduleRefresh(). The page calls
// clearSelection() when the selected chat changes. Deleting the selection goes through
// `actions` (the page's MessageActions). It applies the events of the page's account itself
// (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: selection

    required property InboxPageState page
    property MessageActions actions: null
    property bool listensToAccounts: true

    property string forwardMessageId: ""
    property var forwardTargetIds: []
    property var forwardTargetLabels: []
    // The forward's choices, as set in its dialog.
    property alias forwardHideAuthor: forwardDialog.hideAuthor
    property alias forwardIsMute: forwardDialog.mute
    property string forwardMessageStatus: ""

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string chatId: page && page.selectedChatId ? String(page.selectedChatId) : ""

    property alias forwardMessageDialog: forwardDialog

    function toggleMessageSelection(messageId) {
        const id = messageId === undefined || messageId === null ? "" : String(messageId)
        if (id === "")
            return
        const ids = Object.assign({}, page.selectedMessageIds)
        if (ids[id])
            delete ids[id]
        else
            ids[id] = true
        page.selectedMessageIds = ids
    }

    function selectedMessageCount() {
        return Object.keys(page.selectedMessageIds).length
    }

    // The context menu's "select": a new selection holding only this message.
    function startSelection(row) {
        page.messageSelectMode = true
        page.selectedMessageIds = ({})
        toggleMessageSelection(InboxMessages.messageIdOf(row))
    }

    function clearSelection() {
        page.messageSelectMode = false
        page.selectedMessageIds = ({})
        page.selectedForwardMessageIds = []
    }

    function prepareTargets() {
        const targets = InboxMessages.forwardTargets(page.conversationRows, chatId)
        forwardTargetIds = targets.ids
        forwardTargetLabels = targets.labels
        forwardMessageStatus = targets.ids.length > 0 ? "" : "گفتگوی دیگری برای انتقال پیدا نشد."
        forwardHideAuthor = false
        forwardIsMute = false
        if (targets.ids.length > 0)
            forwardDialog.open()
    }

    function openForwardDialog(row) {
        if (!row || !connected || accountId <= 0 || chatId === "")
            return
        // Only the service's own id names the message there; a send it has not confirmed yet
        // has none (the row's database id would forward some other message).
        const id = InboxMessages.serviceMessageIdOf(row)
        forwardMessageId = id
        page.selectedForwardMessageIds = []
        prepareTargets()
        if (id === "")
            forwardMessageStatus = "این پیام هنوز در سرویس ثبت نشده و قابل انتقال نیست."
    }

    function openForwardForSelection() {
        if (!connected || chatId === "")
            return
        const ids = Object.keys(page.selectedMessageIds)
        if (ids.length === 0)
            return
        // A selected send the service has not confirmed stays: its id names nothing there.
        const rows = page.messageRows || []
        page.selectedForwardMessageIds = ids.filter(function(id) {
            return !rows.some(function(row) {
                return InboxMessages.messageIdOf(row) === id && InboxMessages.serviceMessageIdOf(row) === ""
            })
        })
        const chosen = page.selectedForwardMessageIds
        forwardMessageId = chosen.length === 1 ? chosen[0] : chosen.length > 1 ? "__multi__" : ""
        prepareTargets()
        if (chosen.length === 0)
            forwardMessageStatus = "این پیام هنوز در سرویس ثبت نشده و قابل انتقال نیست."
    }

    function forward(messageId, target) {
        return Accounts.forwardPersonalMessage(accountId, chatId, messageId, target, forwardHideAuthor, forwardIsMute)
    }

    function forwardSelectedMessage(target) {
        if (!connected || forwardMessageId === "" || target === undefined || target === "")
            return
        forwardMessageStatus = "در حال انتقال پیام..."
        if (!forward(forwardMessageId, target))
            forwardMessageStatus = "شروع انتقال پیام ناموفق بود."
    }

    // Forwards every message of the forward list; true only when every forward was sent.
    function forwardSelectionToCurrentTarget(target) {
        let all = true
        for (let i = 0; i < page.selectedForwardMessageIds.length; ++i) {
            if (!forward(page.selectedForwardMessageIds[i], target))
                all = false
        }
        return all
    }

    // The dialog's confirm button with the drop-down's position.
    function confirmForward(index) {
        if (index < 0 || index >= forwardTargetIds.length)
            return
        const target = forwardTargetIds[index]
        if (page.selectedForwardMessageIds.length > 1) {
            forwardMessageStatus = "در حال انتقال پیام‌ها..."
            if (forwardSelectionToCurrentTarget(target)) {
                forwardMessageStatus = "پیام‌ها در صف انتقال قرار گرفتند."
                clearSelection()
                forwardDialog.close()
                page.inboxRefreshRequested()
            } else {
                forwardMessageStatus = "برخی از پیام‌ها برای انتقال آماده نشدند."
            }
            return
        }
        forwardSelectedMessage(target)
    }

    // The selection bar's delete: for everyone, without a confirmation.
    function deleteSelection() {
        const ids = Object.keys(page.selectedMessageIds)
        for (let i = 0; i < ids.length; ++i)
            actions.performMessageAction("delete", ids[i], "")
        clearSelection()
    }

    function handleAccountEvent(eventType, data) {
        if (eventType === "message_forward_result") {
            forwardMessageStatus = "پیام با موفقیت منتقل شد."
            forwardDialog.close()
            Toasts.success(forwardMessageStatus)
            page.scheduleRefresh()
            return true
        }
        if (eventType !== "request_error" || !data || data.request !== "forward_message")
            return false
        const reason = String(data.message || "").trim()
        forwardMessageStatus = "انتقال پیام ناموفق بود" + (reason !== "" ? ": " + reason : ".")
        // The selection's forward closes its dialog once the commands are written.
        if (!forwardDialog.opened)
            Toasts.error(forwardMessageStatus)
        return true
    }

    Connections {
        target: selection.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === selection.accountId && selection.accountId > 0)
                selection.handleAccountEvent(eventType, payload)
        }
    }

    ForwardMessageDialog {
        id: forwardDialog
        targetLabels: selection.forwardTargetLabels
        several: selection.page !== null && selection.page.selectedForwardMessageIds.length > 1
        canForward: selection.forwardTargetIds.length > 0 && selection.forwardMessageId !== ""
        status: selection.forwardMessageStatus
        onForwardRequested: targetIndex => selection.confirmForward(targetIndex)
    }
}
