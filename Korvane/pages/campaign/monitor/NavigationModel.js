.pragma library
// The campaign page's workspaces and the sections each of them offers.

// [key, title, icon, description, home section], in display order.
const workspaces = [
    ["dashboard", "نمای کلی", "campaign_center", "وضعیت کلی و دسترسی سریع", "overview"],
    ["campaign", "کمپین‌ها", "campaign_send", "ساخت، زمان‌بندی و مدیریت ارسال", "campaignHome"],
    ["calendar", "تقویم", "emoji_calendar", "زمان‌بندی و اجرای کمپین‌ها", "calendar"],
    ["audience", "مخاطبان", "campaign_audience", "منابع، فهرست‌ها و اتصالات", "audienceHome"],
    ["insights", "گزارش‌ها", "campaign_analytics", "تحلیل عملکرد و رسیدگی", "analytics"],
    ["monitoring", "مانیتورینگ", "campaign_send", "صف ارسال، خطاها و نتایج نامشخص", "queue"],
    ["safety", "ایمنی", "auth_shield", "کنترل ریسک، توقف خودکار و Audit", "safety"]
]

const sections = {
    campaign: [
        ["campaignHome", "مرکز کمپین", "campaign_center"],
        ["campaigns", "همه کمپین‌ها", "campaign_send"],
        ["create", "ساخت کمپین", "action_add"],
        ["templates", "قالب‌های پیام", "emoji_document"]
    ],
    audience: [
        ["audienceHome", "مرکز مخاطبان", "campaign_audience"],
        ["audience", "منابع مخاطب", "campaign_audience"],
        ["list", "فهرست مخاطبان", "emoji_group"],
        ["connections", "اتصالات ارسال", "emoji_link"],
        ["contacts", "افزودن مخاطب", "action_add"]
    ],
    insights: [
        ["analytics", "تحلیل عملکرد", "campaign_analytics"],
        ["optimization", "هوش و بهینه‌سازی", "campaign_analytics"],
        ["comparison", "مقایسه و تصمیم‌گیری", "campaign_analytics"],
        ["routing", "هوش اتصالات", "campaign_analytics"],
        ["reports", "گزارش ارسال", "emoji_clipboard"]
    ],
    monitoring: [
        ["queue", "صف ارسال", "campaign_send"],
        ["live", "مانیتور زنده", "campaign_analytics"],
        ["execution", "هوش اجرا", "campaign_analytics"],
        ["issues", "موارد نیازمند بررسی", "emoji_warn"]
    ],
    safety: [
        ["safety", "مرکز ایمنی", "auth_shield"],
        ["audit", "تاریخچه و Audit", "emoji_clipboard"]
    ]
}

// The [section, label, icon] rows of a workspace; none for the dashboard, the calendar and any
// other key.
function submenu(workspace) {
    return sections.hasOwnProperty(workspace) ? sections[workspace] : []
}

// Whether a campaign in `status` has reached workflow stage 0 (draft), 1 (approval and schedule)
// or 2 (run and outcome).
function stageReached(stage, status) {
    const text = status === undefined || status === null ? "" : String(status)
    const run = ["running", "paused", "stopped", "completed", "completed_with_failures"]
    if (stage === 0)
        return text !== ""
    if (stage === 1)
        return text === "approved" || text === "scheduled" || run.indexOf(text) >= 0
    return run.indexOf(text) >= 0
}
