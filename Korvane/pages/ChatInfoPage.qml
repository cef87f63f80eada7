import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 3: asks the Bot API for one chat (getChat) and shows its title and id. The answer is
// matched by its request id in the window's BotToolCalls, which holds the result text.
TabPage {
    id: page

    required property BotToolCalls calls

    readonly property bool _loading: calls.loadingGetChat

    function queryChat() {
        calls.queryChat(infoChatIdField.text)
    }

    Card {
        title: "دریافت اطلاعات چت"
        iconName: "tab_chatid"

        PageNote {
            text: "با متد getChat می‌توانید اطلاعاتی را که API برای شناسه واردشده برمی‌گرداند مشاهده کنید."
        }
        PageHeading { text: "شناسه چت" }
        AppTextField {
            id: infoChatIdField
            objectName: "infoChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه خصوصی، گروه یا کانال (\u2066b0... / g0... / c0...\u2069)"
            onTextChanged: page.calls.infoChatId = text
        }
        Binding { target: infoChatIdField; property: "text"; value: page.calls.infoChatId }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "getChatButton"
                iconName: "action_load"
                fallbackText: "↧"
                busy: page._loading
                enabled: Validation.isValidChatId(infoChatIdField.text) && !page._loading
                text: page._loading ? "در حال دریافت اطلاعات..." : "دریافت اطلاعات چت"
                onClicked: page.queryChat()
            }
            AppButton {
                objectName: "useExtractedButton"
                text: "استفاده از شناسه استخراج‌شده"
                iconName: "action_copy"
                fallbackText: "#"
                btnColor: Theme.surface
                enabled: SelectedGroup.extractedChatId !== ""
                onClicked: page.calls.infoChatId = SelectedGroup.extractedChatId
            }
        }
    }

    Card {
        title: "پاسخ سرویس"
        iconName: "emoji_message"

        ResultBox {
            id: chatInfoResult
            objectName: "chatInfoResult"
            minimumHeight: 90
            text: page.calls.chatInfoResult
            color: page.calls.chatInfoResultColor
        }
    }
}
