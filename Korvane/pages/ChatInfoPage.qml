import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 3: asks the Bot API for one chat (getChat) and shows its title and id. The answer is
// matched by its request id in the window, which writes the result text.
TabPage {
    id: page

    property var appRoot
    property alias exported_infoChatIdField: infoChatIdField
    property alias exported_chatInfoResult: chatInfoResult

    readonly property bool _loading: !!appRoot && appRoot.loadingGetChat

    function queryChat() {
        if (!appRoot || appRoot.loadingGetChat)
            return
        const chatId = Validation.normalizeChatId(infoChatIdField.text)
        if (!Validation.isValidChatId(chatId)) {
            chatInfoResult.text = "شناسه واردشده معتبر نیست. شناسه باید با b0، g0 یا c0 شروع شود."
            chatInfoResult.color = Theme.dangerText
            Toasts.error("شناسه چت نامعتبر است")
            return
        }
        appRoot.loadingGetChat = true
        chatInfoResult.text = "درخواست ارسال شد؛ در انتظار پاسخ سرویس..."
        chatInfoResult.color = Theme.textSecondary
        appRoot.pendingGetChatRequestId = appRoot.nextRequestId("getChat-")
        BotSession.api.callApiWithId("getChat", { chat_id: chatId }, appRoot.pendingGetChatRequestId)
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
            placeholderText: "شناسه خصوصی، گروه یا کانال (b0... / g0... / c0...)"
        }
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
                enabled: !!page.appRoot && SelectedGroup.extractedChatId !== ""
                onClicked: infoChatIdField.text = SelectedGroup.extractedChatId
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
            text: "اطلاعات چت پس از اجرای درخواست در این قسمت نمایش داده می‌شود."
        }
    }
}
