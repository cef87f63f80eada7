import QtQuick
import QtTest
import Korvane

Item {
    SignalSpy {
        id: updatesSpy
        target: t.win ? BotSession.api : null
        signalName: "updatesReceived"
    }

    SignalSpy {
        id: observedSpy
        target: t.win ? BotSession.engine : null
        signalName: "updateObserved"
    }

    BotWindowCase {
        id: t
        name: "ChatIds"

        function initTestCase() {
            openWindow()
            useToken()
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            const fields = ["infoChatIdField", "sendChatIdField", "targetChatIdField", "fileChatIdField", "backupChatIdField"]
            for (let i = 0; i < fields.length; ++i)
                setText(fields[i], "")
            BotSession.engine.stop()
        }

        function fetch() {
            updatesSpy.clear()
            click("fetchUpdatesButton")
            verify(calls.loadingUpdates)
            tryCompare(calls, "loadingUpdates", false)
        }

        Component {
            id: measuredLine
            TextInput {}
        }

        // The chat id field's hint names the id forms by their first letters ("g0..."): in the
        // right-to-left hint each one reads from its letters to its dots, as typed, not with the
        // dots drawn before the letters.
        function test_idSamplesInTheHintReadAsTyped() {
            const field = item("infoChatIdField")
            const line = createTemporaryObject(measuredLine, field, { text: field.placeholderText, font: field.font })
            const samples = /[bgcu]0\.\.\./g
            let found = 0
            let match
            while ((match = samples.exec(line.text)) !== null) {
                ++found
                // Inside the letters and inside the dots.
                const letters = line.positionToRectangle(match.index + 1).x
                const dots = line.positionToRectangle(match.index + 3).x
                verify(dots > letters, match[0] + ": the dots at " + dots + ", the letters at " + letters)
            }
            compare(found, 3)
        }

        function test_aManualFetchFillsTheEmptyFields() {
            BotApi.addUpdate({ chat_id: "g0manualGroup", new_message: { text: "سلام", sender_id: "u0abc" } })
            BotApi.addUpdate({ update: { chat_id: "g0manualGroup" } })
            BotApi.addUpdate({ chat_id: "c0channel1" })
            setText("sendChatIdField", "g0typedByHand")
            fetch()
            const result = item("updatesResult")
            verify(result.text.indexOf(" chat_id شناسایی شد: g0manualGroup") === 0, result.text)
            verify(result.text.indexOf("شناسه\u200cهای دیگر: c0channel1") > 0, result.text)
            verify(result.text.indexOf("سایر شناسه\u200cهای پیداشده:\nc0channel1") > 0, result.text)
            compare(SelectedGroup.extractedChatId, "g0manualGroup")
            compare(item("infoChatIdField").text, "g0manualGroup")
            compare(item("backupChatIdField").text, "g0manualGroup")
            // A target the operator typed is kept.
            compare(item("sendChatIdField").text, "g0typedByHand")
            verify(item("copyExtractedButton").enabled)
        }

        function test_whileTheEngineRunsNothingIsFetched() {
            const engine = BotSession.engine
            // The last of the waiting updates: the engine hands an answer's updates out over several
            // turns, and the answer is all handed out once this one is.
            BotApi.addUpdate({ chat_id: "g0lastWaiting" })
            observedSpy.clear()
            engine.start()
            tryCompare(engine, "running", true)
            // The engine's first answered poll takes the waiting updates (a poll whose answer comes
            // after the engine's watchdog gave up on it takes nothing).
            tryVerify(function() {
                return !engine.polling && observedSpy.signalArguments.some(function(args) {
                    return args[0].chat_id === "g0lastWaiting"
                })
            }, 5000, "the waiting updates were not all handed out")
            // An id the live updates brought stays when the operator asks to extract from them.
            win.captureChatIdFromLiveUpdate({ chat_id: "g0liveGroup" })
            compare(SelectedGroup.extractedChatId, "g0liveGroup")
            click("fetchUpdatesButton")
            verify(!calls.loadingUpdates)
            verify(item("updatesResult").text.indexOf("ربات در حال دریافت رویدادهاست") === 0, item("updatesResult").text)
            compare(SelectedGroup.extractedChatId, "g0liveGroup")
            verify(item("copyExtractedButton").enabled)
            // Later polls of the engine leave the explanation alone.
            const polls = BotApi.requestCount("getUpdates")
            engine.pollNow()
            tryVerify(function() { return BotApi.requestCount("getUpdates") > polls && !engine.polling })
            verify(item("updatesResult").text.indexOf("ربات در حال دریافت رویدادهاست") === 0, item("updatesResult").text)
            engine.stop()
        }

        function test_aLiveUpdateFillsOnlyEmptyFields() {
            setText("targetChatIdField", "b0typedTarget")
            win.captureChatIdFromLiveUpdate({ chat_id: "b0private123" })
            compare(item("sendChatIdField").text, "b0private123")
            compare(item("targetChatIdField").text, "b0typedTarget")
            // A private id stays out of the group fields.
            compare(item("backupChatIdField").text, "")
            verify(item("updatesResult").text.indexOf("این شناسه خصوصی است") > 0)
        }

        function test_chatInformation() {
            setText("infoChatIdField", "  g0infoGroup  ")
            click("getChatButton")
            verify(calls.loadingGetChat)
            tryCompare(calls, "loadingGetChat", false)
            compare(BotApi.lastRequest("getChat").chat_id, "g0infoGroup")
            compare(item("chatInfoResult").text, " Fake group\n g0infoGroup")
            verify(colourIs(item("chatInfoResult"), Theme.successText))
            expectToast("success", "اطلاعات چت دریافت شد")
        }

        function test_chatInformationFailure() {
            setText("infoChatIdField", "g0infoGroup")
            BotApi.queueRefusal("getChat", "INVALID_INPUT")
            click("getChatButton")
            tryCompare(calls, "loadingGetChat", false)
            verify(item("chatInfoResult").text.indexOf(" دریافت اطلاعات چت ناموفق بود: ") === 0)
            verify(colourIs(item("chatInfoResult"), Theme.dangerText))
        }

        function test_userIdsAreNoChatIds() {
            win.applyExtractedChatId("u0someone")
            click("useExtractedButton")
            compare(item("infoChatIdField").text, "u0someone")
            verify(!item("getChatButton").enabled)
        }

        function test_copyTheFoundId() {
            win.applyExtractedChatId("g0copyMe1")
            click("copyExtractedButton")
            expectToast("success", "chat_id کپی شد")
            compare(item("statusLabel").text, " کپی شد")
        }
    }
}
