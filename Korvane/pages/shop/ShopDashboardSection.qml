import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The sales report of the last 30 days. The report is turned into the page's plain-valued
// list models; the rows bind theme colours and never hold the parsed answer.
Card {
    id: section

    required property ShopPageState page
    readonly property var report: page.dashboardData
    readonly property bool shown: page.sectionContentReady && page.currentSection === 5

    title: "نمای کلی فروشگاه · ۳۰ روز اخیر"
    contentSpacing: 12

    function loadDashboard() {
        if (!page.active || !page.loginUsable())
            return false
        try {
            const answer = Shop.dashboardReport(30)
            if (!answer || answer.ok !== true) {
                page.setStatus(answer && answer.error ? String(answer.error) : "بارگذاری داشبورد ناموفق بود.", Theme.danger)
                return false
            }
            const report = ShopView.withListsOfReport(answer)
            rebuildGrossProfitDisplayModel(report.grossProfitTotals)
            rebuildDashboardDisplayModels(report)
            page.dashboardData = report
            return true
        } catch (error) {
            console.error("[Shop] dashboard load failed:", error)
            page.setStatus("بارگذاری داشبورد با خطا مواجه شد: " + page.errorText(error), Theme.danger)
            return false
        }
    }

    function rebuildDashboardDisplayModels(report) {
        page.dashboardMetricsModel.clear()
        ShopView.metricRows(report).forEach(function(tile) { page.dashboardMetricsModel.append(tile) })

        const chart = ShopView.dailyRevenueChart(report.dailyRevenue)
        page.dailyRevenueDisplayModel.clear()
        page.dailyRevenueMaximumValue = chart.maximum
        chart.rows.forEach(function(day) { page.dailyRevenueDisplayModel.append(day) })

        page.bestSellersDisplayModel.clear()
        let best = 1
        report.bestSellers.forEach(function(row) {
            const quantity = ShopView.number(row.quantity)
            best = Math.max(best, quantity)
            page.bestSellersDisplayModel.append({ title: ShopView.text(row.title), sku: ShopView.text(row.sku),
                                                  quantity: quantity, salesAmount: ShopView.number(row.salesAmount),
                                                  currencyCode: ShopView.text(row.currencyCode) })
        })
        page.bestSellerMaximumQuantity = best

        page.currencyTotalsDisplayModel.clear()
        report.currencyTotals.forEach(function(row) {
            page.currencyTotalsDisplayModel.append({ currencyCode: ShopView.text(row.currencyCode),
                                                     grossCollected: ShopView.number(row.grossCollected),
                                                     processedRefunds: ShopView.number(row.processedRefunds),
                                                     netCollected: ShopView.number(row.netCollected) })
        })
        page.outstandingTotalsDisplayModel.clear()
        report.outstandingTotals.forEach(function(row) {
            page.outstandingTotalsDisplayModel.append({ currencyCode: ShopView.text(row.currencyCode),
                                                        orderCount: ShopView.number(row.orderCount),
                                                        amount: ShopView.number(row.amount) })
        })
        page.stockAlertsDisplayModel.clear()
        report.stockAlerts.forEach(function(row) {
            page.stockAlertsDisplayModel.append({ title: ShopView.text(row.title), sku: ShopView.text(row.sku),
                                                  availableQuantity: ShopView.number(row.availableQuantity) })
        })
    }

    function rebuildGrossProfitDisplayModel(rows) {
        page.grossProfitDisplayModel.clear()
        rows.forEach(function(row) {
            page.grossProfitDisplayModel.append({ currencyCode: ShopView.text(row.currencyCode),
                                                  costDataAvailable: !!row.available,
                                                  grossProfitValue: ShopView.number(row.grossProfit),
                                                  missingCostItemCount: ShopView.number(row.missingCostItemCount) })
        })
    }

    function digits(value) {
        return page.toPersianDigits(value)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "dashboardGeneratedText"
            Layout.fillWidth: true
            text: "آخرین بروزرسانی: " + (section.report.generatedAt ? section.digits(ShopView.localDateTime(section.report.generatedAt)) : "-")
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
        }
        AppButton {
            objectName: "dashboardReloadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 180
            text: section.page.dashboardLoading ? "در حال بروزرسانی..." : "بروزرسانی گزارش"
            iconName: "shop_store"
            busy: section.page.dashboardLoading
            enabled: !section.page.dashboardLoading
            btnColor: Theme.primary
            onClicked: section.page.queueDashboardLoad()
        }
        AppButton {
            objectName: "dashboardOrdersButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 150
            text: "سفارش‌ها · " + section.digits(section.page.attentionOrderCount)
            iconName: "shop_orders"
            btnColor: Theme.surface
            onClicked: section.page.currentSection = 0
        }
        AppButton {
            objectName: "dashboardAlertSwitch"
            Layout.fillWidth: false
            Layout.preferredWidth: 190
            text: section.page.orderAlertEnabled ? "هشدار صوتی روشن" : "هشدار صوتی خاموش"
            iconName: "emoji_bell"
            btnColor: Theme.surface
            onClicked: section.page.orderAlertEnabled = !section.page.orderAlertEnabled
        }
    }

    GridLayout {
        objectName: "dashboardMetricGrid"
        Layout.fillWidth: true
        columns: section.width >= 1120 ? 4 : (section.width >= 760 ? 2 : 1)
        rowSpacing: 8
        columnSpacing: 8
        Repeater {
            model: section.shown ? section.page.dashboardMetricsModel : null
            delegate: Rectangle {
                id: tile
                required property string title
                required property real value
                required property string hint
                Layout.fillWidth: true
                implicitHeight: 86
                radius: Theme.radiusMd
                color: Theme.surface
                border.color: Theme.border
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 9
                    spacing: 3
                    Text { Layout.fillWidth: true; text: tile.title; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.textSecondary; elide: Text.ElideRight }
                    Text { objectName: "metricValue"; text: section.digits(tile.value); font.family: Theme.fontFamily; font.pixelSize: 22; font.bold: true; color: Theme.textColor }
                    Text { text: tile.hint; font.family: Theme.fontFamily; font.pixelSize: 9; color: Theme.textMuted }
                }
            }
        }
    }

    ShopDashboardLists { Layout.fillWidth: true; page: section.page; shown: section.shown; report: section.report }
}
