import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Registers a personal account by its phone number and drives its sign-in: the verification
// box takes the login code or the two-step password until the account is connected, and then
// the test-message box sends a text through it.
Card {
    id: form

    required property AccountsPageState page
    readonly property string testRecipient: recipientField.text
    readonly property string testText: testTextField.text

    function clearRegistration() {
        nameField.text = ""
        phoneField.text = ""
    }

    function clearCode() {
        codeField.text = ""
    }

    function focusCode() {
        if (codeField.enabled && codeField.visible)
            codeField.forceActiveFocus()
    }

    readonly property bool _codeEnabled: form.page.currentUserAccountId > 0 && !form.page.codeSubmitting

    title: "اتصال حساب شخصی"
    accentColor: Theme.primary
    contentSpacing: Theme.spacingSm

    FieldCaption { Layout.fillWidth: true; text: "نام نمایشی" }
    AppTextField {
        id: nameField
        objectName: "personalNameField"
        Layout.fillWidth: true
        placeholderText: "نام دلخواه برای شناسایی حساب"
        horizontalAlignment: TextInput.AlignLeft
        Accessible.name: "نام حساب شخصی"
        text: form.page.accountName
        onTextChanged: if (form.page.accountName !== text) form.page.accountName = text
        onAccepted: form.press(registerButton)
    }

    FieldCaption { Layout.fillWidth: true; text: "شماره تلفن با کد کشور" }
    AppTextField {
        id: phoneField
        objectName: "personalPhoneField"
        Layout.fillWidth: true
        // Marked left to right, so that the sign stays before the digits.
        placeholderText: "\u200E+98..."
        inputMethodHints: Qt.ImhDialableCharactersOnly
        selectByMouse: true
        horizontalAlignment: TextInput.AlignLeft
        Accessible.name: "شماره تلفن با کد کشور"
        text: form.page.phoneNumber
        onTextChanged: if (form.page.phoneNumber !== text) form.page.phoneNumber = text
        onAccepted: form.press(registerButton)
    }

    // Enter in a field presses its part's button, when the button would take a press.
    function press(button) {
        if (button.enabled)
            button.clicked()
    }

    AppButton {
        id: registerButton
        objectName: "registerPersonalButton"
        Layout.fillWidth: true
        text: "ثبت و دریافت کد"
        iconName: "action_link"
        enabled: form.page.phoneNumber.trim().length >= 8
        onClicked: form.page.beginUserConnection()
    }

    Pane {
        objectName: "verificationBox"
        Layout.fillWidth: true
        // Only while the account's sign-in is under way: once connected there is no code to take.
        visible: form.page.currentUserAccountId > 0 && !form.page.currentUserConnected()
        padding: 10
        background: Rectangle {
            radius: Theme.radiusMd
            color: Theme.surfaceMuted
            border.width: 1
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: Theme.spacingSm

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSm

                AppStatusBadge {
                    objectName: "verificationBadge"
                    text: form.page.codeRequested ? "نیازمند تأیید" : "در حال انتظار"
                    foregroundColor: form.page.codeRequested ? Theme.warningText : Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: "مرحله تأیید"
                    color: Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                    horizontalAlignment: Text.AlignLeft
                }
            }

            Label {
                objectName: "verificationInstruction"
                Layout.fillWidth: true
                text: form.page.codeRequested
                      ? "کد دریافتی را وارد کنید؛ اگر حساب رمز دومرحله\u200cای دارد، آن را نیز تکمیل کنید."
                      : "کد دریافتی را وارد کنید؛ دکمه تأیید با وارد کردن کد فعال می\u200cشود و سرویس مرحله ورود را بررسی می\u200cکند."
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }

            AppTextField {
                id: codeField
                objectName: "verificationCodeField"
                Layout.fillWidth: true
                placeholderText: form.page.userCodeHint
                enabled: form._codeEnabled
                inputMethodHints: Qt.ImhNoPredictiveText
                selectByMouse: true
                echoMode: form.page.codeIsPassword ? TextInput.Password : TextInput.Normal
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "کد تأیید"
                text: form.page.otpCode
                onTextChanged: if (form.page.otpCode !== text) form.page.otpCode = text
                Keys.onReturnPressed: if (form._codeEnabled) form.page.submitVerificationCode()
                Keys.onEnterPressed: if (form._codeEnabled) form.page.submitVerificationCode()
            }

            AppButton {
                objectName: "submitCodeButton"
                Layout.fillWidth: true
                text: "تأیید کد"
                iconName: "action_check"
                busy: form.page.codeSubmitting
                busyText: "در حال بررسی..."
                enabled: form._codeEnabled && form.page.otpCode.trim() !== ""
                onClicked: form.page.submitVerificationCode()
            }
        }
    }

    Pane {
        objectName: "testMessageBox"
        Layout.fillWidth: true
        visible: form.page.currentUserAccountId > 0 && form.page.currentUserConnected()
        padding: 10
        background: Rectangle {
            radius: Theme.radiusMd
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: Theme.spacingSm

            Label {
                Layout.fillWidth: true
                text: "آزمایش ارسال پیام"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }
            AppTextField {
                id: recipientField
                objectName: "testRecipientField"
                Layout.fillWidth: true
                placeholderText: "شناسه کاربر یا گفتگو"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "گیرنده پیام آزمایشی"
                onAccepted: form.press(sendTestButton)
            }
            AppTextField {
                id: testTextField
                objectName: "testTextField"
                Layout.fillWidth: true
                placeholderText: "متن پیام آزمایشی"
                horizontalAlignment: TextInput.AlignLeft
                Accessible.name: "متن پیام آزمایشی"
                onAccepted: form.press(sendTestButton)
            }
            AppButton {
                id: sendTestButton
                objectName: "sendTestButton"
                Layout.fillWidth: true
                text: "ارسال پیام"
                iconName: "action_send"
                enabled: recipientField.text.trim() !== "" && testTextField.text.trim() !== ""
                onClicked: form.page.sendTestMessage()
            }
        }
    }
}
