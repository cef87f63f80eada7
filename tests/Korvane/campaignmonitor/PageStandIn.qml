import QtQuick
import Korvane

// The part of the campaign page that its hosted components use: the selection, the section, the
// notice and the page's formatting functions, with the page's own words and colours.
QtObject {
    id: page

    property string activeSection: "overview"
    property int selectedCampaign: 0
    property var campaignRows: []
    property string notice: ""
    property color noticeColor: "#2563EB"

    function faNumber(value) {
        return String(value).replace(/[0-9]/g, function (d) { return "۰۱۲۳۴۵۶۷۸۹".charAt(Number(d)) })
    }
    function campaignStatusLabel(status) {
        const labels = { draft: "پیش‌نویس", approved: "تأییدشده", scheduled: "زمان‌بندی‌شده", running: "در حال ارسال",
                         paused: "متوقف موقت", stopped: "متوقف", completed: "تکمیل‌شده",
                         completed_with_failures: "تکمیل‌شده با خطا" }
        return labels.hasOwnProperty(status) ? labels[status] : (status === "" ? "نامشخص" : status)
    }
    function campaignStatusColor(status) {
        if (status === "running" || status === "approved" || status === "scheduled")
            return Theme.primary
        if (status === "paused" || status === "completed_with_failures")
            return Theme.warningText
        if (status === "stopped")
            return Theme.dangerText
        if (status === "completed")
            return Theme.successText
        return Theme.textSecondary
    }
    function sectionTitle(section) {
        const titles = { overview: "مرکز کنترل کمپین", list: "فهرست مخاطبان", queue: "صف ارسال", calendar: "تقویم و زمان‌بندی" }
        return titles.hasOwnProperty(section) ? titles[section] : "مدیریت کمپین"
    }
    function selectedCampaignStatus() {
        for (let i = 0; i < campaignRows.length; ++i) {
            if (Number(campaignRows[i].id) === Number(selectedCampaign))
                return String(campaignRows[i].status || "")
        }
        return ""
    }
    function toPlainJsArray(value, context) {
        if (value === undefined || value === null)
            return []
        const copy = JSON.parse(JSON.stringify(value))
        return Array.isArray(copy) ? copy : []
    }
}
