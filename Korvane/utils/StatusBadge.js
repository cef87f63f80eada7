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
