.pragma library
.import "../../../utils/PersianDigits.js" as PersianDigits
// Pure helpers of the campaign monitors: numbers, percentages, durations, status words and the
// titles of audit actions, as the live monitor and its panels write them.

// A value as a number: 0 for anything missing, empty, false or not a number.
function n(value) {
    if (value === undefined || value === null || value === "" || value === false)
        return 0
    const number = Number(value)
    return isFinite(number) ? number : 0
}

// The value's text, every ASCII digit replaced by its Persian digit; no grouping.
function fa(value) {
    return PersianDigits.toPersianDigits(value)
}

// A send speed per minute exactly as the dashboard gives it, in its shortest decimal form and
// Persian digits; unlike a percentage it is not rounded.
function speed(value) {
    return fa(n(value))
}

// One decimal at most, halves upward, followed by "%".
function pct(value) {
    return fa(Math.round(n(value) * 10) / 10) + "%"
}

// The number under a key of one object of the dashboard, 0 when the object or the key is missing.
function objectValue(container, key) {
    if (!container || typeof container !== "object")
        return 0
    return n(container[key])
}

function listOf(value) {
    return Array.isArray(value) ? value : []
}

// A duration as Persian words; "متوقف" for a paused or stopped campaign whatever the time.
function fmtEta(seconds, campaignStatus) {
    if (campaignStatus === "paused" || campaignStatus === "stopped")
        return "متوقف"
    const s = Math.max(0, Math.floor(n(seconds) + 0.5))
    if (s === 0)
        return "—"
    const h = Math.floor(s / 3600)
    const m = Math.floor((s % 3600) / 60)
    if (h > 0)
        return fa(h) + " ساعت و " + fa(m) + " دقیقه"
    if (m > 0)
        return fa(m) + " دقیقه"
    return fa(s % 60) + " ثانیه"
}

const statusLabels = {
    running: "در حال ارسال",
    paused: "متوقف موقت",
    approved: "تأییدشده",
    scheduled: "زمان‌بندی‌شده",
    completed: "تکمیل‌شده",
    completed_with_failures: "تکمیل‌شده با خطا",
    stopped: "متوقف"
}

function statusLabel(status) {
    const key = status === undefined || status === null ? "" : String(status)
    return statusLabels.hasOwnProperty(key) ? statusLabels[key] : "آماده"
}

// The palette member that colours a status: "green", "orange", "cyan", "red", "successText" or
// "warningText"; the monitor maps it onto its colours.
function statusColorKey(status) {
    switch (status === undefined || status === null ? "" : String(status)) {
    case "running": return "green"
    case "paused": return "orange"
    case "completed": return "successText"
    case "completed_with_failures": return "warningText"
    case "stopped": return "red"
    default: return "cyan"
    }
}

const eventTitles = {
    campaign_created: "کمپین ساخته شد",
    campaign_approved: "تأیید نهایی کمپین",
    campaign_started: "ارسال شروع شد",
    campaign_paused: "کمپین موقتاً متوقف شد",
    campaign_recovered_after_interruption: "بازیابی پس از بسته‌شدن ناگهانی برنامه",
    campaign_resumed: "کمپین ادامه پیدا کرد",
    campaign_emergency_stopped: "توقف اضطراری کمپین",
    campaign_cloned: "کمپین کپی شد",
    campaign_draft_deleted: "پیش‌نویس حذف شد",
    campaign_delivery_options_updated: "تنظیمات ارسال به‌روزرسانی شد",
    campaign_scheduled: "کمپین زمان‌بندی شد",
    campaign_schedule_cancelled: "زمان‌بندی کمپین لغو شد",
    scheduled_campaign_started: "کمپین زمان‌بندی‌شده شروع شد",
    scheduled_campaign_not_started: "کمپین زمان‌بندی‌شده اجرا نشد",
    delivery_failed: "ارسال ناموفق",
    delivery_uncertain: "نتیجه ارسال نامشخص",
    personal_delivery_uncertain: "ارسال حساب شخصی نامشخص",
    personal_delivery_failed: "ارسال حساب شخصی ناموفق",
    personal_message_sent: "پیام حساب شخصی ارسال شد",
    message_sent: "پیام ارسال شد",
    media_sent: "رسانه ارسال شد",
    media_failed: "ارسال رسانه ناموفق",
    campaign_draft_updated: "پیش‌نویس به‌روزرسانی شد",
    campaign_deleted_permanently: "کمپین برای همیشه حذف شد",
    campaign_connection_enabled: "اتصال کمپین فعال شد",
    campaign_connection_disabled: "اتصال کمپین غیرفعال شد",
    campaign_settled: "ارسال‌های کمپین تسویه شد",
    campaign_safety_auto_paused: "توقف خودکار به دلیل ایمنی",
    campaign_safety_manual_pause: "توقف دستی از مرکز ایمنی",
    campaign_recurrence_finished: "تکرار کمپین به پایان رسید",
    campaign_recurrence_next_scheduled: "اجرای بعدی تکرار زمان‌بندی شد",
    campaign_recurring_cancelled: "تکرار کمپین لغو شد",
    campaign_recurring_scheduled: "تکرار کمپین زمان‌بندی شد",
    scheduled_campaign_started_manually: "کمپین زمان‌بندی‌شده دستی شروع شد",
    scheduled_campaign_waiting: "کمپین زمان‌بندی‌شده در انتظار است",
    audience_source_activated: "منبع مخاطبان فعال شد",
    connected_personal_audience_imported: "مخاطبان حساب شخصی وارد شدند",
    managed_group_audience_imported: "مخاطبان گروه وارد شدند",
    contact_created: "مخاطب ساخته شد",
    contact_updated: "مخاطب به‌روزرسانی شد",
    template_created: "قالب ساخته شد",
    template_updated: "قالب به‌روزرسانی شد",
    template_deleted: "قالب حذف شد",
    delivery_attempt_started: "تلاش ارسال آغاز شد",
    delivery_retry_queued: "ارسال دوباره در صف قرار گرفت",
    delivery_retry_scheduled: "ارسال دوباره زمان‌بندی شد",
    delivery_route_fallback: "ارسال از مسیر جایگزین",
    delivery_unknown: "نتیجه ارسال نامعلوم",
    media_retry_scheduled: "ارسال دوباره رسانه زمان‌بندی شد",
    personal_delivery_retry_scheduled: "ارسال دوباره حساب شخصی زمان‌بندی شد",
    personal_request_correlated: "درخواست حساب شخصی با ارسال تطبیق داده شد",
    operator_confirmed_delivered: "تحویل با تأیید اپراتور",
    operator_confirmed_not_delivered: "عدم تحویل با تأیید اپراتور",
    frequency_cap_skipped: "رد به دلیل سقف دفعات ارسال",
    recipient_skipped_frequency_cap: "گیرنده به دلیل سقف دفعات رد شد",
    recipient_skipped_not_in_audience: "گیرنده در مخاطبان کمپین نیست",
    recipient_suppressed: "گیرنده از ارسال کنار گذاشته شد",
    recipient_route_unavailable: "مسیری برای گیرنده در دسترس نیست",
    recipient_rejected: "گیرنده رد شد",
    unsubscribe_incoming_message: "لغو عضویت با پیام دریافتی"
}

// The Persian title of an audit action; an action of parallel lanes or a repeated confirmation
// has the title of its plain form. An action with no title of its own is named in general
// words, never by its stored key.
function eventTitle(action) {
    const key = action === undefined || action === null ? "" : String(action)
    if (key === "")
        return "رویداد کمپین"
    const plain = key.replace(/_(concurrent|idempotent)$/, "")
    if (eventTitles.hasOwnProperty(plain))
        return eventTitles[plain]
    return /^[a-z0-9_]+$/.test(key) ? "رویداد کمپین" : key
}

const eventDetails = {
    operator_pause: "توقف به دستور اپراتور",
    resume_from_persisted_paused_state: "ادامه از وضعیت توقف ذخیره‌شده",
    connection_mode: "حالت اتصال",
    requires_start: "گیرنده باید ربات را شروع کند",
    sql_error: "خطای پایگاه داده",
    rubika_bot_api: "ربات Bot API",
    "<snapshot>": "گفت‌وگوی ثبت‌شده در صف"
}

// The detail of an audit entry as the operator reads it: a stored key in Persian, free text
// (an error, a reason) as it is, and a bare key with no Persian form left out.
function eventDetail(detail) {
    const text = detail === undefined || detail === null ? "" : String(detail).trim()
    if (eventDetails.hasOwnProperty(text))
        return eventDetails[text]
    return /^[a-z0-9]+(_[a-z0-9]+)+$/.test(text) ? "" : text.replace("<snapshot>", eventDetails["<snapshot>"])
}

// The answer that the dashboard's reader could not give: a failed or partial read, as opposed to
// the board of a campaign, the empty board before the first read and "no campaign is running".
function dashboardReadFailed(dashboard) {
    if (!dashboard || typeof dashboard !== "object" || dashboard.ok !== false)
        return false
    const message = dashboard.message === undefined || dashboard.message === null ? "" : String(dashboard.message)
    return message !== "" && message !== "کمپین فعالی وجود ندارد"
}

// Columns of a grid by its width: the first threshold of [[minimumWidth, columns], ...] that the
// width reaches, else `fallback`.
function columnsFor(width, thresholds, fallback) {
    for (let i = 0; i < thresholds.length; ++i) {
        if (width >= thresholds[i][0])
            return thresholds[i][1]
    }
    return fallback
}

// An insight answer that the manager could not read, as opposed to its refusals of an id that
// names no campaign: its figures are unknown, not zero.
function insightReadFailed(snapshot) {
    if (!snapshot || typeof snapshot !== "object" || snapshot.ok !== false)
        return false
    const error = snapshot.error === undefined || snapshot.error === null ? "" : String(snapshot.error)
    return error !== "کمپین پیدا نشد." && error !== "شناسه کمپین نامعتبر است."
}

// The index of the first row whose `id`, as a number, is `id`; -1 for an id of 0 or below or
// one that no row has.
function rowIndexOfId(rows, id) {
    const wanted = Number(id) || 0
    if (wanted <= 0 || !Array.isArray(rows))
        return -1
    for (let i = 0; i < rows.length; ++i) {
        if (Number(rows[i].id) === wanted)
            return i
    }
    return -1
}
