import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The stock of the local store's physical products, one row per inventory row, 50 at a time.
// The rows read the page's plain-valued display model, never the parsed answer.
Card {
    id: section

    required property ShopPageState page

    title: "مدیریت موجودی کالاهای فیزیکی"
    iconName: "shop_products"

    function loadInventoryPage(cursor, resetHistory) {
        const answer = Shop.inventoryPage(Number(cursor.productId), Number(cursor.inventoryId), 50)
        if (!answer || answer.ok !== true) {
            page.setStatus(answer && answer.error ? String(answer.error) : "دریافت موجودی ناموفق بود.", Theme.danger)
            return false
        }
        page.inventoryRows = Array.isArray(answer.items) ? answer.items : []
        rebuildInventoryDisplayModel(page.inventoryRows)
        page.takePage("inventory", answer, resetHistory, { productId: 0, inventoryId: 0 })
        return true
    }

    function rebuildInventoryDisplayModel(rows) {
        const model = page.inventoryDisplayModel
        model.clear()
        rows.forEach(function(row) {
            model.append({ productId: ShopView.number(row.productId), variantId: ShopView.number(row.variantId),
                           productTitle: ShopView.text(row.productTitle), variantTitle: ShopView.text(row.variantTitle),
                           sku: ShopView.text(row.sku), onHand: ShopView.number(row.onHand),
                           reserved: ShopView.number(row.reserved), availableQuantity: ShopView.number(row.available) })
        })
    }

    function nextInventoryPage() {
        const rows = page.inventoryRows
        if (!page.inventoryHasMore || rows.length === 0)
            return false
        const last = rows[rows.length - 1]
        return page.pageForward("inventory", { productId: Number(last.productId), inventoryId: Number(last.id) },
                                loadInventoryPage)
    }

    function previousInventoryPage() {
        return page.pageBack("inventory", loadInventoryPage)
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: "موجودی آزاد برابر موجودی کل منهای تعداد رزروشده برای سفارش‌هاست. کاهش موجودی به کمتر از مقدار رزروشده مجاز نیست."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: "inventoryReloadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 130
            text: "بروزرسانی"
            iconName: "action_refresh"
            btnColor: Theme.surface
            onClicked: section.page.loadInventory()
        }
    }

    Repeater {
        model: section.page.sectionContentReady && section.page.currentSection === 6 ? section.page.inventoryDisplayModel : null
        delegate: Rectangle {
            id: stockRow
            required property real productId
            required property real variantId
            required property string productTitle
            required property string variantTitle
            required property string sku
            required property real onHand
            required property real reserved
            required property real availableQuantity
            objectName: "inventoryRow_" + productId + "_" + variantId
            Layout.fillWidth: true
            implicitHeight: 78
            radius: Theme.radiusMd
            color: Theme.surface
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: stockRow.variantTitle !== "" ? stockRow.productTitle + " · " + stockRow.variantTitle : stockRow.productTitle
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "inventoryDetail"
                        Layout.fillWidth: true
                        // Set, so that it is mirrored to the right like the rest of the row
                        // although the line starts with Latin text.
                        horizontalAlignment: Text.AlignLeft
                        text: "SKU: " + stockRow.sku + " · کل: " + section.page.toPersianDigits(stockRow.onHand) + " · رزروشده: "
                              + section.page.toPersianDigits(stockRow.reserved) + " · آزاد: "
                              + section.page.toPersianDigits(stockRow.availableQuantity)
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: stockRow.availableQuantity <= 0 ? Theme.dangerText
                             : stockRow.availableQuantity <= 5 ? Theme.warningText : Theme.textSecondary
                    }
                }
                AppButton {
                    objectName: "setInventoryButton"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 150
                    text: "تنظیم موجودی"
                    iconName: "action_save"
                    btnColor: Theme.primary
                    onClicked: section.page.openInventoryEditor(stockRow.productId, stockRow.variantId,
                                                                stockRow.productTitle, stockRow.onHand)
                }
            }
        }
    }

    ShopPagerRow {
        namePrefix: "inventory"
        caption: "نمایش " + section.page.toPersianDigits(section.page.inventoryRows.length) + " ردیف از "
                 + section.page.toPersianDigits(section.page.inventoryTotalCount) + " · صفحه "
                 + section.page.toPersianDigits(section.page.inventoryPageIndex + 1)
        canGoBack: section.page.inventoryPageIndex > 0
        canGoForward: section.page.inventoryHasMore
        onBack: section.previousInventoryPage()
        onForward: section.nextInventoryPage()
    }

    Text {
        Layout.fillWidth: true
        visible: section.page.inventoryRows.length === 0
        text: "محصول فیزیکی برای مدیریت موجودی وجود ندارد. ابتدا یک محصول فیزیکی ثبت کنید."
        font.family: Theme.fontFamily
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
}
