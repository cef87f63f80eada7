import QtQuick
import Korvane

// The clock of the members page's automatic preset-undo reports: every minute it runs the
// report when it is due and keeps the next run time in the grouped history's settings, so
// that a report that fails is tried again once per interval, not every minute. It holds those
// settings for the grouped history dialogs.
QtObject {
    id: clock

    readonly property GroupedHistorySettings settings: GroupedHistorySettings {}
    // Generates the due report and answers true when it was saved (the window has the grouped
    // history dialogs made for it); a test puts its own in its place.
    property var generateReport: null

    property Timer presetUndoScheduledReportTimer: Timer {
        interval: 60000
        repeat: true
        running: true
        onTriggered: clock.checkScheduledPresetUndoHistoryReport()
    }

    function _settings() {
        return settings
    }

    function intervalHours() {
        const hours = Math.floor(Number(_settings().presetUndoReportsIntervalHours))
        return Math.min(168, Math.max(1, isNaN(hours) || hours === 0 ? 24 : hours))
    }

    function scheduleNextPresetUndoHistoryReport(fromNow) {
        let base = new Date()
        if (fromNow !== true) {
            const stored = new Date(String(_settings().presetUndoReportsNextRunAt))
            if (!isNaN(stored.getTime()))
                base = stored
        }
        const next = new Date(base.getTime() + intervalHours() * 3600000).toISOString()
        _settings().presetUndoReportsNextRunAt = next
        _settings().setValue("presetUndoReportsNextRunAt", next)
        return next
    }

    function checkScheduledPresetUndoHistoryReport() {
        if (_settings().presetUndoReportsScheduleEnabled !== true)
            return
        const stored = String(_settings().presetUndoReportsNextRunAt)
        const due = new Date(stored)
        if (stored === "" || isNaN(due.getTime())) {
            scheduleNextPresetUndoHistoryReport(true)
            return
        }
        if (Date.now() < due.getTime())
            return
        // True when the report was generated and saved; it then stores the next run time itself.
        const ran = typeof generateReport === "function" && generateReport() === true
        if (!ran)
            scheduleNextPresetUndoHistoryReport(true)
    }
}
