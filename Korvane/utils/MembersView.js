.pragma library
// Pure helpers of the members page and its loaders: names, captions, classes of a status,
// colour keys by level and the copying of the dashboard's analytics answers.

function _text(value) {
    return (value === undefined || value === null) ? "" : String(value)
}

// The name of a leaderboard row: "First Last", else "@username", else the user id (a long one
// as its first eight and last six characters), else "کاربر".
function leaderboardName(row) {
    const r = row || {}
    const parts = []
    const first = _text(r.first_name).trim()
    const last = _text(r.last_name).trim()
    if (first !== "")
        parts.push(first)
    if (last !== "")
        parts.push(last)
    if (parts.length > 0)
        return parts.join(" ")
    const username = _text(r.username).trim()
    if (username !== "")
        return "@" + username
    const id = _text(r.user_id)
    if (id === "")
        return "کاربر"
    // Ids of one group differ at their ends as often as at their starts: a long one keeps both.
    return id.length > 16 ? id.substring(0, 8) + "\u2026" + id.substring(id.length - 6) : id
}

function _int(value, fallback) {
    const n = Number(value)
    return isFinite(n) ? Math.trunc(n) : fallback
}

// A leaderboard row as the page's list models hold it.
function leaderboardEntry(row, withXp) {
    const r = row || {}
    const entry = {
        user_id: _text(r.user_id),
        display_name: leaderboardName(r),
        username: _text(r.username),
        avatar_url: _text(r.avatar_url),
        title: _text(r.title),
        warn_count: _int(r.warn_count, 0),
        role: _text(r.role) !== "" ? _text(r.role) : "member"
    }
    if (withXp) {
        entry.xp = _int(r.xp, 0)
        entry.level = (r.level === undefined || r.level === null || _text(r.level) === "") ? 1 : _int(r.level, 1)
    } else {
        entry.message_count = _int(r.message_count, 0)
    }
    return entry
}

function memberQuickFilterLabel(query) {
    const q = _text(query)
    if (q === "")
        return "همه اعضا"
    if (q === "سکوت")
        return "در سکوت"
    return q
}

// The nine quick filters of the search row: query and icon.
const quickFilters = [
    { query: "", icon: "action_search" },
    { query: "فعال", icon: "action_check" },
    { query: "مدیر", icon: "role_admin" },
    { query: "مالک", icon: "role_owner" },
    { query: "سکوت", icon: "action_mute" },
    { query: "مسدود", icon: "action_block" },
    { query: "معاف", icon: "action_check" },
    { query: "خارج\u200cشده", icon: "action_logout" },
    { query: "اخراج\u200cشده", icon: "action_delete" }
]

function roleCaption(role) {
    switch (_text(role)) {
    case "owner": return "مالک گروه"
    case "admin": return "مدیر"
    case "muted": return "در حالت سکوت"
    case "banned": return "مسدود"
    case "exempt": return "معاف از محدودیت"
    default: return "عضو"
    }
}

function membershipCaption(status) {
    const raw = _text(status)
    switch (raw.toLowerCase()) {
    case "left": return "خارج\u200cشده"
    case "kicked": return "اخراج\u200cشده"
    case "member": return "عضو فعال"
    case "admin": return "مدیر روبیکا"
    case "creator": return "مالک روبیکا"
    case "": return "وضعیت نامشخص"
    default: return raw
    }
}

function isInactiveMember(status) {
    const s = _text(status).toLowerCase()
    return s === "left" || s === "kicked"
}

function isKnownActiveMember(status) {
    const s = _text(status).toLowerCase()
    return s === "member" || s === "admin" || s === "creator"
}

// Colour of the member list's level badge; "" below level 2 (no badge).
function levelBadgeColor(level) {
    const n = _int(level, 0)
    if (n <= 1)
        return ""
    if (n >= 20)
        return "#9C27B0"
    if (n >= 10)
        return "#b45309"
    if (n >= 5)
        return "#1d4ed8"
    return "#15803d"
}

// Colour of the XP leaderboard's level disc.
function levelDiscColor(level) {
    const n = _int(level, 1)
    if (n >= 20)
        return "#9C27B0"
    if (n >= 10)
        return "#FF9800"
    if (n >= 5)
        return "#2196F3"
    return "#4CAF50"
}

function _pad(n) {
    return n < 10 ? "0" + n : String(n)
}

// Local "yyyy/MM/dd hh:mm" of Unix seconds (Latin digits; the page makes them Persian).
function localDateTime(seconds) {
    const d = new Date(Number(seconds) * 1000)
    return d.getFullYear() + "/" + _pad(d.getMonth() + 1) + "/" + _pad(d.getDate()) + " "
           + _pad(d.getHours()) + ":" + _pad(d.getMinutes())
}

// The days of a range held to 1..365, 30 when missing or not a number.
function clampDays(days) {
    const n = Number(days)
    if (days === undefined || days === null || days === "" || !isFinite(n))
        return 30
    return Math.max(1, Math.min(365, Math.round(n)))
}

function count(value) {
    const n = Number(value)
    return isFinite(n) && n > 0 ? n : 0
}

function number(value) {
    const n = Number(value)
    return isFinite(n) ? n : 0
}

function trendMax(days) {
    let max = 1
    for (let i = 0; i < days.length; ++i) {
        const t = number(days[i] ? days[i].total_count : 0)
        if (t > max)
            max = t
    }
    return max
}

// "+3", "-2" or "0": a signed change in Latin digits.
function signedDelta(current, previous) {
    const d = number(current) - number(previous)
    return d > 0 ? "+" + d : String(d)
}

// "12.5": one decimal with a full stop.
function oneDecimal(value) {
    return number(value).toFixed(1)
}

// The label of a trend range in the title: 14, 30, otherwise 90.
function trendRangeLabel(days) {
    return days === 14 ? "14" : days === 30 ? "30" : "90"
}

// The name of a repeated member or a dashboard row.
function memberName(row) {
    const r = row || {}
    const name = _text(r.display_name)
    if (name !== "")
        return name
    const id = _text(r.user_id)
    return id !== "" ? id : "عضو"
}
