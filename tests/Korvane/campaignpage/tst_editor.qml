import QtQuick
import QtTest
import Korvane

// The campaign editor: saving the basics makes a draft, the wizard's steps refuse what the
// campaign's state does not allow, unsaved edits are not lost without the operator's consent,
// and a sending policy is saved with the day's bounds for empty active hours.
CampaignPageCase {
    name: "CampaignEditor"

    SignalSpy { id: dialogSpy; signalName: "dialogRequested" }

    function init() {
        openPage()
        dialogSpy.target = page
        dialogSpy.clear()
    }

    function test_saveBasics() {
        page.startCampaignWizard(true)
        page.campaignTitle = "   "
        page.saveCampaignBasics()
        compare(page.notice, "عنوان کمپین را وارد کنید.")
        verify(sameColour(page.noticeColor, Theme.warningText))
        compare(page.campaignRows.length, 0)

        page.campaignTitle = "Nowruz"
        page.campaignSegment = "vip"
        page.campaignConnectionMode = "bots"
        page.campaignFrequencyCapDays = 7
        page.saveCampaignBasics()
        compare(page.notice, "پیش‌نویس ذخیره شد؛ اکنون مخاطبان را انتخاب کنید.")
        verify(sameColour(page.noticeColor, Theme.successText))
        const id = Number(page.selectedCampaign)
        verify(id > 0)
        compare(page.campaignEditorCampaignId, id)
        compare(page.campaignWizardStep, 2)
        compare(page.activeSection, "audience")
        const detail = Campaigns.campaignDetails(id)
        compare(detail.title, "Nowruz")
        compare(detail.connection_mode, "bots")
        compare(Number(detail.frequency_cap_days), 7)
        // The audience section reloaded the stored options.
        compare(page.campaignConnectionMode, "bots")
    }

    // The "ساخت کمپین" tab, pressed while a draft is being edited, goes back to that draft;
    // only "ساخت کمپین جدید" starts an empty wizard.
    function test_createTabKeepsTheDraftBeingEdited() {
        page.startCampaignWizard(true)
        page.campaignTitle = "Yalda"
        page.saveCampaignBasics()
        const id = Number(page.selectedCampaign)
        verify(id > 0)
        compare(page.campaignEditorCampaignId, id)
        showWorkspace("campaign")
        showSection("templates")
        const tab = item("sectionButton_create")
        tryVerify(function() { return tab.visible && tab.width > 0 })
        tryCompare(item("sectionScrollTimer"), "running", false)
        // The page moved to the templates: the wheel brings the navigation back into view.
        const inView = function() {
            const spot = tab.mapToItem(null, 0, 0)
            return spot.y >= 0 && spot.y + tab.height <= page.Window.height
        }
        for (let i = 0; i < 60 && !inView(); ++i) {
            mouseWheel(page, page.width / 2, 40, 0, 120)
            verify(Frames.rendered(page, 1))
        }
        verify(inView(), "the create tab is in view")
        mouseClick(tab)
        tryCompare(page, "activeSection", "create")
        verify(Frames.rendered(page), "frames after the create tab")
        compare(page.campaignEditorCampaignId, id)
        compare(Number(page.selectedCampaign), id)
        compare(page.campaignTitle, "Yalda")
        // The new-campaign button still starts afresh.
        const navigation = item("navigationHost").item
        navigation.navigate("createNew")
        compare(page.campaignEditorCampaignId, 0)
        compare(page.campaignTitle, "")
    }

    function test_stepsWithoutDraft_data() {
        return [
            { tag: "audience", step: 2 }, { tag: "message", step: 3 }, { tag: "review", step: 4 }
        ]
    }
    function test_stepsWithoutDraft(data) {
        page.startCampaignWizard(true)
        verify(!page.goCampaignWizardStep(data.step))
        compare(page.notice, "ابتدا مرحله ۱ را ذخیره کنید؛ تا پیش‌نویس ساخته نشود، مرحله بعدی فعال نیست.")
        compare(page.campaignWizardStep, 1)
    }

    function test_draftSteps() {
        const id = makeDraft("Draft", "")
        compare(page.selectedCampaignStatus(), "draft")
        // No audience yet: the message step waits.
        verify(!page.goCampaignWizardStep(3, true))
        compare(page.notice, "حداقل یک مخاطب را برای همین کمپین انتخاب یا فعال کنید؛ سپس به مرحله پیام بروید.")
        const contact = CampaignTest.addContact("Sara", "", "u77", "all", "")
        verify(Campaigns.setCampaignContactEnabled(id, contact, true).ok)
        page.campaignTitle = "typed title"
        verify(page.goCampaignWizardStep(3, true))
        compare(page.campaignWizardStep, 3)
        compare(page.campaignTitle, "Draft")
        // The review step needs a text or a media file, and saves it.
        page.campaignBody = "  "
        verify(!page.goCampaignWizardStep(4))
        compare(page.notice, "ابتدا متن پیام یا یک رسانه را آماده و ذخیره کنید.")
        page.campaignBody = "سلام {{name}}"
        verify(page.goCampaignWizardStep(4))
        compare(page.campaignWizardStep, 4)
        compare(Campaigns.campaignDetails(id).body, "سلام {{name}}")
    }

    function test_emptyStoredTitleKeepsTheField() {
        const id = makeDraft("x", "")
        verify(Campaigns.updateCampaignDraftRich(id, "x", "", "all", "", "", "", "").ok)
        CampaignTest.scalar("UPDATE campaigns SET title = '' WHERE id = " + id)
        const contact = CampaignTest.addContact("Sara", "", "u78", "all", "")
        verify(Campaigns.setCampaignContactEnabled(id, contact, true).ok)
        page.campaignTitle = "kept"
        verify(page.goCampaignWizardStep(3, true))
        compare(page.campaignTitle, "kept")
    }

    function test_approvedCampaignSteps_data() {
        return [
            { tag: "basics", step: 1, ok: false, text: "اطلاعات کمپین تأییدشده قابل ویرایش نیست؛ برای تغییر، از ساخت کپی استفاده کنید." },
            { tag: "audience", step: 2, ok: true, text: "" },
            { tag: "message", step: 3, ok: false, text: "محتوای کمپین تأییدشده قابل ویرایش نیست؛ برای تغییر، از ساخت کپی استفاده کنید." },
            { tag: "review", step: 4, ok: false, text: "فقط پیش‌نویس قابل بازبینی و ذخیره است." }
        ]
    }
    function test_approvedCampaignSteps(data) {
        makeApproved("Locked")
        page.notice = ""
        compare(page.goCampaignWizardStep(data.step, true), data.ok)
        compare(page.notice, data.text)
        if (data.ok)
            compare(page.activeSection, "audience")
    }

    function test_openFromList() {
        const draft = makeDraft("Open me", "")
        const approved = makeApproved("Approved one")
        page.openCampaignFromDashboard(draft, true)
        compare(page.campaignWizardStep, 3)
        compare(page.activeSection, "create")
        compare(page.campaignTitle, "Open me")
        page.openCampaignFromDashboard(approved, true)
        compare(page.campaignWizardStep, 4)
        compare(Number(page.selectedCampaign), approved)
    }

    function test_unsavedChangesGuard_data() {
        return [
            { tag: "nothing typed", segment: "all", title: "", asks: false },
            { tag: "segment of spaces", segment: "   ", title: "", asks: false },
            { tag: "segment changed", segment: "vip", title: "", asks: true },
            { tag: "title typed", segment: "all", title: "Draft title", asks: true }
        ]
    }
    function test_unsavedChangesGuard(data) {
        page.startCampaignWizard(true)
        page.campaignSegment = data.segment
        page.campaignTitle = data.title
        compare(page.startCampaignWizard(), !data.asks)
        compare(dialogSpy.count, data.asks ? 1 : 0)
        if (!data.asks)
            return
        compare(page.lastRequestedDialog, "editorReplacementDialog")
        compare(page.pendingEditorAction, "new")
        verify(sameColour(page.noticeColor, Theme.warningText))
        // Cancelling keeps the typed content; continuing discards it once.
        page.cancelEditorReplacement()
        compare(page.pendingEditorAction, "")
        compare(page.campaignSegment, data.segment)
        page.confirmEditorReplacement("new", 0, 0)
        page.continueEditorReplacement()
        compare(page.pendingEditorAction, "")
        compare(page.campaignSegment, "all")
        compare(page.campaignTitle, "")
    }

    function test_storedDraftComparedExactly() {
        const id = makeDraft("Exact", "")
        page.openCampaignFromDashboard(id, true)
        verify(!page.campaignEditorHasUnsavedChanges())
        page.campaignTitle = "Exact "
        verify(page.campaignEditorHasUnsavedChanges())
    }

    function test_livePreview() {
        page.campaignBody = "  "
        compare(page.livePreviewMessage(), "متن پیام را وارد کنید تا پیش‌نمایش شخصی‌سازی‌شده نمایش داده شود.")
        page.campaignBody = " سلام {{name}} و {name}! "
        compare(page.livePreviewMessage(), "سلام مخاطب نمونه و مخاطب نمونه!")
    }

    function test_campaignListFilter() {
        const first = makeDraft("Campaign 12 spring", "")
        const twelve = Number(Campaigns.createCampaign("Other", "", "all", ""))
        CampaignTest.scalar("UPDATE campaigns SET status = 'paused' WHERE id = " + twelve)
        verify(page.refreshCampaignRows())
        page.campaignSearch = "متوقف موقت"
        compare(page.filteredCampaignRows().map(function(r) { return Number(r.id) }), [twelve])
        page.campaignSearch = "spring"
        compare(page.filteredCampaignRows().map(function(r) { return Number(r.id) }), [first])
        page.campaignSearch = ""
        page.campaignListStatusFilter = "draft"
        compare(page.filteredCampaignRows().map(function(r) { return Number(r.id) }), [first])
        compare(page.campaignCount("paused"), 1)
    }

    function test_deleteDialog() {
        page.openDeleteCampaignDialog(0)
        compare(page.notice, "کمپین معتبری برای حذف انتخاب نشده است.")
        compare(dialogSpy.count, 0)
        const id = makeDraft("To delete", "")
        page.openDeleteCampaignDialog(id)
        compare(page.lastRequestedDialog, "deleteCampaignDialog")
        verify(page.canDeleteCampaignRow(page.selectedCampaignRow()))
        verify(!page.canDeleteCampaignRow(null))
        verify(!page.canDeleteCampaignRow({ delete_allowed: 0 }))
    }

    function test_connectionPolicy() {
        const account = CampaignTest.addReadyBot("Bot A")
        page.openConnectionPolicy(account)
        compare(page.lastRequestedDialog, "policyDialog")
        compare(page.policyEditorAccountId, account)
        const form = page.policyForm
        form.daily = "120"
        form.campaign = "40"
        form.from = " "
        form.to = ""
        page.policyForm = form
        verify(page.saveConnectionPolicy())
        compare(page.notice, "سیاست اتصال ذخیره شد.")
        const stored = Accounts.accountPolicy(account)
        compare(Number(stored.daily_capacity), 120)
        compare(Number(stored.campaign_capacity), 40)
        compare(stored.active_from, "00:00")
        compare(stored.active_to, "23:59")

        form.from = "25:00"
        page.policyForm = form
        verify(!page.saveConnectionPolicy())
        compare(page.notice, "بازه زمانی فعالیت معتبر نیست.")
        verify(sameColour(page.noticeColor, Theme.dangerText))

        page.openConnectionPolicy(-4)
        compare(page.notice, "شناسه اتصال نامعتبر است.")
    }
}
