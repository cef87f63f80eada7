.pragma library

// The group-settings backup as JSON text: the export's printed form and the checks an import
// makes before the database applies its own.

const settingKeys = ["title", "owner_id", "warn_limit", "warn_action", "rules", "welcome_text",
                     "spokesperson_id", "spokesperson_active", "locks"]

function _sorted(value) {
    if (Array.isArray(value))
        return value.map(_sorted)
    if (value !== null && typeof value === "object") {
        const keys = Object.keys(value).sort()
        const result = {}
        for (let i = 0; i < keys.length; ++i)
            result[keys[i]] = _sorted(value[keys[i]])
        return result
    }
    return value
}

// Indented by two spaces, the members of every object in ascending order of their keys.
function printed(settings) {
    return JSON.stringify(_sorted(settings), null, 2)
}

function _has(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key)
}

// The parsed backup, or the status text of the first check it fails.
function parse(text) {
    let value
    try {
        value = JSON.parse(String(text))
    } catch (e) {
        return { ok: false, status: " " + e.message }
    }
    if (value === null || typeof value !== "object" || Array.isArray(value))
        return { ok: false, status: " ساختار JSON نامعتبر (باید object باشه)" }
    if (_has(value, "backup_type") && value.backup_type !== "korvane.group_settings")
        return { ok: false, status: " نوع فایل پشتیبان متعلق به تنظیمات گروه نیست" }
    if (_has(value, "schema_version")) {
        const version = value.schema_version
        if (typeof version !== "number" || !Number.isInteger(version) || version < 1 || version > 2)
            return { ok: false, status: " نسخه ساختار پشتیبان پشتیبانی نمی\u200cشود" }
    }
    let any = false
    for (let i = 0; i < settingKeys.length; ++i)
        any = any || _has(value, settingKeys[i])
    if (!any)
        return { ok: false, status: " JSON شامل هیچ فیلد معتبری نیست" }
    if (_has(value, "locks") && value.locks !== null && (typeof value.locks !== "object" || Array.isArray(value.locks)))
        return { ok: false, status: " فیلد locks نامعتبر" }
    if (_has(value, "warn_limit") && typeof value.warn_limit !== "number")
        return { ok: false, status: " warn_limit باید عدد باشه" }
    return { ok: true, settings: value }
}

// The group a backup was made of, when it names one other than the target.
function otherGroup(settings, target) {
    const named = settings && typeof settings.chat_id === "string" ? settings.chat_id.trim() : ""
    return named !== "" && named !== target ? named : ""
}
