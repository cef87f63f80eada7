import QtQuick
import QtTest
import Korvane

Item {
    SignalSpy {
        id: answers
        target: t.win ? BotSession.api : null
        signalName: "apiResponseTracked"
    }

    // A text laid out as the page lays out a paragraph, each line in its own direction.
    Component {
        id: helpLine
        TextEdit { textFormat: TextEdit.PlainText; readOnly: true; width: 700 }
    }

    BotWindowCase {
        id: t
        name: "SettingsPage"

        function initTestCase() {
            openWindow([Pages.Settings])
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            showPage(Pages.Settings)
            clearToast()
            tryCompare(starter, "loadingGetMe", false)
        }

        // The help's commands read as they are typed in the group, left to right: the slash and
        // the command's name first, its argument after them, whatever the Persian around them.
        function test_helpCommandsReadAsTyped_data() {
            return [
                { tag: "set name", command: "/setname", argument: "علی" },
                { tag: "set username", command: "/setusername", argument: "ali_2024" },
            ]
        }

        function test_helpCommandsReadAsTyped(data) {
            const note = item("settingsHelpNote")
            const laidOut = createTemporaryObject(helpLine, t, { text: note.text, font: note.font })
            const at = note.text.indexOf(data.command)
            verify(at >= 0, note.text)
            // Positions inside each word, away from the ends where the directions meet.
            const name = laidOut.positionToRectangle(at + 2).x
            const argument = laidOut.positionToRectangle(note.text.indexOf(data.argument, at) + 1).x
            verify(name < argument, "name at " + name + ", argument at " + argument)
        }

        // The autostart note's folder and option read as they are typed, left to right.
        function test_autorunNoteReadsAsTyped_data() {
            return [
                { tag: "folder", first: "~/", after: "autostart" },
                { tag: "option", first: "--", after: "hidden" },
            ]
        }

        function test_autorunNoteReadsAsTyped(data) {
            const note = item("autorunPlatformNote")
            const laidOut = createTemporaryObject(helpLine, t, { text: note.text, font: note.font, width: 2000 })
            const at = note.text.indexOf(data.first)
            verify(at >= 0, note.text)
            // Inside the first two characters and inside the word after them, away from the run's
            // ends, where the directions meet.
            const first = laidOut.positionToRectangle(at + 1).x
            const after = laidOut.positionToRectangle(note.text.indexOf(data.after, at) + 1).x
            verify(first < after, data.first + " at " + first + ", " + data.after + " at " + after)
        }

        // The item that draws a word of a note: the note itself while it is one text, else the
        // text of its own that holds the word.
        function drawnIn(root, word) {
            for (let i = 0; i < root.children.length; ++i) {
                const inner = drawnIn(root.children[i], word)
                if (inner)
                    return inner
            }
            return root.lineCount !== undefined && String(root.text).indexOf(word) >= 0 ? root : null
        }

        // At every width the note takes, its folder and its option each stand whole on one line:
        // the note breaks its lines at its blanks, never after a hyphen or a slash inside them.
        function test_autorunNoteKeepsItsWordsWhole_data() {
            return [
                { tag: "option", word: "--start-hidden" },
                { tag: "folder", word: "~/.config/autostart" },
            ]
        }

        function test_autorunNoteKeepsItsWordsWhole(data) {
            const note = item("autorunPlatformNote")
            verify(note.visible)
            const width = win.width
            for (let w = 1000; w <= 1900; w += 4) {
                win.width = w
                verify(Frames.rendered(win.contentItem), "frames at " + w)
                const drawn = drawnIn(note, data.word)
                verify(drawn !== null, "nothing draws " + data.word)
                // The drawing text laid out again, to see the lines its characters fall on.
                const laidOut = createTemporaryObject(helpLine, t, { text: drawn.text, font: drawn.font,
                                                                     width: drawn.width, wrapMode: drawn.wrapMode })
                const at = drawn.text.indexOf(data.word)
                const line = laidOut.positionToRectangle(at).y
                for (let c = 1; c < data.word.length; ++c)
                    compare(laidOut.positionToRectangle(at + c).y, line,
                            data.word + " broken after " + data.word.substring(0, c) + " in a note " + note.width + " wide")
                // And it reads as typed, left to right, from inside its first characters to
                // inside its last ones.
                const first = laidOut.positionToRectangle(at + 1).x
                const last = laidOut.positionToRectangle(at + data.word.length - 2).x
                verify(first < last, data.word + " reads from " + first + " to " + last + " in a note " + note.width + " wide")
                laidOut.destroy()
                const place = drawn.mapToItem(note, 0, 0, drawn.width, drawn.height)
                verify(place.x >= -0.5 && place.x + place.width <= note.width + 0.5,
                       data.word + " out of a note " + note.width + " wide")
            }
            win.width = width
        }

        function test_tokenFormat_data() {
            const letters = "abcdefghijklmnopqrstuvwxyzABCD"
            return [
                { tag: "29 characters", token: letters.substring(0, 29), valid: false },
                { tag: "30 characters", token: letters, valid: true },
                { tag: "colon, dash and underscore", token: "123456:ABC-def_ghijklmnopqrstuvwx", valid: true },
                { tag: "full stop", token: letters + ".", valid: false },
                { tag: "plus sign", token: letters + "+", valid: false },
                { tag: "surrounded by blanks", token: "  " + letters + "  ", valid: true },
            ]
        }

        function test_tokenFormat(data) {
            setText("tokenField", data.token)
            const line = item("tokenFormatLine")
            verify(line.shown)
            compare(line.text.indexOf(data.valid ? "معتبر است" : "نامعتبر") >= 0, true)
            verify(colourIs(line, data.valid ? Theme.successText : Theme.dangerText))
            compare(item("testConnectionButton").enabled, data.valid)
            // The client always holds the trimmed token.
            compare(BotSession.api.botToken, data.token.trim())
        }

        // Typing, pasting or clearing a token leaves the test button where it was: the format
        // line keeps its room whether it shows and whichever verdict it shows.
        function test_tokenFormatLineMovesNothing() {
            const letters = "abcdefghijklmnopqrstuvwxyzABCD"
            const button = item("testConnectionButton")
            const field = item("tokenField")
            setText("tokenField", "")
            verify(Frames.rendered(win.contentItem))
            const gap = button.mapToItem(field, 0, 0).y
            for (const token of ["a", letters, letters.substring(0, 29), letters + letters, ""]) {
                setText("tokenField", token)
                verify(Frames.rendered(win.contentItem))
                compare(button.mapToItem(field, 0, 0).y, gap, "token \"" + token + "\"")
                compare(item("tokenFormatLine").shown, token !== "")
            }
        }

        function test_connectionTestVerifiesTheToken() {
            useToken()
            const before = BotApi.requestCount("getMe")
            click("testConnectionButton")
            // A second click while the check runs falls into it.
            item("testConnectionButton").clicked()
            tryCompare(starter, "loadingGetMe", false)
            compare(BotApi.requestCount("getMe"), before + 1)
            compare(item("connectionResult").text, " توکن معتبر است: Fake bot")
            verify(colourIs(item("connectionResult"), Theme.successText))
            compare(starter.verifiedBotToken, BotApi.token)
            expectToast("success", "اتصال موفق: Fake bot")
        }

        // Enter in the token field runs the check as the test button does, Return and the
        // keypad's Enter alike; with a token the button would refuse, Enter sends nothing.
        function test_enterInTheTokenFieldTestsIt_data() {
            return [
                { tag: "return", key: Qt.Key_Return, valid: true },
                { tag: "keypad enter", key: Qt.Key_Enter, valid: true },
                { tag: "invalid token", key: Qt.Key_Return, valid: false },
            ]
        }

        function test_enterInTheTokenFieldTestsIt(data) {
            const field = item("tokenField")
            setText("tokenField", data.valid ? BotApi.token : "short")
            const before = BotApi.requestCount("getMe")
            field.forceActiveFocus()
            tryCompare(field, "activeFocus", true)
            keyClick(data.key)
            if (data.valid) {
                tryVerify(function() { return BotApi.requestCount("getMe") === before + 1 })
                tryCompare(starter, "loadingGetMe", false)
                compare(item("connectionResult").text, " توکن معتبر است: Fake bot")
                compare(starter.verifiedBotToken, BotApi.token)
            } else {
                verify(!starter.loadingGetMe)
                compare(BotApi.requestCount("getMe"), before)
            }
            compare(BotApi.requestCount("getMe"), before + (data.valid ? 1 : 0))
        }

        function test_botNameFallsBack_data() {
            return [
                { tag: "username without a title", bot: { bot_id: "b0x1", bot_title: "", username: "name_bot" }, name: "name_bot" },
                { tag: "id only", bot: { bot_id: "b0x2" }, name: "b0x2" },
            ]
        }

        function test_botNameFallsBack(data) {
            useToken()
            BotApi.queueBody("getMe", { status: "OK", data: { bot: data.bot } })
            click("testConnectionButton")
            tryCompare(starter, "loadingGetMe", false)
            compare(item("connectionResult").text, " توکن معتبر است: " + data.name)
        }

        function test_answerWithoutBotIsRefused() {
            useToken()
            BotApi.queueBody("getMe", { status: "OK", data: {} })
            click("testConnectionButton")
            tryCompare(starter, "loadingGetMe", false)
            compare(item("connectionResult").text, " پاسخ getMe فاقد اطلاعات معتبر ربات است")
            verify(colourIs(item("connectionResult"), Theme.dangerText))
            compare(starter.verifiedBotToken, "")
            expectToast("error", "تأیید توکن ناموفق بود: پاسخ getMe فاقد اطلاعات معتبر ربات است")
        }

        function test_editDuringTheCheckAbandonsIt() {
            useToken()
            BotApi.holdNext("getMe")
            click("testConnectionButton")
            verify(starter.loadingGetMe)
            tryVerify(function() { return BotApi.heldCount() === 1 })
            // The new token cancels the request; its answer no longer matches.
            answers.clear()
            setText("tokenField", BotApi.token + "x")
            verify(!starter.loadingGetMe)
            compare(starter.pendingGetMeRequestId, "")
            BotApi.releaseHeld()
            tryCompare(answers, "count", 1)
            compare(item("connectionResult").text, "در حال ارسال درخواست و انتظار برای پاسخ سرویس...")
            compare(starter.verifiedBotToken, "")
        }

        function test_tokenIsStoredProtected() {
            useToken()
            win.flushSettings()
            const stored = RememberedValues.stored("lastBotToken")
            verify(stored.startsWith("dpapi:v1:"), stored)
            compare(DB.decryptToken(stored), BotApi.token)
        }

        function test_clearingForgetsEverySetting() {
            useToken()
            win.saveSettingDebounced("lastSendChatId", "g0queued")
            RememberedValues.write("lastFileChatId", "g0stored")
            click("clearSettingsButton")
            const confirm = item("confirmDialog")
            tryCompare(confirm, "opened", true)
            compare(confirm.messageText.split("\n").length, 2)
            confirm._confirmed()
            compare(item("tokenField").text, "")
            expectToast("warning", "تنظیمات پاک شد")
            win.flushSettings()
            const keys = ["lastBotToken", "lastAdminChatId", "lastMembersChatId", "lastSendChatId",
                          "lastHistoryChatId", "lastFileChatId", "lastBackupChatId"]
            for (let i = 0; i < keys.length; ++i)
                compare(RememberedValues.stored(keys[i]), "", keys[i])
        }

        function test_switchesFollowTheStartupManager() {
            // The test's start-up has no notification area.
            verify(!StartupManager.trayAvailable)
            compare(item("autoStartSwitch").enabled, StartupManager.supported)
            compare(item("autoStartSwitch").checked, StartupManager.autoStartEnabled)
            verify(!item("startHiddenSwitch").enabled)
            verify(!item("minimizeToTraySwitch").enabled)
            compare(item("autorunUnsupportedWarning").visible, !StartupManager.supported)
            compare(item("trayUnavailableWarning").visible, StartupManager.supported)
        }

        // The start at logon's answer begins with the program's name and reads right to left all
        // the same: the name at the line's right end, where the sentence begins.
        function test_autorunAnswerReadsRightToLeft() {
            if (!StartupManager.supported)
                skip("no start at logon on this desktop")
            const control = item("autoStartSwitch")
            const wasOn = control.checked
            if (wasOn) {
                mouseClick(control)
                tryCompare(control, "checked", false)
            }
            mouseClick(control)
            tryCompare(control, "checked", true)
            const line = item("startupStatusLine")
            tryVerify(function() { return line.visible && StartupManager.statusMessage.indexOf("Velmora") === 0 })
            const laidOut = createTemporaryObject(helpLine, t, { text: line.text, font: line.font })
            const nameAt = laidOut.positionToRectangle(line.text.indexOf("V") + 1).x
            verify(nameAt > laidOut.width / 2, "the name at " + nameAt + " of " + laidOut.width)
            if (!wasOn) {
                mouseClick(control)
                tryCompare(control, "checked", false)
            }
        }

        // Away from Windows the rows keep their names, and a line says what the start at logon
        // is on this desktop.
        function test_autorunSaysWhatItIsHere() {
            const note = item("autorunPlatformNote")
            compare(note.visible, StartupManager.supported && Qt.platform.os !== "windows")
            if (Qt.platform.os === "linux") {
                verify(note.visible)
                verify(note.text.indexOf("~/.config/autostart") >= 0, note.text)
                verify(note.text.indexOf("Velmora.desktop") >= 0, note.text)
            }
        }

        function test_aboutAndAccount() {
            verify(item("aboutVersion").text.indexOf("نسخه: ") === 0)
            compare(item("settingsUsername").text, "نام کاربری: " + Auth.username)
            verify(item("settingsLastLogin").text.indexOf("آخرین ورود: ") === 0)
            verify(item("settingsLastLogin").text.indexOf("ثبت نشده") < 0)
        }

        function test_recoveryCodeDialog_data() {
            return [
                { tag: "11 characters", code: "abcdefghijk", password: "", accepted: false, error: "کد بازیابی باید بین ۱۲ تا ۱۲۸ نویسه باشد." },
                { tag: "wrong password", code: "abcdefghijkl", password: "wrong", accepted: false, error: "رمز عبور فعلی صحیح نیست." },
                { tag: "12 characters in blanks", code: "  abcdefghijkl  ", password: "", accepted: true, error: "" },
            ]
        }

        function test_recoveryCodeDialog(data) {
            click("recoveryCodeButton")
            const dialog = item("recoveryCodeDialog")
            tryCompare(dialog, "opened", true)
            compare(item("recoveryNewCode").text, "")
            compare(item("recoveryCodeError").text, "")
            compare(item("recoveryNewCode").maximumLength, 128)
            setText("recoveryCurrentPassword", data.password === "" ? TestSupport.password : data.password)
            setText("recoveryNewCode", data.code)
            click("recoverySaveButton")
            if (data.accepted) {
                tryCompare(dialog, "visible", false)
            } else {
                compare(item("recoveryCodeError").text, data.error)
                verify(dialog.visible)
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function test_usernameDialog() {
            click("usernameChangeButton")
            const dialog = item("usernameChangeDialog")
            tryCompare(dialog, "opened", true)
            compare(item("usernameNewValue").text, Auth.username)
            setText("usernameCurrentPassword", TestSupport.password)
            click("usernameSaveButton")
            compare(item("usernameDialogError").text, "نام کاربری جدید با نام فعلی یکسان است.")
            setText("usernameNewValue", "user_name-1")
            click("usernameSaveButton")
            tryCompare(dialog, "visible", false)
            compare(item("settingsUsername").text, "نام کاربری: user_name-1")
            // Reopening clears what was typed and shows the new name.
            click("usernameChangeButton")
            tryCompare(dialog, "opened", true)
            compare(item("usernameCurrentPassword").text, "")
            compare(item("usernameNewValue").text, "user_name-1")
            dialog.close()
        }
    }
}
