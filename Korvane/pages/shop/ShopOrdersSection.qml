import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The orders: newest first, 50 at a time, with search and status filter, and the fulfilment
// actions of each order. A row copies its order's id before it acts; reloads that follow an
// action run as deferred actions, after the row may have been destroyed.
Card {
    id: section

    required property ShopPageState page

    title: "مدیریت سفارش‌ها"
    iconName: "shop_orders"
    contentSpacing: 10

    function loadOrderPage(cursor, resetHistory) {
        const answer = Shop.ordersPage(page.orderStatusFilter, Number(cursor.createdAt), Number(cursor.id),
                                       page.adminPageSize, page.normalizeDigits(page.orderSearchText))
        if (!answer || answer.ok !== true) {
            page.setStatus(answer && answer.error ? String(answer.error) : "دریافت سفارش‌ها ناموفق بود.", Theme.danger)
            return false
        }
        page.takePage("order", answer, resetHistory, { createdAt: 0, id: 0 })
        return true
    }

    function nextOrderPage() {
        const rows = page.orderRows
        if (!page.orderHasMore || rows.length === 0)
            return false
        const last = rows[rows.length - 1]
        return page.pageForward("order", { createdAt: Number(last.createdAt), id: Number(last.id) }, loadOrderPage)
    }

    function previousOrderPage() {
        return page.pageBack("order", loadOrderPage)
    }

    function reloadFirst() {
        loadOrderPage({ createdAt: 0, id: 0 }, true)
    }

    function validOrderId(value) {
        const id = Number(value)
        if (!isFinite(id) || id <= 0) {
            page.setStatus("شناسه سفارش معتبر نیست.", Theme.danger)
            return 0
        }
        return id
    }

    // Steps the operator already ticked are not ticked again: each tick is a message to the
    // customer.
    function startPreparation(orderId, physical, stepsJson) {
        const id = validOrderId(orderId)
        if (id === 0)
            return
        let result = Shop.updateOrderFulfillment(id, "processing")
        const steps = ["received", "preparing"]
        for (let i = 0; i < steps.length && result && result.ok === true && physical; ++i) {
            if (ShopView.stepDone(stepsJson, steps[i]))
                continue
            const step = Shop.setOrderFulfillmentStep(id, steps[i], true)
            if (!step || step.ok !== true)
                result = step
        }
        if (result && result.ok === true) {
            page.setStatus("سفارش وارد مرحله آماده‌سازی شد و مشتری مطلع گردید.", Theme.success)
            page.scheduleShopAction("refreshOrdersAndDashboard")
            return
        }
        page.setStatus(result && result.error ? String(result.error) : "شروع آماده‌سازی سفارش ناموفق بود.", Theme.danger)
        // The order may be in processing although a step failed.
        page.scheduleShopAction("refreshOrders")
    }

    // Whether the service took the step.
    function setStep(orderId, key, completed) {
        const result = Shop.setOrderFulfillmentStep(Number(orderId), key, completed)
        if (result && result.ok === true) {
            page.setStatus(completed ? "مرحله ثبت و به مشتری اطلاع داده شد." : "مرحله بازگشت داده شد و مشتری مطلع شد.",
                           Theme.success)
            reloadFirst()
            return true
        }
        page.setStatus(result && result.error ? String(result.error) : "ثبت مرحله ناموفق بود.", Theme.danger)
        return false
    }

    function openShipment(orderId, carrier, trackingCode, notes) {
        page.shipmentOrderId = Number(orderId)
        page.openShipmentDialog(ShopView.text(carrier), ShopView.text(trackingCode), ShopView.text(notes))
    }

    function completeOrder(orderId) {
        const id = validOrderId(orderId)
        if (id === 0)
            return
        const result = Shop.updateOrderFulfillment(id, "completed")
        if (result && result.ok === true) {
            page.setStatus("سفارش تکمیل شد.", Theme.success)
            page.scheduleShopAction("refreshOrdersAndDashboard")
            return
        }
        page.setStatus(result && result.error ? String(result.error) : "تکمیل سفارش ناموفق بود.", Theme.danger)
    }

    function reviewOrderReceipt(orderId) {
        const id = Number(orderId)
        page.receiptStatusFilter = "pending"
        page.receiptSearchText = page.toPersianDigits(id)
        page.currentSection = 1
        page.scheduleShopAction("refreshReceipts")
    }

    ShopSearchRow {
        namePrefix: "order"
        placeholder: "جست‌وجو با شماره سفارش، نام یا شناسه مشتری"
        searchText: section.page.orderSearchText
        filterWidth: 170
        filterLabels: ShopView.orderStatuses.map(function(entry) { return entry[1] })
        onSearched: function(text) {
            section.page.orderSearchText = text
            section.reloadFirst()
        }
        onCleared: {
            section.page.orderSearchText = ""
            section.reloadFirst()
        }
        onFilterChosen: function(index) {
            section.page.orderStatusFilter = ShopView.orderStatuses[index][0]
            section.reloadFirst()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "orderCountText"
            Layout.fillWidth: true
            text: section.page.toPersianDigits(section.page.orderTotalCount) + " سفارش · صفحه "
                  + section.page.toPersianDigits(section.page.orderPageIndex + 1)
            font.family: Theme.fontFamily
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "orderReloadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 190
            text: "بروزرسانی سفارش‌ها"
            iconName: "shop_orders"
            btnColor: Theme.surface
            onClicked: section.reloadFirst()
        }
    }

    Repeater {
        model: section.page.modelFor(0, section.page.orderModel)
        delegate: ShopOrderRow {
            required property var row
            Layout.fillWidth: true
            order: row
            page: section.page
            onReceiptReviewRequested: orderId => section.reviewOrderReceipt(orderId)
            onStepToggled: (orderId, key, completed) => section.setStep(orderId, key, completed)
            onPreparationRequested: (orderId, physical, stepsJson) => section.startPreparation(orderId, physical, stepsJson)
            onShipmentRequested: (orderId, carrier, trackingCode, notes) => section.openShipment(orderId, carrier, trackingCode, notes)
            onCompletionRequested: orderId => section.completeOrder(orderId)
        }
    }

    ShopPagerRow {
        namePrefix: "order"
        caption: "نمایش " + section.page.toPersianDigits(section.page.orderRows.length) + " مورد از "
                 + section.page.toPersianDigits(section.page.orderTotalCount)
        canGoBack: section.page.orderPageIndex > 0
        canGoForward: section.page.orderHasMore
        onBack: section.previousOrderPage()
        onForward: section.nextOrderPage()
    }

    Text {
        objectName: "orderEmptyText"
        visible: section.page.orderRows.length === 0
        text: "هنوز سفارشی برای فروشگاه محلی شما ثبت نشده است."
        font.family: Theme.fontFamily
        color: Theme.textMuted
    }

    Text {
        Layout.fillWidth: true
        text: "سفارش فقط پس از تأیید پرداخت وارد مرحله آماده‌سازی می‌شود. تأیید رسید پرداخت دستی از بخش پرداخت‌ها انجام می‌شود؛ این پنل وضعیت آماده‌سازی و ارسال را مدیریت می‌کند."
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
}
