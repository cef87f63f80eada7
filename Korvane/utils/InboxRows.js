.pragma library

.import "PersianDigits.js" as PersianDigits

// Pure rules of the personal inbox page: account labels, conversation rows and their filters,
// the service's answers, message presentation and search results.

const loadingTitle = "در حال دریافت اطلاعات…"

function faNumber(value) {
    return PersianDigits.toPersianDigits(value)
}

function text(value) {
    return (value === undefined || value === null) ? "" : String(value)
}

function trimmed(value) {
    return text(value).trim()
}

// The first non-empty text of the object under one of the keys.
function firstText(object, keys) {
    if (!object || typeof object !== "object")
        return ""
    for (let i = 0; i < keys.length; ++i) {
        const value = trimmed(object[keys[i]])
        if (value !== "")
            return value
    }
    return ""
}

// A sender known only by the service's id (no name in the message, no profile, not among the
// group's loaded members): the id itself, a long one as its first eight and last six characters,
// so that two such senders read apart.
function senderById(id) {
    const value = trimmed(id)
    return value.length > 16 ? value.substring(0, 8) + "\u2026" + value.substring(value.length - 6) : value
}

function withAt(name) {
    const value = trimmed(name)
    if (value === "")
        return ""
    return value.startsWith("@") ? value : "@" + value
}

const statusLabels = {
    "verified": "متصل",
    "awaiting_code": "در انتظار کد",
    "checking": "در حال اتصال",
    "reconnecting": "در حال اتصال",
    "stopping": "در حال قطع",
    "error": "دارای خطا"
}

// "<name> — <status>", the name falling back to "حساب <id>".
function accountLabel(entry) {
    const name = text(entry ? entry.name : "")
    const head = name !== "" ? name : "حساب " + text(entry ? entry.id : "")
    const status = text(entry ? entry.status : "")
    const label = statusLabels.hasOwnProperty(status) ? statusLabels[status] : "غیرفعال"
    return head + " — " + label
}

// The service result an event carries: the value of its `resultJson` (parsed when it is a
// text); null when the payload, the text or its JSON is missing or unreadable.
function parseResult(payload) {
    if (!payload || payload.resultJson === undefined || payload.resultJson === null || payload.resultJson === "")
        return null
    if (typeof payload.resultJson === "object")
        return payload.resultJson
    try {
        return JSON.parse(String(payload.resultJson))
    } catch (e) {
        return null
    }
}

// The ids of a list as the keys of a map to true, blank ones left out.
function idSet(ids) {
    const set = ({})
    const list = Array.isArray(ids) ? ids : []
    for (let i = 0; i < list.length; ++i) {
        const id = trimmed(list[i])
        if (id !== "")
            set[id] = true
    }
    return set
}

// The list inside a service answer: the value itself, the first of keys holding a list, else
// the first non-empty list found searching the members in turn.
function firstArray(value, keys, depth) {
    const level = depth === undefined ? 0 : depth
    if (Array.isArray(value))
        return value
    if (!value || typeof value !== "object" || level > 8)
        return []
    for (let i = 0; i < keys.length; ++i) {
        if (Array.isArray(value[keys[i]]))
            return value[keys[i]]
    }
    for (const key in value) {
        const member = value[key]
        if (member && typeof member === "object") {
            const found = firstArray(member, keys, level + 1)
            if (found.length > 0)
                return found
        }
    }
    return []
}

function rowFlag(row, names) {
    if (!row)
        return false
    for (let i = 0; i < names.length; ++i) {
        const value = row[names[i]]
        if (value === true || value === 1 || (typeof value === "string" && value.toLowerCase() === "true"))
            return true
    }
    return false
}

function isArchived(row) { return rowFlag(row, ["archived", "is_archived", "isArchived"]) }
function isPinned(row) { return rowFlag(row, ["pinned", "is_pinned", "isPinned"]) }
function isMutedFlag(row) { return rowFlag(row, ["muted", "is_muted", "isMuted"]) }

function conversationCategory(row) {
    const id = firstText(row, ["chat_id", "guid"]).toLowerCase()
    const type = firstText(row, ["chat_type", "kind", "objectType", "type"]).toLowerCase()
    if (type.indexOf("channel") >= 0 || id.startsWith("c0"))
        return "channels"
    if (type.indexOf("group") >= 0 || id.startsWith("g0"))
        return "groups"
    return "personal"
}

// The rows that pass the search text and the filter, in their order.
function filterConversations(rows, filter, searchText) {
    const query = trimmed(searchText).toLowerCase()
    const out = []
    for (let i = 0; i < (rows ? rows.length : 0); ++i) {
        const row = rows[i]
        if (!row)
            continue
        if (query !== "" && text(row.title).toLowerCase().indexOf(query) < 0
                && text(row.chat_id).toLowerCase().indexOf(query) < 0
                && text(row.last_text).toLowerCase().indexOf(query) < 0)
            continue
        const archived = isArchived(row)
        if (filter === "archived" ? !archived : archived)
            continue
        let passes = true
        switch (filter) {
        case "unread": passes = Number(row.unread) > 0; break
        case "personal":
        case "groups":
        case "channels": passes = conversationCategory(row) === filter; break
        case "pinned": passes = isPinned(row); break
        case "muted": passes = isMutedFlag(row); break
        case "drafts": passes = trimmed(row.draft_text) !== ""; break
        default: break
        }
        if (passes)
            out.push(row)
    }
    return out
}

// Runs of line breaks and tabs, then of white space, become one space; both ends trimmed.
function normalizeLine(value) {
    return text(value).replace(/[\r\n\t]+/g, " ").replace(/\s+/g, " ").trim()
}

function titleLine(row) {
    const title = text(row ? row.title : "")
    return title === "" ? loadingTitle : title.replace(/[\r\n]+/g, " ")
}

// A text with the "**" markers the bots write around bold words taken out, for one-line
// previews.
function unmarkedText(value) {
    return text(value).replace(/\*\*([^*\n](?:[^*\n]|\*(?!\*))*?)\*\*/g, "$1")
}

// The preview line of a conversation: {text, draft}.
function previewLine(row) {
    const draft = normalizeLine(row ? row.draft_text : "")
    if (draft !== "")
        return { text: "پیش‌نویس: " + draft, draft: true }
    const last = normalizeLine(unmarkedText(row ? row.last_text : ""))
    if (last !== "")
        return { text: last, draft: false }
    const type = text(row ? row.message_type : "")
    return { text: type !== "" ? type : "بدون پیام", draft: false }
}

function profileFullName(profile) {
    if (!profile)
        return ""
    const first = text(profile.first_name !== undefined ? profile.first_name : profile.firstName)
    const last = text(profile.last_name !== undefined ? profile.last_name : profile.lastName)
    return (first + " " + last).trim()
}

const guidKeys = ["object_guid", "objectGuid", "chat_id", "chatId", "user_guid", "userGuid",
                  "group_guid", "groupGuid", "guid"]

// Service rows in the page's form, one per object with an id; avatarSourceOf turns an avatar
// value into an image source.
function normalizeRemoteRows(rows, kind, profiles, avatarSourceOf) {
    const out = []
    const list = Array.isArray(rows) ? rows : []
    for (let i = 0; i < list.length; ++i) {
        const object = list[i]
        if (!object || typeof object !== "object")
            continue
        const nested = (object.abs_object && typeof object.abs_object === "object") ? object.abs_object
                     : ((object.absObject && typeof object.absObject === "object") ? object.absObject : null)
        let guid = firstText(object, guidKeys)
        if (guid === "" && nested)
            guid = firstText(nested, ["object_guid", "objectGuid"])
        if (guid === "")
            continue
        const profile = profiles ? profiles[guid] : undefined
        let title = profileFullName(profile)
        if (title === "" && nested) {
            const nestedTitle = trimmed(nested.title)
            if (nestedTitle !== "" && nestedTitle !== guid)
                title = nestedTitle
        }
        if (title === "")
            title = firstText(object, ["title", "name", "first_name", "firstName", "username"])
        if (title === "")
            title = guid
        const lastMessage = (object.last_message && typeof object.last_message === "object") ? object.last_message
                          : ((object.lastMessage && typeof object.lastMessage === "object") ? object.lastMessage : null)
        let subtitle = firstText(object, ["description", "last_message_text", "lastMessageText"])
        if (subtitle === "" && lastMessage)
            subtitle = firstText(lastMessage, ["text", "message", "body"])
        if (subtitle === "")
            subtitle = firstText(object, ["phone", "username"])
        if (subtitle === "" && nested)
            subtitle = trimmed(nested.type)
        let avatar = ""
        if (nested)
            avatar = avatarSourceOf(nested.avatar_thumbnail !== undefined ? nested.avatar_thumbnail : nested.avatarThumbnail)
        if (avatar === "" && profile)
            avatar = avatarSourceOf(profile.avatar_thumbnail)
        let username = firstText(profile, ["username", "user_name", "userName"])
        if (username === "" && nested)
            username = firstText(nested, ["username", "user_name", "userName"])
        if (username === "")
            username = trimmed(object.username)
        let verified = profile ? profile.is_verified : undefined
        if (verified === undefined && nested)
            verified = nested.is_verified
        out.push({
            guid: guid,
            title: title,
            subtitle: subtitle,
            kind: kind,
            objectType: nested && trimmed(nested.type) !== "" ? trimmed(nested.type) : trimmed(object.type),
            avatarThumbnail: avatar,
            username: username,
            isVerified: verified === true
        })
    }
    return out
}

// A delta chat list over the kept one: known ids take the new fields, new ids are appended.
function mergeRemoteChats(existing, incoming) {
    const out = (existing || []).map(function(entry) { return Object.assign({}, entry) })
    const index = {}
    for (let i = 0; i < out.length; ++i)
        index[text(out[i].guid || out[i].chat_id)] = i
    for (let i = 0; i < incoming.length; ++i) {
        const id = text(incoming[i].guid || incoming[i].chat_id)
        if (index.hasOwnProperty(id)) {
            Object.assign(out[index[id]], incoming[i])
        } else {
            index[id] = out.length
            out.push(incoming[i])
        }
    }
    return out
}

// ---- messages ----

function rowTimeMs(row) {
    if (!row)
        return NaN
    let value = row.sent_at
    if (value === undefined || value === null || value === "")
        value = row.timestamp
    if (value === undefined || value === null || value === "")
        value = row.time
    const number = Number(value)
    if (value === undefined || value === null || value === "" || !isFinite(number))
        return NaN
    return number < 100000000000 ? number * 1000 : number
}

function sameDay(a, b) {
    return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
}

function shouldShowDateSeparator(rows, index) {
    if (index <= 0)
        return true
    const current = rowTimeMs(rows[index])
    const previous = rowTimeMs(rows[index - 1])
    if (!isFinite(current) || !isFinite(previous))
        return false
    return !sameDay(new Date(current), new Date(previous))
}

function pad2(n) {
    return n < 10 ? "0" + n : String(n)
}

// "امروز", "دیروز" or the Gregorian date in Persian digits; now is a Date.
function dateSeparatorText(row, now) {
    const ms = rowTimeMs(row)
    if (!isFinite(ms))
        return ""
    const at = new Date(ms)
    if (isNaN(at.getTime()))
        return ""
    const today = new Date(now.getFullYear(), now.getMonth(), now.getDate())
    const day = new Date(at.getFullYear(), at.getMonth(), at.getDate())
    const days = Math.round((today.getTime() - day.getTime()) / 86400000)
    if (days === 0)
        return "امروز"
    if (days === 1)
        return "دیروز"
    return faNumber(at.getFullYear() + "/" + pad2(at.getMonth() + 1) + "/" + pad2(at.getDate()))
}

function senderKey(row) {
    return text(row.sender_id !== undefined && row.sender_id !== null ? row.sender_id : row.senderId)
}

function messageGroupedWithPrevious(rows, index, row) {
    if (index <= 0 || !row || shouldShowDateSeparator(rows, index))
        return false
    const previous = rows[index - 1]
    return !!previous && senderKey(previous) === senderKey(row) && text(previous.direction) === text(row.direction)
}

function firstDefined(object, keys) {
    for (let i = 0; i < keys.length; ++i) {
        const value = object[keys[i]]
        if (value !== undefined && value !== null && value !== "")
            return value
    }
    return undefined
}

// The reaction chips of a row: [{emoji, count, mine}].
function messageReactionSummary(row) {
    if (!row)
        return []
    let source = firstDefined(row, ["reactions", "reaction_summary", "reactionSummary", "message_reactions"])
    if (typeof source === "string") {
        try {
            source = JSON.parse(source)
        } catch (e) {
            return []
        }
    }
    const chips = []
    const mineOf = function(object) { return object.mine === true || object.selected === true || object.is_me === true }
    if (Array.isArray(source)) {
        for (let i = 0; i < source.length; ++i) {
            const item = source[i]
            if (!item || typeof item !== "object")
                continue
            const emoji = text(firstDefined(item, ["reaction_id", "reactionId", "id", "emoji", "reaction"]))
            if (emoji === "")
                continue
            const count = Number(firstDefined(item, ["count", "total", "users_count", "usersCount"]))
            chips.push({ emoji: emoji, count: isFinite(count) && count >= 1 ? count : 1, mine: mineOf(item) })
        }
    } else if (source && typeof source === "object") {
        for (const emoji in source) {
            const member = source[emoji]
            let count = 1
            let mine = false
            if (typeof member === "number") {
                count = member
            } else if (member && typeof member === "object") {
                const value = Number(firstDefined(member, ["count", "total"]))
                count = isFinite(value) ? value : 1
                mine = mineOf(member)
            }
            chips.push({ emoji: emoji, count: count >= 1 ? count : 1, mine: mine })
        }
    }
    return chips
}

function computeUnreadDividerIndex(rows) {
    for (let i = 0; i < (rows ? rows.length : 0); ++i) {
        const row = rows[i]
        if (row && text(row.direction) === "incoming" && !(Number(row.is_read === true ? 1 : row.is_read) > 0))
            return i
    }
    return -1
}

function messageTimeText(value) {
    const number = Number(value)
    if (value === undefined || value === null || value === "" || !isFinite(number) || number <= 0)
        return ""
    const seconds = number > 1000000000000 ? Math.floor(number / 1000) : number
    const at = new Date(seconds * 1000)
    if (isNaN(at.getTime()))
        return ""
    return faNumber(pad2(at.getHours()) + ":" + pad2(at.getMinutes()))
}

function messageTypeLabel(value) {
    const type = text(value).toLowerCase()
    if (type.indexOf("photo") >= 0 || type.indexOf("image") >= 0) return "تصویر"
    if (type.indexOf("video") >= 0) return "ویدئو"
    if (type.indexOf("voice") >= 0 || type.indexOf("audio") >= 0) return "پیام صوتی"
    if (type.indexOf("music") >= 0) return "موسیقی"
    if (type.indexOf("file") >= 0 || type.indexOf("document") >= 0) return "فایل"
    if (type.indexOf("sticker") >= 0) return "استیکر"
    return "پیام"
}

// Older rows in front of the shown ones, repeats dropped (the first occurrence stays).
function prependUnique(older, rows) {
    const seen = {}
    const out = []
    const all = older.concat(rows)
    for (let i = 0; i < all.length; ++i) {
        const row = all[i]
        let key = text(row.message_id)
        if (key === "")
            key = text(row.id)
        if (key === "")
            key = text(row.sent_at) + "|" + i
        if (seen[key])
            continue
        seen[key] = true
        out.push(row)
    }
    return out
}

// ---- emoji ----

const quickEmoji = [
    "\u{1F600}", "\u{1F603}", "\u{1F604}", "\u{1F601}", "\u{1F606}", "\u{1F605}", "\u{1F602}", "\u{1F923}",
    "\u{1F60A}", "\u{1F642}", "\u{1F609}", "\u{1F60D}", "\u{1F970}", "\u{1F618}", "\u{1F60E}", "\u{1F914}",
    "\u{1F622}", "\u{1F62D}", "\u{1F621}", "\u{1F62E}", "\u2764\uFE0F", "\u{1F9E1}", "\u{1F49B}", "\u{1F49A}",
    "\u{1F499}", "\u{1F49C}", "\u{1F5A4}", "\u{1F90D}", "\u{1F44D}", "\u{1F44E}", "\u{1F44F}", "\u{1F64F}",
    "\u{1F91D}", "\u{1F4AF}", "\u{1F525}", "\u{1F389}", "\u2705", "\u{1F339}", "\u2728", "\u{1F4AC}"
]

