import QtQuick
import Korvane
import "utils/Validation.js" as Validation
import "utils/GroupSettingsBackup.js" as GroupSettingsBackup

// The backup page's work on the window's objects: one group's settings exported to and imported
// from JSON text, and the full restore around the bot engine.
Item {
    id: actions

    property var appRoot

    visible: false

    function _status(text) {
        appRoot.exported_backupStatus.text = text
    }

    function doExport() {
        const target = String(appRoot.exported_backupChatIdField.text).trim()
        if (target === "")
            return
        const settings = DB.exportGroupSettings(target)
        if (!settings || Object.keys(settings).length === 0) {
            _status(" گروه در دیتابیس پیدا نشد یا خروجی قابل تهیه نیست. ابتدا تنظیمات گروه را در برنامه ثبت کنید.")
            return
        }
        appRoot.exported_backupTextArea.text = GroupSettingsBackup.printed(settings)
        _status(" نسخه پشتیبان تنظیمات گروه تهیه شد (JSON نسخه ۲)")
    }

    // The settings are applied to the group in the field, never to the one the text names; when
    // the text was made of another group the operator confirms first.
    function doImport() {
        const target = String(appRoot.exported_backupChatIdField.text).trim()
        if (target === "")
            return
        if (!Validation.isGroupManagementChatId(target)) {
            _status(" بازیابی تنظیمات فقط برای شناسه گروه (g0) یا کانال (c0) انجام می\u200cشود.")
            return
        }
        try {
            const parsed = GroupSettingsBackup.parse(appRoot.exported_backupTextArea.text)
            if (!parsed.ok) {
                _status(parsed.status)
                return
            }
            const source = GroupSettingsBackup.otherGroup(parsed.settings, target)
            if (source === "") {
                applyImport(target, parsed.settings)
                return
            }
            appRoot.external_confirmDialog.ask(
                "این نسخه پشتیبان از گروه " + source + " تهیه شده است. تنظیمات آن روی گروه " + target + " اعمال شود؟",
                "اعمال روی " + target, Theme.warning, function() { actions.applyImport(target, parsed.settings) })
        } catch (e) {
            _status(" " + e.message)
        }
    }

    function applyImport(target, settings) {
        try {
            if (!DB.importGroupSettings(target, settings)) {
                _status(" بازیابی انجام نشد؛ اطلاعات قبلی حفظ شدند. جزئیات را در گزارش برنامه بررسی کنید.")
                return
            }
            _status(" بازیابی تنظیمات با موفقیت ثبت شد")
            if (String(SelectedGroup.adminFieldText).trim() === target) {
                SelectedGroup.adminChatId = target
                appRoot.loadAdminSettings()
            } else {
                _status(" Import موفق (برای نمایش، chat_id رو در تب مدیر بارگذاری کنید)")
            }
        } catch (e) {
            _status(" " + e.message)
        }
    }

    // Stops a running engine, swaps the database, reloads the engine's state from whichever
    // database is open now and starts the engine again when it ran and its state is sound.
    function restoreFullBackup(path) {
        const engine = BotSession.engine
        const wasRunning = engine.running
        if (wasRunning)
            engine.stop()
        const restored = DB.restoreDatabase(String(path))
        const reloaded = engine.reloadStateFromDatabase()
        if (wasRunning && reloaded)
            engine.start()
        const toast = Toasts
        if (restored && DB.protectedValuesNotice !== "")
            toast.warning(DB.protectedValuesNotice)
        else if (restored && reloaded)
            toast.success("بازیابی کامل شد؛ وضعیت ربات همگام\u200cسازی شد")
        else if (restored)
            toast.warning("دیتابیس بازیابی شد اما وضعیت ربات تأیید نشد؛ ربات متوقف باقی ماند")
        else if (reloaded)
            toast.error("بازیابی انجام نشد؛ دیتابیس قبلی حفظ یا بازگردانی شد")
        else
            toast.error("بازیابی ناموفق بود و دیتابیس هنوز آماده استفاده نیست؛ ربات متوقف ماند")
    }
}
