import QtQuick
import QtTest
import Korvane

// The advanced moderation page (operations by id, each asked first with the member and the
// group named) and the warnings page (history and its CSV export), on the real command
// handler, database and fake Bot API server.
WindowFixture {
    id: testCase
    name: "ModerationPages"

    function initTestCase() {
        openWindow()
        win.showPage(Pages.Advanced)
    }

    function cleanupTestCase() {
        closeWindow()
    }

    // A text laid out as the window lays out a paragraph, each line in its own direction.
    Component {
        id: lineComponent
        TextEdit { textFormat: TextEdit.PlainText; readOnly: true; width: 600 }
    }

    // The text as it reads, without the marks that give its parts their directions.
    function shown(text) {
        return String(text).replace(/[\u200E\u200F\u2066-\u2069]/g, "")
    }

    function fill(group, user) {
        item("advChatIdField").text = group
        item("advUserIdField").text = user
    }

    function test_enabling_data() {
        return [
            { tag: "valid with blanks", group: "  g0modgroup1 ", user: " u0member1 ", enabled: true },
            { tag: "five characters", group: "g0abc", user: "u0member1", enabled: false },
            { tag: "six characters", group: "g0abcd", user: "u0member1", enabled: true },
            { tag: "private chat", group: "b0private1", user: "u0member1", enabled: false },
            { tag: "bare u0", group: "g0modgroup1", user: "u0", enabled: false },
            { tag: "underscore", group: "g0modgroup1", user: "u0me_mber", enabled: false },
        ]
    }

    function test_enabling(data) {
        fill(data.group, data.user)
        const names = ["advWarnButton", "advResetWarnButton", "advMuteButton", "advUnmuteButton", "advBanButton",
                       "advUnbanButton", "advRemoveTitleButton"]
        for (let i = 0; i < names.length; ++i)
            compare(item(names[i]).enabled, data.enabled, names[i])
    }

    function test_confirmationsNameTheMemberAndTheGroup_data() {
        return [
            { tag: "warn", button: "advWarnButton" },
            { tag: "reset", button: "advResetWarnButton" },
            { tag: "mute", button: "advMuteButton" },
            { tag: "ban", button: "advBanButton" },
            { tag: "title", button: "advSetTitleButton", title: "قهرمان" },
            { tag: "remove title", button: "advRemoveTitleButton" },
        ]
    }

    function test_confirmationsNameTheMemberAndTheGroup(data) {
        fill(" g0askgroup1 ", "u0asked1")
        item("advTitleField").text = data.title === undefined ? "" : data.title
        press(item(data.button))
        const dialog = findChild(win, "confirmDialog")
        tryVerify(function() { return dialog.opened })
        // Each id is set apart from the Persian around it, so that its closing guillemet stands
        // after it in the right-to-left line.
        verify(dialog.messageText.indexOf("«\u2068u0asked1\u2069»") >= 0, dialog.messageText)
        verify(dialog.messageText.indexOf("«\u2068g0askgroup1\u2069»") >= 0, dialog.messageText)
        dialog.close()
        tryVerify(function() { return !dialog.visible })
    }

    function test_warnRunsOnlyWhenConfirmedWithTheIdsOfTheClick() {
        const group = "g0warngroup"
        verify(DB.ensureGroupExists(group))
        fill(group, "u0warned1")
        press(item("advWarnButton"))
        // Fields edited while the question is open change nothing.
        item("advUserIdField").text = "u0someoneelse"
        compare(DB.getWarnCount(group, "u0warned1"), 0, "nothing before the answer")
        confirmPending()
        compare(DB.getWarnCount(group, "u0warned1"), 1)
        compare(DB.getWarnCount(group, "u0someoneelse"), 0)
        // Cancelling calls nothing.
        fill(group, "u0warned1")
        press(item("advWarnButton"))
        const dialog = findChild(win, "confirmDialog")
        tryVerify(function() { return dialog.opened })
        inside(dialog.contentItem, "confirmCancelButton").clicked()
        tryVerify(function() { return !dialog.visible })
        compare(DB.getWarnCount(group, "u0warned1"), 1)
    }

    function test_banGoesToTheService() {
        const group = "g0bangroup1"
        verify(DB.ensureGroupExists(group))
        GroupTest.clearBotRequests()
        fill(group, "u0banned1")
        press(item("advBanButton"))
        confirmPending()
        tryVerify(function() { return GroupTest.botRequestCount("banChatMember") === 1 }, 5000)
        const request = GroupTest.botRequests("banChatMember")[0]
        compare(request.chat_id, group)
        compare(request.user_id, "u0banned1")
    }

    function test_transferNeedsOnlyTheNewOwner() {
        const group = "g0transfer1"
        verify(DB.ensureGroupExists(group))
        fill(group, "")
        const transfer = item("advTransferButton")
        verify(!transfer.enabled)
        item("newOwnerIdField").text = " u0newowner "
        press(transfer)
        const dialog = findChild(win, "confirmDialog")
        tryVerify(function() { return dialog.opened })
        verify(dialog.messageText.indexOf("«\u2068u0newowner\u2069»") >= 0, dialog.messageText)
        verify(dialog.messageText.indexOf("«\u2068" + group + "\u2069»") >= 0, dialog.messageText)
        confirmPending()
        compare(item("advStatusLabel").text, " مالکیت منتقل شد.")
        compare(groupRow(group).owner_id, "u0newowner")
    }

    function test_warningHistoryAndExport() {
        const group = "g0history01"
        for (let i = 0; i < 3; ++i)
            verify(DB.addWarningLog(group, "u0w" + i, "دلیل " + i, "admin"))
        win.showPage(Pages.Warnings)
        const field = item("historyChatIdField")
        field.text = " " + group + " "
        press(item("loadHistoryButton"))
        const label = item("historyResult")
        verify(shown(label.text).indexOf("• u0w2") === 0, label.text)
        // The entry's first line reads right to left whatever the id's letters: its bullet
        // stands at the right, before the id.
        const laidOut = createTemporaryObject(lineComponent, testCase, { text: label.text, font: label.font })
        const bullet = laidOut.positionToRectangle(label.text.indexOf("•")).x
        const id = laidOut.positionToRectangle(label.text.indexOf("u0w2")).x
        verify(bullet > id, "bullet at " + bullet + ", id at " + id)
        verify(label.text.indexOf("  دلیل: دلیل 0") > 0)
        field.text = "b0nothing99"
        verify(item("exportHistoryButton").enabled, "a private chat id may be exported")
        press(item("loadHistoryButton"))
        compare(label.text, "تاریخچه خالی است.")
        press(item("exportHistoryButton"))
        expectToast("warning", "تاریخچه\u200cای برای خروجی نیست")

        field.text = group
        press(item("exportHistoryButton"))
        const picker = item("warningsSaveDialog")
        compare(picker.targetChatId, group)
        verify(String(picker.selectedFile).indexOf("warnings_" + group.substring(0, 12)) >= 0, String(picker.selectedFile))
        picker.close()
        const path = GroupTest.downloadsDir + "/warnings-export"
        picker.saveTo("file://" + path)
        expectToast("success")
        verify(toast().currentMessage.indexOf("warnings-export.csv") >= 0, toast().currentMessage)
        picker.saveTo("")
        expectToast("warning", "مسیری انتخاب نشد")
        win.showPage(Pages.Advanced)
    }
}
