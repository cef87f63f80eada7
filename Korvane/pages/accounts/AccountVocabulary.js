.pragma library
.import "../../utils/PersianDigits.js" as PersianDigits
.import "../../utils/AccountErrors.js" as AccountErrors

// The account vocabularies of the registry as the accounts page writes them, the search of its
// list and the avatar source of a personal account. Pure functions: the page maps tones to
// theme colours.

function statusText(status) {
    switch (String(status === undefined || status === null ? "" : status)) {
    case "verified": return "متصل"
    case "checking": return "در حال بررسی / اتصال"
    case "awaiting_code": return "در انتظار کد تأیید"
    case "reconnecting": return "در حال اتصال مجدد"
    case "stopping": return "در حال قطع اتصال"
    case "configured": return "پیکربندی\u200cشده؛ آفلاین"
    case "credential_error": return "نشست/اعتبارنامه نامعتبر"
    case "error": return "خطا"
    case "": return "نامشخص"
    default: return String(status)
    }
}

function transportText(state) {
    switch (String(state)) {
    case "connected": return "شبکه: پایدار"
    case "connecting": return "شبکه: در حال اتصال"
    case "starting": return "شبکه: در حال راه\u200cاندازی"
    case "reconnecting": return "شبکه: در حال اتصال مجدد"
    case "stopping": return "شبکه: در حال قطع"
    case "error": return "شبکه: خطا"
    default: return "شبکه: آفلاین"
    }
}

function authText(state) {
    switch (String(state)) {
    case "authenticated": return "احراز هویت: معتبر"
    case "awaiting_code": return "احراز هویت: منتظر کد"
    case "awaiting_2fa": return "احراز هویت: منتظر رمز دومرحله\u200cای"
    case "error": return "احراز هویت: خطا"
    default: return "احراز هویت: نامشخص"
    }
}

// "success", "danger", "warning" or "muted".
function statusTone(status) {
    switch (String(status)) {
    case "verified": return "success"
    case "error":
    case "credential_error": return "danger"
    case "checking":
    case "awaiting_code":
    case "reconnecting":
    case "stopping": return "warning"
    default: return "muted"
    }
}

function healthText(state) {
    const value = state === undefined || state === null ? "" : String(state)
    switch (value) {
    case "healthy": return "سالم"
    case "degraded": return "ناپایدار / نیازمند بررسی"
    case "offline": return "آفلاین"
    case "": return "نامشخص"
    default: return value
    }
}

function faNumber(value) {
    return PersianDigits.toPersianDigits(value)
}

// The rows whose name, decimal id or raw status holds the query (trimmed, any case), in order.
function filterRows(rows, query) {
    const needle = String(query || "").trim().toLowerCase()
    if (needle === "")
        return rows
    return rows.filter(function(row) {
        return String(row.name || "").toLowerCase().indexOf(needle) >= 0
            || String(row.id).indexOf(needle) >= 0
            || String(row.status || "").toLowerCase().indexOf(needle) >= 0
    })
}

const avatarKeys = ["url", "file_url", "fileUrl", "base64", "data", "thumbnail", "image", "image_data",
                    "imageData", "content"]

// The image source of a stored profile_avatar: a URL, a local file (a drive path becomes a file
// URL), Base64 data as a JPEG, or "" for nothing showable.
function avatarSource(value) {
    let current = value
    for (let depth = 0; depth < 5 && current !== null && typeof current === "object"; ++depth) {
        let next = ""
        for (let i = 0; i < avatarKeys.length; ++i) {
            const field = current[avatarKeys[i]]
            if (field !== undefined && field !== null && field !== "") {
                next = field
                break
            }
        }
        current = next
    }
    if (typeof current !== "string")
        return ""
    const text = current.trim()
    if (text === "" || text === "[object Object]")
        return ""
    if (/^(https?:|file:|data:image\/)/i.test(text))
        return text
    if (/^[A-Za-z]:[\\/]/.test(text))
        return "file:///" + text.replace(/\\/g, "/")
    const packed = text.replace(/\s+/g, "")
    if (packed.length < 24 || !/^[A-Za-z0-9+/]+={0,2}$/.test(packed))
        return ""
    return "data:image/jpeg;base64," + packed
}

function isOneOf(value, values) {
    return values.indexOf(String(value)) >= 0
}

// Whether a sign-in prompt asks for the two-step password rather than the login code.
function hintAsksPassword(hint) {
    const text = String(hint || "").toLowerCase()
    return text.indexOf("password") >= 0 || text.indexOf("two-factor") >= 0 || text.indexOf("رمز") >= 0
}

// The Persian prompt of a sign-in step. The bridge names the step ("code" or "password") and
// the account's own password hint; older events and stored rows carry only the library's
// English prompt ("Code: ", "Password [hint] > ").
function signInPrompt(step, hint, passwordHint) {
    const prompt = String(hint || "")
    // The library's password prompt carries the account's own hint, which may well be Persian:
    // the prompt is the library's all the same.
    const libraryPassword = /^Password \[(.*)\] > $/.exec(prompt)
    const libraryCode = /^\s*code\s*:\s*$/i.test(prompt)
    if (!libraryPassword && !libraryCode && /[\u0600-\u06FF]/.test(prompt))
        return prompt
    const password = step === "password" || !!libraryPassword || (step !== "code" && !libraryCode && hintAsksPassword(prompt))
    if (!password)
        return "کد تأیید ارسال\u200cشده را وارد کنید."
    let own = passwordHint !== undefined && passwordHint !== null ? String(passwordHint).trim() : ""
    if (own === "" && libraryPassword)
        own = libraryPassword[1].trim()
    return own !== "" ? "رمز عبور دومرحله\u200cای را وارد کنید (راهنمای رمز: " + own + ")."
                      : "رمز عبور دومرحله\u200cای را وارد کنید."
}

// The Persian text of a sign-in or connection failure (see AccountErrors).
function failureText(code, message, fallback) {
    return AccountErrors.failureText(code, message, fallback)
}

// The events that speak of a connection or a sign-in, with the banner text each has when it
// brings no message of its own. The bridge's answers to the inbox's queries, its media and
// message actions and its health checks are the inbox's business and leave the banner alone.
const connectionEventTexts = {
    login_started: "ورود حساب آغاز شد؛ منتظر درخواست کد تأیید باشید.",
    already_connected: "این حساب از پیش به روبیکا متصل است.",
    session_expired: "نشست این حساب منقضی شد؛ با «اتصال مجدد» دوباره وارد شوید.",
    auth_expired: "نشست این حساب منقضی شد؛ با «اتصال مجدد» دوباره وارد شوید.",
    credential_error: "نشست یا اعتبارنامه این حساب نامعتبر است؛ با «اتصال مجدد» دوباره وارد شوید."
}

function isInboxEvent(type) {
    const name = String(type || "")
    return /_result$/.test(name) || /^media_/.test(name) || /^message_/.test(name) || /^contacts_sync_/.test(name)
        || name === "pong" || name === "request_error"
}

// The banner text of a connection event the page has no row of its own for: its Persian text,
// else the Persian form of its message; "" for an event the banner does not show.
function otherEventText(type, details) {
    if (isInboxEvent(type))
        return ""
    const known = connectionEventTexts[String(type || "")]
    if (details !== "" && /[\u0600-\u06FF]/.test(details))
        return details
    if (known !== undefined)
        return known
    return details !== "" ? failureText("", details) : "رویداد تازه‌ای از اتصال حساب رسید."
}

// The events of an account's connection history, as the details dialog names them; the stored
// name stays beside an event this list lacks.
const historyEventNames = {
    created: "ثبت اتصال",
    updated: "ویرایش اتصال",
    user_account_created: "ثبت حساب شخصی",
    policy_updated: "ویرایش سیاست ارسال",
    rate_limit: "محدودیت نرخ روبیکا",
    login_started: "شروع ورود",
    code_required: "درخواست کد تأیید",
    two_factor_required: "درخواست رمز دومرحله‌ای",
    code_submitted: "ارسال کد",
    login_success: "ورود موفق",
    already_connected: "از پیش متصل",
    connection_stable: "اتصال پایدار",
    connection_error: "خطای اتصال",
    login_error: "خطای ورود",
    session_expired: "نشست منقضی",
    auth_expired: "احراز هویت منقضی",
    credential_error: "اعتبارنامه نامعتبر",
    stopped: "قطع اتصال",
    stop_timeout: "قطع اتصال بی‌پاسخ",
    error: "خطا"
}

function historyEventName(type) {
    const name = String(type === undefined || type === null ? "" : type)
    if (name === "")
        return "—"
    return historyEventNames[name] !== undefined ? historyEventNames[name] : "رویداد (\u2066" + name + "\u2069)"
}
