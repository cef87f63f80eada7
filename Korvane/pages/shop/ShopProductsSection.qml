import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The local store's catalogue: products newest first with search and status filter, each a
// card with its actions, and the bulk review of the products ticked.
Card {
    id: section

    required property ShopPageState page
    readonly property var statuses: [["", "همه وضعیت‌ها"], ["pending_review", "در انتظار بررسی"],
                                     ["published", "منتشرشده"], ["rejected", "ردشده"],
                                     ["draft", "پیش‌نویس"], ["archived", "بایگانی‌شده"]]

    title: "محصولات فروشگاه من"
    contentSpacing: 9

    function loadProductPage(cursor, resetHistory) {
        const answer = Shop.productsPage(page.productStatusFilter, Shop.localStoreSellerId(), 0, Number(cursor.createdAt),
                                         Number(cursor.id), page.adminPageSize,
                                         page.normalizeDigits(page.productSearchText))
        if (!answer || answer.ok !== true) {
            page.setStatus(answer && answer.error ? String(answer.error) : "دریافت محصولات ناموفق بود.", Theme.danger)
            return false
        }
        page.takePage("product", answer, resetHistory, { createdAt: 0, id: 0 })
        return true
    }

    function nextProductPage() {
        const rows = page.productRows
        if (!page.productHasMore || rows.length === 0)
            return false
        const last = rows[rows.length - 1]
        return page.pageForward("product", { createdAt: Number(last.createdAt), id: Number(last.id) }, loadProductPage)
    }

    function previousProductPage() {
        return page.pageBack("product", loadProductPage)
    }

    function runBulkProductReview(decision) {
        const ids = page.selectedProductIds.slice()
        if (ids.length === 0)
            return
        const note = decision === "published" ? "تأیید گروهی مدیر" : "رد گروهی مدیر"
        let succeeded = 0
        let failed = 0
        ids.forEach(function(id) {
            const answer = Shop.reviewProduct(id, decision, note)
            if (answer && answer.ok === true)
                ++succeeded
            else
                ++failed
        })
        page.selectedProductIds = []
        loadProductPage({ createdAt: 0, id: 0 }, true)
        page.setStatus(ShopView.bulkReviewSummary(succeeded, failed, decision), failed > 0 ? Theme.warning : Theme.success)
    }

    function reviewOne(productId, publish) {
        const answer = Shop.reviewProduct(Number(productId), publish ? "published" : "rejected",
                                          publish ? "تأیید مدیر" : "عدم تأیید مدیر")
        page.report(answer, publish ? "محصول منتشر شد." : "محصول رد شد.")
    }

    function searchAgain() {
        page.selectedProductIds = []
        loadProductPage({ createdAt: 0, id: 0 }, true)
    }

    function openBulk(decision) {
        page.openBulkReviewDialog(decision)
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "محصولات این نصب متعلق به فروشگاه محلی شما هستند؛ تصویر هر محصول نیز فقط روی همین رایانه ذخیره می‌شود."
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: "addProductButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 160
            text: "افزودن محصول"
            iconName: "shop_products"
            btnColor: Theme.primary
            onClicked: section.page.openNewProductEditor()
        }
    }

    ShopSearchRow {
        namePrefix: "product"
        placeholder: "جست‌وجو با عنوان، شناسه کالا یا توضیحات"
        searchText: section.page.productSearchText
        filterWidth: 155
        filterLabels: section.statuses.map(function(entry) { return entry[1] })
        onSearched: function(text) {
            section.page.productSearchText = text
            section.searchAgain()
        }
        onCleared: {
            section.page.productSearchText = ""
            section.searchAgain()
        }
        onFilterChosen: function(index) {
            section.page.productStatusFilter = section.statuses[index][0]
            section.searchAgain()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "productSelectionText"
            Layout.fillWidth: true
            text: section.page.toPersianDigits(section.page.selectedProductIds.length) + " محصول انتخاب شده"
            font.family: Theme.fontFamily
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "bulkPublishButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 140
            text: "انتشار گروهی"
            iconName: "check"
            btnColor: Theme.success
            enabled: section.page.selectedProductIds.length > 0
            onClicked: section.openBulk("published")
        }
        AppButton {
            objectName: "bulkRejectButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 120
            text: "رد گروهی"
            iconName: "close"
            btnColor: Theme.danger
            enabled: section.page.selectedProductIds.length > 0
            onClicked: section.openBulk("rejected")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "productCountText"
            Layout.fillWidth: true
            text: section.page.toPersianDigits(section.page.productTotalCount) + " محصول · صفحه "
                  + section.page.toPersianDigits(section.page.productPageIndex + 1)
            font.family: Theme.fontFamily
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "productReloadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 130
            text: "بروزرسانی"
            iconName: "action_refresh"
            btnColor: Theme.surface
            onClicked: section.loadProductPage({ createdAt: 0, id: 0 }, true)
        }
    }

    Repeater {
        model: section.page.modelFor(3, section.page.productModel)
        delegate: ShopProductCard {
            required property var row
            Layout.fillWidth: true
            product: row
            page: section.page
            onReviewRequested: (productId, publish) => section.reviewOne(productId, publish)
        }
    }

    ShopPagerRow {
        namePrefix: "product"
        caption: "نمایش " + section.page.toPersianDigits(section.page.productRows.length) + " مورد از "
                 + section.page.toPersianDigits(section.page.productTotalCount)
        canGoBack: section.page.productPageIndex > 0
        canGoForward: section.page.productHasMore
        onBack: section.previousProductPage()
        onForward: section.nextProductPage()
    }

    Text {
        objectName: "productEmptyText"
        visible: section.page.productRows.length === 0
        text: "هنوز محصولی ثبت نشده است."
        font.family: Theme.fontFamily
        color: Theme.textMuted
    }
}
