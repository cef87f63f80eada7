import QtQuick
import QtTest
import Korvane

// The wizard, its review and its dialogs as the real campaign page hosts them: the road from a
// new draft to an approved campaign with its frozen queue and a schedule, all through the
// page's own editor, hosts and dialog set, and the exports written through its choosers.
TestCase {
    id: pageCase
    name: "RealPage"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    property var page: null

    Component {
        id: pageComponent
        CampaignPage { width: 1000; height: 700 }
    }

    function item(name) {
        let found = null
        tryVerify(function() { found = findChild(page, name); return found !== null }, 5000, "no item " + name)
        return found
    }

    function test_draftToScheduledCampaign() {
        verify(WizardSupport.addReadyBot("Real page bot") > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        // The dialog set is made asynchronously with the page; the road below uses it once made.
        const dialogsHost = item("dialogsHost")
        tryVerify(function() { return dialogsHost.status === Loader.Ready }, 10000)
        page.startCampaignWizard(true)
        compare(page.activeSection, "create")
        compare(page.campaignWizardStep, 1)

        const basics = item("wizardBasicsButton")
        verify(!basics.enabled)
        page.campaignTitle = "Real road"
        // The host hands the page over once the section is made.
        tryVerify(function() { return basics.enabled })
        basics.clicked()
        const id = Number(page.selectedCampaign)
        verify(id > 0)
        compare(page.activeSection, "audience")
        compare(page.campaignWizardStep, 2)

        for (let i = 0; i < 2; ++i) {
            const contact = Campaigns.addContact("Real reader " + i, "", "u0realreader" + i, "all", "")
            verify(contact.ok)
            verify(Campaigns.setCampaignContactEnabled(id, contact.id, true).ok)
        }
        verify(page.goCampaignWizardStep(3, true))
        compare(page.activeSection, "create")
        page.campaignBody = "سلام {name}"
        compare(item("campaignBody").text, "سلام {name}")
        compare(item("campaignBodyLength").text, "۱۱ نویسه")
        item("wizardSaveMessageButton").clicked()
        compare(page.campaignWizardStep, 4)
        compare(Campaigns.campaignDetails(id).body, "سلام {name}")

        const approve = item("approveButton")
        verify(!approve.enabled)
        item("preflightButton").clicked()
        verify(page.campaignPreflightReady, JSON.stringify(page.campaignPreflightChecks))
        verify(approve.enabled)
        approve.clicked()
        const dialog = item("approvalDialog")
        tryVerify(function() { return dialog.opened })
        compare(page.approvalRecipientCount, 2)
        dialog.accept()
        tryVerify(function() { return !dialog.visible })
        tryCompare(page, "notice", "کمپین تأیید و فهرست گیرندگان ثابت شد؛ برای ارسال، پیش\u200Cنمایش صف را تأیید کنید.")
        compare(Campaigns.campaignDetails(id).status, "approved")
        compare(Number(Campaigns.campaignQueueStatusCounts(id).pending), 2)
        tryVerify(function() { return page.selectedCampaignStatus() === "approved" })

        const start = item("startButton")
        tryVerify(function() { return start.visible })
        start.clicked()
        const startDialog = item("startCampaignDialog")
        tryVerify(function() { return startDialog.opened })
        compare(page.approvedSnapshotCount, 2)
        startDialog.reject()
        tryVerify(function() { return !startDialog.visible })
        compare(Campaigns.campaignDetails(id).status, "approved")

        item("campaignScheduleDateTime").text = "۱۴۰۵/۰۹/۰۲ ۱۰:۰۰"
        item("scheduleButton").clicked()
        compare(page.notice, "زمان\u200Cبندی کمپین ثبت شد.")
        compare(Campaigns.campaignDetails(id).status, "scheduled")
        tryVerify(function() { return item("cancelScheduleButton").enabled })
    }

    // The wizard takes the keys in its title for a new campaign only: a saved draft opened from
    // the dashboard at its message step leaves the title alone, also when that opening is the
    // one that makes the wizard's section.
    function test_titleTakesTheKeysForANewCampaignOnly() {
        const campaign = Campaigns.createCampaign("Opened again", "سلام {name}", "all")
        verify(campaign > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        page.openCampaignFromDashboard(campaign, true)
        compare(page.campaignWizardStep, 3)
        const title = item("campaignTitle")
        tryVerify(function() { return title.visible && title.text === "Opened again" })
        verify(Frames.rendered(page))
        verify(!title.activeFocus)

        page.activeSection = "overview"
        verify(Frames.rendered(page))
        page.startCampaignWizard(true)
        tryVerify(function() { return title.activeFocus })
        verify(Campaigns.deleteDraft(campaign))
    }

    // A draft chosen in the context bar while a new campaign's first step is shown opens in the
    // wizard with its own texts; renaming it there keeps its message.
    function test_draftChosenOverANewCampaignKeepsItsMessage() {
        const campaign = Campaigns.createCampaign("Kept message", "سلام {name}، تخفیف امروز", "all")
        verify(campaign > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        page.startCampaignWizard(true)
        compare(page.campaignWizardStep, 1)
        const notice = item("campaignNoticeText")
        verify(notice.text.indexOf("مرحله ۱ از ۴") >= 0, notice.text)
        const bar = item("contextBarHost")
        tryVerify(function() { return bar.status === Loader.Ready })
        bar.item.campaignChanged(campaign)
        compare(Number(page.selectedCampaign), campaign)
        compare(page.campaignWizardStep, 3)
        compare(page.campaignTitle, "Kept message")
        // The first step's guide does not stay over the message step.
        verify(notice.text.indexOf("مرحله ۱ از ۴") < 0, notice.text)
        // The host hands the page over once the section is made.
        tryCompare(item("campaignTitle"), "text", "Kept message")
        tryCompare(item("campaignBody"), "text", "سلام {name}، تخفیف امروز")
        page.campaignTitle = "Renamed"
        page.saveCampaignBasics()
        const details = Campaigns.campaignDetails(campaign)
        compare(details.title, "Renamed")
        compare(details.body, "سلام {name}، تخفیف امروز")

        // Whatever leaves the form holding other fields than the selected draft's, a save never
        // writes them over it: the draft is shown instead.
        page.startCampaignWizard(true)
        page.selectedCampaign = campaign
        page.campaignTitle = "Overwritten"
        page.saveCampaignBasics()
        compare(Campaigns.campaignDetails(campaign).title, "Renamed")
        compare(Campaigns.campaignDetails(campaign).body, "سلام {name}، تخفیف امروز")
        compare(page.campaignTitle, "Renamed")
        verify(Campaigns.deleteDraft(campaign))
    }

    function test_requestBeforeDialogSetIsMade_data() {
        return [
            { tag: "delete all contacts", name: "deleteAllContactsDialog" },
            { tag: "connection policy", name: "policyDialog" },
        ]
    }

    // A dialog the page asks for while its dialog set is still being made opens once it is.
    function test_requestBeforeDialogSetIsMade(data) {
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        const dialogsHost = findChild(page, "dialogsHost")
        verify(dialogsHost !== null)
        verify(dialogsHost.status !== Loader.Ready)
        page.openPageDialog(data.name)
        tryVerify(function() { return dialogsHost.status === Loader.Ready }, 10000)
        const dialog = dialogsHost.item.dialogNamed(data.name)
        verify(dialog !== null)
        tryVerify(function() { return dialog.opened }, 5000)
        page.closePageDialog(data.name)
        tryVerify(function() { return !dialog.visible })
    }

    function test_exportsThroughThePageDialogs_data() {
        return [
            { tag: "contacts", section: "list", button: "contactsExportButton", dialog: "contactsExportDialog",
              notice: "خروجی CSV ذخیره شد.", header: "name,phone,chat_id,segment,tags,suppressed" },
            { tag: "suppression list", section: "list", button: "suppressionExportButton",
              dialog: "suppressionExportDialog", notice: "فهرست عدم دریافت صادر شد.",
              header: "name,phone,chat_id,updated_at" },
            { tag: "campaign reports", section: "analytics", button: "analyticsExportButton",
              dialog: "campaignReportsExportDialog", notice: "گزارش تحلیلی کمپین\u200Cها در قالب CSV ذخیره شد.",
              header: "" },
        ]
    }

    // Each export button asks the page for its chooser, which the page's dialog set opens, and
    // the file chosen there is written.
    function test_exportsThroughThePageDialogs(data) {
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        const dialogsHost = item("dialogsHost")
        tryVerify(function() { return dialogsHost.status === Loader.Ready }, 10000)
        page.activeSection = data.section
        verify(Frames.rendered(page))
        const button = item(data.button)
        tryVerify(function() { return button.visible && button.enabled })
        const dialog = dialogsHost.item.dialogNamed(data.dialog)
        verify(dialog !== null)
        const path = WizardSupport.pathOf("real-page-" + data.dialog + ".csv")
        // The chooser opens on the file it was given, as if the operator had picked it.
        dialog.selectedFile = "file://" + path
        button.clicked()
        compare(page.lastRequestedDialog, data.dialog)
        tryVerify(function() { return dialog.visible })
        dialog.accept()
        tryVerify(function() { return page.notice === data.notice }, 5000, page.notice)
        verify(WizardSupport.fileExists(path))
        const text = WizardSupport.fileText(path)
        if (data.header !== "")
            verify(text.indexOf(data.header) === 0, text.substring(0, 80))
        else
            verify(text.length > 0)
    }

    function csvOf(count, prefix) {
        let text = "name,phone\n"
        for (let i = 0; i < count; ++i)
            text += prefix + " " + i + ",0913" + (1000000 + i) + "\n"
        return text
    }

    function test_contactWorkShowsProgressAndCancels_data() {
        return [
            { tag: "import", seeded: 0, rows: 1200,
              title: "در حال ورود مخاطبان از فایل CSV", cancelling: "در حال لغو ورود و بازگرداندن سطرهای واردشده...",
              notice: "ورود لغو شد؛ هیچ مخاطبی از این فایل ذخیره نشد." },
            // The first batch of 10,000 goes, what it had not reached stays.
            { tag: "delete all", seeded: 15000, rows: 0, deleted: 10000,
              title: "در حال حذف همه مخاطبان", cancelling: "در حال لغو حذف...", notice: "حذف لغو شد؛ ۱۰۰۰۰ مخاطب حذف شد و %1 مخاطب باقی ماند." },
            // Escape asks for the same cancel; the popup never just hides over the running work.
            { tag: "import, Escape", seeded: 0, rows: 1200, escape: true,
              title: "در حال ورود مخاطبان از فایل CSV", cancelling: "در حال لغو ورود و بازگرداندن سطرهای واردشده...",
              notice: "ورود لغو شد؛ هیچ مخاطبی از این فایل ذخیره نشد." },
            { tag: "delete all, Escape", seeded: 15000, rows: 0, deleted: 10000, escape: true,
              title: "در حال حذف همه مخاطبان", cancelling: "در حال لغو حذف...", notice: "حذف لغو شد؛ ۱۰۰۰۰ مخاطب حذف شد و %1 مخاطب باقی ماند." },
            // The campaign's select-all is one transaction: a cancel leaves its audience as it was.
            { tag: "select all", seeded: 0, chats: 300, rows: 0, select: true,
              title: "در حال انتخاب همه مخاطبان برای کمپین", cancelling: "در حال لغو انتخاب همه...", notice: "انتخاب همه لغو شد؛ انتخاب کمپین تغییری نکرد." },
            // So is its clear-all: a cancel leaves every selected contact selected.
            { tag: "clear all", seeded: 0, chats: 300, rows: 0, select: true, clear: true,
              title: "در حال لغو انتخاب همه مخاطبان کمپین", cancelling: "در حال لغو و بازگرداندن انتخاب کمپین...",
              notice: "لغو انتخاب همه متوقف شد؛ انتخاب کمپین تغییری نکرد." },
        ]
    }

    // The long contact work shows its bar, counts in Persian digits and a Cancel that the
    // operator presses; the window keeps drawing meanwhile. The test holds the database's write
    // lock so that the work is caught at its first write, then lets it go once Cancel is pressed.
    function test_contactWorkShowsProgressAndCancels(data) {
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        const dialogsHost = item("dialogsHost")
        tryVerify(function() { return dialogsHost.status === Loader.Ready }, 10000)
        if (data.seeded > 0) {
            const seeded = Campaigns.importCsv(WizardSupport.writeFile("seed.csv", csvOf(data.seeded, "Seed")))
            compare(seeded.added, data.seeded)
        }
        let campaign = 0
        if (data.select) {
            verify(WizardSupport.addReadyBot("Select-all bot") > 0)
            let text = "name,phone,chat_id\n"
            for (let i = 0; i < data.chats; ++i)
                text += "Reachable " + i + ",,u0reach" + i + "\n"
            compare(Campaigns.importCsv(WizardSupport.writeFile("reach.csv", text)).added, data.chats)
            campaign = Campaigns.createCampaign("Select all", "سلام {name}", "all")
            verify(campaign > 0)
            if (data.clear)
                compare(Campaigns.startBulkActivateCampaignAudience(campaign).changed, data.chats)
            page.selectedCampaign = campaign
        }
        const before = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts"))
        shownTitles = []
        watchedTitle = item("contactWorkTitle")
        verify(WizardSupport.exec("BEGIN IMMEDIATE"))
        try {
            startAndCancel(data)
        } finally {
            WizardSupport.exec("COMMIT")
        }
        tryVerify(function() { return !Campaigns.contactWorkBusy }, 30000)
        tryVerify(function() { return !item("contactWorkPopup").visible })
        watchedTitle = null
        // Up to the last frame of its closing, the popup names the work it was opened for.
        for (let i = 0; i < shownTitles.length; ++i)
            verify(shownTitles[i] === data.title || shownTitles[i] === data.cancelling,
                   "the popup read «" + shownTitles[i] + "»")
        verify(shownTitles.indexOf(data.cancelling) >= 0, shownTitles.join(" | "))
        const kept = data.rows > 0 || data.select ? before : before - data.deleted
        compare(page.notice, data.notice.replace("%1", PersianDigits.toPersianDigits(String(kept))))
        compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts")), kept)
        if (data.select) {
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1")),
                    data.clear ? data.chats : 0)
            verify(!page.bulkSelectionBusy)
            // Not cancelled, the same press selects every reachable contact (or clears them all).
            if (data.clear)
                page.clearAllCampaignContacts()
            else
                page.selectAllCampaignContacts()
            tryVerify(function() { return !page.bulkSelectionBusy }, 30000)
            compare(page.notice, data.clear
                    ? "انتخاب کمپین برای " + PersianDigits.toPersianDigits(String(data.chats)) + " مخاطب لغو شد."
                    : "انتخاب همه انجام شد؛ " + PersianDigits.toPersianDigits(String(data.chats))
                      + " مخاطب برای کمپین انتخاب شد.")
            verify(Campaigns.deleteDraft(campaign))
        }
        // The file as the tests after this one expect it: no contacts of this one, no free pages.
        if (data.seeded > 0 || data.select)
            verify(Campaigns.deleteAllContactsPermanently().ok)
        verify(WizardSupport.exec("VACUUM"))
    }

    SignalSpy { id: earlyClicks; signalName: "clicked" }

    // The list holds its cards: read, and no reload asked for by the store's signals still to
    // come (a reload shows no card while it reads, and makes every card anew).
    function contactListSettled() {
        return !page.contactListLoading && !findChild(page, "campaignDataRefreshTimer").running
    }

    // The first contact card's selection button once the list has been read and laid out,
    // scrolled to the middle of the page (the rows' layout may still move it meanwhile) and
    // drawn there.
    property Item cardButton: null
    function cardButtonInView() {
        const cards = findChild(page, "contactCards")
        cardButton = contactListSettled() && cards && cards.count > 0
                ? findChild(cards.itemAt(0), "contactSelectButton") : null
        if (cardButton === null || !cardButton.visible || !cardButton.enabled)
            return false
        const flick = page.campaignScroll
        const top = cardButton.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, top - flick.height / 2))
        const shown = cardButton.mapToItem(flick, 0, 0).y
        return shown > 0 && shown + cardButton.height < flick.height
    }
    function cardButtonDrawnInView() {
        return cardButtonInView() && Frames.rendered(page) && cardButtonInView()
    }
    // The same button for keys, which reach the focused control wherever the list is scrolled.
    function firstCardSelectMade() {
        const cards = findChild(page, "contactCards")
        cardButton = contactListSettled() && cards && cards.count > 0
                ? findChild(cards.itemAt(0), "contactSelectButton") : null
        return cardButton !== null && cardButton.visible && cardButton.enabled
    }
    function firstCardSelectForKeys() {
        tryVerify(function() { return page.scrolledSection === page.activeSection })
        tryVerify(firstCardSelectMade, 30000, "no contact card made")
        return cardButton
    }
    function firstCardSelectInView() {
        tryVerify(function() { return page.scrolledSection === page.activeSection })
        tryVerify(cardButtonDrawnInView, 10000, "no contact card in view")
        return cardButton
    }

    // A press in the moment before the contact work's progress shows reaches no control of the
    // page: a contact's selection pressed there would write on the window's connection and wait,
    // with the window stopped, for the write lock the work takes on its worker (held here by
    // another process, as the work's own transaction holds it).
    function test_aPressBeforeTheProgressShowsReachesNoControl() {
        verify(WizardSupport.addReadyBot("Early press bot") > 0)
        let text = "name,phone,chat_id\n"
        for (let i = 0; i < 30; ++i)
            text += "Early " + i + ",,u0early" + i + "\n"
        compare(Campaigns.importCsv(WizardSupport.writeFile("early.csv", text)).added, 30)
        const campaign = Campaigns.createCampaign("Early press", "سلام {name}", "all")
        verify(campaign > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        page.selectedCampaign = campaign
        page.contactFilter = "Early"
        page.activeSection = "list"
        page.refresh()
        const popup = item("contactWorkPopup")
        const select = firstCardSelectInView()
        earlyClicks.clear()
        earlyClicks.target = select
        const enabled = "SELECT COUNT(*) FROM campaign_audience_members a JOIN campaign_contacts c ON c.id=a.contact_id "
                + "WHERE a.campaign_id=? AND a.enabled=1 AND c.name LIKE 'Early %'"
        verify(WizardSupport.holdWriteLockElsewhere())
        try {
            page.selectAllCampaignContacts()
            verify(Campaigns.contactWorkBusy)
            // Still the quarter second before the progress shows.
            verify(!popup.visible)
            mouseClick(select)
            compare(earlyClicks.count, 0)
            compare(Number(WizardSupport.scalar(enabled, [campaign])), 0)
        } finally {
            WizardSupport.releaseWriteLock()
        }
        tryVerify(function() { return !Campaigns.contactWorkBusy && !page.bulkSelectionBusy }, 30000)
        tryVerify(function() { return !popup.visible && !item("contactWorkPressGuard").visible })
        compare(Number(WizardSupport.scalar(enabled, [campaign])), 30)
        // With the work over, the same press reaches the card again, its list read anew.
        tryVerify(function() { return Number(page.contactRows[0].campaign_enabled) === 1 }, 10000)
        const again = firstCardSelectInView()
        earlyClicks.target = again
        mouseClick(again)
        compare(earlyClicks.count, 1)
        earlyClicks.target = null
        cardButton = null
        verify(Campaigns.deleteDraft(campaign))
        verify(Campaigns.deleteAllContactsPermanently().ok)
        verify(WizardSupport.exec("VACUUM"))
    }

    function test_aKeyBeforeTheProgressShowsReachesNoControl_data() {
        return [{tag: "Return", key: Qt.Key_Return}, {tag: "Enter", key: Qt.Key_Enter}, {tag: "Space", key: Qt.Key_Space}]
    }

    // Nor does a key: Enter or Space on the focused selection of a contact would write on the
    // window's connection and wait as a press would. Once the work is over, the keys go to the
    // focused control again.
    function test_aKeyBeforeTheProgressShowsReachesNoControl(data) {
        verify(WizardSupport.addReadyBot("Early key bot") > 0)
        // Contacts of the row's own: a row that fails leaves nothing in the way of the next.
        const name = "Earlykey" + data.tag
        let text = "name,phone,chat_id\n"
        for (let i = 0; i < 30; ++i)
            text += name + " " + i + ",,u0key" + data.tag.toLowerCase() + i + "\n"
        compare(Campaigns.importCsv(WizardSupport.writeFile("early-key.csv", text)).added, 30)
        const campaign = Campaigns.createCampaign("Early key " + data.tag, "سلام {name}", "all")
        verify(campaign > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        page.selectedCampaign = campaign
        page.contactFilter = name
        page.activeSection = "list"
        page.refresh()
        const popup = item("contactWorkPopup")
        const guard = item("contactWorkPressGuard")
        const select = firstCardSelectForKeys()
        earlyClicks.clear()
        earlyClicks.target = select
        select.forceActiveFocus()
        verify(select.activeFocus)
        const enabled = "SELECT COUNT(*) FROM campaign_audience_members a JOIN campaign_contacts c ON c.id=a.contact_id "
                + "WHERE a.campaign_id=? AND a.enabled=1 AND c.name LIKE ?"
        verify(WizardSupport.holdWriteLockElsewhere())
        try {
            page.selectAllCampaignContacts()
            verify(Campaigns.contactWorkBusy)
            // Still the quarter second before the progress shows.
            verify(!popup.visible)
            verify(guard.visible)
            keyClick(data.key)
            compare(earlyClicks.count, 0)
            compare(Number(WizardSupport.scalar(enabled, [campaign, name + " %"])), 0)
        } finally {
            WizardSupport.releaseWriteLock()
        }
        tryVerify(function() { return !Campaigns.contactWorkBusy && !page.bulkSelectionBusy }, 30000)
        tryVerify(function() { return !popup.visible && !guard.visible })
        compare(Number(WizardSupport.scalar(enabled, [campaign, name + " %"])), 30)
        tryVerify(function() { return Number(page.contactRows[0].campaign_enabled) === 1 }, 10000)
        const again = firstCardSelectForKeys()
        earlyClicks.target = again
        again.forceActiveFocus()
        keyClick(data.key)
        compare(earlyClicks.count, 1)
        earlyClicks.target = null
        cardButton = null
        verify(Campaigns.deleteDraft(campaign))
        verify(Campaigns.deleteAllContactsPermanently().ok)
    }

    // A short work gives the keys back to the field they were typed in once it is over; what
    // was typed while it ran is not in the field.
    function test_aShortWorkGivesTheKeysBackToTheField() {
        verify(WizardSupport.addReadyBot("Short work bot") > 0)
        let text = "name,phone,chat_id\n"
        for (let i = 0; i < 3; ++i)
            text += "Shortwork " + i + ",,u0short" + i + "\n"
        compare(Campaigns.importCsv(WizardSupport.writeFile("short.csv", text)).added, 3)
        const campaign = Campaigns.createCampaign("Short work", "سلام {name}", "all")
        verify(campaign > 0)
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        page.selectedCampaign = campaign
        page.contactFilter = "Shortwork"
        page.activeSection = "list"
        page.refresh()
        const guard = item("contactWorkPressGuard")
        const popup = item("contactWorkPopup")
        const field = item("contactFilter")
        // The section is made in the background: its items are found, and drawn with their
        // defaults, before it is handed the page. The operator types once it shows the filter.
        tryVerify(function() { return field.visible && field.text === "Shortwork" }, 10000)
        field.forceActiveFocus()
        field.cursorPosition = field.text.length
        verify(field.activeFocus)
        page.selectAllCampaignContacts()
        verify(Campaigns.contactWorkBusy)
        verify(guard.visible)
        keyClick("x")
        tryVerify(function() { return !Campaigns.contactWorkBusy && !page.bulkSelectionBusy }, 30000)
        // A loaded machine may have shown the progress meanwhile: it gives the keys back too.
        tryVerify(function() { return !guard.visible && !popup.visible })
        compare(field.text, "Shortwork")
        tryVerify(function() { return field.activeFocus })
        keyClick("x")
        compare(field.text, "Shortworkx")
        const removed = Campaigns.deleteCampaign(campaign)
        verify(removed.ok, JSON.stringify(removed))
        verify(Campaigns.deleteAllContactsPermanently().ok)
    }

    // Starts the work while the test holds the write lock, and presses Cancel in its popup (or
    // Escape).
    // Its own function, so that no closure captures a constant of the caller's block: on Qt 6.4
    // such a block context can meet a garbage collection half made.
    function openAndAccept(dialog) {
        dialog.open()
        tryVerify(function() { return dialog.opened })
        dialog.accept()
    }

    function startAndCancel(data) {
        const dialogsHost = item("dialogsHost")
        if (data.rows > 0) {
            const path = WizardSupport.writeFile("work.csv", csvOf(data.rows, "Row"))
            dialogsHost.item.files.acceptContactsImport("file://" + path)
        } else if (data.select) {
            if (data.clear)
                page.clearAllCampaignContacts()
            else
                page.selectAllCampaignContacts()
            verify(page.bulkSelectionBusy)
        } else {
            openAndAccept(dialogsHost.item.dialogNamed("deleteAllContactsDialog"))
        }
        verify(Campaigns.contactWorkBusy)
        const popup = item("contactWorkPopup")
        tryVerify(function() { return popup.opened }, 5000)
        compare(item("contactWorkTitle").text, data.title)
        const bar = item("contactWorkBar")
        verify(bar.visible)
        if (data.rows > 0) {
            tryVerify(function() { return item("contactWorkFile").text.indexOf(PersianDigits.toPersianDigits(String(data.rows)) + " سطر") > 0 },
                      5000, item("contactWorkFile").text)
            verify(item("contactWorkCounter").text.indexOf(" از " + PersianDigits.toPersianDigits(String(data.rows))) > 0)
        }
        verify(Frames.rendered(page))
        const cancel = item("contactWorkCancel")
        verify(cancel.visible && cancel.enabled)
        if (data.escape) {
            keyClick(Qt.Key_Escape)
            verify(popup.opened, "Escape hid the popup over the running work")
        } else {
            mouseClick(cancel)
        }
        verify(Campaigns.contactWorkCancelling)
        verify(!cancel.enabled)
    }

    // Every title the contact work's popup shows while it is on screen.
    property var shownTitles: []
    property Item watchedTitle: null
    Connections {
        target: pageCase.watchedTitle
        function onTextChanged() {
            if (pageCase.watchedTitle.visible)
                pageCase.shownTitles.push(pageCase.watchedTitle.text)
        }
    }

    // Takes the database's write lock once the phone import's job has begun, before its first
    // chunk, so that the import is caught writing.
    property bool holdPhoneImport: false
    property bool phoneImportHeld: false
    Connections {
        target: Campaigns
        function onPhoneContactsImportProgress(accountId, total) {
            if (pageCase.holdPhoneImport && total > 0 && !pageCase.phoneImportHeld)
                pageCase.phoneImportHeld = WizardSupport.exec("BEGIN IMMEDIATE")
        }
    }

    // The phone import confirmed from its preview shows its bar and counts in Persian digits and
    // a Cancel the operator presses while the rows are being written on the worker; the window
    // keeps drawing. What it wrote before the cancel is whole: every contact the job row counts,
    // with its endpoint, and no other.
    function test_phoneImportShowsProgressAndCancels() {
        page = createTemporaryObject(pageComponent, pageCase)
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        const account = WizardSupport.addReadyPersonal("Phone import account")
        verify(account > 0)
        const rows = 300
        verify(WizardSupport.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                  + "INSERT INTO personal_contact_cache(account_id,guid,name,phone,updated_at) "
                                  + "SELECT ?,'u0book'||i,'Book '||i,'+98912'||(1000000+i),0 FROM n", [rows, account]))
        let text = ""
        for (let i = 1; i <= rows; ++i)
            text += "+98912" + (1000000 + i) + "\n"
        page.pendingPhoneImportPath = WizardSupport.writeFile("phones.txt", text)
        page.pendingPhoneImportAccountId = account
        page.pendingPhoneImportSegment = "phone-held"
        const before = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts"))
        holdPhoneImport = true
        phoneImportHeld = false
        try {
            verify(page.confirmPhoneContactsImport(), page.notice)
            tryCompare(item("phoneContactsProgressPopup"), "opened", true, 5000)
            tryVerify(function() { return phoneImportHeld }, 10000)
            compare(item("phoneImportTitle").text, "در حال ورود مخاطبین")
            verify(item("phoneImportBar").visible)
            tryCompare(item("phoneImportCounter"), "text", "۰٪ — ۰ / ۳۰۰")
            compare(item("phoneImportStatus").text, "در حال بررسی ۰ از ۳۰۰ مخاطب...")
            verify(Frames.rendered(page))
            const cancel = item("phoneImportCancel")
            verify(cancel.visible)
            mouseClick(cancel)
            compare(page.phoneContactsImportStatus, "در حال لغو عملیات...")
        } finally {
            holdPhoneImport = false
            if (phoneImportHeld)
                WizardSupport.exec("COMMIT")
        }
        tryVerify(function() { return !page.phoneContactsImportBusy }, 30000)
        tryVerify(function() { return !item("phoneContactsProgressPopup").opened })
        const job = String(WizardSupport.scalar("SELECT status||'|'||processed||'|'||added FROM campaign_import_jobs "
                                                + "ORDER BY id DESC LIMIT 1")).split("|")
        compare(job[0], "cancelled")
        const written = Number(job[2])
        verify(written < rows, job.join("|"))
        compare(Number(job[1]), written)
        compare(page.notice, "وارد کردن مخاطبین توسط اپراتور لغو شد؛ " + PersianDigits.toPersianDigits(String(written))
                + " از ۳۰۰ رکورد بررسی شد. داده\u200Cهای ثبت\u200Cشده تا این مرحله حفظ شده\u200Cاند.")
        compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE segment='phone-held'")), written)
        compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts")), before + written)
        compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM contact_endpoints e JOIN campaign_contacts c "
                                            + "ON c.id=e.contact_id WHERE c.segment='phone-held' AND e.account_id=?",
                                            [account])), written)
        // The file as the tests after this one expect it: none of this one's contacts.
        verify(WizardSupport.exec("DELETE FROM contact_endpoints WHERE account_id=?", [account]))
        verify(WizardSupport.exec("DELETE FROM campaign_contacts WHERE segment='phone-held'"))
        verify(WizardSupport.exec("DELETE FROM personal_contact_cache WHERE account_id=?", [account]))
    }
}
