.pragma library

const failureTexts = {
    invalid_auth: "روبیکا نشست ذخیره\u200cشده این حساب را نپذیرفت؛ با «اتصال مجدد» دوباره وارد شوید.",
    not_registered: "این شماره در روبیکا ثبت نشده است.",
    code_rejected: "کد تأیید نادرست یا منقضی است؛ دوباره تلاش کنید.",
    code_timeout: "مهلت واردکردن کد تأیید به پایان رسید؛ با «اتصال مجدد» دوباره تلاش کنید.",
    too_many_requests: "روبیکا درخواست\u200cهای زیادی دریافت کرده است؛ کمی بعد دوباره تلاش کنید.",
    network: "ارتباط با روبیکا برقرار نشد؛ اتصال اینترنت را بررسی کنید.",
    invalid_input: "شماره تلفن یا اطلاعات ورود معتبر نیست.",
    auth_refused: "روبیکا ورود این حساب را نپذیرفت.",
    session_store: "نشست حساب روی این رایانه ذخیره یا خوانده نشد.",
    config: "نشانی سرویس روبیکا در این نسخه از برنامه تنظیم نشده است.",
    stream_closed: "ارتباط زنده حساب با روبیکا قطع شد.",
    link_unresolved: "پیوند یا شناسه پیدا نشد؛ درستی آن را بررسی کنید."
}

// The Persian text of a failure of a personal account (a sign-in, the connection, a send),
// from the bridge's code or, for events and stored errors without one, from the library's
// message. A Persian message stands as it is; the library's own English words never reach the
// operator: what has no text of its own here reads as the fallback (a connection failure by
// default).
function failureText(code, message, fallback) {
    const text = String(message || "")
    const known = failureTexts[String(code || "")]
    if (known !== undefined)
        return known
    const lower = text.toLowerCase()
    const has = function(words) { return words.some(function(w) { return lower.indexOf(w) >= 0 }) }
    if (has(["invalidauth", "invalid auth", "session expired", "expired session"]))
        return failureTexts.invalid_auth
    if (has(["notregistered", "not registered"]))
        return failureTexts.not_registered
    if (has(["codeisused", "codeisexpired", "invalidinput"]))
        return failureTexts.code_rejected
    if (has(["toorequests"]))
        return failureTexts.too_many_requests
    if (has(["could not resolve", "not resolve link", "no such link"])) {
        // The library quotes the link or id it looked for; the operator sees which one it was.
        const quoted = /"((?:[^"\\]|\\.)*)"/.exec(text)
        const target = quoted ? quoted[1].replace(/\\(.)/g, "$1").trim() : ""
        return target !== "" ? "پیوند یا شناسه «\u2066" + target + "\u2069» پیدا نشد؛ درستی آن را بررسی کنید."
                             : failureTexts.link_unresolved
    }
    if (/[\u0600-\u06FF]/.test(text))
        return text
    if (has(["timeout", "timed out", "network", "connection", "connect", "eof", "unavailable", "no such host",
             "proxy", "tls", "ssl", "dns"]))
        return failureTexts.network
    if (text === "")
        return ""
    return fallback !== undefined ? String(fallback) : "اتصال حساب با خطا روبه\u200cرو شد."
}
