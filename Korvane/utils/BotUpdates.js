.pragma library
.import "Validation.js" as Validation

// What the window reads out of Bot API updates: the chat id they concern, and a copy of a raw
// answer that is safe to show (every identifying or message value masked).

function _isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

function _collect(value, out) {
    if (!_isObject(value))
        return
    out.push(value.chat_id)
    _collect(value.update, out)
    _collect(value.new_message, out)
    _collect(value.message, out)
    if (_isObject(value.chat)) {
        out.push(value.chat.chat_id)
        out.push(value.chat.id)
    }
}

// The first usable chat id of an update: its own chat_id, then those inside update,
// new_message and message (depth first), then chat.chat_id and chat.id; "" when none.
function extractChatId(value) {
    if (!_isObject(value))
        return ""
    const candidates = []
    _collect(value, candidates)
    for (let i = 0; i < candidates.length; ++i) {
        const c = candidates[i]
        if (typeof c !== "string")
            continue
        const id = c.trim()
        if (id.length > 0 && Validation.isValidChatTargetId(id))
            return id
    }
    return ""
}

const maskedText = "[مخفی‌شده]"
const privacyText = "پاسخ خام به دلیل حفظ حریم خصوصی نمایش داده نمی‌شود."
const truncatedSuffix = "... (ادامه پاسخ کوتاه شده است)"
const _sensitiveKey = /(token|chat.?id|user.?id|message.?id|offset.?id|request.?id|username|user.?name|first.?name|last.?name|display.?name|phone|text|caption|title|file.?id|invite.?link|bio|description|(^|_)name($|_))/i

function _masked(value) {
    if (Array.isArray(value))
        return value.map(_masked)
    if (!_isObject(value))
        return value
    const copy = {}
    for (const key in value)
        copy[key] = _sensitiveKey.test(key) ? maskedText : _masked(value[key])
    return copy
}

// raw with sensitive values masked, indented by two spaces and cut after maxChars characters
// (no cut when maxChars is not a number above 0).
function redacted(raw, maxChars) {
    if (raw === undefined || raw === null || String(raw) === "")
        return ""
    let parsed
    try {
        parsed = JSON.parse(String(raw))
    } catch (e) {
        return privacyText
    }
    const text = JSON.stringify(_masked(parsed), null, 2)
    const limit = Number(maxChars)
    if (isFinite(limit) && limit > 0 && text.length > limit)
        return text.substring(0, limit) + "\n" + truncatedSuffix
    return text
}
