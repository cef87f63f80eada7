import QtQuick
import Korvane
import "CampaignFormat.js" as Format
import "CampaignSections.js" as Sections

// What the campaign page shows of itself to the panels it hosts, the lines of its frame and the
// wizard's sections and dialogs: the selected campaign and section, the campaign list, the
// audience figures and sources, the media of the campaign's message, its recurrence, the analytics
// and report lists with their reloads, the notice line, the requests for the page's dialogs and
// reloads, and the reading of numbers, statuses, dates, section names and picked files' paths.
// `CampaignPage`, which is one, keeps the rest of the page's state and its reloads.
Item {
    property var selectedCampaign: 0
    property string activeSection: "overview"
    property var campaignRows: []
    property var audienceStats: ({})
    // The selected campaign's runtime figures, as the page last read them.
    property var runtimeDashboard: ({})

    // ---- the media of the campaign's message, which the media chooser sets ----
    property string campaignMediaType: ""
    property string campaignMediaPath: ""
    property string campaignMediaCaption: ""

    // ---- the analytics and the reports: the date range and the lists ----
    property string analyticsFrom: ""
    property string analyticsTo: ""
    property var campaignAnalyticsRows: []
    // The selected campaign's figures by sending account and its undelivered messages.
    property var campaignAccountAnalyticsRows: []
    property var campaignIssueRows: []

    // ---- the personal accounts and the managed groups the audience is drawn from ----
    property var personalAccountRows: []
    property var managedGroupRows: []

    // ---- the delivery issue being resolved, the contact being deleted, the contact list's page ----
    property var selectedIssue: null
    property string issueResolution: ""
    property var selectedContact: null
    property int contactPage: 0

    // ---- the contact group the group editor shows: new while no group is being edited ----
    property int editingContactGroupId: 0
    property string contactGroupName: ""
    property string contactGroupDescription: ""
    property string contactGroupTags: ""
    property string contactGroupSaveError: ""

    // ---- the recurrence the schedule block edits ----
    property string recurrenceType: "once"
    property int recurrenceInterval: 1
    property var recurrenceDays: []

    // ---- the notice line ----
    property string notice: ""
    property color noticeColor: Theme.noticeInfo

    // The page's dialogs live in the hosted dialog set; the page asks for one by name
    // ("policyDialog", "deleteCampaignDialog", "editorReplacementDialog", "groupEditorDialog",
    // "permanentContactDeleteDialog", "deleteAllContactsDialog", "phoneContactsImportDialog",
    // "phoneImportPreviewDialog", "managedGroupDialog", "contactsImportDialog",
    // "emergencyStopDialog") and closes one the same way.
    signal dialogRequested(string name)
    signal dialogCloseRequested(string name)
    // The page reads its runtime figures or its campaign list again on these.
    signal runtimeDashboardReloadRequested()
    signal campaignRowsReloadRequested()
    // The page reloads what its visible section shows.
    signal reloadRequested()
    // The page saves the contact group of the editor's fields.
    signal contactGroupSaveRequested()
    property string lastRequestedDialog: ""

    function setNotice(text, color) {
        notice = text
        noticeColor = color
    }

    function openPageDialog(name) {
        lastRequestedDialog = name
        dialogRequested(name)
    }

    function closePageDialog(name) {
        dialogCloseRequested(name)
    }

    function campaignIndex(id) {
        const wanted = Number(id) || 0
        for (let i = 0; i < campaignRows.length; ++i)
            if ((Number(campaignRows[i].id) || 0) === wanted)
                return i
        return -1
    }

    // A list answer of the campaign manager as page data; an unreadable answer is an empty list
    // and a warning in the log.
    function parseList(text, context) {
        try {
            return toPlainJsArray(JSON.parse(String(text)), context)
        } catch (e) {
            console.warn("[Campaign]", context, "answer is unreadable:", String(e))
            return []
        }
    }

    // Reads the analytics of the date range; malformed dates are refused on the notice line.
    function refreshAnalytics() {
        const from = jalaliDateToIso(analyticsFrom)
        const to = jalaliDateToIso(analyticsTo)
        if (from === null || to === null) {
            setNotice("تاریخ‌ها را به شکل شمسی سال/ماه/روز وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲", Theme.noticeFailure)
            return false
        }
        campaignAnalyticsRows = parseList(Campaigns.campaignAnalyticsJson(from, to), "campaignAnalyticsJson")
        return true
    }

    function reloadAccountAnalytics() {
        const id = Number(selectedCampaign) || 0
        campaignAccountAnalyticsRows = id > 0
            ? toPlainJsArray(Campaigns.campaignAccountAnalytics(id), "campaignAccountAnalytics") : []
    }

    function reloadIssues() {
        const id = Number(selectedCampaign) || 0
        campaignIssueRows = id > 0
            ? toPlainJsArray(Campaigns.campaignDeliveryIssues(id), "campaignDeliveryIssues") : []
    }

    function selectedCampaignRow() {
        const at = campaignIndex(selectedCampaign)
        return at >= 0 ? campaignRows[at] : null
    }

    function selectedCampaignStatus() {
        const at = campaignIndex(selectedCampaign)
        return at >= 0 && campaignRows[at].status !== undefined ? String(campaignRows[at].status) : ""
    }

    function sectionTitle(section) { return Sections.title(section) }
    function faNumber(value) { return Format.faNumber(value) }
    function campaignStatusLabel(status) { return Format.statusLabel(status) }
    function campaignStatusColor(status) { return Theme[Format.statusColorRole(status)] }
    function toPlainJsArray(value, context) { return Format.toPlainJsArray(value, context) }
    function localPathFromUrl(value) { return Format.localPathFromUrl(value) }
    function jalaliDateToIso(value) { return Format.jalaliDateToIso(value, JalaliCalendar) }
    function jalaliDateToEndIso(value) { return Format.jalaliDateToEndIso(value, JalaliCalendar) }
    function jalaliDateTimeToIso(value) { return Format.jalaliDateTimeToIso(value, JalaliCalendar) }
    function jalaliDateForDisplay(value) { return Format.jalaliDateForDisplay(value, JalaliCalendar) }
    function recurrenceDaysCsv() { return recurrenceDays.join(",") }
    function toggleRecurrenceDay(day) { recurrenceDays = Format.toggledDays(recurrenceDays, day) }
}
