import QtQuick
import QtTest
import Korvane

// Contacts and groups as the page drives them: the paged answers of the store's worker threads
// (only the newest request counts, in whatever order they arrive), the ticked contacts, the
// group editor, and audience changes that the store refuses once a campaign is approved.
CampaignPageCase {
    name: "CampaignContacts"

    SignalSpy { id: pageSpy; target: Campaigns; signalName: "contactsPageAdvancedFinished" }
    SignalSpy { id: groupSpy; target: Campaigns; signalName: "contactGroupsPageFinished" }

    function init() {
        openPage()
        pageSpy.clear()
        groupSpy.clear()
    }

    function waitForPageAnswer(serial) {
        tryVerify(function() {
            for (let i = 0; i < pageSpy.count; ++i)
                if (Number(pageSpy.signalArguments[i][0]) === serial)
                    return true
            return false
        }, 5000)
    }

    function test_newestContactPageWins() {
        CampaignTest.addContact("Ali", "+989120000001", "", "all", "")
        CampaignTest.addContact("Bahar", "+989120000002", "", "all", "")
        page.contactFilter = "Ali"
        verify(page.refreshContactPage())
        const first = page.contactPageRequestSerial
        page.contactFilter = ""
        verify(page.refreshContactPage())
        const second = page.contactPageRequestSerial
        verify(second > first)
        verify(page.contactListLoading)
        waitForPageAnswer(second)
        waitForPageAnswer(first)
        verify(!page.contactListLoading)
        compare(page.contactRows.length, 2)
        compare(page.contactTotal, 2)
        compare(page.allContactTotal, 2)
        // A late answer of the older request changes nothing.
        Campaigns.contactsPageAdvancedFinished(first, JSON.stringify({ ok: true, total: 9, offset: 0, rows: [{ id: 99 }] }))
        compare(page.contactRows.length, 2)
        compare(page.contactTotal, 2)
    }

    function test_staleAnswerLeavesLoadingFlag() {
        page.contactFilter = "nobody"
        verify(page.refreshContactPage())
        const serial = page.contactPageRequestSerial
        Campaigns.contactsPageAdvancedFinished(serial - 1, "{\"ok\":false,\"error\":\"old\"}")
        verify(page.contactListLoading)
        compare(page.notice, "")
        waitForPageAnswer(serial)
        verify(!page.contactListLoading)
    }

    function test_pageAnswers_data() {
        return [
            { tag: "offset sets the page", json: "{\"ok\":true,\"total\":250,\"offset\":100,\"rows\":[]}", filter: "", page: 2, total: 250, all: 250, notice: "" },
            { tag: "negative offset", json: "{\"ok\":true,\"total\":3,\"offset\":-5,\"rows\":[]}", filter: "", page: 0, total: 3, all: 3, notice: "" },
            { tag: "filtered keeps the whole count", json: "{\"ok\":true,\"total\":1,\"offset\":0,\"rows\":[]}", filter: "x", page: 0, total: 1, all: 40, notice: "" },
            { tag: "refusal", json: "{\"ok\":false,\"error\":\"مدیر کمپین آماده نیست.\"}", filter: "", page: 0, total: 0, all: 40, notice: "مدیر کمپین آماده نیست." },
            { tag: "refusal without text", json: "{\"ok\":false}", filter: "", page: 0, total: 0, all: 40, notice: "بارگذاری مخاطبان ناموفق بود." },
            { tag: "unreadable", json: "{not json", filter: "", page: 0, total: 0, all: 40, notice: "پاسخ بارگذاری مخاطبان قابل‌خواندن نیست: " }
        ]
    }
    function test_pageAnswers(data) {
        page.allContactTotal = 40
        page.contactFilter = data.filter
        // The page's own serial, so that no worker answer of this request is in flight.
        page.contactPageRequestSerial += 1
        Campaigns.contactsPageAdvancedFinished(page.contactPageRequestSerial, data.json)
        compare(page.contactPage, data.page)
        compare(page.contactTotal, data.total)
        compare(page.allContactTotal, data.all)
        if (data.notice === "") {
            compare(page.notice, "")
        } else {
            verify(String(page.notice).startsWith(data.notice), page.notice)
            verify(sameColour(page.noticeColor, Theme.dangerText))
        }
    }

    function test_groupAnswersResetVanishedGroups() {
        verify(Campaigns.createContactGroup("Customers", "", "").ok)
        const kept = Number(Campaigns.createContactGroup("Team", "", "").id)
        page.selectedContactGroupId = 999
        page.contactGroupFilterId = kept
        verify(page.refreshContactGroups())
        const serial = page.contactGroupRequestSerial
        tryVerify(function() { return !page.contactGroupListLoading }, 5000)
        compare(page.contactGroupRows.length, 2)
        compare(page.selectedContactGroupId, 0)
        compare(page.contactGroupFilterId, kept)
        Campaigns.contactGroupsPageFinished(serial - 1, "{\"ok\":true,\"rows\":[]}")
        compare(page.contactGroupRows.length, 2)
    }

    function test_groupEditor() {
        page.openNewContactGroup()
        compare(page.lastRequestedDialog, "groupEditorDialog")
        page.contactGroupName = "   "
        verify(!page.saveContactGroup())
        compare(page.contactGroupSaveError, "نام گروه را وارد کنید.")
        page.contactGroupName = "Buyers"
        verify(page.saveContactGroup())
        compare(page.notice, "گروه جدید با موفقیت ایجاد شد.")
        verify(page.selectedContactGroupId > 0)
        page.openNewContactGroup()
        page.contactGroupName = "buyers"
        verify(!page.saveContactGroup())
        compare(page.contactGroupSaveError, "گروهی با این نام وجود دارد؛ نام دیگری انتخاب کنید.")
        verify(sameColour(page.noticeColor, Theme.dangerText))
    }

    function test_tickedContacts() {
        page.toggleContactChecked(0)
        page.toggleContactChecked(-3)
        compare(page.selectedContactIds, [])
        page.toggleContactChecked("7")
        page.toggleContactChecked(4)
        compare(page.selectedContactIds, [7, 4])
        verify(page.isContactChecked(7))
        page.toggleContactChecked(7)
        compare(page.selectedContactIds, [4])
        // Without a target group membership changes ask for one, in two colours.
        page.selectedContactGroupId = 0
        page.assignCheckedContactsToGroup()
        compare(page.notice, "ابتدا گروه مقصد را انتخاب کنید.")
        verify(sameColour(page.noticeColor, Theme.dangerText))
        page.addAllContactsToTargetGroup()
        compare(page.notice, "ابتدا گروه مقصد را انتخاب کنید.")
        verify(sameColour(page.noticeColor, Theme.warningText))
    }

    function test_membership() {
        const a = CampaignTest.addContact("Ali", "+989120000011", "", "all", "")
        const b = CampaignTest.addContact("Bahar", "+989120000012", "", "all", "")
        const group = Number(Campaigns.createContactGroup("Friends", "", "").id)
        page.selectedContactGroupId = group
        page.toggleContactChecked(a)
        page.assignCheckedContactsToGroup()
        compare(page.notice, "۱ مخاطب به گروه اضافه شد؛ ۰ مورد از قبل عضو گروه بود.")
        compare(page.selectedContactIds, [])
        page.selectAllCurrentContactResults()
        compare(page.selectedContactIds.slice().sort(), [a, b].sort())
        compare(page.notice, "۲ مخاطب انتخاب شد.")
    }

    // Once approved, the campaign's audience is fixed: each way of changing it is refused
    // with the store's own reason, shown as a failure.
    function test_audienceLockedAfterApproval_data() {
        return [
            { tag: "one contact", op: "toggle" },
            { tag: "select all", op: "selectAll" },
            { tag: "clear all", op: "clearAll" },
            { tag: "group", op: "group" }
        ]
    }
    function test_audienceLockedAfterApproval(data) {
        const id = makeApproved("Frozen")
        const contact = CampaignTest.addContact("Late", "+989120000099", "u-late", "all", "")
        const group = Number(Campaigns.createContactGroup("Late group", "", "").id)
        verify(Campaigns.addContactsToGroup(group, [contact]).ok)
        const before = Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1 AND campaign_id = " + id))
        if (data.op === "toggle")
            page.toggleCampaignContact({ id: contact, campaign_enabled: 0 })
        else if (data.op === "selectAll")
            page.selectAllCampaignContacts()
        else if (data.op === "clearAll")
            page.clearAllCampaignContacts()
        else
            page.activateGroupForCampaign({ id: group, name: "Late group" })
        // Select-all answers from the manager's worker.
        tryCompare(page, "notice", "پس از تأیید کمپین، Audience آن قفل می‌شود.", 10000)
        verify(sameColour(page.noticeColor, Theme.dangerText))
        compare(Number(CampaignTest.scalar("SELECT COUNT(*) FROM campaign_audience_members WHERE enabled = 1 AND campaign_id = " + id)), before)
        verify(!page.bulkSelectionBusy)
    }

    function test_bulkSelection() {
        page.selectedCampaign = 0
        page.selectAllCampaignContacts()
        compare(page.notice, "ابتدا کمپین را انتخاب کنید.")
        const account = CampaignTest.addReadyPersonal("Sender")
        const contact = CampaignTest.addContact("Reachable", "", "u-reach", "all", "")
        verify(CampaignTest.addEndpoint(contact, account, "u-reach"))
        const id = makeDraft("Bulk", "")
        page.bulkSelectionBusy = true
        page.notice = ""
        page.selectAllCampaignContacts()
        compare(page.notice, "")
        page.bulkSelectionBusy = false
        page.selectAllCampaignContacts()
        // The selection runs on the manager's worker; the page is busy until it answers.
        verify(page.bulkSelectionBusy)
        tryCompare(page, "bulkSelectionBusy", false, 10000)
        compare(page.bulkSelectionStatus, "انتخاب همه انجام شد.")
        compare(page.notice, "انتخاب همه انجام شد؛ ۱ مخاطب برای کمپین انتخاب شد.")
        compare(page.bulkSelectionChanged, 1)
        // So does the clear-all.
        page.clearAllCampaignContacts()
        verify(page.bulkSelectionBusy)
        tryCompare(page, "bulkSelectionBusy", false, 10000)
        compare(page.bulkSelectionStatus, "لغو انتخاب همه انجام شد.")
        compare(page.notice, "انتخاب کمپین برای ۱ مخاطب لغو شد.")
    }

    // Select-all chooses only the contacts that a route reaches; the notice says how many it
    // left out and why, and is no success when some were left out (a book of phone numbers
    // alone selects nobody).
    function test_selectAllSaysWhoIsLeftOut_data() {
        return [
            { tag: "every contact reachable", account: true, phoneOnly: 0, chatOnly: 0,
              notice: "انتخاب همه انجام شد؛ ۱ مخاطب برای کمپین انتخاب شد.", colour: "success" },
            { tag: "phone numbers without chat id", account: true, phoneOnly: 2, chatOnly: 0,
              notice: "انتخاب همه انجام شد؛ ۱ مخاطب برای کمپین انتخاب شد. ۲ مخاطب کنار گذاشته شد، چون مسیر ارسالی برای آن‌ها نیست: هیچ‌کدام شناسه گفت‌وگو ندارند.",
              colour: "warning" },
            { tag: "no account ready", account: false, phoneOnly: 1, chatOnly: 1,
              notice: "انتخاب همه انجام شد؛ ۰ مخاطب برای کمپین انتخاب شد. ۲ مخاطب کنار گذاشته شد، چون مسیر ارسالی برای آن‌ها نیست؛ ۱ مخاطب شناسه گفت‌وگو ندارد و بقیه از اتصالات این کمپین در دسترس نیستند.",
              colour: "warning" }
        ]
    }
    function test_selectAllSaysWhoIsLeftOut(data) {
        if (data.account) {
            const account = CampaignTest.addReadyPersonal("Sender")
            const contact = CampaignTest.addContact("Reachable", "", "u-reach", "all", "")
            verify(CampaignTest.addEndpoint(contact, account, "u-reach"))
        }
        for (let i = 0; i < data.phoneOnly; ++i)
            CampaignTest.addContact("Phone " + i, "+98912000010" + i, "", "all", "")
        for (let j = 0; j < data.chatOnly; ++j)
            CampaignTest.addContact("Chat " + j, "", "u-chat" + j, "all", "")
        makeDraft("Left out", "")
        page.selectAllCampaignContacts()
        tryCompare(page, "bulkSelectionBusy", false, 10000)
        compare(page.notice, data.notice)
        verify(sameColour(page.noticeColor, data.colour === "success" ? Theme.successText : Theme.warningText),
               "notice colour " + page.noticeColor)
    }
}
