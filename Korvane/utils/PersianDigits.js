.pragma library

// The text of value with ASCII digits and Arabic-Indic digits (U+0660 to U+0669) written as
// Persian digits (U+06F0 to U+06F9); other characters unchanged. undefined and null give "".
function toPersianDigits(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).replace(/[0-9\u0660-\u0669]/g, function(digit) {
        const code = digit.charCodeAt(0)
        const n = code >= 0x0660 ? code - 0x0660 : code - 0x30
        return String.fromCharCode(0x06F0 + n)
    })
}
