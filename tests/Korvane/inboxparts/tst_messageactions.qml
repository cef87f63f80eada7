import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage; anchors.fill: parent }

    MessageComposer { id: messageComposer; page: inboxPage; visible: false }
    MessageSelection { id: messageSelection; page: inboxPage; actions: messageActions }
    MessageActions {
        id: messageActions
        page: inboxPage
        composer: messageComposer
        anchors.fill: parent
    }
    SignalSpy { id: forwardSpy; target: messageActions; signalName: "forwardRequested" }
    SignalSpy { id: selectionSpy; target: messageActions; signalName: "selectionRequested" }

    TestCase {
        id: actionsCase
        name: "MessageActions"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.messageRows = []
            inboxPage.calls = []
            inboxPage.mediaFullPaths = ({})
            inboxPage.mediaPreviewPaths = ({})
            inboxPage.resourceLoading = false
            inboxPage.resourcePopupVisible = false
            inboxPage.resourceTitle = ""
            Clipboard.setText("-")
            inboxPage.messageSendLoading = false
            inboxPage.composeText = ""
            messageSelection.clearSelection()
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            root.height = 800
            for (const popup of [messageActions.messageContextMenu, messageActions.messageEditDialog,
                                 messageActions.messageDeleteDialog, messageActions.autoDeleteDialog,
                                 messageActions.unknownSendPopup, messageActions.messageShareDialog,
                                 messageActions.readParticipantsPopup, messageActions.reactionPopup]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
        }

        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function openMenu(row, x, y) {
            messageActions.openContextMenu(row, x === undefined ? 100 : x, y === undefined ? 100 : y)
            tryCompare(messageActions.messageContextMenu, "opened", true)
            return messageActions.messageContextMenu
        }

        // The menu stays inside the page the window shows, whatever the page's height: on a page
        // lower than its entries (a small or scaled window) it takes the page's height and its
        // last entry is reached by scrolling, and then takes the click.
        function test_menuOpensInsideThePage_data() {
            return [
                { tag: "lower left corner", x: 995, y: 795 },
                { tag: "upper right corner", x: -20, y: -20 },
                { tag: "middle", x: 400, y: 300 },
                { tag: "outgoing, near the foot of a low page", x: 400, y: 330, pageHeight: 340, outgoing: true },
                { tag: "incoming, at the top of a low page", x: 400, y: 10, pageHeight: 300 }
            ]
        }

        function test_menuOpensInsideThePage(data) {
            root.height = data.pageHeight === undefined ? 800 : data.pageHeight
            const row = { message_id: "m1", text: "t", direction: data.outgoing ? "outgoing" : "incoming" }
            const menu = openMenu(row, data.x, data.y)
            verify(menu.x >= 8 && menu.x + menu.width <= root.width - 8, "x " + menu.x)
            verify(menu.y >= 8 && menu.y + menu.height <= root.height - 8, "y " + menu.y + " h " + menu.height)
            if (data.tag === "middle") {
                compare(menu.x, 400)
                compare(menu.y, 300)
            }
            if (data.pageHeight === undefined)
                return
            compare(findChild(menu, "menuEdit").visible, data.outgoing === true)
            const entries = findChild(menu, "menuEntries")
            verify(entries.contentHeight > entries.height, "the entries fit: " + entries.contentHeight)
            const last = findChild(menu, "menuDelete")
            verify(Frames.rendered(entries, 1))
            for (let turn = 0; turn < 40 && entries.contentY + entries.height < entries.contentHeight - 0.5; ++turn)
                mouseWheel(entries, entries.width / 2, entries.height / 2, 0, -120)
            tryVerify(function() { return entries.contentY + entries.height >= entries.contentHeight - 0.5 })
            const foot = last.mapToItem(root, 0, last.height).y
            verify(foot <= root.height - 8, "the last entry ends at " + foot)
            mouseClick(last)
            tryCompare(messageActions.messageDeleteDialog, "opened", true)
            compare(menu.visible, false)
        }

        // The entry with the keys shows its whole ring: the list of entries clips, so the ring
        // lies inside it on every side.
        function test_focusedEntryShowsItsWholeRing_data() {
            return [ { tag: "first entry", entry: "menuReaction" }, { tag: "a middle entry", entry: "menuReply" },
                     { tag: "last entry", entry: "menuDelete" } ]
        }

        function test_focusedEntryShowsItsWholeRing(data) {
            const menu = openMenu({ message_id: "m1", text: "t", direction: "incoming" })
            const entries = findChild(menu, "menuEntries")
            const entry = findChild(menu, data.entry)
            entry.forceActiveFocus(Qt.TabFocusReason)
            const ring = findChild(entry, "focusRing")
            verify(ring !== null && ring.visible, "the entry with the keys shows its ring")
            const box = ring.mapToItem(entries, 0, 0, ring.width, ring.height)
            const where = box.x + ", " + box.y + ", " + box.width + " by " + box.height + " in " + entries.width
                          + " by " + entries.height
            verify(box.x >= 0 && box.x + box.width <= entries.width, "ring cut at a side: " + where)
            verify(box.y >= 0 && box.y + box.height <= entries.height, "ring cut above or below: " + where)
        }

        function test_menuEntriesFollowTheMessage_data() {
            return [
                { tag: "incoming text", row: { message_id: "m1", text: "سلام", direction: "incoming", delivery_status: "sent" },
                  copy: true, edit: false, retry: false, media: false },
                { tag: "outgoing caption only", row: { message_id: "m2", caption: "زیرنویس", direction: "outgoing" },
                  copy: false, edit: true, retry: false, media: false },
                { tag: "failed", row: { message_id: "m3", text: "x", direction: "outgoing", delivery_status: "failed" },
                  copy: true, edit: true, retry: true, media: false },
                { tag: "cached media", row: { message_id: "m4", text: "", direction: "incoming", media_json: JSON.stringify({ file_id: "f4" }) },
                  copy: false, edit: false, retry: false, media: true }
            ]
        }

        function test_menuEntriesFollowTheMessage(data) {
            inboxPage.mediaPreviewPaths = { f4: "/tmp/f4.jpg" }
            const menu = openMenu(data.row)
            compare(findChild(menu, "menuCopy").enabled, data.copy)
            compare(findChild(menu, "menuEdit").visible, data.edit)
            compare(findChild(menu, "menuRetry").visible, data.retry)
            compare(findChild(menu, "menuOpenMedia").visible, data.media)
            verify(findChild(menu, "menuDelete").enabled)
        }

        // "انتقال" and "انتخاب" ask for the message's forward and for a selection that starts
        // with it; the menu closes.
        function test_forwardAndSelectAreAsked_data() {
            return [
                { tag: "forward", entry: "menuForward", spy: forwardSpy, other: selectionSpy },
                { tag: "select", entry: "menuSelect", spy: selectionSpy, other: forwardSpy }
            ]
        }
        function test_forwardAndSelectAreAsked(data) {
            forwardSpy.clear()
            selectionSpy.clear()
            const menu = openMenu({ message_id: "m7", text: "این", direction: "incoming" })
            mouseClick(findChild(menu, data.entry))
            compare(data.spy.count, 1)
            compare(data.spy.signalArguments[0][0].message_id, "m7")
            compare(data.other.count, 0)
            tryCompare(menu, "visible", false)
        }

        function test_copyAndReply() {
            let menu = openMenu({ message_id: "m1", text: "کپی کن", direction: "incoming" })
            mouseClick(findChild(menu, "menuCopy"))
            compare(Clipboard.text(), "کپی کن")
            tryCompare(menu, "visible", false)
            const row = { message_id: "m2", text: "جواب بده", direction: "incoming" }
            menu = openMenu(row)
            mouseClick(findChild(menu, "menuReply"))
            compare(inboxPage.replyToMessage.message_id, "m2")
            messageComposer.clearReply()
        }

        function test_reactionFromThePopup() {
            const menu = openMenu({ message_id: "m7", text: "x", direction: "incoming" })
            mouseClick(findChild(menu, "menuReaction"))
            tryCompare(messageActions.reactionPopup, "opened", true)
            mouseClick(findChild(messageActions.reactionPopup.contentItem, "reactionButton"))
            const sent = commandsNamed("message_reaction")
            compare(sent.length, 1)
            compare(sent[0].messageId, "m7")
            compare(sent[0].reactionId, "👍")
            tryCompare(messageActions.reactionPopup, "visible", false)
            // A reaction is added without a connection too; it needs only the account and a chat.
            inboxPage.inboxConnected = false
            messageActions.reactToMessage({ message_id: "m7" }, "🔥")
            compare(commandsNamed("message_reaction").length, 1)
            messageActions.reactToMessage({ message_id: "" }, "🔥")
            messageActions.reactToMessage({ message_id: "m7" }, "")
            compare(commandsNamed("message_reaction").length, 0)
        }

        function test_editAndItsValidation() {
            messageActions.openMessageEditor({ message_id: "m9", text: "قدیم", direction: "outgoing" })
            const dialog = messageActions.messageEditDialog
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog.contentItem, "editTextField")
            const save = findChild(dialog.contentItem, "editSave")
            compare(field.text, "قدیم")
            // Titled in its header, and as high as what it holds: no empty block under its buttons.
            const title = findChild(dialog.header, "dialogTitle")
            verify(title && title.visible)
            compare(title.text, "ویرایش پیام")
            verify(Frames.rendered(dialog.contentItem, 1))
            const foot = save.mapToItem(dialog.background, 0, save.height).y
            verify(dialog.background.height - foot <= 2 * dialog.bottomPadding + 8,
                   "room under the buttons: " + (dialog.background.height - foot))
            field.text = "   "
            verify(!save.enabled)
            field.text = "  تازه  "
            verify(save.enabled)
            mouseClick(save)
            const sent = commandsNamed("message_action")
            compare(sent.length, 1)
            compare(sent[0].action, "edit")
            compare(sent[0].text, "تازه")
            compare(sent[0].messageId, "m9")
            tryCompare(dialog, "visible", false)
            compare(inboxPage.messageActionStatus, "در حال انجام عملیات...")
        }

        // The message dialogs from the keyboard alone: the first field (or the dialog's main
        // button where it has none) has the keys at opening, and Enter sends what its button
        // sends, or refuses as the button does.
        function test_messageDialogsFromTheKeyboard_data() {
            return [
                { tag: "edit", open: "edit", first: "editTextField", keys: ["new text", Qt.Key_Return],
                  command: "message_action", sent: { action: "edit", messageId: "m20", text: "new text" } },
                { tag: "edit to blanks", open: "edit", first: "editTextField", keys: ["   ", Qt.Key_Return],
                  command: "message_action", sent: null },
                { tag: "delete here", open: "delete", first: "deleteLocal", keys: [Qt.Key_Return],
                  command: "message_action", sent: { action: "delete_local", messageId: "m20" } },
                { tag: "delete for everyone, Tab to its button", open: "delete", first: "deleteLocal",
                  keys: [Qt.Key_Tab, Qt.Key_Return], command: "message_action", sent: { action: "delete", messageId: "m20" } },
                { tag: "delete that cannot start", open: "delete", first: "deleteLocal", writesFail: true,
                  keys: [Qt.Key_Return], command: "message_action", sent: null,
                  status: ["deleteStatus", "ارسال عملیات ناموفق بود."] },
                { tag: "auto delete, a shorter delay chosen", open: "autoDelete", first: "autoDeletePresets",
                  keys: [Qt.Key_Up, Qt.Key_Return], command: "auto_delete_message", sent: { messageId: "m20", delaySec: 300 } },
            ]
        }

        function test_messageDialogsFromTheKeyboard(data) {
            const row = { message_id: "m20", text: "old", direction: "outgoing" }
            let dialog = null
            if (data.open === "edit") {
                messageActions.openMessageEditor(row)
                dialog = messageActions.messageEditDialog
            } else if (data.open === "delete") {
                messageActions.confirmMessageDelete(row, true)
                dialog = messageActions.messageDeleteDialog
            } else {
                messageActions.openAutoDeleteDialog(row)
                dialog = messageActions.autoDeleteDialog
            }
            tryCompare(dialog, "opened", true)
            const first = findChild(dialog.contentItem, data.first)
            tryCompare(first, "activeFocus", true)
            InboxBackEnd.setWritesFail(data.writesFail === true)
            KeyboardTyping.press(actionsCase, data.keys)
            const sent = commandsNamed(data.command)
            if (data.sent === null) {
                compare(sent.length, 0)
                verify(dialog.opened, "a refusal keeps the dialog")
            } else {
                compare(sent.length, 1)
                for (const name in data.sent)
                    compare(sent[0][name], data.sent[name], name)
            }
            if (data.status !== undefined)
                compare(findChild(dialog.contentItem, data.status[0]).text, data.status[1])
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        function test_actionThatCannotStartKeepsTheDialog() {
            messageActions.confirmMessageDelete({ message_id: "m10", text: "" }, true)
            const dialog = messageActions.messageDeleteDialog
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "deleteMessageText").text, "پیام")
            InboxBackEnd.setWritesFail(true)
            mouseClick(findChild(dialog.contentItem, "deleteForEveryone"))
            compare(inboxPage.messageActionStatus, "ارسال عملیات ناموفق بود.")
            verify(dialog.visible)
            compare(findChild(dialog.contentItem, "deleteStatus").text, "ارسال عملیات ناموفق بود.")
        }

        function test_deleteForThisAccountOrEveryone_data() {
            return [
                { tag: "local", button: "deleteLocal", action: "delete_local" },
                { tag: "everyone", button: "deleteForEveryone", action: "delete" }
            ]
        }

        function test_deleteForThisAccountOrEveryone(data) {
            messageActions.confirmMessageDelete({ message_id: "m11", text: "برو" }, false)
            const dialog = messageActions.messageDeleteDialog
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, data.button))
            const sent = commandsNamed("message_action")
            compare(sent.length, 1)
            compare(sent[0].action, data.action)
            compare(sent[0].messageId, "m11")
            tryCompare(dialog, "visible", false)
            // Storage changes only when the service confirms.
            compare(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_messages WHERE message_id='m11'"), 0)
        }

        // A confirmed action refreshes the page and reads the pinned messages again; the answer
        // only updates the list, it opens no dialog over the chat. An edit saved from its
        // dialog, by Enter or by the mouse, closes that dialog and nothing else shows.
        function test_confirmedActionOpensNoOtherDialog_data() {
            return [
                { tag: "edit saved by Enter", edit: "key", action: "edit" },
                { tag: "edit saved by the mouse", edit: "mouse", action: "edit" },
                { tag: "pin confirmed", edit: "", action: "pin" },
                { tag: "pin confirmed while another resource loads", edit: "", action: "pin", loading: true },
            ]
        }

        function test_confirmedActionOpensNoOtherDialog(data) {
            const dialog = messageActions.messageEditDialog
            if (data.edit !== "") {
                messageActions.openMessageEditor({ message_id: "m12", text: "قدیم", direction: "outgoing" })
                tryCompare(dialog, "opened", true)
                const field = findChild(dialog.contentItem, "editTextField")
                tryCompare(field, "activeFocus", true)
                KeyboardTyping.press(actionsCase, ["edited ok2"])
                if (data.edit === "key")
                    keyClick(Qt.Key_Return)
                else
                    mouseClick(findChild(dialog.contentItem, "editSave"))
                const sent = commandsNamed("message_action")
                compare(sent.length, 1)
                compare(sent[0].text, "edited ok2")
                tryCompare(dialog, "visible", false)
            }
            inboxPage.resourceLoading = data.loading === true
            InboxBackEnd.feed("message_action_result", { chatId: "u0chat", messageId: "m12", action: data.action })
            compare(inboxPage.messageActionStatus, "عملیات پیام با موفقیت انجام شد.")
            verify(inboxPage.calls.indexOf("scheduleRefresh") >= 0)
            compare(commandsNamed("get_pinned_messages").length, 1)
            const result = { messages: [{ message_id: "m12", text: "سنجاق", author_title: "Sara", time: 1700000000 },
                                        { text: "بی شناسه" }, { id: "m13", caption: "" }] }
            InboxBackEnd.feed("pinned_messages_result", { resultJson: JSON.stringify(result) })
            compare(messageActions.remotePinnedMessages.length, 2)
            compare(messageActions.remotePinnedMessages[0].sender_name, "Sara")
            compare(messageActions.remotePinnedMessages[0].sent_at, 1700000000)
            compare(messageActions.remotePinnedMessages[1].text, "پیام")
            compare(messageActions.remotePinnedMessages[1].sender_name, "فرستنده")
            verify(!inboxPage.resourcePopupVisible, "the pinned list opened after the action")
            compare(inboxPage.resourceTitle, "")
            compare(inboxPage.resourceLoading, data.loading === true)
            for (const popup of [dialog, messageActions.messageDeleteDialog, messageActions.autoDeleteDialog,
                                 messageActions.unknownSendPopup, messageActions.messageShareDialog,
                                 messageActions.readParticipantsPopup, messageActions.reactionPopup,
                                 messageActions.messageContextMenu])
                verify(!popup.visible)
        }

        // The operator's own request shows the pinned list at once, loading until its answer
        // (or its failure) arrives; closed before the answer, it stays closed.
        function test_pinnedMessagesOnRequest_data() {
            return [
                { tag: "answer", event: "pinned_messages_result", keys: { resultJson: JSON.stringify({ messages: [{ message_id: "m14", text: "یک" }] }) },
                  rows: 1, visible: true },
                { tag: "failure", event: "request_error", keys: { request: "pinned_messages", message: "TIMEOUT" },
                  rows: 0, visible: true },
                { tag: "closed before the answer", close: true, event: "pinned_messages_result",
                  keys: { resultJson: JSON.stringify({ messages: [{ message_id: "m14", text: "یک" }] }) }, rows: 1, visible: false },
            ]
        }

        function test_pinnedMessagesOnRequest(data) {
            messageActions.remotePinnedMessages = []
            messageActions.openPinnedMessages()
            compare(commandsNamed("get_pinned_messages").length, 1)
            compare(inboxPage.resourceTitle, "پیام\u200cهای سنجاق\u200cشده")
            verify(inboxPage.resourcePopupVisible)
            verify(inboxPage.resourceLoading)
            if (data.close === true)
                inboxPage.resourcePopupVisible = false
            InboxBackEnd.feed(data.event, data.keys)
            verify(!inboxPage.resourceLoading)
            compare(messageActions.remotePinnedMessages.length, data.rows)
            compare(inboxPage.resourcePopupVisible, data.visible)
        }

        function test_autoDeletion_data() {
            return [
                { tag: "default hour", preset: -1, seconds: 3600 },
                { tag: "one minute", preset: 0, seconds: 60 },
                { tag: "thirty days", preset: 6, seconds: 2592000 }
            ]
        }

        function test_autoDeletion(data) {
            messageActions.openAutoDeleteDialog({ message_id: "m14", text: "موقت" })
            const dialog = messageActions.autoDeleteDialog
            tryCompare(dialog, "opened", true)
            const presets = findChild(dialog.contentItem, "autoDeletePresets")
            compare(presets.currentIndex, 2)
            compare(messageActions.autoDeleteDelaySeconds, 3600)
            if (data.preset >= 0) {
                presets.currentIndex = data.preset
                presets.activated(data.preset)
            }
            mouseClick(findChild(dialog.contentItem, "autoDeleteConfirm"))
            const sent = commandsNamed("auto_delete_message")
            compare(sent.length, 1)
            compare(sent[0].delaySec, data.seconds)
            compare(sent[0].messageId, "m14")
            compare(messageActions.autoDeleteStatus, "در حال ثبت حذف خودکار...")
            InboxBackEnd.feed("auto_delete_message_result", { ok: true, messageId: "m14", delaySec: data.seconds })
            compare(messageActions.autoDeleteStatus, "حذف خودکار پیام با موفقیت ثبت شد.")
            tryCompare(dialog, "visible", false)
        }

        function test_autoDeletionRefusesDelaysOutOfRange_data() {
            return [
                { tag: "zero", seconds: 0 },
                { tag: "past thirty days", seconds: 2592001 },
                { tag: "not a number", seconds: NaN }
            ]
        }

        function test_autoDeletionRefusesDelaysOutOfRange(data) {
            messageActions.openAutoDeleteDialog({ message_id: "m15" })
            tryCompare(messageActions.autoDeleteDialog, "opened", true)
            messageActions.autoDeleteDelaySeconds = data.seconds
            messageActions.scheduleAutoDelete()
            compare(messageActions.autoDeleteStatus, "زمان باید بین ۱ ثانیه تا ۳۰ روز باشد.")
            compare(commandsNamed("auto_delete_message").length, 0)
        }

        function test_shareLinkOfTheAnswer_data() {
            return [
                { tag: "https link", result: { data: { share_url: "https://rubika.ir/x/1" } }, url: "https://rubika.ir/x/1",
                  status: "لینک آماده است." },
                { tag: "own scheme", result: ["text", { link: "RUBIKA:/joing/abc" }], url: "RUBIKA:/joing/abc",
                  status: "لینک آماده است." },
                { tag: "other scheme only", result: { link: "ftp://host/x" }, url: "",
                  status: "لینک اشتراک\u200cگذاری در پاسخ سرور پیدا نشد." }
            ]
        }

        function test_shareLinkOfTheAnswer(data) {
            messageActions.requestMessageShareUrl({ message_id: "m16" })
            compare(commandsNamed("get_message_share_url")[0].messageId, "m16")
            const dialog = messageActions.messageShareDialog
            tryCompare(dialog, "opened", true)
            compare(messageActions.messageShareStatus, "در حال دریافت لینک اشتراک\u200cگذاری...")
            InboxBackEnd.feed("message_share_url_result", { resultJson: JSON.stringify(data.result) })
            compare(messageActions.messageShareUrl, data.url)
            compare(messageActions.messageShareStatus, data.status)
            const copy = findChild(dialog.contentItem, "shareCopy")
            compare(copy.enabled, data.url !== "")
            if (data.url !== "") {
                mouseClick(copy)
                compare(Clipboard.text(), data.url)
                compare(messageActions.messageShareStatus, "لینک در کلیپ\u200cبورد کپی شد.")
            }
        }

        function test_shareLinkThatCannotStart() {
            InboxBackEnd.setWritesFail(true)
            messageActions.requestMessageShareUrl({ message_id: "m17" })
            compare(messageActions.messageShareStatus, "شروع دریافت لینک ناموفق بود.")
            verify(!messageActions.messageShareDialog.visible)
        }

        function test_readersOfAGroupMessage() {
            messageActions.openReadParticipants("m18")
            verify(inboxPage.resourceLoading)
            compare(commandsNamed("get_group_message_read_participants")[0].groupGuid, "u0chat")
            const result = { participants: [{ user_guid: "u0r1", first_name: "Reza" }, { name: "بی شناسه" }] }
            InboxBackEnd.feed("group_message_read_participants_result", { resultJson: JSON.stringify(result) })
            verify(!inboxPage.resourceLoading)
            compare(messageActions.remoteReadParticipants.length, 1)
            compare(messageActions.remoteReadParticipants[0].title, "Reza")
            tryCompare(messageActions.readParticipantsPopup, "opened", true)
            verify(!findChild(messageActions.readParticipantsPopup.contentItem, "readersEmpty").visible)

            InboxBackEnd.setWritesFail(true)
            messageActions.openReadParticipants("m19")
            verify(!inboxPage.resourceLoading)
        }

        // An uncertain message of another chat: that chat opens first, then its own outbox row
        // goes out again.
        function test_uncertainRetryOfAnotherChat() {
            verify(Accounts.sendUserAccountMessage(inboxPage.inboxAccountId, "u0far", "نامعلوم", ""))
            const first = commandsNamed("send_text")[0]
            const rows = Accounts.personalMessages(inboxPage.inboxAccountId, "u0far", 50, 0)
            const row = rows.filter(function(r) { return r.client_request_id === first.requestId })[0]
            verify(row !== undefined)
            messageActions.retryUnknownMessage(row)
            compare(inboxPage.pendingUnknownChatId, "u0far")
            const dialog = messageActions.unknownSendPopup
            tryCompare(dialog, "opened", true)
            // The store still holds the send as pending; the resend is offered once the
            // operator confirms, whatever the row's state.
            InboxBackEnd.feed("send_error", { requestId: first.requestId, message: "TIMEOUT" })
            const failed = Accounts.personalMessages(inboxPage.inboxAccountId, "u0far", 50, 0)
                .filter(function(r) { return r.client_request_id === first.requestId })[0]
            inboxPage.pendingUnknownMessage = failed
            mouseClick(findChild(dialog.contentItem, "unknownResend"))
            compare(inboxPage.calls[0], "selectConversation:u0far")
            const sent = []
            tryVerify(function() {
                sent.push.apply(sent, commandsNamed("send_text"))
                return sent.length === 1
            })
            compare(sent[0].target, "u0far")
            compare(sent[0].text, "نامعلوم")
            tryCompare(inboxPage, "pendingUnknownChatId", "")
        }

        // A row the store never had (its send could not start) is sent anew from the composer;
        // without a connection the text waits there.
        function test_retryOfAPageOnlyRow() {
            inboxPage.inboxConnected = false
            messageActions.retryFailedMessage({ message_id: "local-1-1", text: " باز ", delivery_status: "failed" })
            compare(inboxPage.composeText, "باز")
            compare(commandsNamed("send_text").length, 0)
            inboxPage.inboxConnected = true
            messageActions.retryFailedMessage({ message_id: "local-1-1", text: "باز", delivery_status: "failed" })
            compare(commandsNamed("send_text")[0].text, "باز")
            InboxBackEnd.feed("send_success", {})
        }

        // The composer's row of a send that could not start although its outbox entry was
        // stored: the retry resends that entry, as the outbox itself would, and never a second
        // message. Once the entry is on its way, a retry of the same row sends nothing and the
        // conversation is read again.
        function test_retryOfAPageRowWhoseEntryWasStored() {
            const text = "stored once"
            const countOf = function(table, column) {
                return Number(InboxBackEnd.sqlValue("SELECT count(*) FROM " + table + " WHERE " + column
                                                    + " LIKE '%" + text + "%'"))
            }
            InboxBackEnd.setWritesFail(true)
            inboxPage.composeText = text
            messageComposer.sendComposedText()
            InboxBackEnd.setWritesFail(false)
            const row = inboxPage.messageRows[inboxPage.messageRows.length - 1]
            verify(String(row.message_id).indexOf("local-") === 0, row.message_id)
            compare(row.delivery_status, "failed")
            const stored = String(InboxBackEnd.sqlValue("SELECT request_id FROM personal_outbox WHERE payload_json LIKE '%"
                                                        + text + "%'"))
            verify(stored !== "")
            compare(row.client_request_id, stored)
            compare(countOf("personal_outbox", "payload_json"), 1)

            messageActions.retryFailedMessage(row)
            const sent = commandsNamed("send_text")
            compare(sent.length, 1)
            compare(sent[0].text, text)
            verify(sent[0].requestId !== stored)
            compare(countOf("personal_outbox", "payload_json"), 1, "the stored entry went again")
            compare(countOf("personal_messages", "text"), 1, "no second message is stored")
            compare(String(InboxBackEnd.sqlValue("SELECT status FROM personal_outbox WHERE payload_json LIKE '%"
                                                 + text + "%'")), "pending")

            inboxPage.calls = []
            messageActions.retryFailedMessage(row)
            compare(commandsNamed("send_text").length, 0)
            compare(inboxPage.calls, ["scheduleRefresh"])
            compare(countOf("personal_outbox", "payload_json"), 1)
            InboxBackEnd.feed("send_success", { requestId: sent[0].requestId })
        }
    }
}
