.pragma library

// Form checks for what the operator types: the bot token and the service's object ids, whose
// first two characters give the kind ("g0" group, "c0" channel, "b0" bot or a bot's private
// chat, "u0" user). They judge form only; whether an id exists is the service's answer.

function _missing(value) {
    return value === undefined || value === null || value === ""
}

function _trimmed(value) {
    return _missing(value) ? "" : String(value).trim()
}

const _tokenPattern = /^[A-Za-z0-9_\-:]{30,}$/
const _userIdPattern = /^u0[0-9A-Za-z]+$/

// Chat ids are judged by length and kind only: 6 or more characters after trimming, beginning
// with one of the prefixes; what follows the prefix is not checked.
function _chatIdOfKind(value, prefixes) {
    if (_missing(value))
        return false
    const id = _trimmed(value)
    return id.length > 5 && prefixes.some(function(prefix) { return id.startsWith(prefix) })
}

function isValidBotToken(token) {
    if (_missing(token))
        return false
    return _tokenPattern.test(_trimmed(token))
}

// Any chat the bot can address: group, channel or private chat.
function isValidChatId(chatId) {
    return _chatIdOfKind(chatId, ["g0", "c0", "b0"])
}

function isValidUserId(userId) {
    if (_missing(userId))
        return false
    return _userIdPattern.test(_trimmed(userId))
}

function isValidPrivateChatId(chatId) {
    return _chatIdOfKind(chatId, ["b0"])
}

// A chat that group-management operations accept: group or channel.
function isGroupManagementChatId(chatId) {
    return _chatIdOfKind(chatId, ["g0", "c0"])
}

// Any target of a message or file: chat or user.
function isValidChatTargetId(chatId) {
    if (_missing(chatId))
        return false
    const id = _trimmed(chatId)
    return isValidChatId(id) || isValidPrivateChatId(id) || isValidUserId(id)
}

function normalizeToken(token) {
    return _trimmed(token)
}

function normalizeChatId(id) {
    return _trimmed(id)
}
