import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The scheduler calendar on the real campaign manager: the Jalali month laid out from Saturday,
// the scheduled campaigns on their local day and in the list, the counters, the warning about
// uncertain deliveries, and the two actions with their notices.
TestCase {
    id: tc
    name: "Scheduler"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1200
        height: 1700
    }

    PageStandIn {
        id: page
    }

    Component {
        id: schedulerComponent
        CampaignScheduler {
            width: 1100
            height: 1650
        }
    }

    function init() {
        verify(MonitorSupport.exec("UPDATE campaigns SET status='approved', scheduled_at='' WHERE status='scheduled'"))
        page.notice = ""
    }

    function cleanup() {
        MonitorSupport.restoreTimeZone()
    }

    function makeScheduler(properties) {
        const props = properties || {}
        if (props.controller === undefined)
            props.controller = page
        const scheduler = createTemporaryObject(schedulerComponent, stage.contentItem, props)
        verify(scheduler !== null)
        return scheduler
    }

    // An approved campaign waiting to start at `iso`; its id.
    function scheduled(title, iso, recurrence) {
        const id = MonitorSupport.addCampaign("scheduled", title, true)
        verify(id > 0)
        const r = recurrence || { enabled: 0, type: "once", interval: 1 }
        verify(MonitorSupport.exec("UPDATE campaigns SET scheduled_at=?, recurrence_enabled=?, recurrence_type=?, "
                                   + "recurrence_interval=? WHERE id=?", [iso, r.enabled, r.type, r.interval, id]))
        return id
    }

    function cell(scheduler, index) {
        return findChild(scheduler, "dayCell" + index)
    }

    function showMonth(scheduler, year, month) {
        scheduler.jalaliYear = year
        scheduler.jalaliMonth = month
    }

    function test_monthLayout_data() {
        return [
            { tag: "1403/01 begins on a Wednesday", year: 1403, month: 1, first: 4, length: 31, sixthRow: false },
            { tag: "1403/10 begins on a Saturday", year: 1403, month: 10, first: 0, length: 30, sixthRow: false },
            { tag: "1404/01 begins on a Friday", year: 1404, month: 1, first: 6, length: 31, sixthRow: true },
            { tag: "1403/06 has 31 days from a Thursday", year: 1403, month: 6, first: 5, length: 31, sixthRow: true },
            { tag: "1403/07 has 30 days", year: 1403, month: 7, first: 1, length: 30, sixthRow: false },
            { tag: "1403 is a leap year", year: 1403, month: 12, length: 30 },
            { tag: "1402 is not", year: 1402, month: 12, length: 29, sixthRow: false }
        ]
    }

    function test_monthLayout(data) {
        const scheduler = makeScheduler()
        showMonth(scheduler, data.year, data.month)
        let firstCell = -1
        let lastCell = -1
        for (let i = 0; i < 42; ++i) {
            const c = cell(scheduler, i)
            verify(c !== null)
            if (!c.inMonth) {
                verify(Qt.colorEqual(c.color, Theme.surfaceMuted))
                compare(findChild(c, "dayNumberLabel").text, "")
                continue
            }
            if (firstCell < 0)
                firstCell = i
            lastCell = i
            compare(c.dayNumber, i - firstCell + 1)
        }
        compare(lastCell - firstCell + 1, data.length)
        compare(findChild(cell(scheduler, firstCell), "dayNumberLabel").text, "۱")
        if (data.first !== undefined)
            compare(firstCell, data.first)
        if (data.sixthRow !== undefined)
            compare(lastCell >= 35, data.sixthRow)
    }

    // Right to left: the week begins with Saturday at the right, and so does the first cell.
    function test_weekFromTheRight() {
        const scheduler = makeScheduler()
        showMonth(scheduler, 1403, 10)
        verify(Frames.rendered(scheduler, 1))
        const first = cell(scheduler, 0)
        const second = cell(scheduler, 1)
        const below = cell(scheduler, 7)
        verify(first.x > second.x)
        verify(below.y > first.y)
        compare(findChild(first, "dayNumberLabel").text, "۱")
    }

    function test_monthBar_data() {
        return [
            { tag: "next after the last month", year: 1403, month: 12, button: "nextMonthButton", toYear: 1404, toMonth: 1,
              title: "۱۴۰۴ / ۱ — فروردین" },
            { tag: "previous before the first", year: 1404, month: 1, button: "previousMonthButton", toYear: 1403, toMonth: 12,
              title: "۱۴۰۳ / ۱۲ — اسفند" },
            { tag: "within a year", year: 1403, month: 5, button: "nextMonthButton", toYear: 1403, toMonth: 6,
              title: "۱۴۰۳ / ۶ — شهریور" }
        ]
    }

    function test_monthBar(data) {
        const scheduler = makeScheduler()
        showMonth(scheduler, data.year, data.month)
        mouseClick(findChild(scheduler, data.button))
        compare(scheduler.jalaliYear, data.toYear)
        compare(scheduler.jalaliMonth, data.toMonth)
        compare(findChild(scheduler, "monthTitle").text, data.title)
    }

    function test_opensOnToday() {
        const scheduler = makeScheduler()
        const today = JalaliCalendar.todayJalaliParts()
        compare(scheduler.jalaliYear, today[0])
        compare(scheduler.jalaliMonth, today[1])
    }

    // A start stored at 21:00 UTC lies on the next local day at UTC+3:30, in the grid and the list.
    function test_localDay() {
        MonitorSupport.setTimeZone("Asia/Tehran")
        scheduled("Late", "2024-12-21T21:00:00.000Z")
        const scheduler = makeScheduler()
        showMonth(scheduler, 1403, 10)
        compare(cell(scheduler, 0).dayItems.length, 0)
        compare(cell(scheduler, 1).dayItems.length, 1)
        verify(Qt.colorEqual(cell(scheduler, 1).color, Theme.primaryLight))
        verify(Qt.colorEqual(cell(scheduler, 1).border.color, Theme.primary))
        const list = findChild(scheduler, "scheduleList")
        tryCompare(list, "count", 1)
        compare(findChild(list.itemAtIndex(0), "scheduleTime").text, "زمان اجرا: ۱۴۰۳/۱۰/۰۲ ۰۰:۳۰")
    }

    function test_busyDay() {
        MonitorSupport.setTimeZone("UTC")
        scheduled("First", "2024-12-23T08:00:00.000Z")
        scheduled("", "2024-12-23T09:00:00.000Z")
        scheduled("Third", "2024-12-23T10:00:00.000Z")
        scheduled("Unreadable", "tomorrow")
        const scheduler = makeScheduler()
        showMonth(scheduler, 1403, 10)
        const busy = cell(scheduler, 2)
        compare(busy.dayItems.length, 3)
        compare(findChild(busy, "dayMore").text, "+۱")
        verify(findChild(busy, "dayMore").visible)
        const titles = []
        for (let i = 0; i < 42; ++i) {
            const c = cell(scheduler, i)
            if (c.dayItems.length > 0 && i !== 2)
                fail("a campaign on cell " + i)
        }
        // Highest id first: the one without a title shows "کمپین" in its cell.
        compare(busy.dayItems[1].title, "")
        const list = findChild(scheduler, "scheduleList")
        tryCompare(list, "count", 4)
        compare(findChild(list.itemAtIndex(0), "scheduleTime").text, "زمان اجرا: tomorrow")
        list.positionViewAtIndex(2, ListView.Contain)
        list.forceLayout()
        compare(findChild(list.itemAtIndex(2), "scheduleTitle").text, "کمپین بدون عنوان")
        verify(!findChild(scheduler, "scheduleEmpty").visible)
    }

    function test_recurrenceLabel_data() {
        return [
            { tag: "once", row: { recurrence_enabled: 0, recurrence_type: "daily", recurrence_interval: 3 }, label: "یکباره" },
            { tag: "missing", row: {}, label: "یکباره" },
            { tag: "daily", row: { recurrence_enabled: 1, recurrence_type: "daily", recurrence_interval: 1 }, label: "روزانه" },
            { tag: "every three days", row: { recurrence_enabled: 1, recurrence_type: "daily", recurrence_interval: 3 }, label: "هر ۳ روز" },
            { tag: "every other week", row: { recurrence_enabled: 1, recurrence_type: "weekly", recurrence_interval: 2 }, label: "هر ۲ هفته" },
            { tag: "interval zero", row: { recurrence_enabled: 1, recurrence_type: "weekly", recurrence_interval: 0 }, label: "هفتگی" },
            { tag: "monthly", row: { recurrence_enabled: 1, recurrence_type: "monthly" }, label: "ماهانه" },
            { tag: "every six months", row: { recurrence_enabled: 1, recurrence_type: "monthly", recurrence_interval: 6 }, label: "هر ۶ ماه" },
            { tag: "unknown kind", row: { recurrence_enabled: 1, recurrence_type: "yearly" }, label: "تکرارشونده" }
        ]
    }

    function test_recurrenceLabel(data) {
        const scheduler = makeScheduler()
        compare(scheduler.recurrenceLabel(data.row), data.label)
    }

    function test_startText() {
        const scheduler = makeScheduler()
        compare(scheduler.jalaliDateTime(""), "—")
        compare(scheduler.jalaliDateTime(undefined), "—")
        compare(scheduler.jalaliDateTime("not a time"), "not a time")
        const bare = makeScheduler({ controller: null })
        compare(bare.faNumber(12), "12")
        bare.refresh()
        compare(bare.rows.length, 0)
    }

    // The two counters read as plain decimal text in Western digits, unlike the panel's other
    // numbers.
    function test_counterDigits_data() {
        return [
            { tag: "one due of two", due: 1, later: 1, scheduledText: "2", dueText: "1" },
            { tag: "twelve later, none due", due: 0, later: 12, scheduledText: "12", dueText: "0" },
            { tag: "three due", due: 3, later: 0, scheduledText: "3", dueText: "3" }
        ]
    }

    function test_counterDigits(data) {
        for (let i = 0; i < data.due; ++i)
            scheduled("Due " + i, "2020-01-01T00:00:00.000Z")
        for (let i = 0; i < data.later; ++i)
            scheduled("Later " + i, "2099-01-01T00:00:00.000Z")
        const scheduler = makeScheduler()
        compare(findChild(findChild(scheduler, "schedulerTile0"), "schedulerTileValue").text, data.scheduledText)
        compare(findChild(findChild(scheduler, "schedulerTile1"), "schedulerTileValue").text, data.dueText)
    }

    // The counters are the manager's; the warning follows the uncertain rows of any campaign.
    function test_countersAndWarning() {
        scheduled("Due", "2020-01-01T00:00:00.000Z")
        scheduled("Later", "2099-01-01T00:00:00.000Z")
        const scheduler = makeScheduler()
        const snapshot = Campaigns.campaignSchedulerSnapshot()
        verify(snapshot.ok)
        const tiles = findChild(scheduler, "schedulerTiles")
        compare(findChild(findChild(scheduler, "schedulerTile0"), "schedulerTileValue").text, String(snapshot.scheduled_count))
        compare(findChild(findChild(scheduler, "schedulerTile1"), "schedulerTileValue").text, String(snapshot.due_count))
        verify(snapshot.scheduled_count >= 2 && snapshot.due_count >= 1)
        compare(findChild(findChild(scheduler, "schedulerTile2"), "schedulerTileValue").text,
                snapshot.scheduler_active ? "فعال" : "متوقف")
        verify(Number(MonitorSupport.scalar("SELECT COUNT(*) FROM campaign_queue WHERE status='uncertain'")) > 0)
        verify(findChild(scheduler, "recoveryWarning").visible)
        verify(!findChild(scheduler, "schedulerReadError").visible)

        // A check that cannot be made is said; it is not "nothing uncertain".
        verify(MonitorSupport.breakQueueReads())
        scheduler.refresh()
        verify(MonitorSupport.repairQueueReads())
        verify(!findChild(scheduler, "recoveryWarning").visible)
        const error = findChild(scheduler, "schedulerReadError")
        verify(error.visible)
        verify(error.text.indexOf("بررسی موارد نامشخص ممکن نشد: ") === 0, error.text)
        scheduler.refresh()
        verify(findChild(scheduler, "recoveryWarning").visible)
    }

    function test_cancel_data() {
        return [
            { tag: "one time", recurrence: null },
            { tag: "recurring", recurrence: { enabled: 1, type: "weekly", interval: 2 } }
        ]
    }

    function test_cancel(data) {
        const id = scheduled("Cancel " + data.tag, "2099-02-01T10:00:00.000Z", data.recurrence)
        const scheduler = makeScheduler()
        const list = findChild(scheduler, "scheduleList")
        tryCompare(list, "count", 1)
        compare(findChild(list.itemAtIndex(0), "scheduleRecurrence").text, data.recurrence ? "هر ۲ هفته" : "یکباره")
        findChild(list.itemAtIndex(0), "cancelScheduleButton").clicked()
        compare(page.notice, "زمان‌بندی لغو شد.")
        verify(Qt.colorEqual(page.noticeColor, "#15803D"))
        compare(MonitorSupport.scalar("SELECT status FROM campaigns WHERE id=?", [id]), "approved")
        compare(Number(MonitorSupport.scalar("SELECT recurrence_enabled FROM campaigns WHERE id=?", [id])), 0)
        compare(scheduler.rows.length, 0)
        verify(findChild(scheduler, "scheduleEmpty").visible)
    }

    function test_runNowRefused() {
        const id = scheduled("Empty queue", "2099-03-01T10:00:00.000Z")
        const scheduler = makeScheduler()
        const list = findChild(scheduler, "scheduleList")
        tryCompare(list, "count", 1)
        const button = findChild(list.itemAtIndex(0), "runNowButton")
        compare(button.enabled, !Campaigns.running)
        button.clicked()
        compare(page.notice, "اجرای فوری انجام نشد؛ وضعیت اتصال و ایمنی را بررسی کنید.")
        verify(Qt.colorEqual(page.noticeColor, "#DC2626"))
        compare(MonitorSupport.scalar("SELECT status FROM campaigns WHERE id=?", [id]), "scheduled")
        compare(scheduler.rows.length, 1)
    }

    // The manager's changes reach the calendar while it is shown, and wait while it is hidden.
    function test_followsTheManager() {
        const first = scheduled("Followed", "2099-04-01T10:00:00.000Z")
        const second = scheduled("Hidden", "2099-04-02T10:00:00.000Z")
        const scheduler = makeScheduler()
        compare(scheduler.rows.length, 2)
        verify(Campaigns.cancelScheduledCampaign(first))
        compare(scheduler.rows.length, 1)
        scheduler.visible = false
        verify(Campaigns.cancelScheduledCampaign(second))
        compare(scheduler.rows.length, 1)
        scheduler.visible = true
        compare(scheduler.rows.length, 0)
    }

    function test_pageArrivesLater_data() {
        return [
            { tag: "while shown", hiddenFirst: false },
            { tag: "while hidden, then shown", hiddenFirst: true }
        ]
    }

    // The section makes the calendar, shown, before its host hands it the page: once the page
    // arrives the calendar lists every scheduled campaign, without a press of its refresh button.
    function test_pageArrivesLater(data) {
        for (let i = 0; i < 7; ++i)
            scheduled("Arrives " + i, "2099-05-0" + (i + 1) + "T10:00:00.000Z")
        const scheduler = makeScheduler({ controller: null })
        verify(scheduler.visible)
        const list = findChild(scheduler, "scheduleList")
        compare(list.count, 0)
        if (data.hiddenFirst)
            scheduler.visible = false
        scheduler.controller = page
        if (data.hiddenFirst)
            scheduler.visible = true
        compare(scheduler.rows.length, 7)
        tryCompare(list, "count", 7)
        verify(!findChild(scheduler, "scheduleEmpty").visible)
        const titles = scheduler.rows.map(function (row) { return row.title }).sort()
        compare(titles[0], "Arrives 0")
        compare(titles[6], "Arrives 6")
    }

    // Each scheduled row's place and size in the scheduler.
    function rowPlaces(list) {
        const places = []
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            const spot = row.mapToItem(list, 0, 0)
            places.push([spot.x, spot.y, row.width, row.height].join(","))
        }
        return places
    }

    function test_rowsStayUnderThePointer_data() {
        return [
            { tag: "over a row", target: "" },
            { tag: "over its start button", target: "runNowButton" },
            { tag: "over its cancel button", target: "cancelScheduleButton" }
        ]
    }

    // A row stands where it is, as tall as it is, whether the pointer is over it or not and when
    // the campaign data changes elsewhere: the row under the pointer stays the same row.
    function test_rowsStayUnderThePointer(data) {
        scheduled("Autumn sale", "2031-12-23T08:00:00.000Z")
        scheduled("Order reminder", "2031-12-24T09:00:00.000Z", { enabled: 1, type: "daily", interval: 2 })
        scheduled("Newsletter", "2031-12-25T10:00:00.000Z")
        const scheduler = makeScheduler()
        const list = findChild(scheduler, "scheduleList")
        tryCompare(list, "count", 3)
        verify(Frames.rendered(scheduler))
        // The list makes its rows once the layout has given it its height, which a loaded machine
        // can leave to a later frame than the one drawn.
        tryVerify(function() {
            for (let i = 0; i < list.count; ++i) {
                if (list.itemAtIndex(i) === null)
                    return false
            }
            return true
        })
        const atRest = rowPlaces(list)
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            verify(row.height >= findChild(row, "runNowButton").mapToItem(row, 0, 0).y
                   + findChild(row, "runNowButton").height, "the buttons inside row " + i)
        }
        const rows = [list.itemAtIndex(0), list.itemAtIndex(1), list.itemAtIndex(2)]
        const row = rows[1]
        const target = data.target === "" ? row : findChild(row, data.target)
        mouseMove(target, target.width / 2, target.height / 2)
        verify(Frames.rendered(scheduler, 1))
        if (data.target !== "")
            tryVerify(function() { return target.hovered })
        compare(rowPlaces(list), atRest)

        // The manager tells of a change of its data that leaves the schedule as it was, as it
        // does at every send of a running campaign.
        Campaigns.dataChanged()
        verify(Frames.rendered(scheduler))
        for (let k = 0; k < rows.length; ++k)
            verify(list.itemAtIndex(k) === rows[k], "row " + k + " kept, not built again")
        compare(rowPlaces(list), atRest)
        if (data.target !== "")
            verify(target.hovered, "the pointer is still over " + data.target)
        mouseMove(scheduler, 1, 1)
    }
}
