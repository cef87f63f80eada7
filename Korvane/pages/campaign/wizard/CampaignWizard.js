.pragma library
.import "../../../utils/PersianDigits.js" as PersianDigits
.import "../../../utils/AccountErrors.js" as AccountErrors
.import "../../../utils/ApiErrors.js" as ApiErrors
.import "../../../utils/PersianText.js" as PersianText

// Pure rules of the wizard, the reports and the campaign dialogs: what they show and decide
// from the page state, kept apart from the documents so that they can be tested alone.

function fa(value) {
    return PersianDigits.toPersianDigits(value)
}

function num(value) {
    const n = Number(value)
    return isFinite(n) ? n : 0
}

// Columns of a responsive grid: the first threshold the width reaches, counted from the widest.
// thresholds is a list of [minimumWidth, columns] pairs, widest first.
function columnsFor(width, thresholds) {
    for (let i = 0; i < thresholds.length; ++i) {
        if (width >= thresholds[i][0])
            return thresholds[i][1]
    }
    return 1
}

// The media types of the wizard's type list, in the list's order; index 0 is text only.
const mediaTypes = ["", "Image", "Video", "Music", "Voice", "Gif", "File"]
const mediaTypeLabels = ["بدون رسانه", "تصویر", "ویدئو", "موسیقی", "صوت", "GIF", "فایل"]

function mediaTypeIndex(type) {
    const index = mediaTypes.indexOf(String(type === undefined || type === null ? "" : type))
    return index < 0 ? 0 : index
}

// The media type a chosen file suggests. A voice note cannot be told from music by its name,
// so "Voice" is never guessed: the operator picks it in the type list.
function mediaTypeForPath(path) {
    const lower = String(path || "").toLowerCase()
    const ends = function(list) {
        for (let i = 0; i < list.length; ++i) {
            if (lower.endsWith(list[i]))
                return true
        }
        return false
    }
    if (lower.endsWith(".gif"))
        return "Gif"
    if (ends([".jpg", ".jpeg", ".png", ".webp"]))
        return "Image"
    if (ends([".mp4", ".mov", ".mkv", ".webm"]))
        return "Video"
    if (ends([".mp3", ".wav", ".ogg", ".m4a"]))
        return "Music"
    return "File"
}

// A percentage rounded to two decimals in Persian digits; the decimal point stays a full stop.
function rateText(rate) {
    return fa(num(rate).toFixed(2))
}

// The uncertain count of a runtime dashboard: 0 before any dashboard is loaded (no queue),
// NaN when the queue lacks the key, as the dashboard's failure answers do.
function uncertainCount(dashboard) {
    if (!dashboard || dashboard.queue === undefined || dashboard.queue === null)
        return 0
    if (dashboard.queue.uncertain === undefined || dashboard.queue.uncertain === null)
        return NaN
    return Number(dashboard.queue.uncertain)
}

// The review's first line for a campaign status and its dashboard.
function reviewStatusText(status, dashboard, statusLabel) {
    if (status === "draft")
        return "بازبینی نهایی: ابتدا کمپین را تأیید کنید؛ پس از ثبت تأیید، دکمه شروع کمپین فعال می\u200Cشود."
    if (uncertainCount(dashboard) > 0)
        return "نتیجه نامشخص وجود دارد؛ ابتدا از گزارش ارسال وضعیت این موارد را تعیین کنید."
    if (status === "approved" || status === "paused")
        return "کمپین آماده اجراست؛ می\u200Cتوانید ارسال را همین حالا شروع کنید یا برای آن زمان\u200Cبندی ثبت کنید."
    return "وضعیت فعلی کمپین: " + statusLabel
}

// The start and resume button: only while no campaign is being run, for an approved or paused
// campaign, and only once every uncertain outcome is settled (an unreadable count keeps it off).
function startEnabled(storeRunning, status, dashboard) {
    return !storeRunning && (status === "approved" || status === "paused")
        && uncertainCount(dashboard) === 0
}

// The one-line delivery report of a campaign; a status the queue never had counts 0.
function reportNotice(report) {
    const r = report || {}
    return "ارسال موفق: " + fa(num(r.sent)) + " | ناموفق: " + fa(num(r.failed))
        + " | در انتظار: " + fa(num(r.pending)) + " | لغو اشتراک: " + fa(num(r.unsubscribed))
        + " | مخاطبان لغو اشتراک: " + fa(num(r.unsubscribed_contacts)) + " | نامشخص: " + fa(num(r.uncertain))
        + " | لغو ارسال با توقف: " + fa(num(r.cancelled)) + " | ردشده: " + fa(num(r.skipped))
}

// The three paragraphs of the deletion confirmation for a campaign row (null when missing).
function deleteCampaignText(row, statusLabel) {
    const title = row ? (String(row.title || "") !== "" ? String(row.title) : "بدون عنوان") : "کمپین انتخاب\u200Cشده"
    const status = row ? statusLabel : "-"
    return "کمپین «" + title + "» با وضعیت «" + status + "» به\u200Cصورت دائمی حذف می\u200Cشود.\n\n"
        + "مخاطبان انتخاب\u200Cشده، صف ارسال، تلاش\u200Cهای ارسال، تنظیمات اتصال و سوابق عملیاتی وابسته به این کمپین حذف خواهند شد. این عملیات قابل بازگشت نیست.\n\n"
        + "اگر کمپین در حال اجرا، متوقف موقت یا زمان\u200Cبندی\u200Cشده باشد، ابتدا باید اجرای آن را متوقف یا زمان\u200Cبندی را لغو کنید."
}

function contactDeleteText(contact) {
    const last = "این عملیات قابل بازگشت نیست."
    if (!contact)
        return last
    const or = function(value, fallback) {
        const text = value === undefined || value === null ? "" : String(value)
        return text !== "" ? text : fallback
    }
    return "این مخاطب برای همیشه از فهرست کمپین و سوابق وابسته حذف می\u200Cشود.\n\n"
        + "نام: " + or(contact.name, "بدون نام") + "\n"
        + "شماره: " + or(contact.phone, "-") + "\n"
        + "شناسه: " + or(contact.chat_id, "-") + "\n\n" + last
}

// The notice after a managed-group import and the optional selection for the campaign.
// activation is null when no selection was attempted; campaignSelected tells why.
function managedGroupNotice(imported, activation, campaignSelected) {
    if (activation && !activation.ok) {
        return {
            text: "درون\u200Cریزی انجام شد، اما فعال\u200Cسازی برای کمپین کامل نشد: "
                + (activation.error ? String(activation.error) : "خطای نامشخص"),
            color: "#D97706"
        }
    }
    let text = "درون\u200Cریزی انجام شد؛ افزوده: " + fa(num(imported.added)) + "، به\u200Cروزرسانی: " + fa(num(imported.updated))
    if (activation)
        text += "، انتخاب\u200Cشده برای کمپین: " + fa(num(activation.changed))
    else if (campaignSelected)
        text += "، کمپین تأییدشده تغییر نکرد"
    return { text: text, color: "#15803D" }
}

// "نتایج a تا b از n" of a contact page.
function contactRange(page, pageSize, total) {
    const t = num(total)
    const first = t === 0 ? 0 : num(page) * num(pageSize) + 1
    const last = Math.min((num(page) + 1) * num(pageSize), t)
    return "نتایج " + fa(first) + " تا " + fa(last) + " از " + fa(t)
}

// A group's entry in the group choosers: its name and member count, read right to left also
// when the name is in Latin letters.
function groupEntry(group) {
    const name = group && String(group.name || "") !== "" ? String(group.name) : "گروه"
    return PersianText.rtlLine([name, fa(num(group ? group.total : 0))], " • ")
}

// The entries of the viewed-group chooser: every group, after the entry for all of them.
function groupViewEntries(groups) {
    const entries = ["همه گروه\u200Cها"]
    for (let i = 0; i < (groups ? groups.length : 0); ++i)
        entries.push(groupEntry(groups[i]))
    return entries
}

function indexOfId(rows, id) {
    const wanted = num(id)
    for (let i = 0; i < (rows ? rows.length : 0); ++i) {
        if (num(rows[i].id) === wanted)
            return i
    }
    return -1
}

// The display modes of the contact list, in the order of its mode chooser.
const contactModes = ["all", "selected", "unselected", "suppressed", "available"]
const contactModeLabels = ["همه مخاطبان", "انتخاب\u200Cشده", "انتخاب\u200Cنشده", "مسدودشده", "قابل استفاده"]

function contactModeIndex(mode) {
    const index = contactModes.indexOf(String(mode))
    return index < 0 ? 0 : index
}

// The checked set after the page check box was set (checked) or cleared for the page's rows;
// ticks of other pages stay.
function pageTicks(current, rows, checked) {
    const ids = (current || []).slice()
    for (let i = 0; i < (rows ? rows.length : 0); ++i) {
        const id = num(rows[i].id)
        const at = ids.indexOf(id)
        if (checked && id > 0 && at < 0)
            ids.push(id)
        else if (!checked && at >= 0)
            ids.splice(at, 1)
    }
    return ids
}

function allTicked(current, rows) {
    if (!rows || rows.length === 0)
        return false
    for (let i = 0; i < rows.length; ++i) {
        if ((current || []).indexOf(num(rows[i].id)) < 0)
            return false
    }
    return true
}

// A recorded error as it stands; one in the service's Latin words is kept left to right inside
// the Persian line, so that its quotes and words are not reordered.
function isolatedError(error) {
    const text = error === undefined || error === null ? "" : String(error)
    return text === "" || /[\u0600-\u06FF]/.test(text) ? text : "\u2066" + text + "\u2069"
}

// What a delivery issue's error says, in Persian, below the error as it was recorded (the
// service's or the library's own words, kept for support); empty when the error is Persian
// already or there is none.
function issueReason(error) {
    const text = error === undefined || error === null ? "" : String(error).trim()
    if (text === "" || /[\u0600-\u06FF]/.test(text))
        return ""
    const upper = text.toUpperCase()
    // The answers after which a retry gives the row to another connection that can reach it.
    if (["INVALID_INPUT", "INVALID INPUT", "ROUTE", "COULD NOT RESOLVE"].some(w => upper.indexOf(w) >= 0)) {
        const unresolved = AccountErrors.failureText("", text, "")
        return (/[\u0600-\u06FF]/.test(unresolved) ? unresolved + " " : "")
               + "این اتصال به این گیرنده راه نداشت؛ «تلاش مجدد همه ناموفق\u200cها» آن را با اتصال دیگری از این کمپین که به او راه دارد امتحان می\u200cکند."
    }
    if (["FLOOD", "TOO_MANY", "TOOREQUESTS", "RATE_LIMIT", "RATE LIMIT"].some(w => upper.indexOf(w) >= 0))
        return "سرویس ارسال این اتصال را به\u200cخاطر تعداد زیاد درخواست\u200cها موقتاً نپذیرفت."
    const api = ApiErrors.apiErrorText(text)
    if (api !== text && /[\u0600-\u06FF]/.test(api))
        return api
    const personal = AccountErrors.failureText("", text, "")
    if (/[\u0600-\u06FF]/.test(personal))
        return personal
    return "سرویس این ارسال را نپذیرفت؛ متن خطای سرویس در خط بالا برای پشتیبانی آمده است."
}
