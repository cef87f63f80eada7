import QtQuick
import QtTest
import Korvane

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageMediaAndRefunds"

        function test_imageFromACardIsStoredAtOnce() {
            const product = ShopTest.addSellable(t.unique("img"), 1, 100, "physical")
            const picture = ShopTest.writePicture(t.unique("pic") + ".png", 40, 30)
            verify(String(picture) !== "")
            openPage(3)
            tryVerify(function() { return item("productCard_" + product) !== null })
            const revision = page.productImageRevision
            page.imagePickerTargetProductId = product
            page.productImagePicker.take(picture)
            expectStatus("تصویر محصول ذخیره شد؛ ممکن است برای انتشار مجدد نیاز به بررسی داشته باشد.")
            compare(page.productImageRevision, revision + 1)
            compare(page.imagePickerTargetProductId, 0)
            verify(String(Shop.productImageUrl(product)) !== "")
            tryCompare(page, "deferredShopActions", [])
            // The stored image sent the published product back to review.
            tryVerify(function() {
                const card = item("productCard_" + product)
                return card && card.status === "pending_review"
            }, 5000)
        }

        function test_imageChosenInTheEditorWaitsForTheSave() {
            const picture = ShopTest.writePicture(t.unique("pick") + ".png", 20, 20)
            openPage(3)
            page.openNewProductEditor()
            const dialog = page.productDialog
            tryCompare(dialog, "opened", true)
            page.productImagePicker.take(picture)
            compare(page.selectedProductImagePath, String(picture))
            // Cancelled: the next editor starts without it.
            dialog.close()
            page.openNewProductEditor()
            compare(String(page.selectedProductImageUrl), "")
            compare(page.selectedProductImagePath, "")
            page.productImagePicker.take(picture)
            const sku = t.unique("withimg").toUpperCase()
            dialog.skuField.text = sku
            dialog.titleField.text = "با تصویر"
            dialog.priceField.text = "10"
            dialog.save()
            tryCompare(dialog, "visible", false)
            const row = JSON.parse(Shop.productsPageJson("", Shop.localStoreSellerId(), 0, 0, 0, 5, sku)).items[0]
            verify(String(Shop.productImageUrl(row.id)) !== "")
            compare(String(page.selectedProductImageUrl), "")
        }

        function test_receiptImageIsHeldOnlyWhileOpen() {
            openPage(1)
            page.selectedReceiptImageSource = String(ShopTest.writePicture(t.unique("receipt") + ".png", 30, 50))
            page.receiptImageDialog.open()
            tryCompare(page.receiptImageDialog, "opened", true)
            page.receiptImageDialog.close()
            tryCompare(page, "selectedReceiptImageSource", "")
        }

        // The large view gives the image the room of the dialog, which is sized to the window:
        // the image's frame takes what the close button under it leaves.
        function test_receiptImageTakesTheDialogsRoom() {
            openPage(1)
            page.selectedReceiptImageSource = String(ShopTest.writePicture(t.unique("large") + ".png", 400, 300))
            const dialog = page.receiptImageDialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            const image = findChild(dialog.contentItem, "receiptLargeImage")
            tryCompare(image, "status", Image.Ready)
            verify(image.height >= dialog.bodyRoomHeight * 0.7,
                   "image " + image.height + " in a body of " + dialog.bodyRoomHeight)
            dialog.close()
            tryCompare(page, "selectedReceiptImageSource", "")
        }

        function test_refundFromRequestToPaidOut() {
            const product = ShopTest.addSellable(t.unique("rf"), 3, 6000, "physical")
            const order = ShopTest.paidOrder(t.unique("rf-user"), product, 1)
            const payment = ShopTest.paymentOf(order)
            verify(payment > 0)
            openPage(7)
            const paymentField = item("refundPaymentIdField")
            paymentField.text = page.toPersianDigits(payment)
            item("refundAmountField").text = "۷۰۰۰"
            item("refundReasonField").text = "بیش از مبلغ"
            click(item("refundRequestButton"))
            verify(Qt.colorEqual(page.statusColor, Theme.danger), "more than was paid: " + page.statusMessage)
            compare(paymentField.text, page.toPersianDigits(payment), "a refused request keeps its fields")
            item("refundAmountField").text = "2000"
            click(item("refundRequestButton"))
            compare(paymentField.text, "")
            settle()
            const refund = page.refundRows.filter(function(r) { return r.paymentId === payment })[0]
            verify(refund)
            compare(refund.status, "requested")
            showSection(7)
            page.currentSection = 7
            tryVerify(function() { return item("refundRow_" + refund.id) !== null })
            page.report(page.parseShopJson(Shop.reviewRefundJson(refund.id, "approved", "local-store-owner", ""), null), "ok")
            settle()
            tryVerify(function() { return item("refundRow_" + refund.id) !== null })
            const row = item("refundRow_" + refund.id)
            const processed = findChild(row, "refundProcessedButton")
            verify(processed.visible)
            verify(!processed.enabled)
            findChild(row, "refundReferenceField").text = "   "
            verify(!processed.enabled, "blanks are no reference")
            findChild(row, "refundReferenceField").text = "  BANK-REF-1  "
            click(processed)
            // The success text gives way to the refresh it starts.
            verify(page.refreshInProgress)
            settle()
            const after = page.refundRows.filter(function(r) { return r.id === refund.id })[0]
            compare(after.status, "processed")
            compare(after.providerReference, "BANK-REF-1")
        }
    }
}
