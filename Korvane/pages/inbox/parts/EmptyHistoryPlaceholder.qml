import QtQuick
import QtQuick.Layouts
import Korvane

// What the message area shows while it has no rows: an invitation to write in the selected
// chat, or to pick one. Hidden while history is being loaded.
ColumnLayout {
    id: placeholder

    property bool chatSelected: false
    property int rowCount: 0
    property bool historyLoading: false
    property real listWidth: 0

    anchors.centerIn: parent
    width: Math.min(listWidth - 80, 420)
    spacing: 10
    visible: rowCount === 0 && !historyLoading

    Text {
        objectName: "placeholderGlyph"
        Layout.alignment: Qt.AlignHCenter
        text: placeholder.chatSelected ? "💬" : "✉"
        font.family: "Segoe UI Emoji"
        font.pixelSize: 46
        color: Theme.primary
    }
    Text {
        objectName: "placeholderTitle"
        Layout.fillWidth: true
        text: placeholder.chatSelected ? "هنوز پیامی در این گفتگو نیست" : "یک گفتگو را انتخاب کنید"
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLg
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        objectName: "placeholderLine"
        Layout.fillWidth: true
        text: placeholder.chatSelected
              ? "با ارسال یک پیام، گفتگو از همین‌جا ادامه پیدا می‌کند."
              : "از فهرست سمت راست یک مکالمه را انتخاب کنید تا پیام‌ها و رسانه‌های آن نمایش داده شوند."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
}
