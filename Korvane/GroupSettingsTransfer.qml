import QtQuick
import Korvane

// The backup page's exchange of one group's settings as JSON text: the export fills the
// page's text area from the database, the import checks pasted text and hands it to the
// database, which keeps what was stored when it refuses. Every outcome is one status line.
QtObject {
    id: transfer

    property var appRoot

    readonly property var acceptedFields: ["title", "owner_id", "warn_limit", "warn_action", "rules", "welcome_text",
        "spokesperson_id", "spokesperson_active", "locks"]

    function _status(text) {
        appRoot.exported_backupStatus.text = text
    }

    function doExport() {
        const chatId = String(appRoot.exported_backupChatIdField.text).trim()
        if (chatId === "")
            return
        const settings = DB.exportGroupSettings(chatId)
        if (!settings || Object.keys(settings).length === 0) {
            _status(" گروه در دیتابیس پیدا نشد یا خروجی قابل تهیه نیست. ابتدا تنظیمات گروه را در برنامه ثبت کنید.")
            return
        }
        appRoot.exported_backupTextArea.text = JSON.stringify(settings, null, 2)
        _status(" نسخه پشتیبان تنظیمات گروه تهیه شد (JSON نسخه ۲)")
    }

    // Why the parsed value cannot be imported; empty when it passes every check.
    function importProblem(value) {
        if (value === null || typeof value !== "object" || Array.isArray(value))
            return " ساختار JSON نامعتبر (باید object باشه)"
        if (value.hasOwnProperty("backup_type") && value.backup_type !== "korvane.group_settings")
            return " نوع فایل پشتیبان متعلق به تنظیمات گروه نیست"
        if (value.hasOwnProperty("schema_version")) {
            const version = value.schema_version
            if (typeof version !== "number" || !Number.isInteger(version) || version < 1 || version > 2)
                return " نسخه ساختار پشتیبان پشتیبانی نمی‌شود"
        }
        if (!acceptedFields.some(function(field) { return value.hasOwnProperty(field) }))
            return " JSON شامل هیچ فیلد معتبری نیست"
        if (value.hasOwnProperty("locks") && value.locks !== null
                && (typeof value.locks !== "object" || Array.isArray(value.locks)))
            return " فیلد locks نامعتبر"
        if (value.hasOwnProperty("warn_limit") && typeof value.warn_limit !== "number")
            return " warn_limit باید عدد باشه"
        return ""
    }

    function doImport() {
        const target = String(appRoot.exported_backupChatIdField.text).trim()
        if (target === "")
            return
        let value
        try {
            value = JSON.parse(String(appRoot.exported_backupTextArea.text))
        } catch (e) {
            _status(" " + (e && e.message ? e.message : String(e)))
            return
        }
        const problem = importProblem(value)
        if (problem !== "") {
            _status(problem)
            return
        }
        if (!DB.importGroupSettings(target, value)) {
            _status(" بازیابی انجام نشد؛ اطلاعات قبلی حفظ شدند. جزئیات را در گزارش برنامه بررسی کنید.")
            return
        }
        _status(" بازیابی تنظیمات با موفقیت ثبت شد")
        if (String(appRoot.exported_adminChatIdField.text).trim() === target) {
            appRoot.adminChatId = target
            appRoot.loadAdminSettings()
        } else {
            _status(" Import موفق (برای نمایش، chat_id رو در تب مدیر بارگذاری کنید)")
        }
    }
}
