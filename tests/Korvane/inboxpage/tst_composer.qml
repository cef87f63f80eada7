import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// The composer on a real outbox: optimistic rows that settle as sent or failed in place, a
// send that cannot be stored, the retry of a failed message, drafts per conversation, the
// typing notice and the media queue sent one file after another.
InboxPageCase {
    name: "InboxComposer"

    property int account: 0

    function openChat(chat) {
        if (account === 0) {
            account = connectedAccount("composer")
            Inbox.storeChats(account, [{ guid: "u0comp1", title: "Composer one", text: "a", time: now() },
                                       { guid: "u0comp2", title: "Composer two", text: "b", time: now() - 10 }])
        }
        verify(Inbox.selectAccount(account))
        openPage()
        tryCompare(page, "selectedChatId", "u0comp1")
        if (chat !== "u0comp1")
            showConversation(chat)
        compare(page.selectedChatId, chat)
    }

    function storedStatus(text) {
        return String(Inbox.sqlValue("SELECT delivery_status FROM personal_messages WHERE account_id=" + account
                                     + " AND text='" + text + "' ORDER BY id DESC LIMIT 1"))
    }

    function test_sendSettles_data() {
        return [
            { tag: "sent", event: "send_success", text: "salam sent", status: "sent" },
            { tag: "failed", event: "send_error", text: "salam failed", status: "failed" }
        ]
    }
    function test_sendSettles(data) {
        openChat("u0comp1")
        const sends = Inbox.commandCount("send_text")
        page.composerEdited("  " + data.text + "  ")
        page.sendComposedText()
        verify(page.messageSendLoading)
        compare(page.composeText, "")
        const last = page.messageRows[page.messageRows.length - 1]
        verify(String(last.message_id).indexOf("local-") === 0)
        compare(last.text, data.text)
        compare(last.delivery_status, "pending")
        compare(last.direction, "outgoing")

        page.composerEdited("another")
        page.sendComposedText()
        compare(page.composeText, "another", "a second text waits while the first is on its way")

        tryVerify(function() { return Inbox.commandCount("send_text") === sends + 1 }, 5000)
        const command = Inbox.lastCommand("send_text")
        compare(command.text, data.text)
        Inbox.feed(data.event, account, { requestId: command.requestId, message: "FLOOD_WAIT" })
        verify(!page.messageSendLoading)
        const optimistic = function() {
            return page.messageRows.some(function(row) { return String(row.message_id).indexOf("local-") === 0 })
        }
        compare(storedStatus(data.text), data.status)
        // The conversation shows the settled message at once, without a refresh.
        verify(!optimistic(), "the answer replaces the optimistic row")
        const shown = page.messageRows.filter(function(row) { return row.text === data.text })
        compare(shown.length, 1, "the settled message shows without a refresh")
        compare(shown[0].delivery_status, data.status)
        // The conversation list's preview line follows the store without a refresh: the text
        // just delivered, or for a failed one the text that was there before it.
        const stored = String(Inbox.sqlValue("SELECT last_text FROM personal_conversations WHERE account_id="
                                             + account + " AND chat_id='u0comp1'"))
        compare(stored === data.text, data.status === "sent")
        const listed = page.conversationRows.filter(function(row) { return row.chat_id === "u0comp1" })
        compare(listed.length, 1)
        compare(listed[0].last_text, stored)
        page.refreshInbox()
        verify(!optimistic())
        const settled = page.messageRows.filter(function(row) { return row.text === data.text })
        compare(settled.length, 1)
        compare(settled[0].delivery_status, data.status)
    }

    function test_sendThatCannotBeStored() {
        openChat("u0comp1")
        verify(Inbox.sql("ALTER TABLE personal_outbox RENAME TO personal_outbox_away"))
        page.composerEdited("kept text")
        page.sendComposedText()
        verify(Inbox.sql("ALTER TABLE personal_outbox_away RENAME TO personal_outbox"))
        verify(!page.messageSendLoading)
        compare(page.composeText, "kept text")
        const last = page.messageRows[page.messageRows.length - 1]
        compare(last.delivery_status, "failed")
        compare(last.text, "kept text")
        page.composeText = ""
    }

    function test_retryOfAFailedMessageSendsTheSameEntry() {
        openChat("u0comp2")
        page.composerEdited("retry me")
        page.sendComposedText()
        tryVerify(function() { return Inbox.lastCommand("send_text").text === "retry me" }, 5000)
        const first = Inbox.lastCommand("send_text").requestId
        Inbox.feed("send_error", account, { requestId: first, message: "FLOOD_WAIT" })
        page.refreshInbox()
        const failed = page.messageRows.filter(function(row) { return row.text === "retry me" })
        compare(failed.length, 1)
        compare(failed[0].delivery_status, "failed")
        const sends = Inbox.commandCount("send_text")
        page.retryFailedMessage(failed[0])
        tryVerify(function() { return Inbox.commandCount("send_text") === sends + 1 }, 5000)
        compare(Inbox.lastCommand("send_text").text, "retry me")
        compare(Number(Inbox.sqlValue("SELECT count(*) FROM personal_outbox WHERE account_id=" + account
                                      + " AND payload_json LIKE '%retry me%'")), 1, "the same outbox entry goes again")
        compare(Number(Inbox.sqlValue("SELECT count(*) FROM personal_messages WHERE account_id=" + account
                                      + " AND text='retry me'")), 1, "no second message is stored")
        compare(page.composeText, "")
    }

    function test_draftsPerConversation() {
        openChat("u0comp1")
        page.composerEdited("half a thought")
        tryVerify(function() {
            return String(Inbox.sqlValue("SELECT draft_text FROM personal_conversations WHERE account_id=" + account
                                         + " AND chat_id='u0comp1'")) === "half a thought"
        }, 5000)
        showConversation("u0comp2")
        compare(page.composeText, "")
        page.replyToMessage = { message_id: "r1", text: "x" }
        showConversation("u0comp1")
        compare(page.composeText, "half a thought")
        compare(page.replyToMessage, null)
        page.composerEdited("")
        tryVerify(function() {
            return String(Inbox.sqlValue("SELECT draft_text FROM personal_conversations WHERE account_id=" + account
                                         + " AND chat_id='u0comp1'")) === ""
        }, 5000)
    }

    // A send the service refused says why under its bubble, in Persian, for a text and for a file.
    function test_failedSendShowsItsReason_data() {
        return [
            { tag: "text", chat: "u0fail1", command: "send_text", event: "send_error",
              reason: "write tcp: connection reset by peer",
              shown: "ارتباط با روبیکا برقرار نشد؛ اتصال اینترنت را بررسی کنید." },
            { tag: "media", chat: "u0fail2", command: "send_media", event: "media_send_error",
              reason: "حجم فایل بیش از حد مجاز است", shown: "حجم فایل بیش از حد مجاز است" },
            // The library's words alone: a Persian reason, the words themselves on hovering it.
            { tag: "media, the library's words only", chat: "u0fail3", command: "send_media", event: "media_send_error",
              reason: "files: requestSendFile: upload url: netutil: address blocked by SSRF policy: empty URL",
              shown: "ارسال با خطا روبه\u200cرو شد.",
              detail: "files: requestSendFile: upload url: netutil: address blocked by SSRF policy: empty URL" },
            { tag: "text, the library's words only", chat: "u0fail4", command: "send_text", event: "send_error",
              reason: "rpc: status INVALID_ARGUMENT", shown: "ارسال با خطا روبه\u200cرو شد.",
              detail: "rpc: status INVALID_ARGUMENT" }
        ]
    }
    function test_failedSendShowsItsReason(data) {
        openChat("u0comp1")
        Inbox.storeChats(account, [{ guid: data.chat, title: "Refusals " + data.tag, text: "r", time: now() - 20 }])
        showConversation(data.chat)
        const sends = Inbox.commandCount(data.command)
        if (data.command === "send_text") {
            page.composerEdited("refused words")
            mouseClick(findNamed(page, "composerSendButton"))
        } else {
            page.addMediaToQueue(Inbox.writeFile("refused.txt", "r"))
            page.mediaCaption = ""
            page.sendSelectedMedia()
        }
        tryVerify(function() { return Inbox.commandCount(data.command) === sends + 1 }, 5000)
        const command = Inbox.lastCommand(data.command)
        Inbox.feed(data.event, account, { requestId: command.requestId, chatId: data.chat, message: data.reason })
        page.reloadOpenConversation()
        tryVerify(function() { return page.messageRows.length > 0 }, 5000)
        const entry = findNamed(findNamed(page, "messageList"), "messageEntry_")
        verify(entry !== null)
        tryCompare(findNamed(entry, "bubbleStatus"), "text", "ارسال ناموفق")
        const reason = findNamed(entry, "bubbleFailReason")
        tryCompare(reason, "text", data.shown)
        verify(reason.visible)
        if (data.detail) {
            // The list may make the bubble again as it reloads: the pointer rests on the one shown.
            tryVerify(function() {
                const shown = findNamed(findNamed(findNamed(page, "messageList"), "messageEntry_"), "bubbleFailReason")
                if (!shown)
                    return false
                mouseMove(shown, shown.width / 2, shown.height / 2)
                const tip = shown.ToolTip.toolTip
                return tip.visible && tip.text === data.detail
            }, 5000)
            mouseMove(page, 1, 1)
        }
    }

    // A file the bridge takes no upload of is refused in the window, in the bridge's words,
    // before anything is stored or sent; it stays first in the queue, as after a refusal.
    function test_fileWithoutContentIsRefusedBeforeTheSend_data() {
        return [
            { tag: "empty file", empty: true, shown: "فایل انتخاب\u200cشده خالی است؛ فایلی را که محتوا دارد انتخاب کنید." },
            { tag: "file removed after it was chosen", empty: false,
              shown: "فایل انتخاب\u200cشده وجود ندارد یا مسیر آن پوشه است." }
        ]
    }
    function test_fileWithoutContentIsRefusedBeforeTheSend(data) {
        openChat("u0comp1")
        const refused = data.empty ? Inbox.writeFile("empty-" + data.tag.length + ".txt", "")
                                   : Inbox.writeFile("gone.txt", "g") + ".moved"
        const next = Inbox.writeFile("next.txt", "n")
        page.addMediaToQueue(refused)
        page.addMediaToQueue(next)
        const sends = Inbox.commandCount("send_media")
        const stored = Number(Inbox.sqlValue("SELECT COUNT(*) FROM personal_messages WHERE account_id=" + account))
        page.sendSelectedMedia()
        verify(!page.mediaSendLoading)
        compare(Toasts.currentMessage, data.shown)
        compare(page.mediaQueue, [refused, next])
        compare(page.mediaPath, refused)
        compare(Inbox.commandCount("send_media"), sends)
        compare(Number(Inbox.sqlValue("SELECT COUNT(*) FROM personal_messages WHERE account_id=" + account)), stored)
        page.mediaQueue = []
        page.mediaPath = ""
        Toasts.show("", "success")
    }

    // A send that fails at the foot of a long conversation read to its end stays in view there
    // with its state, reason and retry, which come after the row itself.
    function test_failedSendAtTheEndStaysInView() {
        openChat("u0comp1")
        Inbox.storeChats(account, [{ guid: "u0long", title: "Long talk", text: "l", time: now() - 400 }])
        showConversation("u0long")
        const rows = []
        for (let i = 0; i < 30; ++i)
            rows.push({ id: "long-" + i, text: "line " + i, time: now() - 300 + i })
        // The service's answer to the history request: the list stands at its end.
        Inbox.storeHistory(account, "u0long", rows, { has_more: false })
        const list = findNamed(page, "messageList")
        tryVerify(function() { return list.count >= 30 && list.contentHeight > list.height * 2 && list.atYEnd }, 5000)
        tryCompare(page, "historyInitialPositionPending", false)
        const sends = Inbox.commandCount("send_text")
        page.composerEdited("the last word")
        mouseClick(findNamed(page, "composerSendButton"))
        tryVerify(function() { return Inbox.commandCount("send_text") === sends + 1 }, 5000)
        Inbox.feed("send_error", account, { requestId: Inbox.lastCommand("send_text").requestId, chatId: "u0long",
                                            message: "rpc: status INVALID_ARGUMENT" })
        page.reloadOpenConversation()
        tryVerify(function() {
            const entry = findNamed(list, "messageEntry_")
            const retry = entry ? findNamed(entry, "bubbleRetry") : null
            if (!retry || !retry.visible)
                return false
            return retry.mapToItem(list, 0, retry.height).y <= list.height + 0.5
        }, 5000, "the failed send's retry lies below the list's edge")
    }

    // The media kinds are listed by the names the bridge takes, and the chosen one is sent as
    // it reads.
    function test_mediaKindsAsTheBridgeNamesThem() {
        openChat("u0comp1")
        const box = findNamed(page, "mediaTypeBox")
        verify(box !== null)
        const names = ["document", "photo", "video", "voice", "music"]
        compare(box.count, names.length)
        for (let i = 0; i < names.length; ++i)
            compare(box.textAt(i), names[i])
        page.mediaType = "photo"
        compare(box.currentText, "photo")
        const sends = Inbox.commandCount("send_media")
        page.addMediaToQueue(Inbox.writeFile("kind.txt", "k"))
        page.sendSelectedMedia()
        tryVerify(function() { return Inbox.commandCount("send_media") === sends + 1 }, 5000)
        compare(Inbox.lastCommand("send_media").mediaType, "photo")
        Inbox.feed("media_send_success", account, { requestId: Inbox.lastCommand("send_media").requestId,
                                                    chatId: "u0comp1" })
        page.mediaType = "document"
    }

    // The draft that was sent is no draft any more on the conversation's row.
    function test_sentDraftLeavesTheRow() {
        openChat("u0comp1")
        page.composerEdited("a draft to send")
        tryVerify(function() {
            return String(Inbox.sqlValue("SELECT draft_text FROM personal_conversations WHERE account_id=" + account
                                         + " AND chat_id='u0comp1'")) === "a draft to send"
        }, 5000)
        showConversation("u0comp2")
        page.refreshInbox()
        const preview = function() {
            return findNamed(findNamed(page, "conversationRow_u0comp1"), "conversationPreview").text
        }
        tryVerify(function() { return preview() === "پیش\u200cنویس: a draft to send" }, 5000, preview())
        showConversation("u0comp1")
        compare(page.composeText, "a draft to send")
        const sends = Inbox.commandCount("send_text")
        mouseClick(findNamed(page, "composerSendButton"))
        tryVerify(function() { return Inbox.commandCount("send_text") === sends + 1 }, 5000)
        tryVerify(function() { return preview().indexOf("پیش\u200cنویس") < 0 }, 5000, preview())
        Inbox.feed("send_success", account, { requestId: Inbox.lastCommand("send_text").requestId })
        compare(String(Inbox.sqlValue("SELECT draft_text FROM personal_conversations WHERE account_id=" + account
                                      + " AND chat_id='u0comp1'")), "")
        showConversation("u0comp2")
        page.refreshInbox()
        tryVerify(function() { return preview().indexOf("پیش\u200cنویس") < 0 }, 5000, preview())
    }

    function test_typingNotice() {
        openChat("u0comp1")
        const before = Inbox.commandCount("chat_action")
        page.composerEdited("t")
        page.composerEdited("ty")
        tryVerify(function() { return Inbox.commandCount("chat_action") === before + 1 }, 10000)
        compare(Inbox.lastCommand("chat_action").action, "Typing")
        page.composerEdited("")
    }

    function test_mediaQueue() {
        openChat("u0comp1")
        const a = Inbox.writeFile("a.txt", "a")
        const b = Inbox.writeFile("b.txt", "b")
        page.addMediaToQueue(a)
        page.addMediaToQueue(a)
        page.addMediaToQueue(b)
        compare(page.mediaQueue, [a, b], "the same file is queued once")
        compare(page.mediaPath, a)
        const sends = Inbox.commandCount("send_media")
        page.sendSelectedMedia()
        verify(page.mediaSendLoading)
        page.sendSelectedMedia()
        tryVerify(function() { return Inbox.commandCount("send_media") === sends + 1 }, 5000)
        const first = Inbox.lastCommand("send_media")
        Inbox.feed("media_send_success", account, { requestId: first.requestId, chatId: "u0comp1" })
        compare(page.mediaQueue, [b])
        compare(page.mediaPath, b)
        tryVerify(function() { return Inbox.commandCount("send_media") === sends + 2 }, 5000)
        const second = Inbox.lastCommand("send_media")
        Inbox.feed("media_send_error", account, { requestId: second.requestId, chatId: "u0comp1", message: "too big" })
        verify(!page.mediaSendLoading)
        compare(page.mediaQueue, [b], "a failure leaves the file first in the queue")
    }

    TextEdit {
        id: clipboardSource
        visible: false
    }

    // A long text pasted into the field is taken whole: a field that cut it would send another
    // text than the operator pasted, without a word. Longer than one message of the service, it
    // would reach the partner as many messages under one bubble: the send is refused with the
    // limit, and the text stays whole in the field for the operator to shorten.
    function test_longPasteIsTakenWholeAndKept() {
        openChat("u0comp1")
        let pasted = ""
        for (let i = 0; i < 5000; ++i)
            pasted += "line " + i + " "
        verify(pasted.length > 40000, "longer than a field takes by default")
        clipboardSource.text = pasted
        clipboardSource.selectAll()
        clipboardSource.copy()
        const field = findNamed(page, "composerField")
        verify(field !== null)
        // The page lives in a window of its own, where the test's key events do not go: the
        // field pastes as its paste key does.
        field.forceActiveFocus()
        field.paste()
        compare(field.text.length, pasted.length)
        compare(page.composeText.length, pasted.length)
        const sends = Inbox.commandCount("send_text")
        const rows = page.messageRows.length
        page.sendComposedText()
        verify(!page.messageSendLoading)
        compare(page.messageRows.length, rows, "no bubble for a text that did not go")
        compare(field.text.length, pasted.length)
        compare(page.composeText.length, pasted.length)
        // The next text is the next command: the long one never left.
        page.composerEdited("short one")
        page.sendComposedText()
        tryVerify(function() { return Inbox.commandCount("send_text") === sends + 1 }, 5000)
        compare(Inbox.lastCommand("send_text").text, "short one")
        Inbox.feed("send_success", account, { requestId: Inbox.lastCommand("send_text").requestId })
    }

    function test_emojiPicker() {
        openChat("u0comp1")
        page.emojiSearchText = "word"
        compare(page.filteredEmojiList(), [])
        page.emojiSearchText = "🔥"
        compare(page.filteredEmojiList(), ["🔥"])
        page.emojiPickerVisible = true
        page.addQuickEmoji("🔥")
        compare(page.composeText, "🔥")
        verify(!page.emojiPickerVisible)
        page.composerEdited("")
    }
}
