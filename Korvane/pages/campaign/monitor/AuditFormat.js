.pragma library
// Pure helpers of the audit explorer: digits typed in any of the three scripts, the parts of a
// Jalali date as typed, an instant as the UTC text the manager compares with, and the page label.

const persian = "۰۱۲۳۴۵۶۷۸۹"
const arabicIndic = "٠١٢٣٤٥٦٧٨٩"

function latinDigits(value) {
    const text = value === undefined || value === null ? "" : String(value)
    let out = ""
    for (let i = 0; i < text.length; ++i) {
        const c = text.charAt(i)
        const p = persian.indexOf(c)
        const a = arabicIndic.indexOf(c)
        out += p >= 0 ? String(p) : a >= 0 ? String(a) : c
    }
    return out
}

// [year, month, day] of a typed date split at "/" and "-", or null when it is not three numbers.
function dateParts(value) {
    const parts = latinDigits(value).trim().split(/[\/-]/)
    if (parts.length !== 3)
        return null
    const numbers = []
    for (let i = 0; i < 3; ++i) {
        const part = parts[i].trim()
        if (!/^[0-9]+$/.test(part))
            return null
        numbers.push(Number(part))
    }
    return numbers
}

function pad(value, width) {
    let text = String(value)
    while (text.length < width)
        text = "0" + text
    return text
}

// Unix seconds as ISO-8601 UTC text with milliseconds.
function isoUtc(seconds) {
    const d = new Date(seconds * 1000)
    return pad(d.getUTCFullYear(), 4) + "-" + pad(d.getUTCMonth() + 1, 2) + "-" + pad(d.getUTCDate(), 2) + "T"
        + pad(d.getUTCHours(), 2) + ":" + pad(d.getUTCMinutes(), 2) + ":" + pad(d.getUTCSeconds(), 2) + "."
        + pad(d.getUTCMilliseconds(), 3) + "Z"
}

// "صفحه p از c" in Latin digits.
function pageLabel(offset, pageSize, total) {
    const count = Math.max(1, Math.ceil((Number(total) || 0) / pageSize))
    return "صفحه " + String(Math.floor(offset / pageSize) + 1) + " از " + String(count)
}
