import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The routing and optimisation panels on the real campaign manager's answers for the history's
// campaigns, and on hand-made answers for the states a history does not reach.
TestCase {
    id: tc
    name: "InsightPanels"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1300
        height: 1400
    }

    Component {
        id: routingComponent
        CampaignRoutingIntelligence {
            width: 1200
        }
    }
    PageStandIn {
        id: page
    }
    Component {
        id: comparisonComponent
        CampaignComparisonDecisionCenter {
            width: 1200
        }
    }
    Component {
        id: optimizationComponent
        CampaignOptimizationInsights {
            width: 1200
        }
    }

    function make(component, properties) {
        const panel = createTemporaryObject(component, stage.contentItem, properties || {})
        verify(panel !== null)
        return panel
    }

    function tileValues(panel, gridName) {
        const values = []
        for (let i = 0; i < 4; ++i)
            values.push(findChild(findChild(findChild(panel, gridName), "counterTile" + i), "counterValue").text)
        return values
    }

    function texts(item, name) {
        const found = []
        const walk = function (node) {
            if (node.objectName === name)
                found.push(node.text)
            for (let i = 0; i < node.children.length; ++i)
                walk(node.children[i])
        }
        walk(item)
        return found
    }

    function test_routingWithoutCampaign() {
        const routing = make(routingComponent)
        compare(tileValues(routing, "routingTiles"), ["۰", "۰", "۰", "—"])
        verify(findChild(routing, "routingEmpty").visible)
        verify(!findChild(routing, "recommendationsTitle").visible)
        verify(!findChild(routing, "routingTimer").running)
        verify(findChild(routing, "connectionCard0") === null)
    }

    function test_routingOfTheHistory() {
        const run = MonitorSupport.runs()[0]
        const answer = Campaigns.campaignRoutingInsights(run.id)
        verify(answer.ok)
        const routing = make(routingComponent, { campaignId: run.id })
        compare(tileValues(routing, "routingTiles"),
                [routing.fa(answer.connection_count), routing.fa(answer.ready_connections), routing.fa(answer.healthy_connections),
                 answer.generated_at_jalali])
        for (let i = 0; i < answer.accounts.length; ++i) {
            const card = findChild(routing, "connectionCard" + i)
            verify(card !== null)
            const account = answer.accounts[i]
            compare(findChild(card, "connectionGrade").text, account.grade)
            compare(texts(card, "connectionCount"), ["صف: " + routing.fa(account.queued), "ارسال موفق: " + routing.fa(account.sent),
                                                    "خطا: " + routing.fa(account.failed), "نامشخص: " + routing.fa(account.uncertain)])
            compare(texts(card, "connectionRate")[0], "موفقیت: " + routing.pct(account.success_rate))
        }
        compare(findChild(routing, "recommendationsTitle").visible, answer.recommendations.length > 0)
        verify(findChild(routing, "routingTimer").running)
        verify(!findChild(routing, "routingEmpty").visible)
    }

    function test_routingCards() {
        const routing = make(routingComponent, { snapshot: { ok: true, connection_count: 12345, accounts: [
            { account_id: 12, grade: "ریسکی", ready: true, queued: 12345, success_rate: 87.46, failure_rate: 100 },
            { name: "Bot", grade: "نیازمند توجه" },
            { name: "Other", grade: "خوب", ready: false }
        ], recommendations: [{ title: "T", detail: "D", action: "A" }, {}] } })
        compare(tileValues(routing, "routingTiles")[0], "۱۲۳۴۵")
        const first = findChild(routing, "connectionCard0")
        compare(findChild(first, "connectionName").text, "اتصال ۱۲")
        verify(Qt.colorEqual(findChild(first, "connectionGrade").color, Theme.dangerText))
        compare(findChild(first, "connectionReady").text, "آماده")
        compare(texts(first, "connectionRate"), ["موفقیت: ۸۷.۵%", "خطا: ۱۰۰%", "نامشخص: ۰%"])
        compare(texts(first, "connectionCount")[0], "صف: ۱۲۳۴۵")
        const second = findChild(routing, "connectionCard1")
        verify(Qt.colorEqual(findChild(second, "connectionGrade").color, Theme.successText))
        compare(findChild(second, "connectionReady").text, "غیرآماده")
        verify(Qt.colorEqual(findChild(second, "connectionReady").color, Theme.warningText))
        verify(findChild(routing, "recommendationsTitle").visible)
        compare(findChild(findChild(routing, "recommendationCard1"), "recommendationAction").text, "اقدام: ")
    }

    // Connections that could not be read are unknown, not zero; a campaign that is gone has none.
    function test_routingFailedRead() {
        const run = MonitorSupport.runs()[0]
        const routing = make(routingComponent, { campaignId: run.id })
        verify(MonitorSupport.breakQueueReads())
        routing.refresh()
        verify(MonitorSupport.repairQueueReads())
        compare(routing.snapshot.ok, false)
        verify(findChild(routing, "routingReadError").visible)
        compare(tileValues(routing, "routingTiles").slice(0, 3), ["—", "—", "—"])
        routing.campaignId = 987654
        verify(!findChild(routing, "routingReadError").visible)
        compare(tileValues(routing, "routingTiles"), ["۰", "۰", "۰", "—"])
    }

    function test_optimizationWithoutCampaign() {
        const optimization = make(optimizationComponent)
        compare(findChild(optimization, "gradeText").text, "—")
        verify(Qt.colorEqual(findChild(optimization, "gradeText").color, Theme.dangerText))
        compare(findChild(optimization, "scoreLine").text, "امتیاز آمادگی و سلامت: ۰ از ۱۰۰")
        compare(findChild(optimization, "scoreIcon").iconName, "emoji_warn")
        compare(tileValues(optimization, "optimizationTiles"), ["۰%", "۰%", "۰%", "۰%"])
        verify(findChild(optimization, "optimizationEmpty").visible)
        verify(!findChild(optimization, "signalsTitle").visible)
        verify(!findChild(optimization, "optimizationTimer").running)
    }

    function test_optimizationOfTheHistory() {
        const run = MonitorSupport.runs()[1]
        const answer = Campaigns.campaignOptimizationInsights(run.id)
        verify(answer.ok)
        const optimization = make(optimizationComponent, { campaignId: run.id })
        compare(findChild(optimization, "gradeText").text, answer.grade)
        compare(findChild(optimization, "scoreLine").text, "امتیاز آمادگی و سلامت: " + optimization.fa(answer.score) + " از ۱۰۰")
        compare(tileValues(optimization, "optimizationTiles"),
                [optimization.pct(answer.metrics.audience_readiness), optimization.pct(answer.metrics.success_rate),
                 optimization.pct(answer.metrics.failure_rate), optimization.pct(answer.metrics.uncertainty_rate)])
        verify(answer.recommendations.length > 0)
        verify(findChild(optimization, "optimizationRecommendation0") !== null)
        compare(findChild(optimization, "signalsTitle").visible, answer.signals.length > 0)
        verify(findChild(optimization, "optimizationTimer").running)

        // The selection going to none keeps the analysis and stops the reads.
        optimization.campaignId = 0
        compare(findChild(optimization, "gradeText").text, answer.grade)
        verify(!findChild(optimization, "optimizationTimer").running)
        verify(findChild(optimization, "optimizationEmpty").visible)
    }

    function test_scoreBands_data() {
        return [
            { tag: "85", score: 85, colour: "successText", icon: "action_check" },
            { tag: "84", score: 84, colour: "primary", icon: "action_check" },
            { tag: "70", score: 70, colour: "primary", icon: "action_check" },
            { tag: "69", score: 69, colour: "warningText", icon: "emoji_warn" },
            { tag: "50", score: 50, colour: "warningText", icon: "emoji_warn" },
            { tag: "49", score: 49, colour: "dangerText", icon: "emoji_warn" }
        ]
    }

    function test_scoreBands(data) {
        const optimization = make(optimizationComponent, { snapshot: { ok: true, score: data.score, grade: "G" } })
        verify(Qt.colorEqual(findChild(optimization, "gradeText").color, Theme[data.colour]))
        compare(findChild(optimization, "scoreIcon").iconName, data.icon)
    }

    function test_recommendationsAndSignals() {
        const optimization = make(optimizationComponent, { snapshot: { ok: true, score: 90, grade: "عالی",
            metrics: { audience_readiness: 100, success_rate: 12.25, failure_rate: 0 },
            recommendations: [{ priority: "critical", title: "C" }, { priority: "high" }, { priority: "medium" }, { priority: "info" }, {}],
            signals: [{ label: "L", value: 3, severity: "critical" }, { label: "F", value: 66.66666666666667, severity: "warning" },
                      { value: 0, severity: "good" }] } })
        compare(tileValues(optimization, "optimizationTiles"), ["۱۰۰%", "۱۲.۳%", "۰%", "۰%"])
        const labels = ["بحرانی", "مهم", "پیشنهاد", "اطلاعات", "اطلاعات"]
        const colours = [Theme.dangerText, Theme.warningText, Theme.primary, Theme.successText, Theme.successText]
        for (let i = 0; i < labels.length; ++i) {
            const card = findChild(optimization, "optimizationRecommendation" + i)
            compare(findChild(card, "priorityLabel").text, labels[i])
            verify(Qt.colorEqual(findChild(card, "priorityBar").color, colours[i]))
        }
        verify(findChild(optimization, "signalsTitle").visible)
        compare(findChild(findChild(optimization, "signalChip0"), "signalText").text, "L • ۳")
        compare(findChild(findChild(optimization, "signalChip1"), "signalText").text, "F • ۶۶.۶۶۶۶۶۶۶۶۶۶۶۶۶۷")
        compare(findChild(findChild(optimization, "signalChip2"), "signalText").text, " • ۰")
        verify(Qt.colorEqual(findChild(findChild(optimization, "signalChip0"), "signalText").color, Theme.dangerText))
        verify(Qt.colorEqual(findChild(findChild(optimization, "signalChip2"), "signalText").color, Theme.textSecondary))
        verify(findChild(optimization, "signalChip0").width >= 130)
    }

    function test_optimizationFailedRead() {
        const run = MonitorSupport.runs()[1]
        const optimization = make(optimizationComponent, { campaignId: run.id })
        verify(MonitorSupport.breakQueueReads())
        optimization.refresh()
        verify(MonitorSupport.repairQueueReads())
        compare(optimization.snapshot.ok, false)
        compare(findChild(optimization, "gradeText").text, "تحلیل خوانده نشد")
        compare(tileValues(optimization, "optimizationTiles"), ["—", "—", "—", "—"])
        optimization.campaignId = 987654
        compare(findChild(optimization, "gradeText").text, "—")
        compare(tileValues(optimization, "optimizationTiles"), ["۰%", "۰%", "۰%", "۰%"])
    }

    function test_tileColumns_data() {
        return [
            { tag: "1040", width: 1040, columns: 4 },
            { tag: "1039", width: 1039, columns: 2 },
            { tag: "640", width: 640, columns: 2 },
            { tag: "639", width: 639, columns: 1 }
        ]
    }

    function test_tileColumns(data) {
        const optimization = make(optimizationComponent, { width: data.width + 2 * Theme.spacingMd })
        const grid = findChild(optimization, "optimizationTiles")
        tryCompare(grid, "width", data.width)
        compare(grid.columns, data.columns)
    }

    function indexOfId(rows, id) {
        for (let i = 0; i < rows.length; ++i) {
            if (Number(rows[i].id) === Number(id))
                return i
        }
        return -1
    }

    function historyRows() {
        return page.toPlainJsArray(Campaigns.campaigns(), "campaigns")
    }

    function indicatorValues(panel, side) {
        const values = []
        for (let i = 0; i < 6; ++i)
            values.push(findChild(findChild(panel, "indicator" + i), side).text)
        return values
    }

    // The panel opens on the page's campaign with no second one, and asks nothing until a pair
    // of two campaigns is chosen in its own lists.
    function test_comparisonPair() {
        const runs = MonitorSupport.runs()
        page.campaignRows = historyRows()
        page.selectedCampaign = runs[0].id
        const comparison = make(comparisonComponent, { controller: page,
                                                       primaryCampaignId: Qt.binding(function () { return page.selectedCampaign }) })
        const primary = findChild(comparison, "primarySelector")
        const second = findChild(comparison, "comparisonSelector")
        tryCompare(primary, "currentIndex", indexOfId(page.campaignRows, runs[0].id))
        compare(second.currentIndex, -1)
        compare(Object.keys(comparison.snapshot).length, 0)
        verify(findChild(comparison, "comparisonEmpty").visible)
        verify(!findChild(comparison, "comparisonTimer").running)

        const index = indexOfId(page.campaignRows, runs[1].id)
        second.activated(index)
        compare(comparison.comparisonCampaignId, runs[1].id)
        const answer = Campaigns.campaignComparisonInsights(runs[0].id, runs[1].id)
        verify(answer.ok)
        compare(comparison.snapshot.winner, answer.winner)
        compare(findChild(comparison, "primaryName").text, "اصلی: " + answer.primary.title)
        compare(findChild(comparison, "comparisonName").text, "مقایسه‌ای: " + answer.comparison.title)
        compare(findChild(comparison, "decisionSummary").text, answer.decision_summary)
        compare(indicatorValues(comparison, "primaryValue")[0], comparison.pct(answer.primary.success_rate))
        compare(indicatorValues(comparison, "comparisonValue")[5], comparison.fa(answer.comparison.rate_events))
        compare(findChild(comparison, "comparisonSignalsTitle").visible, answer.signals.length > 0)
        for (let i = 0; i < answer.signals.length; ++i) {
            const card = findChild(comparison, "comparisonSignal" + i)
            compare(findChild(card, "signalDelta").text, answer.signals[i].label + " • اختلاف: " + comparison.deltaText(answer.signals[i].delta))
            compare(findChild(card, "signalWinner").text, comparison.winnerLabel(answer.signals[i].winner))
        }
        verify(!findChild(comparison, "comparisonEmpty").visible)
        verify(findChild(comparison, "comparisonTimer").running)

        // A pick in the first list holds against the page's own selection from then on.
        primary.activated(indexOfId(page.campaignRows, runs[2].id))
        compare(comparison.primaryCampaignId, runs[2].id)
        page.selectedCampaign = runs[1].id
        compare(comparison.primaryCampaignId, runs[2].id)

        // The same campaign twice asks nothing.
        second.activated(indexOfId(page.campaignRows, runs[2].id))
        compare(Object.keys(comparison.snapshot).length, 0)
        verify(findChild(comparison, "comparisonEmpty").visible)
        verify(findChild(comparison, "comparisonTimer").running)
    }

    function test_comparisonRefused() {
        const runs = MonitorSupport.runs()
        page.campaignRows = historyRows()
        const comparison = make(comparisonComponent, { controller: page, primaryCampaignId: runs[0].id, comparisonCampaignId: 987654 })
        comparison.refresh()
        compare(comparison.snapshot.ok, false)
        compare(findChild(comparison, "primaryName").text, "اصلی: کمپین اصلی")
        compare(findChild(comparison, "comparisonName").text, "مقایسه‌ای: کمپین مقایسه‌ای")
        compare(findChild(comparison, "decisionSummary").text, "دو کمپین را برای مشاهده نتیجه انتخاب کنید.")
        compare(findChild(comparison, "scoreLine").text, "تاریخ‌ها و زمان‌های نمایشی شمسی هستند.")
        compare(indicatorValues(comparison, "primaryValue"), ["—", "—", "—", "—", "—", "—"])
        compare(findChild(comparison, "decisionIcon").iconName, "emoji_warn")
        verify(!findChild(comparison, "comparisonSignalsTitle").visible)
        verify(!findChild(comparison, "comparisonEmpty").visible)
        tryCompare(findChild(comparison, "comparisonSelector"), "currentIndex", -1)
    }

    function test_comparisonTexts_data() {
        return [
            { tag: "ahead", delta: 5.25, text: "+۵.۳%" },
            { tag: "behind", delta: -5.25, text: "-۵.۲%" },
            { tag: "even", delta: 0, text: "۰%" },
            { tag: "missing", delta: undefined, text: "۰%" }
        ]
    }

    function test_comparisonTexts(data) {
        const comparison = make(comparisonComponent)
        compare(comparison.deltaText(data.delta), data.text)
        compare(comparison.winnerLabel("primary"), "کمپین اصلی")
        compare(comparison.winnerLabel("comparison"), "کمپین مقایسه‌ای")
        compare(comparison.winnerLabel("tie"), "برابر")
    }

    function test_comparisonGrids_data() {
        return [
            { tag: "1040", width: 1040, indicators: 3, selectors: 2 },
            { tag: "1039", width: 1039, indicators: 2, selectors: 2 },
            { tag: "820", width: 820, indicators: 2, selectors: 2 },
            { tag: "819", width: 819, indicators: 2, selectors: 1 },
            { tag: "680", width: 680, indicators: 2, selectors: 1 },
            { tag: "679", width: 679, indicators: 1, selectors: 1 }
        ]
    }

    function test_comparisonGrids(data) {
        const comparison = make(comparisonComponent, { width: data.width + 2 * Theme.spacingMd })
        const grid = findChild(comparison, "indicatorGrid")
        tryCompare(grid, "width", data.width)
        compare(grid.columns, data.indicators)
        compare(findChild(comparison, "selectorGrid").columns, data.selectors)
    }
}
