import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

// The page with the sections, dialogs and hosted components it mounts: what the operator types
// in a section's field is what the page's functions read, dialogs open by name with the page's
// values, and the hosted bars and monitors get the page and its selection.
CampaignPageCase {
    id: mounted
    name: "CampaignPageMounted"

    function init() { openPage() }

    // What the operator types: the text changes and the field reports the edit.
    function type(field, text) {
        field.text = text
        field.textEdited()
    }

    function test_wizardFieldsAreThePageTexts() {
        page.startCampaignWizard(true)
        const createHost = item("createSection")
        tryCompare(createHost, "status", Loader.Ready)
        type(findChild(createHost.item, "campaignTitle"), "Typed in the wizard")
        compare(page.campaignTitle, "Typed in the wizard")
        page.campaignBody = "set by a template"
        compare(findChild(createHost.item, "campaignBody").text, "set by a template")
        page.saveCampaignBasics()
        const id = Number(page.selectedCampaign)
        verify(id > 0)
        compare(Campaigns.campaignDetails(id).title, "Typed in the wizard")
        compare(page.activeSection, "audience")
    }

    // The operator who leaves the wizard before its form has finished loading (a slow machine)
    // does not break the load off half made: the form is made while hidden and is there, with
    // the page's texts, when the wizard is shown again.
    function test_aSectionLeftWhileItLoadsIsMadeAllTheSame() {
        page.startCampaignWizard(true)
        const createHost = item("createSection")
        compare(createHost.status, Loader.Loading)
        page.setWorkspace("dashboard")
        compare(page.activeSection, "overview")
        verify(!createHost.visible)
        tryCompare(createHost, "status", Loader.Ready)
        verify(findChild(createHost.item, "campaignTitle") !== null)
        verify(Frames.rendered(page), "frames after leaving the wizard while it loaded")
        page.campaignTitle = "Back in the wizard"
        page.activeSection = "create"
        verify(createHost.visible)
        compare(findChild(createHost.item, "campaignTitle").text, "Back in the wizard")
    }

    function test_policyDialogShowsAndSavesItsFields() {
        const bot = CampaignTest.addReadyBot("Policy bot")
        verify(Accounts.saveAccountPolicy(bot, 90, 30, 45, 10, 600, "08:00", "22:00", true, 0, 300, 3600).ok)
        const dialogsHost = item("dialogsHost")
        tryCompare(dialogsHost, "status", Loader.Ready)
        page.openConnectionPolicy(bot)
        const dialog = findChild(dialogsHost.item, "policyDialog")
        tryVerify(function() { return dialog.opened })
        compare(findChild(dialog, "policyDailyField").text, "90")
        compare(findChild(dialog, "policyFromField").text, "08:00")
        // Filled fields show no placeholder: each keeps a name of its own above it, as on the
        // accounts page.
        verify(Frames.rendered(dialog.contentItem), "frames of the policy dialog")
        const captions = []
        const walk = function(node) {
            for (let i = 0; i < node.children.length; ++i) {
                const child = node.children[i]
                if (child.objectName === "policyFieldCaption" && child.visible && child.height > 0)
                    captions.push(String(child.text))
                walk(child)
            }
        }
        walk(dialog.contentItem)
        compare(captions.length, 10)
        compare(captions[0], "ظرفیت روزانه")
        compare(captions[3], "استراحت پس از چند ارسال")
        type(findChild(dialog, "policyDailyField"), "150")
        type(findChild(dialog, "policyToField"), "")
        verify(page.saveConnectionPolicy())
        tryVerify(function() { return !dialog.opened })
        const stored = Accounts.accountPolicy(bot)
        compare(Number(stored.daily_capacity), 150)
        compare(stored.active_to, "23:59")
    }

    function test_groupEditorFields() {
        const dialogsHost = item("dialogsHost")
        tryCompare(dialogsHost, "status", Loader.Ready)
        page.openNewContactGroup()
        const dialog = findChild(dialogsHost.item, "groupEditorDialog")
        tryVerify(function() { return dialog.opened })
        type(findChild(dialog, "contactGroupName"), "Typed group")
        type(findChild(dialog, "contactGroupTags"), "a,b")
        verify(page.saveContactGroup())
        tryVerify(function() { return !dialog.opened })
        compare(page.notice, "گروه جدید با موفقیت ایجاد شد.")
        compare(String(CampaignTest.scalar("SELECT tags FROM campaign_contact_groups WHERE name = 'Typed group'")), "a,b")
    }

    // The policy and contact group dialogs from the keyboard alone: the first field has the keys
    // at opening, Tab goes on (out of the group's description too), and Enter saves as the
    // dialog's button does, or leaves it open with its refusal, the dialog's own or the account
    // registry's that the page answers with.
    function test_dialogsFromTheKeyboard_data() {
        return [
            { tag: "policy", open: "policy", first: "policyDailyField", keys: ["150", Qt.Key_Return], daily: 150 },
            { tag: "policy without a minimum delay", open: "policy", first: "policyDailyField",
              keys: ["150", Qt.Key_Tab, Qt.Key_Tab, "0", Qt.Key_Return], daily: 90, refused: true },
            { tag: "policy with a time the registry refuses", open: "policy", first: "policyDailyField",
              from: "25:99", keys: ["150", Qt.Key_Return], daily: 90, refused: true,
              refusal: "بازه زمانی فعالیت معتبر نیست." },
            { tag: "contact group", open: "group", first: "contactGroupName",
              keys: ["Keyed group", Qt.Key_Tab, "for the fair", Qt.Key_Tab, "x,y", Qt.Key_Return], tags: "x,y" },
            { tag: "contact group without a name", open: "group", first: "contactGroupName",
              keys: ["", Qt.Key_Return], refused: true },
        ]
    }

    function test_dialogsFromTheKeyboard(data) {
        const dialogsHost = item("dialogsHost")
        tryCompare(dialogsHost, "status", Loader.Ready)
        let bot = 0
        let dialog = null
        if (data.open === "policy") {
            bot = CampaignTest.addReadyBot("Keyboard bot " + data.tag)
            verify(Accounts.saveAccountPolicy(bot, 90, 30, 45, 10, 600, "08:00", "22:00", true, 0, 300, 3600).ok)
            page.openConnectionPolicy(bot)
            dialog = findChild(dialogsHost.item, "policyDialog")
        } else {
            page.openNewContactGroup()
            dialog = findChild(dialogsHost.item, "groupEditorDialog")
        }
        tryVerify(function() { return dialog.opened })
        const first = findChild(dialog, data.first)
        tryCompare(first, "activeFocus", true)
        if (data.from !== undefined)
            type(findChild(dialog, "policyFromField"), data.from)
        KeyboardTyping.press(mounted, data.keys)
        if (data.refused === true) {
            verify(dialog.opened, "a refusal keeps what was typed")
            if (data.open === "policy")
                verify(dialog.refusal !== "", "the refusal is shown")
            if (data.refusal !== undefined) {
                compare(dialog.refusal, data.refusal)
                compare(findChild(dialog, "policyFromField").text, data.from)
            }
            keyClick(Qt.Key_Escape)
        }
        tryVerify(function() { return !dialog.opened })
        if (data.daily !== undefined)
            compare(Number(Accounts.accountPolicy(bot).daily_capacity), data.daily)
        if (data.tags !== undefined) {
            compare(String(CampaignTest.scalar("SELECT tags FROM campaign_contact_groups WHERE name = 'Keyed group'")), data.tags)
            compare(String(CampaignTest.scalar("SELECT description FROM campaign_contact_groups WHERE name = 'Keyed group'")),
                    "for the fair")
        }
    }

    function test_contactFilterFieldFiltersThePage() {
        CampaignTest.addContact("Ali", "+989120000031", "", "all", "")
        CampaignTest.addContact("Bahar", "+989120000032", "", "all", "")
        showSection("list")
        const listHost = item("listSection")
        tryCompare(listHost, "status", Loader.Ready)
        type(findChild(listHost.item, "contactFilter"), "Bahar")
        compare(page.currentContactFilterText(), "Bahar")
        verify(page.refreshContactPage())
        const serial = page.contactPageRequestSerial
        tryVerify(function() { return !page.contactListLoading && page.contactPageRequestSerial === serial }, 5000)
        compare(page.contactRows.length, 1)
        compare(page.contactRows[0].name, "Bahar")
    }

    // The contact list's group bar and group cards on the page, as the operator presses them:
    // each button's ask reaches the page, which does the work in the store. Two contacts, Ali and
    // Bahar, a group "Target" and a draft; the list filtered to Ali where a row says so, so that
    // the filtered results and the whole contact book differ.
    function test_contactListButtonsReachThePage_data() {
        return [
            { tag: "add the ticked to the group", bar: "assignCheckedButton", ticked: 2, members: 2, tickedAfter: 0 },
            { tag: "remove the ticked from the group", bar: "removeCheckedButton", before: 2, ticked: 1, members: 1,
              tickedAfter: 0 },
            { tag: "add the filtered results", bar: "addAllResultsButton", filter: "Ali", members: 1 },
            { tag: "add the whole contact book", bar: "addAllContactsButton", filter: "Ali", members: 2 },
            { tag: "tick every filtered result", bar: "selectAllResultsButton", filter: "Ali", tickedAfter: 1 },
            { tag: "clear the ticks", bar: "clearTicksButton", ticked: 2, tickedAfter: 0 },
            { tag: "a new group", card: "newContactGroupButton", dialog: "groupEditorDialog", editing: 0 },
            { tag: "edit the group", card: "editGroupButton", dialog: "groupEditorDialog", editing: -1 },
            { tag: "choose the group for the draft", card: "selectGroupButton", before: 2, chosen: 1 },
            { tag: "leave the group out of the draft", card: "unselectGroupButton", before: 2, chosenBefore: true,
              chosen: 0 },
            { tag: "delete the group", card: "deleteGroupButton", groups: 0 },
        ]
    }

    function test_contactListButtonsReachThePage(data) {
        const ali = Number(CampaignTest.addContact("Ali", "+989120000041", "", "all", ""))
        const bahar = Number(CampaignTest.addContact("Bahar", "+989120000042", "", "all", ""))
        const group = Number(Campaigns.createContactGroup("Target", "", "").id)
        verify(ali > 0 && bahar > 0 && group > 0)
        if (data.before !== undefined)
            verify(Campaigns.addContactsToGroup(group, [ali, bahar]).ok)
        makeDraft("Group draft", "")
        if (data.chosenBefore === true)
            verify(Campaigns.activateContactGroupForCampaign(page.selectedCampaign, group).ok)
        showSection("list")
        const listHost = item("listSection")
        tryCompare(listHost, "status", Loader.Ready)
        tryVerify(function() { return !page.contactListLoading && !page.contactGroupListLoading
                                      && page.contactGroupRows.length === 1 && page.contactRows.length === 2 }, 5000)
        if (data.filter !== undefined) {
            page.contactFilter = data.filter
            verify(page.refreshContactPage())
            tryVerify(function() { return !page.contactListLoading && page.contactRows.length === 1 }, 5000)
        }
        verify(Frames.rendered(page))
        page.selectedContactGroupId = group
        page.selectedContactIds = [ali, bahar].slice(0, data.ticked !== undefined ? data.ticked : 0)
        const button = findChild(listHost.item, data.bar !== undefined ? data.bar : data.card)
        verify(button !== null, "no button")
        tryVerify(function() { return button.enabled && button.visible }, 5000, "the button cannot be pressed")
        button.clicked()
        const members = function() {
            return Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_contact_group_members WHERE group_id = "
                                              + group))
        }
        if (data.members !== undefined)
            compare(members(), data.members)
        if (data.tickedAfter !== undefined)
            compare(page.selectedContactIds.length, data.tickedAfter)
        if (data.dialog !== undefined) {
            compare(page.lastRequestedDialog, data.dialog)
            compare(page.editingContactGroupId, data.editing < 0 ? group : data.editing)
            compare(page.contactGroupName, data.editing < 0 ? "Target" : "")
        }
        if (data.chosen !== undefined)
            compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_group_selections WHERE enabled = 1 AND group_id = "
                                               + group)), data.chosen, page.notice)
        if (data.groups !== undefined)
            compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_contact_groups")), data.groups)
    }

    // The wizard's, the campaign list's and the contact cards' buttons on the page, as the
    // operator presses them: each ask reaches the page's editor or contact book. `at` is where
    // the operator stands first: a section, or the wizard's step of a draft with a message.
    function test_pageButtonsReachTheEditorAndTheContacts_data() {
        return [
            { tag: "a new campaign from the list", at: "campaigns", button: "listNewCampaign", section: "create", step: 1,
              selected: false },
            { tag: "a campaign managed from the list", at: "campaigns", button: "campaignManageButton", section: "create",
              step: 3, selected: true },
            { tag: "the audience back to the basics", at: 2, button: "audienceBackToBasics", section: "create", step: 1,
              selected: true },
            { tag: "the message back to the audience", at: 3, button: "wizardBackButton", section: "audience", step: 2,
              selected: true },
            { tag: "the review reloads the draft", at: 4, button: "reloadDraftButton", section: "create", step: 3,
              selected: true },
            { tag: "a contact's delete", at: "list", button: "contactDeleteButton", dialog: "permanentContactDeleteDialog" },
            { tag: "every contact's delete", at: "list", button: "deleteAllContactsButton", dialog: "deleteAllContactsDialog" },
            { tag: "a contact chosen for the draft", at: "list", button: "contactSelectButton", chosen: 1 },
        ]
    }

    function test_pageButtonsReachTheEditorAndTheContacts(data) {
        const contact = Number(CampaignTest.addContact("Dara", "+989120000051", "", "all", ""))
        const id = makeDraft("Buttons draft", "سلام {{name}}")
        if (typeof data.at === "number") {
            page.openCampaignFromDashboard(id, true)
            compare(page.campaignWizardStep, 3)
            if (data.at === 2)
                verify(page.goCampaignWizardStep(2))
            else if (data.at === 4)
                verify(page.goCampaignWizardStep(4))
            compare(page.campaignWizardStep, data.at)
            verify(Frames.rendered(page), "frames at the wizard's step " + data.at)
        } else {
            showSection(data.at)
        }
        if (data.at === "list")
            tryVerify(function() { return !page.contactListLoading && page.contactRows.length === 1 }, 5000)
        let button = null
        tryVerify(function() {
            button = findChild(page, data.button)
            return button !== null && button.visible && button.enabled
        }, 5000, "the button cannot be pressed")
        button.clicked()
        if (data.section !== undefined) {
            compare(page.activeSection, data.section)
            compare(page.campaignWizardStep, data.step)
            compare(Number(page.selectedCampaign) === id, data.selected)
        }
        if (data.dialog !== undefined) {
            compare(page.lastRequestedDialog, data.dialog)
            if (data.dialog === "permanentContactDeleteDialog")
                compare(Number(page.selectedContact.id), contact)
        }
        if (data.chosen !== undefined)
            tryVerify(function() {
                return !page.contactListLoading && page.contactRows.length === 1
                    && Number(page.contactRows[0].campaign_enabled) === data.chosen
            }, 5000, "the contact is not chosen for the draft: " + page.notice)
    }

    function test_hostedBars() {
        const first = makeDraft("Bar one", "")
        const second = makeDraft("Bar two", "")
        page.selectedCampaign = first
        showSection("campaigns")
        const bar = item("contextBarHost")
        tryCompare(bar, "status", Loader.Ready)
        compare(bar.item.controller, page)
        compare(bar.item.selectedCampaignId, first)
        verify(page.refreshCampaignRows())
        compare(bar.item.selectedIndex, page.campaignIndex(first))
        bar.item.campaignChanged(second)
        compare(Number(page.selectedCampaign), second)
        const navigation = item("navigationHost")
        tryCompare(navigation, "status", Loader.Ready)
        compare(navigation.item.activeSection, "campaigns")
        // A notice of one section is not carried to the next one the operator opens.
        page.setNotice("قالب ذخیره شد.", Theme.successText)
        navigation.item.navigate("templates")
        compare(page.activeSection, "templates")
        compare(page.notice, "")
        navigation.item.navigate("create")
        compare(page.activeSection, "create")
        showSection("overview")
        verify(!bar.visible)
    }

    function test_liveMonitorHost() {
        const host = item("liveMonitorHost")
        tryCompare(host, "status", Loader.Ready)
        compare(host.item.campaignTitle, "کمپین")
        verify(!host.item.canControl)
        const id = makeDraft("Watched", "")
        compare(host.item.campaignTitle, "Watched")
        compare(host.item.campaignId, id)
        verify(!host.item.live)
        host.item.openDetailsRequested()
        compare(page.activeSection, "reports")
        showSection("overview")
        // The store refuses to resume a draft; its own status text is the warning.
        host.item.resumeRequested()
        verify(sameColour(page.noticeColor, Theme.warningText))
        verify(page.notice !== "")
    }

    // The monitor's status is the campaign's as it stands, through the start, a pause, a resume,
    // an emergency stop and a refresh, also when the page's campaign list said "running" last;
    // and its warning says why the rows wait: only a personal account in error reaches them.
    function test_liveMonitorFollowsTheCampaign() {
        CampaignTest.addReadyBot("Monitor bot")
        const personal = CampaignTest.addReadyPersonal("Monitor personal")
        const contact = CampaignTest.addContact("Sara", "", "@sara_monitor", "all", "")
        const id = makeDraft("Watched run", "سلام")
        verify(Campaigns.setCampaignContactEnabled(id, contact, true).ok)
        verify(Campaigns.approveCampaign(id, true, -1), "the campaign could not be approved")
        verify(CampaignTest.exec("UPDATE communication_accounts SET status='error',last_error='نشست باطل شد' WHERE id=?",
                                 [personal]))
        page.activeSection = "overview"
        const host = item("liveMonitorHost")
        tryCompare(host, "status", Loader.Ready)
        const monitor = host.item
        const chip = findChild(monitor, "statusChipLabel")
        const alert = findChild(monitor, "alertLabel")

        verify(Campaigns.startCampaign(id))
        tryCompare(chip, "text", "در حال ارسال", 5000)
        verify(page.refreshCampaignRows())
        compare(page.selectedCampaignStatus(), "running")
        tryVerify(function() { return alert.visible && alert.text.indexOf("«Monitor personal» (خطا: نشست باطل شد)") >= 0 },
                  5000, "the warning names the account the rows wait for")

        findChild(monitor, "pauseResumeButton").clicked()
        compare(chip.text, "متوقف موقت")
        findChild(monitor, "pauseResumeButton").clicked()
        compare(chip.text, "در حال ارسال")

        const dialogsHost = item("dialogsHost")
        tryCompare(dialogsHost, "status", Loader.Ready)
        page.openPageDialog("emergencyStopDialog")
        const dialog = findChild(dialogsHost.item, "emergencyStopDialog")
        tryVerify(function() { return dialog.opened })
        dialog.accept()
        tryCompare(chip, "text", "متوقف", 5000)
        findChild(monitor, "refreshButton").clicked()
        compare(chip.text, "متوقف")
        compare(page.selectedCampaignStatus(), "stopped")
        verify(alert.text.indexOf("Monitor personal") < 0)
    }

    // The context bar's status follows a stop on a section whose list the page does not reload
    // (the templates): it never keeps saying "running".
    function test_contextBarFollowsAStop() {
        CampaignTest.addReadyBot("Bar bot")
        // Only a personal account reaches the row, and it is in error: the run stays "running"
        // with the row waiting until the stop, however long the bar takes to load.
        const personal = CampaignTest.addReadyPersonal("Bar personal")
        const contact = CampaignTest.addContact("Nima", "", "@nima_contextbar", "all", "")
        const id = makeDraft("Stopped run", "سلام")
        verify(Campaigns.setCampaignContactEnabled(id, contact, true).ok)
        verify(Campaigns.approveCampaign(id, true, -1), "the campaign could not be approved")
        verify(CampaignTest.exec("UPDATE communication_accounts SET status='error',last_error='نشست باطل شد' WHERE id=?",
                                 [personal]))
        verify(Campaigns.startCampaign(id))
        verify(page.refreshCampaignRows())
        page.selectedCampaign = id
        showSection("templates")
        const bar = item("contextBarHost")
        tryCompare(bar, "status", Loader.Ready)
        tryCompare(bar.item, "status", "running")
        Campaigns.emergencyStop()
        tryCompare(bar.item, "status", "stopped", 5000)
        compare(findChild(bar.item, "contextStatusLabel").text, "متوقف")
        verify(Frames.rendered(page), "frames after the stop")
        compare(page.activeSection, "templates")
    }

    // A panel is made on the first visit of its section, given the selected campaign, and kept.
    function test_panelHosts_data() {
        return [
            { tag: "audit", section: "audit", host: "auditHost", key: "campaignId" },
            { tag: "safety", section: "safety", host: "safetyHost", key: "campaignId" },
            { tag: "routing", section: "routing", host: "routingHost", key: "campaignId" },
            { tag: "comparison", section: "comparison", host: "comparisonHost", key: "primaryCampaignId" }
        ]
    }
    function test_panelHosts(data) {
        const id = makeDraft("Panel " + data.tag, "")
        const host = item(data.host)
        verify(!host.active)
        showSection(data.section)
        tryCompare(host, "status", Loader.Ready)
        const panel = host.item
        compare(panel.controller, page)
        compare(panel[data.key], id)
        showSection("campaigns")
        verify(!host.visible)
        showSection(data.section)
        compare(host.item, panel)
    }

    function test_safetyPanelAsksForAReload() {
        makeDraft("Safety", "")
        showSection("safety")
        const host = item("safetyHost")
        tryCompare(host, "status", Loader.Ready)
        Number(Campaigns.createCampaign("Made meanwhile", "", "all", ""))
        const before = page.campaignRows.length
        host.item.refreshRequested()
        compare(page.campaignRows.length, before + 1)
    }
}
