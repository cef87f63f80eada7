import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// The grouped member history in the real window: selecting members from the dashboard's
// repeated members, presets saved, exported and imported through real files, the undo of an
// import, backups, the undo-history file and the scheduled report written into a folder.
TestCase {
    id: tc
    name: "GroupedHistory"

    readonly property string group: "g0grouped01"
    property var win: null
    property var selector: null
    property var settings: null

    SignalSpy {
        id: answers
        target: DB
        signalName: "groupedMembershipHistoryRead"
    }

    function initTestCase() {
        verify(TestSupport.signIn(), "signed in")
        const component = Qt.createComponent("qrc:/Korvane/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        win.visible = true
        // The members page's dialogs come with that page; the window makes them on request.
        selector = win.memberDialogSet().grouped.selector
        settings = win.memberDialogSet().grouped.reports.settings
        verify(selector !== null)
    }

    function cleanupTestCase() {
        if (!win)
            return
        const closing = win
        win.destroy()
        win = null
        // destroy() only schedules the deletion; wait until it has run, so that the window and
        // everything it holds go before the engine does.
        tryVerify(() => closing.objectName === undefined)
    }

    function init() {
        verify(Seed.clear())
        Toasts.clear()
        settings.groupedHistorySelectionPresetsJson = "[]"
        settings.groupedHistoryPresetUndoHistoryJson = JSON.stringify({ version: 2, history: [] })
        settings.groupedHistoryPresetUndoJournalJson = JSON.stringify({ version: 1, entries: [] })
        settings.groupedHistoryPresetUndoBackupsJson = "[]"
        settings.presetUndoReportsComparisonSnapshotsJson = "[]"
        settings.presetUndoReportsRunHistoryJson = "[]"
        settings.presetUndoReportsLastRunAt = ""
        settings.presetUndoReportsScheduleEnabled = false
        settings.presetUndoReportsFolder = ""
    }

    function cleanup() {
        const names = ["selector", "presetName", "importPreview", "importResult", "undoHistoryImportPreview"]
        for (let i = 0; i < names.length; ++i) {
            const d = win.memberDialogSet().grouped[names[i]]
            if (d.opened)
                d.close()
        }
        const confirm = findChild(win, "confirmDialog")
        if (confirm.opened)
            confirm.close()
    }

    function overlayItem(name) {
        const found = findChild(win.Overlay.overlay, name)
        verify(found !== null, "no overlay item " + name)
        return found
    }

    function addHistory(userId, previous, current, daysAgo) {
        verify(Seed.exec("INSERT INTO membership_status_history (chat_id, user_id, previous_status, current_status, observed_at) "
                         + "VALUES (?, ?, ?, ?, ?)", [group, userId, previous, current, Seed.noonDaysAgo(daysAgo)]))
    }

    function seedHistory() {
        addHistory("u0a", "member", "left", 3)
        addHistory("u0a", "left", "member", 2)
        addHistory("u0b", "member", "kicked", 1)
    }

    // Opens the selector on the members as the dashboard does and waits for the worker's answer.
    function prepared(members, days) {
        const started = selector.prepare(group, members, days)
        tryCompare(selector, "reading", false)
        return started
    }

    function preset(name, ids) {
        return { name: name, user_ids: ids, filters: { leave: true, kick: true, rejoin: true, other: true } }
    }

    function test_prepareSelectsMembersWithEvents() {
        seedHistory()
        const members = [{ user_id: "u0a", display_name: "" }, { user_id: " u0b ", display_name: "بهار" },
                         { user_id: "u0none", display_name: "x" }, { display_name: "no id" }]
        verify(prepared(members, undefined))
        tryCompare(selector, "opened", true)
        compare(selector.days, 30)
        compare(selector.selectedIds, ["u0a", "u0b"])
        compare(selector.events.length, 3)
        compare(selector.members[0].display_name, "u0a")
        compare(selector.filteredEvents.length, 3)
        selector.setFilter("leave", false)
        compare(selector.filteredEvents.length, 2)
        selector.toggleMember("u0b", false)
        compare(selector.filteredEvents.map(function(e) { return e.current_status }), ["member"])
    }

    // The dialog ends with its button rows: all of the body shows without scrolling and no empty
    // band is left under the last row. The rows show once the members' history is read; until
    // then the body is the reading notice alone.
    function test_dialogEndsWithItsButtons() {
        seedHistory()
        verify(prepared([{ user_id: "u0a", display_name: "" }, { user_id: "u0b", display_name: "" }], 14))
        tryCompare(selector, "opened", true)
        const body = findChild(selector.contentItem, "dialogContentColumn")
        const last = findChild(selector.contentItem, "groupedScheduleButton").parent
        verify(Frames.rendered(last, 1))
        compare(selector.contentItem.interactive, false)
        const lastBottom = last.mapToItem(selector.contentItem, 0, last.height).y
        verify(lastBottom <= selector.contentItem.height + 0.5, "last row at " + lastBottom)
        const below = selector.height - last.mapToItem(selector.contentItem, 0, last.height).y
                      - selector.contentItem.y
        verify(below <= selector.bottomPadding + Theme.spacingMd,
               "empty band of " + below + " under the buttons; body " + body.implicitHeight)
    }

    // A list of a few hundred members, some listed twice, some without events or only outside the
    // period, with equal times among a member's rows: one read gives what asking for each member
    // in turn gives, in the list's order.
    function test_aLongListReadsAsMemberByMember() {
        const members = []
        for (let i = 0; i < 320; ++i) {
            const userId = "u0long" + i
            members.push({ user_id: userId, display_name: i % 3 === 0 ? "" : "عضو " + i })
            for (let k = 0; k < i % 5; ++k)
                addHistory(userId, k % 2 ? "left" : "member", k % 2 ? "member" : "left", (i + k * 7) % 45)
            if (i % 11 === 0) {
                addHistory(userId, "member", "kicked", 4)
                addHistory(userId, "kicked", "member", 4)
            }
        }
        members.push({ user_id: " u0long7 ", display_name: "دوباره" })
        members.push({ user_id: "" })
        addHistory("u0other", "member", "left", 1)
        Seed.exec("INSERT INTO membership_status_history (chat_id, user_id, previous_status, current_status, observed_at) "
                  + "VALUES ('g0elsewhere', 'u0long1', 'member', 'left', ?)", [Seed.noonDaysAgo(1)])

        const expectedEvents = []
        const expectedMembers = []
        for (let i = 0; i < members.length; ++i) {
            const userId = String(members[i].user_id).trim()
            if (userId === "")
                continue
            const shown = members[i].display_name ? members[i].display_name : userId
            const rows = DB.getMembershipStatusHistoryInRange(group, userId, 30, 500)
            for (let j = 0; j < rows.length; ++j)
                expectedEvents.push({ user_id: userId, display_name: shown, previous_status: rows[j].previous_status,
                                      current_status: rows[j].current_status, observed_at: rows[j].observed_at })
            if (rows.length > 0)
                expectedMembers.push({ user_id: userId, display_name: shown, event_count: rows.length })
        }
        verify(expectedMembers.length > 150)

        verify(prepared(members, 30))
        compare(JSON.stringify(selector.events), JSON.stringify(expectedEvents))
        compare(JSON.stringify(selector.members), JSON.stringify(expectedMembers))
        compare(selector.selectedIds, expectedMembers.map(function(m) { return m.user_id }))
    }

    // The CSV button opens the grouped history's own save picker with the filtered events, and
    // the picker writes them once.
    function test_csvReachesItsFile() {
        seedHistory()
        verify(prepared([{ user_id: "u0a", display_name: "" }, { user_id: "u0b", display_name: "" }], 30))
        tryCompare(selector, "opened", true)
        selector.setFilter("kick", false)
        const button = findChild(selector.contentItem, "groupedCsvButton")
        verify(button !== null)
        mouseClick(button)
        const picker = win.memberDialogSet().grouped.historySave
        tryCompare(picker, "visible", true)
        compare(picker.targetChatId, group)
        compare(picker.pendingEvents.length, 2)
        verify(String(picker.selectedFile).indexOf(group.substring(0, 12)) >= 0, String(picker.selectedFile))
        picker.close()
        tryCompare(picker, "visible", false)
        const file = Seed.folder + "/grouped-history.csv"
        picker.pendingEvents = selector.filteredEvents.slice()
        picker.saveTo("file://" + file)
        compare(Toasts.currentType, "success")
        const csv = Seed.readFile(file)
        verify(csv.indexOf("u0a") >= 0 && csv.indexOf("u0b") < 0, csv)
        picker.saveTo("file://" + file)
        compare(Toasts.currentType, "info")
    }

    // ---- The pickers of the grouped history -------------------------------------------------

    // A stored preset, one undo record and two report snapshots that differ: every picker has
    // something to write.
    function seedEveryPickersData() {
        settings.groupedHistorySelectionPresetsJson = JSON.stringify([preset("Alpha", ["u0a"])])
        const record = { id: "import-7-7", timestamp: new Date().toISOString(), addedCount: 1, replacedCount: 0,
                         entries: [{ action: "remove_added", name: "Alpha", afterJson: '{"name":"Alpha"}' }] }
        settings.groupedHistoryPresetUndoHistoryJson = JSON.stringify({ version: 2, history: [record] })
        settings.presetUndoReportsFolder = Seed.folder + "/scheduled"
        verify(selector.generateScheduledPresetUndoHistoryReport())
        settings.groupedHistorySelectionPresetsJson = JSON.stringify([preset("Beta", ["u0b"])])
        verify(selector.generateScheduledPresetUndoHistoryReport())
        settings.presetUndoReportsFolder = ""
        Toasts.clear()
    }

    function test_pickerReachesItsFile_data() {
        const downloads = Exporter.getDownloadsPath()
        const reportsFolder = downloads + "/Korvane-Reports"
        return [
            { tag: "presets export", opener: "selector", button: "groupedExportPresetsButton", picker: "presetExportPicker",
              title: "خروجی گرفتن از الگوهای انتخاب اعضا", filters: ["JSON Files (*.json)", "All Files (*)"],
              folder: downloads, name: /^member-selection-presets-\d{8}-\d{6}\.json$/, holds: '"Korvane.MemberSelectionPresets"' },
            { tag: "presets import", opener: "selector", button: "groupedImportButton", picker: "presetImportPicker",
              title: "واردکردن الگوهای انتخاب اعضا", filters: ["JSON Files (*.json)", "All Files (*)"],
              file: "presets", opens: "importPreview" },
            { tag: "undo history export", opener: "importHistory", button: "historyExportJsonButton",
              picker: "undoHistoryExportPicker", title: "خروجی گرفتن از تاریخچه بازگردانی",
              filters: ["JSON Files (*.json)", "All Files (*)"], folder: downloads,
              name: /^preset-undo-history-\d{8}-\d{6}\.json$/, holds: '"import-7-7"' },
            { tag: "undo history import", opener: "importHistory", button: "historyImportJsonButton",
              picker: "undoHistoryImportPicker", title: "واردکردن تاریخچه بازگردانی",
              filters: ["JSON Files (*.json)", "All Files (*)"], file: "history", opens: "undoHistoryImportPreview" },
            { tag: "report CSV", opener: "analytics", button: "reportCsvButton", picker: "reportCsvPicker",
              title: "ذخیره گزارش مدیریتی تاریخچه (CSV)", filters: ["CSV Files (*.csv)", "All Files (*)"],
              folder: reportsFolder, name: /^preset-undo-history-report-\d{8}-\d{6}\.csv$/, holds: "import-7-7" },
            { tag: "report HTML", opener: "dashboard", button: "reportHtmlButton", picker: "reportHtmlPicker",
              title: "ذخیره گزارش مدیریتی تاریخچه (HTML)", filters: ["HTML Files (*.html)", "All Files (*)"],
              folder: reportsFolder, name: /^preset-undo-history-report-\d{8}-\d{6}\.html$/, holds: "<!DOCTYPE html>" },
            { tag: "comparison CSV", opener: "comparison", button: "comparisonCsvButton", picker: "comparisonCsvPicker",
              title: "ذخیره گزارش مقایسه CSV", filters: ["CSV files (*.csv)"], folder: reportsFolder,
              name: /^preset-undo-history-comparison-\d{8}-\d{6}\.csv$/, holds: "Alpha", told: "گزارش مقایسه CSV ذخیره شد" },
            { tag: "comparison HTML", opener: "comparison", button: "comparisonHtmlButton", picker: "comparisonHtmlPicker",
              title: "ذخیره گزارش مقایسه HTML", filters: ["HTML files (*.html)"], folder: reportsFolder,
              name: /^preset-undo-history-comparison-\d{8}-\d{6}\.html$/, holds: "Alpha", told: "گزارش مقایسه HTML ذخیره شد" },
            { tag: "reports folder", opener: "schedule", button: "scheduleFolderButton", picker: "reportsFolderPicker",
              title: "انتخاب پوشه ذخیره گزارش\u200cهای خودکار", filters: [], startsAt: reportsFolder, folderChosen: true }
        ]
    }

    // Each picker opens from its button in its dialog, with its title and filters and (a save
    // picker) a file proposed where its kind of file goes; accepted as the operator accepts it,
    // it writes its file, hands its file to the import, or keeps its folder.
    function test_pickerReachesItsFile(data) {
        seedEveryPickersData()
        const grouped = win.memberDialogSet().grouped
        let opener = grouped[data.opener]
        if (data.opener === "selector") {
            seedHistory()
            verify(prepared([{ user_id: "u0a" }, { user_id: "u0b" }], 30))
        } else {
            opener.open()
        }
        tryCompare(opener, "opened", true)
        const button = findChild(opener.contentItem, data.button)
        verify(button !== null, data.button)
        tryVerify(function() { return button.enabled })
        verify(Frames.rendered(opener.contentItem, 1))
        mouseClick(button)
        const picker = grouped[data.picker]
        verify(picker !== null)
        tryCompare(picker, "opened", true)
        compare(picker.title, data.title)
        compare(picker.nameFilters, data.filters)
        const acceptButton = findChild(picker.footer, "filePickerAcceptButton")
        verify(acceptButton !== null)
        if (data.folder !== undefined) {
            // Proposed in its folder under its own name; saved where the picker said.
            compare(picker.currentFolderPath, data.folder)
            const path = picker.pendingPath
            compare(path.substring(0, path.lastIndexOf("/")), data.folder)
            verify(data.name.test(path.substring(path.lastIndexOf("/") + 1)), path)
            verify(Frames.rendered(picker.contentItem, 1))
            mouseClick(acceptButton)
            tryCompare(picker, "visible", false)
            verify(Seed.readFile(path).indexOf(data.holds) >= 0, Seed.readFile(path))
            compare(Toasts.currentType, "success")
            if (data.told !== undefined)
                compare(Toasts.currentMessage, data.told)
            else
                verify(Toasts.currentMessage.indexOf(path.substring(path.lastIndexOf("/") + 1)) >= 0, Toasts.currentMessage)
        } else if (data.file !== undefined) {
            // A file another export of the program wrote, picked in its folder.
            const path = Seed.folder + "/picked-" + data.file + ".json"
            if (data.file === "presets")
                verify(Exporter.exportMemberSelectionPresetsToJsonAtPath([preset("Gamma", ["u0c"])], path) === path)
            else
                verify(Exporter.exportPresetUndoHistoryToJsonAtPath(
                           [{ id: "import-8-8", timestamp: "2026-03-01T00:00:00.000Z", addedCount: 1, replacedCount: 0,
                              entries: [{ action: "remove_added", name: "Gamma", afterJson: '{"name":"Gamma"}' }] }],
                           path) === path)
            picker.goTo(Seed.folder)
            picker.chooseFile(path)
            verify(Frames.rendered(picker.contentItem, 1))
            mouseClick(acceptButton)
            tryCompare(picker, "visible", false)
            tryCompare(grouped[data.opens], "opened", true)
            grouped[data.opens].close()
        } else {
            // Opens at the folder in use (none chosen yet: the reports folder) and keeps the
            // one accepted.
            compare(picker.currentFolderPath, data.startsAt)
            const chosen = Seed.folder + "/my-reports"
            verify(TestSupport.makeFolder(chosen))
            picker.goTo(chosen)
            verify(Frames.rendered(picker.contentItem, 1))
            mouseClick(acceptButton)
            tryCompare(picker, "visible", false)
            compare(Exporter.existingFolder(settings.presetUndoReportsFolder), chosen)
            picker.ask()
            tryCompare(picker, "opened", true)
            compare(picker.currentFolderPath, chosen)
            picker.close()
        }
        grouped.closeAll()
        tryVerify(function() { return !opener.visible && !picker.visible })
    }

    // Without a member id nothing is read and the dialog stays closed; members without an event
    // in the range are read, and the dialog closes with the same notice.
    function test_prepareWithoutEventsStaysClosed() {
        verify(!selector.prepare(group, [{ display_name: "A" }, { user_id: "  " }], 14))
        compare(selector.opened, false)
        compare(Toasts.currentMessage, "برای اعضای این فهرست رویدادی در بازه انتخابی وجود ندارد")
        Toasts.clear()
        verify(prepared([{ user_id: "u0a", display_name: "A" }], 14))
        tryCompare(selector, "opened", false)
        compare(Toasts.currentMessage, "برای اعضای این فهرست رویدادی در بازه انتخابی وجود ندارد")
    }

    // The dialog opens at once and shows that it reads; the members and their events come with
    // the worker's answer, and the list shows them.
    function test_readingShowsThenTheRows() {
        seedHistory()
        verify(selector.prepare(group, [{ user_id: "u0a", display_name: "" }, { user_id: "u0b", display_name: "" }], 30))
        compare(selector.reading, true)
        const reading = findChild(selector.contentItem, "groupedReading")
        const list = findChild(selector.contentItem, "groupedMemberList")
        verify(reading !== null && list !== null)
        compare(reading.visible, true)
        compare(list.visible, false)
        tryCompare(selector, "reading", false)
        tryCompare(selector, "opened", true)
        compare(reading.visible, false)
        compare(list.visible, true)
        tryCompare(list, "count", 2)
        compare(selector.events.length, 3)
        verify(Frames.rendered(selector.contentItem, 1))
        verify(findChild(list, "groupedMember_u0a") !== null)
    }

    // Tab from the search field reaches the first member's check box, and its focus ring shows
    // whole: the list clips its rows, so the ring must lie inside the list on every side.
    function test_tabToTheFirstMemberShowsItsWholeRing() {
        seedHistory()
        verify(prepared([{ user_id: "u0a", display_name: "" }, { user_id: "u0b", display_name: "" }], 30))
        tryCompare(selector, "opened", true)
        const list = findChild(selector.contentItem, "groupedMemberList")
        tryCompare(list, "count", 2)
        verify(Frames.rendered(selector.contentItem, 1))
        const search = findChild(selector.contentItem, "groupedSearchField")
        mouseClick(search)
        tryCompare(search, "activeFocus", true)
        const first = findChild(list, "groupedMember_u0a")
        verify(first !== null)
        for (let i = 0; i < 12 && !first.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(first.activeFocus, "Tab reaches the first member")
        const ring = findChild(first, "focusRing")
        verify(ring !== null && ring.visible, "the ring shows")
        const box = ring.mapToItem(list, 0, 0, ring.width, ring.height)
        verify(box.y >= 0 && box.y + box.height <= list.height, "ring inside the list, rows " + box.y + ".." + (box.y + box.height))
        verify(box.x >= 0 && box.x + box.width <= list.width, "ring inside the list, columns " + box.x + ".." + (box.x + box.width))
    }

    // A range changed while the first read runs: the first answer is dropped, and the dialog
    // shows the rows of the second range alone.
    function test_aStaleAnswerIsDropped() {
        addHistory("u0a", "member", "left", 20)
        addHistory("u0b", "member", "kicked", 1)
        const members = [{ user_id: "u0a", display_name: "" }, { user_id: "u0b", display_name: "" }]
        answers.clear()
        verify(selector.prepare(group, members, 30))
        const first = selector.pendingRead
        verify(selector.prepare(group, members, 7))
        verify(selector.pendingRead !== first)
        tryCompare(selector, "reading", false)
        tryVerify(function() { return answers.count === 2 })
        tryCompare(selector, "opened", true)
        compare(selector.days, 7)
        compare(selector.selectedIds, ["u0b"])
        compare(selector.events.map(function(e) { return e.current_status }), ["kicked"])
    }

    // Closed while it reads (Escape, as its Cancel button closes it), the dialog stops the read;
    // the read's answer, when it comes, changes nothing and shows no notice.
    function test_closedWhileReadingDropsTheAnswer() {
        seedHistory()
        answers.clear()
        verify(selector.prepare(group, [{ user_id: "u0a" }, { user_id: "u0b" }], 30))
        compare(selector.reading, true)
        keyClick(Qt.Key_Escape)
        compare(selector.reading, false)
        tryCompare(selector, "opened", false)
        tryVerify(function() { return answers.count === 1 })
        compare(selector.opened, false)
        compare(selector.events, [])
        compare(Toasts.currentMessage, "")
        // Opened again, it reads anew and shows the rows.
        verify(prepared([{ user_id: "u0a" }, { user_id: "u0b" }], 30))
        tryCompare(selector, "opened", true)
        compare(selector.events.length, 3)
    }

    function test_presetSavedAppliedAndReplacedAfterAsking() {
        seedHistory()
        verify(prepared([{ user_id: "u0a" }, { user_id: "u0b" }], 14))
        selector.toggleMember("u0b", false)
        selector.setFilter("other", false)
        verify(selector.saveCurrentPreset("  Weekly  "))
        const saved = selector.savedSelectionPresets()
        compare(saved.length, 1)
        compare(saved[0].name, "Weekly")
        compare(saved[0].user_ids, ["u0a"])
        compare(saved[0].filters.other, false)
        selector.toggleMember("u0b", true)
        selector.saveCurrentPreset("weekly")
        const confirm = findChild(win, "confirmDialog")
        tryCompare(confirm, "opened", true)
        // The stored preset would be replaced: Cancel has the keys, and Enter at once keeps it.
        tryCompare(findChild(confirm.contentItem, "confirmCancelButton"), "activeFocus", true)
        keyClick(Qt.Key_Return)
        tryCompare(confirm, "opened", false)
        compare(selector.savedSelectionPresets()[0].user_ids, ["u0a"])
        selector.saveCurrentPreset("weekly")
        tryCompare(confirm, "opened", true)
        confirm._confirmed()
        compare(selector.savedSelectionPresets().length, 1)
        compare(selector.savedSelectionPresets()[0].user_ids, ["u0a", "u0b"])
        selector.selectedIds = []
        verify(selector.applyPreset("WEEKLY"))
        compare(selector.selectedIds, ["u0a", "u0b"])
    }

    function test_presetNameDialogSavesTheTypedName() {
        seedHistory()
        verify(prepared([{ user_id: "u0a" }], 14))
        const nameDialog = win.memberDialogSet().grouped.presetName
        nameDialog.open()
        tryCompare(nameDialog, "opened", true)
        const field = findChild(nameDialog.contentItem, "groupedHistoryPresetNameField")
        verify(field !== null)
        field.text = "از فیلد"
        nameDialog.accept()
        compare(selector.savedSelectionPresets()[0].name, "از فیلد")
    }

    function test_presetsThroughAFileAndTheirUndo() {
        const exporter = Exporter
        settings.groupedHistorySelectionPresetsJson = JSON.stringify([preset("Alpha", ["u0a"])])
        const path = Seed.folder + "/presets.json"
        verify(exporter.exportMemberSelectionPresetsToJsonAtPath([preset("alpha", ["u0a", "u0b"]), preset("Beta", ["u0b", "u0b"])], path) !== "")
        verify(selector.importSavedSelectionPresets(path))
        const preview = win.memberDialogSet().grouped.importPreview
        tryCompare(preview, "opened", true)
        compare(selector.savedSelectionPresets().length, 1)
        compare(selector.pendingPresetImport.additions, 1)
        compare(selector.pendingPresetImport.conflicts, 1)
        mouseClick(overlayItem("presetImportConfirmButton"))
        const result = win.memberDialogSet().grouped.importResult
        tryCompare(result, "opened", true)
        compare(result.outcome.added, 1)
        compare(result.outcome.replaced, 1)
        result.close()
        compare(selector.savedSelectionPresets().map(function(p) { return p.name }), ["alpha", "Beta"])
        const history = selector.activePresetUndoHistory()
        compare(history.length, 1)
        verify(/^import-\d+-\d+$/.test(history[0].id))
        compare(history[0].addedCount, 1)
        compare(history[0].replacedCount, 1)
        compare(selector.inspectUndoHistoryRecord(history[0]).eligible, 2)

        selector.undoRecordAt(0)
        compare(selector.savedSelectionPresets().map(function(p) { return p.name }), ["Alpha"])
        compare(selector.savedSelectionPresets()[0].user_ids, ["u0a"])
        compare(selector.activePresetUndoHistory().length, 0)
        // The history before the undo was backed up and comes back from the backup.
        const backups = selector.presetUndoBackups()
        compare(backups.length, 1)
        verify(selector.restoreBackupAt(0))
        compare(selector.activePresetUndoHistory().length, 1)
    }

    // A file whose same-name preset holds what is saved changes nothing: the preview, the result
    // and the history say the same, and a changed one is a replacement that the undo restores.
    function test_presetImportPreviewResultAndHistoryAgree() {
        settings.groupedHistorySelectionPresetsJson = JSON.stringify([preset("Alpha", ["u0a"]), preset("Beta", ["u0b"])])
        settings.groupedHistoryPresetUndoHistoryJson = "{\"version\":2,\"history\":[]}"
        const path = Seed.folder + "/same-presets.json"
        verify(Exporter.exportMemberSelectionPresetsToJsonAtPath([preset("Alpha", ["u0a"])], path) !== "")
        verify(selector.importSavedSelectionPresets(path))
        const preview = win.memberDialogSet().grouped.importPreview
        tryCompare(preview, "opened", true)
        const previewText = overlayItem("presetImportPreviewText").text
        verify(previewText.indexOf("جایگزینی هم\u200cنام: ۰") >= 0, previewText)
        verify(previewText.indexOf("بدون تغییر: ۱") >= 0, previewText)
        mouseClick(overlayItem("presetImportConfirmButton"))
        const result = win.memberDialogSet().grouped.importResult
        tryCompare(result, "opened", true)
        compare(result.outcome.replaced, 0)
        compare(overlayItem("presetImportResultHistoryText").text, "این واردسازی الگویی را تغییر نداد و در تاریخچه ثبت نشد.")
        compare(selector.activePresetUndoHistory().length, 0)
        result.close()

        verify(Exporter.exportMemberSelectionPresetsToJsonAtPath([preset("Beta", ["u0b", "u0c"])], path) !== "")
        verify(selector.importSavedSelectionPresets(path))
        tryCompare(preview, "opened", true)
        verify(overlayItem("presetImportPreviewText").text.indexOf("جایگزینی هم\u200cنام: ۱") >= 0)
        mouseClick(overlayItem("presetImportConfirmButton"))
        tryCompare(result, "opened", true)
        compare(result.outcome.replaced, 1)
        compare(overlayItem("presetImportResultHistoryText").text,
                "این واردسازی در تاریخچه ثبت شد و از «تاریخچه واردسازی» قابل بازگردانی است.")
        result.close()
        compare(selector.activePresetUndoHistory().length, 1)
        selector.undoRecordAt(0)
        compare(selector.savedSelectionPresets()[1].user_ids, ["u0b"])
    }

    function test_unreadablePresetsFileIsRefused_data() {
        return [
            { tag: "not json", text: "{nope" },
            { tag: "wrong kind", text: JSON.stringify({ format: "Other", version: 1, presets: [] }) },
        ]
    }

    function test_unreadablePresetsFileIsRefused(data) {
        const path = Seed.folder + "/bad-presets.json"
        verify(Seed.writeFile(path, data.text))
        verify(!selector.importSavedSelectionPresets(path))
        compare(Toasts.currentType, "error")
        verify(Toasts.currentMessage !== "")
        compare(win.memberDialogSet().grouped.importPreview.opened, false)
        compare(selector.savedSelectionPresets().length, 0)
    }

    function test_importBeyondTheCapIsRefused() {
        const many = []
        for (let i = 0; i < 5000; ++i)
            many.push(preset("p" + i, ["u0a"]))
        settings.groupedHistorySelectionPresetsJson = JSON.stringify(many)
        const path = Seed.folder + "/one-more.json"
        verify(Exporter.exportMemberSelectionPresetsToJsonAtPath([preset("extra", ["u0a"])], path) !== "")
        verify(!selector.importSavedSelectionPresets(path))
        compare(Toasts.currentMessage, "تعداد الگوهای جدید از ظرفیت باقی\u200cمانده بیشتر است")
    }

    function test_undoHistoryFileRoundTrip() {
        const exporter = Exporter
        const stored = { id: "import-1-1", timestamp: "2026-01-01T00:00:00.000Z", addedCount: 1, replacedCount: 0,
                         entries: [{ action: "remove_added", name: "A", afterJson: '{"name":"A"}' }] }
        settings.groupedHistoryPresetUndoHistoryJson = JSON.stringify({ version: 2, history: [stored] })
        const path = Seed.folder + "/history.json"
        const other = { id: "import-2-2", timestamp: "2026-02-01T00:00:00.000Z", addedCount: 1, replacedCount: 0,
                        entries: [{ action: "remove_added", name: "B", afterJson: '{"name":"B"}' }] }
        verify(exporter.exportPresetUndoHistoryToJsonAtPath([stored, other], path) !== "")
        verify(Seed.readFile(path).indexOf('"version":2') < 0 || Seed.readFile(path).indexOf("history") >= 0)
        verify(selector.preparePresetUndoHistoryImport(path))
        const preview = win.memberDialogSet().grouped.undoHistoryImportPreview
        tryCompare(preview, "opened", true)
        verify(preview.previewText.indexOf("رکوردهای جدید: ۱") === 0)
        compare(selector.activePresetUndoHistory().length, 1)
        mouseClick(overlayItem("historyImportConfirmButton"))
        compare(selector.activePresetUndoHistory().map(function(r) { return r.id }), ["import-2-2", "import-1-1"])
    }

    function test_olderJournalBecomesTheFirstRecord() {
        settings.groupedHistoryPresetUndoJournalJson = JSON.stringify({ version: 1, entries: [
            { action: "remove_added", name: "Old", afterJson: '{"name":"Old"}' }] })
        const history = selector.activePresetUndoHistory()
        compare(history.length, 1)
        compare(JSON.parse(settings.groupedHistoryPresetUndoJournalJson).entries.length, 0)
        compare(selector.activePresetUndoHistory().length, 1)
    }

    function test_scheduledReportIsWrittenAndRecorded() {
        const folder = Seed.folder + "/reports"
        settings.presetUndoReportsFolder = folder
        compare(selector.generateScheduledPresetUndoHistoryReport(), false)
        const record = { id: "import-5-5", timestamp: new Date().toISOString(), addedCount: 1, replacedCount: 0,
                         entries: [{ action: "remove_added", name: "Gone", afterJson: "{}" }] }
        settings.groupedHistoryPresetUndoHistoryJson = JSON.stringify({ version: 2, history: [record] })
        settings.presetUndoReportsNextRunAt = "2026-01-01T00:00:00.000Z"
        verify(selector.generateScheduledPresetUndoHistoryReport())
        const files = Seed.filesIn(folder)
        compare(files.filter(function(f) { return f.endsWith(".csv") }).length, 1)
        compare(files.filter(function(f) { return f.endsWith(".html") }).length, 1)
        verify(settings.presetUndoReportsLastRunAt !== "")
        compare(settings.presetUndoReportsNextRunAt, "")
        const runs = JSON.parse(settings.presetUndoReportsRunHistoryJson)
        compare(runs.length, 1)
        compare(runs[0].records, 1)
        compare(JSON.parse(settings.presetUndoReportsComparisonSnapshotsJson).length, 1)
        compare(Toasts.currentMessage, "گزارش خودکار CSV و HTML ذخیره شد")
        // A second run after the preset appeared changes the entry's state: the comparison sees it.
        settings.groupedHistorySelectionPresetsJson = JSON.stringify([{ name: "Gone" }])
        verify(selector.generateScheduledPresetUndoHistoryReport())
        const comparison = selector.buildPresetUndoHistoryComparisonExport(1, 0)
        compare(comparison.records.length, 1)
        compare(selector.buildPresetUndoHistoryComparisonExport(0, 0), null)
    }

    function test_scheduledReportIntoAnUnwritableFolderFails() {
        const record = { id: "import-6-6", timestamp: new Date().toISOString(), addedCount: 1, replacedCount: 0,
                         entries: [{ action: "remove_added", name: "X", afterJson: "{}" }] }
        settings.groupedHistoryPresetUndoHistoryJson = JSON.stringify({ version: 2, history: [record] })
        const blocker = Seed.folder + "/a-file"
        verify(Seed.writeFile(blocker, "x"))
        settings.presetUndoReportsFolder = blocker + "/reports"
        compare(selector.generateScheduledPresetUndoHistoryReport(), false)
        compare(settings.presetUndoReportsLastRunAt, "")
        compare(JSON.parse(settings.presetUndoReportsRunHistoryJson).length, 0)
        verify(Toasts.currentMessage !== "")
    }

    function test_scheduleDialogSwitchAndInterval() {
        const dialog = win.memberDialogSet().grouped.schedule
        settings.presetUndoReportsNextRunAt = "2026-01-01T00:00:00.000Z"
        dialog.setEnabled(false)
        compare(settings.presetUndoReportsNextRunAt, "")
        dialog.setIntervalHours(500)
        compare(settings.presetUndoReportsIntervalHours, 168)
        dialog.setIntervalHours(0)
        compare(settings.presetUndoReportsIntervalHours, 24)
        dialog.setIntervalHours(3)
        compare(settings.presetUndoReportsIntervalHours, 3)
    }
}
