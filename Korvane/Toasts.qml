pragma Singleton
import QtQuick

// The notices of the window: every part reports an outcome here (success, error, warning or
// info), and the window's one ToastHost shows the latest for a few seconds. A new message
// replaces the one on display.
QtObject {
    readonly property string typeInfo: "info"
    readonly property string typeSuccess: "success"
    readonly property string typeWarning: "warning"
    readonly property string typeError: "error"
    readonly property string currentType: _type
    readonly property string currentMessage: _message
    // A bar that a page keeps where the notice would cover it (the inbox's composer, where the
    // operator types): each message rises above it.
    property Item clearOf: null

    property string _type: typeInfo
    property string _message: ""

    // Each message, also one equal to the last, restarts the view's display time.
    signal shown()

    function show(msg, type) {
        _message = (msg === undefined || msg === null) ? "" : String(msg)
        _type = (type === undefined || type === null || type === "") ? typeInfo : String(type)
        shown()
    }
    function success(msg) { show(msg, typeSuccess) }
    function error(msg) { show(msg, typeError) }
    function warning(msg) { show(msg, typeWarning) }
    function info(msg) { show(msg, typeInfo) }

    // Confirms a saved export file by its name; copied tells whether its path went to the
    // clipboard (the caller puts it there: Clipboard.setText(path)).
    function exportSaved(path, copied) {
        const text = String(path)
        success((copied ? "ذخیره و کپی شد: " : "ذخیره شد: ") + text.substring(text.lastIndexOf("/") + 1))
    }

    // Forgets the last message (a new window starts with none).
    function clear() {
        _message = ""
        _type = typeInfo
    }
}
