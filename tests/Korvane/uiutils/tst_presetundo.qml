import QtQuick
import QtTest
import "qrc:/Korvane/utils/PresetUndo.js" as PresetUndo

// The preset and undo-history rules of the grouped member history: canonical texts, import
// merges and their undo, the restore states, the report and the comparison of snapshots.
TestCase {
    name: "PresetUndo"

    function preset(name, ids, filters) {
        return { name: name, user_ids: ids, filters: filters || { leave: true, kick: true, rejoin: true, other: true } }
    }

    function test_canonicalJson_data() {
        return [
            { tag: "keys sorted", value: { b: 1, a: [3, 1], c: { z: true, y: null } }, text: '{"a":[3,1],"b":1,"c":{"y":null,"z":true}}' },
            { tag: "arrays keep order", value: [{ b: 2, a: 1 }, "x"], text: '[{"a":1,"b":2},"x"]' },
            { tag: "escapes", value: { "ن": "\"q\"\n" }, text: '{"ن":"\\"q\\"\\n"}' },
            { tag: "code unit order", value: { "a": 1, "B": 2, "_": 3 }, text: '{"B":2,"_":3,"a":1}' },
            { tag: "scalar", value: 5, text: "5" },
        ]
    }

    function test_canonicalJson(data) {
        compare(PresetUndo.canonicalJson(data.value), data.text)
    }

    function test_settingTextsThatAreNoListReadAsEmpty_data() {
        return [
            { tag: "empty", text: "" }, { tag: "object", text: "{}" }, { tag: "garbage", text: "[oops" },
            { tag: "number", text: "5" },
        ]
    }

    function test_settingTextsThatAreNoListReadAsEmpty(data) {
        compare(PresetUndo.parsePresets(data.text).length, 0)
        compare(PresetUndo.parseHistory(data.text).length, 0)
    }

    function test_historyKeepsTheNewestTen() {
        const list = []
        for (let i = 0; i < 12; ++i)
            list.push({ id: "r" + i, entries: [] })
        const parsed = PresetUndo.parseHistory(JSON.stringify({ version: 2, history: list }))
        compare(parsed.length, 10)
        compare(parsed[0].id, "r0")
    }

    function test_trimDropsTheOldestAboveTheEntryLimit() {
        const entries = []
        for (let i = 0; i < 5000; ++i)
            entries.push({ action: "remove_added", name: "p" + i, afterJson: "{}" })
        const history = []
        for (let i = 0; i < 6; ++i)
            history.push({ id: "r" + i, entries: entries })
        const trimmed = PresetUndo.trimHistory(history)
        compare(trimmed.length, 4)
        compare(trimmed[3].id, "r3")
    }

    function test_importAddsReplacesAndRecords() {
        const saved = [preset("Alpha", ["u0a"]), preset("Beta", ["u0b"])]
        const incoming = [preset(" alpha ", ["u0a", "u0c"]), preset("Gamma", ["u0g"]), preset("Beta", ["u0b"])]
        const plan = PresetUndo.planImport(saved, incoming)
        compare(plan.additions, 1)
        compare(plan.conflicts, 2)
        const merged = PresetUndo.applyImport(saved, incoming, 1700000000000, 42)
        compare(merged.presets.length, 3)
        compare(merged.added, 1)
        compare(merged.replaced, 1)
        compare(merged.record.id, "import-1700000000000-42")
        compare(merged.record.entries.length, 2)
        compare(merged.record.entries[0].action, "restore_replaced")
        compare(merged.record.entries[0].beforeJson, PresetUndo.canonicalJson(saved[0]))
        compare(merged.record.entries[1].action, "remove_added")
        compare(merged.presets[0].user_ids, ["u0a", "u0c"])
    }

    function test_importThatChangesNothingRecordsNothing() {
        const saved = [preset("Alpha", ["u0a"])]
        compare(PresetUndo.applyImport(saved, [preset("Alpha", ["u0a"])], 1, 1).record, null)
    }

    function test_importBeyondTheCapDoesNotFit() {
        const saved = []
        for (let i = 0; i < 4999; ++i)
            saved.push(preset("p" + i, ["u0x"]))
        compare(PresetUndo.planImport(saved, [preset("new1", ["u0a"])]).fits, true)
        compare(PresetUndo.planImport(saved, [preset("new1", ["u0a"]), preset("new2", ["u0a"])]).fits, false)
        compare(PresetUndo.planImport(saved, [preset("P1", ["u0a"])]).fits, true)
    }

    function test_inspectionStates() {
        const saved = [preset("Alpha", ["u0a"]), preset("Twin", ["u0t"]), preset("twin ", ["u0t2"]), preset("Changed", ["u0z"])]
        const record = { entries: [
            { action: "remove_added", name: "ALPHA", afterJson: PresetUndo.canonicalJson(saved[0]) },
            { action: "remove_added", name: "Gone", afterJson: "{}" },
            { action: "remove_added", name: "Twin", afterJson: "{}" },
            { action: "remove_added", name: "Changed", afterJson: PresetUndo.canonicalJson(preset("Changed", ["u0y"])) },
        ] }
        const r = PresetUndo.inspectRecord(record, saved)
        compare([r.eligible, r.missing, r.ambiguous, r.modified], [1, 1, 1, 1])
        compare(r.rows.map(function(x) { return x.status }),
                [PresetUndo.statusEligible, PresetUndo.statusMissing, PresetUndo.statusAmbiguous, PresetUndo.statusModified])
    }

    function test_afterJsonWrittenElsewhereComparesByContent() {
        const saved = [preset("Alpha", ["u0a"])]
        const reordered = '{ "user_ids": ["u0a"], "name": "Alpha", "filters": {"other":true,"rejoin":true,"kick":true,"leave":true} }'
        const r = PresetUndo.inspectRecord({ entries: [{ action: "remove_added", name: "Alpha", afterJson: reordered }] }, saved)
        compare(r.eligible, 1)
    }

    function test_undoAppliesOnlyRestorableEntries() {
        const saved = [preset("Alpha", ["u0a"])]
        const merged = PresetUndo.applyImport(saved, [preset("Alpha", ["u0a", "u0b"]), preset("New", ["u0n"]), preset("Other", ["u0o"])], 5, 7)
        const presets = merged.presets.slice()
        presets[2] = preset("Other", ["u0changed"])
        const outcome = PresetUndo.applyUndo(merged.record, presets)
        compare(outcome.applied, 2)
        compare(outcome.remaining.length, 1)
        compare(outcome.remaining[0].name, "Other")
        compare(outcome.presets.map(function(p) { return p.name }), ["Alpha", "Other"])
        compare(outcome.presets[0].user_ids, ["u0a"])
    }

    function test_reportSummary() {
        const now = Date.parse("2026-12-17T00:00:00Z")
        const saved = [preset("Alpha", ["u0a"])]
        const history = [
            { id: "r1", timestamp: "2026-12-10T00:00:00Z", addedCount: 1, replacedCount: 0,
              entries: [{ action: "remove_added", name: "Alpha", afterJson: PresetUndo.canonicalJson(saved[0]) }] },
            { id: "r2", timestamp: "not a time", addedCount: 1, replacedCount: 1,
              entries: [{ action: "remove_added", name: "alpha", afterJson: "{}" }, { action: "restore_replaced", name: "Beta", afterJson: "{}", beforeJson: "{}" }] },
        ]
        const report = PresetUndo.buildReport(history, saved, now)
        const s = report.summary
        compare([s.records, s.entries, s.added, s.replaced], [2, 3, 2, 1])
        compare([s.eligible, s.missing, s.ambiguous, s.modified], [1, 1, 0, 1])
        compare(s.uniquePresetNames, 2)
        compare(s.averageEntries, 1.5)
        compare([s.recentRecords, s.recentEntries], [1, 1])
        compare(Object.keys(s).length, 12)
        compare(report.records[1].entries[1].actionLabel, PresetUndo.labelRestoreReplaced)
        compare(report.records[0].entries[0].actionLabel, PresetUndo.labelRemoveAdded)
    }

    function test_comparison_data() {
        const a = { timestamp: "A", items: [{ recordId: "r1", name: "x", status: "s1" }, { recordId: "r1", name: "gone", status: "s" }] }
        const b = { timestamp: "B", items: [{ recordId: "r1", name: "x", status: "s2" }, { recordId: "r2", name: "new", status: "s3" }] }
        return [
            { tag: "changes", list: [b, a], older: 1, newer: 0, changes: 3 },
            { tag: "same index", list: [b, a], older: 0, newer: 0, changes: -1 },
            { tag: "out of range", list: [b, a], older: 2, newer: 0, changes: -1 },
            { tag: "nothing changed", list: [a, a], older: 1, newer: 0, changes: 0 },
        ]
    }

    function test_comparison(data) {
        const report = PresetUndo.compareSnapshots(data.list, data.older, data.newer)
        if (data.changes < 0) {
            compare(report, null)
            return
        }
        compare(report.records.length, data.changes)
        compare(report.summary.records, data.changes)
        if (data.changes > 0) {
            compare(report.records[0].id, "comparison-1")
            compare(report.records[0].timestamp, "B")
            compare(report.records[0].entries[0].status, "قبل: s1 | بعد: s2")
            compare(report.records[1].entries[0].status, "قبل: — | بعد: s3")
        }
    }

    function test_historyImportSeparatesDuplicatesAndConflicts() {
        const stored = [{ id: "r1", timestamp: "2026-01-01T00:00:00Z", entries: [{ name: "a" }] }]
        const incoming = [
            { entries: [{ name: "a" }], timestamp: "2026-01-01T00:00:00Z", id: "r1" },
            { id: "r1", timestamp: "2026-01-02T00:00:00Z", entries: [] },
            { id: "r2", timestamp: "bad", entries: [{ name: "b" }] },
            { id: "r3", timestamp: "2026-02-01T00:00:00Z", entries: [{ name: "c" }, { name: "d" }] },
        ]
        const plan = PresetUndo.planHistoryImport(stored, incoming)
        compare(plan.duplicates, 1)
        compare(plan.conflicts, 1)
        compare(plan.records.map(function(r) { return r.id }), ["r3", "r2"])
        compare(plan.record_count, 2)
        compare(plan.entry_count, 3)
        compare(PresetUndo.mergeHistory(stored, plan.records).map(function(r) { return r.id }), ["r3", "r1", "r2"])
    }

    function test_journalBecomesOneRecord() {
        const record = PresetUndo.recordFromJournal(JSON.stringify({ version: 1, entries: [
            { action: "remove_added", name: "a", afterJson: "{}" }, { action: "restore_replaced", name: "b", afterJson: "{}", beforeJson: "{}" }] }), 99)
        compare(record.addedCount, 1)
        compare(record.replacedCount, 1)
        compare(record.id, "import-99-0")
        compare(PresetUndo.recordFromJournal('{"version":1,"entries":[]}', 1), null)
    }

    function test_eventClasses_data() {
        return [
            { tag: "left", p: "member", c: "LEFT", k: "leave" },
            { tag: "kicked", p: "member", c: "kicked", k: "kick" },
            { tag: "rejoin", p: "Kicked", c: "admin", k: "rejoin" },
            { tag: "first status", p: "", c: "member", k: "other" },
            { tag: "promotion", p: "member", c: "admin", k: "other" },
        ]
    }

    function test_eventClasses(data) {
        compare(PresetUndo.eventClass(data.p, data.c), data.k)
    }

    function test_filteredEventsFollowSelectionAndClasses() {
        const events = [
            { user_id: "u0a", display_name: "A", previous_status: "member", current_status: "left", observed_at: 10 },
            { user_id: "u0a", display_name: "A", previous_status: "left", current_status: "member", observed_at: 20 },
            { user_id: "u0b", display_name: "B", previous_status: "member", current_status: "kicked", observed_at: 30 },
            { user_id: "", display_name: "?", previous_status: "member", current_status: "left", observed_at: 40 },
        ]
        const all = PresetUndo.filteredEvents(events, ["u0a", "u0b", ""], { leave: true, kick: true, rejoin: true, other: true })
        compare(all.map(function(e) { return e.observed_at }), [30, 20, 10])
        const noLeave = PresetUndo.filteredEvents(events, ["u0a"], { leave: false, kick: true, rejoin: true, other: true })
        compare(noLeave.map(function(e) { return e.observed_at }), [20])
    }
}
