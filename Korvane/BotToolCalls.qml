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

// The bot pages' calls on the window's Bot API client and the handling of its answers. Every
// call of a page carries a request id of the page, and only the answer with that id settles the
// page's busy state, result and toast: the moderation bot, the shop and the campaigns send
// through the same client, and their answers are never taken for a page's.
Item {
    id: calls

    property var appRoot
    // The awaited request id of each page call, by method.
    property var pendingCalls: ({})

    readonly property var _busyFlags: ({
        sendMessage: "loadingSendMessage", sendPoll: "loadingSendPoll",
        deleteMessage: "loadingDeleteMessage", editMessageText: "loadingEditMessage"
    })
    readonly property var _successToasts: ({
        sendMessage: "پیام با موفقیت ارسال شد", sendPoll: "نظرسنجی با موفقیت ارسال شد",
        deleteMessage: "پیام با موفقیت حذف شد", editMessageText: "پیام با موفقیت ویرایش شد"
    })

    visible: false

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
        const requestId = appRoot.nextRequestId(method + "-")
        appRoot[_busyFlags[method]] = true
        _setPending(method, requestId)
        BotSession.api.callApiWithId(method, payload, requestId)
    }

    function sendPageFile(chatId, path, fileType, caption) {
        const requestId = appRoot.nextRequestId("sendFile-")
        appRoot.loadingSendFile = true
        _setPending("sendFile", requestId)
        BotSession.api.sendFileWithRequestId(chatId, path, fileType, caption, requestId)
    }

    function _badge(method, success, error) {
        appRoot.external_statusLabel.text = success ? " " + method : " " + ApiErrors.apiErrorText(error)
    }

    function _reportPageAnswer(method, success, error) {
        if (_busyFlags[method] !== undefined)
            appRoot[_busyFlags[method]] = false
        _badge(method, success, error)
        if (!success)
            Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
        else if (_successToasts[method] !== undefined)
            Toasts.success(_successToasts[method])
    }

    function callCustomApi() {
        const root = appRoot
        const result = root.exported_customResult
        if (root.pendingCustomMethod !== "")
            return
        const method = String(root.exported_customMethodField.text).trim()
        if (method === "") {
            result.text = "نام متد را وارد کنید."
            result.color = Theme.dangerText
            Toasts.warning("نام متد API خالی است")
            return
        }
        if (method.length > 64 || !/^[A-Za-z][A-Za-z0-9_]*$/.test(method)) {
            result.text = "نام متد نامعتبر است. فقط حروف انگلیسی، عدد و زیرخط مجاز است و نام باید با حرف شروع شود."
            result.color = Theme.dangerText
            Toasts.error("نام متد API را بررسی کنید")
            return
        }
        const payloadText = String(root.exported_customPayloadArea.text).trim()
        let payload = {}
        if (payloadText !== "") {
            try {
                payload = JSON.parse(payloadText)
            } catch (e) {
                result.text = "JSON نامعتبر است: " + e.message
                result.color = Theme.dangerText
                Toasts.error("ساختار JSON را بررسی کنید")
                root.external_statusLabel.text = " JSON نامعتبر"
                return
            }
        }
        if (payload === null || typeof payload !== "object" || Array.isArray(payload)) {
            result.text = "ساختار پارامترها باید یک شیء JSON باشد؛ برای مثال: { \"chat_id\": \"g0...\" }"
            result.color = Theme.dangerText
            Toasts.error("ساختار JSON باید یک شیء باشد")
            return
        }
        const requestId = root.nextRequestId("custom-")
        root.pendingCustomMethod = method
        root.pendingCustomRequestId = requestId
        result.text = "درخواست ارسال شد؛ در انتظار پاسخ سرویس..."
        result.color = Theme.textSecondary
        root.external_statusLabel.text = "در حال اجرای " + method + "..."
        BotSession.api.callApiWithId(method, payload, requestId)
    }

    function _onChatAnswer(success, data, error) {
        const root = appRoot
        root.pendingGetChatRequestId = ""
        root.loadingGetChat = false
        _badge("getChat", success, error)
        const result = root.exported_chatInfoResult
        if (success) {
            const chat = data && data.chat ? data.chat : {}
            result.text = " " + (chat.title ? chat.title : "?") + "\n " + (chat.chat_id ? chat.chat_id : "?")
            result.color = Theme.successText
            Toasts.success("اطلاعات چت دریافت شد")
        } else {
            const reason = ApiErrors.apiErrorText(error)
            result.text = " دریافت اطلاعات چت ناموفق بود: " + reason
            result.color = Theme.dangerText
            Toasts.error("دریافت اطلاعات چت ناموفق بود: " + reason)
        }
    }

    function _onManualUpdates(success, updates, error) {
        const root = appRoot
        const result = root.exported_updatesResult
        root.loadingUpdates = false
        SelectedGroup.extractedChatId = ""
        const heading = "ساختار پاسخ (مقادیر حساس پوشانده شده\u200cاند):"
        if (!success) {
            const reason = ApiErrors.apiErrorText(error)
            let text = " " + reason
            if (root.lastUpdatesRaw !== "")
                text += "\n\n" + heading + "\n" + PersianText.ltrBlock(BotUpdates.redacted(root.lastUpdatesRaw, 1800))
            result.text = text
            result.color = Theme.dangerText
            Toasts.error("دریافت رویدادها ناموفق بود: " + reason)
            return
        }
        const list = updates || []
        if (list.length === 0) {
            let text = "در حال حاضر رویداد جدیدی در صف دریافت روبیکا وجود ندارد."
            if (root.lastUpdatesRaw !== "")
                text += "\n\n" + heading + "\n" + PersianText.ltrBlock(BotUpdates.redacted(root.lastUpdatesRaw, 1200))
            result.text = text
            result.color = Theme.textSecondary
            return
        }
        const ids = []
        for (let i = 0; i < list.length; ++i) {
            const id = BotUpdates.extractChatId(list[i])
            if (id !== "" && ids.indexOf(id) < 0)
                ids.push(id)
        }
        if (ids.length === 0) {
            result.text = "رویداد دریافت شد، اما chat_id قابل\u200cاستفاده در فیلدهای استاندارد پیدا نشد. ساختار پاسخ برای عیب\u200cیابی (مقادیر حساس پوشانده شده\u200cاند):\n"
                + (root.lastUpdatesRaw !== "" ? PersianText.ltrBlock(BotUpdates.redacted(root.lastUpdatesRaw, 1800))
                                              : "ساختار خام به دلیل حفظ حریم خصوصی نمایش داده نمی\u200cشود.")
            result.color = Theme.warningText
            return
        }
        const others = ids.slice(1, 6)
        root.applyExtractedChatId(ids[0], others.length > 0 ? "شناسه\u200cهای دیگر: " + others.join(" ، ") : "")
        if (others.length > 0)
            result.text = result.text + "\n\nسایر شناسه\u200cهای پیداشده:\n" + others.join("\n")
    }

    Connections {
        target: calls.appRoot ? BotSession.api : null

        // Answers without a request id: the raw text of getUpdates for the chat-id page, and the
        // status line and failure toast of calls that no page tracks. The tracked methods of the
        // pages are answered below, by their request id only.
        function onApiResponse(method, success, data, raw, error) {
            const root = calls.appRoot
            if (method === "getUpdates") {
                root.lastUpdatesRaw = raw ? raw : ""
                return
            }
            if (method === "getMe" || method === "getChat" || method === "sendFile"
                    || calls._busyFlags[method] !== undefined)
                return
            calls._badge(method, success, error)
            if (!success)
                Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
        }

        function onApiResponseTracked(requestId, method, success, data, raw, error) {
            const root = calls.appRoot
            if (requestId === "")
                return
            if (requestId === root.pendingCustomRequestId) {
                root.pendingCustomRequestId = ""
                root.pendingCustomMethod = ""
                const result = root.exported_customResult
                result.text = raw ? raw : error ? error : "پاسخی از سرور دریافت نشد."
                result.color = success ? Theme.successText : Theme.dangerText
                // The call's own answer settles the badge, whatever its method: nothing else
                // would replace "در حال اجرای ..." for the methods the untracked handler skips.
                calls._badge(method, success, error)
                if (!success && method !== "sendFile" && method !== "getMe" && method !== "getChat" && method !== "getUpdates")
                    Toasts.error("خطا در " + method + ": " + ApiErrors.apiErrorText(error))
                else if (success && calls._successToasts[method] !== undefined)
                    Toasts.success(calls._successToasts[method])
                return
            }
            if (method === "getMe" && requestId === root.pendingGetMeRequestId) {
                root._onGetMeAnswer(success, data, error)
                return
            }
            if (method === "getChat" && requestId === root.pendingGetChatRequestId) {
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
            if (calls.appRoot.loadingUpdates)
                calls._onManualUpdates(success, updates, error)
        }

        function onFileSentTracked(requestId, success, info) {
            const root = calls.appRoot
            if (calls.pendingCalls.sendFile !== requestId)
                return
            calls._setPending("sendFile", "")
            root.loadingSendFile = false
            const label = root.exported_fileStatusLabel
            label.text = " " + info
            label.color = success ? Theme.successText : Theme.dangerText
            if (success)
                Toasts.success("فایل با موفقیت ارسال شد")
            else
                Toasts.error("خطا در ارسال فایل: " + ApiErrors.apiErrorText(info))
        }
    }
}
