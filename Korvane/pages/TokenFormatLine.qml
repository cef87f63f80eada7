import QtQuick
import Korvane

// Whether a typed bot token has the form of one, shown under its field while the field is not
// empty. Every page that takes a bot token judges it here, by the one rule of Validation.
PageNote {
    // The field's text as typed.
    property string token: ""
    readonly property bool valid: Validation.isValidBotToken(token)

    visible: token !== ""
    text: valid ? " فرمت توکن معتبر است"
                : " فرمت نامعتبر — توکن باید حداقل ۳۰ کاراکتر و فقط حروف/عدد/خط‌تیره باشد"
    color: valid ? Theme.successText : Theme.dangerText
}
