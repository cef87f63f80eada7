import QtQuick
import QtQuick.Layouts
import Korvane

// Whether a typed bot token has the form of one, shown under its field while the field is not
// empty. Every page that takes a bot token judges it here, by the one rule of Validation.
// The line's room is kept whether it shows or not and whichever verdict it shows, so the
// controls below it stay where the operator aims at them and the form around it keeps its width
// while the token is typed or pasted.
Item {
    id: line

    // The field's text as typed.
    property string token: ""
    readonly property bool valid: Validation.isValidBotToken(token)
    readonly property alias shown: note.visible
    readonly property alias text: note.text
    readonly property alias color: note.color

    readonly property string validText: " فرمت توکن معتبر است"
    readonly property string invalidText: " فرمت نامعتبر — توکن باید حداقل ۳۰ کاراکتر و فقط حروف/عدد/خط‌تیره باشد"

    Layout.fillWidth: true
    implicitWidth: longest.implicitWidth
    implicitHeight: Math.max(note.implicitHeight, longest.implicitHeight)

    PageNote {
        id: note
        width: line.width
        visible: line.token !== ""
        text: line.valid ? line.validText : line.invalidText
        color: line.valid ? Theme.successText : Theme.dangerText
    }

    // Measures the longer verdict at the line's width; never drawn.
    PageNote {
        id: longest
        width: line.width
        visible: false
        text: line.invalidText
        Accessible.ignored: true
    }
}
