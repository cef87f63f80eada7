import QtQuick
import QtTest
import Korvane
import "qrc:/Korvane/pages/accounts/AccountVocabulary.js" as Vocabulary

// How the page follows the account events, the list search and the vocabularies, on accounts
// of the real registry that are not signed in.
AccountsPageCase {
    name: "AccountsEvents"

    property int current: 0
    property int other: 0

    function initTestCase() {
        current = Accounts.saveUserAccount("نخست", "+989121110011").id
        other = Accounts.saveUserAccount("دوم", "+989121110012").id
        verify(current > 0 && other > 0)
    }

    function init() {
        verify(Accounts.selectPersonalAccount(current))
        openPage()
        compare(page.currentUserAccountId, current)
    }

    function cleanup() {
        closePage()
    }

    // An event as the bridge program writes it, through the registry's event reader (which stores
    // the account's step before it passes the event on), or straight to the page for the events
    // that carry data of the inbox.
    function deliver(through, accountId, type, payload) {
        if (through === "page") {
            page.handleUserAccountEvent(accountId, type, payload)
            return
        }
        const line = {event: type, accountId: accountId}
        for (const key in payload)
            line[key] = payload[key]
        TestSupport.feedBridgeEvent(line)
    }

    function test_eventOfCurrentAccount_data() {
        return [
            {tag: "code step", type: "code_required", payload: {hint: "کد ورود را بنویسید"}, requested: true,
             password: false, hint: "کد ورود را بنویسید", banner: "کد ورود را بنویسید", colour: "warning"},
            {tag: "code step without hint", type: "code_required", payload: {}, requested: true, password: false,
             hint: "کد تأیید ارسال\u200cشده را وارد کنید.", banner: "کد تأیید ارسال\u200cشده را وارد کنید.",
             colour: "warning"},
            {tag: "code step naming a password", type: "code_required", payload: {hint: "Enter your PASSWORD"},
             requested: true, password: true, hint: "رمز عبور دومرحله\u200cای را وارد کنید.",
             banner: "رمز عبور دومرحله\u200cای را وارد کنید.", colour: "warning"},
            {tag: "two-step password", type: "two_factor_required", payload: {message: "رمز را وارد کنید"},
             requested: true, password: true, hint: "رمز عبور دومرحله\u200cای را وارد کنید.",
             banner: "رمز را وارد کنید", colour: "warning"},
            {tag: "code submitted", type: "code_submitted", payload: {}, requested: false,
             banner: "کد دریافت شد؛ در حال تکمیل اتصال...", colour: "primary"},
            {tag: "signed in", type: "login_success", payload: {}, requested: false,
             banner: "حساب با موفقیت متصل شد؛ در حال پایدارسازی اتصال...", colour: "success"},
            {tag: "stable", type: "connection_stable", payload: {message: "پایدار"}, requested: false,
             banner: "پایدار", colour: "success"},
            {tag: "login error", type: "login_error", payload: {error: "کدی نرسید"}, requested: false,
             banner: "کدی نرسید", colour: "danger"},
            {tag: "connection error without reason", type: "connection_error", payload: {}, requested: false,
             banner: "اتصال با خطا روبه\u200cرو شد.", colour: "danger"},
            {tag: "send error", type: "send_error", payload: {}, through: "page", requested: true,
             banner: "ارسال پیام ناموفق بود.", colour: "danger", keepsNotice: true},
            // The library's English words are told in Persian, never shown as they came.
            {tag: "send to an unknown link", type: "send_error", payload: {message: "could not resolve link \"@nobody\""},
             through: "page", requested: true, banner: "پیوند یا شناسه «\u2066@nobody\u2069» پیدا نشد؛ درستی آن را بررسی کنید.",
             colour: "danger", keepsNotice: true},
            {tag: "send refused by the library", type: "send_error", payload: {message: "api error: FLOOD_WAIT"},
             through: "page", requested: true, banner: "ارسال پیام ناموفق بود.", colour: "danger", keepsNotice: true},
            {tag: "send refused in Persian", type: "send_error", payload: {message: "حساب به روبیکا متصل نیست."},
             through: "page", requested: true, banner: "حساب به روبیکا متصل نیست.", colour: "danger", keepsNotice: true},
            {tag: "refused session", type: "connection_error",
             payload: {message: "tirsana[auth]: InvalidAuth: invalid auth key"}, requested: false,
             banner: "روبیکا نشست ذخیره\u200cشده این حساب را نپذیرفت؛ با «اتصال مجدد» دوباره وارد شوید.",
             colour: "danger"},
            {tag: "message", type: "message", payload: {message: "سلام"}, through: "page", requested: true,
             banner: "پیام جدید دریافت شد.", colour: "success", keepsNotice: true},
            // The operator's own message is not news: the banner keeps the code step's text.
            {tag: "own message", type: "message", payload: {message: "آزمایش", direction: "outgoing"}, through: "page",
             requested: true, banner: "کد", colour: "warning", keepsNotice: true},
            // An ordinary disconnect is said plainly, not as an error.
            {tag: "disconnected", type: "stopped", payload: {}, requested: false,
             banner: "اتصال حساب قطع شد.", colour: "primary"},
            {tag: "stopped with an error", type: "stopped", payload: {code: "AUTH_KEY_INVALID", message: "نشست باطل شد"},
             requested: false, colour: "danger"},
            // The library's password prompt carries the account's own hint, here in Persian.
            {tag: "library password prompt with a Persian hint", type: "code_required",
             payload: {hint: "Password [نام ربات] > "}, requested: true, password: true,
             hint: "رمز عبور دومرحله‌ای را وارد کنید (راهنمای رمز: نام ربات).",
             banner: "رمز عبور دومرحله‌ای را وارد کنید (راهنمای رمز: نام ربات).", colour: "warning"},
            {tag: "library code prompt", type: "code_required", payload: {hint: "Code: "}, requested: true,
             password: false, hint: "کد تأیید ارسال‌شده را وارد کنید.",
             banner: "کد تأیید ارسال‌شده را وارد کنید.", colour: "warning"},
            // The inbox's answers are no connection news: the banner keeps the code step's text.
            {tag: "inbox answer", type: "chats_result", payload: {}, through: "page", requested: true,
             banner: "کد", colour: "warning", keepsNotice: true},
            {tag: "avatar answer", type: "avatar_result", payload: {}, through: "page", requested: true,
             banner: "کد", colour: "warning", keepsNotice: true},
            {tag: "sign-in started", type: "login_started", payload: {phone: "+989121110042"}, through: "page",
             requested: true, banner: "ورود حساب آغاز شد؛ منتظر درخواست کد تأیید باشید.", colour: "primary",
             details: "login_started", keepsNotice: true},
            // An event type the page has no text for is told in Persian; its name goes to the details.
            {tag: "unknown type", type: "session_rotated", payload: {}, through: "page", requested: true,
             banner: "رویداد تازه‌ای از اتصال حساب رسید.", colour: "primary", details: "session_rotated",
             keepsNotice: true}
        ]
    }

    function test_eventOfCurrentAccount(data) {
        // Start inside a code step that is being submitted, with a reconnect just asked for.
        deliver("reader", current, "code_required", {hint: "کد"})
        verify(page.codeRequested)
        page.codeSubmitting = true
        page.connectionBusyId = current
        item("verificationCodeField").text = "123"
        page.notice = page.codeSentNotice

        deliver(data.through || "reader", current, data.type, data.payload)
        if (data.banner !== undefined)
            compareText(page.userEventMessage, data.banner)
        // The banner says it in Persian: no event name, key or word of the library's (a link or
        // id the operator typed is quoted as it is, kept apart).
        verify(!/[A-Za-z]/.test(page.userEventMessage.replace(/\u2066[^\u2069]*\u2069/g, "")), page.userEventMessage)
        verify(findChild(page, "userEventBannerDetails") === null)
        // The submission's "code sent" notice goes once the service has answered the sign-in.
        compare(page.notice, data.keepsNotice ? page.codeSentNotice : "")
        verify(colourIs(page.userEventColor, Theme[data.colour]), "colour " + page.userEventColor)
        compare(page.codeRequested, data.requested)
        if (data.hint !== undefined) {
            compareText(page.userCodeHint, data.hint)
            compareText(item("verificationCodeField").placeholderText, data.hint)
            compare(page.codeIsPassword, data.password)
            compare(item("verificationCodeField").echoMode, data.password ? TextInput.Password : TextInput.Normal)
            compare(page.codeSubmitting, false)
            verify(item("verificationCodeField").enabled)
            // A page made now restores the same step from the stored row.
            const restored = makePage()
            compare(restored.codeRequested, true)
            compare(restored.codeIsPassword, data.password)
            compareText(restored.userCodeHint, data.hint)
            restored.destroy()
        }
        if (data.type === "code_submitted")
            compare(item("verificationCodeField").text, "")
        const settles = ["code_required", "two_factor_required", "login_success", "connection_stable",
                         "login_error", "connection_error", "stopped"].indexOf(data.type) >= 0
        compare(page.connectionBusyId, settles ? -1 : current)
    }

    function test_eventOfAnotherAccount() {
        page.userEventMessage = "پیشین"
        page.notice = "اعلان پیشین"
        page.connectionBusyId = other
        page.disconnectBusyId = other
        deliver("reader", other, "code_required", {hint: "Password"})
        compare(page.connectionBusyId, -1)
        compare(page.disconnectBusyId, other)
        compare(page.userEventMessage, "پیشین")
        compare(page.notice, "اعلان پیشین")
        compare(page.codeIsPassword, false)
        tryVerify(function() { return cardItem(other, "cardStatus").text === page.statusText("awaiting_code") })
        deliver("reader", other, "stopped", {})
        compare(page.disconnectBusyId, -1)
        compare(page.userEventMessage, "پیشین")
    }

    function test_selectionFollowsTheRegistry() {
        // The card's inbox button makes the other account current, with a fresh sign-in state.
        page.codeRequested = true
        click(cardItem(other, "cardInboxButton"))
        compare(page.currentUserAccountId, other)
        compare(page.codeRequested, false)
        compare(Number(Accounts.selectedPersonalAccountId), other)
        compareText(page.notice, "حساب برای صندوق ورودی انتخاب شد؛ این دکمه اتصال شبکه را آغاز نمی\u200cکند.")
        tryVerify(function() { return joinless(cardItem(other, "cardInboxButton").text) === joinless("حساب منتخب") })
        compareText(cardItem(current, "cardInboxButton").text, "انتخاب حساب")
    }

    function test_autoConnectSwitch() {
        if (rowOf(current).auto_connect)
            verify(page.toggleAutoConnect(current, false))
        tryVerify(function() { return joinless(cardItem(current, "cardAutoConnectButton").text)
                               === joinless("اتصال خودکار: خاموش") })
        compare(rowOf(current).status, "configured")
        verify(!cardItem(current, "cardDisconnectButton").visible)

        click(cardItem(current, "cardAutoConnectButton"))
        compareText(page.notice, "اتصال خودکار فعال شد.")
        verify(rowOf(current).auto_connect)
        tryVerify(function() { return joinless(cardItem(current, "cardAutoConnectButton").text)
                               === joinless("اتصال خودکار: روشن") })
        // Switched on while offline: both the start and the disconnect are offered, nothing started.
        compare(rowOf(current).status, "configured")
        compareText(cardItem(current, "cardConnectButton").text, "شروع اتصال")
        verify(cardItem(current, "cardDisconnectButton").visible)
        verify(cardItem(current, "cardDisconnectButton").enabled)

        click(cardItem(current, "cardAutoConnectButton"))
        compareText(page.notice, "اتصال خودکار غیرفعال شد.")
        verify(!rowOf(current).auto_connect)
    }

    function test_search_data() {
        return [
            {tag: "everything", query: "  ", names: ["نخست", "دوم"]},
            {tag: "name", query: "دوم", names: ["دوم"]},
            {tag: "status key in any case", statusOfOther: true, names: ["دوم"]},
            {tag: "nothing", query: "zzz-none", names: []}
        ]
    }

    function test_search(data) {
        const query = data.statusOfOther ? " " + rowOf(other).status.toUpperCase() + " " : data.query
        setText("accountSearchField", query)
        compare(page.accountSearch, query)
        const shown = page.visibleRows.map(function(row) { return row.name })
        for (let i = 0; i < data.names.length; ++i)
            verify(shown.indexOf(data.names[i]) >= 0, data.names[i] + " not shown")
        if (data.names.length === 0) {
            compare(shown.length, 0)
            verify(item("accountsNoMatch").visible)
        } else {
            verify(!item("accountsNoMatch").visible)
        }
        compare(item("accountCount").text, page.faNumber(page.visibleRows.length) + " از " + page.faNumber(page.rows.length))
        // The id written in decimal finds its account.
        page.accountSearch = String(other)
        verify(page.visibleRows.some(function(row) { return Number(row.id) === other }))
    }

    // The cards the list shows now, by account id.
    function shownCards() {
        const repeater = item("accountCards")
        const cards = {}
        for (let i = 0; i < repeater.count; ++i)
            cards[repeater.itemAt(i).accountId] = repeater.itemAt(i)
        return cards
    }

    // A change of what the list shows keeps the card of every account still listed: a reload
    // leaves both cards, a search that hides one leaves the other's card as it was, and showing
    // all again makes only the hidden one anew.
    function test_reloadKeepsTheCards() {
        const before = shownCards()
        verify(before[current] && before[other])
        page.refresh()
        verify(shownCards()[current] === before[current], "the card of an unchanged account was made again")
        verify(shownCards()[other] === before[other], "the card of an unchanged account was made again")
        page.accountSearch = "نخست"
        compare(page.visibleRows.length, 1)
        verify(shownCards()[current] === before[current])
        verify(!shownCards()[other])
        page.accountSearch = ""
        verify(shownCards()[current] === before[current])
        compare(shownCards()[other].row.name, "دوم")
    }

    function test_avatarSource_data() {
        const b64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"
        return [
            {tag: "web address", value: "https://x.test/a.jpg", source: "https://x.test/a.jpg"},
            {tag: "data image", value: " DATA:image/png;base64,AAA ", source: "DATA:image/png;base64,AAA"},
            {tag: "windows path", value: "C:\\cache\\me.jpg", source: "file:///C:/cache/me.jpg"},
            {tag: "base64", value: b64.substring(0, 12) + "\n" + b64.substring(12), source: "data:image/jpeg;base64," + b64},
            {tag: "nested object", value: {data: {file_url: "file:///a.png"}}, source: "file:///a.png"},
            {tag: "short id", value: "abc123", source: ""},
            {tag: "object text", value: "[object Object]", source: ""},
            {tag: "not base64", value: "this is not an avatar, just words!!", source: ""},
            {tag: "number", value: 42, source: ""}
        ]
    }

    function test_avatarSource(data) {
        compare(Vocabulary.avatarSource(data.value), data.source)
    }

    function test_cardAvatar_data() {
        return [
            {tag: "windows path of the avatar file", value: "C:\\Users\\me\\avatar.jpg",
             source: "file:///C:/Users/me/avatar.jpg", icon: false},
            {tag: "short id", value: "abc123", source: "", icon: false},
            {tag: "object text", value: "[object Object]", source: "", icon: false},
            {tag: "none", value: "", source: "", icon: true}
        ]
    }

    function test_cardAvatar(data) {
        verify(TestSupport.setProfileAvatar(other, data.value))
        page.refresh()
        const image = cardItem(other, "cardAvatarImage")
        compare(String(image.source), data.source)
        compare(image.visible, data.source !== "")
        compare(cardItem(other, "cardAvatarIcon").visible, data.icon)
    }

    function test_vocabulary_data() {
        return [
            {tag: "status verified", fn: "statusText", value: "verified", text: "متصل"},
            {tag: "status unknown word", fn: "statusText", value: "expired", text: "expired"},
            {tag: "status empty", fn: "statusText", value: "", text: "نامشخص"},
            {tag: "network offline", fn: "transportText", value: "", text: "شبکه: آفلاین"},
            {tag: "auth two-step", fn: "authText", value: "awaiting_2fa", text: "احراز هویت: منتظر رمز دومرحله\u200cای"},
            {tag: "auth expired", fn: "authText", value: "expired", text: "احراز هویت: نامشخص"},
            {tag: "health degraded", fn: "healthText", value: "degraded", text: "ناپایدار / نیازمند بررسی"},
            {tag: "health empty", fn: "healthText", value: "", text: "نامشخص"},
            {tag: "digits", fn: "faNumber", value: "a 1205", text: "a ۱۲۰۵"},
            {tag: "no value", fn: "faNumber", value: null, text: ""}
        ]
    }

    function test_vocabulary(data) {
        compare(page[data.fn](data.value), data.text)
    }

    // A code the registry refuses before it leaves: its reason shows in the event banner and the
    // page's own text in the notice, and the field is free again.
    function test_codeRefusedBeforeItLeaves() {
        deliver("reader", current, "code_required", {hint: "کد"})
        const field = item("verificationCodeField")
        field.text = "1234567890123456789012345678901234567890"
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        keyClick(Qt.Key_Return)
        compareText(page.notice, "ارسال کد تأیید ناموفق بود. دوباره تلاش کنید.")
        compareText(page.userEventMessage, "کد تأیید یا رمز دومرحله\u200cای معتبر وارد کنید.")
        verify(colourIs(page.userEventColor, Theme.danger))
        compare(page.codeSubmitting, false)
        verify(field.enabled)
        // Nothing typed: nothing is sent.
        field.text = "   "
        page.notice = ""
        page.submitVerificationCode()
        compare(page.notice, "")
    }

    function test_bannersClose() {
        page.notice = "اعلان"
        page.userEventMessage = "رویداد"
        verify(item("noticeBanner").visible && item("userEventBanner").visible)
        compare(item("noticeBannerClose").Accessible.name, "بستن پیام")
        click("noticeBannerClose")
        compare(page.notice, "")
        verify(!item("noticeBanner").visible)
        click("userEventBannerClose")
        compare(page.userEventMessage, "")
        verify(!item("userEventBanner").visible)
    }

    function test_statusColours() {
        verify(colourIs(page.statusColor("verified"), Theme.success))
        verify(colourIs(page.statusColor("credential_error"), Theme.danger))
        verify(colourIs(page.statusColor("stopping"), Theme.warning))
        verify(colourIs(page.statusColor("configured"), Theme.textMuted))
    }
}
