.pragma library

// Numbers, Jalali dates, statuses and list copies of the campaign page. Pure functions: the
// calendar service is passed in by the caller, so that this file needs no context property.

const persianZero = 0x06F0
const arabicIndicZero = 0x0660

// Each ASCII digit of the value's text as the Persian digit of the same value.
function faNumber(value) {
    const text = (value === undefined || value === null) ? "" : String(value)
    return text.replace(/[0-9]/g, function(digit) {
        return String.fromCharCode(persianZero + digit.charCodeAt(0) - 0x30)
    })
}

// Each Persian or Arabic-Indic digit of the value's text as the ASCII digit of the same value.
function latinDigits(value) {
    const text = (value === undefined || value === null) ? "" : String(value)
    return text.replace(/[\u06F0-\u06F9\u0660-\u0669]/g, function(digit) {
        const code = digit.charCodeAt(0)
        return String(code >= persianZero ? code - persianZero : code - arabicIndicZero)
    })
}

function isBlank(value) {
    return value === undefined || value === null || String(value).trim() === ""
}

// The parts of a Jalali date (and time) the operator typed, or null when the text is not
// one: four-digit year from 1200, month 1..12, a day of that month, hour 0..23, minute 0..59.
function parseJalali(value, withTime, calendar) {
    const text = latinDigits(value).trim().replace(/-/g, "/")
    const form = withTime ? /^(\d{4})\/(\d{1,2})\/(\d{1,2})[ T](\d{1,2}):(\d{2})$/
                          : /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/
    const match = form.exec(text)
    if (!match)
        return null
    const parts = {
        year: Number(match[1]), month: Number(match[2]), day: Number(match[3]),
        hour: withTime ? Number(match[4]) : 0, minute: withTime ? Number(match[5]) : 0
    }
    if (parts.year < 1200 || parts.month < 1 || parts.month > 12 || parts.day < 1)
        return null
    if (parts.day > Number(calendar.daysInJalaliMonth(parts.year, parts.month)))
        return null
    if (parts.hour > 23 || parts.minute > 59)
        return null
    return parts
}

function pad2(n) {
    return (n < 10 ? "0" : "") + n
}

// The Gregorian day of a Jalali date as "YYYY-MM-DD"; "" for an empty field, null for a
// malformed one, so that a caller can refuse the one and accept the other.
function jalaliDateToIso(value, calendar) {
    if (isBlank(value))
        return ""
    const parts = parseJalali(value, false, calendar)
    if (!parts)
        return null
    const g = calendar.jalaliToGregorian(parts.year, parts.month, parts.day)
    if (!g || g.length < 3)
        return null
    return String(g[0]).padStart(4, "0") + "-" + pad2(Number(g[1])) + "-" + pad2(Number(g[2]))
}

function unixSecondsToIso(seconds) {
    return seconds > 0 ? new Date(seconds * 1000).toISOString() : ""
}

// The last minute of a Jalali day in local time, as UTC ISO text; "" when unusable.
function jalaliDateToEndIso(value, calendar) {
    if (isBlank(value))
        return ""
    const parts = parseJalali(value, false, calendar)
    if (!parts)
        return ""
    return unixSecondsToIso(Number(calendar.toUnixTimestamp(parts.year, parts.month, parts.day, 23, 59)))
}

// A Jalali date and time in local time, as UTC ISO text with milliseconds; "" when unusable.
function jalaliDateTimeToIso(value, calendar) {
    const parts = parseJalali(value, true, calendar)
    if (!parts)
        return ""
    return unixSecondsToIso(Number(calendar.toUnixTimestamp(parts.year, parts.month, parts.day,
                                                             parts.hour, parts.minute)))
}

// A stored time as Jalali text in Persian digits. The database's "date time" form carries no
// zone and is UTC; text that is no time is shown as it is.
function jalaliDateForDisplay(value, calendar) {
    if (isBlank(value))
        return "-"
    let text = String(value).trim()
    if (/^\d{4}-\d{2}-\d{2} /.test(text))
        text = text.replace(" ", "T") + "Z"
    const ms = Date.parse(text)
    if (isNaN(ms))
        return faNumber(String(value).trim())
    return faNumber(calendar.formatJalali(Math.floor(ms / 1000)))
}

const statusTable = {
    "draft": { label: "پیش‌نویس", role: "textSecondary" },
    "approved": { label: "تأییدشده", role: "primary" },
    "scheduled": { label: "زمان‌بندی‌شده", role: "primary" },
    "running": { label: "در حال ارسال", role: "primary" },
    "paused": { label: "متوقف موقت", role: "warningText" },
    "stopped": { label: "متوقف", role: "dangerText" },
    "completed": { label: "تکمیل‌شده", role: "successText" },
    "completed_with_failures": { label: "تکمیل‌شده با خطا", role: "warningText" }
}

function statusLabel(status) {
    const key = (status === undefined || status === null) ? "" : String(status)
    if (key === "")
        return "نامشخص"
    return statusTable.hasOwnProperty(key) ? statusTable[key].label : key
}

// The theme colour name of a status; the page reads the colour from the theme.
function statusColorRole(status) {
    const key = (status === undefined || status === null) ? "" : String(status)
    return statusTable.hasOwnProperty(key) ? statusTable[key].role : "textSecondary"
}

// A local path from a file picker's URL. Text that is no file URL is already a path.
function localPathFromUrl(value) {
    if (value === undefined || value === null)
        return ""
    const text = String(value)
    if (!text.startsWith("file://"))
        return text
    let rest = text.substring(7)
    try {
        rest = decodeURIComponent(rest)
    } catch (e) {
        // A malformed escape stays as it was written.
    }
    if (rest.length >= 3 && rest.charAt(0) === "/" && rest.charAt(2) === ":")
        rest = rest.substring(1)
    return rest
}

// A deep copy of a back-end list as plain page data; anything that is no list becomes [].
function toPlainJsArray(value, context) {
    try {
        const copy = JSON.parse(JSON.stringify(value === undefined || value === null ? [] : value))
        if (Array.isArray(copy))
            return copy
        console.warn("[Campaign] Expected an array while normalizing", context)
    } catch (e) {
        console.error("[Campaign] normalizing a back-end list failed", context, String(e))
    }
    return []
}

// The weekdays of a weekly recurrence with one day switched, ascending.
function toggledDays(days, day) {
    const n = Number(day)
    const list = Array.isArray(days) ? days.map(Number) : []
    const at = list.indexOf(n)
    if (at >= 0)
        list.splice(at, 1)
    else
        list.push(n)
    list.sort(function(a, b) { return a - b })
    return list
}

// A contact's segment: the program's own defaults for contacts taken from a personal account,
// an import and "everyone" in Persian; a segment the operator named as it was named.
function segmentLabel(segment) {
    const text = isBlank(segment) ? "" : String(segment).trim()
    switch (text) {
    case "connected": return "مخاطبان حساب متصل"
    case "imported": return "واردشده"
    case "all": return "همه مخاطبان"
    default: return text
    }
}

// The kind of a connection as the operator names it.
function providerLabel(providerType) {
    switch (String(providerType || "")) {
    case "rubika_bot_api": return "ربات Bot API"
    case "rubika_user_account": return "حساب شخصی"
    case "": return "-"
    default: return "اتصال"
    }
}

// A recipient of the send queue: its phone (kept whole in a right-to-left line) or its chat id,
// without the queue's "phone:" or "chat:" prefix.
function recipientLabel(recipientKey) {
    const text = isBlank(recipientKey) ? "" : String(recipientKey).trim()
    if (text.indexOf("phone:") === 0)
        return "\u2066" + text.substring(6) + "\u2069"
    if (text.indexOf("chat:") === 0)
        return "\u2066" + text.substring(5) + "\u2069"
    return text
}
