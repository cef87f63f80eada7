import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits
import "utils/KeyPress.js" as KeyPress

// Keeps the window's content unusable until the operator has signed in and, when a password
// change is due or was asked for, has changed it. Three modes share one card: sign-in,
// recovery with the recovery code, and the password change. Every rule and every failure text
// is the operator login's (`manager`); the overlay passes the fields on as typed.
FocusScope {
    id: overlay

    required property AuthManager manager

    property bool revealPassword: false
    property bool revealNewPassword: false
    property bool revealConfirmPassword: false
    property bool recoveryMode: false
    property string message: manager ? manager.lastError : ""
    // Raised every second while shown: manager.lockoutSeconds announces only the start of a
    // lock-out, so the bindings that read it read this counter too and are evaluated again.
    property int lockoutRefresh: 0
    // Whether the recovery and the password-change forms are made now; the window makes them after
    // its first frame, which draws the sign-in form alone. A form is made at once when its mode comes.
    property bool allForms: true

    // The forms, each set by the form once it is made; their fields, null while a form is not made.
    property RecoveryForm recoveryForm: null
    property ChangeForm changeForm: null
    readonly property AuthField recoveryUsername: recoveryForm ? recoveryForm.usernameField : null
    readonly property AuthField recoveryCodeField: recoveryForm ? recoveryForm.codeField : null
    readonly property AuthField recoveryNewPassword: recoveryForm ? recoveryForm.newPasswordField : null
    readonly property AuthField recoveryConfirmPassword: recoveryForm ? recoveryForm.confirmPasswordField : null
    readonly property AuthField currentPasswordField: changeForm ? changeForm.currentField : null
    readonly property AuthField newPasswordField: changeForm ? changeForm.newField : null
    readonly property AuthField confirmPasswordField: changeForm ? changeForm.confirmField : null
    readonly property AppCheckBox showEnteredPasswordsCheckBox: changeForm ? changeForm.revealBox : null

    readonly property bool _authenticated: !!manager && manager.authenticated === true
    readonly property bool changeMode: _authenticated && (manager.mustChangePassword === true
                                                          || manager.passwordChangeRequested === true)
    readonly property bool signInMode: !_authenticated && !recoveryMode
    // A window lower than the program's least height (a small screen at a large scale) draws the
    // form tighter, so that the sign-in form and its button fit without scrolling; at the least
    // height and above the card is 612 px high and the form keeps its full spacing.
    readonly property bool tightForm: card.height < 600
    readonly property bool inRecoveryMode: !_authenticated && recoveryMode

    anchors.fill: parent
    z: 100000
    visible: !_authenticated || changeMode

    function toPersianDigits(value) {
        return PersianDigits.toPersianDigits(value)
    }

    // The controls Tab moves through in the current mode, in order.
    function _tabChain() {
        let items
        if (changeMode)
            items = [currentPasswordField, newPasswordField, confirmPasswordField,
                     showEnteredPasswordsCheckBox, backToSignInPageButton, loginButton]
        else if (recoveryMode)
            items = [recoveryUsername, recoveryCodeField, recoveryNewPassword,
                     recoveryConfirmPassword, backToSignInButton, loginButton]
        else
            items = [usernameField, passwordField, showPasswordCheckBox, forgotPasswordButton, loginButton]
        const chain = []
        for (let i = 0; i < items.length; ++i)
            if (items[i].visible && items[i].enabled)
                chain.push(items[i])
        return chain
    }

    function moveFocus(from, step) {
        const chain = _tabChain()
        if (chain.length === 0)
            return
        let at = chain.indexOf(from)
        if (at < 0)
            at = step > 0 ? -1 : 0
        const next = chain[(at + step + chain.length) % chain.length]
        next.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // Each time the overlay appears (sign-out, or a change asked for in the window). The reveal
    // switches go back to masked as well: a password shown before a sign-out must not be
    // readable by whoever sits down next.
    function _resetOnAppearing() {
        usernameField.text = manager.username
        recoveryMode = false
        passwordField.clear()
        if (changeForm) {
            currentPasswordField.clear()
            newPasswordField.clear()
            confirmPasswordField.clear()
        }
        revealPassword = false
        revealNewPassword = false
        revealConfirmPassword = false
        manager.clearError()
        message = manager.lastError
    }

    // The form's first field that is still empty takes the keyboard, so that the operator
    // types at once; Enter goes on from there.
    function focusFirstField() {
        if (!visible)
            return
        const chain = _tabChain()
        for (let i = 0; i < chain.length; ++i) {
            if (typeof chain[i].cursorPosition === "number" && chain[i].text === "") {
                chain[i].forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        if (chain.length > 0)
            chain[0].forceActiveFocus(Qt.TabFocusReason)
    }

    // The shown window asks to be made active, which without a window manager nothing else
    // does: the field the operator clicks into then takes what is typed.
    function _activateWindow() {
        if (overlay.Window.window && overlay.Window.window.visible)
            overlay.Window.window.requestActivate()
    }

    // Each time it appears the scope takes the keyboard, so that nothing beneath keeps it; the
    // sign-in form chooses no field, the operator clicks into one.
    // As it goes, a field of its own that has the keys gives them back to the scope: a hidden
    // field with the keys would take what is typed next, unseen.
    onVisibleChanged: {
        if (visible) {
            _resetOnAppearing()
            _activateWindow()
            overlay.forceActiveFocus()
        } else if (overlay.activeFocus) {
            const focused = overlay.Window.activeFocusItem
            if (focused && focused !== overlay)
                focused.focus = false
        }
    }
    Component.onCompleted: if (visible) _activateWindow()
    // A sign-in that leads to the password change, and entering recovery, show
    // another form: its first field takes the keyboard once the form is shown.
    onChangeModeChanged: if (changeMode) Qt.callLater(_focusFormOf, "change") // qmllint disable type
    onRecoveryModeChanged: if (recoveryMode) Qt.callLater(_focusFormOf, "recovery") // qmllint disable type

    // Only while that form is still the one shown.
    function _focusFormOf(mode) {
        if ((mode === "change" && changeMode) || (mode === "recovery" && inRecoveryMode))
            focusFirstField()
    }

    Keys.onTabPressed: function(event) { overlay.moveFocus(null, 1); event.accepted = true }
    Keys.onBacktabPressed: function(event) { overlay.moveFocus(null, -1); event.accepted = true }

    function _submit() {
        // The keyboard leaves the field while the overlay is still shown: a field that is hidden
        // with the focus keeps its cursor blinking, and the window drawing, behind the pages.
        const focused = overlay.Window.activeFocusItem
        overlay.forceActiveFocus()
        _runSubmit()
        if (visible && focused && focused.visible && focused.enabled)
            focused.forceActiveFocus()
    }

    function _runSubmit() {
        if (!manager.authenticated && recoveryMode) {
            const recovered = manager.recoverPassword(recoveryUsername.text, recoveryCodeField.text,
                                                      recoveryNewPassword.text, recoveryConfirmPassword.text)
            message = manager.lastError
            if (recovered) {
                recoveryMode = false
                recoveryCodeField.clear()
                recoveryNewPassword.clear()
                recoveryConfirmPassword.clear()
                message = "رمز عبور با موفقیت بازیابی شد. اکنون با رمز جدید وارد شوید."
            }
        } else if (manager.authenticated && (manager.mustChangePassword || manager.passwordChangeRequested)) {
            const changed = manager.changePassword(currentPasswordField.text, newPasswordField.text,
                                                   confirmPasswordField.text)
            message = manager.lastError
            if (changed) {
                manager.clearError()
                message = ""
                currentPasswordField.clear()
                newPasswordField.clear()
                confirmPasswordField.clear()
            }
        } else {
            manager.authenticate(usernameField.text, passwordField.text)
            message = manager.lastError
            if (manager.authenticated)
                passwordField.clear()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    MouseArea {
        objectName: "inputBlocker"
        anchors.fill: parent
        z: 1
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    Timer {
        objectName: "lockoutRefreshTimer"
        interval: 1000
        repeat: true
        running: overlay.visible
        onTriggered: overlay.lockoutRefresh += 1
    }

    Rectangle {
        id: card
        objectName: "loginCard"
        z: 2
        anchors.centerIn: parent
        width: Math.min(overlay.width - 40, 920)
        height: Math.min(overlay.height - 24, 680)
        radius: 26
        color: Theme.card
        border.width: 1
        border.color: Theme.border
        clip: true

        RowLayout {
            anchors.fill: parent
            spacing: 0

            AuthBrandPanel {
                objectName: "brandPanel"
                Layout.preferredWidth: card.width * 0.4
                Layout.fillHeight: true
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 0

                // A window lower than the form (a small screen at a large scale) scrolls it, by the
                // wheel, the bar or the keyboard's focus, so that every control can be reached.
                Flickable {
                    id: formScroll
                    objectName: "loginFormScroll"
                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: Math.max(height, form.implicitHeight + 2 * form.y)
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    ScrollBar.vertical: ScrollBar {
                        objectName: "loginFormScrollBar"
                        // It runs along the card's edge: its track and handle keep clear of the
                        // rounded corners, which the card's clip does not round.
                        topInset: card.radius
                        bottomInset: card.radius
                        topPadding: card.radius + 2
                        bottomPadding: card.radius + 2
                        policy: formScroll.contentHeight > formScroll.height + 0.5 ? ScrollBar.AsNeeded
                                                                                    : ScrollBar.AlwaysOff
                    }

                    // The control that takes the keyboard is brought into sight.
                    function showFocused() {
                        const focused = overlay.Window.activeFocusItem
                        if (!focused || contentHeight <= height)
                            return
                        let inside = false
                        for (let p = focused.parent; p && !inside; p = p.parent)
                            inside = p === form
                        if (!inside)
                            return
                        const top = focused.mapToItem(contentItem, 0, 0).y
                        const bottom = top + focused.height
                        if (top < contentY)
                            contentY = Math.max(0, top - 8)
                        else if (bottom > contentY + height)
                            contentY = Math.min(contentHeight - height, bottom - height + 8)
                    }

                    Connections {
                        target: overlay.Window.window
                        function onActiveFocusItemChanged() { formScroll.showFocused() }
                    }

                    ColumnLayout {
                        id: form
                        objectName: "loginForm"
                        x: overlay.tightForm ? 16 : 32
                        y: overlay.tightForm ? 16 : 32
                        width: formScroll.width - 2 * x
                        height: formScroll.contentHeight - 2 * y
                        spacing: overlay.tightForm ? 6 : 15

                        Item { Layout.fillHeight: true; Layout.minimumHeight: overlay.tightForm ? 0 : 4 }

                        Label {
                            objectName: "heading"
                            Layout.fillWidth: true
                            text: overlay._authenticated ? "تغییر رمز عبور"
                                  : overlay.recoveryMode ? "بازیابی رمز عبور" : "ورود به حساب کاربری"
                            color: Theme.textColor
                            font.family: Theme.fontFamily
                            font.pixelSize: 23
                            font.bold: true
                            horizontalAlignment: Text.AlignLeft
                        }

                        Label {
                            objectName: "subtitle"
                            Layout.fillWidth: true
                            text: overlay._authenticated ? "برای ادامه، رمز فعلی را وارد و یک رمز عبور قوی و جدید ثبت کنید."
                                  : overlay.recoveryMode ? "نام کاربری، کد بازیابی و رمز جدید را وارد کنید."
                                  : "برای دسترسی به پنل مدیریت، نام کاربری و رمز عبور خود را وارد کنید."
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                        }

                        // Sign-in form.
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: overlay.tightForm ? 4 : 7
                            visible: overlay.signInMode

                            FormLabel { text: "نام کاربری"; font.pixelSize: 12 }

                            AuthField {
                                id: usernameField
                                objectName: "usernameField"
                                Layout.fillWidth: true
                                Layout.preferredHeight: overlay.tightForm ? 42 : 46
                                text: overlay.manager ? overlay.manager.username : ""
                                maximumLength: 64
                                placeholderText: "نام کاربری"
                                font.pixelSize: 13
                                onAccepted: passwordField.forceActiveFocus()
                                onTabRequested: (item, step) => overlay.moveFocus(item, step)
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: overlay.tightForm ? 4 : 7
                            visible: overlay.signInMode

                            FormLabel { text: "رمز عبور"; font.pixelSize: 12 }

                            AuthField {
                                id: passwordField
                                objectName: "passwordField"
                                Layout.fillWidth: true
                                Layout.preferredHeight: overlay.tightForm ? 42 : 46
                                maximumLength: 1024
                                placeholderText: "رمز عبور را وارد کنید"
                                echoMode: overlay.revealPassword ? TextInput.Normal : TextInput.Password
                                font.pixelSize: 13
                                // Runs the submit action also during a lock-out; the login refuses it.
                                onAccepted: loginButton.clicked()
                                onTabRequested: (item, step) => overlay.moveFocus(item, step)
                            }

                            RevealCheckBox {
                                id: showPasswordCheckBox
                                objectName: "showPasswordCheckBox"
                                Layout.alignment: Qt.AlignRight
                                text: "نمایش رمز عبور"
                                checked: overlay.revealPassword
                                onToggled: overlay.revealPassword = checked
                            }
                        }

                        // The recovery and the password-change forms: made with the window's other
                        // parts (allForms), or at once when their mode comes first.
                        Loader {
                            id: recoveryLoader
                            Layout.fillWidth: true
                            active: false
                            visible: overlay.inRecoveryMode
                            sourceComponent: Component { RecoveryForm {} }
                        }

                        // Kept once made.
                        Binding {
                            target: recoveryLoader
                            property: "active"
                            when: overlay.allForms || overlay.inRecoveryMode
                            value: true
                            restoreMode: Binding.RestoreNone
                        }
                        Binding {
                            target: changeLoader
                            property: "active"
                            when: overlay.allForms || overlay.changeMode
                            value: true
                            restoreMode: Binding.RestoreNone
                        }

                        Loader {
                            id: changeLoader
                            Layout.fillWidth: true
                            active: false
                            visible: overlay.changeMode
                            sourceComponent: Component { ChangeForm {} }
                        }

                        // The message and the lock-out line keep a line's height while hidden, so that the
                        // form does not move when one of them appears.
                        ReservedLine {
                            objectName: "messageSlot"
                            line: messageLine

                            Label {
                                id: messageLine
                                objectName: "messageLine"
                                width: parent.width
                                visible: overlay.message !== ""
                                text: overlay.message
                                color: Theme.dangerText
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                            }
                        }

                        AuthSecondaryButton {
                            id: forgotPasswordButton
                            objectName: "forgotPasswordButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 34
                            visible: overlay.signInMode
                            flat: true
                            text: "رمز عبور را فراموش کرده‌ام"
                            iconName: "auth_key"
                            iconColor: Theme.primaryText
                            labelColor: Theme.primaryText
                            labelSize: 11
                            onTabRequested: (item, step) => overlay.moveFocus(item, step)
                            onClicked: {
                                overlay.recoveryMode = true
                                overlay.message = ""
                                passwordField.clear()
                                recoveryCodeField.clear()
                                recoveryNewPassword.clear()
                                recoveryConfirmPassword.clear()
                            }
                        }

                        AuthSecondaryButton {
                            id: backToSignInButton
                            objectName: "backToSignInButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 38
                            visible: overlay.inRecoveryMode
                            text: "بازگشت به ورود"
                            iconName: "action_chevron_right"
                            onTabRequested: (item, step) => overlay.moveFocus(item, step)
                            background: MutedButtonBackground {}
                            onClicked: {
                                overlay.recoveryMode = false
                                overlay.message = ""
                                recoveryCodeField.clear()
                                recoveryNewPassword.clear()
                                recoveryConfirmPassword.clear()
                            }
                        }

                        AuthSecondaryButton {
                            id: backToSignInPageButton
                            objectName: "backToSignInPageButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 38
                            visible: overlay.changeMode
                            text: "بازگشت به صفحه ورود"
                            iconName: "action_chevron_right"
                            onTabRequested: (item, step) => overlay.moveFocus(item, step)
                            background: MutedButtonBackground {}
                            onClicked: {
                                overlay.manager.logout()
                                currentPasswordField.clear()
                                newPasswordField.clear()
                                confirmPasswordField.clear()
                                overlay.message = ""
                            }
                        }

                        Button {
                            id: loginButton
                            objectName: "loginButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: overlay.tightForm ? 44 : 48
                            enabled: overlay.lockoutRefresh >= 0 && overlay.manager.lockoutSeconds <= 0
                            text: overlay._authenticated ? "ثبت رمز جدید"
                                  : overlay.recoveryMode ? "بازیابی و ثبت رمز جدید" : "ورود به نرم‌افزار"
                            readonly property string modeIcon: overlay._authenticated ? "action_save"
                                                               : overlay.recoveryMode ? "auth_key" : "auth_user"
                            readonly property color fillColor: !enabled ? Theme.loginSubmitDisabled : pressed ? Theme.loginSubmitPressed : Theme.loginSubmit
                            Keys.onReturnPressed: event => KeyPress.pressButton(loginButton, event)
                            Keys.onEnterPressed: event => KeyPress.pressButton(loginButton, event)
                            Keys.onTabPressed: function(event) { overlay.moveFocus(loginButton, 1); event.accepted = true }
                            Keys.onBacktabPressed: function(event) { overlay.moveFocus(loginButton, -1); event.accepted = true }
                            onClicked: overlay._submit()

                            background: Rectangle {
                                radius: 10
                                color: loginButton.fillColor
                            }

                            FocusRing { controlRadius: 10 }

                            contentItem: RowLayout {
                                spacing: Theme.spacingSm

                                AppIcon {
                                    iconName: loginButton.modeIcon
                                    iconColor: "white"
                                    iconSize: 18
                                    Layout.alignment: Qt.AlignVCenter
                                }

                                Label {
                                    Layout.fillWidth: true
                                    text: loginButton.text
                                    color: "white"
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                    font.bold: true
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }

                        ReservedLine {
                            objectName: "lockoutSlot"
                            line: lockoutLine

                            Label {
                                id: lockoutLine
                                objectName: "lockoutLine"
                                width: parent.width
                                visible: overlay.manager.lockoutSeconds > 0 && overlay.lockoutRefresh >= 0
                                // Laid out only during a lock-out: a hidden text is shaped all the same.
                                text: overlay.lockoutRefresh >= 0 && overlay.manager.lockoutSeconds > 0
                                      ? "امکان تلاش مجدد پس از " + overlay.toPersianDigits(overlay.manager.lockoutSeconds) + " ثانیه"
                                      : ""
                                color: Theme.warningText
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                                horizontalAlignment: Text.AlignHCenter
                            }
                        }

                        Item { Layout.fillHeight: true; Layout.minimumHeight: overlay.tightForm ? 0 : 4 }
                    }
                }
            }
        }
    }

    // A place in the form one line high (or as high as its shown line), whether the line is shown
    // or not.
    component ReservedLine: Item {
        required property Label line
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(Math.ceil(reservedMetrics.height),
                                         line.visible ? line.implicitHeight : 0)

        FontMetrics {
            id: reservedMetrics
            font: line.font
        }
    }

    component FormLabel: Label {
        Layout.fillWidth: true
        color: Theme.textColor
        font.family: Theme.fontFamily
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        maximumLineCount: 1
    }

    component RevealCheckBox: AppCheckBox {
        id: box
        font.family: Theme.fontFamily
        font.pixelSize: 10
        palette.text: Theme.textColor
        Material.foreground: Theme.textColor

        // Enter on the switch submits the form, as from its fields.
        Keys.onReturnPressed: loginButton.clicked()
        Keys.onEnterPressed: loginButton.clicked()
        Keys.onTabPressed: function(event) { overlay.moveFocus(box, 1); event.accepted = true }
        Keys.onBacktabPressed: function(event) { overlay.moveFocus(box, -1); event.accepted = true }
    }

    component MutedButtonBackground: Rectangle {
        radius: 9
        color: Theme.surfaceMuted
        border.width: 1
        border.color: Theme.inputBorder
    }

    component RecoveryForm: ColumnLayout {
        readonly property alias usernameField: recoveryUsername
        readonly property alias codeField: recoveryCodeField
        readonly property alias newPasswordField: recoveryNewPassword
        readonly property alias confirmPasswordField: recoveryConfirmPassword
        objectName: "recoveryForm"
        spacing: overlay.tightForm ? 4 : 7
        Component.onCompleted: overlay.recoveryForm = this

        FormLabel { text: "نام کاربری" }
        AuthField {
            id: recoveryUsername
            objectName: "recoveryUsername"
            Layout.fillWidth: true
            text: overlay.manager ? overlay.manager.username : ""
            maximumLength: 64
            onAccepted: recoveryCodeField.forceActiveFocus()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        FormLabel { text: "کد بازیابی" }
        AuthField {
            id: recoveryCodeField
            objectName: "recoveryCodeField"
            Layout.fillWidth: true
            maximumLength: 128
            placeholderText: "کد بازیابی که قبلاً تنظیم کرده‌اید"
            onAccepted: recoveryNewPassword.forceActiveFocus()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        FormLabel { text: "رمز عبور جدید" }
        AuthField {
            id: recoveryNewPassword
            objectName: "recoveryNewPassword"
            Layout.fillWidth: true
            maximumLength: 1024
            echoMode: TextInput.Password
            onAccepted: recoveryConfirmPassword.forceActiveFocus()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        FormLabel { text: "تکرار رمز جدید" }
        AuthField {
            id: recoveryConfirmPassword
            objectName: "recoveryConfirmPassword"
            Layout.fillWidth: true
            maximumLength: 1024
            echoMode: TextInput.Password
            onAccepted: loginButton.clicked()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
    }

    component ChangeForm: ColumnLayout {
        readonly property alias currentField: currentPasswordField
        readonly property alias newField: newPasswordField
        readonly property alias confirmField: confirmPasswordField
        readonly property alias revealBox: showEnteredPasswordsCheckBox
        objectName: "changeForm"
        // Three fields and the switch under the heading: in a low window their labels sit
        // close above them, so that the submit button stays in sight.
        spacing: overlay.tightForm ? 2 : 5
        Component.onCompleted: overlay.changeForm = this

        FormLabel { text: "رمز عبور فعلی"; font.pixelSize: 12 }
        AuthField {
            id: currentPasswordField
            objectName: "currentPasswordField"
            Layout.fillWidth: true
            Layout.preferredHeight: overlay.tightForm ? 36 : 44
            maximumLength: 1024
            echoMode: TextInput.Password
            placeholderText: "رمز فعلی"
            onAccepted: newPasswordField.forceActiveFocus()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        FormLabel { text: "رمز عبور جدید (حداقل ۱۰ نویسه)"; font.pixelSize: 12 }
        AuthField {
            id: newPasswordField
            objectName: "newPasswordField"
            Layout.fillWidth: true
            Layout.preferredHeight: overlay.tightForm ? 36 : 44
            maximumLength: 1024
            echoMode: overlay.revealNewPassword ? TextInput.Normal : TextInput.Password
            placeholderText: "رمز عبور جدید"
            onAccepted: confirmPasswordField.forceActiveFocus()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        FormLabel { text: "تکرار رمز عبور جدید"; font.pixelSize: 12 }
        AuthField {
            id: confirmPasswordField
            objectName: "confirmPasswordField"
            Layout.fillWidth: true
            Layout.preferredHeight: overlay.tightForm ? 36 : 44
            maximumLength: 1024
            echoMode: overlay.revealConfirmPassword ? TextInput.Normal : TextInput.Password
            placeholderText: "رمز جدید را دوباره وارد کنید"
            onAccepted: loginButton.clicked()
            onTabRequested: (item, step) => overlay.moveFocus(item, step)
        }
        RevealCheckBox {
            id: showEnteredPasswordsCheckBox
            objectName: "showEnteredPasswordsCheckBox"
            Layout.alignment: Qt.AlignRight
            topPadding: overlay.tightForm ? 0 : 4
            bottomPadding: overlay.tightForm ? 0 : 4
            text: "نمایش رمزهای واردشده"
            checked: overlay.revealNewPassword
            onToggled: {
                overlay.revealNewPassword = checked
                overlay.revealConfirmPassword = checked
            }
        }
    }
}
