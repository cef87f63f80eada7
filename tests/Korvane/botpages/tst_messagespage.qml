import QtQuick
import QtTest
import Korvane

Item {
    SignalSpy {
        id: answers
        target: t.win ? BotSession.api : null
        signalName: "apiResponse"
    }

    BotWindowCase {
        id: t
        name: "MessagesPage"

        function initTestCase() {
            openWindow([Pages.Messages, Pages.Settings])
            showPage(Pages.Messages)
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            useToken()
        }

        function test_validTargets_data() {
            return [
                { tag: "five characters", id: "g0abc", valid: false },
                { tag: "six characters", id: "g0abcd", valid: true },
                { tag: "user with one letter", id: "u0a", valid: true },
                { tag: "capital G", id: "G0abcdef", valid: false },
                { tag: "private chat", id: "b0abcdef", valid: true },
            ]
        }

        function test_validTargets(data) {
            setText("sendChatIdField", data.id)
            setText("messageArea", "سلام")
            compare(item("sendMessageButton").enabled, data.valid)
        }

        function test_blankTextKeepsSendDisabled() {
            setText("sendChatIdField", "g0abcdef")
            setText("messageArea", "   ")
            verify(!item("sendMessageButton").enabled)
        }

        function test_counter_data() {
            return [
                { tag: "empty", text: "", shown: "۰ کاراکتر" },
                { tag: "supplementary emoji", text: "\ud83d\ude00", shown: "۲ کاراکتر" },
                { tag: "twelve", text: "سلام دنیا ۱۲", shown: "۱۲ کاراکتر" },
            ]
        }

        function test_counter(data) {
            setText("messageArea", data.text)
            compare(item("messageCounter").text, data.shown)
        }

        function test_sendText() {
            setText("sendChatIdField", "  g0sendGroup  ")
            setText("messageArea", "  سال 2024 https://a.example/2024  ")
            click("sendMessageButton")
            verify(calls.loadingSendMessage)
            tryCompare(calls, "loadingSendMessage", false)
            const sent = BotApi.lastRequest("sendMessage")
            compare(sent.chat_id, "g0sendGroup")
            compare(sent.text, "  سال ۲۰۲۴ https://a.example/2024  ")
            expectToast("success", "پیام با موفقیت ارسال شد")
            compare(item("statusLabel").text, " sendMessage")
            // The fields stay for the next send.
            compare(item("messageArea").text, "  سال 2024 https://a.example/2024  ")
        }

        function test_anotherSendersAnswerIsNotThePages() {
            setText("sendChatIdField", "g0sendGroup")
            setText("messageArea", "از صفحه")
            BotApi.holdNext("sendMessage")
            click("sendMessageButton")
            tryVerify(function() { return BotApi.heldCount() === 1 })
            // The moderation bot replies through the same client meanwhile.
            answers.clear()
            BotSession.handler.api.sendTextMessage("g0otherGroup", "پاسخ ربات")
            answers.wait(5000)
            verify(calls.loadingSendMessage)
            compare(toast.currentMessage, "")
            BotApi.releaseHeld()
            tryCompare(calls, "loadingSendMessage", false)
            expectToast("success", "پیام با موفقیت ارسال شد")
        }

        function test_withoutTokenTheFailureComesAtOnce() {
            setText("tokenField", "")
            setText("sendChatIdField", "g0sendGroup")
            setText("messageArea", "متن")
            click("sendMessageButton")
            verify(!calls.loadingSendMessage)
            verify(toast.currentMessage.indexOf("خطا در sendMessage: ") === 0, toast.currentMessage)
            compare(toast.currentType, "error")
        }

        function test_pollOptions_data() {
            return [
                { tag: "repeated option", options: "بله, خیر, بله", sent: ["بله", "خیر"] },
                { tag: "two commas", options: "بله,, خیر", sent: ["بله", "خیر"] },
                { tag: "digits", options: "گزینه 1, گزینه 2", sent: ["گزینه ۱", "گزینه ۲"] },
            ]
        }

        function test_pollOptions(data) {
            setText("pollChatIdField", "g0pollGroup")
            setText("pollQuestionField", "  کدام؟ ")
            setText("pollOptionsField", data.options)
            click("sendPollButton")
            tryCompare(calls, "loadingSendPoll", false)
            const sent = BotApi.lastRequest("sendPoll")
            compare(sent.question, "کدام؟")
            compare(sent.options, data.sent)
            expectToast("success", "نظرسنجی با موفقیت ارسال شد")
        }

        function test_persianCommaMakesOneOption() {
            setText("pollChatIdField", "g0pollGroup")
            setText("pollQuestionField", "کدام؟")
            setText("pollOptionsField", "بله، خیر")
            const before = BotApi.requestCount("sendPoll")
            click("sendPollButton")
            expectToast("warning", "برای نظرسنجی حداقل دو گزینه متفاوت وارد کنید.")
            compare(BotApi.requestCount("sendPoll"), before)
        }

        function test_deleteAndEdit() {
            setText("targetChatIdField", "g0editGroup")
            setText("messageIdField", " 42 ")
            verify(!item("editMessageButton").enabled)
            click("deleteMessageButton")
            tryCompare(calls, "loadingDeleteMessage", false)
            compare(BotApi.lastRequest("deleteMessage").message_id, "42")
            expectToast("success", "پیام با موفقیت حذف شد")
            setText("newTextArea", " متن تازه ")
            click("editMessageButton")
            tryCompare(calls, "loadingEditMessage", false)
            compare(BotApi.lastRequest("editMessageText").text, " متن تازه ")
            expectToast("success", "پیام با موفقیت ویرایش شد")
        }

        function test_serviceRefusal() {
            setText("targetChatIdField", "g0editGroup")
            setText("messageIdField", "7")
            BotApi.queueRefusal("deleteMessage", "INVALID_INPUT")
            click("deleteMessageButton")
            tryCompare(calls, "loadingDeleteMessage", false)
            verify(toast.currentMessage.indexOf("خطا در deleteMessage: ") === 0, toast.currentMessage)
        }
    }
}
