.pragma library

// The local path of a picker's file URL: the scheme is removed (a drive letter keeps no
// leading slash, a POSIX path keeps its root) and percent escapes are decoded, so Persian
// letters and blanks come back. A text that is no file URL is only decoded.
function localPath(url) {
    let text = (url === undefined || url === null) ? "" : String(url)
    if (/^file:\/\/\/[A-Za-z]:[\/\\]/.test(text))
        text = text.substring(8)
    else if (text.startsWith("file://"))
        text = text.substring(7)
    try {
        return decodeURIComponent(text)
    } catch (e) {
        return text
    }
}

// The name filters of the send-file picker for a media type of the file page.
function sendFileFilters(fileType) {
    switch (String(fileType)) {
    case "Image": return ["Images (*.jpg *.jpeg *.png *.webp *.bmp)", "All Files (*)"]
    case "Video": return ["Videos (*.mp4 *.mkv *.avi *.mov)", "All Files (*)"]
    case "Music":
    case "Voice": return ["Audio (*.mp3 *.wav *.ogg *.opus)", "All Files (*)"]
    case "Gif": return ["GIFs (*.gif)", "All Files (*)"]
    default: return ["All Files (*)"]
    }
}
