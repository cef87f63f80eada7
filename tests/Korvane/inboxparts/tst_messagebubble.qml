import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage }

    MessageComposer { id: messageComposer; page: inboxPage; visible: false }
    MessageSelection { id: messageSelection; page: inboxPage; actions: messageActions }
    MessageActions { id: messageActions; page: inboxPage; composer: messageComposer; anchors.fill: parent }

    Component {
        id: bubbleComponent
        MessageBubble {
            page: inboxPage
            actions: messageActions
            listWidth: 600
        }
    }

    TestCase {
        name: "MessageBubble"
        when: windowShown

        function init() {
            InboxBackEnd.takeCommands()
            InboxBackEnd.setWritesFail(false)
            inboxPage.calls = []
            inboxPage.inboxConnected = true
            inboxPage.selectedChatId = "u0chat"
            inboxPage.messageRows = []
        }

        function bubbleFor(row, extra) {
            const values = {
                outgoing: row.direction === "outgoing",
                rowFileId: inboxPage.mediaFileId(row),
                bodyText: row.text || "",
                imageSource: extra && extra.imageSource ? extra.imageSource : "",
                messageId: row.message_id || "",
                messageRow: row,
                reactionSummary: extra && extra.reactions ? extra.reactions : []
            }
            return createTemporaryObject(bubbleComponent, root, values)
        }

        function shown(bubble, name) {
            const item = findChild(bubble, name)
            return item !== null && item.visible
        }

        function test_eachKindOfMessage_data() {
            const media = JSON.stringify({ file_id: "f1", file_name: "" })
            return [
                { tag: "incoming text", row: { message_id: "m1", direction: "incoming", text: "سلام", sender_name: "Sara", delivery_status: "sent" },
                  sender: "Sara", text: "سلام", status: "", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "incoming failed shows no state", row: { message_id: "m2", direction: "incoming", text: "x", delivery_status: "failed" },
                  sender: "فرستنده", text: "x", status: "", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "outgoing sent", row: { message_id: "m3", direction: "outgoing", text: "باشه", delivery_status: "sent" },
                  sender: "شما", text: "باشه", status: "ارسال\u200cشده", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "outgoing without state", row: { message_id: "m4", direction: "outgoing", text: "t", delivery_status: "" },
                  sender: "شما", text: "t", status: "", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "optimistic reply being sent", row: { message_id: "local-1-2", direction: "outgoing", text: "جواب", delivery_status: "pending",
                                                             reply_to_message_id: "m1", reply_to_text: "سلام" },
                  sender: "شما", text: "جواب", status: "در حال ارسال…", retry: false, check: false, media: false, quote: true, busy: true },
                { tag: "failed send", row: { message_id: "", direction: "outgoing", text: "نرفت", delivery_status: "failed" },
                  sender: "شما", text: "نرفت", status: "ارسال ناموفق", retry: true, check: false, media: false, quote: false, busy: false },
                { tag: "uncertain send", row: { message_id: "", direction: "outgoing", text: "شاید", delivery_status: "unknown" },
                  sender: "شما", text: "شاید", status: "وضعیت نامشخص", retry: false, check: true, media: false, quote: false, busy: false },
                { tag: "deleted", row: { message_id: "m5", direction: "outgoing", text: "", message_type: "text", delivery_status: "deleted" },
                  sender: "شما", text: "پیام", status: "ارسال\u200cشده", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "forwarded", row: { message_id: "m6", direction: "incoming", text: "منتقل\u200cشده", sender_name: "Ali", forwarded_from: "u0other" },
                  sender: "Ali", text: "منتقل\u200cشده", status: "", retry: false, check: false, media: false, quote: false, busy: false },
                { tag: "file without text", row: { message_id: "m7", direction: "incoming", text: "", message_type: "Document", media_json: media },
                  sender: "فرستنده", text: "فایل", status: "", retry: false, check: false, media: true, quote: false, busy: false }
            ]
        }

        function test_eachKindOfMessage(data) {
            const bubble = bubbleFor(data.row)
            compare(shown(bubble, "bubbleSender"), true)
            compare(findChild(bubble, "bubbleSender").text, data.sender)
            compare(findChild(bubble, "bubbleText").text, data.text)
            // The bubble's content is laid out right to left: its lines start at the right edge.
            for (const name of ["bubbleSender", "bubbleText"])
                compare(findChild(bubble, name).effectiveHorizontalAlignment, Text.AlignRight, name)
            compare(shown(bubble, "bubbleStatus"), data.status !== "")
            if (data.status !== "")
                compare(findChild(bubble, "bubbleStatus").text, data.status)
            compare(shown(bubble, "bubbleRetry"), data.retry)
            compare(shown(bubble, "bubbleCheckUnknown"), data.check)
            compare(shown(bubble, "bubbleMedia"), data.media)
            compare(shown(bubble, "bubbleSaveMedia"), data.media)
            compare(shown(bubble, "bubbleReplyQuote"), data.quote)
            compare(shown(bubble, "bubblePendingBusy"), data.busy)
            if (data.quote)
                compare(findChild(bubble, "bubbleReplyText").text, data.row.reply_to_text)
        }

        // A bot's announcement written with the service's bold markers reads bold without them;
        // a text with no pair of markers stays plain, whatever it holds.
        function test_boldMarkersOfTheService_data() {
            return [
                { tag: "announcement", text: " **قرعه‌کشی جدید!**\n\n جایزه: کتاب",
                  shown: " <b>قرعه‌کشی جدید!</b><br><br> جایزه: کتاب", styled: true },
                { tag: "two bold runs", text: "**۳ برنده** از **۱۰ نفر**",
                  shown: "<b>۳ برنده</b> از <b>۱۰ نفر</b>", styled: true },
                { tag: "markup typed by a person is text", text: "**مهم** <i>x</i> & y",
                  shown: "<b>مهم</b> &lt;i&gt;x&lt;/i&gt; &amp; y", styled: true },
                { tag: "one marker alone", text: "2**3 = 8", shown: "2**3 = 8", styled: false },
                { tag: "no markers", text: "<b>سلام</b>", shown: "<b>سلام</b>", styled: false }
            ]
        }

        function test_boldMarkersOfTheService(data) {
            const bubble = bubbleFor({ message_id: "b1", direction: "incoming", text: data.text })
            const text = findChild(bubble, "bubbleText")
            compare(text.text, data.shown)
            compare(text.textFormat, data.styled ? Text.StyledText : Text.PlainText)
        }

        function test_imageMessageShowsThePictureNotItsCaption() {
            const row = { message_id: "m8", direction: "incoming", text: "زیرنویس", message_type: "Photo",
                          media_json: JSON.stringify({ file_id: "f8", mime: "image/jpeg" }) }
            const bubble = bubbleFor(row, { imageSource: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==" })
            verify(shown(bubble, "bubbleMedia"))
            verify(!shown(bubble, "bubbleText"))
            compare(findChild(bubble, "bubbleMedia").mediaKind, "image")
        }

        // A failed send reads "ارسال ناموفق" beside its time and retry button, and why it failed on
        // lines of its own, in Persian: nothing of the line is drawn over another part or cut.
        function test_failedLineFitsItsBubble_data() {
            const library = "files: requestSendFile: upload url: netutil: address blocked by SSRF policy: empty URL"
            return [
                { tag: "library words without a Persian text, narrow list", width: 360, error: library,
                  reason: "ارسال با خطا روبه\u200cرو شد." },
                { tag: "library words without a Persian text, wide list", width: 900, error: library,
                  reason: "ارسال با خطا روبه\u200cرو شد." },
                { tag: "a network failure", width: 360, error: "context deadline exceeded (Client.Timeout exceeded)",
                  reason: "ارتباط با روبیکا برقرار نشد؛ اتصال اینترنت را بررسی کنید." },
                { tag: "the bridge's own Persian refusal", width: 360,
                  error: "فایل انتخاب\u200cشده وجود ندارد یا مسیر آن پوشه است.",
                  reason: "فایل انتخاب\u200cشده وجود ندارد یا مسیر آن پوشه است." }
            ]
        }

        function test_failedLineFitsItsBubble(data) {
            const bubble = createTemporaryObject(bubbleComponent, root, {
                outgoing: true, bodyText: "", listWidth: data.width, rowWidth: data.width,
                messageRow: { message_id: "", direction: "outgoing", message_type: "Document", delivery_status: "failed",
                              send_error: data.error, sent_at: 1700000000 }
            })
            verify(bubble !== null)
            verify(Frames.rendered(bubble, 1))
            compare(findChild(bubble, "bubbleStatus").text, "ارسال ناموفق")
            compare(shown(bubble, "bubbleFailReason"), data.reason !== "")
            if (data.reason !== "")
                compare(findChild(bubble, "bubbleFailReason").text, data.reason)
            const retryLabel = findChild(findChild(bubble, "bubbleRetry"), "appButtonLabel")
            verify(!retryLabel.truncated, retryLabel.text)
            const placed = []
            for (const name of ["bubbleFailReason", "bubbleTime", "bubbleStatus", "bubbleRetry"]) {
                const item = findChild(bubble, name)
                if (!item.visible)
                    continue
                // What a text draws: as wide as its words, never wider than its own box.
                if (item.contentWidth !== undefined && name !== "bubbleRetry")
                    verify(item.contentWidth <= item.width + 0.5 && !item.truncated,
                           name + " draws " + item.contentWidth + " in " + item.width)
                const at = item.mapToItem(bubble, 0, 0)
                const box = Qt.rect(at.x, at.y, item.width, item.height)
                verify(box.width > 0 && box.x >= 10.5 && box.x + box.width <= bubble.width - 10.5,
                       name + " at " + box.x + ".." + (box.x + box.width) + " of " + bubble.width)
                for (const other of placed) {
                    const apart = box.x + box.width <= other.box.x + 0.5 || other.box.x + other.box.width <= box.x + 0.5
                        || box.y + box.height <= other.box.y + 0.5 || other.box.y + other.box.height <= box.y + 0.5
                    verify(apart, name + " over " + other.name)
                }
                placed.push({ name: name, box: box })
            }
        }

        function test_geometryFollowsTheList_data() {
            return [
                { tag: "1 pixel", list: 1, width: 1 },
                { tag: "500 pixels", list: 500, width: 410 },
                { tag: "1000 pixels", list: 1000, width: 560 }
            ]
        }

        function test_geometryFollowsTheList(data) {
            const outgoing = bubbleFor({ message_id: "g1", direction: "outgoing", text: "a" })
            outgoing.listWidth = data.list
            outgoing.rowWidth = data.list
            compare(outgoing.width, data.width)
            compare(outgoing.x, data.list - data.width)
            const incoming = bubbleFor({ message_id: "g2", direction: "incoming", text: "a" })
            incoming.listWidth = data.list
            compare(incoming.x, 0)
            incoming.showDateSeparator = true
            incoming.showUnreadDivider = true
            compare(incoming.y, 62)
        }

        // A chip always adds the reaction (never takes it back) and shows at least one.
        function test_reactionChipsCountAndReact() {
            InboxBackEnd.storeMessage("u0chat", "m20", "واکنش بده")
            const bubble = bubbleFor({ message_id: "m20", direction: "incoming", text: "واکنش بده" },
                                     { reactions: [{ emoji: "👍", count: 0, mine: true }, { emoji: "🔥", mine: false },
                                                   { emoji: "😂", count: 12, mine: false }] })
            const flow = findChild(bubble, "bubbleReactions")
            verify(flow.visible)
            const labels = []
            for (let j = 0; j < flow.children.length; ++j)
                if (flow.children[j].objectName === "reactionChip")
                    labels.push(flow.children[j].label)
            compare(labels, ["👍 ۱", "🔥 ۱", "😂 ۱۲"])
            mouseClick(findChild(bubble, "reactionChip"))
            const commands = InboxBackEnd.takeCommands()
            compare(commands.length, 1)
            compare(commands[0].command, "message_reaction")
            compare(commands[0].messageId, "m20")
            compare(commands[0].reactionId, "👍")
            compare(commands[0].remove, false)
        }

        function test_mediaClicksReachThePage() {
            const row = { message_id: "m9", direction: "incoming", text: "", message_type: "Video",
                          media_json: JSON.stringify({ file_id: "f9" }) }
            const bubble = bubbleFor(row)
            mouseClick(findChild(bubble, "mediaPlayButton"))
            mouseClick(findChild(bubble, "mediaDownloadButton"))
            mouseClick(findChild(bubble, "bubbleSaveMedia"))
            compare(inboxPage.calls, ["openMessageMedia:m9", "downloadMediaIntoChat:m9", "prepareMediaDownload:m9"])
        }

        // A stored message whose send failed goes out again from its own outbox row: the text is
        // written once more under a new request, and no second message row appears.
        function test_retryOfAStoredFailedMessageResendsItsOwnRow() {
            verify(Accounts.sendUserAccountMessage(inboxPage.inboxAccountId, "u0chat", "دوباره بفرست", ""))
            const first = InboxBackEnd.takeCommands()[0]
            InboxBackEnd.feed("send_error", { requestId: first.requestId, message: "FLOOD" })
            const rows = Accounts.personalMessages(inboxPage.inboxAccountId, "u0chat", 50, 0)
            const stored = rows.filter(function(r) { return r.client_request_id === first.requestId })[0]
            compare(stored.delivery_status, "failed")
            const before = InboxBackEnd.sqlValue("SELECT count(*) FROM personal_messages WHERE text='دوباره بفرست'")

            const bubble = bubbleFor(stored)
            verify(shown(bubble, "bubbleRetry"))
            mouseClick(findChild(bubble, "bubbleRetry"))
            const commands = InboxBackEnd.takeCommands()
            compare(commands.length, 1)
            compare(commands[0].command, "send_text")
            compare(commands[0].text, "دوباره بفرست")
            verify(commands[0].requestId !== first.requestId)
            compare(InboxBackEnd.sqlValue("SELECT count(*) FROM personal_messages WHERE text='دوباره بفرست'"), before)
            compare(InboxBackEnd.sqlValue("SELECT delivery_status FROM personal_messages WHERE client_request_id='"
                                          + commands[0].requestId + "'"), "pending")
            compare(inboxPage.composeText, "")
        }

        function test_uncertainMessageAsksFirst() {
            const bubble = bubbleFor({ message_id: "", direction: "outgoing", text: "شاید", delivery_status: "unknown",
                                       chat_id: "u0chat" })
            mouseClick(findChild(bubble, "bubbleCheckUnknown"))
            tryCompare(messageActions.unknownSendPopup, "opened", true)
            compare(inboxPage.pendingUnknownChatId, "u0chat")
            compare(InboxBackEnd.takeCommands().length, 0)
            messageActions.unknownSendPopup.close()
            tryCompare(messageActions.unknownSendPopup, "visible", false)
        }

        // Rows as the store keeps them after the service confirmed an edit and a deletion.
        function test_storedEditAndDeletionAsShown() {
            InboxBackEnd.storeMessage("u0chat", "m30", "قدیمی")
            InboxBackEnd.storeMessage("u0chat", "m31", "پاک می\u200cشود")
            InboxBackEnd.feed("message_action_result", { chatId: "u0chat", messageId: "m30", action: "edit", text: "تازه" })
            InboxBackEnd.feed("message_action_result", { chatId: "u0chat", messageId: "m31", action: "delete" })
            const rows = Accounts.personalMessages(inboxPage.inboxAccountId, "u0chat", 50, 0)
            const edited = rows.filter(function(r) { return r.message_id === "m30" })[0]
            const deleted = rows.filter(function(r) { return r.message_id === "m31" })[0]
            compare(findChild(bubbleFor(edited), "bubbleText").text, "تازه")
            const gone = bubbleFor(deleted)
            compare(findChild(gone, "bubbleText").text, "پیام")
            verify(!shown(gone, "bubbleMedia"))
        }
    }

    Component {
        id: placeholderComponent
        Item {
            width: 600
            height: 400
            property alias placeholder: holder
            EmptyHistoryPlaceholder { id: holder; listWidth: 600 }
        }
    }

    TestCase {
        name: "EmptyHistoryPlaceholder"
        when: windowShown

        function test_whatTheEmptyAreaSays_data() {
            return [
                { tag: "no chat", chat: false, rows: 0, loading: false, visible: true, glyph: "✉", title: "یک گفتگو را انتخاب کنید" },
                { tag: "empty chat", chat: true, rows: 0, loading: false, visible: true, glyph: "💬", title: "هنوز پیامی در این گفتگو نیست" },
                { tag: "loading", chat: true, rows: 0, loading: true, visible: false, glyph: "💬", title: "هنوز پیامی در این گفتگو نیست" },
                { tag: "rows", chat: true, rows: 3, loading: false, visible: false, glyph: "💬", title: "هنوز پیامی در این گفتگو نیست" }
            ]
        }

        function test_whatTheEmptyAreaSays(data) {
            const holder = createTemporaryObject(placeholderComponent, root).placeholder
            holder.chatSelected = data.chat
            holder.rowCount = data.rows
            holder.historyLoading = data.loading
            compare(holder.visible, data.visible)
            compare(findChild(holder, "placeholderGlyph").text, data.glyph)
            compare(findChild(holder, "placeholderTitle").text, data.title)
            compare(holder.width, 420)
        }
    }
}
