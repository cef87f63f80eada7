import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// The login overlay over a real operator login: sign-in, the forced and the requested password
// change, recovery, the lock-out countdown and what the overlay keeps from beneath it.
Item {
    id: host
    width: 1000
    height: 760
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    readonly property string strongPassword: "Velmora-strong-2026"

    // Stands for the page content under the overlay.
    TextField {
        id: beneath
        objectName: "beneath"
        width: 200
    }

    Component {
        id: overlayComponent
        AuthOverlay {}
    }

    TestCase {
        id: test
        name: "LoginOverlay"
        when: windowShown

        property var manager: null
        property var overlay: null

        function init() {
            manager = LoginSupport.newManager()
            overlay = createTemporaryObject(overlayComponent, host, { manager: manager })
            verify(overlay)
        }

        function child(name) {
            const item = findChild(overlay, name)
            verify(item, name)
            return item
        }

        function submit() {
            child("loginButton").clicked()
        }

        function signIn(password) {
            child("usernameField").text = manager.username
            child("passwordField").text = password
            submit()
        }

        // Signs in with the initial password and replaces it, as at the first run.
        function completeFirstRun() {
            signIn(LoginSupport.initialPassword)
            child("currentPasswordField").text = LoginSupport.initialPassword
            child("newPasswordField").text = host.strongPassword
            child("confirmPasswordField").text = host.strongPassword
            submit()
            verify(manager.authenticated && !manager.mustChangePassword)
        }

        function tick() {
            overlay.lockoutRefresh += 1
        }

        function test_firstSignInLeadsToTheForcedChange() {
            verify(overlay.visible)
            compare(child("heading").text, "ورود به حساب کاربری")
            compare(child("usernameField").text, manager.username)
            signIn(LoginSupport.initialPassword)
            verify(manager.authenticated)
            verify(overlay.visible, "a forced change keeps the overlay")
            compare(child("heading").text, "تغییر رمز عبور")
            compare(child("passwordField").text, "")
            verify(child("changeForm").visible)
            verify(!child("recoveryForm").visible)
            compare(child("loginButton").text, "ثبت رمز جدید")

            child("currentPasswordField").text = "not the password"
            child("newPasswordField").text = host.strongPassword
            child("confirmPasswordField").text = host.strongPassword
            submit()
            compare(overlay.message, "رمز عبور فعلی صحیح نیست.")
            compare(child("newPasswordField").text, host.strongPassword, "a failure clears no field")

            child("currentPasswordField").text = LoginSupport.initialPassword
            submit()
            verify(!overlay.visible)
            compare(overlay.message, "")
            verify(!child("lockoutRefreshTimer").running)
        }

        function test_fiveFailuresLockOutAndCountDown() {
            for (let i = 0; i < 4; ++i) {
                signIn("wrong-" + i)
                compare(overlay.message, "نام کاربری یا رمز عبور نادرست است.")
            }
            signIn("wrong-5")
            compare(overlay.message, "۵ تلاش ناموفق انجام شد؛ لطفاً ۳۰ ثانیه صبر کنید.")
            const button = child("loginButton")
            verify(!button.enabled)
            compare(button.fillColor, "#9bb7d8")
            const line = child("lockoutLine")
            verify(line.visible)
            compare(line.text, "امکان تلاش مجدد پس از ۳۰ ثانیه")

            // Enter in the password field still reaches the login, which refuses it uncounted.
            child("passwordField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(overlay.message, "به‌دلیل تلاش‌های ناموفق، ورود موقتاً مسدود شده است.")

            LoginSupport.advanceClock(12000)
            tick()
            compare(line.text, "امکان تلاش مجدد پس از ۱۸ ثانیه")
            LoginSupport.advanceClock(18000)
            tick()
            verify(!line.visible)
            verify(button.enabled)
            compare(button.fillColor, "#1764c0")
        }

        // A message or the lock-out line appearing moves nothing else of the form.
        function test_formKeepsItsPlaceWhenLinesAppear() {
            const card = child("loginCard")
            const heading = child("heading")
            const button = child("loginButton")
            waitForItemPolished(card)
            const headingY = heading.mapToItem(card, 0, 0).y
            const buttonY = button.mapToItem(card, 0, 0).y
            verify(!child("messageLine").visible)
            signIn("wrong-0")
            verify(child("messageLine").visible)
            waitForItemPolished(card)
            compare(heading.mapToItem(card, 0, 0).y, headingY)
            compare(button.mapToItem(card, 0, 0).y, buttonY)
            for (let i = 1; i < 5; ++i)
                signIn("wrong-" + i)
            verify(child("lockoutLine").visible)
            waitForItemPolished(card)
            compare(heading.mapToItem(card, 0, 0).y, headingY)
            compare(button.mapToItem(card, 0, 0).y, buttonY)
            LoginSupport.advanceClock(30000)
        }

        // Every field keeps its text and placeholder clear of the border, as AppTextField does.
        function test_fieldsHaveTheTextFieldPadding_data() {
            return ["usernameField", "passwordField", "recoveryUsername", "recoveryCodeField",
                    "recoveryNewPassword", "recoveryConfirmPassword", "currentPasswordField",
                    "newPasswordField", "confirmPasswordField"].map(function(n) { return { tag: n, name: n } })
        }

        function test_fieldsHaveTheTextFieldPadding(data) {
            const reference = createTemporaryQmlObject("import Korvane; AppTextField {}", host)
            const field = child(data.name)
            compare(field.leftPadding, reference.leftPadding)
            compare(field.rightPadding, reference.rightPadding)
            compare(field.leftInset, 0)
            compare(field.rightInset, 0)
        }

        // The message, the lock-out line and the forgot-password link stand on the card in both
        // modes, in the theme's colours for text on a card.
        function test_linesUseTheCardTextColours_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }

        function test_linesUseTheCardTextColours(data) {
            if (Theme.darkMode !== data.dark) {
                AppController.setDarkMode(data.dark)
                tryCompare(Theme, "darkMode", data.dark)
            }
            for (let i = 0; i < 5; ++i)
                signIn("wrong-" + i)
            verify(child("lockoutLine").visible)
            verify(Qt.colorEqual(child("lockoutLine").color, Theme.warningText))
            verify(Qt.colorEqual(child("messageLine").color, Theme.dangerText))
            verify(Qt.colorEqual(child("forgotPasswordButton").labelColor, Theme.primaryText))
            AppController.setDarkMode(false)
            tryCompare(Theme, "darkMode", false)
            LoginSupport.advanceClock(30000)
        }

        function test_signInAndRecoveryShareTheFailureCount() {
            completeFirstRun()
            verify(manager.configureRecoveryCode(host.strongPassword, "recovery-code-0042"))
            manager.logout()
            for (let i = 0; i < 3; ++i)
                signIn("wrong-" + i)
            child("forgotPasswordButton").clicked()
            verify(child("recoveryForm").visible)
            for (let j = 0; j < 2; ++j) {
                child("recoveryCodeField").text = "no such code " + j
                submit()
            }
            compare(overlay.message, "اطلاعات بازیابی معتبر نیست.")
            verify(child("lockoutLine").visible)
            verify(!child("loginButton").enabled)
        }

        function test_recoveryWithTheCode() {
            completeFirstRun()
            const code = "recovery-code-0042"
            verify(manager.configureRecoveryCode(host.strongPassword, code))
            manager.logout()
            verify(overlay.visible)

            child("passwordField").text = "typed before"
            child("forgotPasswordButton").clicked()
            compare(child("heading").text, "بازیابی رمز عبور")
            compare(child("passwordField").text, "", "entering recovery clears the password")
            compare(child("recoveryUsername").text, manager.username)
            compare(child("loginButton").text, "بازیابی و ثبت رمز جدید")

            const fresh = "Another-strong-99"
            child("recoveryCodeField").text = code
            child("recoveryNewPassword").text = fresh
            child("recoveryConfirmPassword").text = fresh
            submit()
            compare(overlay.message, "رمز عبور با موفقیت بازیابی شد. اکنون با رمز جدید وارد شوید.")
            compare(child("messageLine").color, "#b91c1c")
            verify(!overlay.recoveryMode)
            compare(child("recoveryCodeField").text, "")
            compare(child("recoveryNewPassword").text, "")
            compare(child("recoveryConfirmPassword").text, "")

            signIn(fresh)
            verify(!overlay.visible, "a recovered password asks for no change")
        }

        function test_recoveryBeforeACodeExists() {
            child("forgotPasswordButton").clicked()
            child("recoveryCodeField").text = "anything-at-all"
            submit()
            compare(overlay.message, "کد بازیابی هنوز تنظیم نشده است. با روش ورود فعلی وارد شوید و از بخش حساب کاربری و امنیت، کد بازیابی تعریف کنید.")
            verify(!child("lockoutLine").visible)
        }

        function test_backToSignInPageSignsOutAndTheChangeReturns() {
            signIn(LoginSupport.initialPassword)
            child("currentPasswordField").text = "half typed"
            child("backToSignInPageButton").clicked()
            verify(!manager.authenticated)
            compare(child("heading").text, "ورود به حساب کاربری")
            compare(overlay.message, "")
            compare(child("currentPasswordField").text, "")
            signIn(LoginSupport.initialPassword)
            verify(child("changeForm").visible)
        }

        function test_forgotThenBackLeavesNoPasswordAndNoMessage() {
            signIn("wrong")
            child("forgotPasswordButton").clicked()
            child("backToSignInButton").clicked()
            compare(child("passwordField").text, "")
            verify(!child("messageLine").visible)
        }

        // A password shown before a sign-out must not show for the next person at the desk.
        function test_signOutMasksEverythingAgain() {
            completeFirstRun()
            manager.beginPasswordChange()
            verify(overlay.visible)
            child("showEnteredPasswordsCheckBox").toggle()
            child("showEnteredPasswordsCheckBox").toggled()
            verify(overlay.revealNewPassword && overlay.revealConfirmPassword)
            child("newPasswordField").text = "secret in clear"
            child("backToSignInPageButton").clicked()
            child("showPasswordCheckBox").toggle()
            child("showPasswordCheckBox").toggled()
            verify(overlay.revealPassword)
            child("passwordField").text = host.strongPassword
            submit()
            verify(!overlay.visible)

            manager.logout()
            verify(overlay.visible)
            compare(child("usernameField").text, manager.username)
            compare(child("passwordField").text, "")
            compare(overlay.message, "")
            verify(!overlay.revealPassword)
            compare(child("passwordField").echoMode, TextInput.Password)

            signIn(host.strongPassword)
            manager.beginPasswordChange()
            verify(!overlay.revealNewPassword && !overlay.revealConfirmPassword)
            compare(child("newPasswordField").echoMode, TextInput.Password)
            compare(child("newPasswordField").text, "")
        }

        function test_tabStaysInsideTheOverlay() {
            beneath.forceActiveFocus()
            overlay.forceActiveFocus()
            for (let i = 0; i < 12; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = host.Window.activeFocusItem
                verify(focused !== beneath, "Tab reached the content beneath")
                let inside = false
                for (let p = focused; p; p = p.parent)
                    if (p === overlay)
                        inside = true
                verify(inside, "Tab left the overlay at step " + i)
            }
            keyClick(Qt.Key_Backtab)
            verify(host.Window.activeFocusItem !== beneath)
        }

        // As the login opens, and again after a sign-out, the overlay holds the keys but the
        // sign-in form chooses no field: what is typed goes nowhere, beneath included, until the
        // operator clicks into a field; then it goes there.
        function test_signInFormChoosesNoField_data() {
            return [{ tag: "at opening", signOut: false }, { tag: "after a sign-out", signOut: true }]
        }

        function test_signInFormChoosesNoField(data) {
            if (data.signOut) {
                completeFirstRun()
                verify(!overlay.visible)
                beneath.forceActiveFocus()
                manager.logout()
                verify(overlay.visible)
            }
            const password = child("passwordField")
            compare(child("usernameField").text, manager.username)
            verify(!password.activeFocus && !child("usernameField").activeFocus)
            keyClick("x")
            compare(password.text, "")
            compare(child("usernameField").text, manager.username)
            verify(!beneath.activeFocus)
            mouseClick(password)
            tryCompare(password, "activeFocus", true)
            for (const c of "pw-1")
                keyClick(c)
            compare(password.text, "pw-1")
        }

        function test_enterInTheUserNameOnlyMovesOn() {
            child("usernameField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(child("passwordField").activeFocus)
            compare(overlay.message, "")
            verify(!manager.authenticated)
        }

        // The forced change done from the keyboard: the current password has the keys once the
        // sign-in leads there, Enter goes on field by field and submits from the last one.
        function test_theForcedChangeByKeyboard() {
            signIn(LoginSupport.initialPassword)
            verify(child("changeForm").visible)
            const current = child("currentPasswordField")
            tryCompare(current, "activeFocus", true)
            for (const c of LoginSupport.initialPassword)
                keyClick(c)
            compare(current.text, LoginSupport.initialPassword)
            keyClick(Qt.Key_Return)
            verify(child("newPasswordField").activeFocus)
            verify(manager.mustChangePassword, "Enter in the current password only moves on")
            child("newPasswordField").text = host.strongPassword
            keyClick(Qt.Key_Return)
            verify(child("confirmPasswordField").activeFocus)
            child("confirmPasswordField").text = host.strongPassword
            keyClick(Qt.Key_Return)
            verify(!manager.mustChangePassword, "Enter in the confirmation submits: " + overlay.message)
            verify(!overlay.visible)
        }

        // Enter on a focused button of the overlay presses it, and the recovery form's first
        // empty field takes the keys.
        function test_signInByKeyboard() {
            child("forgotPasswordButton").forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(child("forgotPasswordButton"), "focusRing").visible)
            keyClick(Qt.Key_Return)
            verify(overlay.recoveryMode, "Enter pressed the forgot-password button")
            tryCompare(child("recoveryCodeField"), "activeFocus", true)
            child("backToSignInButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(!overlay.recoveryMode)
            child("passwordField").text = "wrong-0"
            child("loginButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(overlay.message, "نام کاربری یا رمز عبور نادرست است.")
        }

        function test_fieldLimits_data() {
            return [
                { tag: "user name", field: "usernameField", limit: 64 },
                { tag: "password", field: "passwordField", limit: 1024 },
                { tag: "recovery user", field: "recoveryUsername", limit: 64 },
                { tag: "recovery code", field: "recoveryCodeField", limit: 128 },
                { tag: "recovery password", field: "recoveryNewPassword", limit: 1024 },
                { tag: "current password", field: "currentPasswordField", limit: 1024 },
                { tag: "new password", field: "newPasswordField", limit: 1024 },
            ]
        }

        function test_fieldLimits(data) {
            const field = child(data.field)
            field.text = ""
            field.insert(0, "x".repeat(data.limit + 2))
            compare(field.text.length, data.limit)
        }

        function test_echoModes_data() {
            return [
                { tag: "recovery code readable", field: "recoveryCodeField", echo: TextInput.Normal },
                { tag: "recovery password masked", field: "recoveryNewPassword", echo: TextInput.Password },
                { tag: "recovery confirmation masked", field: "recoveryConfirmPassword", echo: TextInput.Password },
                { tag: "current password masked", field: "currentPasswordField", echo: TextInput.Password },
            ]
        }

        function test_echoModes(data) {
            overlay.revealNewPassword = true
            compare(child(data.field).echoMode, data.echo)
        }

        function test_cardSize_data() {
            return [
                { tag: "roomy", w: 1000, h: 760, cardW: 920, cardH: 680 },
                { tag: "narrow and low", w: 700, h: 600, cardW: 660, cardH: 576 },
            ]
        }

        function test_cardSize(data) {
            host.width = data.w
            host.height = data.h
            const card = child("loginCard")
            compare(card.width, data.cardW)
            compare(card.height, data.cardH)
            host.width = 1000
            host.height = 760
        }

        // In a window lower than the form (1366x768 at a scale of 1.5 leaves 910x512) every control
        // can still be reached: the keyboard's focus brings it into sight, and so does the wheel.
        function test_everyControlReachableInALowWindow_data() {
            return [
                { tag: "sign-in, by the keyboard", recovery: false, by: "focus" },
                { tag: "sign-in, by the wheel", recovery: false, by: "wheel" },
                { tag: "recovery, by the keyboard", recovery: true, by: "focus" },
                { tag: "recovery, by the wheel", recovery: true, by: "wheel" },
            ]
        }

        function test_everyControlReachableInALowWindow(data) {
            host.width = 910
            host.height = 512
            overlay.recoveryMode = data.recovery
            const card = child("loginCard")
            const button = child("loginButton")
            waitForItemPolished(card)
            const scroll = child("loginFormScroll")
            const inSight = function() {
                const top = button.mapToItem(card, 0, 0).y
                return top >= 0 && top + button.height <= card.height
            }
            const settled = function() { return !scroll.moving }
            if (data.by === "focus") {
                button.forceActiveFocus(Qt.TabFocusReason)
                verify(button.activeFocus)
            } else {
                const field = child(data.recovery ? "recoveryUsername" : "usernameField")
                for (let i = 0; i < 20 && !inSight() && !scroll.atYEnd; ++i) {
                    mouseWheel(field, field.width / 2, field.height / 2, 0, -120)
                    tryVerify(settled, 5000)
                }
            }
            tryVerify(inSight, 5000, "the sign-in button at " + button.mapToItem(card, 0, 0).y + " of " + card.height)
            mouseClick(button)
            verify(overlay.message !== "", "the press reached the button")
            host.width = 1000
            host.height = 760
        }

        // In a window too low for the form the scroll bar, its track as its handle, runs inside the
        // card's rounded corners, at the top of the form as at its end.
        function test_scrollBarKeepsInsideTheRoundedCard() {
            host.width = 910
            host.height = 360
            const card = child("loginCard")
            const scroll = child("loginFormScroll")
            const bar = child("loginFormScrollBar")
            waitForItemPolished(card)
            verify(bar.size < 1, "the form scrolls")
            for (const end of [false, true]) {
                scroll.contentY = end ? scroll.contentHeight - scroll.height : 0
                for (const part of [bar.background, bar.contentItem]) {
                    const top = part.mapToItem(card, 0, 0).y
                    verify(top >= card.radius && top + part.height <= card.height - card.radius,
                           "bar part at " + top + ".." + (top + part.height) + " of " + card.height)
                }
            }
            host.width = 1000
            host.height = 760
        }

        // Below the title bar of 1366x768 at a scale of 1.5 the sign-in form and the forced
        // password change show whole, their button in sight without scrolling; the program's least
        // window height keeps the full spacing of the roomy one.
        function test_signInFitsALowWindow_data() {
            const signIn = ["heading", "usernameField", "passwordField", "forgotPasswordButton", "loginButton"]
            const change = ["heading", "currentPasswordField", "newPasswordField", "confirmPasswordField",
                            "showEnteredPasswordsCheckBox", "backToSignInPageButton", "loginButton"]
            return [
                { tag: "1366x768 at 1.5", w: 910, h: 468, tight: true, change: false, shown: signIn },
                { tag: "the least window", w: 1024, h: 636, tight: false, change: false, shown: signIn },
                { tag: "1280x800", w: 1280, h: 756, tight: false, change: false, shown: signIn },
                { tag: "change, 1366x768 at 1.5", w: 910, h: 468, tight: true, change: true, shown: change },
                { tag: "change, the least window", w: 1024, h: 636, tight: false, change: true, shown: change },
            ]
        }

        function test_signInFitsALowWindow(data) {
            host.width = data.w
            host.height = data.h
            if (data.change) {
                signIn(LoginSupport.initialPassword)
                verify(overlay.changeMode)
                overlay.message = ""
            }
            const form = child("loginForm")
            waitForItemPolished(form)
            verify(Frames.rendered(child("loginCard"), 1))
            const scroll = child("loginFormScroll")
            compare(scroll.contentY, 0)
            for (const name of data.shown) {
                const item = child(name)
                const top = item.mapToItem(scroll, 0, 0).y
                verify(top >= 0 && top + item.height <= scroll.height + 0.5,
                       name + " at " + top + ".." + (top + item.height) + " of " + scroll.height)
            }
            verify(!child("loginFormScrollBar").visible, "nothing to scroll: " + scroll.contentHeight + " in " + scroll.height)
            compare(form.spacing < 15, data.tight, "spacing " + form.spacing)
            mouseClick(child("loginButton"))
            verify(overlay.message !== "", "the press reached the button")
            host.width = 1000
            host.height = 760
        }

        function test_persianDigits_data() {
            return [
                { tag: "null", value: null, expected: "" },
                { tag: "undefined", value: undefined, expected: "" },
                { tag: "zero", value: 0, expected: "۰" },
                { tag: "mixed", value: "a1٣۵", expected: "a۱۳۵" },
            ]
        }

        function test_persianDigits(data) {
            compare(overlay.toPersianDigits(data.value), data.expected)
        }

        function test_blocksThePointerBeneath() {
            beneath.text = ""
            mouseClick(host, 100, 20)
            verify(!beneath.activeFocus)
        }
    }
}
