import QtQuick
import QtTest
import Korvane

// Signing a personal account in from the page through the real bridge program and the fake
// user-account service: with the login code, with a two-step password, their refusals, a
// reload in the middle of a step, and the disconnect that follows.
AccountsPageCase {
    id: signInCase
    name: "AccountsSignIn"

    // The newest delivery answer of a test message.
    property string lastSendEvent: ""

    Connections {
        target: Accounts
        function onUserAccountEvent(accountId, eventType, data) {
            if (eventType === "send_success" || eventType === "send_error")
                signInCase.lastSendEvent = eventType
        }
    }

    function cleanup() {
        closePage()
    }

    function register(name, phone) {
        setText("personalNameField", name)
        setText("personalPhoneField", phone)
        compare(page.phoneNumber, phone)
        click("registerPersonalButton")
        verify(page.currentUserAccountId > 0, "no account was made: " + page.notice)
        compare(item("personalPhoneField").text, "")
        compare(item("personalNameField").text, "")
        compare(page.phoneNumber, "")
        compare(Number(Accounts.selectedPersonalAccountId), page.currentUserAccountId)
        return page.currentUserAccountId
    }

    function typeCode(code) {
        const field = item("verificationCodeField")
        verify(field.enabled, "the code field is disabled")
        field.text = code
        compare(page.otpCode, code)
        click("submitCodeButton")
    }

    function waitForStep(password) {
        tryVerify(function() { return page.codeRequested && !page.codeSubmitting && page.codeIsPassword === password },
                  60000, "no " + (password ? "password" : "code") + " step; banner: " + page.userEventMessage)
    }

    function waitForStatus(id, text) {
        tryVerify(function() { return joinless(cardItem(id, "cardStatus").text) === joinless(text) }, 60000,
                  "status \"" + text + "\", shown \"" + cardItem(id, "cardStatus").text + "\"")
    }

    function test_phoneRefusals_data() {
        return [
            {tag: "seven characters", phone: " +98912 ", enabled: false},
            {tag: "eight characters without plus", phone: "98912345", enabled: true}
        ]
    }

    function test_phoneRefusals(data) {
        openPage()
        const before = page.rows.length
        setText("personalPhoneField", data.phone)
        compare(item("registerPersonalButton").enabled, data.enabled)
        page.beginUserConnection()
        if (data.enabled) {
            const refusal = Accounts.saveUserAccount(data.phone.trim(), data.phone.trim())
            verify(!refusal.ok)
            compareText(page.notice, refusal.error)
        } else {
            compareText(page.notice, "شماره تلفن را با کد کشور وارد کنید.")
        }
        page.refresh()
        compare(page.rows.length, before)
    }

    function test_signInWithCode() {
        openPage()
        const id = register("فروش", "+989121110001")
        compareText(page.userEventMessage, "درخواست اتصال ارسال شد. منتظر دریافت کد تأیید باشید.")
        verify(item("verificationBox").visible)

        waitForStep(false)
        compareText(item("verificationBadge").text, "نیازمند تأیید")
        compare(item("verificationCodeField").echoMode, TextInput.Normal)
        verify(colourIs(page.userEventColor, Theme.warning))

        // A wrong code: the service refuses it and the operator sees why.
        typeCode("99999")
        verify(page.codeSubmitting || page.notice !== "")
        tryVerify(function() { return !page.codeSubmitting && colourIs(page.userEventColor, Theme.danger) }, 60000,
                  "no refusal; banner: " + page.userEventMessage)
        verify(page.userEventMessage !== "")
        const refused = page.userEventMessage
        // The wait for the service's answer is over: its notice does not linger beside the refusal.
        compare(page.notice, "")
        verify(!page.codeRequested)
        waitForStatus(id, "خطا")
        // The service's refusal in Persian; its own words stay out of the card.
        verify(cardItem(id, "cardError").visible)
        verify(persianOnly(cardItem(id, "cardError").text), cardItem(id, "cardError").text)
        verifyLaidOut()
        verify(persianOnly(page.userEventMessage), page.userEventMessage)

        // The operator starts again from the card and types the right code.
        compareText(cardItem(id, "cardConnectButton").text, "اتصال مجدد")
        click(cardItem(id, "cardConnectButton"))
        compare(page.connectionBusyId, id)
        compareText(page.notice, "درخواست اتصال مجدد ارسال شد.")
        compareText(page.userEventMessage, "درخواست اتصال مجدد ارسال شد.")
        waitForStep(false)
        compare(page.connectionBusyId, -1)
        typeCode("12345")
        waitForStatus(id, "متصل")
        tryVerify(function() { return colourIs(page.userEventColor, Theme.success) }, 60000)
        verify(!page.codeRequested)
        verify(item("testMessageBox").visible)
        // The sign-in is over: its verification step goes with it.
        verify(!item("verificationBox").visible)
        verifyLaidOut()
        compare(page.connectionBusyId, -1)
        compareText(cardItem(id, "cardConnectButton").text, "بازنشانی اتصال")
        verify(refused !== page.userEventMessage)

        // The diagnostics of the signed-in account show the running bridge.
        click(cardItem(id, "cardDetailsButton"))
        const diagnostics = page.connectionDiagnosticsDialog
        tryCompare(diagnostics, "opened", true)
        compare(page.diagnostics.bridge_running, true)
        compareText(item("diagnosticsValue", item("diagnosticsLine7", diagnostics.contentItem)).text, "در حال اجرا")
        compareText(item("diagnosticsValue", item("diagnosticsLine2", diagnostics.contentItem)).text, "احراز هویت: معتبر")
        compareText(item("diagnosticsValue", item("diagnosticsLine6", diagnostics.contentItem)).text, "آنلاین")
        verify(page.diagnosticEvents.some(function(row) { return row.event_type === "code_required" }))
        diagnostics.close()
        tryCompare(diagnostics, "opened", false)

        // The test message goes through the connected account; its delivery comes back as an event.
        page.sendTestMessage()
        compareText(page.notice, "شناسه گیرنده و متن پیام را وارد کنید.")
        verify(!item("sendTestButton").enabled)
        setText("testRecipientField", " u0friend ")
        setText("testTextField", "سلام")
        // Sent from the foot of the page: its notice is read there, the view stays.
        const flick = page.contentItem
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        verify(Frames.rendered(page))
        const place = flick.contentY
        click("sendTestButton")
        compareText(page.notice, "درخواست ارسال پیام ثبت شد.")
        verify(Frames.rendered(page))
        compare(flick.contentY, place)
        const pinned = item("accountsPinnedNotice")
        verify(Frames.inView(item("noticeBanner"))
               || (pinned.visible && Frames.inView(item("pinnedNoticeText", pinned))), "the notice is out of view")
        if (pinned.visible) {
            compareText(item("pinnedNoticeText", pinned).text, "درخواست ارسال پیام ثبت شد.")
            // It has room of its own above the view: no control lies under it.
            verify(pinned.mapToItem(page, 0, pinned.height).y <= flick.mapToItem(page, 0, 0).y,
                   "the pinned notice lies over the view")
        }
        // The fake service knows no such chat: the refusal shows with its reason.
        tryCompare(signInCase, "lastSendEvent", "send_error", 60000)
        verify(colourIs(page.userEventColor, Theme.danger))
        verify(page.userEventMessage.indexOf("u0friend") >= 0, page.userEventMessage)
        compare(item("testRecipientField").text, " u0friend ")

        // Disconnect: the button waits for the confirmed stop.
        const disconnect = cardItem(id, "cardDisconnectButton")
        click(disconnect)
        compare(page.disconnectBusyId, id)
        compareText(page.notice, "درخواست قطع اتصال ارسال شد.")
        tryVerify(function() { return !cardItem(id, "cardDisconnectButton").enabled })
        compareText(cardItem(id, "cardDisconnectButton").text, "در حال قطع اتصال...")
        tryCompare(page, "disconnectBusyId", -1, 60000)
        waitForStatus(id, "پیکربندی\u200cشده؛ آفلاین")
        compareText(cardItem(id, "cardConnectButton").text, "شروع اتصال")
        verify(!item("testMessageBox").visible)
    }

    function test_signInWithTwoStepPassword() {
        TestSupport.addUserWithPassword("+989121110002", "pass word", "گربه")
        openPage()
        const id = register("", "+989121110002")
        compareText(rowOf(id).name, "+989121110002")

        waitForStep(true)
        compare(item("verificationCodeField").echoMode, TextInput.Password)
        verify(page.userCodeHint.indexOf("گربه") >= 0, page.userCodeHint)
        compare(item("verificationCodeField").placeholderText, page.userCodeHint)

        // A page made now (the loader's first visit) finds the same step from the stored row.
        const first = page
        const firstConfirm = confirmDialog
        page = null
        confirmDialog = null
        openPage()
        compare(page.currentUserAccountId, id)
        verify(page.codeRequested)
        verify(page.codeIsPassword)
        compare(page.userCodeHint, first.userCodeHint)
        compare(item("verificationCodeField").echoMode, TextInput.Password)
        first.destroy()
        firstConfirm.destroy()

        // A wrong password: the service asks for it again, and the page shows the prompt.
        compare(page.userEventMessage, "")
        typeCode("wrong")
        // The check of the password may be told first; the prompt is what must come.
        tryVerify(function() { return page.userEventMessage === page.userCodeHint }, 60000,
                  "no second password prompt: " + page.userEventMessage)
        verify(colourIs(page.userEventColor, Theme.warning))
        verify(page.codeRequested && page.codeIsPassword && !page.codeSubmitting)
        verify(item("verificationCodeField").enabled)

        typeCode("pass word")
        waitForStep(false)
        compare(item("verificationCodeField").echoMode, TextInput.Normal)
        compare(item("verificationCodeField").text, "")
        typeCode("12345")
        waitForStatus(id, "متصل")
        const line = "احراز هویت: معتبر  •  شبکه: پایدار  •  اتصال خودکار روشن"
        tryVerify(function() { return joinless(cardItem(id, "cardConnection").text) === joinless(line) }, 60000,
                  cardItem(id, "cardConnection").text)
        click(cardItem(id, "cardDisconnectButton"))
        tryCompare(page, "disconnectBusyId", -1, 60000)
    }

    // No Latin letters but those of a name in it: what the operator reads of a failure.
    function persianOnly(text) {
        return String(text) !== "" && !/[A-Za-z]/.test(String(text).replace(/Tirsana|Bridge/g, ""))
    }

    // The texts shown below the item, as the operator reads them.
    function shownTexts(root) {
        const out = []
        const walk = function(it) {
            if (!it || !it.visible)
                return
            if (it.text !== undefined && String(it.text) !== "")
                out.push(String(it.text))
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(root)
        return out
    }

    function test_codePromptsArePersian() {
        openPage()
        const id = register("اعلان", "+989121110003")
        waitForStep(false)
        compareText(page.userCodeHint, page.codeHint)
        compareText(item("verificationCodeField").placeholderText, page.codeHint)
        verify(persianOnly(page.userEventMessage), page.userEventMessage)
        typeCode("12345")
        waitForStatus(id, "متصل")
        click(cardItem(id, "cardDisconnectButton"))
        tryCompare(page, "disconnectBusyId", -1, 60000)
    }

    // A session the service no longer accepts: the refusal reads in Persian, with none of the
    // library's own words, and reconnecting signs in again with a code.
    function test_reconnectAfterARefusedSessionSignsInAgain() {
        failOnWarning(/Polish loop/)
        openPage()
        const id = register("نشست", "+989121110004")
        waitForStep(false)
        typeCode("12345")
        waitForStatus(id, "متصل")
        click(cardItem(id, "cardDisconnectButton"))
        tryCompare(page, "disconnectBusyId", -1, 60000)
        waitForStatus(id, "پیکربندی\u200cشده؛ آفلاین")

        TestSupport.dropSessions()
        click(cardItem(id, "cardConnectButton"))
        tryVerify(function() { return colourIs(page.userEventColor, Theme.danger) }, 60000,
                  "no refusal; banner: " + page.userEventMessage)
        waitForStatus(id, "خطا")
        verify(persianOnly(page.userEventMessage), page.userEventMessage)
        for (const label of shownTexts(item("userEventBanner")))
            verify(persianOnly(label), label)
        verify(persianOnly(cardItem(id, "cardError").text), cardItem(id, "cardError").text)
        verifyLaidOut()

        compareText(cardItem(id, "cardConnectButton").text, "اتصال مجدد")
        click(cardItem(id, "cardConnectButton"))
        waitForStep(false)
        typeCode("12345")
        waitForStatus(id, "متصل")
        verifyLaidOut()
        click(cardItem(id, "cardDisconnectButton"))
        tryCompare(page, "disconnectBusyId", -1, 60000)
    }

    // Reconnecting one account while the inbox shows another: the reconnect runs and signs in
    // again, and the inbox's choice stays where the operator put it.
    function test_reconnectKeepsTheInboxAccount() {
        openPage()
        const first = register("پشتیبانی", "+989121110011")
        waitForStep(false)
        typeCode("12345")
        waitForStatus(first, "متصل")
        const second = register("فروشگاه", "+989121110012")
        waitForStep(false)
        typeCode("12345")
        waitForStatus(second, "متصل")
        compare(Number(Accounts.selectedPersonalAccountId), second)

        compareText(cardItem(first, "cardConnectButton").text, "بازنشانی اتصال")
        click(cardItem(first, "cardConnectButton"))
        compare(page.connectionBusyId, first)
        compare(Number(Accounts.selectedPersonalAccountId), second)
        tryCompare(page, "connectionBusyId", -1, 60000)
        waitForStatus(first, "متصل")
        compare(Number(Accounts.selectedPersonalAccountId), second)
        for (const id of [first, second]) {
            click(cardItem(id, "cardDisconnectButton"))
            tryCompare(page, "disconnectBusyId", -1, 60000)
        }
    }

    // After a restart the page is made with its accounts already there: the cards stand apart
    // in their two columns, each with its buttons inside it.
    function test_cardsStandApartOnAFreshPage() {
        failOnWarning(/Polish loop/)
        openPage(1100)
        const first = register("حساب اول", "+989121110006")
        const second = register("حساب دوم", "+989121110007")
        closePage()
        openPage(1100)
        tryVerify(function() { return findChild(page, "accountCard_" + second) !== null })
        verifyLaidOut()
        for (const id of [first, second]) {
            const card = findChild(page, "accountCard_" + id)
            const button = cardItem(id, "cardDeleteButton")
            const spot = button.mapToItem(card, 0, 0)
            verify(button.visible && spot.y >= 0 && spot.y + button.height <= card.height + 0.5,
                   "buttons of card " + id + " inside it: " + spot.y + " of " + card.height)
        }
    }

    // A long word with no place to break, as the library writes its errors, wraps inside the
    // banner instead of widening the page.
    function test_anUnbrokenErrorKeepsThePageInItsWidth_data() {
        const word = "tirsana[auth]:verify_session:" + "x".repeat(240) + ":InvalidAuth"
        return [
            {tag: "in the text", text: word},
            {tag: "after Persian words", text: "اتصال با خطا روبه\u200cرو شد: " + word}
        ]
    }

    function test_anUnbrokenErrorKeepsThePageInItsWidth(data) {
        failOnWarning(/Polish loop/)
        openPage(900)
        register("نشست بلند", "+989121110005")
        page.showUserEvent(Theme.danger, data.text)
        verifyLaidOut()
    }
}
