import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 12: any Bot API method called by name with a JSON payload; the window's BotToolCalls
// performs the call, tracks it by its request id and holds the raw answer for the result.
TabPage {
    id: page

    required property BotToolCalls calls

    readonly property bool _pending: calls.pendingCustomMethod !== ""

    Card {
        title: "آزمایشگاه درخواست‌های API"
        iconName: "tab_apitools"
        contentSpacing: Theme.spacingMd

        PageNote {
            text: "در این بخش می‌توانید یک متد از API را مستقیماً فراخوانی کنید و پاسخ خام سرور را مشاهده کنید. نام متد و پارامترها باید مطابق مستندات API باشند."
        }
        PageDivider {}
        PageHeading { text: "۱. نام متد" }
        AppTextField {
            id: customMethodField
            objectName: "customMethodField"
            Layout.fillWidth: true
            placeholderText: "برای مثال: getMe یا sendMessage"
            horizontalAlignment: Text.AlignLeft
            // The method in the fixed-width face; its Persian placeholder in the interface's.
            font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
            selectByMouse: true
        }
        PageHeading { text: "۲. پارامترهای درخواست (JSON)" }
        JsonTextBox {
            Layout.fillWidth: true
            Layout.preferredHeight: 180
            JsonTextArea {
                id: customPayloadArea
                objectName: "customPayloadArea"
                placeholderText: "{\n  \"chat_id\": \"g0...\"\n}"
            }
        }
        PageNote {
            text: "درخواست بدون پارامتر نیز قابل ارسال است؛ در این حالت کادر JSON را خالی بگذارید. JSON نامعتبر ارسال نخواهد شد."
            color: Theme.textMuted
        }
        AppButton {
            objectName: "runCustomButton"
            text: "اجرای درخواست API"
            busyText: "در حال اجرای درخواست..."
            iconName: "action_send"
            busy: page._pending
            enabled: customMethodField.text.trim() !== "" && !page._pending
            onClicked: page.calls.callCustomApi(customMethodField.text, customPayloadArea.text)
        }
    }

    Card {
        title: "پاسخ سرور"
        iconName: "emoji_message"
        contentSpacing: Theme.spacingSm

        PageNote {
            text: "خروجی خام آخرین فراخوانی API در این قسمت نمایش داده می‌شود. برای بررسی خطاها، متن پاسخ را با دقت مطالعه کنید."
        }
        ResultBox {
            id: customResult
            objectName: "customResult"
            minimumHeight: 110
            monospace: true
            text: page.calls.customResult
            color: page.calls.customResultColor
        }
    }
}
