import QtQuick
import QtTest
import Korvane

// The page's own sections on the real store: templates, the saved-contact form, connections,
// the audience sources, the campaign list, and the hosts that make their component on the
// first visit and keep it.
CampaignPageCase {
    id: pageCase
    name: "CampaignSections"

    function init() { openPage() }

    // Every section the navigation offers, on an empty store and with a campaign scheduled for
    // tomorrow, each shown with frames drawn; the way back to the overview draws too.
    function test_everySectionRenders_data() {
        const sections = ["overview", "campaignHome", "campaigns", "create", "templates", "calendar",
                          "audienceHome", "audience", "list", "connections", "contacts", "analytics",
                          "optimization", "comparison", "routing", "reports", "queue", "live", "execution",
                          "issues", "safety", "audit"]
        const rows = []
        for (const scheduled of [false, true])
            for (const section of sections)
                rows.push({ tag: section + (scheduled ? " with a scheduled campaign" : ""), section: section,
                            scheduled: scheduled })
        return rows
    }
    function test_everySectionRenders(data) {
        if (data.scheduled) {
            const id = makeApproved("Tomorrow")
            const start = new Date(Date.now() + 24 * 3600 * 1000).toISOString()
            verify(Campaigns.scheduleCampaign(id, start))
        }
        showSection(data.section)
        compare(page.activeSection, data.section)
        showSection("overview")
    }

    // Each workspace of the navigation opens its home section, with frames drawn.
    function test_everyWorkspaceRenders_data() {
        return ["dashboard", "campaign", "calendar", "audience", "insights", "monitoring", "safety"].map(
            function(name) { return { tag: name, workspace: name } })
    }
    function test_everyWorkspaceRenders(data) {
        showWorkspace(data.workspace)
        compare(page.workspace, data.workspace)
    }

    // "مانیتور زنده" shows the run as it goes (the live monitor), "صف ارسال" the rows; the two
    // sections are not one list under two names.
    function test_liveMonitorIsNotTheQueue() {
        showSection("live")
        verify(item("liveMonitorHost").visible, "live monitor on the live section")
        verify(!item("queueMonitorHost").visible, "no queue list on the live section")
        showSection("queue")
        verify(item("queueMonitorHost").visible)
        verify(!item("liveMonitorHost").visible)
    }

    function test_templates() {
        showSection("templates")
        verify(item("templatesEmptyHint").visible)
        verify(!item("updateTemplateButton").enabled)
        verify(!item("deleteTemplateButton").enabled)
        verify(!item("useTemplateButton").enabled)
        item("templateNameField").text = "Welcome"
        item("templateBodyField").text = "سلام {{name}}، خوش آمدید"
        item("saveNewTemplateButton").clicked()
        compare(page.notice, "قالب جدید ذخیره شد.")
        verify(sameColour(page.noticeColor, "#15803D"))
        compare(page.templateRows.length, 1)
        verify(!item("templatesEmptyHint").visible)
        // A template without a body is the store's refusal, in its own words.
        item("templateBodyField").text = "  "
        item("saveNewTemplateButton").clicked()
        compare(page.notice, "نام و متن قالب الزامی است.")
        verify(sameColour(page.noticeColor, "#DC2626"))
        compare(page.templateRows.length, 1)
        item("templateBodyField").text = "سلام {{name}}، خوش آمدید"
        // A search that matches the body only still lists the template.
        page.templateSearch = "خوش"
        compare(page.filteredTemplateRows().length, 1)
        page.templateSearch = "missing"
        compare(page.filteredTemplateRows().length, 0)
        page.templateSearch = ""
        const picker = item("templateSelect")
        picker.currentIndex = 0
        picker.activated(0)
        compare(page.campaignTemplateName, "Welcome")
        verify(item("useTemplateButton").enabled)
        page.campaignBody = "old text"
        item("useTemplateButton").clicked()
        compare(page.campaignBody, "سلام {{name}}، خوش آمدید")
        // A template a campaign names stays, with the fixed refusal.
        Number(Campaigns.createCampaign("Uses it", "", "all", "Welcome"))
        picker.currentIndex = 0
        item("deleteTemplateButton").clicked()
        compare(page.notice, "قالب استفاده‌شده در کمپین یا قالب نامعتبر قابل حذف نیست.")
        compare(page.templateRows.length, 1)
        item("newTemplateButton").clicked()
        compare(item("templateNameField").text, "")
        compare(page.campaignTemplateName, "")
        compare(picker.currentIndex, -1)
    }

    function test_saveContact_data() {
        return [
            { tag: "name without phone", name: "Ali", phone: "", ok: false, text: "نام و حداقل یکی از شماره یا chat_id الزامی است.", section: "contacts" },
            { tag: "bad phone", name: "Ali", phone: "0912", ok: false, text: "قالب شماره موبایل معتبر نیست. چنین شماره\u200Cای در طرح شماره\u200Cگذاری کشورش نیست.", section: "contacts" },
            { tag: "saved", name: "Ali", phone: "+989121234567", ok: true, text: "مخاطب ذخیره شد.", section: "list" }
        ]
    }
    function test_saveContact(data) {
        showSection("contacts")
        item("contactName").text = data.name
        item("contactPhone").text = data.phone
        item("saveContactButton").clicked()
        compare(page.notice, data.text)
        verify(sameColour(page.noticeColor, data.ok ? "#15803D" : "#DC2626"))
        compare(page.activeSection, data.section)
        // The form keeps its text.
        compare(item("contactName").text, data.name)
    }

    function test_connectionsWithoutCampaign() {
        CampaignTest.addReadyBot("Bot one")
        CampaignTest.addReadyPersonal("Person one")
        page.selectedCampaign = 0
        showSection("connections")
        compare(page.connectionRows.length, 2)
        verify(!item("campaignConnectionCombo").enabled)
        verify(!item("campaignFrequencyCombo").enabled)
        const card = item("connectionCard0")
        verify(!findChild(card, "connectionCheck").checked)
        // It takes no click here, and looks it.
        verify(!findChild(card, "connectionCheck").enabled)
        tryCompare(findChild(card, "connectionCheck"), "opacity", Theme.disabledOpacity)
        verify(findChild(card, "connectionPolicyButton").enabled)
        verify(findChild(card, "connectionFigures").text.indexOf("۰ / ۶۰ روزانه") === 0)
    }

    function test_connectionModeAndCap() {
        const bot = CampaignTest.addReadyBot("Bot two")
        const id = makeDraft("Modes", "")
        showSection("connections")
        const combo = item("campaignConnectionCombo")
        verify(combo.enabled)
        page.noticeColor = "#123456"
        combo.activated(3)
        compare(page.notice, "حالت اتصالات ذخیره شد.")
        verify(sameColour(page.noticeColor, "#123456"))
        compare(page.campaignConnectionMode, "selected")
        verify(!item("connectionModeText").visible)
        const check = findChild(item("connectionCard0"), "connectionCheck")
        verify(check.enabled)
        tryCompare(check, "opacity", 1)
        check.toggled()
        // The box shows what is stored after the reload.
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_connections WHERE campaign_id = " + id
                                            + " AND account_id = " + bot)), 1)
        item("campaignFrequencyCombo").activated(3)
        compare(page.notice, "محدودیت تکرار ذخیره شد.")
        compare(page.campaignFrequencyCapDays, 7)
        // A stored cap outside the list shows the first entry and keeps the value.
        CampaignTest.scalar("UPDATE campaigns SET frequency_cap_days = 14 WHERE id = " + id)
        page.refresh()
        compare(page.campaignFrequencyCapDays, 14)
        compare(item("campaignFrequencyCombo").currentIndex, 0)
    }

    // What each mode takes in, in the words the operator knows from the rest of the program.
    function test_connectionModeText_data() {
        return [
            { tag: "pool", index: 0, text: "استخر ترکیبی هوشمند: Botها و حساب\u200cهای شخصی با Route معتبر و Policy مستقل می\u200cتوانند برای همان Audience استفاده شوند." },
            { tag: "bots", index: 1, text: "فقط Botهای Verified و APIبارگذاری\u200cشده در نظر گرفته می\u200cشوند." },
            { tag: "users", index: 2, text: "فقط حساب\u200cهای شخصی Verified و متصل در نظر گرفته می\u200cشوند." }
        ]
    }

    function test_connectionModeText(data) {
        makeDraft("Mode text " + data.tag, "")
        showSection("connections")
        item("campaignConnectionCombo").activated(data.index)
        verify(item("connectionModeText").visible)
        compare(item("connectionModeText").text, data.text)
    }

    function test_connectionsOfApprovedCampaign() {
        makeApproved("Fixed")
        showSection("connections")
        verify(!item("campaignConnectionCombo").enabled)
        verify(!findChild(item("connectionCard0"), "connectionPolicyButton").enabled)
    }

    function test_audienceSection() {
        showSection("audience")
        // No personal account: only the CSV import and the saved list are offered.
        verify(!item("audienceAccountCombo").enabled)
        // The empty chooser says why it is empty and shows no arrow to open it.
        compare(findChild(item("audienceAccountCombo"), "comboText").text, "حساب شخصی ثبت نشده است")
        verify(!findChild(item("audienceAccountCombo"), "comboIndicator").visible)
        verify(!item("importConnectedButton").enabled)
        verify(!item("phoneContactsButton").enabled)
        verify(!item("activateSourceButton").enabled)
        verify(item("csvImportButton").enabled)
        verify(item("savedContactsButton").enabled)
        verify(!item("audienceWizardRow").visible)
        verify(!item("audienceLockNote").visible)
        compare(page.selectedAudienceAccountId, 0)

        const account = CampaignTest.addReadyPersonal("Mine")
        makeDraft("Audience", "")
        page.refresh()
        compare(page.selectedAudienceAccountId, account)
        verify(item("audienceAccountCombo").enabled)
        compare(findChild(item("audienceAccountCombo"), "comboText").text, "Mine • " + account)
        verify(findChild(item("audienceAccountCombo"), "comboIndicator").visible)
        verify(item("activateSourceButton").enabled)
        verify(item("audienceWizardRow").visible)
        verify(!item("audienceLockNote").visible)
        page.phoneContactsImportBusy = true
        verify(!item("audienceAccountCombo").enabled)
        verify(!item("phoneContactsButton").enabled)
        verify(item("importConnectedButton").enabled)
        page.phoneContactsImportBusy = false

        makeApproved("Approved audience")
        verify(!item("audienceWizardRow").visible)
        verify(item("audienceLockNote").visible)
    }

    function test_campaignList() {
        showSection("campaigns")
        compare(findChild(item("campaignTile_all"), "tileCount").text, "۰")
        verify(item("campaignListEmpty").visible)
        compare(item("campaignListEmpty").text, "هنوز کمپینی ندارید. برای شروع روی «ساخت کمپین جدید» بزنید.")
        makeDraft("One", "")
        makeDraft("Two", "")
        compare(findChild(item("campaignTile_draft"), "tileCount").text, "۲")
        item("campaignTile_scheduled").choose()
        compare(page.campaignListStatusFilter, "scheduled")
        compare(item("campaignStatusFilterCombo").currentIndex, 3)
        compare(item("campaignListEmpty").text, "کمپینی با این فیلتر پیدا نشد.")
        page.campaignListStatusFilter = "all"
        verify(findChild(item("campaignCard0"), "campaignCardLine").text.indexOf("شناسه ") === 0)
    }

    // A reload of the list keeps the card of every campaign still listed: the one that did not
    // change stays as it was, and a renamed one shows its new title on the same card.
    function test_campaignListKeepsItsCards() {
        const first = makeDraft("One", "")
        makeDraft("Two", "")
        showSection("campaigns")
        const top = item("campaignCard0")
        const below = item("campaignCard1")
        compare(findChild(below, "campaignCardTitle").text, "One")
        verify(Campaigns.updateCampaignDraft(first, "One again", "", "all", "").ok)
        verify(page.refreshCampaignRows())
        verify(item("campaignCard0") === top, "the unchanged campaign's card was made again")
        verify(item("campaignCard1") === below, "the renamed campaign's card was made again")
        compare(findChild(below, "campaignCardTitle").text, "One again")
        // A new campaign on top is one card more; the others move down and stay.
        makeDraft("Three", "")
        verify(item("campaignCard1") === top)
        verify(item("campaignCard2") === below)
    }

    function test_reportButtonSelectsCampaign() {
        const first = makeDraft("First", "")
        const second = makeDraft("Second", "")
        page.selectedCampaign = second
        showSection("campaigns")
        // Newest first: the second card is the first campaign.
        findChild(item("campaignCard1"), "campaignReportButton").clicked()
        compare(Number(page.selectedCampaign), first)
        compare(page.activeSection, "reports")
    }

    Component {
        id: probeHostComponent
        CampaignHost { source: Qt.resolvedUrl("HostedProbe.qml") }
    }

    function test_hostKeepsItsComponent() {
        const host = createTemporaryObject(probeHostComponent, pageCase, { page: page })
        verify(!host.active)
        host.shown = true
        tryCompare(host, "status", Loader.Ready)
        const made = host.item
        compare(made.controller, page)
        made.filterText = "kept"
        host.shown = false
        verify(host.active)
        verify(!host.visible)
        host.shown = true
        compare(host.item, made)
        compare(host.item.filterText, "kept")
        compare(host.implicitHeight, 120)
    }

    Component {
        id: missingHostComponent
        CampaignHost { source: Qt.resolvedUrl("NoSuchPanel.qml") }
    }

    // A component that is not there leaves the host empty and the page working.
    function test_missingComponentLeavesHostEmpty() {
        const host = createTemporaryObject(missingHostComponent, pageCase, { page: page })
        host.shown = true
        tryCompare(host, "status", Loader.Error)
        compare(host.item, null)
        compare(host.implicitHeight, 0)
        showSection("campaigns")
        verify(item("campaignsSection").visible)
    }

    // What every drawn frame showed of the page's hosts: a component still being made, or one
    // made but not yet handed the page, is drawn with its defaults (no campaign, empty texts, the
    // first workspace) and then jumps to the page's state.
    property var watchedHosts: []
    property var hostsShownEarly: []
    Connections {
        target: pageCase.Window.window
        function onAfterAnimating() {
            for (const host of pageCase.watchedHosts) {
                for (let i = 0; i < host.children.length; ++i) {
                    const child = host.children[i]
                    if (!child.visible)
                        continue
                    const early = host.status !== Loader.Ready || host.item !== child ? " while it was made"
                                : "controller" in child && child.controller !== pageCase.page ? " without the page"
                                : ""
                    const fault = host.objectName + early
                    if (early !== "" && pageCase.hostsShownEarly.indexOf(fault) < 0)
                        pageCase.hostsShownEarly = pageCase.hostsShownEarly.concat([fault])
                }
            }
        }
    }

    // A hosted component shows only once it is whole and has the page: on the page's first
    // frames (the navigation, the active-campaign bar, the live monitor) and on the first visit
    // of each section that hosts one.
    function test_hostedComponentShownOnlyWithThePage_data() {
        return ["overview", "create", "calendar", "queue", "issues", "analytics", "reports", "list",
                "optimization", "comparison", "routing", "execution", "audit", "safety"].map(
            function(section) { return { tag: section, section: section } })
    }
    function test_hostedComponentShownOnlyWithThePage(data) {
        // A fresh page made on the section, as the window makes it on a remembered one: its
        // hosts have made nothing yet.
        page.destroy()
        openPage({ activeSection: data.section })
        const hosts = []
        const collect = function(node) {
            for (let i = 0; i < node.children.length; ++i) {
                const child = node.children[i]
                // A host: a loader of the page, made on its first showing and kept.
                if (child.shownOnce !== undefined && child.asynchronous === true)
                    hosts.push(child)
                else
                    collect(child)
            }
        }
        collect(page)
        verify(hosts.length > 0)
        hostsShownEarly = []
        watchedHosts = hosts
        verify(Frames.rendered(page), "frames while the hosts of " + data.section + " were made")
        watchedHosts = []
        compare(hostsShownEarly, [])
    }

    function test_contextBarHiddenOnOverview() {
        const bar = item("contextBarHost")
        showSection("overview")
        verify(!bar.shown)
        showSection("templates")
        verify(bar.shown)
    }

    function test_homeSection() {
        showSection("campaignHome")
        item("homeTemplates").clicked()
        compare(page.activeSection, "templates")
        verify(Frames.rendered(page))
        showSection("campaignHome")
        item("homeNewCampaign").clicked()
        compare(page.activeSection, "create")
        verify(Frames.rendered(page))
        showSection("audienceHome")
        item("audienceHomeContacts").clicked()
        compare(page.activeSection, "contacts")
        verify(Frames.rendered(page))
    }
}
