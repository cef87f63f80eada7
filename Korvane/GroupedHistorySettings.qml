import QtQuick
import Korvane

// The stored values of the members page's grouped history: the selection presets, the
// undo journal, history and backups, and the schedule, runs and comparison snapshots of the
// automatic undo-history reports. The same keys of the same settings file the window keeps
// its own values in.
AppSettings {
    category: "Korvane"

    property string groupedHistorySelectionPresetsJson: "[]"
    property string groupedHistoryPresetUndoJournalJson: "{\"version\":1,\"entries\":[]}"
    property string groupedHistoryPresetUndoHistoryJson: "{\"version\":2,\"history\":[]}"
    property string groupedHistoryPresetUndoBackupsJson: "[]"
    property bool presetUndoReportsScheduleEnabled: false
    property int presetUndoReportsIntervalHours: 24
    property string presetUndoReportsFolder: ""
    property string presetUndoReportsNextRunAt: ""
    property string presetUndoReportsLastRunAt: ""
    property string presetUndoReportsRunHistoryJson: "[]"
    property string presetUndoReportsComparisonSnapshotsJson: "[]"
}
