import QtQuick
import QtQuick.Layouts
import Korvane

// The campaign page object as the wizard, report and dialog components receive it, reduced to
// the state and functions they use, with the components mounted the way the page mounts them.
Item {
    id: page

    width: 1100
    height: 900

    property var selectedCampaign: 0
    property string activeSection: "create"
    property string workspace: "campaign"
    property bool campaignPageReady: true
    property var campaignRows: []
    property var campaignAnalyticsRows: []
    property var campaignIssueRows: []
    property var campaignAccountAnalyticsRows: []
    property var runtimeDashboard: ({})
    property var templateRows: []
    property int campaignWizardStep: 1
    property int campaignEditorCampaignId: 0
    property string campaignTemplateName: ""
    property string campaignMediaType: ""
    property string campaignMediaPath: ""
    property string campaignMediaCaption: ""
    property string pendingEditorAction: ""
    property int pendingEditorCampaignId: 0
    property int pendingEditorWizardStep: 0
    property var campaignPreflightSnapshot: null
    property var campaignPreflightChecks: []
    property bool campaignPreflightReady: false
    property int approvalRecipientCount: 0
    property int approvedSnapshotCount: 0
    property string approvalMessage: ""
    property string recurrenceType: "once"
    property int recurrenceInterval: 1
    property var recurrenceDays: []
    property var selectedIssue: null
    property string issueResolution: ""
    property var selectedContact: null
    property int contactPage: 0
    property string notice: ""
    property color noticeColor: "#2563EB"
    property var contactRows: []
    property var contactGroupRows: []
    property int selectedContactGroupId: 0
    property int contactGroupFilterId: 0
    property int editingContactGroupId: 0
    property string contactGroupSearch: ""
    property bool contactGroupListLoading: false
    property int contactGroupRequestSerial: 0
    property bool contactListLoading: false
    property int contactPageRequestSerial: 0
    property string contactGroupSaveError: ""
    property int contactTotal: 0
    property int allContactTotal: 0
    property var selectedContactIds: []
    property bool contactGroupAssignBusy: false
    property string contactAudienceMode: "all"
    property int pageSize: 50
    property bool bulkSelectionBusy: false
    property string bulkSelectionStatus: ""
    property var audienceStats: ({})
    property var personalAccountRows: []
    property var managedGroupRows: []
    property int selectedAudienceAccountId: 0
    property string pendingPhoneImportPath: ""
    property int pendingPhoneImportAccountId: 0
    property int pendingPhoneImportCampaignId: 0
    property bool pendingPhoneImportCampaignLocked: false
    property string pendingPhoneImportSegment: "phone-rubika"
    property var phoneImportPreview: ({})
    property bool phoneContactsImportBusy: false
    property bool phoneContactsCanCancel: false
    property string phoneContactsImportStatus: ""
    property bool groupPhoneImportBusy: false
    property int groupPhoneImportAccountId: 0
    property int groupPhoneImportGroupId: 0
    property string groupPhoneImportStatus: ""
    property int progressResets: 0
    property int popupSyncs: 0
    property int policySaves: 0
    property int groupSaves: 0
    property int refreshCount: 0
    property int continuedEditorActions: 0

    property alias createSection: createSection
    property alias analyticsSection: analyticsSection
    property alias reportsSection: reportsSection
    property alias noticeStrip: noticeStrip
    property alias lifecycleDialogs: lifecycleDialogs
    property alias deliveryDialogs: deliveryDialogs
    property alias csvDialogs: csvDialogs
    property alias campaignMediaDialog: campaignMediaDialog
    property alias campaignDataRefreshTimer: campaignDataRefreshTimer
    property alias contactGroupSearchTimer: contactGroupSearchTimer
    property alias listSection: listSection
    property alias phoneDialogs: phoneDialogs
    property alias managedGroupDialog: managedGroupDialog
    property alias policyDialog: policyDialog
    property alias groupEditorDialog: groupEditorDialog
    property alias audienceSegmentField: audienceSegmentField
    property alias calendarHost: calendarHost
    property alias monitorHost: monitorHost
    property Component schedulerComponent: null
    property Component monitorComponent: null

    Timer {
        id: campaignDataRefreshTimer
        interval: 350
        onTriggered: page.refreshCampaignRows()
    }

    Timer {
        id: contactGroupSearchTimer
        interval: 250
        onTriggered: page.refreshContactGroups()
    }

    Connections {
        target: Campaigns
        function onContactsPageAdvancedFinished(requestId, json) {
            if (requestId !== page.contactPageRequestSerial)
                return
            page.contactListLoading = false
            const answer = JSON.parse(json)
            page.contactRows = answer.ok ? answer.rows : []
            page.contactTotal = answer.ok ? answer.total : 0
            page.contactPage = answer.ok ? Math.floor(Number(answer.offset) / page.pageSize) : 0
            if (answer.ok && page.contactAudienceMode === "all" && page.contactGroupFilterId === 0
                    && page.listSection.contactFilter.text.trim() === "")
                page.allContactTotal = answer.total
        }
        function onContactGroupsPageFinished(requestId, json) {
            if (requestId !== page.contactGroupRequestSerial)
                return
            page.contactGroupListLoading = false
            const answer = JSON.parse(json)
            page.contactGroupRows = answer.ok ? answer.rows : []
        }
    }

    function refreshContactPage() {
        ++contactPageRequestSerial
        contactListLoading = true
        const mode = contactGroupFilterId > 0 ? "group:" + contactGroupFilterId + "|" + contactAudienceMode : contactAudienceMode
        Campaigns.requestContactsPageAdvanced(listSection.contactFilter.text.trim(), mode, contactPage * pageSize, pageSize,
                                              Number(selectedCampaign), contactPageRequestSerial)
    }

    function refreshContactGroups() {
        ++contactGroupRequestSerial
        contactGroupListLoading = true
        Campaigns.requestContactGroupsPage(contactGroupSearch, Number(selectedCampaign), contactGroupRequestSerial)
    }

    function visibleContactRows() { return contactRows }
    function isContactChecked(id) { return selectedContactIds.indexOf(Number(id)) >= 0 }
    function toggleContactChecked(id) {
        const ids = selectedContactIds.slice()
        const at = ids.indexOf(Number(id))
        if (at >= 0) ids.splice(at, 1); else ids.push(Number(id))
        selectedContactIds = ids
    }
    function clearContactChecked() { selectedContactIds = [] }
    function toggleCampaignContact(row) {
        const result = Campaigns.setCampaignContactEnabled(Number(selectedCampaign), Number(row.id), !(Number(row.campaign_enabled) > 0))
        if (!result.ok) { notice = result.error; noticeColor = Theme.dangerText }
        refresh()
    }
    function deleteContactPermanently(row) {
        selectedContact = row
        deliveryDialogs.permanentContactDeleteDialog.open()
    }
    function deleteAllContacts() { deliveryDialogs.deleteAllContactsDialog.open() }
    function assignCheckedContactsToGroup() {
        Campaigns.addContactsToGroup(selectedContactGroupId, selectedContactIds)
        selectedContactIds = []
        refresh()
    }
    function resetPhoneContactsImportProgress() { ++progressResets; phoneContactsImportStatus = "" }
    function resetGroupPhoneImportProgress() { ++progressResets; groupPhoneImportStatus = "" }
    function syncPhoneContactsProgressPopup() { ++popupSyncs }
    function saveConnectionPolicy() { ++policySaves }
    function saveContactGroup() { ++groupSaves }

    function faNumber(value) {
        return String(value).replace(/[0-9]/g, function(d) { return String.fromCharCode(0x06F0 + Number(d)) })
    }

    function latinDigits(value) {
        return String(value === undefined || value === null ? "" : value).replace(/[\u06F0-\u06F9\u0660-\u0669]/g, function(d) {
            const code = d.charCodeAt(0)
            return String(code >= 0x06F0 ? code - 0x06F0 : code - 0x0660)
        })
    }

    function campaignStatusLabel(status) {
        const labels = { draft: "پیش\u200Cنویس", approved: "تأییدشده", scheduled: "زمان\u200Cبندی\u200Cشده",
            running: "در حال ارسال", paused: "متوقف موقت", stopped: "متوقف", completed: "تکمیل\u200Cشده",
            completed_with_failures: "تکمیل\u200Cشده با خطا" }
        const text = String(status === undefined || status === null ? "" : status)
        return labels[text] !== undefined ? labels[text] : (text === "" ? "نامشخص" : text)
    }

    function campaignStatusColor(status) {
        switch (String(status)) {
        case "approved": case "scheduled": case "running": return Theme.primary
        case "paused": case "completed_with_failures": return Theme.warningText
        case "stopped": return Theme.dangerText
        case "completed": return Theme.successText
        default: return Theme.textSecondary
        }
    }

    function toPlainJsArray(value, context) {
        const copy = JSON.parse(JSON.stringify(value === undefined || value === null ? [] : value))
        return Array.isArray(copy) ? copy : []
    }

    function _jalaliParts(value, withTime) {
        const text = latinDigits(value).trim().replace(/-/g, "/")
        const form = withTime ? /^(\d{4})\/(\d{1,2})\/(\d{1,2})[ T](\d{1,2}):(\d{2})$/ : /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/
        const m = text.match(form)
        if (!m)
            return null
        const y = Number(m[1]), mo = Number(m[2]), d = Number(m[3])
        if (y < 1200 || mo < 1 || mo > 12 || d < 1 || d > calendarHelper.daysInJalaliMonth(y, mo))
            return null
        const h = withTime ? Number(m[4]) : 0, mi = withTime ? Number(m[5]) : 0
        if (h > 23 || mi > 59)
            return null
        return { y: y, m: mo, d: d, h: h, mi: mi }
    }

    function jalaliDateToIso(value) {
        if (latinDigits(value).trim() === "")
            return ""
        const p = _jalaliParts(value, false)
        if (!p)
            return null
        const g = calendarHelper.jalaliToGregorian(p.y, p.m, p.d)
        if (!g || g.length !== 3)
            return null
        const pad = function(n) { return (n < 10 ? "0" : "") + n }
        return g[0] + "-" + pad(g[1]) + "-" + pad(g[2])
    }

    function jalaliDateTimeToIso(value) {
        const p = _jalaliParts(value, true)
        if (!p)
            return ""
        const seconds = Number(calendarHelper.toUnixTimestamp(p.y, p.m, p.d, p.h, p.mi))
        return seconds > 0 ? new Date(seconds * 1000).toISOString() : ""
    }

    function jalaliDateToEndIso(value) {
        const p = _jalaliParts(value, false)
        if (!p)
            return ""
        const seconds = Number(calendarHelper.toUnixTimestamp(p.y, p.m, p.d, 23, 59))
        return seconds > 0 ? new Date(seconds * 1000).toISOString() : ""
    }

    function jalaliDateForDisplay(value) {
        const text = String(value === undefined || value === null ? "" : value).trim()
        if (text === "")
            return "-"
        const ms = Date.parse(text)
        return isNaN(ms) ? faNumber(text) : faNumber(calendarHelper.formatJalali(Math.floor(ms / 1000)))
    }

    function localPathFromUrl(value) {
        let text = value === undefined || value === null ? "" : String(value)
        if (!text.startsWith("file://"))
            return text
        text = text.substring(7)
        try { text = decodeURIComponent(text) } catch (e) {}
        if (text.startsWith("/") && text.charAt(2) === ":")
            text = text.substring(1)
        return text
    }

    function recurrenceDaysCsv() {
        return recurrenceDays.join(",")
    }

    function toggleRecurrenceDay(day) {
        const days = recurrenceDays.slice()
        const at = days.indexOf(day)
        if (at >= 0)
            days.splice(at, 1)
        else
            days.push(day)
        days.sort(function(a, b) { return a - b })
        recurrenceDays = days
    }

    function campaignIndex(id) {
        for (let i = 0; i < campaignRows.length; ++i) {
            if (Number(campaignRows[i].id) === Number(id))
                return i
        }
        return -1
    }

    function selectedCampaignRow() {
        const index = campaignIndex(selectedCampaign)
        return index >= 0 ? campaignRows[index] : null
    }

    function selectedCampaignStatus() {
        const row = selectedCampaignRow()
        return row ? String(row.status) : ""
    }

    function canDeleteCampaignRow(row) {
        return row !== null && row !== undefined && (row.delete_allowed === true || row.delete_allowed === 1)
    }

    function refreshCampaignRows() {
        campaignRows = JSON.parse(Campaigns.campaignsJson())
        return true
    }

    function refreshRuntimeDashboard() {
        try {
            runtimeDashboard = JSON.parse(Campaigns.runtimeDashboardJson(Number(selectedCampaign)))
        } catch (e) {
            runtimeDashboard = { ok: false, message: "خطا در دریافت وضعیت زنده کمپین" }
        }
    }

    function refresh() {
        ++refreshCount
        if (activeSection === "create") {
            campaignPreflightChecks = []
            campaignPreflightReady = false
        }
        refreshCampaignRows()
        if (activeSection === "list") {
            refreshContactGroups()
            refreshContactPage()
        }
        if (activeSection === "reports") {
            reloadAccountAnalytics()
            reloadIssues()
        }
        return true
    }

    function refreshAnalytics() {
        const from = jalaliDateToIso(analyticsSection.analyticsFrom.text)
        const to = jalaliDateToIso(analyticsSection.analyticsTo.text)
        if (from === null || to === null) {
            notice = "تاریخ\u200Cها را به شکل شمسی سال/ماه/روز وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲"
            noticeColor = "#DC2626"
            return false
        }
        campaignAnalyticsRows = JSON.parse(Campaigns.campaignAnalyticsJson(from, to))
        return true
    }

    function reloadAccountAnalytics() {
        campaignAccountAnalyticsRows = Number(selectedCampaign) > 0
                ? toPlainJsArray(Campaigns.campaignAccountAnalytics(Number(selectedCampaign)), "campaignAccountAnalytics") : []
    }

    function reloadIssues() {
        campaignIssueRows = Number(selectedCampaign) > 0
                ? toPlainJsArray(Campaigns.campaignDeliveryIssues(Number(selectedCampaign)), "campaignDeliveryIssues") : []
    }

    function runCampaignPreflight(showNotice) {
        campaignPreflightSnapshot = null
        if (Number(selectedCampaign) <= 0)
            return false
        const report = Campaigns.campaignPreflight(Number(selectedCampaign))
        if (!report || !report.ok) {
            campaignPreflightChecks = []
            campaignPreflightReady = false
            notice = report && report.error ? report.error : "بررسی آمادگی کمپین ناموفق بود."
            noticeColor = Theme.dangerText
            return false
        }
        campaignPreflightSnapshot = report
        campaignPreflightChecks = toPlainJsArray(report.checks, "campaignPreflight")
        campaignPreflightReady = report.ready === true
        return campaignPreflightReady
    }

    function livePreviewMessage() {
        const body = createSection.campaignBody.text.trim()
        if (body === "")
            return "متن پیام را وارد کنید تا پیش\u200Cنمایش شخصی\u200Cسازی\u200Cشده نمایش داده شود."
        return body.split("{{name}}").join("مخاطب نمونه").split("{name}").join("مخاطب نمونه")
    }

    function _loadEditor(details) {
        createSection.campaignTitle.text = details.title || ""
        createSection.campaignSegment.text = details.segment || "all"
        createSection.campaignBody.text = details.body || ""
        campaignTemplateName = details.template_name || ""
        campaignMediaType = details.media_type || ""
        campaignMediaPath = details.media_path || ""
        campaignMediaCaption = details.media_caption || ""
        campaignEditorCampaignId = Number(details.id)
    }

    function saveCampaignBasics() {
        const title = createSection.campaignTitle.text.trim()
        if (title === "")
            return
        if (Number(selectedCampaign) > 0) {
            Campaigns.updateCampaignDraftRich(Number(selectedCampaign), title, createSection.campaignBody.text,
                                              createSection.campaignSegment.text, campaignTemplateName,
                                              campaignMediaType, campaignMediaPath, campaignMediaCaption)
        } else {
            const id = Number(Campaigns.createCampaign(title, "", createSection.campaignSegment.text, campaignTemplateName))
            if (id <= 0)
                return
            selectedCampaign = id
            campaignEditorCampaignId = id
        }
        campaignWizardStep = 2
        refresh()
        activeSection = "audience"
    }

    function goCampaignWizardStep(step, discardChanges) {
        if (step === 2) {
            campaignWizardStep = 2
            activeSection = "audience"
            return true
        }
        if (step === 3) {
            const details = Campaigns.campaignDetails(Number(selectedCampaign))
            if (!details.ok)
                return false
            _loadEditor(details)
            campaignWizardStep = 3
            activeSection = "create"
            return true
        }
        return false
    }

    function openCampaignFromDashboard(id, discardChanges) {
        selectedCampaign = Number(id)
        refresh()
        const details = Campaigns.campaignDetails(Number(id))
        if (!details.ok)
            return
        _loadEditor(details)
        campaignWizardStep = details.status === "draft" && Number(details.approved) === 0 ? 3 : 4
        activeSection = "create"
    }

    function continueEditorReplacement() {
        ++continuedEditorActions
        pendingEditorAction = ""
        pendingEditorCampaignId = 0
        pendingEditorWizardStep = 0
    }

    function openDeleteCampaignDialog(id) {
        selectedCampaign = Number(id)
        lifecycleDialogs.deleteCampaignDialog.open()
    }

    function setWorkspace(name) {
        workspace = name
        if (name === "campaign")
            activeSection = "campaigns"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight

        ColumnLayout {
            id: column
            width: page.width
            spacing: 8

            CampaignNoticeStrip { id: noticeStrip; page: page }
            CampaignCreateSection {
                id: createSection
                page: page
                mediaDialog: campaignMediaDialog
                approvalDialog: lifecycleDialogs.approvalDialog
                startCampaignDialog: lifecycleDialogs.startCampaignDialog
            }
            CampaignAnalyticsSection {
                id: analyticsSection
                page: page
                reportsExportDialog: csvDialogs.campaignReportsExportDialog
            }
            CampaignReportsSection {
                id: reportsSection
                page: page
                issueResolutionDialog: deliveryDialogs.issueResolutionDialog
            }
            ContactListToolbar {
                page: page
                contactsImportDialog: csvDialogs.contactsImportDialog
                contactsExportDialog: csvDialogs.contactsExportDialog
                suppressionExportDialog: csvDialogs.suppressionExportDialog
            }
            ContactListSection {
                id: listSection
                page: page
                groupPhoneImportDialog: phoneDialogs.groupPhoneImportDialog
                phoneContactsImportDialog: phoneDialogs.phoneContactsImportDialog
                contactsImportDialog: csvDialogs.contactsImportDialog
            }
            CampaignCalendarHost {
                id: calendarHost
                page: page
                schedulerComponent: page.schedulerComponent
            }
            CampaignMonitorHost {
                id: monitorHost
                page: page
                monitorComponent: page.monitorComponent
            }
            AppTextField {
                id: audienceSegmentField
                visible: false
                text: "connected"
            }
        }
    }

    CampaignLifecycleDialogs { id: lifecycleDialogs; page: page }
    DeliveryAndContactDialogs { id: deliveryDialogs; page: page }
    CsvFileDialogs {
        id: csvDialogs
        page: page
        analyticsFromField: analyticsSection.analyticsFrom
        analyticsToField: analyticsSection.analyticsTo
    }
    CampaignMediaDialog { id: campaignMediaDialog; page: page }
    PhoneImportDialogs { id: phoneDialogs; page: page; segmentField: audienceSegmentField }
    ManagedGroupDialog { id: managedGroupDialog; page: page }
    ConnectionPolicyDialog { id: policyDialog; page: page }
    ContactGroupEditorDialog { id: groupEditorDialog; page: page }
}
