import QtQuick
import Korvane
import "CampaignFormat.js" as Format
import "CampaignSections.js" as Sections

// The campaign page's state, which its controllers, the panels it hosts, the lines of its frame
// and the wizard's sections and dialogs share: the workspace and section, the campaign list and
// the selected campaign, the editor's texts, the sending-policy form, the contacts, groups and
// phone imports, the audience figures and sources, the analytics and report lists, the notice
// line, and the reading of numbers, statuses, dates, section names and picked files' paths. What
// a part asks of the page (a reload, a wizard step, a save, a contact or group action) is a signal
// here that the page answers; where the part needs the answer, a function here asks and returns
// what the page answered. `CampaignPage`, which is one, keeps the reloads and the controllers.
Item {
    // ---- navigation and lifecycle ----
    property string workspace: "dashboard"
    property bool campaignPageCreated: false
    property bool campaignPageReady: false

    // ---- campaign data ----
    property int selectedComparisonCampaign: 0
    property var templateRows: []
    property var connectionRows: []
    property string campaignConnectionMode: "pool"
    property int campaignFrequencyCapDays: 0

    // ---- the campaign editor: its three text fields and the rest of its content ----
    property string campaignTitle: ""
    property string campaignSegment: "all"
    property string campaignBody: ""
    property int campaignWizardStep: 1
    property int campaignEditorCampaignId: 0
    property string campaignTemplateName: ""
    property string pendingEditorAction: ""
    property int pendingEditorCampaignId: 0
    property int pendingEditorWizardStep: 0
    property var campaignPreflightSnapshot: null
    property var campaignPreflightChecks: []
    property bool campaignPreflightReady: false
    property int approvalRecipientCount: 0
    property int approvedSnapshotCount: 0
    property string approvalMessage: ""

    // ---- the sending-policy editor: the account and the texts of its fields ----
    property int policyEditorAccountId: 0
    property var policyForm: ({
        daily: "60", campaign: "60", delay: "60", restAfter: "20", restDuration: "900",
        from: "00:00", to: "23:59", enabled: true, rateMax: "0", rateCooldown: "300",
        routeFailureCooldown: "3600"
    })

    // ---- contacts and contact groups ----
    property var contactRows: []
    property var contactGroupRows: []
    property int selectedContactGroupId: 0
    property int contactGroupFilterId: 0
    property string contactGroupSearch: ""
    property bool contactGroupListLoading: false
    property int contactGroupRequestSerial: 0
    property bool contactListLoading: false
    property int contactPageRequestSerial: 0
    property int contactTotal: 0
    property int allContactTotal: 0
    property var selectedContactIds: []
    property bool contactGroupAssignBusy: false
    property string contactAudienceMode: "all"
    property int pageSize: 50
    property bool bulkSelectionBusy: false
    property int bulkSelectionChanged: 0
    property string bulkSelectionStatus: ""
    // The contact list's filter text.
    property string contactFilter: ""

    // ---- audience sources and phone imports ----
    property int selectedAudienceAccountId: 0
    property string audienceSegment: "connected"
    property bool phoneContactsImportBusy: false
    property bool phoneContactsCanCancel: false
    property int phoneContactsImportTotal: 0
    property int phoneContactsImportProcessed: 0
    property int phoneContactsImportMatched: 0
    property int phoneContactsImportAdded: 0
    property int phoneContactsImportUpdated: 0
    property int phoneContactsImportDuplicates: 0
    property int phoneContactsImportUnmatched: 0
    property int phoneContactsImportFailed: 0
    property string phoneContactsImportStatus: ""
    property bool groupPhoneImportBusy: false
    property int groupPhoneImportTotal: 0
    property int groupPhoneImportProcessed: 0
    property int groupPhoneImportMatched: 0
    property int groupPhoneImportAdded: 0
    property int groupPhoneImportUpdated: 0
    property int groupPhoneImportDuplicates: 0
    property int groupPhoneImportUnmatched: 0
    property int groupPhoneImportRejected: 0
    property string groupPhoneImportStatus: ""
    property int groupPhoneImportAccountId: 0
    property int groupPhoneImportGroupId: 0
    property string pendingPhoneImportPath: ""
    property int pendingPhoneImportAccountId: 0
    property int pendingPhoneImportCampaignId: 0
    property bool pendingPhoneImportCampaignLocked: false
    property string pendingPhoneImportSegment: "phone-rubika"
    property var phoneImportPreview: ({})

    // ---- list filters ----
    property string templateSearch: ""
    property string campaignSearch: ""
    property string campaignListStatusFilter: "all"

    // ---- the selected campaign and section, the campaign list and the audience figures ----
    // The campaign's id (0: none); a number, since QML knows no 64-bit integer.
    property double selectedCampaign: 0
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
    // A guide that names one step of the wizard ("step 1 of 4: ...") and the step it names: it
    // leaves the line once the wizard is at another step. Any other notice put in its place is
    // kept as it is.
    property string _stepNotice: ""
    property int _stepNoticeStep: 0

    onCampaignWizardStepChanged: {
        if (_stepNotice !== "" && notice === _stepNotice && campaignWizardStep !== _stepNoticeStep)
            notice = ""
        if (notice !== _stepNotice) {
            _stepNotice = ""
            _stepNoticeStep = 0
        }
    }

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
    // The page reads the contact groups or the contact list's page again, or brings the view to
    // the active section.
    signal contactGroupsReloadRequested()
    signal contactPageReloadRequested()
    signal scrollRequested()
    // The page reloads what the store changed, after the pause that collapses a burst of changes,
    // and searches the contact groups again after the pause that follows typing.
    signal dataRefreshRequested()
    signal contactGroupSearchRequested()

    // ---- what the parts ask of the campaign editor ----
    signal wizardStartRequested()
    signal wizardStepRequested(int step)
    signal basicsSaveRequested()
    signal campaignOpenRequested(int campaignId)
    signal editorReplacementContinueRequested()
    signal workspaceRequested(string name)
    signal policyEditRequested(int accountId)
    // Asked by checkReadiness() and savePolicyForm(), which return the page's answer.
    signal preflightRequested(bool showNotice)
    signal policySaveRequested()
    property bool preflightPassed: false
    property bool policySaved: false

    // ---- what the parts ask of the contact book ----
    signal campaignContactToggleRequested(var row)
    signal campaignContactsSelectRequested(bool select)
    signal checkedContactsAssignRequested()
    signal checkedContactsRemoveRequested()
    signal currentResultsSelectRequested()
    signal currentResultsAddRequested()
    signal allContactsAddRequested()
    signal contactGroupNewRequested()
    signal contactGroupEditRequested(var row)
    signal contactGroupActivateRequested(var row)
    signal contactGroupDeactivateRequested(var row)
    signal contactGroupDeleteRequested(var row)

    // ---- what the parts ask of the audience sources and the phone imports ----
    signal connectedAudienceImportRequested()
    signal importedSourceActivateRequested(string source, string segment, int accountId)
    signal phoneImportCancelRequested()
    signal phoneContactsProgressResetRequested()
    signal phoneImportPopupSyncRequested()
    property string lastRequestedDialog: ""

    function setNotice(text, color) {
        notice = text
        noticeColor = color
    }

    // A notice that guides through one step of the wizard.
    function setStepNotice(text, color, step) {
        setNotice(text, color)
        _stepNotice = text
        _stepNoticeStep = step
    }

    function openPageDialog(name) {
        lastRequestedDialog = name
        dialogRequested(name)
    }

    function closePageDialog(name) {
        dialogCloseRequested(name)
    }

    // Runs the readiness check of the selected campaign on the page; true when it may be approved.
    function checkReadiness(showNotice) {
        preflightPassed = false
        preflightRequested(showNotice)
        return preflightPassed
    }

    // Saves the policy form on the page; false when it was refused (the notice says why).
    function savePolicyForm() {
        policySaved = false
        policySaveRequested()
        return policySaved
    }

    function campaignIndex(id) {
        const wanted = Number(id) || 0
        for (let i = 0; i < campaignRows.length; ++i)
            if ((Number(campaignRows[i].id) || 0) === wanted)
                return i
        return -1
    }

    // Reads the analytics of the date range; malformed dates are refused on the notice line.
    function refreshAnalytics() {
        const from = jalaliDateToIso(analyticsFrom)
        const to = jalaliDateToIso(analyticsTo)
        if (from === null || to === null) {
            setNotice("تاریخ‌ها را به شکل شمسی سال/ماه/روز وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲", Theme.noticeFailure)
            return false
        }
        campaignAnalyticsRows = Campaigns.campaignAnalytics(from, to)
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

    // ---- the campaign list ----
    function campaignCount(status) {
        let n = 0
        for (let i = 0; i < campaignRows.length; ++i)
            if (String(campaignRows[i].status) === String(status))
                ++n
        return n
    }

    function canDeleteCampaignRow(row) {
        return !!row && (row.delete_allowed === true || row.delete_allowed === 1)
    }

    function openDeleteCampaignDialog(idValue) {
        const id = Number(idValue) || 0
        if (id <= 0) {
            setNotice("کمپین معتبری برای حذف انتخاب نشده است.", Theme.dangerText)
            return
        }
        selectedCampaign = id
        openPageDialog("deleteCampaignDialog")
    }

    function filteredCampaignRows() {
        const query = String(campaignSearch).trim().toLowerCase()
        const filter = campaignListStatusFilter === "" ? "all" : campaignListStatusFilter
        return campaignRows.filter(function(row) {
            const matches = query === ""
                || String(row.title || "").toLowerCase().indexOf(query) >= 0
                || String(row.id).indexOf(query) >= 0
                || campaignStatusLabel(row.status).toLowerCase().indexOf(query) >= 0
            return matches && (filter === "all" || String(row.status) === filter)
        })
    }

    function filteredTemplateRows() {
        const query = String(templateSearch).trim().toLowerCase()
        if (query === "")
            return templateRows
        return templateRows.filter(function(row) {
            return String(row.name || "").toLowerCase().indexOf(query) >= 0
                || String(row.body || "").toLowerCase().indexOf(query) >= 0
        })
    }

    function livePreviewMessage() {
        const body = String(campaignBody).trim()
        if (body === "")
            return "متن پیام را وارد کنید تا پیش‌نمایش شخصی‌سازی‌شده نمایش داده شود."
        return body.split("{{name}}").join("مخاطب نمونه").split("{name}").join("مخاطب نمونه")
    }

    // ---- the contacts ticked on the list's page ----
    function isContactChecked(idValue) {
        const id = Number(idValue) || 0
        return id > 0 && selectedContactIds.indexOf(id) >= 0
    }

    function toggleContactChecked(idValue) {
        const id = Number(idValue) || 0
        if (id <= 0)
            return
        const list = selectedContactIds.slice()
        const at = list.indexOf(id)
        if (at >= 0)
            list.splice(at, 1)
        else
            list.push(id)
        selectedContactIds = list
    }

    function clearContactChecked() { selectedContactIds = [] }
    function visibleContactRows() { return contactRows }

    function deleteContactPermanently(row) {
        selectedContact = row
        openPageDialog("permanentContactDeleteDialog")
    }

    function deleteAllContacts() { openPageDialog("deleteAllContactsDialog") }

    // ---- the phone imports' progress, from 0 to 1 ----
    function progressValue(processed, total) {
        if (total <= 0)
            return 0
        return Math.max(0, Math.min(1, processed / total))
    }
    function phoneContactsProgressValue() { return progressValue(phoneContactsImportProcessed, phoneContactsImportTotal) }
    function groupPhoneProgressValue() { return progressValue(groupPhoneImportProcessed, groupPhoneImportTotal) }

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
