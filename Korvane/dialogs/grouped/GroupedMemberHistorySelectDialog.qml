import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The grouped member history: choose members and event classes for one CSV of their
// membership changes, keep selections as presets (with file import and export), and hold the
// undo history of preset imports, its backups and the scheduled reports. It alone writes the
// preset and undo-history settings; the other grouped dialogs call it. Every function that a
// picker calls after this dialog closed works from the settings, never from open state.
AppDialog {
    id: dialog
    defaultButton: buildButton

    // The grouped history's settings and report clock.
    required property PresetReportClock reports
    // The window's confirmation and the pickers of the presets' and the undo history's files.
    property ConfirmDialog confirm: null
    property GroupedHistoryFilePicker presetExportPicker: null
    property GroupedHistoryFilePicker presetImportPicker: null
    property GroupedHistoryFilePicker undoHistoryExportPicker: null
    // Where the filtered events are saved as a file.
    required property GroupedMemberHistorySaveDialog savePicker
    readonly property GroupedHistorySettings settings: reports.settings

    property string chatId: ""
    property int days: 30
    property var events: []
    property var members: []
    property var selectedIds: []
    property string searchText: ""
    property string chosenPreset: ""
    property var filters: ({ leave: true, kick: true, rejoin: true, other: true })
    // The checked import waiting for the preview's confirmation.
    property var pendingPresetImport: null
    property var pendingHistoryImport: null
    // The read of the members' history on the database's worker (its number; 0 when none):
    // while it runs the dialog shows that it reads, and an answer of any other read (of a range
    // or list asked for before, or after the dialog closed) is dropped.
    property int pendingRead: 0
    readonly property bool reading: pendingRead !== 0
    property var _readMembers: []

    readonly property var visibleMembers: _membersMatching(members, searchText)
    readonly property var filteredEvents: PresetUndo.filteredEvents(events, selectedIds, filters)

    // The other grouped dialogs, which the holder opens: the preset's name, a checked import's
    // preview and its result, a checked undo history's preview (with its summary), the import
    // history and the scheduled reports.
    signal presetNameRequested()
    signal importPreviewRequested()
    signal importResultReady(var outcome)
    signal undoHistoryImportPreviewRequested(string summary)
    signal importHistoryRequested()
    signal scheduleRequested()

    title: "خروجی گروهی تاریخچه عضویت"
    dialogSubtitle: chatId !== "" ? chatId + " — " + PersianDigits.toPersianDigits(days) + " روز" : ""
    dialogIcon: "action_export"
    modal: true
    width: ApplicationWindow.window ? Math.min(760, ApplicationWindow.window.width * 0.92) : 760
    // As tall as its body, which ends with the button rows: the member list scrolls within its
    // own height, and the body as a whole only when the window is too low for it.
    bodyMaxHeight: 640
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    // The members whose name or id holds the search text. A function, not a binding block: on
    // Qt 6.4 a closure over a block's constants makes a block context that a garbage collection
    // can meet half made.
    function _membersMatching(list, text) {
        const q = text.trim().toLowerCase()
        return list.filter(function(m) {
            return q === "" || String(m.display_name).toLowerCase().indexOf(q) >= 0 || String(m.user_id).toLowerCase().indexOf(q) >= 0
        })
    }

    function toast() {
        return Toasts
    }

    // ---- Opening ------------------------------------------------------------------------------

    function prepare(chatIdValue, memberList, daysValue) {
        const id = String(chatIdValue === undefined || chatIdValue === null ? "" : chatIdValue).trim()
        const d = MembersView.clampDays(daysValue)
        const list = Array.isArray(memberList) ? memberList : []
        const wanted = []
        for (let i = 0; i < list.length; ++i) {
            const m = list[i] || {}
            const userId = String(m.user_id === undefined || m.user_id === null ? "" : m.user_id).trim()
            if (userId === "")
                continue
            const name = String(m.display_name === undefined || m.display_name === null ? "" : m.display_name)
            wanted.push({ user_id: userId, display_name: name !== "" ? name : userId, event_count: 0 })
        }
        if (wanted.length === 0) {
            toast().info("برای اعضای این فهرست رویدادی در بازه انتخابی وجود ندارد")
            return false
        }
        _cancelRead()
        chatId = id
        days = d
        events = []
        members = []
        selectedIds = []
        searchText = ""
        chosenPreset = ""
        filters = { leave: true, kick: true, rejoin: true, other: true }
        // One read for the whole list, on the worker: each row names the member's place in it.
        _readMembers = wanted
        pendingRead = DB.startGroupedMembershipHistoryRead(id, wanted.map(function(m) { return m.user_id }), d, 500)
        open()
        return true
    }

    // The answer of the read: the members with events are listed and selected; without any the
    // dialog closes with its notice.
    function _takeRead(read, answer) {
        if (read === 0 || read !== pendingRead)
            return
        pendingRead = 0
        const wanted = _readMembers
        _readMembers = []
        if (!answer || answer.ok !== true) {
            if (!answer || answer.cancelled !== true)
                toast().error("خواندن تاریخچه عضویت اعضا ناموفق بود")
            close()
            return
        }
        const rows = Array.isArray(answer.rows) ? answer.rows : []
        const all = []
        for (let j = 0; j < rows.length; ++j) {
            const member = wanted[Number(rows[j].place)]
            if (!member)
                continue
            ++member.event_count
            all.push({ user_id: member.user_id, display_name: member.display_name,
                       previous_status: String(rows[j].previous_status || ""),
                       current_status: String(rows[j].current_status || ""), observed_at: Number(rows[j].observed_at || 0) })
        }
        const withEvents = wanted.filter(function(m) { return m.event_count > 0 })
        if (withEvents.length === 0) {
            toast().info("برای اعضای این فهرست رویدادی در بازه انتخابی وجود ندارد")
            close()
            return
        }
        events = all
        members = withEvents
        selectedIds = withEvents.map(function(m) { return m.user_id })
    }

    // Stops the read in flight; its answer, should it still come, is dropped.
    function _cancelRead() {
        if (pendingRead === 0)
            return
        const read = pendingRead
        pendingRead = 0
        _readMembers = []
        DB.cancelGroupedMembershipHistoryRead(read)
    }

    onAboutToHide: _cancelRead()

    Connections {
        target: DB

        function onGroupedMembershipHistoryRead(read, answer) {
            dialog._takeRead(read, answer)
        }
    }

    // ---- Stored values --------------------------------------------------------------------------

    function savedSelectionPresets() {
        return PresetUndo.parsePresets(settings.groupedHistorySelectionPresetsJson)
    }

    function _storePresets(list) {
        settings.groupedHistorySelectionPresetsJson = JSON.stringify(list)
    }

    function activePresetUndoHistory() {
        const history = PresetUndo.parseHistory(settings.groupedHistoryPresetUndoHistoryJson)
        if (history.length > 0)
            return history
        // The journal of older builds holds the last import only; it becomes the first record.
        const record = PresetUndo.recordFromJournal(settings.groupedHistoryPresetUndoJournalJson, Date.now())
        if (record === null)
            return []
        settings.groupedHistoryPresetUndoHistoryJson = PresetUndo.historyText([record])
        settings.groupedHistoryPresetUndoJournalJson = JSON.stringify({ version: 1, entries: [] })
        return [record]
    }

    function presetUndoBackups() {
        return PresetUndo.parseArray(settings.groupedHistoryPresetUndoBackupsJson)
    }

    // Keeps a copy of the current history before a change removes or replaces any of it.
    function _backupHistory() {
        const current = activePresetUndoHistory()
        if (current.length === 0)
            return
        const backup = { timestamp: new Date().toISOString(), history: current }
        settings.groupedHistoryPresetUndoBackupsJson = JSON.stringify(
            PresetUndo.prependKept(presetUndoBackups(), backup, PresetUndo.maxBackups))
    }

    function _storeHistory(history, backupFirst) {
        if (backupFirst)
            _backupHistory()
        settings.groupedHistoryPresetUndoHistoryJson = PresetUndo.historyText(PresetUndo.trimHistory(history))
    }

    // ---- Presets --------------------------------------------------------------------------------

    function currentPreset(name) {
        return PresetUndo.normalizedPreset({ name: name, user_ids: selectedIds.slice(), filters: filters })
    }

    // Saves the current selection under a name; an existing name is replaced after asking.
    function saveCurrentPreset(nameValue) {
        const name = String(nameValue === undefined || nameValue === null ? "" : nameValue).trim()
        if (name.length < 1 || name.length > 100) {
            toast().error("نام الگو باید بین ۱ تا ۱۰۰ نویسه باشد")
            return false
        }
        if (selectedIds.length < 1 || selectedIds.length > 10000) {
            toast().error("برای ذخیره الگو دست\u200cکم یک عضو انتخاب کنید")
            return false
        }
        const preset = currentPreset(name)
        const saved = savedSelectionPresets()
        const key = PresetUndo.nameKey(name)
        const index = saved.findIndex(function(p) { return PresetUndo.nameKey(p.name) === key })
        const self = dialog
        if (index >= 0) {
            confirm.ask("الگوی «" + name + "» جایگزین شود؟", "جایگزینی", Theme.warningAction, function() {
                const again = self.savedSelectionPresets()
                const i = again.findIndex(function(p) { return PresetUndo.nameKey(p.name) === key })
                if (i >= 0)
                    again[i] = preset
                else
                    again.push(preset)
                self._storePresets(again)
                self.chosenPreset = name
                self.toast().success("الگو ذخیره شد")
            }, true)
            return true
        }
        if (saved.length + 1 > PresetUndo.maxPresets) {
            toast().error("تعداد الگوهای جدید از ظرفیت باقی\u200cمانده بیشتر است")
            return false
        }
        saved.push(preset)
        _storePresets(saved)
        chosenPreset = name
        toast().success("الگو ذخیره شد")
        return true
    }

    function deletePreset(nameValue) {
        const key = PresetUndo.nameKey(nameValue)
        const self = dialog
        confirm.ask("الگوی «" + String(nameValue) + "» حذف شود؟", "حذف", Theme.danger, function() {
            self._storePresets(self.savedSelectionPresets().filter(function(p) { return PresetUndo.nameKey(p.name) !== key }))
            if (PresetUndo.nameKey(self.chosenPreset) === key)
                self.chosenPreset = ""
            self.toast().success("الگو حذف شد")
        }, true)
    }

    // Selects the preset's members that this dialog lists and takes its filters.
    function applyPreset(nameValue) {
        const key = PresetUndo.nameKey(nameValue)
        const preset = savedSelectionPresets().find(function(p) { return PresetUndo.nameKey(p.name) === key })
        if (!preset)
            return false
        const p = PresetUndo.normalizedPreset(preset)
        const listed = {}
        for (let i = 0; i < members.length; ++i)
            listed[members[i].user_id] = true
        selectedIds = p.user_ids.filter(function(id) { return listed[id] === true })
        filters = p.filters
        chosenPreset = p.name
        return true
    }

    function exportSavedSelectionPresets() {
        if (savedSelectionPresets().length === 0) {
            toast().info("الگوی ذخیره\u200cشده\u200cای برای خروجی وجود ندارد")
            return false
        }
        return _openPicker(presetExportPicker)
    }

    function exportPresetUndoHistory() {
        if (activePresetUndoHistory().length === 0) {
            toast().info("تاریخچه\u200cای برای خروجی گرفتن وجود ندارد")
            return false
        }
        return _openPicker(undoHistoryExportPicker)
    }

    function _openPicker(picker) {
        if (!picker) {
            toast().error("پنجره انتخاب فایل در دسترس نیست")
            return false
        }
        picker.ask()
        return true
    }

    // A presets file checked by the exporter; saved only when the preview is confirmed.
    function importSavedSelectionPresets(path) {
        const answer = Exporter.importMemberSelectionPresetsFromJsonAtPath(String(path))
        if (!answer || answer.success !== true || !Array.isArray(answer.presets)) {
            toast().error(answer && answer.error ? String(answer.error) : "فایل الگوها قابل واردکردن نیست")
            return false
        }
        const incoming = answer.presets
        const plan = PresetUndo.planImport(savedSelectionPresets(), incoming)
        if (!plan.fits) {
            toast().error("تعداد الگوهای جدید از ظرفیت باقی\u200cمانده بیشتر است")
            return false
        }
        pendingPresetImport = { presets: incoming, source_count: Number(answer.source_count || 0),
                                duplicate_ids_removed: Number(answer.duplicate_ids_removed || 0),
                                additions: plan.additions, conflicts: plan.conflicts,
                                added: plan.added, replaced: plan.replaced, unchanged: plan.unchanged }
        importPreviewRequested()
        return true
    }

    // Merges the previewed import, records it for undo and shows the result.
    function confirmPresetImport() {
        const pending = pendingPresetImport
        if (!pending)
            return null
        pendingPresetImport = null
        const saved = savedSelectionPresets()
        const plan = PresetUndo.planImport(saved, pending.presets)
        if (!plan.fits) {
            toast().error("تعداد الگوهای جدید از ظرفیت باقی\u200cمانده بیشتر است")
            return null
        }
        const merged = PresetUndo.applyImport(saved, pending.presets, Date.now(), Math.floor(Math.random() * 1000000))
        _storePresets(merged.presets)
        if (merged.record !== null)
            _storeHistory([merged.record].concat(activePresetUndoHistory()), true)
        const result = { added: merged.added, replaced: merged.replaced, source_count: pending.source_count,
                         duplicate_ids_removed: pending.duplicate_ids_removed, recorded: merged.record !== null }
        importResultReady(result)
        return result
    }

    // ---- Undo history -----------------------------------------------------------------------------

    function inspectUndoHistoryRecord(record) {
        return PresetUndo.inspectRecord(record, savedSelectionPresets())
    }

    function buildPresetUndoHistoryReport() {
        return PresetUndo.buildReport(activePresetUndoHistory(), savedSelectionPresets(), Date.now())
    }

    function comparisonSnapshots() {
        return PresetUndo.parseArray(settings.presetUndoReportsComparisonSnapshotsJson)
    }

    function buildPresetUndoHistoryComparisonExport(olderIndex, newerIndex) {
        return PresetUndo.compareSnapshots(comparisonSnapshots(), olderIndex, newerIndex)
    }

    function reportRuns() {
        return PresetUndo.parseArray(settings.presetUndoReportsRunHistoryJson)
    }

    // Applies the restorable entries of the record at index; a record fully applied is removed.
    function undoRecordAt(index) {
        const history = activePresetUndoHistory()
        const record = history[index]
        if (!record)
            return null
        const outcome = PresetUndo.applyUndo(record, savedSelectionPresets())
        if (outcome.applied === 0) {
            toast().warning("موردی برای بازگردانی در این رکورد وجود ندارد")
            return outcome
        }
        _storePresets(outcome.presets)
        const next = history.slice()
        if (outcome.remaining.length === 0)
            next.splice(index, 1)
        else
            next[index] = Object.assign({}, record, { entries: outcome.remaining })
        _storeHistory(next, true)
        toast().success(PersianDigits.toPersianDigits(outcome.applied) + " مورد بازگردانی شد")
        return outcome
    }

    function deleteRecordAt(index) {
        const history = activePresetUndoHistory()
        if (index < 0 || index >= history.length)
            return false
        const next = history.slice()
        next.splice(index, 1)
        _storeHistory(next, true)
        return true
    }

    function clearUndoHistory() {
        _storeHistory([], true)
    }

    function restoreBackupAt(index) {
        const backups = presetUndoBackups()
        const backup = backups[index]
        if (!backup || !Array.isArray(backup.history))
            return false
        _storeHistory(backup.history, true)
        toast().success("تاریخچه از نسخه پشتیبان بازگردانی شد")
        return true
    }

    // An undo-history file checked by the exporter; stored only when the preview is confirmed.
    function preparePresetUndoHistoryImport(path) {
        const answer = Exporter.importPresetUndoHistoryFromJsonAtPath(String(path))
        if (!answer || answer.success !== true || !Array.isArray(answer.history)) {
            toast().error(answer && answer.error ? String(answer.error) : "فایل تاریخچه قابل واردکردن نیست")
            return false
        }
        const plan = PresetUndo.planHistoryImport(activePresetUndoHistory(), answer.history)
        pendingHistoryImport = plan
        undoHistoryImportPreviewRequested(
            "رکوردهای جدید: " + PersianDigits.toPersianDigits(plan.record_count) + "  |  ورودی\u200cها: "
            + PersianDigits.toPersianDigits(plan.entry_count) + "  |  تکراری: " + PersianDigits.toPersianDigits(plan.duplicates)
            + "  |  شناسه متعارض: " + PersianDigits.toPersianDigits(plan.conflicts))
        return true
    }

    function confirmPresetUndoHistoryImport() {
        const plan = pendingHistoryImport
        pendingHistoryImport = null
        if (!plan || plan.records.length === 0)
            return 0
        _storeHistory(PresetUndo.mergeHistory(activePresetUndoHistory(), plan.records), true)
        toast().success(PersianDigits.toPersianDigits(plan.records.length) + " رکورد به تاریخچه افزوده شد")
        return plan.records.length
    }

    // ---- Scheduled reports --------------------------------------------------------------------------

    function generateScheduledPresetUndoHistoryReport() {
        const report = buildPresetUndoHistoryReport()
        if (report.records.length === 0) {
            console.info("[grouped history] scheduled report skipped: the undo history is empty")
            return false
        }
        const answer = Exporter.saveScheduledPresetUndoHistoryReports(
            report, String(settings.presetUndoReportsFolder || "").trim(), 10)
        if (!answer || answer.success !== true) {
            toast().error(answer && answer.error ? String(answer.error) : "تولید گزارش زمان\u200cبندی\u200cشده ناموفق بود")
            return false
        }
        const stamp = String(answer.timestamp || "")
        settings.presetUndoReportsLastRunAt = stamp
        settings.presetUndoReportsComparisonSnapshotsJson = JSON.stringify(
            PresetUndo.prependKept(comparisonSnapshots(), PresetUndo.snapshotOf(report, stamp), PresetUndo.maxSnapshots))
        const run = { timestamp: stamp, csvPath: String(answer.csvPath || ""), htmlPath: String(answer.htmlPath || ""),
                      records: report.summary.records, entries: report.summary.entries }
        settings.presetUndoReportsRunHistoryJson = JSON.stringify(PresetUndo.prependKept(reportRuns(), run, PresetUndo.maxRuns))
        if (settings.presetUndoReportsScheduleEnabled === true)
            reports.scheduleNextPresetUndoHistoryReport(true)
        else if (settings.presetUndoReportsScheduleEnabled !== true)
            settings.presetUndoReportsNextRunAt = ""
        toast().success("گزارش خودکار CSV و HTML ذخیره شد")
        return true
    }

    // ---- CSV ------------------------------------------------------------------------------------------

    function buildCsv() {
        const rows = filteredEvents.slice()
        close()
        savePicker.ask(chatId, rows)
        return rows
    }

    function toggleMember(userId, on) {
        const rest = selectedIds.filter(function(id) { return id !== userId })
        selectedIds = on ? rest.concat([userId]) : rest
    }

    function setFilter(key, on) {
        const next = Object.assign({}, filters)
        next[key] = on
        filters = next
    }

    // ---- Body -----------------------------------------------------------------------------------------

    RowLayout {
        objectName: "groupedReading"
        Layout.fillWidth: true
        visible: dialog.reading
        spacing: Theme.spacingMd

        BusyIndicator {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            running: dialog.reading
        }

        Label {
            Layout.fillWidth: true
            text: "در حال خواندن تاریخچه عضویت " + PersianDigits.toPersianDigits(dialog._readMembers.length) + " عضو..."
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
        }

        AppButton {
            objectName: "groupedReadCancelButton"
            text: "لغو"
            iconName: "action_close"
            btnColor: Theme.surface
            onClicked: dialog.close()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: !dialog.reading
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppTextField {
                objectName: "groupedSearchField"
                Layout.fillWidth: true
                placeholderText: "جستجوی نام یا شناسه عضو..."
                text: dialog.searchText
                onTextEdited: dialog.searchText = text
            }

            AppComboBox {
                id: presetCombo
                objectName: "groupedPresetCombo"
                Layout.preferredWidth: 200
                // No preset first, then the stored presets by name.
                model: {
                    const names = PresetUndo.parsePresets(dialog.settings.groupedHistorySelectionPresetsJson).map(function(p) { return p.name })
                    names.unshift("")
                    return names
                }
                displayText: dialog.chosenPreset !== "" ? dialog.chosenPreset : "انتخاب الگو"
                onActivated: function(index) { if (index > 0) dialog.applyPreset(model[index]) }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Repeater {
                model: [{ key: "leave", label: "خروج" }, { key: "kick", label: "اخراج" },
                        { key: "rejoin", label: "بازگشت" }, { key: "other", label: "سایر" }]

                delegate: AppCheckBox {
                    required property var modelData
                    objectName: "groupedFilter_" + modelData.key
                    text: modelData.label
                    checked: dialog.filters[modelData.key] !== false
                    onToggled: dialog.setFilter(modelData.key, checked)
                }
            }
        }

        Label {
            objectName: "groupedSummary"
            Layout.fillWidth: true
            text: "اعضای انتخاب\u200cشده: " + PersianDigits.toPersianDigits(dialog.selectedIds.length) + "  |  رویدادهای خروجی: "
                  + PersianDigits.toPersianDigits(dialog.filteredEvents.length)
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }

        ListView {
            objectName: "groupedMemberList"
            Layout.fillWidth: true
            Layout.preferredHeight: 260
            // The rows are clipped: they keep the focus ring's room free on every side.
            clip: true
            topMargin: Theme.focusRingOutset
            bottomMargin: Theme.focusRingOutset
            spacing: 4
            model: dialog.visibleMembers

            delegate: AppCheckBox {
                required property var modelData
                x: Theme.focusRingOutset
                width: ListView.view.width - 2 * Theme.focusRingOutset
                objectName: "groupedMember_" + modelData.user_id
                text: modelData.display_name + "  (" + PersianDigits.toPersianDigits(modelData.event_count) + " رویداد)"
                checked: dialog.selectedIds.indexOf(modelData.user_id) >= 0
                onToggled: dialog.toggleMember(modelData.user_id, checked)
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                id: buildButton
                objectName: "groupedCsvButton"
                width: Math.max(150, implicitWidth)
                text: "ساخت فایل CSV"
                iconName: "action_export"
                btnColor: Theme.successAction
                enabled: dialog.filteredEvents.length > 0
                onClicked: dialog.buildCsv()
            }

            AppButton {
                objectName: "groupedSavePresetButton"
                width: Math.max(150, implicitWidth)
                text: "ذخیره الگو"
                iconName: "action_save"
                enabled: dialog.selectedIds.length > 0
                onClicked: dialog.presetNameRequested()
            }

            AppButton {
                objectName: "groupedDeletePresetButton"
                width: Math.max(130, implicitWidth)
                text: "حذف الگو"
                iconName: "action_delete"
                btnColor: Theme.dangerAction
                enabled: dialog.chosenPreset !== ""
                onClicked: dialog.deletePreset(dialog.chosenPreset)
            }

            AppButton {
                objectName: "groupedImportButton"
                width: Math.max(150, implicitWidth)
                text: "واردکردن JSON"
                iconName: "action_import"
                btnColor: Theme.surface
                onClicked: dialog._openPicker(dialog.presetImportPicker)
            }

            AppButton {
                objectName: "groupedExportPresetsButton"
                width: Math.max(170, implicitWidth)
                text: "خروجی JSON الگوها"
                iconName: "action_export"
                btnColor: Theme.surface
                onClicked: dialog.exportSavedSelectionPresets()
            }

            AppButton {
                objectName: "groupedUndoHistoryButton"
                width: Math.max(170, implicitWidth)
                text: "تاریخچه واردسازی"
                iconName: "action_history"
                btnColor: Theme.surface
                onClicked: dialog.importHistoryRequested()
            }

            AppButton {
                objectName: "groupedScheduleButton"
                width: Math.max(170, implicitWidth)
                text: "گزارش زمان\u200cبندی\u200cشده"
                iconName: "emoji_clock"
                btnColor: Theme.surface
                onClicked: dialog.scheduleRequested()
            }
        }
    }
}
