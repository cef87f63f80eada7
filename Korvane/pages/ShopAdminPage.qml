// Eight sections over the `Shop` singleton: orders with fulfilment and the shipment dialog, payment
// receipts with their images, store settings and the profile dialog, products with the editor, the
// image picker, bulk review and the variant dialog, categories, the sales dashboard, stock, and
// finance (shipping policy, commission rules, refunds, audit log). The page's state is
// `shop/ShopPageState.qml`, which the page is and every part takes by that type; each section,
// row and dialog is a file of its own; `ShopView.js` holds the pure helpers (JSON answers,
// digits, cursors, texts derived from rows).
//
// - Nothing is read at creation: 80 ms after the window activates the page a staged refresh reads
//   the shop in five event-loop turns, and a section builds its rows only while it is shown (60 ms
//   after the switch, behind a busy overlay). Requests during a run make one more run.
// - Orders, receipts, products and stock page by keyset with a cursor history (50 rows a page). A
//   read that fails shows its error on the status line and leaves the rows on screen as they were;
//   it never shows as an empty list.
// - A row copies what it needs before it acts; the reloads and dialogs that follow run as deferred
//   actions on a later turn, after the row may have been destroyed.
// - The digital content editor loads through `readDigitalDeliveryItems`, which tells a list that
//   could not be read from an empty one; after a failed load it refuses to save, so a broken read
//   never replaces the stored resources with an empty list. The store profile and the shipping
//   policy are saved only once the stored profile has been read.
// - A commission rate or shipping amount that does not read as a number is refused on the page
//   instead of being stored as 0; the Persian decimal separator reads as a point.
// - The sound-alert switch of the dashboard changes only its own label: the service plays the order
//   and receipt sounds itself.
// - The carrier step's box of an order only shows the step: registering the shipment completes it.
// - Tests: `tst_shoppage` (the page on a real `ShopService` over a real database file and the real
//   operator login, data made through the service's own operations; `tests/Korvane/shoppage/`;
//   writes `<build>/screenshots/shoppage-<section>-{light,dark}.png`).

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The shop administration page: eight sections over the shop service. Over the state of
// every section (`ShopPageState`: the status line, the keyset paging with cursor histories, the
// queue of deferred actions) the page runs the machinery that needs its sections and dialogs:
// the staged refresh (five stages, one per turn of the event loop), the section preparation
// delay, the deferred actions themselves, and the answers to its parts' requests. It does no
// shop work at creation; the first refresh starts 80 ms after the host activates it.
ShopPageState {
    id: page

    implicitWidth: 900
    implicitHeight: 640
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    property alias shipmentDialog: shipmentDialog
    property alias receiptImageDialog: receiptImageDialog
    property alias profileDialog: profileDialog
    property alias inventoryDialog: inventoryDialog
    property alias categoryDialog: categoryDialog
    property alias digitalContentEditor: digitalContentEditor
    property alias bulkReviewDialog: bulkReviewDialog
    property alias productDialog: productDialog
    property alias productImagePicker: productImagePicker
    property alias variantDialog: variantDialog

    function loadOrderPage(cursor, resetHistory) { return ordersSection.loadOrderPage(cursor, resetHistory) }
    function nextOrderPage() { return ordersSection.nextOrderPage() }
    function previousOrderPage() { return ordersSection.previousOrderPage() }
    function loadReceiptPage(beforeId, resetHistory) { return receiptsSection.loadReceiptPage(beforeId, resetHistory) }
    function nextReceiptPage() { return receiptsSection.nextReceiptPage() }
    function previousReceiptPage() { return receiptsSection.previousReceiptPage() }
    function reviewReceipt(receiptId, decision) { return receiptsSection.reviewReceipt(receiptId, decision) }
    function loadProductPage(cursor, resetHistory) { return productsSection.loadProductPage(cursor, resetHistory) }
    function nextProductPage() { return productsSection.nextProductPage() }
    function previousProductPage() { return productsSection.previousProductPage() }
    function loadInventoryPage(cursor, resetHistory) { return inventorySection.loadInventoryPage(cursor, resetHistory) }
    function reloadInventory() { return inventorySection.loadInventoryPage({ productId: 0, inventoryId: 0 }, true) }
    function queueDashboard() {
        dashboardLoadTimer.stop()
        dashboardLoading = true
        dashboardLoadTimer.start()
    }
    function nextInventoryPage() { return inventorySection.nextInventoryPage() }
    function previousInventoryPage() { return inventorySection.previousInventoryPage() }
    function openProductEditor(product) { productDialog.openProductEditor(product) }
    function loadDigitalResources(productId) { digitalContentEditor.loadDigitalResources(productId) }
    function loadVariantAttributes(attributesJson) { variantDialog.loadVariantAttributes(attributesJson) }

    // The requests of the sections, rows and dialogs.
    onRefreshRequested: startRefresh()
    onDashboardLoadRequested: dashboardSection.loadDashboard()
    onDashboardQueueRequested: queueDashboard()
    onInventoryReloadRequested: reloadInventory()
    onOrdersReloadRequested: loadOrderPage({ createdAt: 0, id: 0 }, true)
    onShopActionScheduled: if (!deferredShopActionTimer.running) deferredShopActionTimer.start()
    onBulkProductReviewRequested: decision => productsSection.runBulkProductReview(decision)
    onNewProductEditorRequested: productDialog.openNewProductEditor()
    onInventoryEditorRequested: (productId, variantId, productTitle, onHand) => {
        inventoryDialog.productId = Math.max(0, Number(productId) || 0)
        inventoryDialog.variantId = Math.max(0, Number(variantId) || 0)
        inventoryDialog.productTitle = ShopView.text(productTitle)
        inventoryDialog.quantityField.text = toPersianDigits(Math.max(0, Number(onHand) || 0))
        inventoryDialog.noteField.text = ""
        scheduleShopAction("openInventoryDialog")
    }
    onShipmentDialogRequested: (carrier, trackingCode, notes) => {
        shipmentDialog.fill(carrier, trackingCode, notes)
        shipmentDialog.open()
    }
    onProfileDialogRequested: profileDialog.open()
    onCategoryDialogRequested: categoryDialog.open()
    onDigitalContentEditorRequested: (productId, productTitle) => digitalContentEditor.openFor(productId, productTitle)
    onReceiptImageDialogRequested: receiptImageDialog.open()
    onBulkReviewDialogRequested: decision => {
        bulkReviewDialog.decision = decision
        bulkReviewDialog.open()
    }

    // ---- activation, sections, refresh ----

    function prepareCurrentSection() {
        sectionLoading = true
        sectionContentReady = false
        sectionPrepareTimer.stop()
        sectionLoadFinishTimer.stop()
        sectionPrepareTimer.start()
    }

    function activate() {
        prepareCurrentSection()
        shopActivationTimer.start()
    }

    function deactivate() {
        shopActivationTimer.stop()
        dashboardRefreshTimer.stop()
        dashboardLoadTimer.stop()
        dashboardLoading = false
        sectionPrepareTimer.stop()
        sectionLoadFinishTimer.stop()
        sectionLoading = false
        sectionContentReady = false
        shopRefreshStageTimer.stop()
        endUnfinishedRefresh()
    }

    // The progress line of a refresh; it stays only while that refresh runs.
    readonly property string refreshProgressText: "در حال به‌روزرسانی اطلاعات فروشگاه…"

    // A run that stops before its last stage (the page left, the login gone): its progress line
    // goes with it, as no stage will replace it.
    function endUnfinishedRefresh() {
        if (refreshInProgress && statusMessage === refreshProgressText)
            setStatus("", Theme.textSecondary)
        refreshInProgress = false
    }

    onActiveChanged: active ? activate() : deactivate()
    Component.onCompleted: if (active) activate()

    onCurrentSectionChanged: {
        if (!active)
            return
        prepareCurrentSection()
        if (refreshInitialized && currentSection === 5 && !refreshInProgress)
            dashboardRefreshTimer.start()
    }

    function startRefresh() {
        if (!active || !loginUsable()) {
            refreshOutcome = ""
            return
        }
        if (refreshInProgress) {
            refreshPending = true
            return
        }
        refreshInProgress = true
        refreshPending = false
        refreshStage = 0
        setStatus(refreshProgressText, Theme.textSecondary)
        shopRefreshStageTimer.start()
    }

    function restartIfPending() {
        if (refreshPending) {
            refreshPending = false
            shopActivationTimer.start()
        }
    }

    // One stage; false ends the run early without the pending restart.
    function runStage(stage) {
        switch (stage) {
        case 0: {
            const health = Shop.health()
            if (!health || health.ok !== true) {
                setStatus(health && health.error ? String(health.error) : "ساختار فروشگاه در دسترس نیست.", Theme.danger)
                categoryRows = []
                sellerRows = []
                productRows = []
                productModel.clear()
                return false
            }
            refreshSchemaVersion = ShopView.number(health.schemaVersion)
            categoryRows = Shop.categories(false)
            sellerRows = Shop.sellers("")
            return true
        }
        case 1:
            loadProductPage({ createdAt: 0, id: 0 }, true)
            loadOrderPage({ createdAt: 0, id: 0 }, true)
            return true
        case 2:
            loadReceiptPage(0, true)
            dashboardSection.loadDashboard()
            return true
        case 3: {
            const count = Number(Shop.orderAttentionCount())
            attentionOrderCount = isFinite(count) ? count : 0
            reloadInventory()
            return true
        }
        default: {
            refundRows = Shop.refunds("")
            commissionRuleRows = Shop.commissionRules()
            auditRows = Shop.auditLog(100)
            takeProfile(Shop.storeProfile())
            return true
        }
        }
    }

    function runRefreshStage() {
        if (!refreshInProgress || !active || !loginUsable()) {
            endUnfinishedRefresh()
            return
        }
        const stage = refreshStage
        let goOn
        try {
            goOn = runStage(stage)
        } catch (error) {
            console.error("[Shop] refresh stage failed:", stage, error)
            setStatus("به‌روزرسانی فروشگاه با خطا مواجه شد: " + errorText(error), Theme.danger)
            refreshOutcome = ""
            refreshInProgress = false
            restartIfPending()
            return
        }
        if (!goOn) {
            refreshOutcome = ""
            refreshInProgress = false
            return
        }
        if (stage < 4) {
            refreshStage = stage + 1
            shopRefreshStageTimer.start()
            return
        }
        refreshInProgress = false
        refreshInitialized = true
        const outcome = refreshOutcome
        refreshOutcome = ""
        setStatus(outcome !== "" ? outcome
                                 : "اطلاعات فروشگاه محلی به‌روز شد · نسخه ساختار " + toPersianDigits(refreshSchemaVersion),
                  Theme.success)
        restartIfPending()
    }

    // ---- deferred actions ----

    function performShopAction(action) {
        switch (action) {
        case "refreshOrdersAndDashboard":
            loadOrderPage({ createdAt: 0, id: 0 }, true)
            queueDashboard()
            break
        case "refreshOrders":
            loadOrderPage({ createdAt: 0, id: 0 }, true)
            break
        case "refreshReceipts":
            loadReceiptPage(0, true)
            break
        case "refreshProducts":
            loadProductPage({ createdAt: 0, id: 0 }, true)
            break
        case "openProductEditor": {
            const data = deferredProductEditorData
            deferredProductEditorData = null
            if (data)
                openProductEditor(data)
            break
        }
        case "openVariantEditor": {
            const data = deferredVariantEditorData
            deferredVariantEditorData = null
            if (data)
                variantDialog.openFor(data.productId, data.productTitle)
            break
        }
        case "openProductImagePicker":
            productImagePicker.open()
            break
        case "openInventoryDialog":
            inventoryDialog.open()
            break
        default:
            break
        }
    }

    function runDeferredShopAction() {
        const queue = deferredShopActions.slice()
        const action = queue.length > 0 ? queue.shift() : ""
        deferredShopActions = queue
        if (!active || !loginUsable()) {
            deferredShopActions = []
            return
        }
        try {
            performShopAction(action)
        } catch (error) {
            console.error("[Shop] deferred action failed:", action, error)
            setStatus("اجرای عملیات فروشگاه با خطا مواجه شد: " + errorText(error), Theme.warning)
        }
        if (deferredShopActions.length > 0)
            deferredShopActionTimer.start()
    }

    Timer {
        id: shopActivationTimer
        interval: 80
        onTriggered: if (page.active && page.loginUsable()) page.startRefresh()
    }
    Timer {
        id: shopRefreshStageTimer
        interval: 16
        onTriggered: page.runRefreshStage()
    }
    Timer {
        id: dashboardRefreshTimer
        interval: 80
        onTriggered: if (page.active && page.currentSection === 5 && page.loginUsable()) page.queueDashboard()
    }
    Timer {
        id: dashboardLoadTimer
        interval: 60
        onTriggered: {
            dashboardSection.loadDashboard()
            page.dashboardLoading = false
        }
    }
    Timer {
        id: sectionPrepareTimer
        interval: 60
        onTriggered: {
            page.sectionContentReady = true
            sectionLoadFinishTimer.start()
        }
    }
    Timer {
        id: sectionLoadFinishTimer
        interval: 140
        onTriggered: page.sectionLoading = false
    }
    Timer {
        id: deferredShopActionTimer
        interval: 0
        onTriggered: page.runDeferredShopAction()
    }

    Connections {
        target: Auth
        ignoreUnknownSignals: true
        function onAuthenticatedChanged() { if (page.active && page.loginUsable()) shopActivationTimer.start() }
        function onMustChangePasswordChanged() { if (page.active && page.loginUsable()) shopActivationTimer.start() }
    }

    Connections {
        target: Shop
        function onNewOrderDetected(orderId) {
            page.setStatus("سفارش جدید دریافت شد · شماره داخلی " + page.toPersianDigits(orderId), Theme.warning)
            if (!page.active)
                return
            const count = Number(Shop.orderAttentionCount())
            page.attentionOrderCount = isFinite(count) ? count : 0
            page.loadOrderPage({ createdAt: 0, id: 0 }, true)
        }
        function onNewReceiptDetected(receiptId) {
            page.setStatus("رسید پرداخت جدید دریافت شد · رسید شماره " + page.toPersianDigits(receiptId)
                           + " آماده بررسی است.", Theme.warning)
            if (!page.active)
                return
            page.loadReceiptPage(0, true)
            page.loadOrderPage({ createdAt: 0, id: 0 }, true)
        }
        function onAttentionOrderCountChanged(count) { page.attentionOrderCount = count }
    }

    // ---- layout ----

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: PageScrollBar {
            objectName: "shopScrollBar"
            view: scroll
            y: scroll.topPadding
            height: scroll.availableHeight
        }
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            x: Math.max(0, (scroll.availableWidth - width) / 2)
            width: Math.max(640, scroll.availableWidth - 32)
            spacing: 14

            Item { Layout.preferredHeight: 2 }

            ShopPageHeader {
                Layout.fillWidth: true
                page: page
            }

            Text {
                objectName: "shopStatusLine"
                Layout.fillWidth: true
                text: page.statusMessage
                visible: text !== ""
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Qt.colorEqual(page.statusColor, Theme.success) ? Theme.successText
                     : Qt.colorEqual(page.statusColor, Theme.warning) ? Theme.warningText
                     : Qt.colorEqual(page.statusColor, Theme.danger) ? Theme.dangerText : page.statusColor
            }

            ShopOrdersSection { id: ordersSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 0 }
            ShopReceiptsSection { id: receiptsSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 1 }
            ShopStoreSection { id: storeSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 2 }
            ShopProductsSection { id: productsSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 3 }
            ShopCategoriesSection { id: categoriesSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 4 }
            ShopDashboardSection { id: dashboardSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 5 }
            ShopInventorySection { id: inventorySection; page: page; Layout.fillWidth: true; visible: page.currentSection === 6 }
            ShopFinanceSection { id: financeSection; page: page; Layout.fillWidth: true; visible: page.currentSection === 7 }

            Item { Layout.preferredHeight: 16 }
        }
    }

    ShopShipmentDialog { id: shipmentDialog; page: page }
    ShopReceiptImageDialog { id: receiptImageDialog; page: page }
    ShopProfileDialog { id: profileDialog; page: page }
    ShopInventoryDialog { id: inventoryDialog; page: page }
    ShopCategoryDialog { id: categoryDialog; page: page }
    ShopDigitalContentEditor { id: digitalContentEditor; page: page }
    ShopBulkReviewDialog { id: bulkReviewDialog; page: page }
    ShopProductDialog { id: productDialog; page: page }
    ShopProductImagePicker { id: productImagePicker; page: page }
    ShopVariantDialog { id: variantDialog; page: page }

    ShopBusyOverlay {
        anchors.fill: parent
        page: page
        visible: page.active && (page.refreshInProgress || page.dashboardLoading || page.sectionLoading)
    }
}
