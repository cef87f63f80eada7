import QtQuick
import QtTest
import Korvane

// The pure parts of the bot pages: poll options, picker paths, the group-settings backup checks
// and the dashboard's tiles and chart.
TestCase {
    name: "BotPagesUtils"

    function test_pollOptions_data() {
        return [
            { tag: "repeat dropped", text: "بله, خیر, بله", options: ["بله", "خیر"] },
            { tag: "empty pieces", text: " ,بله,, ,خیر, ", options: ["بله", "خیر"] },
            { tag: "Persian comma is no separator", text: "بله، خیر", options: ["بله، خیر"] },
            { tag: "exact comparison", text: "a, A", options: ["a", "A"] },
            { tag: "nothing", text: undefined, options: [] },
        ]
    }

    function test_pollOptions(data) {
        compare(PollOptions.distinctOptions(data.text), data.options)
    }

    function test_localPath_data() {
        return [
            { tag: "drive letter", url: "file:///C:/photo.jpg", path: "C:/photo.jpg" },
            { tag: "posix root kept", url: "file:///home/a/b.png", path: "/home/a/b.png" },
            { tag: "Persian and blank", url: "file:///tmp/%D8%B9%DA%A9%D8%B3%20%D9%85%D9%86.jpg", path: "/tmp/عکس من.jpg" },
            { tag: "not a file url", url: "C:/x%20y.jpg", path: "C:/x y.jpg" },
            { tag: "broken escape kept", url: "file:///tmp/100%.txt", path: "/tmp/100%.txt" },
        ]
    }

    function test_localPath(data) {
        compare(FileUrls.localPath(data.url), data.path)
    }

    function test_sendFileFilters_data() {
        return [
            { tag: "Image", type: "Image", filters: ["Images (*.jpg *.jpeg *.png *.webp *.bmp)", "All Files (*)"] },
            { tag: "Video", type: "Video", filters: ["Videos (*.mp4 *.mkv *.avi *.mov)", "All Files (*)"] },
            { tag: "Music", type: "Music", filters: ["Audio (*.mp3 *.wav *.ogg *.opus)", "All Files (*)"] },
            { tag: "Voice", type: "Voice", filters: ["Audio (*.mp3 *.wav *.ogg *.opus)", "All Files (*)"] },
            { tag: "Gif", type: "Gif", filters: ["GIFs (*.gif)", "All Files (*)"] },
            { tag: "File", type: "File", filters: ["All Files (*)"] },
        ]
    }

    function test_sendFileFilters(data) {
        compare(FileUrls.sendFileFilters(data.type), data.filters)
    }

    function test_backupParse_data() {
        return [
            { tag: "old export without version", text: "{\"title\":\"x\"}", ok: true },
            { tag: "version 1", text: "{\"schema_version\":1,\"rules\":\"r\"}", ok: true },
            { tag: "version as text", text: "{\"schema_version\":\"2\",\"rules\":\"r\"}", ok: false },
            { tag: "other backup type", text: "{\"backup_type\":\"x\",\"rules\":\"r\"}", ok: false },
            { tag: "null locks pass", text: "{\"locks\":null}", ok: true },
            { tag: "string locks", text: "{\"locks\":\"on\"}", ok: false },
            { tag: "scalar", text: "5", ok: false },
        ]
    }

    function test_backupParse(data) {
        compare(GroupSettingsBackup.parse(data.text).ok, data.ok)
    }

    function test_backupPrintedSortsEveryObject() {
        const text = GroupSettingsBackup.printed({ b: 1, a: { d: 2, c: [{ f: 1, e: 2 }] } })
        compare(text, "{\n  \"a\": {\n    \"c\": [\n      {\n        \"e\": 2,\n        \"f\": 1\n      }\n    ],\n    \"d\": 2\n  },\n  \"b\": 1\n}")
    }

    function test_otherGroup_data() {
        return [
            { tag: "same group", settings: { chat_id: "g0abc123" }, other: "" },
            { tag: "no chat id", settings: {}, other: "" },
            { tag: "another group", settings: { chat_id: " g0other1 " }, other: "g0other1" },
            { tag: "not a text", settings: { chat_id: 5 }, other: "" },
        ]
    }

    function test_otherGroup(data) {
        compare(GroupSettingsBackup.otherGroup(data.settings, "g0abc123"), data.other)
    }

    function test_queueTiles() {
        const queue = { total: 10, sent: "4", pending: 3, failed: 1, uncertain: 2 }
        compare([0, 1, 2, 3, 4].map(function(i) { return Dashboard.queueMetric(queue, i) }), [10, 4, 3, 3, 0])
        compare(Dashboard.queueMetric({}, 3), 0)
        compare(Dashboard.tileLabel(9), "")
        compare(Dashboard.tileAccent(9), "primary")
        compare(Dashboard.accountAt([{ name: "x" }, null], 1), {})
        compare(Dashboard.accountAt([{ name: "x" }], -1), {})
    }

    function test_metricColumns_data() {
        return [
            { tag: "1120", width: 1120, columns: 6 },
            { tag: "1119", width: 1119, columns: 3 },
            { tag: "760", width: 760, columns: 3 },
            { tag: "759", width: 759, columns: 2 },
        ]
    }

    function test_metricColumns(data) {
        compare(Dashboard.metricColumns(data.width), data.columns)
    }

    function test_chart() {
        // With the largest count 1 the axis reads 0, 0, 1, 1 from the bottom up.
        compare(Dashboard.axisLabels(1), [0, 0, 1, 1])
        compare(Dashboard.axisLabels("x"), [0, 0, 1, 1])
        const single = Dashboard.chartPoints([{ count: 5 }], 5, 34, 188, 14, 152)
        compare(single[0].x, 34 + 154 / 2)
        compare(single[0].y, 14)
        const zeros = Dashboard.chartPoints([{ count: 0 }, { count: "?" }, { count: -3 }], 1, 34, 188, 14, 152)
        compare(zeros.map(function(p) { return p.y }), [152, 152, 152])
        compare(zeros.map(function(p) { return p.x }), [34, 111, 188])
    }

    function test_stateText_data() {
        return [
            { tag: "running", runtime: { running: true, paused: true }, text: "در حال اجرا" },
            { tag: "paused", runtime: { paused: true, status: "running" }, text: "متوقف" },
            { tag: "stored status", runtime: { status: "running" }, text: "running" },
            { tag: "nothing", runtime: {}, text: "وضعیت" },
        ]
    }

    function test_stateText(data) {
        compare(Dashboard.stateText(data.runtime), data.text)
    }
}
