import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 7: a text message or a poll sent by hand, and a message of the bot deleted or edited.
// Each call carries a request id of this page, so the window settles the page's busy state
// and toast only with its own answer, never with a send of the moderation bot (the window's
// BotToolCalls makes the calls).
TabPage {
    id: page

    required property BotToolCalls calls

    readonly property bool _sendValid: Validation.isValidChatTargetId(sendChatIdField.text)
                                       && messageArea.text.trim() !== ""
    readonly property bool _pollValid: Validation.isValidChatTargetId(pollChatIdField.text)
                                       && pollQuestionField.text.trim() !== ""
                                       && pollOptionsField.text.trim() !== ""
    readonly property bool _targetValid: Validation.isValidChatTargetId(targetChatIdField.text)
                                         && messageIdField.text.trim() !== ""

    function _warn(text) {
        Toasts.warning(text)
    }

    function sendText() {
        const chatId = Validation.normalizeChatId(sendChatIdField.text)
        if (!Validation.isValidChatTargetId(chatId))
            return page._warn("شناسه چت یا گروه معتبر نیست.")
        if (messageArea.text.trim() === "")
            return page._warn("متن پیام را وارد کنید.")
        calls.sendPageCall("sendMessage", { chat_id: chatId, text: messageArea.text })
    }

    function sendPoll() {
        const chatId = Validation.normalizeChatId(pollChatIdField.text)
        const question = pollQuestionField.text.trim()
        const options = PollOptions.distinctOptions(pollOptionsField.text)
        if (!Validation.isValidChatTargetId(chatId))
            return page._warn("شناسه مقصد معتبر نیست.")
        if (question === "")
            return page._warn("سؤال نظرسنجی را وارد کنید.")
        if (options.length < 2)
            return page._warn("برای نظرسنجی حداقل دو گزینه متفاوت وارد کنید.")
        calls.sendPageCall("sendPoll", { chat_id: chatId, question: question, options: options })
    }

    function deleteMessage() {
        const chatId = Validation.normalizeChatId(targetChatIdField.text)
        const messageId = messageIdField.text.trim()
        if (!Validation.isValidChatTargetId(chatId) || messageId === "")
            return page._warn("شناسه چت و شناسه پیام را به‌درستی وارد کنید.")
        calls.sendPageCall("deleteMessage", { chat_id: chatId, message_id: messageId })
    }

    function editMessage() {
        const chatId = Validation.normalizeChatId(targetChatIdField.text)
        const messageId = messageIdField.text.trim()
        if (!Validation.isValidChatTargetId(chatId) || messageId === "" || newTextArea.text.trim() === "")
            return page._warn("شناسه چت، شناسه پیام و متن جایگزین را بررسی کنید.")
        calls.sendPageCall("editMessageText", { chat_id: chatId, message_id: messageId, text: newTextArea.text })
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 88
        radius: Theme.radiusLg
        color: Theme.accentSurface
        border.width: 1
        border.color: Theme.accentSurfaceBorder
        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingMd
            spacing: Theme.spacingMd
            Rectangle {
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                radius: Theme.radiusMd
                color: Theme.accentSurfaceBorder
                AppIcon { anchors.centerIn: parent; iconName: "action_send"; iconSize: 24; whiteIcon: true; iconColor: Theme.textOnAccent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PageHeading { text: "مرکز مدیریت پیام‌ها"; color: Theme.textOnAccent; font.pixelSize: Theme.fontLg }
                PageNote { text: "ارسال پیام و نظرسنجی، یا مدیریت پیام‌های موجود"; color: Theme.textOnAccentSecondary }
            }
        }
    }

    Card {
        title: "ارسال پیام متنی"
        iconName: "emoji_message"

        PageHeading { text: "شناسه مقصد" }
        AppTextField {
            id: sendChatIdField
            objectName: "sendChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه چت یا گروه را وارد کنید"
            onTextChanged: {
                page.calls.sendChatId = text
                RememberedValues.save("lastSendChatId", text)
            }
        }
        Binding { target: sendChatIdField; property: "text"; value: page.calls.sendChatId }
        PageHeading { text: "متن پیام" }
        AppTextArea {
            id: messageArea
            objectName: "messageArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 118
            wrapMode: TextEdit.Wrap
            placeholderText: "متن پیام خود را اینجا بنویسید..."
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "messageCounter"
                Layout.fillWidth: true
                text: PersianDigits.toPersianDigits(messageArea.length) + " کاراکتر"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 10
                horizontalAlignment: Text.AlignLeft
            }
            AppButton {
                objectName: "sendMessageButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 160
                text: "ارسال پیام"
                busyText: "در حال ارسال..."
                iconName: "action_send"
                busy: page.calls.loadingSendMessage
                enabled: !busy && page._sendValid
                onClicked: page.sendText()
            }
        }
    }

    Card {
        title: "ساخت و ارسال نظرسنجی"
        iconName: "emoji_target"

        PageHeading { text: "شناسه مقصد" }
        AppTextField {
            id: pollChatIdField
            objectName: "pollChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه چت یا گروه"
        }
        PageHeading { text: "سؤال نظرسنجی" }
        AppTextField {
            id: pollQuestionField
            objectName: "pollQuestionField"
            Layout.fillWidth: true
            placeholderText: "سؤال موردنظر را وارد کنید"
        }
        PageHeading { text: "گزینه‌ها" }
        AppTextField {
            id: pollOptionsField
            objectName: "pollOptionsField"
            Layout.fillWidth: true
            placeholderText: "گزینه‌ها را با ویرگول جدا کنید: بله, خیر"
        }
        PageNote { text: "هر گزینه را با یک ویرگول از گزینه بعدی جدا کنید."; color: Theme.textMuted }
        AppButton {
            objectName: "sendPollButton"
            text: "ارسال نظرسنجی"
            busyText: "در حال ارسال..."
            iconName: "action_send"
            busy: page.calls.loadingSendPoll
            enabled: !busy && page._pollValid
            onClicked: page.sendPoll()
        }
    }

    Card {
        title: "مدیریت پیام‌های ارسال‌شده"
        iconName: "tab_messages"

        PageNote { text: "برای حذف یا ویرایش، شناسه چت و شناسه پیام را وارد کنید." }
        AppTextField {
            id: targetChatIdField
            objectName: "targetChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه چت"
            onTextChanged: page.calls.targetChatId = text
        }
        Binding { target: targetChatIdField; property: "text"; value: page.calls.targetChatId }
        AppTextField {
            id: messageIdField
            objectName: "messageIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه پیام"
        }
        AppTextField {
            id: newTextArea
            objectName: "newTextArea"
            Layout.fillWidth: true
            placeholderText: "متن جایگزین برای ویرایش پیام"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "deleteMessageButton"
                text: "حذف پیام"
                busyText: "در حال حذف..."
                iconName: "action_delete"
                btnColor: Theme.danger
                busy: page.calls.loadingDeleteMessage
                enabled: !busy && page._targetValid
                onClicked: page.deleteMessage()
            }
            AppButton {
                objectName: "editMessageButton"
                text: "ویرایش پیام"
                busyText: "در حال ویرایش..."
                iconName: "action_save"
                busy: page.calls.loadingEditMessage
                enabled: !busy && page._targetValid && newTextArea.text.trim() !== ""
                onClicked: page.editMessage()
            }
        }
    }
}
