.pragma library
// Pure helpers of the scheduler calendar: the displayed month's moves, where its first day
// stands in a week that begins on Saturday, and the words of a recurrence.

// The month `delta` months away from (year, month), as [year, month].
function shiftMonth(year, month, delta) {
    let y = year
    let m = month + delta
    while (m > 12) {
        m -= 12
        y += 1
    }
    while (m < 1) {
        m += 12
        y -= 1
    }
    return [y, m]
}

// The cell of the first day in a week beginning on Saturday (0) and ending on Friday (6), from
// the day's Gregorian [year, month, day]; 0 when the date is missing.
function firstDayOffset(gregorian) {
    if (!gregorian || gregorian.length < 3)
        return 0
    const weekday = new Date(Date.UTC(Number(gregorian[0]), Number(gregorian[1]) - 1, Number(gregorian[2]))).getUTCDay()
    return (weekday + 1) % 7
}

// The day of the month in cell `index` (0 to 41), which may lie outside the month.
function dayNumber(index, offset) {
    return index - offset + 1
}

// The instant of a stored start time in whole seconds, or null when it does not read as one.
function startSeconds(value) {
    const text = value === undefined || value === null ? "" : String(value).trim()
    if (text === "")
        return null
    const ms = new Date(text).getTime()
    return isNaN(ms) ? null : Math.floor(ms / 1000)
}

// The recurrence of a campaign row in words; `digits` writes a number for the operator.
function recurrenceLabel(row, digits) {
    const r = row || {}
    if (!(Number(r.recurrence_enabled) || 0))
        return "یکباره"
    const interval = Number(r.recurrence_interval) || 1
    const words = { daily: ["روزانه", " روز"], weekly: ["هفتگی", " هفته"], monthly: ["ماهانه", " ماه"] }
    const type = String(r.recurrence_type || "")
    if (!words.hasOwnProperty(type))
        return "تکرارشونده"
    return interval === 1 ? words[type][0] : "هر " + digits(interval) + words[type][1]
}
