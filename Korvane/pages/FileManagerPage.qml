import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 10: one local file with an optional caption sent to a chat through the bot. The send
// carries a request id of this page, so only its own answer settles the busy state and the
// status label (the window's BotToolCalls holds them).
TabPage {
    id: page

    required property BotToolCalls calls
    // The file and backup pages' pickers.
    required property PageDialogs dialogs

    readonly property bool _busy: calls.loadingSendFile
    readonly property bool _valid: Validation.isValidChatTargetId(fileChatIdField.text)
                                   && filePathField.text.trim() !== ""

    function sendFile() {
        const chatId = Validation.normalizeChatId(fileChatIdField.text)
        const path = filePathField.text.trim()
        if (!Validation.isValidChatTargetId(chatId) || path === "") {
            Toasts.warning("شناسه مقصد و فایل انتخاب‌شده را بررسی کنید.")
            return
        }
        calls.sendPageFile(chatId, path, fileTypeCombo.currentText, fileCaptionField.text.trim())
    }

    Card {
        title: "ارسال فایل به گروه یا کانال"
        iconName: "tab_file"
        PageNote {
            text: "فایل موردنظر را انتخاب کنید، نوع رسانه و مقصد ارسال را مشخص کنید و در صورت نیاز کپشن بنویسید."
        }
    }

    Card {
        title: "۱. مقصد ارسال"
        iconName: "tab_chatid"
        PageHeading { text: "شناسه چت مقصد" }
        AppTextField {
            id: fileChatIdField
            objectName: "fileChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه گروه یا کانال را وارد کنید"
            onTextChanged: {
                page.calls.fileChatId = text
                RememberedValues.save("lastFileChatId", text)
            }
        }
        Binding { target: fileChatIdField; property: "text"; value: page.calls.fileChatId }
    }

    Card {
        title: "۲. انتخاب رسانه"
        iconName: "emoji_document"
        PageHeading { text: "نوع فایل" }
        AppComboBox {
            id: fileTypeCombo
            objectName: "fileTypeCombo"
            Layout.fillWidth: true
            model: ["Image", "Video", "Music", "Voice", "Gif", "File"]
            onCurrentTextChanged: page.calls.fileType = currentText
        }
        PageHeading { text: "مسیر فایل انتخاب‌شده" }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppTextField {
                id: filePathField
                objectName: "filePathField"
                Layout.fillWidth: true
                readOnly: true
                // A path in the fixed-width face; the Persian placeholder in the interface's.
                font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
                font.pixelSize: 11
                placeholderText: "هنوز فایلی انتخاب نشده است"
                onTextChanged: page.calls.filePath = text
            }
            Binding { target: filePathField; property: "text"; value: page.calls.filePath }
            AppButton {
                objectName: "chooseFileButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 132
                text: "انتخاب فایل"
                iconName: "action_load"
                onClicked: (page.dialogs.need() as FileDialogSet).files.sendFile.open()
            }
        }
        PageNote {
            text: "فیلتر فایل‌ها با توجه به نوع رسانه انتخاب‌شده تنظیم می‌شود. برای ارسال هر نوع فایل، گزینه «File» را انتخاب کنید."
            color: Theme.textMuted
        }
    }

    Card {
        title: "۳. توضیحات پیام"
        iconName: "emoji_message"
        PageHeading { text: "کپشن (اختیاری)" }
        AppTextField {
            id: fileCaptionField
            objectName: "fileCaptionField"
            Layout.fillWidth: true
            placeholderText: "توضیح کوتاهی برای فایل بنویسید..."
        }
        PageNote { text: "اگر نیازی به توضیح ندارید، این قسمت را خالی بگذارید."; color: Theme.textMuted }
    }

    Card {
        title: "۴. ارسال و وضعیت"
        iconName: "action_send"
        AppButton {
            objectName: "sendFileButton"
            text: "ارسال فایل"
            busyText: "در حال ارسال فایل..."
            iconName: "action_send"
            busy: page._busy
            enabled: !page._busy && page._valid
            onClicked: page.sendFile()
        }
        ResultBox {
            id: fileStatusLabel
            objectName: "fileStatusLabel"
            minimumHeight: 54
            text: page.calls.fileStatus
            color: page.calls.fileStatusColor
        }
    }
}
