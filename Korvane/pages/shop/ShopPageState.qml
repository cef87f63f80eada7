import QtQuick
import Korvane

// What the shop page's sections, rows and dialogs share: the state of every section, the status
// line, the keyset paging with its cursor histories, the helpers over the service's answers, and
// the queue of deferred actions. What needs the page's own sections and dialogs (a reload, a
// dialog to open, the staged refresh) a part asks for through this object; `ShopAdminPage`, which
// is one, answers the requests.
Item {
    id: page

    property bool active: false
    property int currentSection: 0
    property int attentionOrderCount: 0

    property bool refreshInProgress: false
    property bool refreshPending: false
    property bool refreshInitialized: false
    property int refreshStage: 0
    property int refreshSchemaVersion: 0
    property bool sectionLoading: false
    property bool sectionContentReady: false
    property bool dashboardLoading: false
    property string statusMessage: ""
    // The outcome of the operation whose refresh runs: the completed refresh shows it again, so
    // that the operator can read it instead of the refresh's own line.
    property string refreshOutcome: ""
    property color statusColor: Theme.textSecondary
    property var deferredShopActions: []
    property var deferredProductEditorData: null
    property var deferredVariantEditorData: null
    property int adminPageSize: 50

    property var orderRows: []
    property var orderCursorHistory: [{ createdAt: 0, id: 0 }]
    property int orderPageIndex: 0
    property int orderTotalCount: 0
    property bool orderHasMore: false
    property string orderStatusFilter: ""
    property string orderSearchText: ""
    property int shipmentOrderId: 0

    property var receiptRows: []
    property var receiptCursorHistory: [0]
    property int receiptPageIndex: 0
    property int receiptTotalCount: 0
    property bool receiptHasMore: false
    property string receiptStatusFilter: "pending"
    property string receiptSearchText: ""
    property string selectedReceiptImageSource: ""

    property var dashboardData: ({ ok: false, currencyTotals: [], bestSellers: [], stockAlerts: [] })
    property real dailyRevenueMaximumValue: 1
    property real bestSellerMaximumQuantity: 1
    property bool orderAlertEnabled: true

    property var productRows: []
    property var productCursorHistory: [{ createdAt: 0, id: 0 }]
    property int productPageIndex: 0
    property int productTotalCount: 0
    property bool productHasMore: false
    property string productStatusFilter: ""
    property string productSearchText: ""
    property var selectedProductIds: []
    property string selectedProductImagePath: ""
    // The picture chosen for the product in the editor; empty while none is.
    property url selectedProductImageUrl
    property int imagePickerTargetProductId: 0
    property int productImageRevision: 0

    property var inventoryRows: []
    property var inventoryCursorHistory: [{ productId: 0, inventoryId: 0 }]
    property int inventoryPageIndex: 0
    property int inventoryTotalCount: 0
    property bool inventoryHasMore: false

    property var categoryRows: []
    property var sellerRows: []
    property var refundRows: []
    property var commissionRuleRows: []
    property var auditRows: []
    property var profile: ({
        storeName: "فروشگاه من", welcomeText: "به فروشگاه ما خوش آمدید", aboutText: "",
        supportText: "", headerImagePath: "", themeKey: "midnight", currencyCode: "IRR",
        enabled: false, bankName: "", cardNumber: "", cardHolder: "", shebaNumber: ""
    })
    property bool storeEnabled: false
    // A profile has come from the service: the values on screen are the stored ones, not the
    // built-in defaults, so saving them cannot overwrite the stored profile with defaults.
    property bool storeProfileLoaded: false
    property int digitalEditorProductId: 0

    // What a section's lists are given: their rows only while that section is shown and ready.
    function rowsFor(section, rows) {
        return sectionContentReady && currentSection === section && rows ? rows : []
    }

    // The rows the three paged lists show, beside the arrays above that the sections' logic
    // reads: a reload of the same page changes only the rows that differ.
    KeyedRowModel { id: orderModel; keyField: "id" }
    KeyedRowModel { id: receiptModel; keyField: "receiptId" }
    KeyedRowModel { id: productModel; keyField: "id" }
    property alias orderModel: orderModel
    property alias receiptModel: receiptModel
    property alias productModel: productModel

    function modelFor(section, model) {
        return sectionContentReady && currentSection === section ? model : null
    }

    readonly property var header: ShopView.sectionHeader(currentSection)

    ListModel { id: inventoryDisplayModel }
    ListModel { id: grossProfitDisplayModel }
    ListModel { id: dashboardMetricsModel }
    ListModel { id: dailyRevenueDisplayModel }
    ListModel { id: bestSellersDisplayModel }
    ListModel { id: currencyTotalsDisplayModel }
    ListModel { id: outstandingTotalsDisplayModel }
    ListModel { id: stockAlertsDisplayModel }
    ListModel { id: variantAttributesModel }
    property alias inventoryDisplayModel: inventoryDisplayModel
    property alias grossProfitDisplayModel: grossProfitDisplayModel
    property alias dashboardMetricsModel: dashboardMetricsModel
    property alias dailyRevenueDisplayModel: dailyRevenueDisplayModel
    property alias bestSellersDisplayModel: bestSellersDisplayModel
    property alias currencyTotalsDisplayModel: currencyTotalsDisplayModel
    property alias outstandingTotalsDisplayModel: outstandingTotalsDisplayModel
    property alias stockAlertsDisplayModel: stockAlertsDisplayModel
    property alias variantAttributesModel: variantAttributesModel

    // ---- shared helpers ----

    function parseShopJson(jsonText, fallbackValue) {
        return ShopView.parseShopJson(jsonText, fallbackValue)
    }

    function toPersianDigits(value) {
        return ShopView.toPersianDigits(value)
    }

    function normalizeDigits(value) {
        return ShopView.normalizeDigits(value)
    }

    function loginUsable() {
        return Auth !== null && Auth.authenticated
               && !Auth.mustChangePassword
    }

    function setStatus(message, colour) {
        statusMessage = message
        statusColor = colour
    }

    function errorText(error) {
        return error && error.message !== undefined ? error.message : String(error)
    }

    function report(result, successText) {
        if (result && result.ok === true) {
            setStatus(successText, Theme.success)
            refreshOutcome = successText ? String(successText) : ""
            refresh()
            return
        }
        setStatus(result && result.error ? String(result.error) : "عملیات انجام نشد.", Theme.danger)
    }

    // ---- paging shared by the four lists ----

    // Takes a usable page answer into the list named by prefix ("order", "receipt", ...).
    function takePage(prefix, answer, resetHistory, firstCursor) {
        const rows = Array.isArray(answer.items) ? answer.items : []
        page[prefix + "Rows"] = rows
        // The stock list shows its own display model instead.
        const shown = page[prefix + "Model"]
        if (shown)
            shown.setRows(rows)
        page[prefix + "HasMore"] = !!answer.hasMore
        page[prefix + "TotalCount"] = ShopView.number(answer.totalCount)
        if (resetHistory) {
            page[prefix + "CursorHistory"] = [firstCursor]
            page[prefix + "PageIndex"] = 0
        }
    }

    function pageForward(prefix, cursor, load) {
        const index = page[prefix + "PageIndex"]
        if (!load(cursor, false))
            return false
        page[prefix + "CursorHistory"] = ShopView.historyAfterNext(page[prefix + "CursorHistory"], index, cursor)
        page[prefix + "PageIndex"] = index + 1
        return true
    }

    function pageBack(prefix, load) {
        const index = page[prefix + "PageIndex"]
        if (index <= 0)
            return false
        if (!load(page[prefix + "CursorHistory"][index - 1], false))
            return false
        page[prefix + "PageIndex"] = index - 1
        return true
    }

    function takeProfile(loaded) {
        if (!loaded || loaded.ok !== true)
            return
        profile = loaded
        storeEnabled = loaded.enabled === true
        storeProfileLoaded = true
    }

    // ---- requests the page answers ----

    signal refreshRequested()
    signal dashboardLoadRequested()
    signal dashboardQueueRequested()
    signal inventoryReloadRequested()
    signal ordersReloadRequested()
    signal shopActionScheduled()
    signal bulkProductReviewRequested(string decision)
    signal newProductEditorRequested()
    signal inventoryEditorRequested(var productId, var variantId, var productTitle, var onHand)
    signal shipmentDialogRequested(string carrier, string trackingCode, string notes)
    signal profileDialogRequested()
    signal categoryDialogRequested()
    signal digitalContentEditorRequested(int productId, string productTitle)
    signal bulkReviewDialogRequested(string decision)
    signal receiptImageDialogRequested()

    // A staged refresh of every section; one asked for during a run makes one more run.
    function refresh() { refreshRequested() }
    function loadDashboard() { dashboardLoadRequested() }
    // The dashboard read on a later turn, behind the busy overlay.
    function queueDashboardLoad() { dashboardQueueRequested() }
    function loadInventory() { inventoryReloadRequested() }
    function reloadOrders() { ordersReloadRequested() }
    function runBulkProductReview(decision) { bulkProductReviewRequested(decision) }
    function openNewProductEditor() { newProductEditorRequested() }
    function openInventoryEditor(productId, variantId, productTitle, onHand) {
        inventoryEditorRequested(productId, variantId, productTitle, onHand)
    }
    function openShipmentDialog(carrier, trackingCode, notes) { shipmentDialogRequested(carrier, trackingCode, notes) }
    function openProfileDialog() { profileDialogRequested() }
    function openCategoryDialog() { categoryDialogRequested() }
    function openDigitalContentEditor(productId, productTitle) { digitalContentEditorRequested(productId, productTitle) }
    function openBulkReviewDialog(decision) { bulkReviewDialogRequested(decision) }
    function openReceiptImage(source) {
        selectedReceiptImageSource = source
        receiptImageDialogRequested()
    }

    function toggleProductSelection(productId, checked) {
        // The selection holds numbers; the shared step compares ids as texts.
        selectedProductIds = MemberSelection.toggled(selectedProductIds, productId, checked).map(Number)
    }

    // An action that runs on a later turn of the event loop, after the row that asked for it may
    // have been destroyed.
    function scheduleShopAction(action) {
        const queue = deferredShopActions.slice()
        queue.push(action === undefined || action === null ? "" : String(action))
        deferredShopActions = queue
        shopActionScheduled()
    }
}
