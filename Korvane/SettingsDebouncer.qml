import QtQuick

// Writes one value of a settings object after a pause: each save() restarts the wait, and only
// the last value is written, delay ms after the last change.
QtObject {
    id: debouncer

    property var settings: null
    property string key: ""
    property var pendingValue: undefined
    property int delay: 600

    function save(newValue) {
        pendingValue = newValue
        _timer.restart()
    }

    function _write() {
        if (debouncer.settings && debouncer.key !== "")
            debouncer.settings[debouncer.key] = debouncer.pendingValue
    }

    property Timer _timer: Timer {
        interval: debouncer.delay
        repeat: false
        onTriggered: debouncer._write()
    }
}
