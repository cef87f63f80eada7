import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The safety center and the execution panel on the real campaign manager's snapshots of the
// history's campaigns, and on hand-made snapshots for the states a history does not reach.
TestCase {
    id: tc
    name: "AnalysisPanels"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1300
        height: 1000
    }

    PageStandIn {
        id: page
    }

    Component {
        id: safetyComponent
        CampaignSafetyCenter {
            width: 1200
        }
    }
    Component {
        id: executionComponent
        CampaignExecutionIntelligence {
            width: 1200
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function init() {
        page.notice = ""
        page.activeSection = "safety"
    }

    function make(component, properties) {
        const props = properties || {}
        const panel = createTemporaryObject(component, stage.contentItem, props)
        verify(panel !== null)
        return panel
    }

    function tileValues(panel, gridName) {
        const values = []
        for (let i = 0; i < 4; ++i)
            values.push(findChild(findChild(findChild(panel, gridName), "counterTile" + i), "counterValue").text)
        return values
    }

    function test_safetyWithoutCampaign() {
        const safety = make(safetyComponent, { controller: page })
        const spy = createTemporaryObject(spyComponent, tc, { target: safety, signalName: "refreshRequested" })
        safety.refresh()
        compare(findChild(safety, "safetyStatusTitle").text, "وضعیت ایمنی عادی است")
        compare(findChild(safety, "safetyStatusDetail").text, "هیچ آستانه ایمنی فعالی نقض نشده است.")
        compare(tileValues(safety, "safetyTiles"), ["۰", "۰", "۰", "۰"])
        compare(findChild(findChild(safety, "safetyCard0"), "safetyCardDetail").text,
                "نامشخص: ۰  •  خطا: ۰.۰%  •  رویداد محدودیت (فقط آماری): ۰  •  توقف: ۰ دقیقه")
        verify(!findChild(safety, "safetyCheckButton").enabled)
        verify(!findChild(safety, "showEventsButton").enabled)
        verify(Frames.rendered(safety, 1))
        mouseClick(findChild(safety, "safetyRefreshButton"))
        compare(spy.count, 1)
    }

    // The snapshot of each campaign of the history, as the manager reads it.
    function test_safetyOfTheHistory() {
        const runs = MonitorSupport.runs()
        for (let i = 0; i < runs.length; ++i) {
            const snapshot = Campaigns.campaignSafetySnapshot(runs[i].id)
            verify(snapshot.ok)
            const safety = make(safetyComponent, { controller: page, campaignId: runs[i].id })
            safety.refresh()
            compare(tileValues(safety, "safetyTiles"),
                    [page.faNumber(snapshot.total), page.faNumber(snapshot.sent), page.faNumber(snapshot.failed),
                     page.faNumber(snapshot.uncertain)])
            compare(findChild(safety, "safetyStatusTitle").text, snapshot.risk ? "هشدار ایمنی فعال است" : "وضعیت ایمنی عادی است")
            if (snapshot.risk)
                compare(findChild(safety, "safetyStatusDetail").text, snapshot.reasons.join(" • "))
            compare(findChild(findChild(safety, "safetyCard0"), "safetyCardDetail").text,
                    "نامشخص: ۳  •  خطا: ۵۰.۰%  •  رویداد محدودیت (فقط آماری): " + page.faNumber(snapshot.rateEvents)
                    + "  •  توقف: ۳۰ دقیقه")
            compare(findChild(findChild(safety, "safetyCard1"), "safetyCardDetail").text,
                    "فعال — آستانه‌های ایمنی کمپین اعمال می‌شوند؛ Rate Limit هر اتصال به‌صورت مستقل مدیریت می‌شود.")
        }
    }

    function test_safetyStates_data() {
        return [
            { tag: "risk without reasons", snapshot: { ok: true, risk: true }, title: "هشدار ایمنی فعال است", detail: "" },
            { tag: "two reasons", snapshot: { ok: true, risk: true, reasons: ["یک", "دو"] }, title: "هشدار ایمنی فعال است", detail: "یک • دو" },
            { tag: "failed rate alone", snapshot: { ok: true, risk: false, reasons: ["نرخ خطا"] }, title: "وضعیت ایمنی عادی است",
              detail: "هیچ آستانه ایمنی فعالی نقض نشده است." },
            { tag: "a failed read", snapshot: { ok: false, error: "x" }, title: "وضعیت ایمنی خوانده نشد", failed: true },
            { tag: "an error alone", snapshot: { error: "x" }, title: "وضعیت ایمنی خوانده نشد", failed: true }
        ]
    }

    function test_safetyStates(data) {
        const safety = make(safetyComponent, { controller: page, snapshot: data.snapshot })
        compare(findChild(safety, "safetyStatusTitle").text, data.title)
        if (data.detail !== undefined)
            compare(findChild(safety, "safetyStatusDetail").text, data.detail)
        if (data.failed)
            compare(tileValues(safety, "safetyTiles"), ["—", "—", "—", "—"])
    }

    // A snapshot the manager could not read is never shown as a safe campaign.
    function test_safetyFailedRead() {
        const run = MonitorSupport.runs()[0]
        const safety = make(safetyComponent, { controller: page, campaignId: run.id })
        verify(MonitorSupport.breakQueueReads())
        safety.refresh()
        verify(MonitorSupport.repairQueueReads())
        compare(findChild(safety, "safetyStatusTitle").text, "وضعیت ایمنی خوانده نشد")
        compare(tileValues(safety, "safetyTiles")[0], "—")
        safety.refresh()
        compare(tileValues(safety, "safetyTiles")[0], page.faNumber(30))
    }

    function test_safetyCheck() {
        const run = MonitorSupport.runs()[2]
        const snapshot = Campaigns.campaignSafetySnapshot(run.id)
        const safety = make(safetyComponent, { controller: page, campaignId: run.id })
        verify(Frames.rendered(safety, 1))
        mouseClick(findChild(safety, "safetyCheckButton"))
        if (snapshot.risk) {
            compare(page.notice, "کنترل ایمنی فعال شد یا کمپین متوقف شد؛ جزئیات را بررسی کنید.")
            verify(Qt.colorEqual(page.noticeColor, Theme.warningText))
        } else {
            compare(page.notice, "کنترل ایمنی انجام شد؛ کمپین در وضعیت عادی است.")
        }
        const quiet = MonitorSupport.addCampaign("approved", "Quiet", true)
        safety.campaignId = quiet
        mouseClick(findChild(safety, "safetyCheckButton"))
        compare(page.notice, "کنترل ایمنی انجام شد؛ کمپین در وضعیت عادی است.")
        verify(Qt.colorEqual(page.noticeColor, Theme.successText))
        compare(findChild(safety, "safetyStatusTitle").text, "وضعیت ایمنی عادی است")
        mouseClick(findChild(safety, "showEventsButton"))
        compare(page.activeSection, "reports")
    }

    function test_safetyGrids_data() {
        return [
            { tag: "wide", width: 1040, tiles: 4, cards: 2 },
            { tag: "just narrower", width: 1039, tiles: 2, cards: 2 },
            { tag: "cards on one column", width: 819, tiles: 2, cards: 1 },
            { tag: "two tiles", width: 640, tiles: 2, cards: 1 },
            { tag: "one tile", width: 639, tiles: 1, cards: 1 }
        ]
    }

    function test_safetyGrids(data) {
        const safety = make(safetyComponent, { width: data.width + 2 * Theme.spacingMd })
        const tiles = findChild(safety, "safetyTiles")
        tryCompare(tiles, "width", data.width)
        compare(tiles.columns, data.tiles)
        compare(findChild(safety, "safetyCards").columns, data.cards)
    }

    function test_executionWithoutCampaign() {
        const execution = make(executionComponent)
        execution.refresh()
        verify(findChild(execution, "executionEmpty").visible)
        compare(findChild(execution, "executionEmpty").title, "هنوز اجرای ثبت‌شده‌ای وجود ندارد")
        compare(tileValues(execution, "executionTotals"), ["۰", "۰", "۰", "۰"])
        verify(!findChild(execution, "executionTimer").running)
    }

    function test_executionOfTheHistory() {
        const runs = MonitorSupport.runs()
        const execution = make(executionComponent, { campaignId: runs[0].id })
        execution.refresh()
        const answer = Campaigns.campaignExecutionIntelligence(runs[0].id)
        verify(answer.ok)
        compare(execution.executions.length, 1)
        compare(tileValues(execution, "executionTotals"),
                [execution.fa(answer.totals.total), execution.fa(runs[0].sent), execution.fa(runs[0].failed),
                 execution.fa(answer.totals.uncertain)])
        const card = findChild(execution, "executionCard0")
        compare(findChild(card, "executionTitle").text, "اجرای ۱ • " + runs[0].status)
        compare(findChild(card, "executionTrend").text, "▲ ۰%")
        verify(findChild(card, "executionDates").text.indexOf(answer.executions[0].started_at_jalali) > 0)
        verify(findChild(execution, "executionTimer").running)
        verify(!findChild(execution, "executionEmpty").visible)

        // The selection going to none keeps the last series on screen and stops the reads.
        execution.campaignId = 0
        compare(execution.executions.length, 1)
        verify(!findChild(execution, "executionTimer").running)
    }

    function test_executionCards() {
        const execution = make(executionComponent, { snapshot: { ok: true, totals: { total: 1250 }, executions: [
            { status: "completed", occurrence: 1, success_delta_percent: 0, success_percent: 50, progress_percent: 100 },
            { status: "running", occurrence: 2, success_delta_percent: -12.34, throughput_per_minute: 7.5, success_percent: 12.34,
              progress_percent: 12.345, started_at_jalali: "1403/10/01 10:00", finished_at_jalali: "" },
            { status: "", occurrence: 3 }
        ] } })
        compare(tileValues(execution, "executionTotals"), ["۱۲۵۰", "۰", "۰", "۰"])
        const first = findChild(execution, "executionCard0")
        const second = findChild(execution, "executionCard1")
        const third = findChild(execution, "executionCard2")
        compare(findChild(first, "executionIcon").iconName, "action_check")
        compare(findChild(second, "executionIcon").iconName, "action_play")
        compare(findChild(third, "executionIcon").iconName, "emoji_calendar")
        compare(findChild(first, "executionTrend").text, "▲ ۰%")
        verify(Qt.colorEqual(findChild(first, "executionTrend").color, Theme.successText))
        compare(findChild(second, "executionTrend").text, "▼ ۱۲.۳%")
        verify(Qt.colorEqual(findChild(second, "executionTrend").color, Theme.warningText))
        compare(findChild(second, "executionDates").text, "شروع: 1403/10/01 10:00  •  پایان: —")
        compare(findChild(second, "executionFigures").text, "موفقیت: ۱۲.۳%  •  سرعت: ۸ در دقیقه  •  پیشرفت: ۱۲.۳%")
        compare(findChild(first, "executionFigures").text, "موفقیت: ۵۰%  •  سرعت: ۰ در دقیقه  •  پیشرفت: ۱۰۰%")
        compare(findChild(third, "executionTitle").text, "اجرای ۳ • -")
        compare(findChild(third, "executionDates").text, "شروع: —  •  پایان: —")
    }

    // A series that could not be read is said; it is not "no run yet".
    function test_executionFailedRead() {
        const run = MonitorSupport.runs()[0]
        const execution = make(executionComponent, { campaignId: run.id })
        verify(MonitorSupport.breakQueueReads())
        execution.refresh()
        verify(MonitorSupport.repairQueueReads())
        compare(execution.snapshot.ok, false)
        compare(findChild(execution, "executionEmpty").title, "تاریخچه اجرای این کمپین خوانده نشد")
        compare(tileValues(execution, "executionTotals"), ["—", "—", "—", "—"])

        // A campaign that is gone has no runs; that is an answer.
        execution.campaignId = 999999
        compare(execution.snapshot.message, "کمپین پیدا نشد")
        compare(findChild(execution, "executionEmpty").title, "هنوز اجرای ثبت‌شده‌ای وجود ندارد")
    }

    function test_executionTimer() {
        const run = MonitorSupport.runs()[0]
        const execution = make(executionComponent, { campaignId: run.id })
        const timer = findChild(execution, "executionTimer")
        verify(timer.running)
        execution.visible = false
        verify(!timer.running)
        execution.visible = true
        execution.autoRefresh = false
        verify(!timer.running)
    }
}
