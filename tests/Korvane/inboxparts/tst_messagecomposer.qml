import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage }

    MessageComposer {
        id: messageComposer
        page: inboxPage
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    TestCase {
        name: "MessageComposer"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.messageRows = []
            inboxPage.conversationRows = []
            inboxPage.calls = []
            inboxPage.messageSendLoading = false
            inboxPage.mediaSendLoading = false
            inboxPage.replyToMessage = null
            inboxPage.mediaQueue = []
            inboxPage.mediaPath = ""
            inboxPage.mediaCaption = ""
            inboxPage.composeText = ""
            inboxPage.composerAdvancedOpen = false
            inboxPage.draftByChat = ({})
            messageComposer.typingActivityTimer.stop()
            messageComposer.draftSaveTimer.stop()
            InboxBackEnd.takeCommands()
        }

        // The written commands of one name; the others written meanwhile are dropped.
        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function test_textGoesOutOnceAndShowsAtOnce() {
            inboxPage.composeText = "  سلام  "
            messageComposer.sendComposedText()
            compare(inboxPage.messageRows.length, 1)
            const row = inboxPage.messageRows[0]
            verify(/^local-\d+-\d{1,4}$/.test(row.message_id), row.message_id)
            compare(row.text, "سلام")
            compare(row.delivery_status, "pending")
            compare(row.direction, "outgoing")
            compare(row.sender_id, "u0me")
            compare(row.message_type, "text")
            compare(inboxPage.composeText, "")
            verify(inboxPage.messageSendLoading)
            const sent = commandsNamed("send_text")
            compare(sent.length, 1)
            compare(sent[0].text, "سلام")
            compare(sent[0].target, "u0chat")

            // A second text waits for the first.
            inboxPage.composeText = "دوم"
            messageComposer.sendComposedText()
            compare(commandsNamed("send_text").length, 0)
            verify(!findChild(messageComposer, "composerSendButton").enabled)

            InboxBackEnd.feed("send_success", { requestId: sent[0].requestId, targetGuid: "u0chat" })
            verify(!inboxPage.messageSendLoading)
            compare(inboxPage.messageRows.length, 0)
            compare(inboxPage.composeText, "دوم")
        }

        function test_nothingIsSentWithout_data() {
            return [
                { tag: "a text", text: "   ", connected: true, account: true, chat: "u0chat" },
                { tag: "a connection", text: "متن", connected: false, account: true, chat: "u0chat" },
                { tag: "a chat", text: "متن", connected: true, account: true, chat: "" },
                { tag: "an account", text: "متن", connected: true, account: false, chat: "u0chat" }
            ]
        }

        function test_nothingIsSentWithout(data) {
            inboxPage.inboxConnected = data.connected
            inboxPage.inboxAccountId = data.account ? InboxBackEnd.accountId : 0
            inboxPage.selectedChatId = data.chat
            inboxPage.composeText = data.text
            verify(!findChild(messageComposer, "composerSendButton").enabled)
            messageComposer.sendComposedText()
            compare(inboxPage.messageRows.length, 0)
            compare(commandsNamed("send_text").length, 0)
            compare(inboxPage.composeText, data.text)
            verify(!inboxPage.messageSendLoading)
        }

        // Enter while the account's connection is down (the bridge restarting, or the account
        // off) sends nothing: the text stays in the field as the chat's draft, and the operator
        // is told so, in the composer's line and a notice.
        function test_enterWithoutAConnectionKeepsTheTextAndSaysSo_data() {
            const again = "حساب در حال اتصال دوباره است؛ پیام ارسال نشد و متن در کادر نگه داشته شد. "
                          + "پس از برقراری اتصال دوباره ارسال کنید."
            return [
                { tag: "reconnecting", status: "reconnecting", shown: again },
                { tag: "signing in again", status: "checking", shown: again },
                { tag: "off", status: "configured", shown: "حساب متصل نیست؛ پیام ارسال نشد و متن در کادر نگه داشته شد." }
            ]
        }
        function test_enterWithoutAConnectionKeepsTheTextAndSaysSo(data) {
            Toasts.clear()
            inboxPage.inboxConnected = false
            inboxPage.inboxAccountStatus = data.status
            const field = findChild(messageComposer, "composerField")
            field.forceActiveFocus()
            keyClick("x")
            compare(inboxPage.composeText, "x", "the field took the typing")
            keyClick(Qt.Key_Return)
            compare(commandsNamed("send_text").length, 0)
            compare(inboxPage.messageRows.length, 0)
            compare(inboxPage.composeText, "x")
            compare(inboxPage.draftByChat["u0chat"], "x")
            verify(!inboxPage.messageSendLoading)
            compare(messageComposer.sendStatusText, data.shown)
            compare(Toasts.currentMessage, data.shown)
            compare(Toasts.currentType, "warning")
            inboxPage.inboxAccountStatus = ""
            messageComposer.sendStatusText = ""
            Toasts.clear()
        }

        // The bridge did not take the command: the row shows the failure, and the back end keeps
        // its outbox row for its own later retry. The text typed once leaves the composer, so
        // that pressing send again (by button or key) makes no second message.
        function test_sendThatCannotStart_data() {
            return [
                { tag: "pressed again", again: function() { messageComposer.sendComposedText() } },
                { tag: "enter pressed", again: function() {
                    findChild(messageComposer, "composerField").forceActiveFocus()
                    keyClick(Qt.Key_Return)
                } }
            ]
        }
        function test_sendThatCannotStart(data) {
            const text = "نمی\u200cرسد " + data.tag
            const countOf = function(table, column) {
                return Number(InboxBackEnd.sqlValue("SELECT count(*) FROM " + table + " WHERE " + column
                                                    + " LIKE '%" + text + "%'"))
            }
            inboxPage.replyToMessage = { message_id: "m7", text: "سؤال", direction: "incoming" }
            InboxBackEnd.setWritesFail(true)
            inboxPage.composeText = text
            messageComposer.sendComposedText()
            InboxBackEnd.setWritesFail(false)
            compare(inboxPage.messageRows.length, 1)
            compare(inboxPage.messageRows[0].delivery_status, "failed")
            verify(!inboxPage.messageSendLoading)
            compare(InboxBackEnd.sqlValue("SELECT status FROM personal_outbox WHERE payload_json LIKE '%" + text + "%'"),
                    "failed")
            compare(inboxPage.composeText, "")
            compare(inboxPage.draftByChat["u0chat"], "")
            compare(inboxPage.replyToMessage, null)
            verify(messageComposer.sendStatusText.indexOf("ذخیره شد") >= 0, messageComposer.sendStatusText)

            data.again()
            compare(commandsNamed("send_text").length, 0)
            compare(inboxPage.messageRows.length, 1)
            compare(countOf("personal_outbox", "payload_json"), 1)
            compare(countOf("personal_messages", "text"), 1)
        }

        // One message of the service holds 4200 bytes: 4200 Latin or 2100 Persian letters. A
        // text at the limit goes as one command; one character more is refused with the limit and
        // stays whole in the composer with its reply, and nothing shows or is stored.
        function test_textLongerThanOneMessageStaysInTheComposer_data() {
            return [
                { tag: "latin at the limit", text: "x".repeat(4200), goes: true },
                { tag: "latin one over", text: "x".repeat(4201), goes: false, counts: "۴٬۲۰۱" },
                { tag: "persian at the limit", text: "\u0633".repeat(2100), goes: true },
                { tag: "persian one over", text: "\u0633".repeat(2101), goes: false, counts: "۲٬۱۰۱" }
            ]
        }
        function test_textLongerThanOneMessageStaysInTheComposer(data) {
            const stored = function() {
                return Number(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_outbox"))
            }
            const storedBefore = stored()
            inboxPage.replyToMessage = { message_id: "m9", text: "سؤال", direction: "incoming" }
            inboxPage.composeText = data.text
            messageComposer.sendComposedText()
            const sent = commandsNamed("send_text")
            if (data.goes) {
                compare(sent.length, 1)
                compare(sent[0].text, data.text)
                compare(inboxPage.messageRows.length, 1)
                compare(inboxPage.composeText, "")
                return
            }
            compare(sent.length, 0)
            compare(inboxPage.messageRows.length, 0)
            verify(!inboxPage.messageSendLoading)
            compare(inboxPage.composeText, data.text)
            compare(inboxPage.replyToMessage.message_id, "m9")
            verify(messageComposer.sendStatusText.indexOf("متن پیام " + data.counts + " نویسه است") === 0,
                   messageComposer.sendStatusText)
            compare(stored(), storedBefore)
        }

        function test_replyTravelsWithTheText() {
            const answered = { message_id: "m1", text: "سؤال", direction: "incoming", sender_name: "Sara" }
            inboxPage.replyToMessage = answered
            const bar = findChild(messageComposer, "composerReplyBar")
            verify(bar.visible)
            compare(findChild(bar, "replyBarTitle").text, "پاسخ به Sara")
            compare(findChild(bar, "replyBarText").text, "سؤال")
            compare(findChild(messageComposer, "composerField").placeholderText, "پاسخ را بنویسید...")
            inboxPage.composeText = "جواب"
            messageComposer.sendComposedText()
            compare(inboxPage.messageRows[0].reply_to_message_id, "m1")
            compare(commandsNamed("send_text")[0].replyToMessageId, "m1")
            compare(inboxPage.replyToMessage, null)
            verify(!bar.visible)
            compare(findChild(messageComposer, "composerField").placeholderText, "پیام خود را بنویسید...")
        }

        // With no conversation open the field takes nothing and says why; opening one frees it.
        function test_noConversationNoTyping() {
            inboxPage.selectedChatId = ""
            const field = findChild(messageComposer, "composerField")
            verify(Frames.rendered(messageComposer), "frames without a conversation")
            verify(!field.enabled)
            compare(field.placeholderText, "ابتدا یک گفت‌وگو را انتخاب کنید")
            mouseClick(field)
            keyClick("x")
            compare(inboxPage.composeText, "")
            verify(!findChild(messageComposer, "composerSendButton").enabled)
            inboxPage.selectedChatId = "u0chat"
            verify(field.enabled)
            compare(field.placeholderText, "پیام خود را بنویسید...")
        }

        function test_keyboard() {
            const field = findChild(messageComposer, "composerField")
            field.forceActiveFocus()
            inboxPage.composeText = "با کلید"
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(commandsNamed("send_text").length, 0)
            compare(inboxPage.composeText, "با کلید")
            keyClick(Qt.Key_Enter)
            compare(commandsNamed("send_text").length, 0)
            keyClick(Qt.Key_Return)
            compare(commandsNamed("send_text").length, 1)
            InboxBackEnd.feed("send_success", {})
            inboxPage.composeText = "با کنترل"
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(commandsNamed("send_text").length, 1)
        }

        function test_draftIsSavedToTheConversationAndComesBack() {
            const field = findChild(messageComposer, "composerField")
            field.forceActiveFocus()
            keyClick("a")
            keyClick("b")
            compare(inboxPage.composeText, "ab")
            compare(inboxPage.draftByChat["u0chat"], "ab")
            tryCompare(messageComposer.draftSaveTimer, "running", false)
            compare(InboxBackEnd.sqlValue("SELECT draft_text FROM personal_conversations WHERE chat_id='u0chat'"), "ab")

            // Another chat: its stored draft shows when the page has none for it.
            inboxPage.conversationRows = [{ chat_id: "u0other", draft_text: "قبلی" }]
            inboxPage.selectedChatId = "u0other"
            messageComposer.restoreDraft("u0other")
            compare(inboxPage.composeText, "قبلی")
            inboxPage.selectedChatId = "u0chat"
            messageComposer.restoreDraft("u0chat")
            compare(inboxPage.composeText, "ab")
        }

        function test_typingIsToldAfterAPause() {
            messageComposer.composerEdited("در حال نوشتن")
            verify(messageComposer.typingActivityTimer.running)
            const seen = []
            tryVerify(function() {
                seen.push.apply(seen, commandsNamed("chat_action"))
                return seen.some(function(c) { return c.action === "Typing" && c.target === "u0chat" })
            }, 5000)
            inboxPage.inboxConnected = false
            messageComposer.typingActivityTimer.stop()
            messageComposer.composerEdited("بدون اتصال")
            verify(!messageComposer.typingActivityTimer.running)
            verify(messageComposer.draftSaveTimer.running)
        }

        function test_emojiFilter_data() {
            return [
                { tag: "blank", filter: "  ", count: 40, first: "😀" },
                { tag: "red heart", filter: "❤", count: 1, first: "❤️" },
                { tag: "a word", filter: "heart", count: 0, first: undefined }
            ]
        }

        function test_emojiFilter(data) {
            inboxPage.emojiSearchText = data.filter
            const list = messageComposer.filteredEmojiList()
            compare(list.length, data.count)
            compare(list[0], data.first)
            inboxPage.emojiSearchText = ""
        }

        function test_emojiIsAppended() {
            inboxPage.composeText = "سلام"
            inboxPage.emojiPickerVisible = true
            messageComposer.addQuickEmoji("🌹")
            compare(inboxPage.composeText, "سلام🌹")
            verify(!inboxPage.emojiPickerVisible)
            compare(inboxPage.draftByChat["u0chat"], "سلام🌹")
        }

        function test_mediaQueueHoldsEachFileOnce() {
            messageComposer.addMediaToQueue("  ")
            compare(inboxPage.mediaQueue.length, 0)
            messageComposer.acceptDroppedUrls(["file:///tmp/a.png", "file:///tmp/b.png"])
            messageComposer.acceptDroppedUrls(["file:///tmp/a.png"])
            compare(inboxPage.mediaQueue, ["/tmp/a.png"])
            compare(inboxPage.mediaPath, "/tmp/a.png")
            verify(!inboxPage.mediaDropActive)
            messageComposer.addMediaToQueue("/tmp/c.png")
            compare(inboxPage.mediaQueue, ["/tmp/a.png", "/tmp/c.png"])
            compare(inboxPage.mediaPath, "/tmp/a.png")
        }

        // The queue goes out one file at a time; a success starts the next by itself.
        function test_mediaQueueIsSentInOrder() {
            const first = InboxBackEnd.writeFile("first.txt", "1")
            const second = InboxBackEnd.writeFile("second.txt", "2")
            messageComposer.addMediaToQueue(first)
            messageComposer.addMediaToQueue(second)
            inboxPage.mediaCaption = "شرح"
            messageComposer.sendSelectedMedia()
            verify(inboxPage.mediaSendLoading)
            let sent = commandsNamed("send_media")
            compare(sent.length, 1)
            compare(sent[0].path, first)
            compare(sent[0].mediaType, "document")
            compare(sent[0].caption, "شرح")
            InboxBackEnd.feed("media_send_success", { requestId: sent[0].requestId, chatId: "u0chat" })
            compare(inboxPage.mediaQueue, [second])
            compare(inboxPage.mediaCaption, "")
            sent = []
            tryVerify(function() {
                sent.push.apply(sent, commandsNamed("send_media"))
                return sent.length === 1
            })
            compare(sent[0].path, second)
            verify(inboxPage.calls.indexOf("scheduleRefresh") >= 0)
        }

        function test_mediaThatCannotGoOutStaysQueued_data() {
            return [
                { tag: "missing file", path: "/nonexistent/file.bin", type: "document" },
                { tag: "unknown media type", path: "", type: "sticker" }
            ]
        }

        function test_mediaThatCannotGoOutStaysQueued(data) {
            const path = data.path !== "" ? data.path : InboxBackEnd.writeFile("kept.txt", "k")
            inboxPage.mediaType = data.type
            messageComposer.addMediaToQueue(path)
            messageComposer.sendSelectedMedia()
            verify(!inboxPage.mediaSendLoading)
            compare(inboxPage.mediaQueue, [path])
            compare(inboxPage.mediaPath, path)
            compare(commandsNamed("send_media").length, 0)
            inboxPage.mediaType = "document"
        }

        // The bridge did not take a file the outbox stored: the outbox sends it again by itself,
        // so it leaves the queue and the next send is the next file, never this one twice.
        function test_storedFileThatCannotGoOutLeavesTheQueue() {
            const first = InboxBackEnd.writeFile("stored-first.txt", "1")
            const second = InboxBackEnd.writeFile("stored-second.txt", "2")
            messageComposer.addMediaToQueue(first)
            messageComposer.addMediaToQueue(second)
            inboxPage.mediaCaption = "شرح"
            InboxBackEnd.setWritesFail(true)
            messageComposer.sendSelectedMedia()
            InboxBackEnd.setWritesFail(false)
            verify(!inboxPage.mediaSendLoading)
            compare(inboxPage.mediaQueue, [second])
            compare(inboxPage.mediaPath, second)
            compare(inboxPage.mediaCaption, "")
            verify(messageComposer.sendStatusText.indexOf("ذخیره شد") >= 0, messageComposer.sendStatusText)
            verify(inboxPage.calls.indexOf("scheduleRefresh") >= 0)
            compare(Number(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_outbox WHERE payload_json LIKE '%"
                                                 + "stored-first%'")), 1)

            messageComposer.sendSelectedMedia()
            const sent = commandsNamed("send_media")
            compare(sent.length, 1)
            compare(sent[0].path, second)
            compare(Number(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_outbox WHERE payload_json LIKE '%"
                                                 + "stored-first%'")), 1)
            InboxBackEnd.feed("media_send_success", { requestId: sent[0].requestId, chatId: "u0chat" })
        }

        function test_mediaPanelKeepsItsQueueWhenClosed() {
            messageComposer.addMediaToQueue("/tmp/q.png")
            inboxPage.mediaCaption = "بماند"
            messageComposer.toggleComposerAdvanced()
            const panel = findChild(messageComposer, "composerMediaPanel")
            verify(panel.visible)
            compare(findChild(panel, "mediaPanelTitle").text, "صف ارسال: ۱")
            mouseClick(findChild(panel, "mediaPanelClose"))
            verify(!panel.visible)
            messageComposer.toggleComposerAdvanced()
            compare(findChild(panel, "mediaCaptionField").text, "بماند")
            compare(inboxPage.mediaQueue.length, 1)
            messageComposer.toggleComposerAdvanced()
        }

        // The drop zone shows its hint, or the picked file's path, whole inside the panel.
        function test_mediaPanelShowsItsLineWhole_data() {
            return [
                { tag: "hint", path: "" },
                { tag: "picked file", path: "/tmp/walk/home/Downloads/empty.txt" },
            ]
        }

        function test_mediaPanelShowsItsLineWhole(data) {
            inboxPage.mediaPath = data.path
            messageComposer.toggleComposerAdvanced()
            const panel = findChild(messageComposer, "composerMediaPanel")
            verify(panel.visible)
            const zone = findChild(panel, "mediaDropZone")
            const line = findChild(panel, "mediaDropText")
            verify(Frames.rendered(panel, 1))
            if (data.path !== "")
                compare(line.text, data.path)
            verify(line.contentHeight <= line.height, line.contentHeight + " > " + line.height)
            const bottom = zone.mapToItem(panel, 0, zone.height).y
            verify(bottom <= panel.height, bottom + " > " + panel.height)
        }
    }
}
