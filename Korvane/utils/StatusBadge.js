.pragma library

// The colour role of the header's status text, read from its trimmed beginning: "danger",
// "success", "warning" or "muted".
function role(text) {
    const t = (text === undefined || text === null) ? "" : String(text).trim()
    const starts = function(prefixes) {
        for (let i = 0; i < prefixes.length; ++i)
            if (t.startsWith(prefixes[i]))
                return true
        return false
    }
    if (starts(["خطا", "ناموفق", "⛔"]))
        return "danger"
    if (starts(["آماده", "موفق", "✓"]))
        return "success"
    if (starts(["در انتظار", "⏭"]))
        return "warning"
    return "muted"
}

// Persian names of the Bot API methods the window calls.
const methodNames = {
    getMe: "بررسی اتصال ربات", getChat: "دریافت اطلاعات چت", getUpdates: "دریافت رویدادها",
    sendMessage: "ارسال پیام", sendPoll: "ارسال نظرسنجی", deleteMessage: "حذف پیام",
    editMessageText: "ویرایش پیام", sendFile: "ارسال فایل", requestSendFile: "آماده‌سازی ارسال فایل",
    banChatMember: "مسدودسازی عضو", unbanChatMember: "رفع مسدودی عضو", getChatMember: "بررسی عضویت",
    setCommands: "ثبت دستورهای ربات", updateBotEndpoints: "ثبت نشانی ربات", forwardMessage: "هدایت پیام",
    sendLocation: "ارسال موقعیت", sendContact: "ارسال مخاطب", editChatKeypad: "ویرایش صفحه‌کلید",
    editMessageKeypad: "ویرایش صفحه‌کلید پیام", getFile: "دریافت فایل"
}

function methodName(method) {
    const name = methodNames[method]
    return name !== undefined ? name : "درخواست " + method
}

// What the badge shows for its status text: the window writes a method's name after its answer
// (" getMe") and "در حال اجرای <method>..." while a call runs; the operator reads the method's
// Persian name. Any other text is shown as it stands.
function display(text) {
    const raw = (text === undefined || text === null) ? "" : String(text)
    const t = raw.trim()
    if (/^[A-Za-z][A-Za-z0-9_]*$/.test(t))
        return "✓ " + methodName(t) + " انجام شد"
    const running = /^در حال اجرای ([A-Za-z][A-Za-z0-9_]*)\.\.\.$/.exec(t)
    if (running)
        return "در حال اجرای " + methodName(running[1]) + "…"
    return raw
}
