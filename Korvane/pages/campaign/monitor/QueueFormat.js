.pragma library
// Pure helpers of the send-queue monitor: the words of a row's status, the due time of an
// automatic retry and the range of the rows shown.

function _text(value) {
    return value === undefined || value === null ? "" : String(value)
}

// A date-time text as an instant, null when it does not read as one.
function parseInstant(value) {
    const text = _text(value).trim()
    if (text === "")
        return null
    const date = new Date(text)
    return isNaN(date.getTime()) ? null : date
}

// The words of a row's status; a retry reads as scheduled only while its due time lies ahead.
function statusText(status, retryAt, nowMs) {
    switch (_text(status)) {
    case "pending": return "در انتظار"
    case "sending": return "در حال ارسال"
    case "sent": return "موفق"
    case "failed": return "ناموفق"
    case "uncertain": return "نیازمند بررسی"
    case "unsubscribed":
    case "cancelled": return "لغو شده"
    case "retry": {
        const due = parseInstant(retryAt)
        return due !== null && due.getTime() > nowMs ? "تلاش مجدد زمان‌بندی‌شده" : "آماده تلاش مجدد"
    }
    default: return _text(status)
    }
}

// The last page index that exists for a count of rows.
function lastPage(rowCount, pageSize) {
    return Math.max(0, Math.ceil(rowCount / pageSize) - 1)
}

// "first تا last از count" in plain digits, "۰ مورد" for no row.
function rangeText(page, pageSize, rowCount) {
    if (rowCount <= 0)
        return "۰ مورد"
    return String(page * pageSize + 1) + " تا " + String(Math.min((page + 1) * pageSize, rowCount)) + " از " + String(rowCount)
}
