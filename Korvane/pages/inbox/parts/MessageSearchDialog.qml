import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Searches the selected conversation (stored messages and the service) or every stored
// conversation of the account; keeps the last results until a new search starts.
InboxDialog {
    id: dialog
    defaultButton: searchButton

    // The page's state: the search's text, scope and results.
    required property InboxPageState page
    readonly property bool global: page.searchScope === "global"
    // A search asked for and a result chosen; the chat actions run the one and open the other.
    signal searchRequested()
    signal resultChosen(var row)

    maxWidth: 620
    maxHeight: 520

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppComboBox {
                objectName: "searchScopeBox"
                Layout.preferredWidth: 155
                model: ["همین گفتگو", "همه گفتگوها"]
                currentIndex: dialog.global ? 1 : 0
                onActivated: index => dialog.page.searchScope = index === 1 ? "global" : "chat"
            }
            AppTextField {
                objectName: "searchField"
                Layout.fillWidth: true
                text: dialog.page.searchText
                placeholderText: dialog.global ? "جستجو در همه گفتگوهای ذخیره‌شده" : "جستجو در همین گفتگو"
                onTextEdited: dialog.page.searchText = text
                ownsEnter: true
                onAccepted: dialog.searchRequested()
            }
            AppButton {
                id: searchButton
                objectName: "searchButton"
                Layout.fillWidth: false
                text: "جستجو"
                iconName: "action_search"
                enabled: dialog.page.searchText.trim() !== ""
                onClicked: dialog.searchRequested()
            }
            AppButton {
                Layout.fillWidth: false
                text: "بستن"
                iconName: "action_close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
        Label {
            objectName: "searchHint"
            Layout.fillWidth: true
            text: dialog.global ? "جستجوی سراسری روی پیام‌های ذخیره‌شده محلی انجام می‌شود."
                                : "نتایج این گفتگو از حافظه محلی و سرویس روبیکا ترکیب می‌شوند."
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textMuted
            horizontalAlignment: Text.AlignLeft
        }
        Repeater {
            model: dialog.page.searchRows
            delegate: Rectangle {
                id: result
                objectName: "searchResult"
                required property var modelData
                readonly property string heading: dialog.global
                    ? (modelData.chat_title || modelData.chat_id) + " • " + (modelData.sender_name || "پیام")
                    : (modelData.sender_name || "پیام")
                Layout.fillWidth: true
                Layout.preferredHeight: 78
                radius: Theme.radiusSm
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSm
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: result.heading
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: result.modelData.text || "رسانه"
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        Layout.fillWidth: true
                        text: dialog.page.messageTimeText(result.modelData.sent_at)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        color: Theme.textMuted
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.resultChosen(result.modelData)
                }
            }
        }
    }
}
