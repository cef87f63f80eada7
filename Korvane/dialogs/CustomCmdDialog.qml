import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Adds a custom slash command (name and reply) to the loaded group.
AppDialog {
    id: dialog

    required property GroupAdmin admin

    title: "افزودن دستور سفارشی"
    dialogIcon: "action_add"
    modal: true
    width: 500
    standardButtons: Dialog.Ok | Dialog.Cancel

    // The name loses its surrounding blanks and one leading "/"; case and inner text stay.
    function commandName(text) {
        const name = String(text).trim()
        return name.startsWith("/") ? name.substring(1) : name
    }

    onAccepted: {
        if (customCmdName.text === "" || customCmdResponse.text === "")
            return
        const blocker = admin.writeBlocker()
        if (blocker !== "") {
            Toasts.warning(blocker)
            return
        }
        const chatId = String(SelectedGroup.adminChatId)
        if (!DB.addCustomCommand(chatId, commandName(customCmdName.text), customCmdResponse.text.trim(),
                                 customCmdAdminOnly.checked)) {
            Toasts.error("دستور سفارشی ذخیره نشد")
            return
        }
        customCmdName.text = ""
        customCmdResponse.text = ""
        customCmdAdminOnly.checked = false
        admin.loadCustomCommands()
        Toasts.success("دستور سفارشی اضافه شد")
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16

        FieldLabel { text: "نام دستور (بدون /):" }

        AppTextField {
            id: customCmdName
            objectName: "customCmdName"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.fieldHeight
            // The command in the fixed-width face; its Persian hint in the window's.
            font.family: text === "" ? Theme.fontFamily : Theme.logFontFamily
            placeholderText: "مثلاً: instagram"
        }

        FieldLabel { text: "پاسخ:" }

        AppTextArea {
            id: customCmdResponse
            objectName: "customCmdResponse"
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            wrapMode: TextEdit.Wrap
            placeholderText: "مثلاً: 🔗 https://instagram.com/yourpage"
        }

        AppCheckBox {
            id: customCmdAdminOnly
            objectName: "customCmdAdminOnly"
            Layout.fillWidth: true
            text: "فقط برای ادمین‌ها"
            font.family: Theme.fontFamily
        }
    }
}
