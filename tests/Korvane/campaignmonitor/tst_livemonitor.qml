import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The live monitor on the boards the real campaign manager writes for the history's campaigns,
// and on hand-made boards for the states a history does not reach.
TestCase {
    id: tc
    name: "LiveMonitor"
    when: windowShown

    // The test case itself is not shown; what is tested lives in a window of its own.
    Window {
        id: stage
        visible: true
        width: 1300
        height: 900
    }
    width: 1300
    height: 900

    Component {
        id: monitorComponent
        CampaignLiveMonitor {
            width: 1250
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function makeMonitor(properties) {
        const monitor = createTemporaryObject(monitorComponent, stage.contentItem, properties || {})
        verify(monitor !== null)
        return monitor
    }

    function board(campaignId) {
        return JSON.parse(Campaigns.runtimeDashboardJson(campaignId))
    }

    function tileValue(monitor, index) {
        return findChild(findChild(monitor, "figureTile" + index), "figureValue").text
    }

    function tileSub(monitor, index) {
        return findChild(findChild(monitor, "figureTile" + index), "figureSub").text
    }

    function test_format_data() {
        return [
            { tag: "fa integer without grouping", fn: "fa", arg: 1250, expected: "۱۲۵۰" },
            { tag: "fa decimal", fn: "fa", arg: 7.5, expected: "۷.۵" },
            { tag: "fa zero", fn: "fa", arg: 0, expected: "۰" },
            { tag: "fa shortest exact form", fn: "fa", arg: 7.142857142857143, expected: "۷.۱۴۲۸۵۷۱۴۲۸۵۷۱۴۳" },
            { tag: "pct one decimal", fn: "pct", arg: 12.34, expected: "۱۲.۳%" },
            { tag: "pct half upward", fn: "pct", arg: 12.25, expected: "۱۲.۳%" },
            { tag: "pct thirds", fn: "pct", arg: 66.6666, expected: "۶۶.۷%" },
            { tag: "pct whole", fn: "pct", arg: 100, expected: "۱۰۰%" },
            { tag: "pct missing", fn: "pct", arg: undefined, expected: "۰%" },
            { tag: "eta hours keep zero minutes", fn: "fmtEta", arg: 7200, expected: "۲ ساعت و ۰ دقیقه" },
            { tag: "eta hours and minutes", fn: "fmtEta", arg: 3725, expected: "۱ ساعت و ۲ دقیقه" },
            { tag: "eta rounds to a minute", fn: "fmtEta", arg: 59.6, expected: "۱ دقیقه" },
            { tag: "eta seconds", fn: "fmtEta", arg: 45, expected: "۴۵ ثانیه" },
            { tag: "eta under half a second", fn: "fmtEta", arg: 0.4, expected: "—" },
            { tag: "eta of a stopped campaign", fn: "fmtEta", arg: 500, status: "stopped", expected: "متوقف" },
            { tag: "eta of a paused campaign", fn: "fmtEta", arg: 45, status: "paused", expected: "متوقف" },
            { tag: "draft reads as ready", fn: "statusLabel", arg: "draft", expected: "آماده" },
            { tag: "empty status reads as ready", fn: "statusLabel", arg: "", expected: "آماده" },
            { tag: "failures", fn: "statusLabel", arg: "completed_with_failures", expected: "تکمیل‌شده با خطا" },
            { tag: "attempt", fn: "eventTitle", arg: "delivery_attempt_started", expected: "تلاش ارسال آغاز شد" },
            { tag: "parallel lane as its plain form", fn: "eventTitle", arg: "personal_message_sent_concurrent", expected: "پیام حساب شخصی ارسال شد" },
            { tag: "unknown key in general words", fn: "eventTitle", arg: "lane_rebalanced", expected: "رویداد کمپین" },
            { tag: "paused by the operator", fn: "eventDetail", arg: "operator_pause", expected: "توقف به دستور اپراتور" },
            { tag: "resumed after a restart", fn: "eventDetail", arg: "resume_from_persisted_paused_state", expected: "ادامه از وضعیت توقف ذخیره‌شده" },
            { tag: "unknown key detail left out", fn: "eventDetail", arg: "lane_rebalanced", expected: "" },
            { tag: "speed unrounded", fn: "speed", arg: 7.142857142857143, expected: "۷.۱۴۲۸۵۷۱۴۲۸۵۷۱۴۳" },
            { tag: "speed with many decimals", fn: "speed", arg: 2.3456789, expected: "۲.۳۴۵۶۷۸۹" },
            { tag: "whole speed", fn: "speed", arg: 6, expected: "۶" },
            { tag: "missing speed", fn: "speed", arg: undefined, expected: "۰" },
            { tag: "a send's pairs as stored", fn: "eventDetail",
              arg: "queue_id=12;attempt_id=40;account_id=3;request_id=r-9;concurrent=1",
              expected: "queue_id=12;attempt_id=40;account_id=3;request_id=r-9;concurrent=1" },
            { tag: "free detail as it is", fn: "eventDetail", arg: "timeout: ۳۰ ثانیه", expected: "timeout: ۳۰ ثانیه" },
            { tag: "empty action", fn: "eventTitle", arg: "", expected: "رویداد کمپین" },
            { tag: "known action", fn: "eventTitle", arg: "campaign_emergency_stopped", expected: "توقف اضطراری کمپین" }
        ]
    }

    function test_format(data) {
        const monitor = makeMonitor({ campaignStatus: data.status || "" })
        compare(monitor[data.fn](data.arg), data.expected)
    }

    function test_statusColour() {
        const monitor = makeMonitor()
        compare(monitor.statusColor("draft"), monitor.cyan)
        compare(monitor.statusColor(""), monitor.cyan)
        compare(monitor.statusColor("running"), monitor.green)
        compare(monitor.statusColor("paused"), monitor.orange)
        compare(monitor.statusColor("stopped"), monitor.red)
        compare(monitor.statusColor("completed"), Theme.successText)
    }

    function test_guardedReads_data() {
        return [
            { tag: "empty board", dashboard: {}, expected: 0 },
            { tag: "queue without the key", dashboard: { queue: {} }, expected: 0 },
            { tag: "null", dashboard: { queue: { sent: null } }, expected: 0 },
            { tag: "not a number", dashboard: { queue: { sent: "many" } }, expected: 0 },
            { tag: "a count", dashboard: { queue: { sent: 12 } }, expected: 12 }
        ]
    }

    function test_guardedReads(data) {
        const monitor = makeMonitor({ dashboard: data.dashboard })
        compare(monitor.queueValue("sent"), data.expected)
        compare(monitor.audienceValue("ready"), 0)
    }

    // The figures of every campaign of the history, as the manager counts its queue.
    function test_figuresOfTheHistory() {
        const runs = MonitorSupport.runs()
        verify(runs.length === 3)
        for (let i = 0; i < runs.length; ++i) {
            const b = board(runs[i].id)
            verify(b.ok, JSON.stringify(b))
            const monitor = makeMonitor({ dashboard: b, campaignStatus: b.status, campaignTitle: b.title, campaignId: runs[i].id })
            compare(tileValue(monitor, 0), monitor.fa(runs[i].sent), "sent of " + b.title)
            compare(tileValue(monitor, 2), monitor.fa(runs[i].failed), "failed of " + b.title)
            compare(tileValue(monitor, 3), monitor.fa(b.queue.uncertain), "uncertain of " + b.title)
            compare(tileSub(monitor, 0), monitor.pct(b.queue.sentPercent))
            compare(findChild(monitor, "monitorTitle").text, b.title)
            compare(findChild(monitor, "accountList").count, b.accounts.length)
            compare(findChild(monitor, "eventList").count, b.events.length)
            verify(b.events.length > 0 && b.events.length <= 12)
            compare(findChild(monitor, "trendChart").pointCount, b.trend.length)
            verify(b.trend.length > 1)
        }
    }

    function test_alertBanner_data() {
        const one = [{ id: 1, state: "ready" }]
        return [
            { tag: "uncertain and stalled", dashboard: { queue: { uncertain: 1 }, stalled: true, accounts: one },
              text: "⚠ نتیجه نامشخص وجود دارد؛ ارسال خودکار ایمن متوقف می‌ماند تا بررسی شود.", border: "orange" },
            { tag: "stalled alone", dashboard: { stalled: true, accounts: one },
              text: "⚠ صف کمپین برای مدتی بدون پیشرفت بوده است؛ وضعیت اتصال و حساب‌ها را بررسی کنید.", border: "red" },
            { tag: "rate limits alone", dashboard: { rateLimitEvents: 3, accounts: one },
              text: "⚠ رویداد محدودیت نرخ در این کمپین ثبت شده است.", border: "border" },
            { tag: "no account", dashboard: { campaignId: 5, accounts: [] },
              text: "⚠ اتصال فعالی برای ادامه ارسال شناسایی نشده است.", border: "border" },
            { tag: "no account listed at all", dashboard: { campaignId: 5 },
              text: "⚠ اتصال فعالی برای ادامه ارسال شناسایی نشده است.", border: "border" },
            // Without a campaign the empty list names no account because there is nothing to send.
            { tag: "no campaign selected or running",
              dashboard: { ok: false, campaignId: 0, message: "کمپین فعالی وجود ندارد", accounts: [] }, text: "" },
            { tag: "before the first read", dashboard: {}, text: "" },
            { tag: "nothing to say", dashboard: { accounts: one }, text: "" },
            { tag: "completed with failures hides it", dashboard: { queue: { uncertain: 4 }, accounts: [] },
              status: "completed_with_failures", text: "" },
            { tag: "completed hides it", dashboard: { stalled: true }, status: "completed", text: "" }
        ]
    }

    function test_alertBanner(data) {
        const monitor = makeMonitor({ dashboard: data.dashboard, campaignStatus: data.status || "running" })
        const label = findChild(monitor, "alertLabel")
        compare(label.parent.visible, data.text !== "")
        if (data.text === "") {
            compare(label.parent.implicitHeight, 0)
            return
        }
        compare(label.text, data.text)
        const expected = data.border === "orange" ? monitor.orange : data.border === "red" ? monitor.red : Theme.border
        verify(Qt.colorEqual(label.parent.border.color, expected))
    }

    // A board that the manager could not read whole is told as an error, never as zeros.
    function test_failedReadIsAnError() {
        const run = MonitorSupport.runs()[1]
        verify(MonitorSupport.breakQueueReads())
        const failed = board(run.id)
        verify(MonitorSupport.repairQueueReads())
        compare(failed.ok, false)
        verify(String(failed.message).length > 0)

        const monitor = makeMonitor({ dashboard: failed, campaignStatus: "completed_with_failures", campaignId: run.id })
        const label = findChild(monitor, "alertLabel")
        verify(label.parent.visible)
        compare(label.text, "⚠ " + failed.message)
        for (let i = 0; i < 6; ++i)
            compare(tileValue(monitor, i), "—")
        compare(findChild(monitor, "queueProgressText").text, "—")

        // The page's own failure object reads the same way.
        monitor.dashboard = { ok: false, message: "خطا در دریافت وضعیت زنده کمپین" }
        compare(label.text, "⚠ خطا در دریافت وضعیت زنده کمپین")
        compare(tileValue(monitor, 0), "—")

        // No running campaign is an answer: zeros, and no word on connections, since the answer
        // names no campaign whose sending accounts it could list. The page shows it with no
        // campaign selected.
        monitor.campaignStatus = ""
        monitor.campaignId = 0
        monitor.dashboard = board(0)
        compare(monitor.dashboard.message, "کمپین فعالی وجود ندارد")
        compare(tileValue(monitor, 0), "۰")
        compare(tileSub(monitor, 0), "۰%")
        compare(tileValue(monitor, 5), "۰/دقیقه")
        compare(tileSub(monitor, 5), "زمان باقی‌مانده: —")
        compare(label.parent.visible, false)
        compare(label.parent.implicitHeight, 0)
    }

    function test_controls_data() {
        return [
            { tag: "running, controllable", dashboard: { running: true }, status: "running", canControl: true, live: true,
              pauseText: "توقف موقت", pauseEnabled: true, stopEnabled: true, note: false, signal: "pauseRequested" },
            { tag: "paused through the monitor", dashboard: { running: true, paused: true }, status: "running", canControl: true,
              live: true, pauseText: "ادامه", pauseEnabled: true, stopEnabled: true, note: false, signal: "resumeRequested" },
            { tag: "stored paused after a restart", dashboard: {}, status: "paused", canControl: true, live: true,
              pauseText: "ادامه", pauseEnabled: true, stopEnabled: false, note: false, signal: "resumeRequested" },
            { tag: "scheduled while another runs", dashboard: { running: false }, status: "scheduled", canControl: false,
              live: true, pauseText: "توقف موقت", pauseEnabled: false, stopEnabled: false, note: true },
            { tag: "failed board", dashboard: { ok: false, message: "کمپین پیدا نشد" }, status: "", canControl: true,
              live: false, pauseText: "توقف موقت", pauseEnabled: false, stopEnabled: false, note: false }
        ]
    }

    function test_controls(data) {
        const monitor = makeMonitor({ dashboard: data.dashboard, campaignStatus: data.status, canControl: data.canControl,
                                      live: data.live, campaignId: 7 })
        const pause = findChild(monitor, "pauseResumeButton")
        const stop = findChild(monitor, "stopButton")
        compare(pause.text, data.pauseText)
        compare(pause.enabled, data.pauseEnabled)
        compare(stop.enabled, data.stopEnabled)
        compare(findChild(monitor, "controlNote").visible, data.note)
        verify(findChild(monitor, "refreshButton").enabled)
        if (data.signal) {
            const spy = createTemporaryObject(spyComponent, tc, { target: monitor, signalName: data.signal })
            mouseClick(pause)
            compare(spy.count, 1)
        }
        if (data.stopEnabled) {
            const stopSpy = createTemporaryObject(spyComponent, tc, { target: monitor, signalName: "emergencyStopRequested" })
            mouseClick(stop)
            compare(stopSpy.count, 1)
        }
    }

    // The header at the widths the campaign page gives it, down to a small screen at a large
    // scale: every label whole, every control inside the header.
    function test_headerLabelsWhole_data() {
        const states = [
            { state: "running", dashboard: { running: true }, status: "running", canControl: true },
            { state: "paused", dashboard: { running: true, paused: true }, status: "paused", canControl: true },
            { state: "another runs", dashboard: { running: false }, status: "scheduled", canControl: false }
        ]
        const rows = []
        for (const width of [1250, 900, 615, 520]) {
            for (const s of states)
                rows.push(Object.assign({ tag: s.state + " at " + width, width: width }, s))
        }
        return rows
    }

    function test_headerLabelsWhole(data) {
        const monitor = makeMonitor({ width: data.width, dashboard: data.dashboard, campaignStatus: data.status,
                                      canControl: data.canControl, live: true, campaignId: 7,
                                      campaignTitle: "Walk campaign of the spring sale" })
        const header = findChild(monitor, "liveMonitorHeader")
        tryCompare(header, "width", data.width)
        waitForRendering(monitor)
        const texts = [findChild(monitor, "monitorSubtitle"), findChild(monitor, "statusChipLabel")]
        for (const name of ["refreshButton", "pauseResumeButton", "stopButton"]) {
            const button = findChild(monitor, name)
            const at = button.mapToItem(header, 0, 0)
            verify(at.x >= 0 && at.x + button.width <= header.width + 0.5, name + " at " + at.x + " of " + header.width)
            verify(at.y >= 0 && at.y + button.height <= header.height + 0.5, name + " below the header")
            texts.push(findChild(button, "appButtonLabel"))
        }
        for (const label of texts) {
            verify(!label.truncated, label.text + " cut")
            verify(label.contentWidth <= label.width + 0.5, label.text + ": " + label.contentWidth + " in " + label.width)
        }
        const note = findChild(monitor, "controlNote")
        compare(note.visible, !data.canControl)
        if (note.visible) {
            const at = note.mapToItem(header, 0, 0)
            verify(at.x >= 0 && at.x + note.width <= header.width + 0.5)
        }
    }

    // The monitor asks for a new board only while it is live and on screen.
    function test_pollsOnlyWhileVisibleAndLive() {
        const monitor = makeMonitor({ refreshIntervalMs: 30, live: true })
        const timer = findChild(monitor, "liveTimer")
        const spy = createTemporaryObject(spyComponent, tc, { target: monitor, signalName: "refreshRequested" })
        compare(spy.count, 0)
        spy.wait(2000)
        verify(timer.running)

        monitor.visible = false
        verify(!timer.running)
        const hiddenCount = spy.count
        monitor.visible = true
        verify(timer.running)
        compare(spy.count, hiddenCount)

        monitor.live = false
        verify(!timer.running)
        const before = spy.count
        mouseClick(findChild(monitor, "refreshButton"))
        compare(spy.count, before + 1)
    }

    function test_tileColumns_data() {
        return [
            { tag: "wide", width: 1050, columns: 3 },
            { tag: "just narrower", width: 1049, columns: 2 },
            { tag: "two columns", width: 650, columns: 2 },
            { tag: "one column", width: 649, columns: 1 }
        ]
    }

    function test_tileColumns(data) {
        const monitor = makeMonitor({ width: data.width })
        const grid = findChild(monitor, "figureTiles")
        tryCompare(grid, "width", data.width)
        compare(grid.columns, data.columns)
        // Right to left: the first tile stands at the right edge of the first row.
        const first = findChild(monitor, "figureTile0")
        const second = findChild(monitor, "figureTile1")
        waitForRendering(monitor)
        if (data.columns > 1)
            verify(first.x > second.x)
    }

    // Each tile's icon stands out from its light panel: a light accent colour must not swap the
    // dark drawing for its white copy, which vanishes on the panel.
    function test_tileIconShows_data() {
        return [0, 1, 2, 3, 4, 5].map(index => ({ tag: "tile " + index, index: index }))
    }

    function test_tileIconShows(data) {
        const monitor = makeMonitor({ dashboard: {} })
        verify(!Theme.darkMode)
        const icon = findChild(findChild(monitor, "figureTile" + data.index), "img")
        tryCompare(icon, "status", Image.Ready)
        verify(icon.visible)
        verify(String(icon.source).indexOf("/dark/") < 0, String(icon.source) + " is the white drawing")
    }

    function test_accountRows_data() {
        return [
            { tag: "ready", account: { name: "Bot", state: "ready", stateLabel: "متصل", campaignSent: 12, campaignCapacity: 60 },
              colour: "successText", name: "Bot", state: "۱۲ ارسال | متصل", capacity: "۱۲/۶۰" },
            { tag: "resting", account: { name: "Rest", state: "resting", stateLabel: "در استراحت" },
              colour: "warningText", name: "Rest", state: "۰ ارسال | در استراحت", capacity: "۰/۰" },
            { tag: "daily limit", account: { name: "Full", state: "daily_limit", stateLabel: "ظرفیت روزانه تکمیل" },
              colour: "dangerText", name: "Full", state: "۰ ارسال | ظرفیت روزانه تکمیل", capacity: "۰/۰" },
            { tag: "nothing known", account: {}, colour: "dangerText", name: "حساب", state: "۰ ارسال | آماده", capacity: "۰/۰" }
        ]
    }

    function test_accountRows(data) {
        const monitor = makeMonitor({ dashboard: { accounts: [data.account] } })
        const list = findChild(monitor, "accountList")
        tryCompare(list, "count", 1)
        const row = list.itemAtIndex(0)
        compare(findChild(row, "accountName").text, data.name)
        compare(findChild(row, "accountState").text, data.state)
        compare(findChild(row, "accountCapacity").text, data.capacity)
        const icon = findChild(row, "accountIcon")
        verify(Qt.colorEqual(icon.iconColor, Theme[data.colour]))
        verify(Qt.colorEqual(findChild(row, "accountState").color, Theme[data.colour]))
        // The state's icon stands out from the light row: its coloured drawing, not the white.
        verify(!Theme.darkMode)
        const drawing = findChild(icon, "img")
        tryCompare(drawing, "status", Image.Ready)
        verify(String(drawing.source).indexOf("/dark/") < 0, String(drawing.source) + " is the white drawing")
        verify(!findChild(monitor, "accountsEmpty").visible)
    }

    function test_emptyPanels() {
        const monitor = makeMonitor({ dashboard: {} })
        verify(findChild(monitor, "accountsEmpty").visible)
        verify(findChild(monitor, "eventsEmpty").visible)
        verify(findChild(monitor, "trendChart").showsEmptyMessage)
        compare(findChild(monitor, "audienceDonut").centerText, "۰")
        compare(findChild(monitor, "audienceDonut").maximum, 1)
        compare(findChild(monitor, "healthDonut").centerText, "۰")
        verify(Qt.colorEqual(findChild(monitor, "healthDonut").progressColor, monitor.red))
        compare(findChild(monitor, "healthFailed").text, "خطا: ۰%")
    }

    function test_events() {
        const events = []
        for (let i = 0; i < 12; ++i)
            events.push({ action: i === 0 ? "campaign_started" : "message_sent", timeLabel: "10:00:0" + (i % 10), detail: "d" + i })
        const monitor = makeMonitor({ dashboard: { events: events } })
        const list = findChild(monitor, "eventList")
        tryCompare(list, "count", 12)
        tryVerify(function () { return list.itemAtIndex(1) !== null })
        verify(Qt.colorEqual(findChild(list.itemAtIndex(0), "eventDot").color, monitor.green))
        verify(Qt.colorEqual(findChild(list.itemAtIndex(1), "eventDot").color, monitor.cyan))
        compare(findChild(list.itemAtIndex(0), "eventTitle").text, "ارسال شروع شد")
        verify(list.contentHeight > list.height)
    }

    // A board read again keeps the rows of the events it still lists and the place the list was
    // scrolled to; a new event comes on top and the others move down beneath it.
    function test_eventsStayThroughARefresh() {
        const events = []
        for (let i = 0; i < 12; ++i)
            events.push({ id: 100 - i, action: "message_sent", timeLabel: "10:00:0" + (i % 10), detail: "d" + i })
        const monitor = makeMonitor({ dashboard: { events: events } })
        const list = findChild(monitor, "eventList")
        tryCompare(list, "count", 12)
        list.positionViewAtEnd()
        verify(Frames.rendered(monitor))
        verify(list.itemAtIndex(11) !== null && list.contentY > 0)
        const scrolled = list.contentY
        const last = list.itemAtIndex(11)
        const before = list.itemAtIndex(10)
        monitor.dashboard = { events: JSON.parse(JSON.stringify(events)) }
        verify(Frames.rendered(monitor))
        compare(list.contentY, scrolled, "the list went back to its top")
        verify(list.itemAtIndex(11) === last, "an event's row was made again")
        monitor.dashboard = { events: [{ id: 101, action: "campaign_started", timeLabel: "10:00:10", detail: "new" }]
                                      .concat(events.slice(0, 11)) }
        compare(list.count, 12)
        verify(Frames.rendered(monitor))
        verify(list.itemAtIndex(11) === before, "the rows beneath the new event were made again")
        compare(list.itemAtIndex(11).row.detail, "d10")
        list.positionViewAtBeginning()
        tryVerify(function () { return list.itemAtIndex(0) !== null && list.itemAtIndex(1) !== null })
        compare(findChild(list.itemAtIndex(0), "eventTitle").text, "ارسال شروع شد")
        verify(Qt.colorEqual(findChild(list.itemAtIndex(0), "eventDot").color, monitor.green))
        verify(Qt.colorEqual(findChild(list.itemAtIndex(1), "eventDot").color, monitor.cyan))
    }

    // An account's figures read again change its row's texts on the same row; the others stay.
    function test_accountsStayThroughARefresh() {
        const accounts = [{ id: 1, name: "One", state: "ready", stateLabel: "متصل", campaignSent: 3, campaignCapacity: 60 },
                          { id: 2, name: "Two", state: "ready", stateLabel: "متصل", campaignSent: 5, campaignCapacity: 60 }]
        const monitor = makeMonitor({ dashboard: { accounts: accounts } })
        const list = findChild(monitor, "accountList")
        tryCompare(list, "count", 2)
        verify(Frames.rendered(monitor))
        const first = list.itemAtIndex(0)
        const second = list.itemAtIndex(1)
        verify(first !== null && second !== null)
        const read = JSON.parse(JSON.stringify(accounts))
        read[1].campaignSent = 6
        monitor.dashboard = { accounts: read }
        verify(Frames.rendered(monitor))
        verify(list.itemAtIndex(0) === first, "the unchanged account's row was made again")
        verify(list.itemAtIndex(1) === second, "the changed account's row was made again")
        compare(findChild(second, "accountState").text, "۶ ارسال | متصل")
        compare(findChild(first, "accountState").text, "۳ ارسال | متصل")
    }

    function test_healthColour_data() {
        return [
            { tag: "80", score: 80, colour: "green" },
            { tag: "79", score: 79, colour: "orange" },
            { tag: "60", score: 60, colour: "orange" },
            { tag: "59", score: 59, colour: "red" }
        ]
    }

    function test_healthColour(data) {
        const monitor = makeMonitor({ dashboard: { healthScore: data.score, queue: { failedPercent: 12.345 } } })
        const donut = findChild(monitor, "healthDonut")
        verify(Qt.colorEqual(donut.progressColor, monitor[data.colour]))
        compare(donut.centerText, monitor.fa(data.score))
        compare(findChild(monitor, "healthFailed").text, "خطا: ۱۲.۳%")
    }

    function test_details() {
        const monitor = makeMonitor({ dashboard: { elapsedSeconds: 3725, throughputPerMinute: 3.3333333333333335 },
                                      campaignStatus: "running", campaignTitle: "" })
        const lines = []
        const panel = findChild(monitor, "detailsPanel")
        for (let i = 0; i < panel.children[0].children.length; ++i) {
            const child = panel.children[0].children[i]
            if (child.objectName === "detailLine")
                lines.push(child.text)
        }
        compare(lines, ["عنوان: -", "وضعیت: در حال ارسال", "سرعت: ۳.۳۳۳۳۳۳۳۳۳۳۳۳۳۳۳۵/دقیقه",
                        "زمان سپری‌شده: ۱ ساعت و ۲ دقیقه", "زمان باقی‌مانده: —"])
        monitor.campaignStatus = "paused"
        compare(panel.children[0].children[4].text, "زمان سپری‌شده: متوقف")
    }

    // The speed tile and the details panel's speed line show the dashboard's number unrounded.
    function test_speedUnrounded_data() {
        return [
            { tag: "a seventh", speed: 7.142857142857143, text: "۷.۱۴۲۸۵۷۱۴۲۸۵۷۱۴۳" },
            { tag: "ten in three minutes", speed: 3.3333333333333335, text: "۳.۳۳۳۳۳۳۳۳۳۳۳۳۳۳۳۵" },
            { tag: "a half", speed: 7.5, text: "۷.۵" },
            { tag: "two hundredths", speed: 0.02, text: "۰.۰۲" }
        ]
    }

    function test_speedUnrounded(data) {
        const monitor = makeMonitor({ dashboard: { throughputPerMinute: data.speed }, campaignStatus: "running" })
        compare(tileValue(monitor, 5), data.text + "/دقیقه")
        const panel = findChild(monitor, "detailsPanel")
        const lines = []
        for (let i = 0; i < panel.children[0].children.length; ++i) {
            const child = panel.children[0].children[i]
            if (child.objectName === "detailLine")
                lines.push(child.text)
        }
        compare(lines[2], "سرعت: " + data.text + "/دقیقه")
    }

    function test_queueRow_data() {
        return [
            { tag: "a third decided", progress: 37.5, text: "۳۷.۵%" },
            { tag: "rounded", progress: 12.345, text: "۱۲.۳%" },
            { tag: "all", progress: 100, text: "۱۰۰%" },
            { tag: "beyond", progress: 140, text: "۱۴۰%", bar: 100 },
            { tag: "missing", progress: undefined, text: "۰%", bar: 0 }
        ]
    }

    function test_queueRow(data) {
        const monitor = makeMonitor({ dashboard: { queue: { total: 1250, pending: 15, sending: 3, retry: 2, progressPercent: data.progress } } })
        compare(findChild(monitor, "queueProgressText").text, data.text)
        compare(findChild(monitor, "queueProgressBar").value, data.bar !== undefined ? data.bar : data.progress)
        const grid = findChild(monitor, "queueMetricsGrid")
        const values = []
        const captions = []
        for (let i = 0; i < grid.children.length; ++i) {
            if (grid.children[i].objectName === "queueMetric") {
                values.push(findChild(grid.children[i], "queueMetricValue").text)
                captions.push(findChild(grid.children[i], "queueMetricCaption").text)
            }
        }
        compare(values, ["۱۲۵۰", "۱۵", "۳", "۲"])
        compare(captions, ["کل", "در انتظار", "درحال ارسال", "Retry"])
    }

    function test_metricColumns() {
        const monitor = makeMonitor()
        const grid = findChild(monitor, "queueMetricsGrid")
        monitor.width = 1200
        tryVerify(function () { return grid.width >= 760 })
        compare(grid.columns, 4)
        monitor.width = 900
        tryVerify(function () { return grid.width < 760 })
        compare(grid.columns, 2)
    }

    function test_managementButtons() {
        const monitor = makeMonitor({ dashboard: {} })
        const details = createTemporaryObject(spyComponent, tc, { target: monitor, signalName: "openDetailsRequested" })
        const nav = createTemporaryObject(spyComponent, tc, { target: monitor, signalName: "navigateRequested" })
        mouseClick(findChild(monitor, "manageButton0"))
        mouseClick(findChild(monitor, "openDetailsButton"))
        compare(details.count, 2)
        mouseClick(findChild(monitor, "manageButton1"))
        mouseClick(findChild(monitor, "manageButton2"))
        mouseClick(findChild(monitor, "manageButton3"))
        compare(nav.count, 3)
        compare(nav.signalArguments[0][0], "list")
        compare(nav.signalArguments[1][0], "analytics")
        compare(nav.signalArguments[2][0], "connections")
    }
}
