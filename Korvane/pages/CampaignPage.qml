// Tab 14 is one page object, `CampaignPage`, with 22 sections in 7 workspaces. The page keeps the
// state, the reloads and the formatting (`CampaignFormat.js`: Persian digits, Jalali dates, status
// labels and colours); the editor, audience and contacts controllers and the sections are files of
// `pages/campaign/`. The wizard, its review, approval and scheduling, the analytics and reports
// sections, the contact list with its groups and selections, and the page's dialogs are in
// `pages/campaign/wizard/`; the navigation, context bar, scheduler calendar, live and send-queue
// monitors with their line and donut charts, and the safety, execution, optimisation, comparison,
// routing and audit panels are in `pages/campaign/monitor/`. Each of those is hosted by the page
// and made on the first visit of its section. A change signal of the campaign manager restarts a
// 350 ms timer whose expiry reloads only the visible section; paged contact answers older than the
// page's newest request are dropped. Every outcome goes to the page's notice line. A read that
// fails shows as an error, never as zeros, an idle scheduler or "no campaign". The live monitor's
// status follows the dashboard's status of its campaign (read anew on each pause, stop and
// refresh), and its warning names the accounts that rows wait for.
//
// Testing: `tst_campaignpage`, `tst_campaignwizard` and `tst_campaignmonitor` run the page and its
// parts on the real campaign manager and account registry over a real database file (Tehran time
// for the calendar and date cases). `tst_sections.qml` shows every section and every workspace, on
// an empty store and with a scheduled campaign, with frames drawn after each switch. The
// scheduler's three counter tiles are made once and only their values follow a reload: a Repeater
// whose model was rebuilt on each reload destroyed and made the tiles again inside their grid
// layout, and Qt 6.4's grid then crashed on its next polish.

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "campaign/CampaignFormat.js" as Format
import "campaign/CampaignSections.js" as Sections

// The campaign centre: one page object whose state, `CampaignPageState`, every section, dialog,
// controller and hosted panel reads and writes (hosted components get it as `controller`); what
// they ask of the page comes as the state's signals, which the page answers below. It reaches
// the back end only through Campaigns, Accounts and JalaliCalendar, and reports every outcome on
// its own notice line instead of toasts.
CampaignPageState {
    id: root
    objectName: "campaignPage"

    implicitWidth: 900
    implicitHeight: 640
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true


    // Emitted after each light reload the store's change signals caused.
    signal visibleDataReloaded()
    // The campaign the wizard held when the window last closed on it (0: a new one): a page made
    // on the wizard opens that campaign again, while it exists.
    property int reopenedWizardCampaign: 0

    readonly property CampaignEditorController editor: CampaignEditorController { page: root }
    readonly property CampaignContactsController contacts: CampaignContactsController { page: root }
    readonly property CampaignAudienceController audienceSources: CampaignAudienceController { page: root }

    // ---- sections and workspaces ----
    function workspaceForSection(section) { return Sections.workspace(section) }

    function setWorkspace(name) {
        workspace = name
        const first = Sections.firstSectionOf(name)
        if (first === "")
            return
        activeSection = first
        if (name === "campaign")
            refresh()
    }

    function sectionItemFor(section) {
        const targets = {
            campaignHomeSection: campaignHomeSection, campaignsSection: campaignsSection,
            createSection: createSection, templatesSection: templatesSection,
            audienceHomeSection: audienceHomeSection, audienceSection: audienceSection,
            connectionsSection: connectionsSection, contactsSection: contactsSection,
            listSection: listSection, calendarSection: calendarSection,
            analyticsSection: analyticsSection, reportsSection: reportsSection
        }
        const name = Sections.scrollTarget(section)
        return name !== "" && targets[name] ? targets[name] : null
    }

    function scrollToActiveSection() { sectionScrollTimer.restart() }

    // The section the view was last brought to. Once there, a reload (after an approval, an
    // import, a save) leaves the operator's scroll position alone while the view still shows
    // part of the section; a switch to another section brings it to the top again.
    property string scrolledSection: ""

    function applyActiveSectionScroll() {
        const target = sectionItemFor(activeSection)
        const flick = campaignScroll
        if (!visible || !target || !target.visible || !flick)
            return
        const itemTop = target.mapToItem(campaignContent, 0, 0).y
        if (scrolledSection === activeSection && itemTop < flick.contentY + flick.height
                && itemTop + target.height > flick.contentY)
            return
        scrolledSection = activeSection
        const contentHeight = Math.max(flick.contentHeight,
                                       campaignContent.implicitHeight > 0 ? campaignContent.implicitHeight
                                                                          : campaignContent.height)
        const maxY = Math.max(0, contentHeight - campaignScroll.height)
        flick.contentY = Math.max(0, Math.min(maxY, itemTop - Theme.spacingSm))
    }

    // ---- reloads ----
    function refresh(refreshLiveDashboard) {
        if (!campaignPageReady && !Campaigns.ensureInitialized()) {
            setNotice("پایگاه‌داده کمپین آماده نشد؛ بارگذاری این بخش را دوباره امتحان کنید.", Theme.dangerText)
            return false
        }
        campaignPageReady = true
        if (activeSection === "create") {
            campaignPreflightChecks = []
            campaignPreflightReady = false
        }
        refreshCampaignRows()
        refreshVisibleSection(refreshLiveDashboard, true)
        scrollToActiveSection()
        return true
    }

    function refreshVisibleSection(refreshLiveDashboard, campaignRowsAlreadyLoaded) {
        const s = activeSection
        if ((s === "campaignHome" || s === "campaigns") && campaignRowsAlreadyLoaded !== true)
            refreshCampaignRows()
        if (s === "audienceHome" || s === "audience" || s === "connections" || s === "contacts")
            refreshAudienceSources()
        if ((refreshLiveDashboard !== false && (s === "overview" || s === "live"))
                || (s === "create" && campaignWizardStep === 4))
            refreshRuntimeDashboard()
        if (s === "list") {
            refreshCampaignMeta()
            refreshContactGroups()
            refreshContactPage()
        } else if (s === "audience" || s === "connections" || (s === "create" && campaignWizardStep >= 2)) {
            refreshCampaignMeta()
        }
        if (s === "templates" || (s === "create" && campaignWizardStep >= 3))
            templateRows = Campaigns.templates()
        if (s === "analytics") {
            const from = jalaliDateToIso(analyticsFrom)
            const to = jalaliDateToIso(analyticsTo)
            if (from !== null && to !== null)
                campaignAnalyticsRows = Campaigns.campaignAnalytics(from, to)
        }
        if (s === "reports") {
            reloadAccountAnalytics()
            reloadIssues()
        }
    }

    function refreshVisibleDataOnly() {
        if (!campaignPageCreated || !visible || !campaignPageReady)
            return
        const s = activeSection
        if (s === "create") {
            refreshCampaignRows()
            if (campaignWizardStep === 4)
                refreshRuntimeDashboard()
        } else if (s === "overview" || s === "live") {
            refreshRuntimeDashboard()
        } else if (s === "campaignHome" || s === "campaigns") {
            refreshCampaignRows()
        } else if (s === "list") {
            refreshCampaignMeta()
            refreshContactGroups()
            refreshContactPage()
        } else if (s === "audienceHome" || s === "audience" || s === "connections" || s === "contacts") {
            refreshAudienceSources()
        } else if (s === "reports") {
            reloadAccountAnalytics()
            reloadIssues()
        }
        visibleDataReloaded()
    }

    function refreshCampaignRows() {
        try {
            const rows = Campaigns.campaigns()
            if (!Array.isArray(rows))
                throw new Error("پاسخ فهرست کمپین‌ها آرایه نیست")
            campaignRows = rows
        } catch (e) {
            const message = e && e.message ? e.message : String(e)
            setNotice("بارگذاری کمپین‌ها ناموفق بود: " + message, Theme.dangerText)
            console.error("[Campaign] campaign list refresh failed", message)
            return false
        }
        const current = Number(selectedCampaign) || 0
        if (current !== 0 && campaignIndex(current) >= 0)
            selectedCampaign = current
        else if (activeSection === "create" && campaignWizardStep === 1)
            selectedCampaign = 0
        else
            selectedCampaign = campaignRows.length > 0 ? Number(campaignRows[0].id) || 0 : 0
        if (contextBarHost.item)
            contextBarHost.item.selectedIndex = campaignIndex(selectedCampaign)
        return true
    }

    // A start, pause or stop changes a campaign's status, which the context bar shows on every
    // section while the list is reloaded only on some: the selected campaign's row and the one
    // that was sending take their status from the store at once, without a reload of the list.
    function refreshRunningRowStatuses() {
        const selected = Number(selectedCampaign) || 0
        let rows = null
        for (let i = 0; i < campaignRows.length; ++i) {
            const row = campaignRows[i]
            const id = Number(row.id) || 0
            if (id !== selected && String(row.status) !== "running")
                continue
            const details = Campaigns.campaignDetails(id)
            if (!details || !details.ok || details.status === undefined || String(details.status) === String(row.status))
                continue
            if (rows === null)
                rows = campaignRows.slice()
            rows[i] = Object.assign({}, row, { status: String(details.status) })
        }
        if (rows !== null)
            campaignRows = rows
    }

    function refreshRuntimeDashboard() {
        try {
            runtimeDashboard = Campaigns.runtimeDashboard(Number(selectedCampaign) || 0)
        } catch (e) {
            runtimeDashboard = { ok: false, message: "خطا در دریافت وضعیت زنده کمپین" }
        }
    }

    function refreshCampaignMeta() {
        campaignConnectionMode = "pool"
        campaignFrequencyCapDays = 0
        const id = Number(selectedCampaign) || 0
        if (id <= 0) {
            connectionRows = toPlainJsArray(Campaigns.campaignConnections(0), "campaignConnections")
            audienceStats = {}
            return
        }
        const details = Campaigns.campaignDetails(id)
        if (details && details.ok) {
            campaignConnectionMode = details.connection_mode ? String(details.connection_mode) : "pool"
            campaignFrequencyCapDays = Number(details.frequency_cap_days) || 0
        }
        connectionRows = toPlainJsArray(Campaigns.campaignConnections(id), "campaignConnections")
        // Each answer is an object of its own, made for this call: no copy is needed to add to it.
        const stats = Campaigns.campaignAudienceStats(id)
        const merged = stats && stats.ok ? stats : {}
        const health = Campaigns.campaignAudienceHealth(id)
        if (health && health.ok)
            merged["health"] = health
        audienceStats = merged
    }

    // ---- the campaign editor and the campaign list ----
    function campaignEditorHasUnsavedChanges() { return editor.hasUnsavedChanges() }
    function confirmEditorReplacement(action, campaignId, wizardStep) { editor.confirmReplacement(action, campaignId, wizardStep) }
    function continueEditorReplacement() { editor.continueReplacement() }
    function cancelEditorReplacement() { editor.cancelReplacement() }
    function startCampaignWizard(discardChanges) { return editor.startWizard(discardChanges) }
    function goCampaignWizardStep(step, discardChanges) { return editor.goStep(step, discardChanges) }
    function saveCampaignBasics() { editor.saveBasics() }
    function runCampaignPreflight(showNotice) { return editor.runPreflight(showNotice) }
    function openCampaignFromDashboard(id, discardChanges) { editor.openCampaign(id, discardChanges) }
    function openConnectionPolicy(accountId) { editor.openPolicy(accountId) }
    function saveConnectionPolicy() { return editor.savePolicy() }

    // ---- numbers, dates and statuses ----
    function latinDigits(value) { return Format.latinDigits(value) }

    // ---- contacts and contact groups ----
    function refreshContactGroups() { return contacts.refreshGroups() }
    function saveContactGroup() { return contacts.saveGroup() }
    function openNewContactGroup() { contacts.openNewGroup() }
    function openEditContactGroup(row) { contacts.openEditGroup(row) }
    function activateGroupForCampaign(row) { contacts.activateGroup(row) }
    function deactivateGroupForCampaign(row) { contacts.deactivateGroup(row) }
    function deleteContactGroup(row) { contacts.deleteGroup(row) }
    function assignCheckedContactsToGroup() { contacts.assignChecked() }
    function removeCheckedContactsFromGroup() { contacts.removeChecked() }
    function currentContactFilterText() { return contacts.currentFilterText() }
    function refreshContactPage() { return contacts.refreshPage() }
    function selectAllCurrentContactResults() { contacts.selectAllResults() }
    function addAllCurrentResultsToTargetGroup() { contacts.addAllResultsToGroup() }
    function addAllContactsToTargetGroup() { contacts.addAllToGroup() }
    function toggleCampaignContact(row) { contacts.toggleCampaignContact(row) }
    function selectAllCampaignContacts() { contacts.bulkSelect(true) }
    function clearAllCampaignContacts() { contacts.bulkSelect(false) }

    // ---- audience sources and phone imports ----
    function refreshAudienceSources() { audienceSources.refreshSources() }
    function importConnectedAudience() { audienceSources.importConnected() }
    function activateImportedSource(source, segment, accountId) { audienceSources.activateSource(source, segment, accountId) }
    function syncPhoneContactsProgressPopup() {
        if (phoneContactsImportBusy || groupPhoneImportBusy)
            phoneContactsProgressPopup.open()
        else
            phoneContactsProgressPopup.close()
    }
    function resetPhoneContactsImportProgress() { audienceSources.resetContactsProgress() }
    function resetGroupPhoneImportProgress() { audienceSources.resetGroupProgress() }
    function startPhoneContactsImport(path) { return audienceSources.startContactsImport(path) }
    function confirmPhoneContactsImport() { return audienceSources.confirmContactsImport() }
    function rejectPhoneContactsPreview() { audienceSources.clearPendingContactsImport() }
    function cancelPhoneContactsImport() { audienceSources.cancelContactsImport() }

    onPhoneContactsImportBusyChanged: syncPhoneContactsProgressPopup()
    onGroupPhoneImportBusyChanged: syncPhoneContactsProgressPopup()

    onVisibleChanged: {
        if (campaignPageCreated && visible)
            refresh()
    }
    onActiveSectionChanged: {
        scrolledSection = ""
        workspace = workspaceForSection(activeSection)
        if (campaignPageReady && visible) {
            // Only a new campaign's first step has no campaign selected (a restart may reopen the
            // page there): once the operator leaves it, the dashboard, the monitors and the other
            // sections show the latest campaign again, not an empty one.
            const reselect = activeSection !== "create" && (Number(selectedCampaign) || 0) === 0
            if (reselect)
                refreshCampaignRows()
            refreshVisibleSection(undefined, reselect)
        }
        if (visible)
            scrollToActiveSection()
    }
    onCampaignWizardStepChanged: {
        if (campaignPageReady && visible && activeSection === "create" && campaignWizardStep === 4)
            refreshRuntimeDashboard()
    }

    Component.onCompleted: {
        resetPhoneContactsImportProgress()
        resetGroupPhoneImportProgress()
        phoneContactsImportBusy = false
        // The page may be made on a remembered section (a restart on it): its workspace with it.
        workspace = workspaceForSection(activeSection)
        campaignPageCreated = true
        refresh()
        if (activeSection === "create" && reopenedWizardCampaign > 0 && editor.ensureReady()) {
            const detail = Campaigns.campaignDetails(reopenedWizardCampaign)
            if (detail && detail.ok)
                editor.openCampaign(reopenedWizardCampaign, true)
        }
        if (Campaigns.recoveryNotice !== "") {
            setNotice(Campaigns.recoveryNotice, Theme.warningText)
            Campaigns.dismissRecoveryNotice()
        }
    }

    Timer {
        id: sectionScrollTimer
        objectName: "sectionScrollTimer"
        interval: 80
        onTriggered: root.applyActiveSectionScroll()
    }
    // Bursts of queue signals while a campaign sends collapse into one light reload.
    Timer {
        id: campaignDataRefreshTimer
        objectName: "campaignDataRefreshTimer"
        interval: 350
        onTriggered: root.refreshVisibleDataOnly()
    }
    Timer {
        id: contactGroupSearchTimer
        objectName: "contactGroupSearchTimer"
        interval: 250
        onTriggered: root.refreshContactGroups()
    }
    // Restarted by the start dialog, which needs the reload the store's signals would cause,
    // and by each edit of the group search field.
    function scheduleDataRefresh() { campaignDataRefreshTimer.restart() }
    function scheduleContactGroupSearch() { contactGroupSearchTimer.restart() }
    // The hosted panels ask for the page's reloads by these signals of its state.
    onRuntimeDashboardReloadRequested: refreshRuntimeDashboard()
    onCampaignRowsReloadRequested: refreshCampaignRows()
    onReloadRequested: refresh()
    onContactGroupSaveRequested: saveContactGroup()
    onContactGroupsReloadRequested: refreshContactGroups()
    onContactPageReloadRequested: refreshContactPage()
    onScrollRequested: scrollToActiveSection()
    onDataRefreshRequested: scheduleDataRefresh()
    onContactGroupSearchRequested: scheduleContactGroupSearch()
    // What the parts ask of the editor, the contact book and the audience sources.
    onWizardStartRequested: startCampaignWizard()
    onWizardStepRequested: function(step) { goCampaignWizardStep(step) }
    onBasicsSaveRequested: saveCampaignBasics()
    onCampaignOpenRequested: function(campaignId) { openCampaignFromDashboard(campaignId) }
    onEditorReplacementContinueRequested: continueEditorReplacement()
    onWorkspaceRequested: function(name) { setWorkspace(name) }
    onPolicyEditRequested: function(accountId) { openConnectionPolicy(accountId) }
    onPreflightRequested: function(showNotice) { preflightPassed = runCampaignPreflight(showNotice) }
    onPolicySaveRequested: policySaved = saveConnectionPolicy()
    onCampaignContactToggleRequested: function(row) { toggleCampaignContact(row) }
    onCampaignContactsSelectRequested: function(select) { contacts.bulkSelect(select) }
    onCheckedContactsAssignRequested: assignCheckedContactsToGroup()
    onCheckedContactsRemoveRequested: removeCheckedContactsFromGroup()
    onCurrentResultsSelectRequested: selectAllCurrentContactResults()
    onCurrentResultsAddRequested: addAllCurrentResultsToTargetGroup()
    onAllContactsAddRequested: addAllContactsToTargetGroup()
    onContactGroupNewRequested: openNewContactGroup()
    onContactGroupEditRequested: function(row) { openEditContactGroup(row) }
    onContactGroupActivateRequested: function(row) { activateGroupForCampaign(row) }
    onContactGroupDeactivateRequested: function(row) { deactivateGroupForCampaign(row) }
    onContactGroupDeleteRequested: function(row) { deleteContactGroup(row) }
    onConnectedAudienceImportRequested: importConnectedAudience()
    onImportedSourceActivateRequested: function(source, segment, accountId) {
        activateImportedSource(source, segment, accountId)
    }
    onPhoneImportCancelRequested: cancelPhoneContactsImport()
    onPhoneContactsProgressResetRequested: resetPhoneContactsImportProgress()
    onPhoneImportPopupSyncRequested: syncPhoneContactsProgressPopup()

    Connections {
        target: Campaigns
        function onContactsPageAdvancedFinished(requestId, json) { root.contacts.handlePage(requestId, json) }
        function onContactGroupsPageFinished(requestId, json) { root.contacts.handleGroups(requestId, json) }
        function onDataChanged() {
            if (root.campaignPageCreated && root.visible)
                campaignDataRefreshTimer.restart()
        }
        function onStateChanged() {
            if (root.campaignPageCreated && root.visible)
                root.refreshRunningRowStatuses()
            if (root.campaignPageCreated && root.visible
                    && (root.activeSection === "overview" || root.activeSection === "live"
                        || (root.activeSection === "create" && root.campaignWizardStep === 4)))
                campaignDataRefreshTimer.restart()
        }
        function onToast(message, kind) {
            root.setNotice(message, kind === "error" ? Theme.noticeFailure : Theme.noticeSuccess)
        }
        function onPhoneContactsImportProgress(accountId, total, processed, matched, added, updated,
                                               duplicates, unmatched, failed) {
            root.audienceSources.handleImportProgress(accountId, total, processed, matched, added, updated,
                                                      duplicates, unmatched, failed)
        }
    }
    Connections {
        target: Accounts
        function onPhoneContactsImportProgress(accountId, total, processed) {
            root.audienceSources.handleSyncProgress(accountId, total, processed)
        }
        function onUserAccountEvent(accountId, eventType, data) {
            root.audienceSources.handleAccountEvent(accountId, eventType)
        }
        function onPhoneContactsPreviewReady(accountId, path, preview) {
            root.audienceSources.handlePreview(accountId, path, preview)
        }
        function onPhoneContactsImportFinished(accountId, ok, message, imported, skipped) {
            root.audienceSources.handleImportFinished(accountId, ok, message)
        }
        function onPhoneContactsGroupImportProgress(accountId, groupId, total, processed, matched, added,
                                                    updated, duplicates, unmatched, rejected) {
            root.audienceSources.handleGroupProgress(accountId, groupId, total, processed, matched, added,
                                                     updated, duplicates, unmatched, rejected)
        }
        function onPhoneContactsGroupImportFinished(accountId, groupId, ok, message, matched, added, updated,
                                                    duplicates, unmatched, rejected) {
            root.audienceSources.handleGroupFinished(accountId, groupId, ok, message, matched, added, updated,
                                                     duplicates, unmatched, rejected)
        }
    }

    CampaignPageFrame {
        id: frame
        anchors.fill: parent
        page: root
        editor: root.editor
        audience: root.audienceSources
    }
    // The frame's items the page's own functions reach.
    readonly property alias campaignScroll: frame.campaignScroll
    readonly property alias campaignContent: frame.campaignContent
    readonly property alias contextBarHost: frame.contextBarHost
    readonly property alias campaignHomeSection: frame.campaignHomeSection
    readonly property alias campaignsSection: frame.campaignsSection
    readonly property alias createSection: frame.createSection
    readonly property alias templatesSection: frame.templatesSection
    readonly property alias audienceHomeSection: frame.audienceHomeSection
    readonly property alias audienceSection: frame.audienceSection
    readonly property alias connectionsSection: frame.connectionsSection
    readonly property alias contactsSection: frame.contactsSection
    readonly property alias listSection: frame.listSection
    readonly property alias calendarSection: frame.calendarSection
    readonly property alias analyticsSection: frame.analyticsSection
    readonly property alias reportsSection: frame.reportsSection

    CampaignPhoneImportPopup {
        id: phoneContactsProgressPopup
        objectName: "phoneContactsProgressPopup"
        page: root
    }

    ContactWorkPopup {
        objectName: "contactWorkPopup"
    }
}
