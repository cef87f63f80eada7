import QtQuick
import QtQuick.Layouts
import Korvane

// The campaign page object as the wizard, report and dialog components receive it, reduced to
// the state and functions they use, with the components mounted the way the page mounts them.
// The selection, the notice and the formatting are the page's own state object's.
CampaignPageState {
    id: page

    width: 1100
    height: 900

    activeSection: "create"
    workspace: "campaign"
    campaignPageReady: true
    property int progressResets: 0
    property int popupSyncs: 0
    property int policySaves: 0
    property int groupSaves: 0
    property int refreshCount: 0
    property int continuedEditorActions: 0

    property alias createSection: createSection
    property alias analyticsSection: analyticsSection
    property alias reportsSection: reportsSection
    property alias pageDialogs: pageDialogs
    // The page's own side of the phone imports, which its dialogs start the work through.
    readonly property CampaignAudienceController audienceSources: CampaignAudienceController { page: page }
    readonly property var lifecycleDialogs: pageDialogs.lifecycle
    readonly property var deliveryDialogs: pageDialogs.delivery
    readonly property var csvDialogs: pageDialogs.files
    readonly property var phoneDialogs: pageDialogs.phone
    readonly property var campaignMediaDialog: pageDialogs.campaignMediaDialog
    readonly property var managedGroupDialog: pageDialogs.managedGroupDialog
    readonly property var policyDialog: pageDialogs.policyDialog
    readonly property var groupEditorDialog: pageDialogs.groupEditorDialog
    property alias listSection: listSection
    property alias calendarSection: calendarSection
    property alias monitorSection: monitorSection
    property int dataRefreshes: 0

    onReloadRequested: refresh()
    onContactGroupSaveRequested: saveContactGroup()
    // The parts' asks, answered as the page answers them.
    onContactGroupsReloadRequested: refreshContactGroups()
    onContactPageReloadRequested: refreshContactPage()
    onDataRefreshRequested: scheduleDataRefresh()
    onContactGroupSearchRequested: scheduleContactGroupSearch()
    onWizardStepRequested: function(step) { goCampaignWizardStep(step) }
    onBasicsSaveRequested: saveCampaignBasics()
    onCampaignOpenRequested: function(campaignId) { openCampaignFromDashboard(campaignId) }
    onEditorReplacementContinueRequested: continueEditorReplacement()
    onWorkspaceRequested: function(name) { setWorkspace(name) }
    onPreflightRequested: function(showNotice) { preflightPassed = runCampaignPreflight(showNotice) }
    onPolicySaveRequested: policySaved = saveConnectionPolicy()
    onCampaignContactToggleRequested: function(row) { toggleCampaignContact(row) }
    onCheckedContactsAssignRequested: assignCheckedContactsToGroup()
    onPhoneContactsProgressResetRequested: resetPhoneContactsImportProgress()
    onPhoneImportPopupSyncRequested: syncPhoneContactsProgressPopup()

    function scheduleDataRefresh() { ++dataRefreshes; campaignDataRefreshTimer.restart() }
    function scheduleContactGroupSearch() { contactGroupSearchTimer.restart() }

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
                    && page.contactFilter.trim() === "")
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
        Campaigns.requestContactsPageAdvanced(contactFilter.trim(), mode, contactPage * pageSize, pageSize,
                                              Number(selectedCampaign), contactPageRequestSerial)
    }

    function refreshContactGroups() {
        ++contactGroupRequestSerial
        contactGroupListLoading = true
        Campaigns.requestContactGroupsPage(contactGroupSearch, Number(selectedCampaign), contactGroupRequestSerial)
    }

    function toggleCampaignContact(row) {
        const result = Campaigns.setCampaignContactEnabled(Number(selectedCampaign), Number(row.id), !(Number(row.campaign_enabled) > 0))
        if (!result.ok) { notice = result.error; noticeColor = Theme.dangerText }
        refresh()
    }
    function assignCheckedContactsToGroup() {
        Campaigns.addContactsToGroup(selectedContactGroupId, selectedContactIds)
        selectedContactIds = []
        refresh()
    }
    function resetPhoneContactsImportProgress() { ++progressResets; audienceSources.resetContactsProgress() }
    function resetGroupPhoneImportProgress() { ++progressResets; audienceSources.resetGroupProgress() }
    function syncPhoneContactsProgressPopup() { ++popupSyncs }
    function saveConnectionPolicy() { ++policySaves; return true }
    function saveContactGroup() { ++groupSaves }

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

    function _loadEditor(details) {
        campaignTitle = details.title || ""
        campaignSegment = details.segment || "all"
        campaignBody = details.body || ""
        campaignTemplateName = details.template_name || ""
        campaignMediaType = details.media_type || ""
        campaignMediaPath = details.media_path || ""
        campaignMediaCaption = details.media_caption || ""
        campaignEditorCampaignId = Number(details.id)
    }

    function saveCampaignBasics() {
        const title = campaignTitle.trim()
        if (title === "")
            return
        if (Number(selectedCampaign) > 0) {
            Campaigns.updateCampaignDraftRich(Number(selectedCampaign), title, campaignBody,
                                              campaignSegment, campaignTemplateName,
                                              campaignMediaType, campaignMediaPath, campaignMediaCaption)
        } else {
            const id = Number(Campaigns.createCampaign(title, "", campaignSegment, campaignTemplateName))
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

            CampaignCreateSection { id: createSection; controller: page }
            CampaignAnalyticsSection { id: analyticsSection; controller: page }
            CampaignReportsSection { id: reportsSection; controller: page }
            CampaignListActions { controller: page }
            CampaignContactListSection { id: listSection; controller: page; audience: page.audienceSources }
            CampaignCalendarSection { id: calendarSection; controller: page }
            CampaignMonitorSection {
                id: monitorSection
                controller: page
                visible: page.activeSection === "queue" || page.activeSection === "live" || page.activeSection === "issues"
            }
        }
    }

    CampaignPageDialogs { id: pageDialogs; controller: page; audience: page.audienceSources }
}
