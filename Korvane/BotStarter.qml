import QtQuick
import Korvane
import "utils/Validation.js" as Validation

// The bot token of the settings page and the start of the update engine: a token is checked
// with getMe once, and the engine starts only with a verified token. Only the protected form
// of the token is remembered. Made once by the window; the settings and engine pages take it.
Item {
    id: starter

    required property BotToolCalls calls
    // Whether the settings page, with its token field, can be shown; without it the operator
    // is told why the engine does not start instead of being sent to a page with nothing to
    // fill in.
    property bool settingsAvailable: true

    // The token field's text as the operator typed it.
    property string token: ""
    property string verifiedBotToken: ""
    // "normal" or "skipBacklog" while a start waits for its getMe check.
    property string pendingStartMode: ""
    property bool loadingGetMe: false
    property string pendingGetMeRequestId: ""
    property string connectionResult: "برای تست اتصال..."
    property color connectionResultColor: Theme.textSecondary

    // The operator is to enter a token on the settings page.
    signal settingsNeeded()
    // Set when a start found no valid token: the settings page, once shown (it may not be made
    // yet when the start asks), brings its token field into view, gives it the keys and
    // clears this.
    property bool tokenFieldWanted: false

    visible: false

    // A new token is no longer the verified one; the client takes it at once.
    onTokenChanged: {
        const normalized = Validation.normalizeToken(token)
        if (normalized !== verifiedBotToken) {
            verifiedBotToken = ""
            pendingStartMode = ""
            if (loadingGetMe) {
                pendingGetMeRequestId = ""
                loadingGetMe = false
            }
        }
        BotSession.api.botToken = normalized
        RememberedValues.save("lastBotToken", token, protectToken)
    }

    // The stored form of a token: only its protected form; an empty field, or a protection
    // that fails, stores the empty text.
    function protectToken(text) {
        const value = (text === undefined || text === null) ? "" : String(text).trim()
        if (value === "")
            return ""
        return DB.encryptToken(value)
    }

    // The remembered token back in the field; one stored in an older protected form is stored
    // again in the present one. One that cannot be read now stays stored as it is.
    function restoreToken() {
        const stored = RememberedValues.stored("lastBotToken")
        if (stored === "")
            return
        const plain = DB.decryptToken(stored)
        if (plain === "") {
            Toasts.warning("توکن ذخیره‌شده فعلاً قابل رمزگشایی نیست؛ مقدار رمزشده حفظ شد. در صورت تداوم مشکل، توکن را دوباره وارد کنید.")
            return
        }
        token = plain
        BotSession.api.botToken = plain.trim()
        if (!stored.startsWith("dpapi:v1:")) {
            const again = DB.encryptToken(plain)
            if (again !== "")
                RememberedValues.write("lastBotToken", again)
        }
    }

    function testConnection() {
        if (loadingGetMe)
            return
        BotSession.api.botToken = Validation.normalizeToken(token)
        loadingGetMe = true
        _result("در حال ارسال درخواست و انتظار برای پاسخ سرویس...", Theme.textSecondary)
        pendingGetMeRequestId = calls.nextRequestId("getMe-")
        BotSession.api.callApiWithId("getMe", {}, pendingGetMeRequestId)
    }

    // Starts the engine with a verified token, checking an unverified one first; two requests
    // before the check answers send one getMe, and the later mode wins.
    function requestStart(skipBacklog) {
        const normalized = Validation.normalizeToken(token)
        if (!Validation.isValidBotToken(normalized)) {
            if (settingsAvailable) {
                Toasts.error("ابتدا یک توکن معتبر وارد کنید")
                tokenFieldWanted = true
                settingsNeeded()
            } else {
                Toasts.error("ربات بدون توکن معتبر شروع نمی‌شود و ورود توکن در این نسخه هنوز در دسترس نیست.")
            }
            return
        }
        BotSession.api.botToken = normalized
        if (normalized === verifiedBotToken) {
            _startEngine(skipBacklog === true)
            if (BotSession.engine.running)
                Toasts.success(skipBacklog === true ? "ربات با رد پیام‌های قبلی شروع شد" : "ربات شروع شد")
            return
        }
        pendingStartMode = skipBacklog === true ? "skipBacklog" : "normal"
        if (loadingGetMe)
            return
        loadingGetMe = true
        _result("برای شروع ربات، ابتدا اعتبار توکن بررسی می‌شود...", Theme.textSecondary)
        pendingGetMeRequestId = calls.nextRequestId("getMe-start-")
        BotSession.api.callApiWithId("getMe", {}, pendingGetMeRequestId)
    }

    function _startEngine(skipBacklog) {
        if (skipBacklog)
            BotSession.engine.skipBacklogAndStart()
        else
            BotSession.engine.start()
    }

    function _result(text, color) {
        connectionResult = text
        connectionResultColor = color
    }

    // The answer of a getMe check (the start's or the settings page's connection test).
    function _onGetMeAnswer(success, data, error) {
        pendingGetMeRequestId = ""
        loadingGetMe = false
        const normalized = Validation.normalizeToken(token)
        const bot = success && data && data.bot ? data.bot : null
        const verified = normalized !== "" && normalized === Validation.normalizeToken(BotSession.api.botToken)
                         && !!bot && bot.bot_id !== undefined && bot.bot_id !== null && String(bot.bot_id) !== ""
        calls.status = verified ? " getMe" : " " + calls.apiErrorText(error)
        if (verified) {
            verifiedBotToken = normalized
            const title = bot.bot_title ? bot.bot_title : bot.username ? bot.username : String(bot.bot_id)
            _result(" توکن معتبر است: " + title, Theme.successText)
            if (pendingStartMode !== "") {
                const skip = pendingStartMode === "skipBacklog"
                pendingStartMode = ""
                _startEngine(skip)
                if (BotSession.engine.running)
                    Toasts.success(skip ? "اعتبار توکن تأیید شد؛ ربات با رد پیام‌های قبلی شروع شد"
                                        : "اعتبار توکن تأیید شد؛ ربات شروع شد")
                else
                    Toasts.error("توکن معتبر است اما ربات شروع نشد؛ تنظیمات ربات را بررسی کنید.")
            } else {
                Toasts.success("اتصال موفق: " + title)
            }
        } else {
            verifiedBotToken = ""
            pendingStartMode = ""
            const reason = success ? "پاسخ getMe فاقد اطلاعات معتبر ربات است" : calls.apiErrorText(error)
            _result(" " + reason, Theme.dangerText)
            Toasts.error("تأیید توکن ناموفق بود: " + reason)
        }
    }

    Connections {
        target: BotSession.api
        function onApiResponseTracked(requestId, method, success, data, raw, error) {
            if (method === "getMe" && requestId !== "" && requestId === starter.pendingGetMeRequestId)
                starter._onGetMeAnswer(success, data, error)
        }
    }
}
