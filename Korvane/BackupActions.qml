import QtQuick
import Korvane
import "utils/Validation.js" as Validation
import "utils/GroupSettingsBackup.js" as GroupSettingsBackup

// The backup page's work: one group's settings exported to and imported from JSON text, and the
// full restore around the bot engine (also asked for by the damaged-file banner). Made once by
// the window; the backup page and the file pickers take it.
Item {
    id: actions

    // The window's confirmation dialog, which asks before another group's settings are applied.
    required property ConfirmDialog confirmDialog
    // The backup page's group field, its JSON text and its status line.
    property string chatId: ""
    property string settingsText: ""
    property string status: ""

    // The settings of the group loaded on the administration page changed under it.
    signal groupReloadNeeded()

    visible: false

    function _status(text) {
        status = text
    }

    // A captured group id fills the field only while it is empty.
    function offerChatId(id) {
        if (chatId.trim() === "")
            chatId = id
    }

    function doExport() {
        const target = chatId.trim()
        if (target === "")
            return
        const settings = DB.exportGroupSettings(target)
        if (!settings || Object.keys(settings).length === 0) {
            _status(" گروه در دیتابیس پیدا نشد یا خروجی قابل تهیه نیست. ابتدا تنظیمات گروه را در برنامه ثبت کنید.")
            return
        }
        settingsText = GroupSettingsBackup.printed(settings)
        _status(" نسخه پشتیبان تنظیمات گروه تهیه شد (JSON نسخه ۲)")
    }

    // The settings are applied to the group in the field, never to the one the text names; when
    // the text was made of another group the operator confirms first.
    function doImport() {
        const target = chatId.trim()
        if (target === "")
            return
        if (!Validation.isGroupManagementChatId(target)) {
            _status(" بازیابی تنظیمات فقط برای شناسه گروه (g0) یا کانال (c0) انجام می\u200cشود.")
            return
        }
        try {
            const parsed = GroupSettingsBackup.parse(settingsText)
            if (!parsed.ok) {
                _status(parsed.status)
                return
            }
            const source = GroupSettingsBackup.otherGroup(parsed.settings, target)
            if (source === "") {
                applyImport(target, parsed.settings)
                return
            }
            confirmDialog.ask(
                "این نسخه پشتیبان از گروه " + source + " تهیه شده است. تنظیمات آن روی گروه " + target + " اعمال شود؟",
                "اعمال روی " + target, Theme.warning, _importOnConfirm(target, parsed.settings), true)
        } catch (e) {
            _status(" " + e.message)
        }
    }

    // The confirmed import, made outside the try block above: on Qt 6.4 a closure over a block's
    // constants makes a block context that a garbage collection can meet half made.
    function _importOnConfirm(target, settings) {
        return function() { actions.applyImport(target, settings) }
    }

    function applyImport(target, settings) {
        try {
            if (!DB.importGroupSettings(target, settings)) {
                _status(" بازیابی انجام نشد؛ اطلاعات قبلی حفظ شدند. جزئیات را در گزارش برنامه بررسی کنید.")
                return
            }
            _status(" بازیابی تنظیمات با موفقیت ثبت شد")
            if (SelectedGroup.adminFieldText.trim() === target) {
                SelectedGroup.adminChatId = target
                groupReloadNeeded()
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
