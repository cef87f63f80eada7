// Settings and bot connection, dashboard, chat-id discovery, chat information, messages, bot engine
// with its log, file sending, backup and restore, API tools. The pages hold their controls only;
// the window's parts `BotToolCalls` (calls on the window's Bot API client and its answers),
// `DashboardData` (the dashboard's figures) and `BackupActions` (group-settings JSON and the full
// restore) do the work, and `FileOperationsDialogs` holds the file pickers.
//
// - Every call a page makes carries a request id of its own, and only that answer settles the page:
//   replies of the moderation bot or the shop's pictures on the same client no longer end a page's
//   busy state or raise its "sent" toast.
// - The bot log keeps its newest 5,000 lines.
// - Group settings are imported only into a group ("g0") or channel ("c0") id, always the one in
//   the page's field; a backup made of another group asks first.
// - Autorun and the notification-area switches of the settings page stay disabled where the
//   platform offers neither; the command reference button waits for the group pages' dialog.
// - Tests: `tst_botpages` (the real window on a real database file against the fake Bot API server;
//   writes `<build>/screenshots/botpage-<page>-{light,dark}.png`) and
//   `tst_uiutils`/`tst_botpagesutils.qml` (the pages' script libraries).

import QtQuick
import Korvane
import "utils/ApiErrors.js" as ApiErrors
import "utils/BotUpdates.js" as BotUpdates
import "utils/PersianText.js" as PersianText
import "utils/Validation.js" as Validation

// The bot pages' calls on the bot session's client, the handling of its answers and what the
// pages show of them: the busy states, the result texts, the status line of the toolbar and the
// chat ids of the pages that a captured id fills. Every call of a page carries a request id of
// the page, and only the answer with that id settles the page's busy state, result and toast:
// the moderation bot, the shop and the campaigns send through the same client, and their answers
// are never taken for a page's. Made once by the window; the pages take it as `calls`.
Item {
    id: calls

    // The toolbar's status line: the last call's method and outcome.
    property string status: "آماده"
    // The awaited request id of each page call, by method.
    property var pendingCalls: ({})
    property int requestCounter: 0

    property bool loadingGetChat: false
    property string pendingGetChatRequestId: ""
    property bool loadingUpdates: false
    property string lastUpdatesRaw: ""
    property bool loadingSendMessage: false
    property bool loadingSendPoll: false
    property bool loadingDeleteMessage: false
    property bool loadingEditMessage: false
    property bool loadingSendFile: false
    property string pendingCustomMethod: ""
    property string pendingCustomRequestId: ""

    // The pages' chat-id fields (chat info, messages: send and target, file) and the file page's
    // chosen file and type, kept here so that a captured or remembered id reaches a page that is
    // not built yet.
    property string infoChatId: ""
    property string sendChatId: ""
    property string targetChatId: ""
    property string fileChatId: ""
    property string filePath: ""
    property string fileType: "File"

    property string updatesResult: "پس از دریافت رویدادها، شناسه شناسایی‌شده در این قسمت نمایش داده می‌شود."
    property color updatesResultColor: Theme.textSecondary
    property string chatInfoResult: "اطلاعات چت پس از اجرای درخواست در این قسمت نمایش داده می‌شود."
    property color chatInfoResultColor: Theme.textSecondary
    property string customResult: "هنوز درخواستی ارسال نشده است."
    property color customResultColor: Theme.textSecondary
    property string fileStatus: "آماده ارسال؛ پس از انتخاب فایل، دکمه ارسال فعال می‌شود."
    property color fileStatusColor: Theme.textSecondary

    readonly property var _busyFlags: ({
        sendMessage: "loadingSendMessage", sendPoll: "loadingSendPoll",
        deleteMessage: "loadingDeleteMessage", editMessageText: "loadingEditMessage"
    })
    readonly property var _successToasts: ({
        sendMessage: "پیام با موفقیت ارسال شد", sendPoll: "نظرسنجی با موفقیت ارسال شد",
        deleteMessage: "پیام با موفقیت حذف شد", editMessageText: "پیام با موفقیت ویرایش شد"
    })

    // A chat id found in the answer of a manual getUpdates; the window offers it to the pages.
    signal chatIdFound(string chatId, string sourceText)

    visible: false

    // A request id of the window's shared form: prefix, time in milliseconds, "-", counter.
    function nextRequestId(prefix) {
        requestCounter += 1
        return prefix + Date.now() + "-" + requestCounter
    }

    function apiErrorText(error) {
        return ApiErrors.apiErrorText(error)
    }

    // A captured id goes only into the fields that are empty: it never replaces what the
    // operator typed. Private ids go into the fields that take any chat.
    function offerChatId(id) {
        if (infoChatId.trim() === "")
            infoChatId = id
        if (sendChatId.trim() === "")
            sendChatId = id
        if (targetChatId.trim() === "")
            targetChatId = id
        if (fileChatId.trim() === "")
            fileChatId = id
    }

    // The chat-id page's one fetch of the latest updates; while the engine runs, the ids come
    // from its live updates instead, so that two getUpdates never compete.
    function fetchUpdates() {
        if (loadingUpdates)
            return
        updatesResultColor = Theme.textSecondary
        // While the engine runs, ids come from its live updates: one it found already stays
        // (with the copy and "from chat_id" buttons), since no fetch replaces it.
        if (BotSession.engine.running) {
            updatesResult = "ربات در حال دریافت رویدادهاست. برای جلوگیری از تداخل دو درخواست getUpdates، یک پیام جدید در گروه یا کانال ارسال کنید؛ شناسه به‌صورت خودکار از رویداد زنده استخراج می‌شود. برای دریافت دستی، ابتدا ربات را متوقف کنید."
            return
        }
        SelectedGroup.extractedChatId = ""
        loadingUpdates = true
        lastUpdatesRaw = ""
        updatesResult = "در حال دریافت آخرین رویدادها از سرویس..."
        BotSession.api.getUpdates()
    }

    // The chat-info page's getChat.
    function queryChat(text) {
        if (loadingGetChat)
            return
        const chatId = Validation.normalizeChatId(text)
        if (!Validation.isValidChatId(chatId)) {
            chatInfoResult = "شناسه واردشده معتبر نیست. شناسه باید با b0، g0 یا c0 شروع شود."
            chatInfoResultColor = Theme.dangerText
            Toasts.error("شناسه چت نامعتبر است")
            return
        }
        loadingGetChat = true
        chatInfoResult = "درخواست ارسال شد؛ در انتظار پاسخ سرویس..."
        chatInfoResultColor = Theme.textSecondary
        pendingGetChatRequestId = nextRequestId("getChat-")
        BotSession.api.callApiWithId("getChat", { chat_id: chatId }, pendingGetChatRequestId)
    }

    function _setPending(method, requestId) {
        const next = Object.assign({}, pendingCalls)
        if (requestId === "")
            delete next[method]
        else
            next[method] = requestId
        pendingCalls = next
    }

    // One of the messages page's calls (sendMessage, sendPoll, deleteMessage, editMessageText).
    function sendPageCall(method, payload) {
        const requestId = nextRequestId(method + "-")
        calls[_busyFlags[method]] = true
        _setPending(method, requestId)
        BotSession.api.callApiWithId(method, payload, requestId)
    }

    function sendPageFile(chatId, path, fileType, caption) {
        const requestId = nextRequestId("sendFile-")
        fileStatus = "در حال ارسال و بارگذاری فایل..."
        fileStatusColor = Theme.warningText
        loadingSendFile = true
        _setPending("sendFile", requestId)
        BotSession.api.sendFileWithRequestId(chatId, path, fileType, caption, requestId)
    }

    function _badge(method, success, error) {
        status = success ? " " + method : " " + ApiErrors.apiErrorText(error)
    }

    function _reportPageAnswer(method, success, error) {
        if (_busyFlags[method] !== undefined)
            calls[_busyFlags[method]] = false
        _badge(method, success, error)
        if (!success)
            Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
        else if (_successToasts[method] !== undefined)
            Toasts.success(_successToasts[method])
    }

    // The API tools page's call of any method with a JSON object of parameters.
    function callCustomApi(methodText, payloadText) {
        if (pendingCustomMethod !== "")
            return
        const method = String(methodText).trim()
        if (method === "") {
            _customResult("نام متد را وارد کنید.", Theme.dangerText)
            Toasts.warning("نام متد API خالی است")
            return
        }
        if (method.length > 64 || !/^[A-Za-z][A-Za-z0-9_]*$/.test(method)) {
            _customResult("نام متد نامعتبر است. فقط حروف انگلیسی، عدد و زیرخط مجاز است و نام باید با حرف شروع شود.", Theme.dangerText)
            Toasts.error("نام متد API را بررسی کنید")
            return
        }
        const text = String(payloadText).trim()
        let payload = {}
        if (text !== "") {
            try {
                payload = JSON.parse(text)
            } catch (e) {
                _customResult("JSON نامعتبر است: " + e.message, Theme.dangerText)
                Toasts.error("ساختار JSON را بررسی کنید")
                status = " JSON نامعتبر"
                return
            }
        }
        if (payload === null || typeof payload !== "object" || Array.isArray(payload)) {
            _customResult("ساختار پارامترها باید یک شیء JSON باشد؛ برای مثال: { \"chat_id\": \"g0...\" }", Theme.dangerText)
            Toasts.error("ساختار JSON باید یک شیء باشد")
            return
        }
        const requestId = nextRequestId("custom-")
        pendingCustomMethod = method
        pendingCustomRequestId = requestId
        _customResult("درخواست ارسال شد؛ در انتظار پاسخ سرویس...", Theme.textSecondary)
        status = "در حال اجرای " + method + "..."
        BotSession.api.callApiWithId(method, payload, requestId)
    }

    function _customResult(text, color) {
        customResult = text
        customResultColor = color
    }

    function _onChatAnswer(success, data, error) {
        pendingGetChatRequestId = ""
        loadingGetChat = false
        _badge("getChat", success, error)
        if (success) {
            const chat = data && data.chat ? data.chat : {}
            chatInfoResult = " " + (chat.title ? chat.title : "?") + "\n " + (chat.chat_id ? chat.chat_id : "?")
            chatInfoResultColor = Theme.successText
            Toasts.success("اطلاعات چت دریافت شد")
        } else {
            const reason = ApiErrors.apiErrorText(error)
            chatInfoResult = " دریافت اطلاعات چت ناموفق بود: " + reason
            chatInfoResultColor = Theme.dangerText
            Toasts.error("دریافت اطلاعات چت ناموفق بود: " + reason)
        }
    }

    function _onManualUpdates(success, updates, error) {
        const raw = lastUpdatesRaw
        loadingUpdates = false
        SelectedGroup.extractedChatId = ""
        const heading = "ساختار پاسخ (مقادیر حساس پوشانده شده\u200cاند):"
        if (!success) {
            const reason = ApiErrors.apiErrorText(error)
            let text = " " + reason
            if (raw !== "")
                text += "\n\n" + heading + "\n" + PersianText.ltrBlock(BotUpdates.redacted(raw, 1800))
            updatesResult = text
            updatesResultColor = Theme.dangerText
            Toasts.error("دریافت رویدادها ناموفق بود: " + reason)
            return
        }
        const list = updates || []
        if (list.length === 0) {
            let text = "در حال حاضر رویداد جدیدی در صف دریافت روبیکا وجود ندارد."
            if (raw !== "")
                text += "\n\n" + heading + "\n" + PersianText.ltrBlock(BotUpdates.redacted(raw, 1200))
            updatesResult = text
            updatesResultColor = Theme.textSecondary
            return
        }
        const ids = []
        for (let i = 0; i < list.length; ++i) {
            const id = BotUpdates.extractChatId(list[i])
            if (id !== "" && ids.indexOf(id) < 0)
                ids.push(id)
        }
        if (ids.length === 0) {
            updatesResult = "رویداد دریافت شد، اما chat_id قابل\u200cاستفاده در فیلدهای استاندارد پیدا نشد. ساختار پاسخ برای عیب\u200cیابی (مقادیر حساس پوشانده شده\u200cاند):\n"
                + (raw !== "" ? PersianText.ltrBlock(BotUpdates.redacted(raw, 1800))
                              : "ساختار خام به دلیل حفظ حریم خصوصی نمایش داده نمی\u200cشود.")
            updatesResultColor = Theme.warningText
            return
        }
        const others = ids.slice(1, 6)
        chatIdFound(ids[0], others.length > 0 ? "شناسه\u200cهای دیگر: " + others.join(" ، ") : "")
        if (others.length > 0)
            updatesResult = updatesResult + "\n\nسایر شناسه\u200cهای پیداشده:\n" + others.join("\n")
    }

    Connections {
        target: BotSession.api

        // Answers without a request id: the raw text of getUpdates for the chat-id page, and the
        // status line and failure toast of calls that no page tracks. The tracked methods of the
        // pages are answered below, by their request id only.
        function onApiResponse(method, success, data, raw, error) {
            if (method === "getUpdates") {
                calls.lastUpdatesRaw = raw ? raw : ""
                return
            }
            if (method === "getMe" || method === "getChat" || method === "sendFile"
                    || calls._busyFlags[method] !== undefined)
                return
            calls._badge(method, success, error)
            if (!success)
                Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
        }

        // The getMe of the token check is answered by the window's BotStarter.
        function onApiResponseTracked(requestId, method, success, data, raw, error) {
            if (requestId === "")
                return
            if (requestId === calls.pendingCustomRequestId) {
                calls.pendingCustomRequestId = ""
                calls.pendingCustomMethod = ""
                calls._customResult(raw ? raw : error ? error : "پاسخی از سرور دریافت نشد.",
                                    success ? Theme.successText : Theme.dangerText)
                // The call's own answer settles the badge, whatever its method: nothing else
                // would replace "در حال اجرای ..." for the methods the untracked handler skips.
                calls._badge(method, success, error)
                if (!success && method !== "sendFile" && method !== "getMe" && method !== "getChat" && method !== "getUpdates")
                    Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
                else if (success && calls._successToasts[method] !== undefined)
                    Toasts.success(calls._successToasts[method])
                return
            }
            if (method === "getChat" && requestId === calls.pendingGetChatRequestId) {
                calls._onChatAnswer(success, data, error)
                return
            }
            if (calls.pendingCalls[method] === requestId) {
                if (method === "sendFile") {
                    // The file's own answer comes as fileSentTracked; this is its last step.
                    calls._badge(method, success, error)
                    return
                }
                calls._setPending(method, "")
                calls._reportPageAnswer(method, success, error)
            }
        }

        function onUpdatesReceived(success, updates, nextOffsetId, error) {
            if (calls.loadingUpdates)
                calls._onManualUpdates(success, updates, error)
        }

        function onFileSentTracked(requestId, success, info) {
            if (calls.pendingCalls.sendFile !== requestId)
                return
            calls._setPending("sendFile", "")
            calls.loadingSendFile = false
            calls.fileStatus = " " + info
            calls.fileStatusColor = success ? Theme.successText : Theme.dangerText
            if (success)
                Toasts.success("فایل با موفقیت ارسال شد")
            else
                Toasts.error("خطا در ارسال فایل: " + ApiErrors.apiErrorText(info))
        }
    }
}
