import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 11: the full database backup and restore (through the window's pickers and the restore
// confirmation), and one group's settings exported to or imported from JSON text. The window's
// BackupActions runs the export and the import on the group id and text the page shows.
TabPage {
    id: page

    required property BackupActions actions
    // The file and backup pages' pickers.
    required property PageDialogs dialogs

    // Untyped, as the settings page's dialog set: a type named only in a function's signature
    // is not held by the document and may be unloaded while the page still refers to it.
    function _files() {
        return (dialogs.need() as FileDialogSet).files
    }

    Card {
        title: "مرکز پشتیبان‌گیری و بازیابی"
        iconName: "tab_backup"
        contentSpacing: Theme.spacingMd

        PageNote {
            text: "این بخش فقط از تنظیمات یک گروه خروجی JSON تهیه می‌کند و آن‌ها را بازیابی می‌کند؛ پشتیبان کامل دیتابیس، کاربران، پیام‌ها و سوابق نیست. بازیابی به‌صورت تراکنشی انجام می‌شود تا در صورت خطا، تغییرات ناقص ثبت نشوند."
        }
        PageDivider {}
        PageHeading { text: "پشتیبان کامل دیتابیس" }
        PageNote {
            text: "این بخش از تمام اطلاعات دیتابیس شامل گروه‌ها، کاربران، پیام‌ها، تنظیمات، سوابق و وضعیت ربات یک فایل SQLite مستقل تهیه می‌کند. بازیابی، دیتابیس فعلی را پس از اعتبارسنجی فایل جایگزین می‌کند."
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "fullBackupButton"
                text: "پشتیبان کامل"
                iconName: "action_export"
                fallbackText: "↓"
                onClicked: page._files().backupSave.open()
            }
            AppButton {
                objectName: "fullRestoreButton"
                text: "بازیابی دیتابیس"
                iconName: "action_import"
                fallbackText: "↑"
                btnColor: Theme.warning
                onClicked: page._files().backupRestore.open()
            }
        }
        PageDivider {}
        PageHeading { text: "۱. شناسه گروه مقصد" }
        AppTextField {
            id: backupChatIdField
            objectName: "backupChatIdField"
            Layout.fillWidth: true
            placeholderText: "شناسه گروه را وارد کنید"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            onTextChanged: {
                page.actions.chatId = text
                RememberedValues.save("lastBackupChatId", text)
            }
        }
        Binding { target: backupChatIdField; property: "text"; value: page.actions.chatId }
        PageNote {
            text: "عملیات خروجی و بازیابی فقط برای شناسه معتبر گروه یا کانال فعال می‌شوند."
            color: Theme.textMuted
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "exportSettingsButton"
                text: "تهیه نسخه پشتیبان"
                iconName: "action_export"
                fallbackText: "↑"
                enabled: Validation.isValidChatId(backupChatIdField.text)
                onClicked: page.actions.doExport()
            }
            AppButton {
                objectName: "importSettingsButton"
                text: "بازیابی تنظیمات"
                iconName: "action_import"
                fallbackText: "↓"
                btnColor: Theme.success
                enabled: Validation.isGroupManagementChatId(backupChatIdField.text) && backupTextArea.text !== ""
                onClicked: page.actions.doImport()
            }
        }
    }

    Card {
        title: "۲. محتوای نسخه پشتیبان (JSON)"
        iconName: "emoji_document"

        PageNote {
            text: "خروجی این بخش یک فایل JSON مخصوص تنظیمات گروه است. نسخه‌های قدیمی فاقد اطلاعات نسخه نیز پذیرفته می‌شوند؛ فیلدهای حذف‌شده در فایل، تنظیمات فعلی را تغییر نمی‌دهند."
        }
        JsonTextBox {
            Layout.fillWidth: true
            Layout.preferredHeight: 330
            JsonTextArea {
                id: backupTextArea
                objectName: "backupTextArea"
                placeholderText: "محتوای JSON نسخه پشتیبان را اینجا قرار دهید..."
                onTextChanged: page.actions.settingsText = text
            }
        }
        Binding { target: backupTextArea; property: "text"; value: page.actions.settingsText }
        PageNote {
            text: "نکته: بازیابی، تنظیمات معتبر موجود در JSON را برای گروه مقصد اعمال می‌کند."
            color: Theme.warningText
        }
        ResultBox {
            id: backupStatus
            objectName: "backupStatus"
            minimumHeight: 44
            text: page.actions.status
        }
    }
}
