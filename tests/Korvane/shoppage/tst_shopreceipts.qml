import QtQuick
import QtTest
import Korvane

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageReceipts"

        function search(prefix, text) {
            item(prefix + "SearchField").text = text
            click(item(prefix + "SearchButton"))
        }

        function pendingReceipt(user, n) {
            const product = ShopTest.addSellable(t.unique("rc"), 5, 2500, "physical")
            const order = ShopTest.placeOrder(user, product, 1)
            verify(order > 0)
            const receipt = ShopTest.submitReceipt(order, user, n)
            verify(receipt > 0)
            return { order: order, receipt: receipt }
        }

        function test_review_data() {
            return [
                { tag: "approve", button: "approveReceiptButton", status: "approved", order: "paid",
                  message: "رسید تأیید و پرداخت ثبت شد." },
                { tag: "reject", button: "rejectReceiptButton", status: "rejected", order: "payment_failed",
                  message: "رسید رد شد." }
            ]
        }

        function test_review(data) {
            const user = t.unique("rv-" + data.tag)
            const made = pendingReceipt(user, 40 + (data.tag === "approve" ? 1 : 2))
            openPage(1)
            search("receipt", user)
            compare(page.receiptTotalCount, 1)
            const row = item("receiptRow_" + made.receipt)
            verify(row)
            click(findChild(row, data.button))
            expectStatus(data.message)
            compare(ShopTest.receiptStatus(made.receipt), data.status)
            compare(ShopTest.orderStatus(made.order), data.order)
            // The pending list no longer holds it.
            compare(page.receiptRows.length, 0)
            verify(item("receiptEmptyText").visible)

            // A second review is refused by the service and nothing reloads.
            page.receiptStatusFilter = ""
            verify(page.loadReceiptPage(0, true))
            compare(page.receiptRows.length, 1)
            page.reviewReceipt(made.receipt, "approved")
            verify(Qt.colorEqual(page.statusColor, Theme.danger), page.statusMessage)
            compare(ShopTest.receiptStatus(made.receipt), data.status)
        }

        function test_orderRowOpensItsReceipt() {
            const user = t.unique("link")
            const made = pendingReceipt(user, 43)
            openPage(0)
            item("receiptSearchField").text = "typed earlier"
            item("orderSearchField").text = user
            click(item("orderSearchButton"))
            const row = item("orderRow_" + made.order)
            verify(row)
            click(findChild(row, "reviewReceiptButton"))
            compare(page.currentSection, 1)
            compare(page.receiptSearchText, page.toPersianDigits(made.order))
            compare(item("receiptSearchField").text, page.toPersianDigits(made.order))
            tryCompare(page, "deferredShopActions", [])
            verify(page.receiptRows.some(function(r) { return r.receiptId === made.receipt }))
            tryVerify(function() { return item("receiptRow_" + made.receipt) !== null }, 5000)
        }
    }
}
