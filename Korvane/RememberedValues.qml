pragma Singleton
import QtQuick
import Qt.labs.settings as Labs

// The values the pages remember between runs (the bot token in protected form and the last
// chat id of each page), written to the window's settings file 450 ms after the last change,
// or at once by flush() before the window hides or closes. Only the keys listed here are ever
// written.
QtObject {
    id: remembered

    readonly property var keys: ["lastBotToken", "lastAdminChatId", "lastMembersChatId",
        "lastSendChatId", "lastHistoryChatId", "lastFileChatId", "lastBackupChatId"]
    // Something is queued and not written yet.
    readonly property bool hasPending: _hasPending
    readonly property alias store: store
    readonly property alias writeTimer: writeTimer

    // key -> {value, transform}
    property var _pending: ({})
    property bool _hasPending: false

    // Queues a value; transform (optional) makes the stored form when it is written.
    function save(key, value, transform) {
        const next = Object.assign({}, _pending)
        next[String(key)] = { value: value, transform: typeof transform === "function" ? transform : null }
        _pending = next
        _hasPending = true
        writeTimer.restart()
    }

    function flush() {
        if (!_hasPending)
            return
        writeTimer.stop()
        const queued = _pending
        for (const key in queued) {
            try {
                const entry = queued[key]
                const finalValue = entry.transform ? entry.transform(entry.value) : entry.value
                if (keys.indexOf(key) < 0)
                    continue
                const text = (finalValue === undefined || finalValue === null) ? "" : String(finalValue)
                store[key] = text
                store.setValue(key, text)
            } catch (e) {
                console.error("[RememberedValues.flush] failed for", key, e)
            }
        }
        store.sync()
        _pending = ({})
        _hasPending = false
    }

    // The stored text of a key ("" when none).
    function stored(key) {
        const value = store[String(key)]
        return value === undefined || value === null ? "" : String(value)
    }

    // Stores one value at once, past the queue.
    function write(key, text) {
        store[key] = text
        store.setValue(key, text)
        store.sync()
    }

    // Forgets what is queued and empties every remembered value.
    function clear() {
        writeTimer.stop()
        _pending = ({})
        _hasPending = false
        for (let i = 0; i < keys.length; ++i) {
            store[keys[i]] = ""
            store.setValue(keys[i], "")
        }
        store.sync()
    }

    // Qt's settings type itself rather than the module's AppSettings: a singleton that imported
    // the module would depend on the module's other singletons, Theme among them, which imports
    // the module in turn.
    property Labs.Settings _store: Labs.Settings {
        id: store
        category: "Korvane"
        property string lastBotToken: ""
        property string lastAdminChatId: ""
        property string lastMembersChatId: ""
        property string lastSendChatId: ""
        property string lastHistoryChatId: ""
        property string lastFileChatId: ""
        property string lastBackupChatId: ""
    }

    property Timer _writeTimer: Timer {
        id: writeTimer
        objectName: "saveSettingsTimer"
        interval: 450
        repeat: false
        onTriggered: remembered.flush()
    }
}
