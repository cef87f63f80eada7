import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The audit explorer on the real campaign manager: the history's audit trails, the search, the
// action filter and the Jalali date bounds, the pages of a long trail and the opened row.
TestCase {
    id: tc
    name: "AuditExplorer"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1300
        height: 1100
    }

    Component {
        id: auditComponent
        CampaignAuditExplorer {
            width: 1200
            height: 1050
        }
    }

    function make(properties) {
        const audit = createTemporaryObject(auditComponent, stage.contentItem, properties || {})
        verify(audit !== null)
        return audit
    }

    function iso(year, month, day, hour, minute) {
        const seconds = JalaliCalendar.toUnixTimestamp(year, month, day, hour, minute)
        const d = new Date(seconds * 1000)
        return d.toISOString()
    }

    // A campaign of its own with `count` audit rows, one a minute from 2026-03-01 10:00 UTC.
    function campaignWithTrail(count) {
        const id = MonitorSupport.addCampaign("completed", "Trail", true)
        verify(MonitorSupport.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                   + "INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at) SELECT ?,i,"
                                   + "CASE WHEN i%3=0 THEN 'delivery_failed' ELSE 'message_sent' END,'row '||i,"
                                   + "strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-03-01 10:00:00', '+'||i||' minutes') FROM n",
                                   [count, id]))
        return id
    }

    function test_withoutCampaign() {
        const audit = make()
        compare(audit.snapshot.total, 0)
        compare(findChild(audit, "pageLabel").text, "صفحه 1 از 1")
        verify(!findChild(audit, "auditNextButton").enabled)
        verify(!findChild(audit, "auditPreviousButton").enabled)
        compare(audit.actionNames(), ["همه رویدادها"])
        verify(!findChild(audit, "auditTimer").running)
    }

    function test_trailOfTheHistory() {
        const run = MonitorSupport.runs()[0]
        const audit = make({ campaignId: run.id })
        const answer = Campaigns.campaignAuditExplorer(run.id, "", "", "", "", 0, 50)
        verify(answer.ok)
        verify(answer.total > 0)
        compare(findChild(audit, "statusText").text, answer.total + " رویداد ثبت شده است.")
        compare(findChild(audit, "eventList").count, Math.min(50, answer.total))
        compare(audit.actionNames().length, answer.actions.length + 1)
        verify(findChild(audit, "auditTimer").running)

        // The action filter narrows the trail and keeps the choice across answers.
        const combo = findChild(audit, "actionCombo")
        const wanted = answer.actions[answer.actions.length - 1].action
        combo.currentIndex = audit.actionNames().indexOf(wanted)
        combo.activated(combo.currentIndex)
        const narrowed = Campaigns.campaignAuditExplorer(run.id, "", wanted, "", "", 0, 50)
        compare(findChild(audit, "statusText").text, narrowed.total + " رویداد ثبت شده است.")
        compare(combo.currentText, wanted)
        audit.refresh(false)
        compare(combo.currentText, wanted)
        audit.clearFilters()
        compare(combo.currentIndex, 0)
        compare(findChild(audit, "statusText").text, answer.total + " رویداد ثبت شده است.")
    }

    function test_dateBounds_data() {
        return [
            { tag: "latin", text: "1405/09/13", end: false, valid: true },
            { tag: "persian digits", text: "۱۴۰۵/۰۹/۱۳", end: false, valid: true },
            { tag: "arabic-indic and hyphens", text: "١٤٠٥-٠٩-١٣", end: false, valid: true },
            { tag: "no leading zeros, blanks", text: " 1405/9 /13 ", end: false, valid: true },
            { tag: "end of day", text: "1405/09/13", end: true, valid: true },
            { tag: "leap day of a leap year", text: "1403/12/30", end: false, valid: true, year: 1403, month: 12, day: 30 },
            { tag: "leap day of a common year", text: "1404/12/30", valid: false },
            { tag: "year below 1200", text: "1199/01/01", valid: false },
            { tag: "month 13", text: "1405/13/01", valid: false },
            { tag: "day 31 of month 7", text: "1405/07/31", valid: false },
            { tag: "two parts", text: "1405/09", valid: false },
            { tag: "four parts", text: "1405/09/13/1", valid: false },
            { tag: "letters", text: "1405/x/13", valid: false },
            { tag: "empty", text: "", valid: false }
        ]
    }

    function test_dateBounds(data) {
        const audit = make()
        const bound = audit.jalaliDateToIso(data.text, data.end === true)
        if (!data.valid) {
            compare(bound, "")
            return
        }
        const y = data.year || 1405, m = data.month || 9, d = data.day || 13
        compare(bound, iso(y, m, d, data.end ? 23 : 0, data.end ? 59 : 0))
        verify(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/.test(bound), bound)
    }

    function test_invalidFilters_data() {
        return [
            { tag: "start", from: "1405/13/01", to: "", message: "تاریخ شروع معتبر نیست. قالب صحیح: ۱۴۰۵/۰۹/۱۳" },
            { tag: "end", from: "", to: "1404/12/30", message: "تاریخ پایان معتبر نیست. قالب صحیح: ۱۴۰۵/۰۹/۱۳" },
            { tag: "reversed", from: "1405/09/14", to: "1405/09/13", message: "بازه تاریخ نامعتبر است؛ شروع باید قبل از پایان باشد." }
        ]
    }

    // An invalid filter is said on the status line and fetches nothing.
    function test_invalidFilters(data) {
        const run = MonitorSupport.runs()[0]
        const audit = make({ campaignId: run.id })
        const before = audit.snapshot
        findChild(audit, "fromDate").text = data.from
        findChild(audit, "toDate").text = data.to
        mouseClick(findChild(audit, "applyFilterButton"))
        compare(findChild(audit, "statusText").text, data.message)
        verify(audit.snapshot === before)
        verify(findChild(audit, "eventList").count > 0)
    }

    // The bounds take a whole local day up to 23:59:00 of its end.
    function test_dayRange() {
        MonitorSupport.setTimeZone("UTC")
        const id = campaignWithTrail(3)
        verify(MonitorSupport.exec("INSERT INTO campaign_audit(campaign_id,action,detail,created_at) VALUES(?,?,?,?),(?,?,?,?)",
                                   [id, "late", "inside", "2026-03-02T23:58:59.000Z", id, "later", "outside", "2026-03-02T23:59:30.000Z"]))
        const audit = make({ campaignId: id })
        const day = JalaliCalendar.gregorianToJalaliParts(2026, 3, 2)
        findChild(audit, "fromDate").text = day[0] + "/" + day[1] + "/" + day[2]
        findChild(audit, "toDate").text = day[0] + "/" + day[1] + "/" + day[2]
        audit.refresh(true)
        MonitorSupport.restoreTimeZone()
        compare(findChild(audit, "statusText").text, "1 رویداد ثبت شده است.")
        compare(audit.snapshot.events[0].action, "late")
    }

    // The numbers the panel writes itself read in Latin digits, and the time column shows the
    // manager's text as it is.
    function test_latinDigits_data() {
        return [
            { tag: "one page", count: 12, status: "12 رویداد ثبت شده است.", page: "صفحه 1 از 1" },
            { tag: "three pages", count: 120, status: "120 رویداد ثبت شده است.", page: "صفحه 1 از 3" }
        ]
    }

    function test_latinDigits(data) {
        const id = campaignWithTrail(data.count)
        const audit = make({ campaignId: id })
        compare(findChild(audit, "statusText").text, data.status)
        compare(findChild(audit, "pageLabel").text, data.page)
        const list = findChild(audit, "eventList")
        tryVerify(function() { return list.itemAtIndex(0) !== null })
        const event = audit.snapshot.events[0]
        verify(/[0-9]/.test(String(event.created_at_jalali)), String(event.created_at_jalali))
        compare(findChild(list.itemAtIndex(0), "eventTime").text, String(event.created_at_jalali))
        compare(findChild(list.itemAtIndex(0), "eventId").text, String(event.id))
    }

    function test_pages() {
        const id = campaignWithTrail(120)
        const audit = make({ campaignId: id })
        const next = findChild(audit, "auditNextButton")
        const previous = findChild(audit, "auditPreviousButton")
        compare(findChild(audit, "pageLabel").text, "صفحه 1 از 3")
        verify(next.enabled)
        verify(!previous.enabled)
        mouseClick(next)
        mouseClick(next)
        compare(audit.offset, 100)
        compare(findChild(audit, "pageLabel").text, "صفحه 3 از 3")
        compare(findChild(audit, "eventList").count, 20)
        verify(!next.enabled)
        verify(previous.enabled)

        // A search that leaves fewer events than the page's offset, picked up on the same page.
        findChild(audit, "searchField").text = "row 11"
        audit.refresh(false)
        compare(findChild(audit, "eventList").count, 0)
        compare(findChild(audit, "pageLabel").text, "صفحه 3 از 1")
        verify(previous.enabled)
        mouseClick(findChild(audit, "clearFiltersButton"))
        compare(findChild(audit, "searchField").text, "")
        compare(audit.offset, 0)
        compare(findChild(audit, "eventList").count, 50)
    }

    function test_openRow() {
        const id = campaignWithTrail(4)
        const audit = make({ campaignId: id })
        const list = findChild(audit, "eventList")
        tryVerify(function () { return list.itemAtIndex(1) !== null })
        const first = list.itemAtIndex(0)
        const second = list.itemAtIndex(1)
        verify(!first.opened)
        verify(Frames.rendered(audit, 1))
        mouseClick(findChild(first, "toggleStrip"))
        verify(first.opened)
        verify(findChild(first, "eventDetails").visible)
        compare(findChild(first, "eventContact").text, "مخاطب: " + first.modelData.contact_id)
        verify(Qt.colorEqual(first.border.color, Theme.primary))
        mouseClick(findChild(second, "toggleStrip"))
        verify(!first.opened)
        verify(second.opened)
        mouseClick(findChild(second, "toggleStrip"))
        compare(audit.expandedId, "")
    }

    // A refused answer goes to the status line; the list keeps the last page.
    function test_refusedAnswer() {
        const run = MonitorSupport.runs()[0]
        const audit = make({ campaignId: run.id })
        const count = findChild(audit, "eventList").count
        verify(count > 0)
        audit.campaignId = 987654
        const refused = Campaigns.campaignAuditExplorer(987654, "", "", "", "", 0, 50)
        compare(refused.ok, false)
        compare(findChild(audit, "statusText").text, refused.error ? refused.error : "دریافت تاریخچه انجام نشد.")
        compare(findChild(audit, "eventList").count, count)
        compare(findChild(audit, "pageLabel").text, "صفحه 1 از 1")
        compare(audit.actionNames(), ["همه رویدادها"])
    }
}
