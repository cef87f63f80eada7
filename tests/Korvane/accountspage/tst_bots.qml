import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// Bot accounts on the page against the fake Bot API service: registration and verification, the
// campaign account, the sending-policy dialog, contact endpoints and deletion.
AccountsPageCase {
    name: "AccountsBots"

    property int bot: 0

    function init() {
        openPage()
    }

    function cleanup() {
        closePage()
    }

    function addBot(name, token) {
        setText("botNameField", name)
        setText("botTokenField", token)
        const before = page.rows.length
        click("saveBotButton")
        tryVerify(function() { page.refresh(); return page.rows.length === before + 1 })
        return Number(page.rows[0].id)
    }

    function ensureBot() {
        if (bot > 0 && rowOf(bot))
            return bot
        bot = addBot("فروشگاه", BotApi.token)
        tryCompare(page, "connectionBusyId", -1, 30000)
        return bot
    }

    function test_addBotAndVerify() {
        compare(item("saveBotButton").enabled, false)
        bot = addBot("فروشگاه", "  " + BotApi.token + "  ")
        compare(item("botNameField").text, "")
        compare(item("botTokenField").text, "")
        tryVerify(function() { return joinless(page.notice) === joinless("ربات با موفقیت تأیید شد.") }, 30000,
                  "notice: " + page.notice)
        compare(page.userEventMessage, page.notice)
        verify(colourIs(page.userEventColor, Theme.success))
        // One banner says it, in the success colour; closing it leaves no copy behind.
        verify(item("userEventBanner").visible)
        verify(!item("noticeBanner").visible)
        click(item("userEventBannerClose"))
        verify(!item("userEventBanner").visible)
        verify(!item("noticeBanner").visible)
        compare(page.connectionBusyId, -1)
        tryVerify(function() { return cardItem(bot, "cardStatus").text === "متصل" }, 10000)
        verify(!cardItem(bot, "cardVerifyButton").visible)
        compareText(cardItem(bot, "cardKind").text, "ربات Bot API  ·  شناسه " + bot)
        verify(BotApi.requestCount("getMe") > 0)
        compare(item("metricValue1").text, page.faNumber(page.botRows.length))
    }

    // Enter in the form's fields saves as the button does, and does nothing while the button
    // would not take a press (no token yet).
    function test_enterInTheFormSaves() {
        const before = page.rows.length
        setText("botNameField", "با کلید")
        item("botNameField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(page.rows.length, before)
        setText("botTokenField", BotApi.token)
        item("botTokenField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function() { page.refresh(); return page.rows.length === before + 1 })
        compare(item("botTokenField").text, "")
        const id = Number(page.rows[0].id)
        tryCompare(page, "connectionBusyId", -1, 30000)
        verify(Accounts.deleteAccount(id))
    }

    function test_pendingVerificationGuardsTheButtons() {
        BotApi.holdNext("getMe")
        const id = addBot("در انتظار", BotApi.token)
        tryVerify(function() { return BotApi.heldCount() === 1 }, 10000, "verification not held")
        compare(page.connectionBusyId, id)
        verify(!cardItem(id, "cardVerifyButton").visible)
        setText("botTokenField", BotApi.token)
        verify(!item("saveBotButton").enabled)
        BotApi.releaseHeld()
        tryCompare(page, "connectionBusyId", -1, 30000)
        compareText(page.notice, "ربات با موفقیت تأیید شد.")
        verify(item("saveBotButton").enabled)
        setText("botTokenField", "")
        verify(Accounts.deleteAccount(id))
    }

    // The form takes a token the settings page takes and refuses one it refuses.
    function test_tokenFormat_data() {
        const letters = "abcdefghijklmnopqrstuvwxyzABCD"
        return [
            { tag: "29 characters", token: letters.substring(0, 29), valid: false },
            { tag: "30 characters", token: letters, valid: true },
            { tag: "colon, dash and underscore", token: "123456:ABC-def_ghijklmnopqrstuvwx", valid: true },
            { tag: "full stop", token: letters + ".", valid: false },
            { tag: "inner blank", token: "abcdefghijklmno pqrstuvwxyzABCD", valid: false },
            { tag: "surrounded by blanks", token: "  " + letters + "  ", valid: true },
        ]
    }

    function test_tokenFormat(data) {
        const before = page.rows.length
        setText("botNameField", "شکل توکن")
        setText("botTokenField", data.token)
        const line = item("botTokenFormatLine")
        verify(line.shown)
        compare(line.text.indexOf(data.valid ? "معتبر است" : "نامعتبر") >= 0, true)
        verify(colourIs(line.color, data.valid ? Theme.successText : Theme.dangerText))
        compare(item("saveBotButton").enabled, data.valid)
        // Enter saves nothing the button would not save.
        item("botTokenField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        if (data.valid) {
            tryVerify(function() { page.refresh(); return page.rows.length === before + 1 })
            const id = Number(page.rows[0].id)
            tryCompare(page, "connectionBusyId", -1, 30000)
            verify(Accounts.deleteAccount(id))
        } else {
            page.refresh()
            compare(page.rows.length, before)
            compare(item("botTokenField").text, data.token)
        }
        setText("botNameField", "")
        setText("botTokenField", "")
        verify(!item("botTokenFormatLine").shown)
    }

    // Typing, pasting or clearing a token leaves the save button where it was: the format line
    // keeps its room whether it shows and whichever verdict it shows.
    function test_tokenFormatLineMovesNothing() {
        const letters = "abcdefghijklmnopqrstuvwxyzABCD"
        const button = item("saveBotButton")
        const field = item("botTokenField")
        verify(Frames.rendered(page))
        const gap = button.mapToItem(field, 0, 0).y
        for (const token of ["a", letters, letters.substring(0, 29), letters + letters, ""]) {
            setText("botTokenField", token)
            verify(Frames.rendered(page))
            compare(button.mapToItem(field, 0, 0).y, gap, "token \"" + token + "\"")
            compare(item("botTokenFormatLine").shown, token !== "")
        }
    }

    // The token's dots begin at the field's left side, as on the settings page: a token is
    // written in Latin letters and reads left to right, also hidden.
    function test_hiddenTokenBeginsAtTheLeft() {
        const field = item("botTokenField")
        setText("botTokenField", "123456:ABCdef")
        verify(Frames.rendered(page))
        const start = field.positionToRectangle(0).x
        const end = field.positionToRectangle(field.length).x
        verify(start < end, "first dot at " + start + ", last at " + end)
        // Positions are those of the text's own area, inside the padding.
        verify(start < 1, "first dot at " + start + " of a text area " + (field.width - field.leftPadding - field.rightPadding) + " wide")
        setText("botTokenField", "")
    }

    function test_botWithWrongToken() {
        const id = addBot("", "BOTTOKEN_not_accepted_0000000000")
        compare(page.rows[0].name, "ربات جدید")
        tryCompare(page, "connectionBusyId", -1, 30000)
        verify(joinless(page.notice) !== joinless("ربات با موفقیت تأیید شد."), page.notice)
        verify(page.notice !== "")
        verify(colourIs(page.userEventColor, Theme.danger))
        tryVerify(function() { return cardItem(id, "cardStatus").text !== "متصل" })
        verify(cardItem(id, "cardVerifyButton").visible)
        verify(Accounts.deleteAccount(id))
    }

    // A bot saved at the top of the page: its banner comes above the forms and goes again, and
    // the form stays where it is in the window all the while, so that the next press lands where
    // it is aimed; the banner is read in sight, and closed, the page is back at its top.
    function test_savedAtTheTopKeepsTheForm() {
        page.height = 500
        page.notice = ""
        page.closeUserEvent()
        verify(Frames.rendered(page))
        const flick = page.contentItem
        compare(flick.contentY, 0)
        const save = item("saveBotButton")
        verify(Frames.inView(save))
        const saveAt = save.mapToItem(page, 0, 0).y
        setText("botNameField", "")
        setText("botTokenField", BotApi.token)
        click(save)
        tryCompare(page, "connectionBusyId", -1, 30000)
        tryVerify(function() { return page.userEventMessage !== "" }, 30000)
        verify(Frames.rendered(page))
        compare(save.mapToItem(page, 0, 0).y, saveAt)
        const banner = item("userEventBanner")
        verify(banner.visible)
        verify(Frames.inView(banner), "the banner is out of sight")
        click(item("userEventBannerClose"))
        verify(!banner.visible)
        verify(Frames.rendered(page))
        compare(save.mapToItem(page, 0, 0).y, saveAt)
        compare(flick.contentY, 0)
        verify(Accounts.deleteAccount(Number(page.rows[0].id)))
    }

    // A bot saved from the forms, with the banners scrolled away above them: the failed check
    // is read where the operator is, in the event's colour, and the form stays where it was. The
    // pinned copy closes the event.
    function test_failedCheckSaidWhereTheFormIs() {
        page.height = 500
        verify(Frames.rendered(page))
        const flick = page.contentItem
        const form = item("botAccountForm")
        flick.contentY = form.mapToItem(flick.contentItem, 0, 0).y
        verify(Frames.rendered(page))
        const save = item("saveBotButton")
        verify(Frames.inView(save))
        const saveAt = save.mapToItem(page, 0, 0).y
        setText("botNameField", "")
        setText("botTokenField", "BOTTOKEN_not_accepted_0000000000")
        click(save)
        tryCompare(page, "connectionBusyId", -1, 30000)
        verify(colourIs(page.userEventColor, Theme.danger))
        verify(page.userEventMessage !== "")
        verify(Frames.rendered(page))
        compare(save.mapToItem(page, 0, 0).y, saveAt)
        verify(!Frames.inView(item("userEventBanner")), "the event's banner is in view")
        let shown = null
        for (const name of ["accountsPinnedNotice", "userEventPinnedNotice"]) {
            const pinned = findChild(page, name)
            if (pinned && pinned.visible && Frames.inView(item("pinnedNoticeText", pinned))
                    && item("pinnedNoticeText", pinned).text === page.userEventMessage)
                shown = pinned
        }
        verify(shown !== null, "\"" + page.userEventMessage + "\" is out of sight")
        verify(colourIs(shown.accent, Theme.danger))
        verify(shown.mapToItem(page, 0, shown.height).y <= flick.mapToItem(page, 0, 0).y,
               "the pinned event lies over the view")
        const id = Number(page.rows[0].id)
        click(item("pinnedNoticeClose", shown))
        compare(page.userEventMessage, "")
        compare(page.notice, "")
        verify(Frames.rendered(page))
        verify(!shown.visible)
        verify(Accounts.deleteAccount(id))
    }

    function test_campaignAccountAndPool() {
        const id = ensureBot()
        click(cardItem(id, "cardCampaignButton"))
        compareText(page.notice, "ربات کمپین به\u200cروزرسانی شد.")
        compare(Number(Accounts.selectedCampaignAccountId), id)
        tryVerify(function() { return joinless(cardItem(id, "cardCampaignButton").text) === joinless("فعال برای کمپین") })
        compare(item("metricValue2").text, "فروشگاه")
        click("campaignPoolButton")
        compareText(page.notice, "استخر اتصالات برای کمپین فعال شد.")
        compare(Number(Accounts.selectedCampaignAccountId), 0)
        tryVerify(function() { return item("metricValue2").text === "انتخاب نشده" })
        compareText(item("campaignPoolButton").text, "استخر اتصالات فعال")
    }

    function test_policyOfAnAccountWithoutOne() {
        const personal = Accounts.saveUserAccount("بدون سیاست", "+989121110031").id
        verify(personal > 0)
        const policy = Accounts.accountPolicy(personal)
        page.openPolicyDialogForAccount(personal)
        if (!policy.ok) {
            compareText(page.notice, policy.error)
            verify(!page.sendingPolicyDialog.opened)
        }
        page.openPolicyDialogForAccount(987654)
        verify(page.notice !== "")
        verify(!page.sendingPolicyDialog.opened)
        verify(Accounts.deleteAccount(personal))
    }

    function openPolicy(id) {
        click(cardItem(id, "cardPolicyButton"))
        const dialog = page.sendingPolicyDialog
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function test_policySaving_data() {
        return [
            {tag: "new values", fields: {policyDailyField: "100", policyCampaignField: "50", policyMinDelayField: "30",
                                         policyRestAfterField: "10", policyRestDurationField: "600",
                                         policyFromField: " 7:30 ", policyToField: "22:00", policyRateMaxField: "3",
                                         policyRateCooldownField: "120", policyRouteCooldownField: "0"},
             ok: true, stored: {daily_capacity: 100, campaign_capacity: 50, min_delay_seconds: 30,
                                rest_after_messages: 10, rest_duration_seconds: 600, rate_limit_max_events: 3,
                                rate_limit_cooldown_seconds: 120, route_failure_cooldown_seconds: 3600}},
            {tag: "cleared daily capacity", fields: {policyDailyField: "", policyRouteCooldownField: "45"}, ok: true,
             stored: {daily_capacity: 0, route_failure_cooldown_seconds: 45}},
            {tag: "minimum delay of 0", fields: {policyMinDelayField: "0"}, ok: false,
             refusal: "مقدار «حداقل فاصله (ثانیه)» باید بین ۱ و ۸۶٬۴۰۰ باشد."},
            {tag: "minimum delay above a day", fields: {policyMinDelayField: "86401"}, ok: false,
             refusal: "مقدار «حداقل فاصله (ثانیه)» باید بین ۰ و ۸۶٬۴۰۰ باشد."},
            {tag: "hour 24", fields: {policyFromField: "24:00"}, ok: false},
            {tag: "minute 60", fields: {policyToField: "07:60"}, ok: false}
        ]
    }

    function test_policySaving(data) {
        const id = ensureBot()
        const before = Accounts.accountPolicy(id)
        verify(before.ok, before.error)
        const dialog = openPolicy(id)
        compare(item("policyDailyField", dialog.contentItem).text, String(before.daily_capacity))
        compare(item("policyEnabledBox", dialog.contentItem).checked, !!before.enabled)
        for (const name in data.fields)
            item(name, dialog.contentItem).text = data.fields[name]
        // The operator's way: the dialog's own accept button.
        click(findChild(dialog.footer, "dialogButtonBox").standardButton(Dialog.Ok))
        const after = Accounts.accountPolicy(id)
        if (data.ok)
            tryCompare(dialog, "opened", false)
        if (data.ok) {
            compareText(page.notice, "سیاست ارسال اتصال به\u200cروزرسانی شد.")
            for (const key in data.stored)
                compare(after[key], data.stored[key], key)
        } else if (data.refusal) {
            // Out of its field's range: nothing is stored, and the dialog names the range.
            for (const key in before)
                compare(after[key], before[key], key)
            verify(dialog.opened)
            compareText(item("policyRefusalText", dialog.contentItem).text, data.refusal)
            // Below the last field, and brought into view when it appears.
            tryVerify(function() { return Frames.inView(item("policyRefusalText", dialog.contentItem)) }, 2000,
                      "the refusal is out of view")
            for (const name in data.fields)
                compare(item(name, dialog.contentItem).text, data.fields[name], name)
            dialog.close()
            tryCompare(dialog, "opened", false)
        } else {
            const refusal = Accounts.saveAccountPolicy(id, 60, 60, 60, 20, 900, data.fields.policyFromField || "00:00",
                                                       data.fields.policyToField || "23:59", true, 0, 300, 3600)
            verify(!refusal.ok)
            compareText(page.notice, refusal.error)
            compare(after.active_from, before.active_from)
            compare(after.active_to, before.active_to)
            // Refused: the dialog stays open with what was typed and says why.
            verify(dialog.opened)
            for (const name in data.fields)
                compare(item(name, dialog.contentItem).text, data.fields[name], name)
            compareText(item("policyRefusalText", dialog.contentItem).text, refusal.error)
            dialog.close()
            tryCompare(dialog, "opened", false)
        }
    }

    function test_policyCancelAndStoredZeros() {
        const id = ensureBot()
        verify(Accounts.saveAccountPolicy(id, 60, 60, 60, 20, 900, "00:00", "23:59", true, 0, 300, 0).ok)
        const stored = Accounts.accountPolicy(id)
        const dialog = openPolicy(id)
        compare(item("policyRateMaxField", dialog.contentItem).text, "0")
        compare(item("policyRouteCooldownField", dialog.contentItem).text, String(stored.route_failure_cooldown_seconds))
        item("policyDailyField", dialog.contentItem).text = "5"
        dialog.reject()
        tryCompare(dialog, "opened", false)
        compare(Accounts.accountPolicy(id).daily_capacity, stored.daily_capacity)
        // Accepting a stored zero route cool-down unchanged stores the hour.
        const again = openPolicy(id)
        again.accept()
        tryCompare(again, "opened", false)
        compare(Accounts.accountPolicy(id).route_failure_cooldown_seconds,
                stored.route_failure_cooldown_seconds === 0 ? 3600 : stored.route_failure_cooldown_seconds)
        tryVerify(function() { return cardItem(id, "cardPolicy").text.indexOf("ظرفیت روزانه: ") === 0 })
    }

    function test_policyFieldsTakeDigitsOnly_data() {
        return [
            {tag: "letters refused", field: "policyDailyField", typed: "12a3", text: "123"},
            {tag: "more digits than the bound", field: "policyDailyField", typed: "12345678", text: "1234567"},
            {tag: "out of range with as many digits", field: "policyMinDelayField", typed: "99999", text: "99999"},
            {tag: "route bound", field: "policyRouteCooldownField", typed: "7000000", text: "700000"},
            {tag: "zero below the bound", field: "policyCampaignField", typed: "0", text: "0"}
        ]
    }

    function test_policyFieldsTakeDigitsOnly(data) {
        const dialog = openPolicy(ensureBot())
        const field = item(data.field, dialog.contentItem)
        field.text = ""
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        for (let i = 0; i < data.typed.length; ++i)
            keyClick(data.typed[i])
        compare(field.text, data.text)
        dialog.reject()
        tryCompare(dialog, "opened", false)
    }

    function test_contactEndpoints() {
        const id = ensureBot()
        const tools = page.contactEndpointTools
        verify(!item("endpointToolsBody").visible)
        click("endpointToolsToggle")
        verify(item("endpointToolsBody").visible)
        compareText(item("endpointSummary").text, "تنظیمات نگاشت باز است.")
        setText("endpointContactField", "x1")
        setText("endpointChatField", "b0abc")
        click("saveEndpointButton")
        compareText(page.notice, "شناسه مخاطب معتبر وارد کنید.")
        click("loadEndpointsButton")
        compareText(page.notice, "شناسه مخاطب معتبر وارد کنید.")

        const contact = TestSupport.addCampaignContact("مشتری", "+989121110077")
        verify(contact > 0)
        // The contact is picked from the list, found by its name; its id fills the field.
        setText("endpointContactField", "")
        const search = item("endpointContactSearch")
        search.text = "مشتری"
        search.textEdited()
        const picker = item("endpointContactPicker")
        tryCompare(picker, "count", 1)
        verify(picker.enabled)
        // Picked with the mouse, as the operator picks it.
        verify(Frames.rendered(picker, 1))
        mouseClick(picker)
        tryCompare(picker.popup, "opened", true)
        const list = findChild(picker.popup.contentItem, "comboList") || picker.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(0) !== null })
        verify(Frames.rendered(list, 1))
        mouseClick(list.itemAtIndex(0))
        tryCompare(picker.popup, "visible", false)
        compare(item("endpointContactField").text, String(contact))
        verify(picker.displayText.indexOf("مشتری") === 0, picker.displayText)
        // Another search lists another contact: the picker names none as chosen while the
        // field still holds the one picked, and names the contact whose id is typed.
        const other = TestSupport.addCampaignContact("همکار", "+989121110078")
        verify(other > 0)
        search.text = "همکار"
        search.textEdited()
        tryCompare(picker, "count", 1)
        compare(picker.currentIndex, -1)
        compareText(picker.displayText, "انتخاب مخاطب از فهرست")
        compare(item("endpointContactField").text, String(contact))
        setText("endpointContactField", String(other))
        compare(picker.currentIndex, 0)
        setText("endpointContactField", String(contact))
        compare(picker.currentIndex, -1)
        const choice = item("endpointBotChoice")
        choice.currentIndex = page.botRows.findIndex(function(row) { return Number(row.id) === id })
        click("saveEndpointButton")
        compareText(page.notice, "تخصیص ذخیره شد.")
        compare(item("endpointChatField").text, "")
        compare(page.endpointRows.length, 1)
        compare(page.endpointRows[0].remote_chat_id, "b0abc")
        tryVerify(function() { return findChild(tools, "endpointTitle") !== null })
        compare(item("endpointTitle", tools).text, "فروشگاه  ·  b0abc")
        verify(!item("endpointsEmpty").visible)
        // The summary counts every contact's mappings, not the one contact in the field: a
        // page opened afresh (after a restart) with the field empty says 1.
        setText("endpointContactField", "")
        page.refreshEndpoints()
        click("endpointToolsToggle")
        compareText(item("endpointSummary").text, "۱ نگاشت ثبت\u200cشده")
        click("endpointToolsToggle")
        setText("endpointContactField", String(contact))
        page.refreshEndpoints()
        tryVerify(function() { return findChild(tools, "removeEndpointButton") !== null })

        click(item("removeEndpointButton", tools))
        compareText(page.notice, "تخصیص حذف شد.")
        // The list follows with the registry's change notice.
        tryVerify(function() { return page.endpointRows.length === 0 })
        tryVerify(function() { return item("endpointsEmpty").visible })
        click("endpointToolsToggle")
        compareText(item("endpointSummary").text, "۰ نگاشت ثبت\u200cشده")
    }

    function test_deleteAfterConfirmation() {
        const id = addBot("حذفی", BotApi.token)
        tryCompare(page, "connectionBusyId", -1, 30000)
        click(cardItem(id, "cardDeleteButton"))
        const confirm = confirmDialog
        tryCompare(confirm, "opened", true)
        compareText(confirm.messageText, "اتصال «حذفی» و اطلاعات مرتبط با آن حذف می\u200cشود. آیا ادامه می\u200cدهید؟")
        compareText(confirm.confirmLabel, "حذف اتصال")
        // The question deletes: Cancel has the keys, and Enter at once keeps the account.
        tryCompare(findChild(confirm.contentItem, "confirmCancelButton"), "activeFocus", true)
        keyClick(Qt.Key_Return)
        tryCompare(confirm, "opened", false)
        verify(rowOf(id) !== null)
        click(cardItem(id, "cardDeleteButton"))
        tryCompare(confirm, "opened", true)
        confirm.reject()
        tryCompare(confirm, "opened", false)
        verify(rowOf(id) !== null)
        click(cardItem(id, "cardDeleteButton"))
        tryCompare(confirm, "opened", true)
        confirm._confirmed()
        compareText(page.notice, "اتصال حذف شد.")
        verify(rowOf(id) === null)
        tryVerify(function() { return findChild(page, "accountCard_" + id) === null })
    }

    // An account a contact's endpoint uses is kept: the confirmation says so, and accepting it
    // keeps the account and takes it out of campaign runs.
    function test_accountInUseIsKeptForHistory() {
        const id = addBot("در استفاده", BotApi.token)
        tryCompare(page, "connectionBusyId", -1, 30000)
        const contact = TestSupport.addCampaignContact("سابقه", "+989121110099")
        const endpoint = Accounts.setContactEndpoint(contact, id, "b0endpoint")
        verify(endpoint.ok, endpoint.error)
        click(cardItem(id, "cardDeleteButton"))
        const confirm = confirmDialog
        tryCompare(confirm, "opened", true)
        compareText(confirm.messageText, "اتصال «در استفاده» در سوابق مخاطبان یا کمپین\u200cها استفاده شده است؛ برای حفظ "
                    + "تاریخچه حذف نمی\u200cشود و از اجرای کمپین\u200cها کنار گذاشته می\u200cشود. آیا ادامه می\u200cدهید؟")
        compareText(confirm.confirmLabel, "کنار گذاشتن اتصال")
        confirm._confirmed()
        compareText(page.notice, "اتصال برای حفظ تاریخچه نگه داشته شد و در اجرای کمپین\u200cها به کار نمی\u200cرود.")
        verify(rowOf(id) !== null)
        compare(Accounts.accountPolicy(id).enabled, false)
        // The endpoint goes again, so that the endpoint counts of the other cases stay their own.
        const rows = Accounts.contactEndpoints(contact)
        for (let i = 0; i < rows.length; ++i)
            verify(Accounts.removeContactEndpoint(rows[i].id))
    }
}
