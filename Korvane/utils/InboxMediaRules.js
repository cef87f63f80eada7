.pragma library

// Pure rules of the inbox page for pictures and media: avatar sources, the readers of a
// message's media descriptor (a JSON object in any of the service's shapes) and file URLs.

function text(value) {
    return (value === undefined || value === null) ? "" : String(value)
}

const avatarKeys = ["url", "file_url", "fileUrl", "path", "filePath", "localPath", "avatarPath", "base64",
                    "data", "thumbnail", "image", "image_data", "imageData", "content"]

// An image source for an avatar value (a URL, a data URI, a local path or Base64 text), or "".
function avatarSource(value, depth) {
    const level = depth === undefined ? 0 : depth
    if (level > 5 || value === null || value === undefined)
        return ""
    let candidate = ""
    if (typeof value === "string") {
        candidate = value.trim()
    } else if (typeof value === "object") {
        for (let i = 0; i < avatarKeys.length; ++i) {
            const member = value[avatarKeys[i]]
            if (member === null || member === undefined)
                continue
            const found = avatarSource(member, level + 1)
            if (found !== "")
                return found
        }
        return ""
    } else {
        return ""
    }
    if (candidate === "" || candidate === "[object Object]" || candidate === "undefined" || candidate === "null")
        return ""
    if (/^(https?|file):/i.test(candidate) || /^data:image\//i.test(candidate))
        return candidate
    if (/^[A-Za-z]:[\/\\]/.test(candidate))
        return "file:///" + candidate.replace(/\\/g, "/")
    // An absolute POSIX path is a local file too, never Base64 text.
    if (candidate.startsWith("/") && /\.[A-Za-z0-9]{2,5}$/.test(candidate))
        return "file://" + candidate
    const compact = candidate.replace(/\s+/g, "")
    if (compact.length >= 24 && /^[A-Za-z0-9+\/]+={0,2}$/.test(compact))
        return "data:image/jpeg;base64," + compact
    return ""
}

function isUsableCachedAvatar(value) {
    const candidate = text(value).trim()
    if (candidate === "")
        return false
    return /^data:image\//i.test(candidate) || /\.avatar\.png$/i.test(candidate)
}

function mediaValue(value, keys, depth) {
    const level = depth === undefined ? 0 : depth
    if (value === null || value === undefined || typeof value !== "object" || level > 12)
        return ""
    for (let i = 0; i < keys.length; ++i) {
        const member = value[keys[i]]
        if (member === null || member === undefined || typeof member === "object")
            continue
        const found = String(member)
        if (found !== "")
            return found
    }
    const members = Array.isArray(value) ? value : Object.keys(value).map(function(key) { return value[key] })
    for (let i = 0; i < members.length; ++i) {
        const found = mediaValue(members[i], keys, level + 1)
        if (found !== "")
            return found
    }
    return ""
}

const refKeys = ["file_inline", "fileInline", "main", "thumbnail", "media", "message", "payload", "result", "data",
                 "photo", "video", "document", "voice", "music"]

function mediaFileRef(value, depth) {
    const level = depth === undefined ? 0 : depth
    if (value === null || value === undefined || typeof value !== "object" || level > 12)
        return null
    if (value.file_id !== undefined && value.access_hash_rec !== undefined && value.dc_id !== undefined)
        return value
    for (let i = 0; i < refKeys.length; ++i) {
        const found = mediaFileRef(value[refKeys[i]], level + 1)
        if (found)
            return found
    }
    const members = Array.isArray(value) ? value : Object.keys(value).map(function(key) { return value[key] })
    for (let i = 0; i < members.length; ++i) {
        const found = mediaFileRef(members[i], level + 1)
        if (found)
            return found
    }
    return null
}

// The parsed descriptor of a row, or null.
function descriptor(row) {
    if (!row || row.media_json === undefined || row.media_json === null || row.media_json === "")
        return null
    if (typeof row.media_json === "object")
        return row.media_json
    try {
        const parsed = JSON.parse(String(row.media_json))
        return parsed && typeof parsed === "object" ? parsed : null
    } catch (e) {
        return null
    }
}

function mediaFileId(row) {
    return mediaValue(descriptor(row), ["file_id", "fileId", "fileid", "document_id", "documentId"])
}

function mediaFileName(row) {
    return mediaValue(descriptor(row), ["file_name", "fileName", "filename", "name"])
}

function refMime(ref) {
    if (!ref)
        return ""
    return text(ref.mime || ref.mime_type || ref.content_type)
}

function mediaMime(row) {
    const media = descriptor(row)
    if (!media)
        return ""
    let mime = mediaValue(media, ["mime", "mime_type", "content_type", "media_mime"])
    if (mime === "")
        mime = refMime(mediaFileRef(media))
    return mime.toLowerCase()
}

function mediaIsImage(row) {
    const media = descriptor(row)
    if (!media)
        return false
    const ref = mediaFileRef(media)
    let type = text(row.message_type)
    if (type === "")
        type = mediaValue(media, ["type", "media_type", "mediaType", "object_type"])
    if (type === "" && ref)
        type = text(ref.type)
    type = type.toLowerCase()
    if (mediaMime(row).startsWith("image/"))
        return true
    if (["photo", "image", "jpg", "jpeg", "png", "webp", "gif"].indexOf(type) >= 0)
        return true
    return refMime(ref).toLowerCase().startsWith("image/")
}

function encodePath(path) {
    return encodeURIComponent(path).replace(/%3A/gi, ":").replace(/%5C/gi, "/").replace(/%2F/gi, "/")
}

function mediaFileUrl(path) {
    const value = text(path)
    if (value === "")
        return ""
    if (/^file:\/\//i.test(value))
        return value
    // A POSIX path keeps its own leading slash under the three of the scheme.
    return "file:///" + encodePath(value.startsWith("/") ? value.substring(1) : value)
}

// The picture of a bubble: a file URL of the cached file, a data URI of the inline thumbnail,
// or "". fullPaths and previewPaths map file ids to the page's cached paths.
function messageImageSource(row, fullPaths, previewPaths) {
    if (!row || row.media_json === undefined || row.media_json === null || row.media_json === "")
        return ""
    let media = null
    try {
        media = typeof row.media_json === "object" ? row.media_json : JSON.parse(String(row.media_json))
    } catch (e) {
        console.warn("[PersonalInbox] Cannot resolve image:", e)
        return ""
    }
    if (!media || typeof media !== "object")
        return ""
    const message = media.message && typeof media.message === "object" ? media.message : media
    const ref = mediaFileRef(message) || mediaFileRef(media)
    const inlineType = text(ref ? ref.type : "").toLowerCase()
    let mime = mediaMime(row)
    if (mime === "")
        mime = refMime(ref).toLowerCase()
    const rowType = text(row.message_type).toLowerCase()
    let image = inlineType === "image" || inlineType.indexOf("photo") >= 0
        || ["jpg", "jpeg", "png", "webp"].indexOf(mime) >= 0 || mime.startsWith("image/")
        || rowType.indexOf("photo") >= 0 || rowType.indexOf("image") >= 0
    const fileId = mediaFileId(row)
    let path = fileId !== "" ? text((fullPaths || {})[fileId]) : ""
    if (path === "" && fileId !== "")
        path = text((previewPaths || {})[fileId])
    if (path === "")
        path = text(media.full_path || media.fullPath)
    if (path === "")
        path = text(media.preview_path || media.previewPath)
    if (path !== "" && /\.(jpg|jpeg|png|webp|gif|bmp)$/i.test(path))
        image = true
    if (image && path !== "")
        return /^file:\/\//i.test(path) ? path : mediaFileUrl(path)
    if (image && ref) {
        let thumb = text(ref.thumb_inline || ref.thumbnail || ref.thumb)
        if (typeof (ref.thumb_inline || ref.thumbnail || ref.thumb) === "object")
            thumb = ""
        if (thumb === "")
            thumb = mediaValue(media, ["thumb_inline", "thumbInline", "thumbnail", "thumb"])
        thumb = thumb.trim()
        if (thumb !== "") {
            if (thumb.startsWith("data:image/"))
                return thumb
            let type = "image/jpeg"
            if (mime === "png" || mime === "image/png")
                type = "image/png"
            else if (mime === "webp" || mime === "image/webp")
                type = "image/webp"
            else if (mime === "gif" || mime === "image/gif")
                type = "image/gif"
            else if (mime.startsWith("image/"))
                type = mime
            return "data:" + type + ";base64," + thumb.replace(/\s+/g, "")
        }
    }
    return ""
}
