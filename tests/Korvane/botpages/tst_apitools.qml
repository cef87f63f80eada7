import QtQuick
import QtTest
import Korvane

Item {
    BotWindowCase {
        id: t
        name: "ApiToolsPage"

        function initTestCase() {
            openWindow([Pages.ApiTools, Pages.ChatInfo])
            showPage(Pages.ApiTools)
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            useToken()
            tryCompare(calls, "pendingCustomMethod", "")
        }

        function letters(count) {
            let text = "a"
            while (text.length < count)
                text += "b"
            return text
        }

        function test_methodNames_data() {
            return [
                { tag: "64 letters", method: letters(64), sent: true },
                { tag: "65 letters", method: letters(65), sent: false },
                { tag: "leading digit", method: "1getMe", sent: false },
                { tag: "hyphen", method: "get-Me", sent: false },
                { tag: "inner blank", method: "get Me", sent: false },
                { tag: "Persian letters", method: "متد", sent: false },
                { tag: "surrounding blanks", method: "  getMe  ", sent: true },
            ]
        }

        function test_methodNames(data) {
            setText("customMethodField", data.method)
            setText("customPayloadArea", "")
            const before = BotApi.requestCount(data.method.trim())
            click("runCustomButton")
            if (data.sent) {
                tryCompare(calls, "pendingCustomMethod", "")
                compare(BotApi.requestCount(data.method.trim()), before + 1)
            } else {
                compare(item("customResult").text, "نام متد نامعتبر است. فقط حروف انگلیسی، عدد و زیرخط مجاز است و نام باید با حرف شروع شود.")
                verify(colourIs(item("customResult"), Theme.dangerText))
                expectToast("error", "نام متد API را بررسی کنید")
            }
        }

        function test_payloads_data() {
            return [
                { tag: "array", payload: "[]", result: "ساختار پارامترها باید یک شیء JSON باشد؛ برای مثال: { \"chat_id\": \"g0...\" }" },
                { tag: "null", payload: "null", result: "ساختار پارامترها باید یک شیء JSON باشد؛ برای مثال: { \"chat_id\": \"g0...\" }" },
                { tag: "number", payload: "5", result: "ساختار پارامترها باید یک شیء JSON باشد؛ برای مثال: { \"chat_id\": \"g0...\" }" },
                { tag: "unbalanced", payload: "{", result: "JSON نامعتبر است: " },
            ]
        }

        function test_payloads(data) {
            setText("customMethodField", "getChat")
            setText("customPayloadArea", data.payload)
            const before = BotApi.requestCount("getChat")
            click("runCustomButton")
            verify(item("customResult").text.indexOf(data.result) === 0, item("customResult").text)
            compare(calls.pendingCustomMethod, "")
            compare(BotApi.requestCount("getChat"), before)
        }

        function test_customGetMeStaysOnThisPage() {
            const connection = item("connectionResult")
            connection.text = "دست نخورده"
            setText("customMethodField", "getMe")
            setText("customPayloadArea", "")
            click("runCustomButton")
            verify(!item("runCustomButton").enabled)
            compare(item("statusLabel").text, "در حال اجرای getMe...")
            tryCompare(calls, "pendingCustomMethod", "")
            // The answer settles the badge: it does not stay on the running text.
            compare(item("statusLabel").text, " getMe")
            compare(item("statusText").text, "✓ بررسی اتصال ربات انجام شد")
            const answer = JSON.parse(item("customResult").text)
            compare(answer.status, "OK")
            compare(answer.data.bot.bot_id, "b0fake")
            verify(colourIs(item("customResult"), Theme.successText))
            compare(connection.text, "دست نخورده")
            compare(BotApi.lastRequest("getMe"), {})
        }

        function test_customCallWithPayload() {
            setText("customMethodField", "getChat")
            setText("customPayloadArea", "{\"chat_id\": \"g0customGroup\"}")
            click("runCustomButton")
            tryCompare(calls, "pendingCustomMethod", "")
            compare(BotApi.lastRequest("getChat").chat_id, "g0customGroup")
            verify(item("statusLabel").text.indexOf("در حال اجرای") < 0, item("statusLabel").text)
            // The chat information page is not touched.
            verify(item("chatInfoResult").text.indexOf("g0customGroup") < 0)
        }

        function test_payloadStandsClearOfTheFrame() {
            verifyTextClearOfFrame("customPayloadArea", "{\"chat_id\": \"g0abc\"}")
        }

        function test_scrolledPayloadCutAtFrame() {
            verifyScrolledTextCutAtFrame("customPayloadArea")
        }

        function test_payloadHintInWindowFace() {
            verifyHintInWindowFace("customPayloadArea", "{\"chat_id\": \"g0abc\"}")
        }

        function test_withoutTokenTheAnswerComesAtOnce() {
            setText("tokenField", "")
            setText("customMethodField", "getMe")
            setText("customPayloadArea", "")
            click("runCustomButton")
            compare(calls.pendingCustomMethod, "")
            verify(item("customResult").text.indexOf("NO_TOKEN") >= 0, item("customResult").text)
            verify(colourIs(item("customResult"), Theme.dangerText))
        }
    }
}
