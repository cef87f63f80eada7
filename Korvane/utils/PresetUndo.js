.pragma library
// Pure functions of the grouped member history: member-selection presets, the undo history of
// preset imports, its reports and the comparison of report snapshots. The dialogs keep the
// stored texts; everything here takes values and answers new ones.

const maxPresets = 5000
const maxHistoryRecords = 10
const maxHistoryEntries = 20000
const maxSnapshots = 10
const maxRuns = 30
const maxBackups = 10

const statusMissing = "الگو مفقود است"
const statusAmbiguous = "نام غیرمنحصربه\u200cفرد"
const statusModified = "پس از واردسازی تغییر کرده و محافظت می\u200cشود"
const statusEligible = "قابل بازگردانی"
const statusUnknown = "وضعیت ارزیابی\u200cنشده"
const labelRemoveAdded = "حذف الگوی اضافه\u200cشده"
const labelRestoreReplaced = "بازگردانی نسخه قبلی"

function _isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

function _parse(text) {
    try {
        return JSON.parse(String(text === undefined || text === null ? "" : text))
    } catch (e) {
        return undefined
    }
}

// The compact JSON text of a value with the members of every object sorted by key (UTF-16
// code units); arrays keep their order.
function canonicalJson(value) {
    if (Array.isArray(value))
        return "[" + value.map(function(v) { return v === undefined ? "null" : canonicalJson(v) }).join(",") + "]"
    if (_isObject(value)) {
        const keys = Object.keys(value).filter(function(k) { return value[k] !== undefined }).sort()
        return "{" + keys.map(function(k) { return JSON.stringify(k) + ":" + canonicalJson(value[k]) }).join(",") + "}"
    }
    const text = JSON.stringify(value)
    return text === undefined ? "null" : text
}

// The canonical form of a JSON text, or null when it is not JSON.
function canonicalOfText(text) {
    const value = _parse(text)
    return value === undefined ? null : canonicalJson(value)
}

function nameKey(name) {
    return String(name === undefined || name === null ? "" : name).trim().toLowerCase()
}

// The saved presets of a setting text: the array when it is one, otherwise none.
function parsePresets(text) {
    const value = _parse(text)
    return Array.isArray(value) ? value.filter(_isObject) : []
}

// A preset as saved: trimmed name, id texts, the four filters as booleans.
function normalizedPreset(preset) {
    const p = _isObject(preset) ? preset : {}
    const f = _isObject(p.filters) ? p.filters : {}
    const ids = Array.isArray(p.user_ids) ? p.user_ids.map(function(id) { return String(id) }) : []
    return {
        name: String(p.name === undefined || p.name === null ? "" : p.name).trim(),
        user_ids: ids,
        filters: { leave: f.leave !== false, kick: f.kick !== false, rejoin: f.rejoin !== false, other: f.other !== false }
    }
}

// The undo history of a setting text ({version 2, history}), newest first, at most ten.
function parseHistory(text) {
    const value = _parse(text)
    const list = _isObject(value) && Array.isArray(value.history) ? value.history.filter(_isObject) : []
    return list.slice(0, maxHistoryRecords)
}

function historyText(history) {
    return JSON.stringify({ version: 2, history: history })
}

function parseArray(text) {
    const value = _parse(text)
    return Array.isArray(value) ? value : []
}

function entryCount(history) {
    let n = 0
    for (let i = 0; i < history.length; ++i)
        n += Array.isArray(history[i].entries) ? history[i].entries.length : 0
    return n
}

// Newest ten records, then the oldest dropped while all of them hold more than 20000 entries.
function trimHistory(history) {
    const out = history.slice(0, maxHistoryRecords)
    while (out.length > 1 && entryCount(out) > maxHistoryEntries)
        out.pop()
    return out
}

// An older build kept the last import as a journal {version 1, entries}; it becomes one record.
function recordFromJournal(text, nowMs) {
    const value = _parse(text)
    if (!_isObject(value) || !Array.isArray(value.entries) || value.entries.length === 0)
        return null
    const entries = value.entries.filter(_isObject)
    if (entries.length === 0)
        return null
    let added = 0
    let replaced = 0
    for (let i = 0; i < entries.length; ++i) {
        if (entries[i].action === "restore_replaced")
            ++replaced
        else
            ++added
    }
    return { id: "import-" + nowMs + "-0", timestamp: new Date(nowMs).toISOString(), addedCount: added,
             replacedCount: replaced, entries: entries }
}

function _matches(presets, name) {
    const key = nameKey(name)
    const found = []
    for (let i = 0; i < presets.length; ++i)
        if (nameKey(presets[i].name) === key)
            found.push(i)
    return found
}

// Classifies each entry of a record against the saved presets.
function inspectRecord(record, presets) {
    const result = { eligible: 0, missing: 0, ambiguous: 0, modified: 0, rows: [] }
    const entries = _isObject(record) && Array.isArray(record.entries) ? record.entries : []
    for (let i = 0; i < entries.length; ++i) {
        const e = _isObject(entries[i]) ? entries[i] : {}
        const found = _matches(presets, e.name)
        let status
        let kind
        if (found.length === 0) {
            status = statusMissing
            kind = "missing"
        } else if (found.length > 1) {
            status = statusAmbiguous
            kind = "ambiguous"
        } else if (canonicalOfText(e.afterJson) !== canonicalJson(presets[found[0]])) {
            status = statusModified
            kind = "modified"
        } else {
            status = statusEligible
            kind = "eligible"
        }
        result[kind] += 1
        result.rows.push({ name: String(e.name === undefined ? "" : e.name), action: String(e.action || ""),
                           actionLabel: actionLabel(e.action), status: status, kind: kind, index: i })
    }
    return result
}

function actionLabel(action) {
    return action === "restore_replaced" ? labelRestoreReplaced : labelRemoveAdded
}

function _timeMs(text) {
    const t = Date.parse(String(text === undefined || text === null ? "" : text))
    return isFinite(t) ? t : NaN
}

// The report of the whole undo history: the summary and one row per record and entry.
function buildReport(history, presets, nowMs) {
    const summary = { records: 0, entries: 0, added: 0, replaced: 0, eligible: 0, missing: 0, ambiguous: 0,
                      modified: 0, uniquePresetNames: 0, averageEntries: 0, recentRecords: 0, recentEntries: 0 }
    const names = {}
    const records = []
    const recentFrom = nowMs - 30 * 86400 * 1000
    for (let i = 0; i < history.length; ++i) {
        const r = history[i]
        const entries = Array.isArray(r.entries) ? r.entries : []
        const inspected = inspectRecord(r, presets)
        summary.records += 1
        summary.entries += entries.length
        summary.added += Math.max(0, Number(r.addedCount) || 0)
        summary.replaced += Math.max(0, Number(r.replacedCount) || 0)
        summary.eligible += inspected.eligible
        summary.missing += inspected.missing
        summary.ambiguous += inspected.ambiguous
        summary.modified += inspected.modified
        const t = _timeMs(r.timestamp)
        if (isFinite(t) && t >= recentFrom && t <= nowMs + 86400 * 1000) {
            summary.recentRecords += 1
            summary.recentEntries += entries.length
        }
        const rows = []
        for (let j = 0; j < entries.length; ++j) {
            const e = _isObject(entries[j]) ? entries[j] : {}
            names[nameKey(e.name)] = true
            const row = inspected.rows[j]
            rows.push({ name: String(e.name === undefined ? "" : e.name), actionLabel: actionLabel(e.action),
                        status: row ? row.status : statusUnknown })
        }
        records.push({ id: String(r.id === undefined ? "" : r.id), timestamp: String(r.timestamp === undefined ? "" : r.timestamp),
                       addedCount: Math.max(0, Number(r.addedCount) || 0),
                       replacedCount: Math.max(0, Number(r.replacedCount) || 0), entries: rows })
    }
    summary.uniquePresetNames = Object.keys(names).length
    summary.averageEntries = summary.records > 0 ? Math.round(summary.entries * 10 / summary.records) / 10 : 0
    return { summary: summary, records: records }
}

// A compact snapshot of a generated report: its summary and the state of every entry.
function snapshotOf(report, timestamp) {
    const items = []
    for (let i = 0; i < report.records.length; ++i) {
        const r = report.records[i]
        for (let j = 0; j < r.entries.length; ++j)
            items.push({ recordId: r.id, name: r.entries[j].name, status: r.entries[j].status })
    }
    return { timestamp: String(timestamp), summary: report.summary, items: items }
}

function comparisonValid(snapshots, olderIndex, newerIndex) {
    const n = snapshots.length
    const o = Number(olderIndex)
    const w = Number(newerIndex)
    return Number.isInteger(o) && Number.isInteger(w) && o >= 0 && w >= 0 && o < n && w < n && o !== w
           && _isObject(snapshots[o]) && _isObject(snapshots[w])
}

// The changes between two snapshots as a report, or null when the pair does not compare.
function compareSnapshots(snapshots, olderIndex, newerIndex) {
    if (!comparisonValid(snapshots, olderIndex, newerIndex))
        return null
    const older = snapshots[olderIndex]
    const newer = snapshots[newerIndex]
    const key = function(item) { return String(item.recordId) + "\u0000" + String(item.name) }
    const before = {}
    const olderItems = Array.isArray(older.items) ? older.items : []
    const newerItems = Array.isArray(newer.items) ? newer.items : []
    for (let i = 0; i < olderItems.length; ++i)
        before[key(olderItems[i])] = olderItems[i]
    const seen = {}
    const changes = []
    for (let i = 0; i < newerItems.length; ++i) {
        const item = newerItems[i]
        const k = key(item)
        seen[k] = true
        const old = before[k]
        if (!old)
            changes.push({ name: item.name, label: "ورودی جدید", before: "—", after: String(item.status) })
        else if (String(old.status) !== String(item.status))
            changes.push({ name: item.name, label: "تغییر وضعیت", before: String(old.status), after: String(item.status) })
    }
    for (let i = 0; i < olderItems.length; ++i) {
        const item = olderItems[i]
        if (!seen[key(item)])
            changes.push({ name: item.name, label: "حذف از تاریخچه", before: String(item.status), after: "—" })
    }
    const records = []
    for (let i = 0; i < changes.length; ++i) {
        records.push({ id: "comparison-" + (i + 1), timestamp: String(newer.timestamp), addedCount: 0, replacedCount: 0,
                       entries: [{ name: String(changes[i].name), actionLabel: changes[i].label,
                                   status: "قبل: " + changes[i].before + " | بعد: " + changes[i].after }] })
    }
    const summary = { records: changes.length, entries: changes.length, added: 0, replaced: 0, eligible: 0, missing: 0,
                      ambiguous: 0, modified: 0, uniquePresetNames: 0, averageEntries: changes.length > 0 ? 1 : 0,
                      recentRecords: 0, recentEntries: 0 }
    return { summary: summary, records: records }
}

// What an import would do against the saved presets.
function planImport(saved, incoming) {
    const keys = {}
    for (let i = 0; i < saved.length; ++i)
        keys[nameKey(saved[i].name)] = true
    let additions = 0
    let conflicts = 0
    const seenNew = {}
    for (let i = 0; i < incoming.length; ++i) {
        const k = nameKey(incoming[i].name)
        if (keys[k])
            ++conflicts
        else if (!seenNew[k]) {
            seenNew[k] = true
            ++additions
        }
    }
    // What confirming would change, counted by the merge itself, so that the preview, the
    // result and the undo record agree: a same-name preset with the same content changes nothing.
    const trial = applyImport(saved, incoming, 0, 0)
    return { additions: additions, conflicts: conflicts, fits: saved.length + additions <= maxPresets,
             added: trial.added, replaced: trial.replaced, unchanged: incoming.length - trial.added - trial.replaced }
}

// Merges imported presets into the saved ones: new names appended, conflicts replaced in
// place; answers the new list and the undo record (null when nothing changed).
function applyImport(saved, incoming, nowMs, randomInt) {
    const presets = saved.slice()
    const entries = []
    let added = 0
    let replaced = 0
    for (let i = 0; i < incoming.length; ++i) {
        const preset = normalizedPreset(incoming[i])
        const found = _matches(presets, preset.name)
        const after = canonicalJson(preset)
        if (found.length > 0) {
            const old = presets[found[0]]
            if (canonicalJson(old) === after)
                continue
            entries.push({ action: "restore_replaced", name: preset.name, afterJson: after, beforeJson: canonicalJson(old) })
            presets[found[0]] = preset
            ++replaced
        } else {
            entries.push({ action: "remove_added", name: preset.name, afterJson: after })
            presets.push(preset)
            ++added
        }
    }
    const record = entries.length === 0 ? null
        : { id: "import-" + nowMs + "-" + randomInt, timestamp: new Date(nowMs).toISOString(),
            addedCount: added, replacedCount: replaced, entries: entries }
    return { presets: presets, record: record, added: added, replaced: replaced }
}

// Applies the restorable entries of a record: an added preset is deleted, a replaced one put
// back. Answers the new presets, the entries left over and how many were applied.
function applyUndo(record, presets) {
    const inspected = inspectRecord(record, presets)
    let list = presets.slice()
    const left = []
    let applied = 0
    const entries = Array.isArray(record.entries) ? record.entries : []
    for (let i = 0; i < entries.length; ++i) {
        const row = inspected.rows[i]
        if (!row || row.kind !== "eligible") {
            left.push(entries[i])
            continue
        }
        const found = _matches(list, entries[i].name)
        if (found.length !== 1) {
            left.push(entries[i])
            continue
        }
        if (entries[i].action === "restore_replaced") {
            const before = _parse(entries[i].beforeJson)
            if (!_isObject(before)) {
                left.push(entries[i])
                continue
            }
            list[found[0]] = before
        } else {
            list.splice(found[0], 1)
        }
        ++applied
    }
    return { presets: list, remaining: left, applied: applied }
}

// Sorts records newest first by their timestamp text; unparsable ones go last.
function sortedNewestFirst(records) {
    return records.slice().sort(function(a, b) {
        const ta = _timeMs(a.timestamp)
        const tb = _timeMs(b.timestamp)
        if (isNaN(ta) && isNaN(tb))
            return 0
        if (isNaN(ta))
            return 1
        if (isNaN(tb))
            return -1
        return tb - ta
    })
}

// Compares imported records with the stored history by id.
function planHistoryImport(stored, incoming) {
    const byId = {}
    for (let i = 0; i < stored.length; ++i)
        byId[String(stored[i].id)] = canonicalJson(stored[i])
    const fresh = []
    let duplicates = 0
    let conflicts = 0
    const taken = {}
    for (let i = 0; i < incoming.length; ++i) {
        const r = incoming[i]
        if (!_isObject(r))
            continue
        const id = String(r.id)
        if (byId[id] !== undefined) {
            if (byId[id] === canonicalJson(r))
                ++duplicates
            else
                ++conflicts
            continue
        }
        if (taken[id])
            continue
        taken[id] = true
        fresh.push(r)
    }
    const kept = sortedNewestFirst(fresh).slice(0, maxHistoryRecords)
    return { records: kept, duplicates: duplicates, conflicts: conflicts, record_count: kept.length,
             entry_count: entryCount(kept) }
}

function mergeHistory(stored, records) {
    return trimHistory(sortedNewestFirst(stored.concat(records)))
}

// The class of one membership change.
function eventClass(previous, current) {
    const p = String(previous || "").toLowerCase()
    const c = String(current || "").toLowerCase()
    if (c === "left")
        return "leave"
    if (c === "kicked")
        return "kick"
    if ((p === "left" || p === "kicked") && (c === "member" || c === "admin" || c === "creator"))
        return "rejoin"
    return "other"
}

// The events of the selected members in the switched-on classes, newest first, then by name.
function filteredEvents(events, selectedIds, filters) {
    const chosen = {}
    for (let i = 0; i < selectedIds.length; ++i)
        chosen[String(selectedIds[i])] = true
    const out = events.filter(function(e) {
        return String(e.user_id) !== "" && chosen[String(e.user_id)] && filters[eventClass(e.previous_status, e.current_status)] !== false
    })
    out.sort(function(a, b) {
        const d = Number(b.observed_at) - Number(a.observed_at)
        return d !== 0 ? d : String(a.display_name).localeCompare(String(b.display_name))
    })
    return out
}

function prependKept(list, item, keep) {
    return [item].concat(list).slice(0, keep)
}
