import QtQuick
import QtTest
import Korvane

// Audience sources and the page's side of the two phone imports. The signals of the account
// registry and of the campaign manager are sent as the registry and the manager send them; the
// page acts only on those of its pending account, or its account and group pair.
CampaignPageCase {
    name: "CampaignAudience"

    SignalSpy { id: dialogSpy; signalName: "dialogRequested" }

    function init() {
        openPage()
        dialogSpy.target = page
        dialogSpy.clear()
    }

    // A contacts import waiting for its preview, as a started import leaves the page.
    function pendImport(accountId, path) {
        page.selectedAudienceAccountId = accountId
        page.pendingPhoneImportAccountId = accountId
        page.pendingPhoneImportPath = path
        page.phoneContactsImportBusy = true
    }

    function test_connectedAudienceWithoutAccounts() {
        page.importConnectedAudience()
        compare(page.notice, "هیچ حساب شخصی روبیکای متصل پیدا نشد.")
        verify(sameColour(page.noticeColor, Theme.dangerText))
        compare(page.activeSection, "overview")
    }

    // The wizard's audience step brings the connected accounts' contacts in and shows them in
    // the saved contacts; from there the draft goes on, its title kept, through the context
    // bar's management button (to the message) or back through the audience section.
    function test_connectedAudienceFromTheWizard_data() {
        return [
            { tag: "manage button", presses: ["manageButton"], section: "create", step: 3 },
            { tag: "audience section", presses: ["sectionButton_audience", "audienceToMessage"], section: "create", step: 3 },
            { tag: "back to the basics", presses: ["sectionButton_audience", "audienceBackToBasics"], section: "create", step: 1 }
        ]
    }
    function test_connectedAudienceFromTheWizard(data) {
        const account = CampaignTest.addReadyPersonal("Wizard personal")
        verify(CampaignTest.addCachedContact(account, "u0wizardmina", "Mina", "+989121230001"))
        page.startCampaignWizard(true)
        page.campaignTitle = "Wizard road"
        press("wizardBasicsButton")
        const id = Number(page.selectedCampaign)
        verify(id > 0)
        compare(page.activeSection, "audience")
        compare(page.campaignWizardStep, 2)

        press("importConnectedButton")
        compare(page.activeSection, "list")
        compare(Number(Campaigns.campaignAudienceStats(id).selected_audience), 1)

        for (const name of data.presses)
            press(name)
        tryCompare(page, "activeSection", data.section)
        compare(page.campaignWizardStep, data.step)
        compare(Number(page.selectedCampaign), id)
        compare(page.campaignTitle, "Wizard road")
        compare(item("campaignTitle").text, "Wizard road")
    }

    function test_sourceActivation_data() {
        return [
            { tag: "no campaign", state: "none", text: "برای فعال‌سازی فهرست، ابتدا یک کمپین را انتخاب کنید.", colour: "warning" },
            { tag: "approved campaign", state: "approved", text: "مخاطبان کمپین تأییدشده ثابت هستند؛ برای تغییر، از ساخت کپی استفاده کنید.", colour: "warning" },
            { tag: "draft", state: "draft", text: "مخاطبان برای همین کمپین فعال شدند: ۱ رکورد", colour: "success" }
        ]
    }
    function test_sourceActivation(data) {
        const account = CampaignTest.addReadyPersonal("Source")
        const contact = CampaignTest.addContact("Nima", "", "u-src", "connected", "connected_account_contact")
        verify(CampaignTest.addEndpoint(contact, account, "u-src"))
        let id = 0
        if (data.state === "approved")
            id = makeApproved("Source approved")
        else if (data.state === "draft")
            id = makeDraft("Source draft", "")
        else
            page.selectedCampaign = 0
        page.activateImportedSource("connected_account_contact", "connected", 0)
        compare(page.notice, data.text)
        verify(sameColour(page.noticeColor, data.colour === "warning" ? Theme.warningText : Theme.successText))
    }

    function test_previewRefusedByTheRegistry() {
        const account = CampaignTest.addReadyPersonal("No bridge")
        page.refreshAudienceSources()
        compare(page.selectedAudienceAccountId, account)
        const path = CampaignTest.writeFile("phones.csv", "name,phone\nAli,+989121110000\n")
        // Without the bridge program the contact-book sync cannot start: the refusal comes
        // back as a failed preview and the import ends at once.
        verify(!page.startPhoneContactsImport("file://" + path))
        verify(!page.phoneContactsImportBusy)
        verify(page.notice !== "")
        verify(sameColour(page.noticeColor, Theme.dangerText))
        compare(page.pendingPhoneImportAccountId, 0)
        compare(page.pendingPhoneImportPath, "")
        verify(!item("phoneContactsProgressPopup").opened)
    }

    // A running item of the popup that moves on its own (a spinner), shown.
    function spinnerShown(item) {
        if (!item)
            return false
        if (item.visible && typeof item.running === "boolean" && item.running && item.width > 0)
            return true
        for (let i = 0; i < item.children.length; ++i)
            if (spinnerShown(item.children[i]))
                return true
        return false
    }

    // The popup shows its progress once: the bar, without an end while the total is unknown
    // (the contact book is fetched), then with the counts; no spinner beside it.
    function test_importProgressIsOneBar_data() {
        return [
            { tag: "fetching the contact book", total: 0, processed: 0, indeterminate: true,
              counter: "در حال دریافت اطلاعات از حساب روبیکا..." },
            { tag: "importing", total: 10, processed: 4, indeterminate: false, counter: "۴۰٪ — ۴ / ۱۰" }
        ]
    }
    function test_importProgressIsOneBar(data) {
        pendImport(5, "/tmp/list.vcf")
        const popup = item("phoneContactsProgressPopup")
        tryVerify(function() { return popup.opened })
        if (data.total > 0)
            Campaigns.phoneContactsImportProgress(5, data.total, data.processed, 0, 0, 0, 0, 0, 0)
        verify(Frames.rendered(page))
        const bar = findChild(popup.contentItem, "phoneImportBar")
        verify(bar.visible)
        compare(bar.indeterminate, data.indeterminate)
        compare(findChild(popup.contentItem, "phoneImportCounter").text, data.counter)
        verify(!spinnerShown(popup.contentItem), "a spinner beside the bar")
    }

    function test_importProgressSignals() {
        pendImport(5, "/tmp/list.vcf")
        const popup = item("phoneContactsProgressPopup")
        tryVerify(function() { return popup.opened })
        // The registry's relay of a counted progress is left to the manager's own signal.
        Accounts.phoneContactsImportProgress(5, 3, 1, 1, 0, 0, 0, 0, 0)
        compare(page.phoneContactsImportTotal, 0)
        Campaigns.phoneContactsImportProgress(5, 3, 1, 1, 1, 0, 0, 0, 0)
        compare(page.phoneContactsImportTotal, 3)
        compare(page.phoneContactsImportProcessed, 1)
        compare(page.phoneContactsImportStatus, "در حال بررسی ۱ از ۳ مخاطب...")
        compare(page.phoneContactsProgressValue(), 1 / 3)
        // The sync phase as the registry reports it.
        Accounts.phoneContactsImportProgress(5, 0, 12, 0, 0, 0, 0, 0, 0)
        compare(page.phoneContactsImportStatus, "در حال دریافت دفترچه روبیکا — ۱۲ مخاطب دریافت شده")
        Accounts.phoneContactsImportProgress(6, 0, 40, 0, 0, 0, 0, 0, 0)
        compare(page.phoneContactsImportProcessed, 12)
        Accounts.userAccountEvent(5, "contacts_sync_finished", {})
        compare(page.phoneContactsImportStatus, "همگام‌سازی کامل شد؛ در حال محاسبه پیش‌نمایش تطبیق...")
        // The cancel button belongs to the import phase only.
        verify(!item("phoneImportCancel").visible)
    }

    function test_previewSignals() {
        pendImport(5, "/tmp/list.vcf")
        Accounts.phoneContactsPreviewReady(5, "/tmp/other.vcf", { ok: true, total: 2 })
        verify(page.phoneContactsImportBusy)
        compare(dialogSpy.count, 0)
        Accounts.phoneContactsPreviewReady(5, "/tmp/list.vcf", { ok: true, total: 2, matched: 1 })
        verify(!page.phoneContactsImportBusy)
        compare(page.lastRequestedDialog, "phoneImportPreviewDialog")
        compare(page.phoneImportPreview.matched, 1)
        compare(page.phoneContactsImportStatus, "پیش‌نمایش تطبیق آماده است.")
        tryVerify(function() { return !item("phoneContactsProgressPopup").opened })
        // Rejecting the preview drops the pending import.
        page.rejectPhoneContactsPreview()
        compare(page.pendingPhoneImportAccountId, 0)
    }

    function test_failedPreview() {
        pendImport(5, "/tmp/list.vcf")
        Accounts.phoneContactsPreviewReady(5, "/tmp/list.vcf", { ok: false, error: "همگام‌سازی مخاطبین این حساب از قبل در حال اجراست." })
        compare(page.notice, "همگام‌سازی مخاطبین این حساب از قبل در حال اجراست.")
        verify(sameColour(page.noticeColor, Theme.dangerText))
        compare(page.pendingPhoneImportPath, "")
        compare(page.phoneContactsImportStatus, "")
    }

    SignalSpy { id: finishedSpy; target: Accounts; signalName: "phoneContactsImportFinished" }

    // The end of an import selects the file's matched contacts for the draft chosen at
    // confirmation, even when the operator selected another campaign meanwhile, and whether
    // the contact is new or an earlier import (of another campaign) brought it into the book
    // under another source; a contact an earlier phone import brought that is not in this
    // file stays out. The import runs for real on the account's cached contact book.
    function test_importEndSelectsForTheConfirmedDraft_data() {
        return [
            { tag: "a new contact", earlierSource: "" },
            { tag: "a contact the connected accounts brought", earlierSource: "connected_account_contact" },
            { tag: "a contact an earlier phone import brought", earlierSource: "phone_contacts_rubika_match" }
        ]
    }
    function test_importEndSelectsForTheConfirmedDraft(data) {
        const account = CampaignTest.addReadyPersonal("Phones")
        verify(CampaignTest.addCachedContact(account, "u-match", "Matched", "+989121112233"))
        if (data.earlierSource !== "") {
            const known = CampaignTest.addContact("Known", "", "u-match", "connected", data.earlierSource)
            verify(CampaignTest.addEndpoint(known, account, "u-match"))
        }
        // Another customer of an earlier phone import, with a route on the same account.
        const earlier = CampaignTest.addContact("Earlier", "+989125550000", "u-earlier", "phone-rubika",
                                                "phone_contacts_rubika_match")
        verify(CampaignTest.addEndpoint(earlier, account, "u-earlier"))
        const path = CampaignTest.writeFile("phones.txt", "+989121112233\n+989120000000\n")
        const draft = makeDraft("Target", "")
        const other = Number(Campaigns.createCampaign("Other", "", "all", ""))
        page.refreshCampaignRows()
        page.selectedCampaign = draft
        pendImport(account, path)
        page.phoneContactsImportBusy = false
        finishedSpy.clear()
        verify(page.confirmPhoneContactsImport())
        compare(page.pendingPhoneImportCampaignId, draft)
        verify(page.phoneContactsImportBusy)
        page.selectedCampaign = other
        finishedSpy.wait(10000)
        verify(finishedSpy.signalArguments[0][1], finishedSpy.signalArguments[0][2])
        verify(!page.phoneContactsImportBusy)
        verify(sameColour(page.noticeColor, Theme.successText), page.notice)
        compare(page.activeSection, "list")
        compare(page.pendingPhoneImportAccountId, 0)
        const contact = Number(CampaignTest.scalar("SELECT id FROM campaign_contacts WHERE chat_id = 'u-match'"))
        verify(contact > 0)
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE chat_id = 'u-match'")), 1)
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1 AND campaign_id = "
                                            + draft + " AND contact_id = " + contact)), 1)
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1 AND campaign_id = "
                                            + draft)), 1)
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id = " + other)), 0)
    }

    // Yes in the page's preview dialog starts the import through the page's own controller: the
    // draft selected at that moment receives the matched contact when the import ends.
    function test_previewDialogImportsForTheDraft() {
        const account = CampaignTest.addReadyPersonal("Phones dialog")
        verify(CampaignTest.addCachedContact(account, "u-dialog", "Dialog", "+989121113344"))
        const path = CampaignTest.writeFile("dialog.txt", "+989121113344\n")
        const draft = makeDraft("Dialog target", "")
        const dialogsHost = item("dialogsHost")
        tryVerify(function() { return dialogsHost.status === Loader.Ready }, 10000)
        pendImport(account, path)
        page.phoneContactsImportBusy = false
        finishedSpy.clear()
        verify(dialogsHost.item.phone.acceptPreview())
        verify(page.phoneContactsImportBusy)
        verify(page.phoneContactsCanCancel)
        compare(page.pendingPhoneImportCampaignId, draft)
        compare(page.notice, "مخاطبین در حال بررسی هستند؛ لطفاً تا پایان عملیات صبر کنید.")
        finishedSpy.wait(10000)
        verify(finishedSpy.signalArguments[0][1], finishedSpy.signalArguments[0][2])
        verify(!page.phoneContactsImportBusy)
        compare(page.activeSection, "list")
        const contact = Number(CampaignTest.scalar("SELECT id FROM campaign_contacts WHERE phone = ?", ["+989121113344"]))
        verify(contact > 0)
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1 AND campaign_id = ? AND contact_id = ?",
                                           [draft, contact])), 1)
    }

    function test_importEndWithApprovedCampaign() {
        makeApproved("Import locked")
        const account = CampaignTest.addReadyPersonal("Phones 2")
        verify(CampaignTest.addCachedContact(account, "u-locked", "Locked", "+989121119999"))
        const path = CampaignTest.writeFile("locked.txt", "+989121119999\n")
        pendImport(account, path)
        page.phoneContactsImportBusy = false
        finishedSpy.clear()
        verify(page.confirmPhoneContactsImport())
        compare(page.pendingPhoneImportCampaignId, 0)
        verify(page.pendingPhoneImportCampaignLocked)
        finishedSpy.wait(10000)
        verify(finishedSpy.signalArguments[0][1], finishedSpy.signalArguments[0][2])
        verify(page.notice.endsWith(" — مخاطبان وارد شدند، اما کمپین تأییدشده تغییر نکرد."), page.notice)
        verify(sameColour(page.noticeColor, Theme.warningText))
    }

    function test_importRefusedAtConfirmation() {
        const account = CampaignTest.addReadyPersonal("Phones 3")
        pendImport(account, "/nowhere/missing.vcf")
        page.phoneContactsImportBusy = false
        verify(!page.confirmPhoneContactsImport())
        verify(!page.phoneContactsImportBusy)
        compare(page.notice, "فایل مخاطبین یا حساب روبیکا معتبر نیست.")
        verify(sameColour(page.noticeColor, Theme.dangerText))
    }

    function test_cancelledImport() {
        pendImport(9, "/tmp/list.vcf")
        page.phoneContactsCanCancel = true
        tryVerify(function() { return item("phoneImportCancel").visible })
        Accounts.phoneContactsImportFinished(8, false, "other account", 0, 0)
        verify(page.phoneContactsImportBusy)
        const message = "وارد کردن مخاطبین توسط اپراتور لغو شد؛ ۱ از ۳ رکورد بررسی شد."
        Accounts.phoneContactsImportFinished(9, false, message, 0, 0)
        verify(!page.phoneContactsImportBusy)
        compare(page.phoneContactsImportStatus, "عملیات با خطا پایان یافت.")
        compare(page.notice, message)
        verify(sameColour(page.noticeColor, Theme.dangerText))
        compare(page.activeSection, "overview")
    }

    function test_groupImport() {
        const group = Number(Campaigns.createContactGroup("Phone group", "", "").id)
        page.selectedContactGroupId = group
        page.selectedAudienceAccountId = 4
        page.selectedContactIds = [3, 4]
        page.groupPhoneImportBusy = true
        page.groupPhoneImportAccountId = 4
        page.groupPhoneImportGroupId = group
        Accounts.phoneContactsGroupImportProgress(4, group + 1, 10, 5, 0, 0, 0, 0, 0, 0)
        compare(page.groupPhoneImportTotal, 0)
        Accounts.phoneContactsGroupImportProgress(4, group, 10, 5, 3, 2, 1, 0, 2, 0)
        compare(page.groupPhoneImportStatus, "در حال تطبیق شماره‌ها با مخاطبین روبیکا: ۵ از ۱۰")
        compare(findChild(item("phoneContactsProgressPopup"), "phoneImportCounter").text, "۵۰٪ — ۵ / ۱۰")
        Accounts.phoneContactsGroupImportProgress(4, group, 10, 10, 3, 2, 1, 0, 2, 0)
        compare(page.groupPhoneImportStatus, "در حال نهایی‌سازی گروه...")
        page.contactPage = 3
        Accounts.phoneContactsGroupImportFinished(4, group, true, "", 6, 4, 2, 0, 3, 1)
        verify(!page.groupPhoneImportBusy)
        compare(page.notice, "تطبیق مخاطبین کامل شد.")
        compare(page.groupPhoneImportMatched, 6)
        compare(page.contactGroupFilterId, group)
        compare(page.contactPage, 0)
        compare(page.selectedContactIds, [])
        verify(page.contactListLoading)
    }
}
