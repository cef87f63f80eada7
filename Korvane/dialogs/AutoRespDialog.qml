import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Adds an automatic response (keyword and reply) to the loaded group.
AppDialog {
    id: dialog

    required property GroupAdmin admin

    title: "افزودن پاسخ خودکار"
    dialogIcon: "emoji_message"
    modal: true
    width: 500
    standardButtons: Dialog.Ok | Dialog.Cancel

    // What the operator typed stays for the next opening until an add succeeds.
    onAccepted: {
        if (autoRespTrigger.text === "" || autoRespResponse.text === "")
            return
        const blocker = admin.writeBlocker()
        if (blocker !== "") {
            Toasts.warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        const trigger = autoRespTrigger.text.trim()
        const reply = autoRespResponse.text.trim()
        const exact = autoRespExact.checked
        if (!DB.addAutoResponse(chatId, trigger, reply, exact)) {
            Toasts.error("پاسخ خودکار ذخیره نشد")
            return
        }
        autoRespTrigger.text = ""
        autoRespResponse.text = ""
        autoRespExact.checked = false
        admin.loadAutoResponses()
        Toasts.success("پاسخ خودکار اضافه شد")
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16

        FieldLabel { text: "کلمه‌ی کلیدی (Trigger):" }

        AppTextField {
            id: autoRespTrigger
            objectName: "autoRespTrigger"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            placeholderText: "مثلاً: قیمت"
        }

        FieldLabel { text: "پاسخ:" }

        AppTextArea {
            id: autoRespResponse
            objectName: "autoRespResponse"
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            wrapMode: TextEdit.Wrap
            placeholderText: "مثلاً: قیمت از ۲۹۹,۰۰۰ تومان شروع می‌شود"
        }

        AppCheckBox {
            id: autoRespExact
            objectName: "autoRespExact"
            Layout.fillWidth: true
            text: "فقط اگر پیام دقیقاً برابر باشد (نه شامل)"
            font.family: Theme.fontFamily
        }
    }
}
