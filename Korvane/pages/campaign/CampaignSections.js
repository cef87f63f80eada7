.pragma library

// The page's sections: workspace, title and the panel scrolled to (empty: not scrolled).
const sections = {
    "overview":     { workspace: "dashboard",  title: "مرکز کنترل کمپین", target: "" },
    "campaignHome": { workspace: "campaign",   title: "مرکز کمپین", target: "campaignHomeSection" },
    "campaigns":    { workspace: "campaign",   title: "همه کمپین‌ها", target: "campaignsSection" },
    "create":       { workspace: "campaign",   title: "ساخت و زمان‌بندی", target: "createSection" },
    "templates":    { workspace: "campaign",   title: "قالب‌های پیام", target: "templatesSection" },
    "audienceHome": { workspace: "audience",   title: "مرکز مخاطبان", target: "audienceHomeSection" },
    "audience":     { workspace: "audience",   title: "مخاطبان و منابع", target: "audienceSection" },
    "connections":  { workspace: "audience",   title: "اتصالات ارسال", target: "connectionsSection" },
    "contacts":     { workspace: "audience",   title: "ثبت مخاطب", target: "contactsSection" },
    "list":         { workspace: "audience",   title: "فهرست مخاطبان", target: "listSection" },
    "calendar":     { workspace: "calendar",   title: "تقویم و زمان‌بندی", target: "calendarSection" },
    "analytics":    { workspace: "insights",   title: "تحلیل عملکرد", target: "analyticsSection" },
    "optimization": { workspace: "insights",   title: "هوش و بهینه‌سازی", target: "" },
    "comparison":   { workspace: "insights",   title: "مقایسه و تصمیم‌گیری", target: "" },
    "routing":      { workspace: "insights",   title: "هوش اتصالات", target: "" },
    "reports":      { workspace: "insights",   title: "گزارش ارسال", target: "reportsSection" },
    "queue":        { workspace: "monitoring", title: "صف ارسال", target: "" },
    "live":         { workspace: "monitoring", title: "مانیتور زنده", target: "" },
    "execution":    { workspace: "monitoring", title: "هوش اجرای کمپین", target: "" },
    "issues":       { workspace: "monitoring", title: "موارد نیازمند بررسی", target: "" },
    "safety":       { workspace: "safety",     title: "مرکز ایمنی", target: "" },
    "audit":        { workspace: "safety",     title: "تاریخچه و Audit", target: "" }
}

// The first section a workspace button opens.
const workspaceFirstSection = {
    "dashboard": "overview", "campaign": "campaigns", "calendar": "calendar",
    "audience": "audience", "insights": "analytics", "monitoring": "queue"
}

function entry(section) {
    const key = String(section)
    return sections.hasOwnProperty(key) ? sections[key] : null
}

function title(section) {
    const e = entry(section)
    return e ? e.title : "مدیریت کمپین"
}

function workspace(section) {
    const e = entry(section)
    return e ? e.workspace : "dashboard"
}

function scrollTarget(section) {
    const e = entry(section)
    return e ? e.target : ""
}

function firstSectionOf(name) {
    const key = String(name)
    return workspaceFirstSection.hasOwnProperty(key) ? workspaceFirstSection[key] : ""
}
