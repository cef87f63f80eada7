import QtQuick
import QtTest
import Korvane

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageFrame"

        SignalSpy { id: runs; signalName: "refreshInProgressChanged" }

        function test_nothingLoadsBeforeActivation() {
            verify(ShopTest.signIn())
            const idle = t.createPage({})
            verify(idle)
            compare(idle.refreshInProgress, false)
            compare(idle.statusMessage, "")
            idle.refresh()
            compare(idle.refreshInProgress, false, "an inactive page ignores refresh")
            compare(idle.orderRows.length, 0)
        }

        function test_stagedRefreshAndSectionContent() {
            const sku = t.unique("frame")
            const product = ShopTest.addSellable(sku, 5, 2000, "physical")
            verify(product > 0)
            const order = ShopTest.placeOrder(t.unique("frame-user"), product, 1)
            verify(order > 0)
            openPage(0)
            verify(joinless(page.statusMessage).indexOf(joinless("اطلاعات فروشگاه محلی به‌روز شد · نسخه ساختار ")) === 0)
            verify(page.refreshSchemaVersion > 0)
            // Every list is loaded, but only the section shown has delegates.
            verify(page.productRows.some(function(row) { return row.id === product }))
            verify(page.orderRows.some(function(row) { return row.id === order }))
            verify(item("orderRow_" + order))
            compare(item("productCard_" + product), null)
            showSection(3)
            verify(item("productCard_" + product))
            compare(item("orderRow_" + order), null)
        }

        function test_requestsDuringARunMakeOneMoreRun() {
            openPage(0)
            runs.target = page
            runs.clear()
            page.refresh()
            verify(page.refreshInProgress)
            page.refresh()
            page.refresh()
            verify(page.refreshPending)
            tryCompare(runs, "count", 4, 5000)
            tryCompare(page, "refreshInProgress", false)
            compare(page.refreshPending, false)
        }

        function test_refreshWaitsForTheLogin() {
            openPage(0)
            const before = page.statusMessage
            ShopTest.signOut()
            page.refresh()
            compare(page.refreshInProgress, false)
            compare(page.statusMessage, before)
            runs.target = page
            runs.clear()
            verify(ShopTest.signIn())
            tryCompare(runs, "count", 2, 5000)
        }

        // A run that stops before its last stage takes its progress line with it: the line
        // must not say the shop is being read while nothing reads it.
        function test_anUnfinishedRunLeavesNoProgressLine_data() {
            return [{ tag: "signed out", signOut: true }, { tag: "page left", signOut: false }]
        }

        function test_anUnfinishedRunLeavesNoProgressLine(data) {
            openPage(0)
            page.refresh()
            verify(page.refreshInProgress)
            compare(joinless(page.statusMessage), joinless("در حال به‌روزرسانی اطلاعات فروشگاه…"))
            if (data.signOut)
                ShopTest.signOut()
            else
                page.active = false
            tryCompare(page, "refreshInProgress", false, 5000)
            compare(page.statusMessage, "")
            verify(ShopTest.signIn())
        }

        function test_aFailedReadKeepsTheRowsAndSaysSo() {
            const product = ShopTest.addSellable(t.unique("fail"), 5, 2000, "physical")
            verify(ShopTest.placeOrder(t.unique("fail-user"), product, 1) > 0)
            openPage(0)
            const shown = page.orderRows.length
            verify(shown > 0)
            verify(ShopTest.breakTable("shop_orders"))
            const loaded = page.loadOrderPage({ createdAt: 0, id: 0 }, true)
            verify(ShopTest.repairTable("shop_orders"))
            compare(loaded, false)
            compare(page.orderRows.length, shown, "rows stay as they were")
            verify(page.statusMessage.indexOf("shop_orders") >= 0, page.statusMessage)
            compare(item("orderEmptyText").visible, false)
        }

        function test_failedHealthCheckEndsTheRunAtItsFirstStage() {
            const product = ShopTest.addSellable(t.unique("health"), 5, 2000, "physical")
            verify(ShopTest.placeOrder(t.unique("health-user"), product, 1) > 0)
            openPage(0)
            const orders = page.orderRows.length
            verify(page.productRows.length > 0)
            verify(ShopTest.breakTable("shop_schema_migrations"))
            page.refresh()
            tryCompare(page, "refreshInProgress", false, 5000)
            verify(ShopTest.repairTable("shop_schema_migrations"))
            compare(page.refreshStage, 0)
            verify(joinless(page.statusMessage).indexOf(joinless("ساختار فروشگاه آماده نیست: ")) === 0, page.statusMessage)
            verify(Qt.colorEqual(page.statusColor, Theme.danger))
            compare(page.productRows.length, 0)
            compare(page.categoryRows.length, 0)
            compare(page.orderRows.length, orders, "the other lists stay as they were")
        }

        function test_deferredActionsRunInOrderAndOnlyWhileActive() {
            openPage(0)
            page.scheduleShopAction("refreshOrders")
            page.scheduleShopAction("refreshOrders")
            page.scheduleShopAction("no-such-action")
            compare(page.deferredShopActions.length, 3)
            tryCompare(page, "deferredShopActions", [])
            page.active = false
            page.scheduleShopAction("refreshOrders")
            tryCompare(page, "deferredShopActions", [])
            compare(page.refreshInProgress, false)
        }

        function test_headerOfEachSection_data() {
            return [
                { tag: "orders", section: 0, icon: "shop_orders", title: "سفارش‌های فروشگاه" },
                { tag: "dashboard", section: 5, icon: "emoji_chart", title: "داشبورد و گزارش فروش" },
                { tag: "finance", section: 7, icon: "tab_settings", title: "مالی، ارسال و بازپرداخت" },
                { tag: "outside", section: 8, icon: "shop_store", title: "مدیریت فروشگاه" }
            ]
        }

        function test_headerOfEachSection(data) {
            openPage(data.section)
            compare(item("shopHeaderIcon").iconName, data.icon)
            compare(joinless(item("shopHeaderTitle").text), joinless(data.title))
            if (data.section === 8)
                compare(item("shopHeaderSubtitle").text, "مدیریت فروشگاه")
        }

        function test_newOrderRaisesTheAttentionCount() {
            const product = ShopTest.addSellable(t.unique("alert"), 5, 2000, "physical")
            openPage(0)
            const before = page.attentionOrderCount
            const order = ShopTest.placeOrder(t.unique("alert-user"), product, 1)
            verify(order > 0)
            tryCompare(page, "attentionOrderCount", before + 1, 5000)
            tryVerify(function() { return page.orderRows.some(function(row) { return row.id === order }) }, 5000)
            expectStatus("سفارش جدید دریافت شد · شماره داخلی " + page.toPersianDigits(order))
        }

        function test_jsonAndDigits_data() {
            return [
                { tag: "empty text", fn: "parse", input: "", fallback: [], expected: [] },
                { tag: "null text", fn: "parse", input: "null", fallback: "f", expected: "f" },
                { tag: "number", fn: "parse", input: "5", fallback: null, expected: 5 },
                { tag: "persian null", fn: "persian", input: null, expected: "" },
                { tag: "persian number", fn: "persian", input: 1234.5, expected: "۱۲۳۴.۵" },
                { tag: "order number", fn: "persian", input: "ORD-20a7", expected: "ORD-۲۰a۷" },
                { tag: "latin", fn: "latin", input: "۱۲\u0663", expected: "123" }
            ]
        }

        function test_jsonAndDigits(data) {
            openPage(0)
            if (data.fn === "parse") {
                compare(page.parseShopJson(data.input, data.fallback), data.expected)
            } else if (data.fn === "persian") {
                compare(page.toPersianDigits(data.input), data.expected)
            } else {
                compare(page.normalizeDigits(data.input), data.expected)
            }
        }
    }
}
