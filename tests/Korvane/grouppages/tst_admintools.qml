import QtQuick
import QtQuick.Controls
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

// The tool cards of the group settings page and their dialogs: auto-responses, custom
// commands, required channels, the audit log, scheduled messages with their Jalali date,
// giveaways and quizzes announced through the real bot client, and the commands help.
WindowFixture {
    id: testCase
    name: "AdminTools"

    function initTestCase() {
        openWindow()
        win.showPage(Pages.Admin)
    }

    function cleanupTestCase() {
        closeWindow()
    }

    function openDialog(buttonName, dialog) {
        press(item(buttonName))
        tryVerify(function() { return dialog.opened })
    }

    function test_autoResponsesAddAndDelete() {
        const id = "g0autoresp1"
        loadGroup(id)
        const dialog = item("autoRespDialog")
        openDialog("addAutoRespButton", dialog)
        const trigger = inside(dialog.contentItem, "autoRespTrigger")
        const response = inside(dialog.contentItem, "autoRespResponse")
        trigger.text = "  قیمت  "
        dialog.accept()
        tryVerify(function() { return !dialog.visible })
        compare(count("SELECT id FROM auto_responses WHERE group_chat_id = ?", [id]), 0, "an empty reply stores nothing")
        openDialog("addAutoRespButton", dialog)
        compare(trigger.text, "  قیمت  ", "the typed keyword stays")
        response.text = " از ۲۹۹ هزار تومان "
        inside(dialog.contentItem, "autoRespExact").checked = true
        dialog.accept()
        expectToast("success", "پاسخ خودکار اضافه شد")
        const rows = GroupTest.rows("SELECT * FROM auto_responses WHERE group_chat_id = ?", [id])
        compare(rows.length, 1)
        compare(rows[0].trigger_word, "قیمت")
        compare(rows[0].response, "از ۲۹۹ هزار تومان")
        compare(rows[0].is_exact, 1)
        compare(admin().autoRespModel.count, 1)
        compare(trigger.text, "")
        verify(!inside(dialog.contentItem, "autoRespExact").checked)
        const list = item("autoRespList")
        tryCompare(list, "count", 1)
        tryVerify(function() { return list.itemAtIndex(0) !== null })
        compare(list.itemAtIndex(0).pillText, "دقیق")
        compare(list.itemAtIndex(0).heading, " قیمت")
    }

    function test_customCommandNames_data() {
        return [
            { tag: "blanks and slash", typed: "  /Instagram ", stored: "Instagram" },
            { tag: "two slashes keep one", typed: "//link", stored: "/link" },
            { tag: "inner space", typed: "my cmd", stored: "my cmd" },
        ]
    }

    function test_customCommandNames(data) {
        const id = "g0customcmd"
        loadGroup(id)
        verify(GroupTest.exec("DELETE FROM custom_commands WHERE group_chat_id = ?", [id]))
        const dialog = item("customCmdDialog")
        openDialog("addCustomCmdButton", dialog)
        inside(dialog.contentItem, "customCmdName").text = data.typed
        inside(dialog.contentItem, "customCmdResponse").text = "https://example.org"
        inside(dialog.contentItem, "customCmdAdminOnly").checked = true
        dialog.accept()
        expectToast("success", "دستور سفارشی اضافه شد")
        const rows = GroupTest.rows("SELECT * FROM custom_commands WHERE group_chat_id = ?", [id])
        compare(rows.length, 1)
        compare(rows[0].command, data.stored)
        compare(rows[0].admin_only, 1)
        compare(admin().customCmdModel.count, 1)
        compare(admin().customCmdModel.get(0).command, data.stored)
    }

    // The command's name is typed in the fixed-width face; its Persian hint stands in the
    // window's face.
    function test_customCommandNameFaces() {
        loadGroup("g0customcmdface")
        const dialog = item("customCmdDialog")
        openDialog("addCustomCmdButton", dialog)
        const name = inside(dialog.contentItem, "customCmdName")
        name.text = ""
        compare(name.font.family, Theme.fontFamily)
        name.forceActiveFocus()
        tryVerify(function() { return name.activeFocus })
        keyClick(Qt.Key_I)
        compare(name.text, "i")
        compare(name.font.family, Theme.logFontFamily)
        name.text = ""
        dialog.reject()
        tryVerify(function() { return !dialog.visible })
    }

    function test_requiredChannels() {
        const id = "g0forcejoin"
        loadGroup(id)
        const field = item("newChannelIdField")
        const add = item("addChannelButton")
        field.text = "c0abc"
        verify(!add.enabled, "five characters are too few")
        field.text = "u0channel1"
        verify(!add.enabled)
        field.text = " b0private1 "
        verify(add.enabled, "a private chat id is accepted")
        field.text = " c0channel1 "
        press(add)
        expectToast("success", "کانال اضافه شد")
        compare(field.text, "")
        field.text = "c0channel2"
        item("newChannelTitleField").text = " کانال دوم "
        press(add)
        field.text = "c0channel1"
        item("newChannelTitleField").text = "تازه"
        press(add)
        const rows = GroupTest.rows("SELECT * FROM required_channels WHERE group_chat_id = ? ORDER BY created_at, id", [id])
        compare(rows.length, 2)
        compare(admin().requiredChannelsModel.count, 2)
        compare(admin().requiredChannelsModel.get(1).channel_chat_id, "c0channel1", "a re-added channel moves to the end")
        compare(admin().requiredChannelsModel.get(1).channel_title, "تازه")
        compare(admin().requiredChannelsModel.get(0).channel_title, "کانال دوم")
    }

    // The channel id field's Persian placeholder stands in the window's face; the ids typed in
    // it are monospace, and Persian typed there is still drawn joined, as the program's font
    // draws it, not letter by letter.
    function test_channelIdFieldJoinsPersian() {
        loadGroup("g0monospace")
        const field = item("newChannelIdField")
        field.text = ""
        compare(field.font.family, Theme.fontFamily)
        field.text = "c0channel1"
        compare(field.font.family, Theme.logFontFamily)
        const metrics = createTemporaryQmlObject("import QtQuick; TextMetrics {}", testCase)
        function advance(font, text) {
            metrics.font = font
            metrics.text = text
            return metrics.advanceWidth
        }
        const program = Qt.font({ family: Theme.fontFamily, pixelSize: field.font.pixelSize })
        compare(advance(field.font, "کانال"), advance(program, "کانال"))
        compare(advance(field.font, "iiii0"), advance(field.font, "MMMMg"))
        field.text = ""
    }

    // The custom commands' hint shows the example command as it is typed, its slash first (at
    // the left), whatever the Persian around it.
    function test_customCommandsHintReadsAsTyped() {
        const hint = item("customCommandsHint")
        const laidOut = createTemporaryQmlObject("import QtQuick; TextEdit { textFormat: TextEdit.PlainText; readOnly: true; width: 700 }",
                                                 testCase)
        laidOut.font = hint.font
        laidOut.text = hint.text
        const at = hint.text.indexOf("/instagram")
        verify(at >= 0, hint.text)
        // Just after the slash, and inside the name: positions away from the run's two ends,
        // where the directions meet.
        const slash = laidOut.positionToRectangle(at + 1).x
        const name = laidOut.positionToRectangle(at + 3).x
        verify(slash < name, "slash at " + slash + ", name at " + name)
    }

    function test_auditLogRefreshAndClear() {
        const id = "g0auditlog1"
        loadGroup(id)
        const clear = item("clearAuditButton")
        verify(!clear.enabled, "nothing to clear")
        for (let i = 0; i < 3; ++i)
            verify(DB.addAuditLog(id, i === 0 ? "ban" : "odd_action", "u0x", i === 1 ? "" : "Ali", "d" + i, "app") > 0)
        verify(DB.addAuditLog("g0otheraudit", "warn", "u0y", "Sara", "", "app") > 0)
        compare(admin().auditModel.count, 0, "rows written meanwhile show only after a refresh")
        press(item("refreshAuditButton"))
        compare(admin().auditModel.count, 3)
        press(clear)
        // The log would go: Cancel has the keys, and Enter at once keeps it.
        const confirm = item("confirmDialog")
        tryCompare(confirm, "opened", true)
        tryCompare(inside(confirm.contentItem, "confirmCancelButton"), "activeFocus", true)
        keyClick(Qt.Key_Return)
        tryCompare(confirm, "visible", false)
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 3)
        press(clear)
        confirmPending()
        expectToast("warning", "لاگ پاک شد")
        compare(admin().auditModel.count, 0)
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", [id]), 0)
        compare(count("SELECT id FROM audit_log WHERE chat_id = ?", ["g0otheraudit"]), 1, "only the loaded group is cleared")
        verify(!clear.enabled)
    }

    function test_scheduledDialogDays() {
        const dialog = item("scheduledDialog")
        dialog.schedYearSpin.value = 1403
        dialog.schedMonthCombo.currentIndex = 11
        compare(dialog.schedDaySpin.to, 30, "Esfand of a leap year")
        dialog.schedYearSpin.value = 1404
        compare(dialog.schedDaySpin.to, 29)
        dialog.schedMonthCombo.currentIndex = 0
        compare(dialog.schedDaySpin.to, 31)
        dialog.schedMonthCombo.currentIndex = 6
        compare(dialog.schedDaySpin.to, 30)
        const today = JalaliCalendar.todayJalaliParts()
        compare(dialog.schedDaySpin.value, Math.min(Number(today[2]), 30), "the day is set again")
    }

    function test_scheduledMessageRoundTripsItsJalaliDate() {
        const id = "g0schedule1"
        loadGroup(id)
        const dialog = item("scheduledDialog")
        openDialog("addScheduledButton", dialog)
        const today = JalaliCalendar.todayJalaliParts()
        const year = Number(today[0]) + 1
        dialog.schedYearSpin.value = year
        dialog.schedMonthCombo.currentIndex = 6
        dialog.schedDaySpin.value = 15
        dialog.schedHourSpin.value = 9
        dialog.schedMinuteSpin.value = 5
        dialog.scheduledRecurringCombo.currentIndex = 2
        compare(inside(dialog.contentItem, "schedulePreview").text, year + "/07/15 — 09:05")
        const save = inside(dialog.contentItem, "scheduledSaveButton")
        press(save)
        expectToast("warning", "متن پیام الزامی است")
        verify(dialog.opened)
        dialog.scheduledTextField.text = "  صبح بخیر  "
        press(save)
        tryVerify(function() { return !dialog.visible })
        const expected = JalaliCalendar.toUnixTimestamp(year, 7, 15, 9, 5)
        const rows = GroupTest.rows("SELECT * FROM scheduled_messages WHERE chat_id = ?", [id])
        compare(rows.length, 1)
        compare(Number(rows[0].scheduled_at), expected)
        compare(rows[0].text, "صبح بخیر")
        compare(rows[0].label, "بدون عنوان")
        compare(rows[0].recurring_type, "weekly")
        const parts = JalaliCalendar.toJalaliParts(expected)
        compare([Number(parts[0]), Number(parts[1]), Number(parts[2]), Number(parts[3]), Number(parts[4])], [year, 7, 15, 9, 5])
        expectToast("success", " پیام برای " + JalaliCalendar.formatJalali(expected) + " زمان\u200cبندی شد")
        compare(admin().scheduledModel.count, 1)
        // The next opening keeps date, time and type and starts with empty texts.
        openDialog("addScheduledButton", dialog)
        compare(dialog.schedDaySpin.value, 15)
        compare(dialog.scheduledRecurringCombo.currentIndex, 2)
        compare(dialog.scheduledTextField.text, "")
        // A moment in the past is refused.
        dialog.schedYearSpin.value = 1400
        dialog.scheduledTextField.text = "دیر"
        press(inside(dialog.contentItem, "scheduledSaveButton"))
        expectToast("warning", "زمان باید در آینده باشد")
        dialog.close()
        compare(count("SELECT id FROM scheduled_messages WHERE chat_id = ?", [id]), 1)
    }

    // Every line of an active giveaway or quiz, the time left among them, stands inside its box.
    function verifyWithinItsBox(box) {
        verify(Frames.rendered(box))
        for (const name of ["activeTitle", "activeRemaining", "activeMiddle", "activeFooter", "activeCancelButton"]) {
            const part = inside(box, name)
            const spot = part.mapToItem(box, 0, 0)
            verify(spot.x >= -0.5 && spot.y >= -0.5 && spot.x + part.width <= box.width + 0.5
                   && spot.y + part.height <= box.height + 0.5,
                   name + " at " + spot.x + "," + spot.y + " size " + part.width + "x" + part.height
                   + " in " + box.width + "x" + box.height)
        }
        // The time left is never cut: its label is as wide as its text.
        const left = inside(box, "activeRemaining")
        verify(left.text !== "")
        verify(left.width >= left.implicitWidth - 0.5, "time left " + left.width + " wide for " + left.implicitWidth)
    }

    function test_giveawayIsStoredAndAnnounced() {
        const id = "g0giveaway1"
        loadGroup(id)
        GroupTest.clearBotRequests()
        const dialog = item("giveawayDialog")
        openDialog("createGiveawayButton", dialog)
        inside(dialog.contentItem, "giveawayTitleField").text = "   "
        press(inside(dialog.contentItem, "giveawayCreateButton"))
        expectToast("warning", "عنوان الزامی است")
        inside(dialog.contentItem, "giveawayTitleField").text = " جشن "
        inside(dialog.contentItem, "giveawayPrizeField").text = " کارت هدیه "
        dialog.giveawayDurationSpin.value = 90
        dialog.giveawayWinnersSpin.value = 2
        press(inside(dialog.contentItem, "giveawayCreateButton"))
        tryVerify(function() { return !dialog.visible })
        const rows = GroupTest.rows("SELECT * FROM giveaways WHERE chat_id = ?", [id])
        compare(rows.length, 1)
        compare(rows[0].title, "جشن")
        compare(rows[0].prize, "کارت هدیه")
        compare(rows[0].winner_count, 2)
        compare(rows[0].status, "active")
        verify(item("activeGiveawayBox").visible)
        verifyWithinItsBox(item("activeGiveawayBox"))
        // Scrolled to the box, for the picture.
        let view = item("activeGiveawayBox").parent
        while (view && view.contentY === undefined)
            view = view.parent
        if (view) {
            view.contentY = Math.max(0, item("activeGiveawayBox").mapToItem(view.contentItem, 0, 0).y - 40)
            screenshot("admin-active-giveaway")
        }
        verify(!item("createGiveawayButton").enabled, "one active giveaway at a time")
        // A join in the group shows in the card's count at once.
        const giveawayId = Number(rows[0].id)
        compare(item("activeGiveawayBox").footerText, " شرکت‌کنندگان: 0 نفر")
        verify(DB.joinGiveaway(giveawayId, "u0joiner1", "Joiner").success)
        BotSession.handler.giveawayJoined(giveawayId, id)
        compare(item("activeGiveawayBox").footerText, " شرکت‌کنندگان: 1 نفر")
        tryVerify(function() { return GroupTest.botRequestCount("sendMessage") === 1 }, 5000)
        const sent = GroupTest.botRequests("sendMessage")[0]
        compare(sent.chat_id, id)
        verify(sent.text.indexOf("⏱ مدت: ۱ ساعت و ۳۰ دقیقه") >= 0, sent.text)
        verify(sent.text.indexOf("`/join`") >= 0)
        verify(sent.text.indexOf(" تعداد برنده: ۲") >= 0)
        // Cancelling hides the box.
        press(inside(item("activeGiveawayBox"), "activeCancelButton"))
        expectToast("warning", "قرعه\u200cکشی لغو شد")
        verify(!item("activeGiveawayBox").visible)
        compare(GroupTest.rows("SELECT status FROM giveaways WHERE chat_id = ?", [id])[0].status, "cancelled")
    }

    function test_quizInFirstModeStoresOneWinnerAndHidesTheAnswer() {
        const id = "g0quizfirst"
        loadGroup(id)
        GroupTest.clearBotRequests()
        const dialog = item("quizDialog")
        openDialog("createQuizButton", dialog)
        inside(dialog.contentItem, "quizTitleField").text = "علمی"
        inside(dialog.contentItem, "quizQuestionField").text = "پایتخت ایران؟"
        inside(dialog.contentItem, "quizAnswerField").text = " تهران "
        dialog.quizWinnerCountSpin.value = 7
        dialog.quizXpSpin.value = 0
        inside(dialog.contentItem, "quizSelectionCombo").currentIndex = 0
        press(inside(dialog.contentItem, "quizStartButton"))
        tryVerify(function() { return !dialog.visible })
        const rows = GroupTest.rows("SELECT * FROM quizzes WHERE chat_id = ?", [id])
        compare(rows.length, 1)
        compare(rows[0].answer, "تهران")
        compare(rows[0].selection_mode, "first")
        compare(rows[0].winner_count, 1)
        compare(rows[0].xp_reward, 0)
        verify(item("activeQuizBox").visible)
        verifyWithinItsBox(item("activeQuizBox"))
        tryVerify(function() { return GroupTest.botRequestCount("sendMessage") === 1 }, 5000)
        const text = GroupTest.botRequests("sendMessage")[0].text
        verify(text.indexOf("تهران") < 0, "the answer is never announced")
        verify(text.indexOf("اولین جواب درست") >= 0)
        verify(text.indexOf("XP") < 0, "no XP line for 0 XP")
        verify(text.indexOf("جایزه") < 0, "no prize line without a prize")
    }

    // The tool dialogs driven from the keyboard alone: the first field has the keys at opening,
    // Tab goes on, and Enter (Ctrl+Enter in a multi-line field) does what the dialog's own
    // button does, its refusals included.
    // The quiz's XP box shows its largest value whole, its caption in line with the prize's; its
    // body, taller than the dialog, scrolls with its bar in sight.
    function test_quizDialogFitsItsParts() {
        loadGroup("g0quizparts")
        const dialog = item("quizDialog")
        openDialog("createQuizButton", dialog)
        const xp = inside(dialog.contentItem, "quizXp")
        const box = dialog.quizXpSpin
        const widest = createTemporaryQmlObject("import QtQuick; TextMetrics {}", testCase)
        widest.font = box.font
        widest.text = box.textFromValue(box.to, box.locale)
        verify(box.contentItem.width >= widest.advanceWidth, box.contentItem.width + " for " + widest.advanceWidth)
        const caption = xp.children[0]
        compare(caption.text, "XP")
        const prize = inside(dialog.contentItem, "quizPrizeField").parent.children[0]
        compare(caption.mapToItem(dialog.contentItem, 0, 0).y, prize.mapToItem(dialog.contentItem, 0, 0).y)

        const bar = dialog.contentItem.ScrollBar.vertical
        verify(dialog.contentItem.contentHeight > dialog.contentItem.height, "the body scrolls")
        tryVerify(function() { return bar.visible && bar.contentItem.opacity > 0.2 }, 5000, "the bar shows at rest")
        dialog.close()
        tryVerify(function() { return !dialog.visible })
    }

    function test_toolDialogsFromTheKeyboard_data() {
        const ctrlEnter = [Qt.Key_Return, Qt.ControlModifier]
        const nextYear = String(Number(JalaliCalendar.todayJalaliParts()[0]) + 1)
        return [
            { tag: "giveaway without a prize", group: "g0kbgive1", dialog: "giveawayDialog", opener: "createGiveawayButton",
              first: "giveawayTitleField", keys: ["Cup", Qt.Key_Return], toast: ["warning", "جایزه الزامی است"] },
            { tag: "giveaway", group: "g0kbgive2", dialog: "giveawayDialog", opener: "createGiveawayButton",
              first: "giveawayTitleField", keys: ["Cup", Qt.Key_Tab, "Card", Qt.Key_Return],
              stored: ["SELECT title || '/' || prize AS v FROM giveaways WHERE chat_id = ?", "Cup/Card"] },
            { tag: "quiz, Ctrl+Enter in the question without an answer", group: "g0kbquiz1", dialog: "quizDialog",
              opener: "createQuizButton", first: "quizTitleField", keys: ["Q", Qt.Key_Tab, "why", ctrlEnter],
              toast: ["warning", "جواب الزامی است"] },
            { tag: "quiz", group: "g0kbquiz2", dialog: "quizDialog", opener: "createQuizButton", first: "quizTitleField",
              keys: ["Q", Qt.Key_Tab, "why", Qt.Key_Tab, "yes", Qt.Key_Return],
              stored: ["SELECT question || '/' || answer AS v FROM quizzes WHERE chat_id = ?", "why/yes"] },
            { tag: "scheduled message, Enter in the year typed", group: "g0kbsched2", dialog: "scheduledDialog",
              opener: "addScheduledButton", first: "scheduledLabelField",
              keys: ["morning", Qt.Key_Tab, "hello", Qt.Key_Tab, nextYear, Qt.Key_Return],
              stored: ["SELECT label || '/' || text || '/' || CAST(scheduled_at > strftime('%s', 'now') + 86400 * 300 AS TEXT) AS v"
                       + " FROM scheduled_messages WHERE chat_id = ?", "morning/hello/1"] },
            { tag: "scheduled message, Ctrl+Enter in an empty text", group: "g0kbsched1", dialog: "scheduledDialog",
              opener: "addScheduledButton", first: "scheduledLabelField", keys: ["morning", Qt.Key_Tab, "", ctrlEnter],
              toast: ["warning", "متن پیام الزامی است"] },
        ]
    }

    function test_toolDialogsFromTheKeyboard(data) {
        loadGroup(data.group)
        const dialog = item(data.dialog)
        openDialog(data.opener, dialog)
        const first = inside(dialog.contentItem, data.first)
        tryVerify(function() { return first.activeFocus }, 2000, "the first field has the keys at opening")
        // What is typed replaces what a field kept from an earlier opening.
        KeyboardTyping.press(testCase, data.keys)
        if (data.toast !== undefined) {
            expectToast(data.toast[0], data.toast[1])
            verify(dialog.opened, "a refusal keeps what was typed")
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !dialog.visible })
        } else {
            tryVerify(function() { return !dialog.visible })
            const rows = GroupTest.rows(data.stored[0], [data.group])
            compare(rows.length, 1)
            compare(rows[0].v, data.stored[1])
        }
    }

    function test_commandsHelpHasThreeTabs() {
        // The settings page's dialogs are made when that page is first shown.
        win.showPage(Pages.Settings)
        tryVerify(function() { return findChild(win, "commandsHelpDialog") !== null })
        win.showPage(Pages.Admin)
        const dialog = item("commandsHelpDialog")
        dialog.open()
        tryVerify(function() { return dialog.opened })
        compare(dialog.helpTabBar.count, 3)
        compare(dialog.userCommands.length, 16)
        compare(dialog.adminCommands.length, 10)
        compare(dialog.persianCommands.length, 15)
        compare(dialog.adminCommands[0].cmd, "روی پیام کاربر ریپلای کنید")
        compare(dialog.persianCommands[9].cmd, "چک\u200cاین")
        compare(dialog.persianCommands[10].cmd, "چکاین")
        for (let tab = 0; tab < 3; ++tab) {
            dialog.helpTabBar.currentIndex = tab
            tryCompare(inside(dialog.contentItem, ["userCommandsTab", "adminCommandsTab", "persianCommandsTab"][tab]),
                       "visible", true)
        }
        dialog.close()
        tryVerify(function() { return !dialog.visible })
        dialog.open()
        tryVerify(function() { return dialog.opened })
        compare(dialog.helpTabBar.currentIndex, 2, "it opens on the tab shown last")
        dialog.close()
    }
}
