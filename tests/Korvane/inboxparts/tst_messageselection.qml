import QtQuick
import QtQuick.Layouts
import QtTest
import Korvane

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
    ColumnLayout {
        width: parent.width
        MessageSelectionBar { id: selectionBar; selection: messageSelection; page: inboxPage }
    }

    TestCase {
        name: "MessageSelection"
        when: windowShown

        readonly property var conversations: [
            { chat_id: "u0chat", title: "همین" },
            { chat_id: "u0ali", title: "Ali" },
            { chatId: "g0team", chat_title: "تیم" },
            { title: "بی شناسه" },
            { object_guid: "c0news" }
        ]

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.conversationRows = conversations
            inboxPage.calls = []
            messageSelection.clearSelection()
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            messageSelection.forwardMessageDialog.close()
            tryCompare(messageSelection.forwardMessageDialog, "visible", false)
        }

        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function test_selectStartsANewSelection() {
            inboxPage.messageSelectMode = true
            messageSelection.toggleMessageSelection("m1")
            messageSelection.toggleMessageSelection("m2")
            messageSelection.startSelection({ message_id: "m3" })
            verify(inboxPage.messageSelectMode)
            compare(Object.keys(inboxPage.selectedMessageIds), ["m3"])
            messageSelection.toggleMessageSelection("")
            messageSelection.toggleMessageSelection("m4")
            messageSelection.toggleMessageSelection("m3")
            compare(messageSelection.selectedMessageCount(), 1)
            verify(selectionBar.visible)
            compare(findChild(selectionBar, "selectionCount").text, "۱ پیام انتخاب شده")
            mouseClick(findChild(selectionBar, "selectionCancel"))
            verify(!inboxPage.messageSelectMode)
            compare(messageSelection.selectedMessageCount(), 0)
        }

        function test_targetsAreTheOtherConversations() {
            messageSelection.openForwardDialog({ message_id: "m5" })
            compare(messageSelection.forwardTargetIds, ["u0ali", "g0team", "c0news"])
            compare(messageSelection.forwardTargetLabels, ["Ali", "تیم", "c0news"])
            compare(messageSelection.forwardMessageStatus, "")
            tryCompare(messageSelection.forwardMessageDialog, "opened", true)
        }

        function test_noOtherConversationOpensNothing() {
            inboxPage.conversationRows = [{ chat_id: "u0chat" }]
            messageSelection.openForwardDialog({ message_id: "m5" })
            compare(messageSelection.forwardMessageStatus, "گفتگوی دیگری برای انتقال پیدا نشد.")
            verify(!messageSelection.forwardMessageDialog.visible)
        }

        function test_forwardOneMessageWithItsOptions() {
            messageSelection.openForwardDialog({ message_id: "m6" })
            const dialog = messageSelection.forwardMessageDialog
            tryCompare(dialog, "opened", true)
            const confirm = findChild(dialog.contentItem, "forwardConfirm")
            compare(confirm.text, "انتقال پیام")
            findChild(dialog.contentItem, "forwardTargets").currentIndex = 1
            mouseClick(findChild(dialog.contentItem, "forwardHideAuthor"))
            mouseClick(confirm)
            const sent = commandsNamed("forward_message")
            compare(sent.length, 1)
            compare(sent[0].chatId, "u0chat")
            compare(sent[0].messageId, "m6")
            compare(sent[0].targetChatId, "g0team")
            compare(sent[0].hideAuthor, true)
            compare(sent[0].isMute, false)
            compare(messageSelection.forwardMessageStatus, "در حال انتقال پیام...")
            InboxBackEnd.feed("message_forward_result", { ok: true })
            compare(messageSelection.forwardMessageStatus, "پیام با موفقیت منتقل شد.")
            tryCompare(dialog, "visible", false)
            verify(inboxPage.calls.indexOf("scheduleRefresh") >= 0)
        }

        function test_forwardThatCannotStart() {
            messageSelection.openForwardDialog({ message_id: "m7" })
            tryCompare(messageSelection.forwardMessageDialog, "opened", true)
            InboxBackEnd.setWritesFail(true)
            messageSelection.confirmForward(0)
            compare(messageSelection.forwardMessageStatus, "شروع انتقال پیام ناموفق بود.")
            verify(messageSelection.forwardMessageDialog.visible)
        }

        function test_forwardTheSelection_data() {
            return [
                { tag: "all sent", fail: false, status: "پیام\u200cها در صف انتقال قرار گرفتند.", selecting: false },
                { tag: "some not sent", fail: true, status: "برخی از پیام\u200cها برای انتقال آماده نشدند.", selecting: true }
            ]
        }

        function test_forwardTheSelection(data) {
            messageSelection.startSelection({ message_id: "m8" })
            messageSelection.toggleMessageSelection("m9")
            mouseClick(findChild(selectionBar, "selectionForward"))
            compare(messageSelection.forwardMessageId, "__multi__")
            const dialog = messageSelection.forwardMessageDialog
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "forwardConfirm").text, "انتقال پیام\u200cها")
            InboxBackEnd.setWritesFail(data.fail)
            mouseClick(findChild(dialog.contentItem, "forwardConfirm"))
            compare(messageSelection.forwardMessageStatus, data.status)
            compare(inboxPage.messageSelectMode, data.selecting)
            if (!data.fail) {
                const sent = commandsNamed("forward_message")
                compare(sent.map(function(c) { return c.messageId }), ["m8", "m9"])
                compare(sent[1].targetChatId, "u0ali")
                tryCompare(dialog, "visible", false)
                compare(inboxPage.calls.indexOf("refreshInbox") >= 0, true)
            } else {
                verify(dialog.visible)
                compare(inboxPage.selectedForwardMessageIds.length, 2)
            }
        }

        // One selected message is forwarded like a single one and selection mode stays.
        function test_selectionOfOneIsForwardedAlone() {
            messageSelection.startSelection({ message_id: "m10" })
            messageSelection.openForwardForSelection()
            compare(messageSelection.forwardMessageId, "m10")
            tryCompare(messageSelection.forwardMessageDialog, "opened", true)
            compare(findChild(messageSelection.forwardMessageDialog.contentItem, "forwardConfirm").text, "انتقال پیام")
            messageSelection.confirmForward(0)
            compare(commandsNamed("forward_message").length, 1)
            verify(inboxPage.messageSelectMode)
        }

        // The bar deletes for everyone, one command per message, and leaves selection mode.
        function test_barDeletesTheSelection() {
            messageSelection.startSelection({ message_id: "m11" })
            messageSelection.toggleMessageSelection("m12")
            mouseClick(findChild(selectionBar, "selectionDelete"))
            const sent = commandsNamed("message_action")
            compare(sent.map(function(c) { return c.action + ":" + c.messageId }).sort(), ["delete:m11", "delete:m12"])
            verify(!inboxPage.messageSelectMode)
            verify(!selectionBar.visible)
        }
    }
}
