import QtQuick
import QtTest
import Korvane

// The page object's sections, reloads and notice: the table of sections, the selection repair
// of the campaign list, the store's change signals collapsing into one light reload, and
// nothing reloaded while the page is hidden.
CampaignPageCase {
    name: "CampaignPageRefresh"

    SignalSpy { id: reloadSpy; signalName: "visibleDataReloaded" }

    function init() {
        openPage()
        reloadSpy.target = page
        reloadSpy.clear()
    }

    function test_sections_data() {
        return [
            { tag: "overview", key: "overview", workspace: "dashboard", title: "مرکز کنترل کمپین", scrolls: false },
            { tag: "campaigns", key: "campaigns", workspace: "campaign", title: "همه کمپین‌ها", scrolls: true },
            { tag: "templates", key: "templates", workspace: "campaign", title: "قالب‌های پیام", scrolls: true },
            { tag: "connections", key: "connections", workspace: "audience", title: "اتصالات ارسال", scrolls: true },
            { tag: "optimization", key: "optimization", workspace: "insights", title: "هوش و بهینه‌سازی", scrolls: false },
            { tag: "issues", key: "issues", workspace: "monitoring", title: "موارد نیازمند بررسی", scrolls: false },
            { tag: "audit", key: "audit", workspace: "safety", title: "تاریخچه و Audit", scrolls: false },
            { tag: "unknown key", key: "nowhere", workspace: "dashboard", title: "مدیریت کمپین", scrolls: false }
        ]
    }
    function test_sections(data) {
        compare(page.sectionTitle(data.key), data.title)
        compare(page.workspaceForSection(data.key), data.workspace)
        compare(page.sectionItemFor(data.key) !== null, data.scrolls)
        if (data.key !== "nowhere") {
            showSection(data.key)
            compare(page.workspace, data.workspace)
        }
    }

    // After an action (an approval, an import, a save) the page reloads; the operator stays
    // where they scrolled to inside the section, and a switch of section still starts at its top.
    function test_reloadKeepsTheScrollPosition_data() {
        return [
            { tag: "wizard review after an approval", section: "create", step: 4 },
            { tag: "contact list after an import", section: "list", step: 1 }
        ]
    }
    function test_reloadKeepsTheScrollPosition(data) {
        const id = makeApproved("Scroll " + data.section)
        for (let i = 0; i < 30; ++i)
            CampaignTest.addContact("Contact " + i, "", "b0scroll" + i, "all", "")
        page.campaignWizardStep = data.step
        const timer = item("sectionScrollTimer")
        const flick = page.campaignScroll
        const target = page.sectionItemFor(data.section)
        // Where a switch to the section brings the view: the section's top, within the range.
        function sectionTop() {
            const top = target.mapToItem(page.campaignContent, 0, 0).y
            return Math.max(0, Math.min(flick.contentHeight - flick.height, top - Theme.spacingSm))
        }
        showSection(data.section)
        tryVerify(function() { return !timer.running && !page.contactListLoading })
        verify(Frames.rendered(page))
        // Down inside the section, as far as the section and the view allow.
        const top = target.mapToItem(page.campaignContent, 0, 0).y
        const place = Math.min(flick.contentY + 150, top + target.height - 60, flick.contentHeight - flick.height)
        verify(place > flick.contentY + 20, "the section does not scroll: " + flick.contentHeight)
        flick.contentY = place
        verify(page.refresh())
        verify(Frames.rendered(page))
        tryVerify(function() { return !timer.running && !page.contactListLoading })
        compare(flick.contentY, place)
        compare(page.selectedCampaign, id)
        // Another section and back: at the top of the section again.
        showSection("templates")
        tryVerify(function() { return !timer.running })
        showSection(data.section)
        tryVerify(function() { return !timer.running && !page.contactListLoading })
        verify(Frames.rendered(page))
        tryVerify(function() { return flick.contentY === sectionTop() }, 2000,
                  "at " + flick.contentY + ", the section's top is " + sectionTop())
    }

    // An outcome said while the operator works far below the notice line (an import at the
    // foot of the contact list) stands at the top of the view, and what the view shows does not
    // move: neither the line taking room in the column above nor the copy's room above the view
    // shifts the cards under the pointer.
    function test_noticeStaysInSight() {
        makeApproved("Notice in sight")
        for (let i = 0; i < 30; ++i)
            CampaignTest.addContact("Notice " + i, "", "b0notice" + i, "all", "")
        showSection("list")
        const timer = item("sectionScrollTimer")
        tryVerify(function() { return !timer.running && !page.contactListLoading })
        const flick = page.campaignScroll
        const pinned = item("campaignPinnedNotice")
        page.setNotice("", Theme.successText)
        flick.contentY = flick.contentHeight - flick.height
        verify(Frames.rendered(page))
        verify(!pinned.visible)
        const cards = item("contactCards")
        const last = cards.itemAt(cards.count - 1)
        const lastAt = last.mapToItem(page, 0, 0).y
        page.setNotice("۳۰ مخاطب وارد شد.", Theme.successText)
        verify(Frames.rendered(page))
        verify(pinned.visible)
        verify(Frames.inView(findChild(pinned, "pinnedNoticeText")))
        compare(findChild(pinned, "pinnedNoticeText").text, "۳۰ مخاطب وارد شد.")
        compare(last.mapToItem(page, 0, 0).y, lastAt)
        const place = flick.contentY
        // It has room of its own above the view: no control lies under it.
        verify(pinned.mapToItem(page, 0, pinned.height).y <= flick.mapToItem(page, 0, 0).y,
               "the pinned notice lies over the view")
        // Back at the top the line of the column says it, once.
        flick.contentY = 0
        verify(Frames.rendered(page))
        verify(!pinned.visible)
        verify(item("campaignGlobalNotice").visible)
        flick.contentY = place
        verify(Frames.rendered(page))
        mouseClick(findChild(pinned, "pinnedNoticeClose"))
        compare(page.notice, "")
        verify(!pinned.visible)
    }

    // No card is shown while a page of the contact list is read: the operator at the foot of
    // the list (where a selection there or a store change reloads it) stays there meanwhile and
    // once the cards are back.
    function test_readingTheContactListKeepsTheFoot() {
        makeApproved("Foot of the list")
        for (let i = 0; i < 30; ++i)
            CampaignTest.addContact("Foot " + i, "", "b0foot" + i, "all", "")
        showSection("list")
        const timer = item("sectionScrollTimer")
        const reload = item("campaignDataRefreshTimer")
        tryVerify(function() { return !timer.running && !reload.running && !page.contactListLoading })
        const cards = item("contactCards")
        compare(cards.count, 31)
        const flick = page.campaignScroll
        flick.contentY = flick.contentHeight - flick.height
        verify(Frames.rendered(page))
        const place = flick.contentY
        verify(place > 2000, "the list does not reach far down: " + flick.contentHeight)
        // A read the page waits for while an older one's answer arrives: the list stays empty.
        verify(page.refreshContactPage())
        page.contactPageRequestSerial += 1
        verify(Frames.rendered(page))
        verify(page.contactListLoading)
        compare(cards.count, 0)
        compare(flick.contentY, place)
        verify(page.refreshContactPage())
        tryVerify(function() { return !page.contactListLoading && cards.count === 31 })
        verify(Frames.rendered(page))
        compare(flick.contentY, place)
    }

    // A selection for the campaign at the foot of a short list (a narrowed search, the last
    // page) says its outcome at the top of the column and reloads the list: the card pressed
    // stays under the pointer meanwhile and after, so that a second press there reaches it
    // again and no card beside it.
    function test_selectingAtTheFootKeepsTheCardUnderThePointer_data() {
        return [
            { tag: "a narrowed search", search: "Reader 3", pages: 0, cards: 11 },
            { tag: "the second page", search: "", pages: 1, cards: 10 },
            { tag: "the first page", search: "", pages: 0, cards: 50 }
        ]
    }
    function test_selectingAtTheFootKeepsTheCardUnderThePointer(data) {
        makeDraft("Foot of the list")
        for (let i = 1; i <= 60; ++i)
            CampaignTest.addContact("Reader " + i, "", "b0reader" + i, "all", "")
        showSection("list")
        const timer = item("sectionScrollTimer")
        const reload = item("campaignDataRefreshTimer")
        const flick = page.campaignScroll
        const cards = item("contactCards")
        const section = item("listSection").item
        // Read, laid out (the height held meanwhile let go) and the view at rest.
        function settled() {
            return !timer.running && !reload.running && !page.contactListLoading && section.heldHeight === 0
                    && !flick.moving
        }
        tryVerify(settled)
        if (data.search !== "") {
            item("contactFilter").text = data.search
            page.contactFilter = data.search
            press("contactSearchButton")
        }
        for (let p = 0; p < data.pages; ++p)
            press("nextContactPageButton")
        tryVerify(function() { return settled() && cards.count === data.cards }, 5000,
                  "cards shown: " + cards.count)
        // No notice stands at the top yet (closed, or none said since the page opened).
        page.setNotice("", Theme.successText)
        verify(Frames.rendered(page))
        flick.contentY = flick.contentHeight - flick.height
        verify(Frames.rendered(page))
        const card = cards.itemAt(cards.count - 2)
        const id = Number(card.contact.id)
        const button = findChild(card, "contactSelectButton")
        verify(Frames.inView(button), "the second card from the foot at " + button.mapToItem(flick, 0, 0).y
               + " in a view " + flick.height + " high")
        const at = button.mapToItem(page, button.width / 2, button.height / 2)
        function chosen(contactId) {
            const row = page.contactRows.find(function(r) { return Number(r.id) === contactId })
            return row !== undefined && Number(row.campaign_enabled) > 0
        }
        function chosenIds() {
            return page.contactRows.filter(function(r) { return Number(r.campaign_enabled) > 0 })
                .map(function(r) { return Number(r.id) })
        }
        mouseClick(button)
        tryVerify(function() { return settled() && cards.count === data.cards && chosen(id) }, 5000,
                  "the pressed contact chosen: " + JSON.stringify(chosenIds()))
        verify(Frames.rendered(page))
        verify(Frames.rendered(page))
        compare(page.notice, "مخاطب برای کمپین انتخاب شد.")
        const again = findChild(cards.itemAt(cards.count - 2), "contactSelectButton")
        compare(Number(cards.itemAt(cards.count - 2).contact.id), id)
        compare(again.mapToItem(page, again.width / 2, again.height / 2).y, at.y)
        // The second press where the first one was reaches the same card: it is taken out again.
        mouseClick(page, at.x, at.y)
        tryVerify(function() { return settled() && cards.count === data.cards && !chosen(id) }, 5000,
                  "the second press reached another card: " + JSON.stringify(chosenIds()))
        compare(chosenIds(), [])
        compare(page.notice, "مخاطب از کمپین خارج شد.")
    }

    // Whether any of the item is seen through the page's view.
    function seenInView(node, flick) {
        if (!node.visible || node.height <= 0)
            return false
        const top = node.mapToItem(flick, 0, 0).y
        return top < flick.height && top + node.height > 0
    }

    // The outcome of a CSV import, pressed where the operator finds the button (at the foot of
    // the view, down in the section), is said once: in the column's line where the view shows
    // it, or pinned at the top while that line is out of view, never both.
    function test_importOutcomeSaidOnce_data() {
        return [
            { tag: "audience sources", section: "audience", button: "csvImportButton", contacts: 0 },
            { tag: "contact list", section: "list", button: "contactsImportButton", contacts: 30 },
            { tag: "audience sources, a long list after", section: "audience", button: "csvImportButton", contacts: 30 }
        ]
    }
    function test_importOutcomeSaidOnce(data) {
        // The pinned copy's showing moves the view; its visibility is never read half-way.
        failOnWarning(/Binding loop detected/)
        makeApproved("Said once")
        for (let i = 0; i < data.contacts; ++i)
            CampaignTest.addContact("Once " + i, "", "b0once" + i, "all", "")
        page.setNotice("", Theme.successText)
        showSection(data.section)
        const timer = item("sectionScrollTimer")
        tryVerify(function() { return !timer.running && !page.contactListLoading })
        const flick = page.campaignScroll
        const button = item(data.button)
        verify(button.visible)
        // Down to the button: it stands at the foot of the view, the notice line far above.
        const buttonTop = button.mapToItem(page.campaignContent, 0, 0).y
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, buttonTop + button.height + 8 - flick.height))
        verify(Frames.rendered(page))
        verify(Frames.inView(button), "the import button in view")
        tryVerify(function() { return item("dialogsHost").item !== null })
        page.lastRequestedDialog = ""
        mouseClick(button)
        compare(page.lastRequestedDialog, "contactsImportDialog")
        const files = item("dialogsHost").item.files
        files.contactsImportDialog.close()
        const path = CampaignTest.writeFile("said-once.csv", "name,phone\nAli,+989121110001\nSara,+989121110002\n")
        files.acceptContactsImport("file://" + path)
        tryVerify(function() { return String(page.notice).indexOf("ورود انجام شد") === 0 }, 30000, page.notice)
        tryVerify(function() { return !Campaigns.contactWorkBusy && !timer.running && !page.contactListLoading }, 30000)
        verify(Frames.rendered(page))
        verify(Frames.rendered(page))
        const pinned = item("campaignPinnedNotice")
        const line = item("campaignGlobalNotice")
        const copies = (pinned.visible ? 1 : 0) + (seenInView(line, flick) ? 1 : 0)
        compare(copies, 1, "pinned shown: " + pinned.visible + ", the line at "
                + line.mapToItem(flick, 0, 0).y + " of a view " + flick.height + " high")
        // The pinned copy never lies over the page's view (its navigation among it).
        if (pinned.visible)
            verify(pinned.mapToItem(page, 0, pinned.height).y <= flick.mapToItem(page, 0, 0).y,
                   "the pinned notice lies over the view")
    }

    function test_workspaces_data() {
        return [
            { tag: "dashboard", name: "dashboard", section: "overview" },
            { tag: "campaign", name: "campaign", section: "campaigns" },
            { tag: "calendar", name: "calendar", section: "calendar" },
            { tag: "audience", name: "audience", section: "audience" },
            { tag: "insights", name: "insights", section: "analytics" },
            { tag: "monitoring", name: "monitoring", section: "queue" },
            { tag: "unknown leaves the section", name: "elsewhere", section: "templates" }
        ]
    }
    function test_workspaces(data) {
        showSection("templates")
        showWorkspace(data.name)
        compare(page.activeSection, data.section)
    }

    function test_campaignWorkspaceReloadsList() {
        showWorkspace("dashboard")
        const id = Number(Campaigns.createCampaign("Autumn", "", "all", ""))
        compare(page.campaignRows.length, 0)
        showWorkspace("campaign")
        compare(page.campaignRows.length, 1)
        compare(Number(page.selectedCampaign), id)
        verify(item("campaignsSection").visible)
    }

    function test_selectionRepair() {
        const first = Number(Campaigns.createCampaign("First", "", "all", ""))
        const second = Number(Campaigns.createCampaign("Second", "", "all", ""))
        page.selectedCampaign = String(first)
        verify(page.refreshCampaignRows())
        // A selection held as text is the same id, stored as a number.
        compare(page.selectedCampaign, first)
        verify(Campaigns.deleteCampaign(first).ok)
        verify(page.refreshCampaignRows())
        compare(page.selectedCampaign, second)
        // A new campaign being written keeps no selection.
        page.startCampaignWizard(true)
        compare(page.activeSection, "create")
        compare(page.campaignWizardStep, 1)
        verify(page.refreshCampaignRows())
        compare(page.selectedCampaign, 0)
        verify(Campaigns.deleteCampaign(second).ok)
        showSection("campaigns")
        verify(page.refreshCampaignRows())
        compare(page.selectedCampaign, 0)
        compare(page.campaignRows.length, 0)
    }

    // A burst of the store's signals while a campaign sends is one light reload of the
    // visible section, after the burst.
    function test_changeSignalsCollapse() {
        showSection("campaigns")
        compare(page.campaignRows.length, 0)
        Number(Campaigns.createCampaign("Burst", "", "all", ""))
        const timer = findChild(page, "campaignDataRefreshTimer")
        for (let i = 0; i < 20; ++i)
            Campaigns.dataChanged()
        Campaigns.stateChanged()
        compare(page.campaignRows.length, 0)
        reloadSpy.wait(5000)
        compare(reloadSpy.count, 1)
        verify(!timer.running)
        compare(page.campaignRows.length, 1)
    }

    function test_stateChangedOnlyReloadsLiveViews_data() {
        return [
            { tag: "overview", section: "overview", step: 1, arms: true },
            { tag: "review step", section: "create", step: 4, arms: true },
            { tag: "basics step", section: "create", step: 1, arms: false },
            { tag: "campaign list", section: "campaigns", step: 1, arms: false }
        ]
    }
    function test_stateChangedOnlyReloadsLiveViews(data) {
        showSection(data.section)
        page.campaignWizardStep = data.step
        const timer = findChild(page, "campaignDataRefreshTimer")
        timer.stop()
        Campaigns.stateChanged()
        compare(timer.running, data.arms)
    }

    function test_hiddenPageLoadsNothing() {
        showSection("campaigns")
        page.visible = false
        Number(Campaigns.createCampaign("Hidden", "", "all", ""))
        const timer = findChild(page, "campaignDataRefreshTimer")
        for (let i = 0; i < 5; ++i)
            Campaigns.dataChanged()
        verify(!timer.running)
        compare(page.campaignRows.length, 0)
        page.visible = true
        compare(page.campaignRows.length, 1)
    }

    function test_toastColours_data() {
        return [
            { tag: "error", kind: "error", colour: "#DC2626" },
            { tag: "warning", kind: "warning", colour: "#15803D" },
            { tag: "info", kind: "info", colour: "#15803D" }
        ]
    }
    function test_toastColours(data) {
        Campaigns.toast("پیام " + data.kind, data.kind)
        compare(page.notice, "پیام " + data.kind)
        verify(sameColour(page.noticeColor, data.colour))
        const line = item("campaignGlobalNotice")
        verify(line.visible)
        item("campaignNoticeClose").clicked()
        compare(page.notice, "")
        verify(!line.visible)
    }

    function test_analyticsDates() {
        page.analyticsFrom = "1405/13/40"
        page.notice = ""
        showSection("analytics")
        // Switching with a malformed date loads nothing and says nothing.
        compare(page.notice, "")
        compare(page.campaignAnalyticsRows.length, 0)
        verify(!page.refreshAnalytics())
        compare(page.notice, "تاریخ‌ها را به شکل شمسی سال/ماه/روز وارد کنید؛ نمونه: ۱۴۰۵/۰۹/۰۲")
        verify(sameColour(page.noticeColor, "#DC2626"))
        page.analyticsFrom = ""
        verify(page.refreshAnalytics())
    }

    // A board the store could not read whole: the page keeps the store's failure as it came, and
    // the live monitor says so instead of showing figures it did not read; once the store can
    // read again the next refresh is whole.
    function test_runtimeDashboardUnreadable() {
        const id = makeDraft("Unread board", "")
        showSection("overview")
        const host = item("liveMonitorHost")
        tryCompare(host, "status", Loader.Ready)
        const alert = findChild(host.item, "alertLabel")
        verify(alert !== null)
        page.refreshRuntimeDashboard()
        compare(page.runtimeDashboard.ok, true)
        verify(host.boardIsThisCampaign)

        // Unreadable for as long as the page is looked at: a reload of its own meanwhile reads
        // the same failure.
        verify(CampaignTest.exec("ALTER TABLE campaign_queue RENAME TO campaign_queue_away"))
        let failed = null
        try {
            page.refreshRuntimeDashboard()
            failed = page.runtimeDashboard
            compare(failed.ok, false)
            compare(Number(failed.campaignId), id)
            verify(String(failed.message).startsWith("خواندن بخشی از وضعیت کمپین ناموفق بود"), String(failed.message))
            verify(!host.boardIsThisCampaign)
            verify(Frames.rendered(page))
            verify(alert.visible)
            compare(alert.text, "⚠ " + failed.message)
        } finally {
            verify(CampaignTest.exec("ALTER TABLE campaign_queue_away RENAME TO campaign_queue"))
        }

        page.refreshRuntimeDashboard()
        compare(page.runtimeDashboard.ok, true)
        verify(alert.text !== "⚠ " + failed.message)
    }
}
