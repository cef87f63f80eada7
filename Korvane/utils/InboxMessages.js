.pragma library

.import "InboxRows.js" as InboxRows
.import "AccountErrors.js" as AccountErrors

// Pure helpers of the personal inbox's message parts: what a bubble shows for a delivery state,
// its geometry, avatar initials, the emoji filter, the context menu's placement, message ids and
// texts of rows of any origin, optimistic rows, forward targets and share links.

// The reason of a failed send whose error has no Persian text of its own.
const sendFailedReason = "ارسال با خطا روبه\u200cرو شد."

// What an outgoing message shows for its delivery state: the status text, the colour role of
// that text ("muted" or "danger"), the button it offers ("retry", "check" or none) and, for a
// failure, its reason in Persian (empty only when the row has none) with the error's own words
// as its detail when the reason is not those words.
function deliveryState(status, reason) {
    const s = (status === undefined || status === null) ? "" : String(status)
    if (s === "")
        return { text: "", tone: "muted", button: "", reason: "", detail: "" }
    if (s === "pending")
        return { text: "در حال ارسال…", tone: "muted", button: "", reason: "", detail: "" }
    if (s === "failed") {
        const why = (reason === undefined || reason === null) ? "" : String(reason).trim()
        const shown = AccountErrors.failureText("", why, sendFailedReason)
        return { text: "ارسال ناموفق", tone: "danger", button: "retry", reason: shown, detail: shown !== why ? why : "" }
    }
    if (s === "unknown")
        return { text: "وضعیت نامشخص", tone: "muted", button: "check", reason: "", detail: "" }
    return { text: "ارسال‌شده", tone: "muted", button: "", reason: "", detail: "" }
}

// A message text as the service shows it: the "**" markers the bots write around bold words
// (group announcements, reports) make those words bold and are not shown. Answers the styled
// text for Text.StyledText, or null when the text holds no such pair (shown as plain text).
function styledText(value) {
    const raw = value === undefined || value === null ? "" : String(value)
    const pair = /\*\*([^*\n](?:[^*\n]|\*(?!\*))*?)\*\*/g
    if (!pair.test(raw))
        return null
    pair.lastIndex = 0
    const escaped = raw.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    return escaped.replace(pair, "<b>$1</b>").replace(/\r?\n/g, "<br>")
}

// Width of a message bubble in a list of the given width.
function bubbleWidth(listWidth) {
    const w = Number(listWidth)
    return Math.max(1, Math.min(560, 0.82 * (isFinite(w) ? w : 0)))
}

// The count a reaction chip shows: at least 1, whatever the row carried.
function reactionCount(count) {
    const n = Math.floor(Number(count))
    return isFinite(n) && n >= 1 ? n : 1
}

// The initials of a display name: two words give their first letters, one word its first two
// letters, nothing the Arabic question mark; Latin letters in capitals.
function initials(value) {
    const text = (value === undefined || value === null) ? "" : String(value).trim()
    if (text === "")
        return "؟"
    const parts = text.split(/\s+/).filter(function(p) { return p.length > 0 })
    if (parts.length >= 2)
        return (parts[0].charAt(0) + parts[1].charAt(0)).toUpperCase()
    const word = parts[0]
    return (word.length > 1 ? word.substring(0, 2) : word).toUpperCase()
}

// The emoji of the list that contain the filter; the whole list for a blank filter.
function filterEmoji(list, filter) {
    const all = list ? Array.prototype.slice.call(list) : []
    const f = (filter === undefined || filter === null) ? "" : String(filter).trim()
    if (f === "")
        return all
    return all.filter(function(e) { return String(e).indexOf(f) >= 0 })
}

// Where a popup of the given size opens for a click at (x, y), and how high it may be: inside the
// room (left, top, right, bottom: the part of the page that the window shows), 8 pixels from
// every edge where the room is large enough. A popup higher than the room gets the room's
// height, so that its foot never lies past the window's.
function clampMenuPosition(x, y, menuWidth, menuHeight, room) {
    function clamp(v, lo, hi) { return Math.max(lo, Math.min(v, Math.max(lo, hi))) }
    const height = Math.max(0, Math.min(menuHeight, room.bottom - room.top - 16))
    return { x: clamp(Number(x) || 0, room.left + 8, room.right - menuWidth - 8),
             y: clamp(Number(y) || 0, room.top + 8, room.bottom - height - 8),
             height: height }
}

// The first non-empty member of a row under the keys, as text; empty when none.
function firstText(row, keys) {
    if (!row || typeof row !== "object")
        return ""
    for (let i = 0; i < keys.length; ++i) {
        const v = row[keys[i]]
        if (v !== undefined && v !== null && String(v) !== "")
            return String(v)
    }
    return ""
}

// The message id of a row of the store, the service or the page.
function messageIdOf(row) {
    return firstText(row, ["message_id", "messageId", "id"])
}

// The id the service gave the message; empty for a send it has not confirmed yet (stored
// without one, or shown by the page alone under a "local-" id).
function serviceMessageIdOf(row) {
    return isOptimisticRow(row) ? "" : firstText(row, ["message_id", "messageId"])
}

// The first number under the keys, 0 when none.
function firstNumber(row, keys) {
    if (!row || typeof row !== "object")
        return 0
    for (let i = 0; i < keys.length; ++i) {
        const n = Number(row[keys[i]])
        if (row[keys[i]] !== undefined && row[keys[i]] !== null && row[keys[i]] !== "" && isFinite(n))
            return n
    }
    return 0
}

// The id of a page-only row of a text being sent; such rows never reach the store.
function optimisticMessageId(nowMs, random) {
    return "local-" + Math.floor(nowMs) + "-" + Math.floor(random * 10000) % 10000
}

function isOptimisticRow(row) {
    return !!row && String(row.message_id === undefined ? "" : row.message_id).indexOf("local-") === 0
}

// The conversations a message of the selected chat can be forwarded to, in list order: ids and
// labels at the same positions.
function forwardTargets(conversations, selectedChatId) {
    const ids = []
    const labels = []
    const rows = conversations ? conversations : []
    for (let i = 0; i < rows.length; ++i) {
        const id = firstText(rows[i], ["chat_id", "chatId", "guid", "object_guid", "objectGuid"])
        if (id === "" || id === selectedChatId)
            continue
        ids.push(id)
        const label = firstText(rows[i], ["title", "chat_title", "name"])
        labels.push(label !== "" ? label : id)
    }
    return { ids: ids, labels: labels }
}

// The first link of a service answer, depth first in the answer's order: an http(s) address or
// one of the service's own "rubika:/" addresses.
function firstShareUrl(value) {
    if (value === undefined || value === null)
        return ""
    if (typeof value === "string")
        return /^(https?:\/\/|rubika:\/)/i.test(value) ? value : ""
    if (typeof value !== "object")
        return ""
    const keys = Array.isArray(value) ? value.map(function(v, i) { return i }) : Object.keys(value)
    for (let i = 0; i < keys.length; ++i) {
        const found = firstShareUrl(value[keys[i]])
        if (found !== "")
            return found
    }
    return ""
}

// A timed-deletion delay cut to whole seconds; -1 when it is not a delay the bridge accepts
// (1 second to 30 days).
function autoDeleteDelay(seconds) {
    const n = Math.trunc(Number(seconds))
    return isFinite(n) && n >= 1 && n <= 2592000 ? n : -1
}

// The media kind of a message: "image", "video", "audio" or "file", from its MIME type, whether
// it is a picture and its message type.
function mediaKind(mime, isImage, messageType) {
    const m = String(mime || "").toLowerCase()
    const t = String(messageType || "").toLowerCase()
    if (m.indexOf("image/") === 0 || isImage)
        return "image"
    if (m.indexOf("video/") === 0 || t.indexOf("video") >= 0)
        return "video"
    if (m.indexOf("audio/") === 0 || t.indexOf("voice") >= 0 || t.indexOf("music") >= 0 || t.indexOf("audio") >= 0)
        return "audio"
    return "file"
}

// The service answers are read by the page's rules, so that both libraries read them alike.
function parseResult(payload) { return InboxRows.parseResult(payload) }

function firstArray(value, keys) { return InboxRows.firstArray(value, keys) }

// The first value under the keys that is present and not empty, zero or false.
function pick(object, keys) {
    if (!object || typeof object !== "object")
        return undefined
    for (let i = 0; i < keys.length; ++i) {
        const v = object[keys[i]]
        if (v !== undefined && v !== null && v !== "" && v !== 0 && v !== false)
            return v
    }
    return undefined
}

function pickText(object, keys) {
    const v = pick(object, keys)
    return v === undefined ? "" : String(v)
}

// The rows of a service answer as the page lists them (guid, title, subtitle, kind, objectType,
// avatarThumbnail, username, isVerified); rows without an identifier are dropped. profiles maps
// user ids to cached profiles, avatarSource makes a picture address of a value.
function normalizeRemoteRows(rows, kind, profiles, avatarSource) {
    const out = []
    const list = rows ? rows : []
    const cached = profiles ? profiles : {}
    for (let i = 0; i < list.length; ++i) {
        const row = list[i] && typeof list[i] === "object" ? list[i] : {}
        const abs = pick(row, ["abs_object", "absObject"]) || {}
        const last = pick(row, ["last_message", "lastMessage"]) || {}
        let guid = pickText(row, ["object_guid", "objectGuid", "chat_id", "chatId", "user_guid", "userGuid",
                                  "group_guid", "groupGuid", "guid"])
        if (guid === "")
            guid = pickText(abs, ["object_guid", "objectGuid"])
        if (guid === "")
            continue
        const profile = cached[guid] && typeof cached[guid] === "object" ? cached[guid] : {}
        const profileName = (pickText(profile, ["first_name", "firstName"]).trim() + " "
                             + pickText(profile, ["last_name", "lastName"]).trim()).trim()
        const absTitle = pickText(abs, ["title"]).trim()
        let title = profileName
        if (title === "")
            title = absTitle !== "" && absTitle !== guid ? absTitle : ""
        if (title === "")
            title = pickText(row, ["title", "name", "first_name", "firstName", "username"])
        if (title === "")
            title = guid
        let subtitle = pickText(row, ["description", "last_message_text", "lastMessageText"])
        if (subtitle === "")
            subtitle = pickText(last, ["text", "message", "body"])
        if (subtitle === "")
            subtitle = pickText(row, ["phone", "username"])
        if (subtitle === "")
            subtitle = pickText(abs, ["type"])
        const avatarValue = pick(abs, ["avatar_thumbnail", "avatarThumbnail"])
            || pick(profile, ["avatar_thumbnail", "avatarThumbnail"])
        let username = pickText(profile, ["username", "user_name", "userName"])
        if (username === "")
            username = pickText(abs, ["username", "user_name", "userName"])
        if (username === "")
            username = pickText(row, ["username"])
        out.push({
            guid: guid,
            title: title,
            subtitle: subtitle,
            kind: kind,
            objectType: pickText(abs, ["type"]) !== "" ? pickText(abs, ["type"]) : pickText(row, ["type"]),
            avatarThumbnail: avatarValue && avatarSource ? String(avatarSource(avatarValue)) : "",
            username: username,
            isVerified: profile.is_verified === true || abs.is_verified === true
        })
    }
    return out
}

// The pinned messages of an answer: id, text, sender and time; rows without an id are dropped.
function pinnedRows(result) {
    const list = firstArray(result, ["messages", "pinned_messages", "pinnedMessages", "items"])
    const out = []
    for (let i = 0; i < list.length; ++i) {
        const id = pickText(list[i], ["message_id", "messageId", "id"])
        if (id === "")
            continue
        const text = pickText(list[i], ["text", "message", "body", "caption"])
        const sender = pickText(list[i], ["author_title", "authorTitle", "sender_name", "senderName"])
        out.push({ message_id: id, text: text !== "" ? text : "پیام", sender_name: sender !== "" ? sender : "فرستنده",
                   sent_at: firstNumber(list[i], ["time", "timestamp", "sent_at", "date"]) })
    }
    return out
}

// Seconds from the given time until 08:00 local time of the next calendar day, at least an
// hour: the mute "until tomorrow".
function secondsUntilTomorrowMorning(now) {
    const morning = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 8, 0, 0, 0)
    return Math.max(3600, Math.round((morning.getTime() - now.getTime()) / 1000))
}

// The end of a timed mute in Unix seconds: at least a minute from now.
function muteUntil(nowMs, seconds) {
    const s = Number(seconds)
    return Math.floor(nowMs / 1000) + Math.max(60, isFinite(s) ? s : 0)
}

// The rows of a search answer as the search dialog lists them.
function searchRowsOf(list, global) {
    const out = []
    const rows = list ? list : []
    for (let i = 0; i < rows.length; ++i) {
        const r = rows[i] && typeof rows[i] === "object" ? rows[i] : {}
        const row = {
            message_id: firstText(r, ["message_id", "messageId", "id"]),
            text: firstText(r, ["text", "message", "body", "caption"]),
            sender_name: firstText(r, ["author_title", "authorTitle", "sender_name", "senderName"]),
            sent_at: firstNumber(r, ["time", "timestamp", "sent_at", "date"])
        }
        if (global) {
            row.chat_id = firstText(r, ["chat_id"])
            if (row.chat_id === "")
                continue
            const title = firstText(r, ["chat_title"])
            row.chat_title = title !== "" ? title : row.chat_id
        }
        out.push(row)
    }
    return out
}

// The shown results merged with new ones: shown rows without an id are dropped, a new row
// whose id is already shown is left out, and all are ordered newest first.
function mergeSearchRows(shown, incoming) {
    const merged = (shown ? shown : []).filter(function(r) { return r.message_id !== "" && r.message_id !== undefined })
    const ids = {}
    merged.forEach(function(r) { ids[r.message_id] = true })
    ;(incoming ? incoming : []).forEach(function(r) {
        if (r.message_id !== "" && ids[r.message_id])
            return
        if (r.message_id !== "")
            ids[r.message_id] = true
        merged.push(r)
    })
    merged.sort(function(a, b) { return Number(b.sent_at) - Number(a.sent_at) })
    return merged
}

// The next position when stepping through n results from index by direction, wrapping round.
function stepIndex(index, direction, n) {
    if (n <= 0)
        return -1
    let next = index + direction
    if (next < 0)
        next = n - 1
    if (next >= n)
        next = 0
    return next
}

// The file address of a local path: Windows separators become slashes, blanks and other
// characters are percent-encoded; an address that is already a file address stays as it is.
function mediaFileUrl(path) {
    const p = path === undefined || path === null ? "" : String(path)
    if (p === "")
        return ""
    if (/^file:\/\//i.test(p))
        return p
    const encoded = encodeURIComponent(p).replace(/%3A/gi, ":").replace(/%5C/gi, "/").replace(/%2F/gi, "/")
    return "file:///" + encoded.replace(/^\/+/, "")
}

// The zoom of the picture viewer after a step, kept within 0.5 and 4.0.
function stepZoom(scale, step) {
    return Math.round(Math.max(0.5, Math.min(4.0, scale + step)) * 10) / 10
}

// The first non-empty value under one of the keys, in the value or, depth first, in its
// members; undefined when none.
function deepValue(value, keys) {
    if (!value || typeof value !== "object")
        return undefined
    for (let i = 0; i < keys.length; ++i) {
        const v = value[keys[i]]
        if (v !== undefined && v !== null && v !== "")
            return v
    }
    const members = Array.isArray(value) ? value : Object.keys(value).map(function(k) { return value[k] })
    for (let j = 0; j < members.length; ++j) {
        const found = deepValue(members[j], keys)
        if (found !== undefined)
            return found
    }
    return undefined
}
