import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Registers a bot account with its Bot API token and starts its verification.
Card {
    id: form

    required property AccountsPageState page
    property alias nameText: nameField.text
    property alias tokenText: tokenField.text

    title: "افزودن ربات Bot API"
    accentColor: Theme.success
    contentSpacing: Theme.spacingSm

    FieldCaption { Layout.fillWidth: true; text: "نام نمایشی" }
    AppTextField {
        id: nameField
        objectName: "botNameField"
        Layout.fillWidth: true
        placeholderText: "مثلاً ربات پشتیبانی"
        horizontalAlignment: TextInput.AlignLeft
        Accessible.name: "نام ربات"
        onAccepted: form.pressSave()
    }

    FieldCaption { Layout.fillWidth: true; text: "توکن Bot API" }
    AppTextField {
        id: tokenField
        objectName: "botTokenField"
        Layout.fillWidth: true
        placeholderText: "توکن دریافتی از BotFather"
        echoMode: TextInput.Password
        Accessible.name: "توکن Bot API"
        onAccepted: form.pressSave()
    }
    TokenFormatLine {
        id: tokenFormatLine
        objectName: "botTokenFormatLine"
        token: tokenField.text
    }

    Label {
        Layout.fillWidth: true
        text: "توکن فقط هنگام ثبت استفاده می\u200cشود و در فهرست اتصال\u200cها نمایش داده نمی\u200cشود."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    // Enter in either field saves as the button does, when the button would take a press.
    function pressSave() {
        if (saveButton.enabled)
            saveButton.clicked()
    }

    AppButton {
        id: saveButton
        objectName: "saveBotButton"
        Layout.fillWidth: true
        text: "ذخیره و بررسی ربات"
        iconName: "action_add"
        btnColor: Theme.success
        // The token's form is judged as the settings page judges it.
        enabled: tokenFormatLine.valid && form.page.connectionBusyId < 0
        onClicked: {
            if (form.page.saveBot(nameField.text, tokenField.text)) {
                nameField.text = ""
                tokenField.text = ""
            }
        }
    }
}
