import QtQuick
import QtTest
import Korvane

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageOrders"

        function search(prefix, text) {
            item(prefix + "SearchField").text = text
            click(item(prefix + "SearchButton"))
        }

        function rowOf(order) {
            return item("orderRow_" + order)
        }

        function buttonOf(order, name) {
            const row = rowOf(order)
            verify(row, "row of order " + order)
            return findChild(row, name)
        }

        function dangerShown() {
            return Qt.colorEqual(page.statusColor, Theme.danger)
        }

        function test_pagingForwardAndBack() {
            const user = t.unique("pg") + "-12345"
            const product = ShopTest.addSellable(t.unique("pg"), 20, 1000, "physical")
            const ids = [ShopTest.placeOrder(user, product, 1), ShopTest.placeOrder(user, product, 1),
                         ShopTest.placeOrder(user, product, 1)]
            verify(ids[2] > 0)
            openPage(0)
            page.adminPageSize = 2
            search("order", user)
            compare(page.orderTotalCount, 3)
            compare(page.orderRows.map(function(r) { return r.id }), [ids[2], ids[1]])
            verify(!item("orderPreviousButton").enabled)
            click(item("orderNextButton"))
            compare(page.orderPageIndex, 1)
            compare(page.orderRows.map(function(r) { return r.id }), [ids[0]])
            verify(!item("orderNextButton").enabled)
            compare(item("orderCountText").text, "۳ سفارش · صفحه ۲")
            click(item("orderPreviousButton"))
            compare(page.orderPageIndex, 0)
            compare(page.orderRows[0].id, ids[2])
            // The same orders when the digits are typed in Persian.
            search("order", page.toPersianDigits(user))
            compare(page.orderTotalCount, 3)
        }

        function test_physicalOrderThroughFulfilment() {
            const user = t.unique("ship")
            const product = ShopTest.addSellable(t.unique("ship"), 5, 3000, "physical")
            const order = ShopTest.paidOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            verify(rowOf(order))
            compare(joinless(findChild(rowOf(order), "orderStatusLabel").text), joinless("پرداخت‌شده"))
            verify(findChild(rowOf(order), "orderAddressLine").visible)

            click(buttonOf(order, "startPreparationButton"))
            expectStatus("سفارش وارد مرحله آماده‌سازی شد و مشتری مطلع گردید.")
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "processing")
            tryVerify(function() { return buttonOf(order, "registerShipmentButton") && buttonOf(order, "registerShipmentButton").visible })
            verify(buttonOf(order, "step_received").checked)
            verify(buttonOf(order, "step_preparing").checked)
            verify(!buttonOf(order, "step_handed_to_carrier").enabled)
            // Only shown, never pressed: the step's name is still written in the text colour
            // (faded), in both modes, not in the style's light hint colour.
            verify(Qt.colorEqual(buttonOf(order, "step_handed_to_carrier").contentItem.color, Theme.textColor))

            // A step out of order is refused; the list is not reloaded.
            const row = rowOf(order)
            const packaging = buttonOf(order, "step_packaging")
            packaging.checked = true
            packaging.toggled()
            verify(dangerShown(), page.statusMessage)
            verify(rowOf(order) === row, "no reload after a refusal")

            const quality = buttonOf(order, "step_quality_check")
            quality.checked = true
            quality.toggled()
            expectStatus("مرحله ثبت و به مشتری اطلاع داده شد.")
            verify(buttonOf(order, "step_quality_check").checked)
            verify(rowOf(order) === row, "the reload after a step changes the row in place")

            // Reopening a step takes the later ones back, and the boxes the operator ticked show
            // it on the row that stayed.
            const preparing = buttonOf(order, "step_preparing")
            preparing.checked = false
            preparing.toggled()
            expectStatus("مرحله بازگشت داده شد و مشتری مطلع شد.")
            verify(!buttonOf(order, "step_preparing").checked)
            verify(!buttonOf(order, "step_quality_check").checked, "a reopened step shows on the ticked box")
            verify(buttonOf(order, "step_received").checked)
            for (const key of ["preparing", "quality_check"]) {
                const box = buttonOf(order, "step_" + key)
                box.checked = true
                box.toggled()
                expectStatus("مرحله ثبت و به مشتری اطلاع داده شد.")
                verify(buttonOf(order, "step_" + key).checked)
            }

            click(buttonOf(order, "registerShipmentButton"))
            const dialog = page.shipmentDialog
            tryCompare(dialog, "opened", true)
            dialog.carrierField.text = ""
            dialog.trackingField.text = ""
            dialog.registerShipmentFromDialog()
            verify(dangerShown(), page.statusMessage)
            compare(dialog.visible, true)
            dialog.carrierField.text = "پست"
            dialog.trackingField.text = "TRK-778899"
            dialog.registerShipmentFromDialog()
            expectStatus("اطلاعات مرسوله ثبت شد و سفارش به وضعیت ارسال‌شده تغییر کرد.")
            tryCompare(dialog, "visible", false)
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "shipped")
            tryVerify(function() { return buttonOf(order, "completeOrderButton") && buttonOf(order, "completeOrderButton").visible })
            // The shipment completed the carrier step, which the box shows without offering it.
            verify(buttonOf(order, "step_handed_to_carrier").checked)
            verify(!buttonOf(order, "step_handed_to_carrier").enabled)

            click(buttonOf(order, "completeOrderButton"))
            expectStatus("سفارش تکمیل شد.")
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "completed")
        }

        // One fulfilment step of an order ticked by the operator and told. Its own function, so
        // that no closure captures a loop's constant: on Qt 6.4 such a block context can meet a
        // garbage collection half made.
        function tickStep(order, key) {
            const box = buttonOf(order, "step_" + key)
            waitForRendering(box)
            mouseClick(box)
            expectStatus("مرحله ثبت و به مشتری اطلاع داده شد.")
            tryVerify(function() { return buttonOf(order, "step_" + key) && buttonOf(order, "step_" + key).checked })
        }

        // The steps the operator ticked before starting are not ticked (and told) again.
        function test_startingPreparationTellsNoStepTwice() {
            const user = t.unique("twice")
            const product = ShopTest.addSellable(t.unique("twice"), 5, 3000, "physical")
            const order = ShopTest.paidOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            for (const key of ["received", "preparing"])
                tickStep(order, key)
            compare(ShopTest.orderAuditCount(order, "fulfillment_step_completed"), 2)
            const start = buttonOf(order, "startPreparationButton")
            waitForRendering(start)
            mouseClick(start)
            expectStatus("سفارش وارد مرحله آماده‌سازی شد و مشتری مطلع گردید.")
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "processing")
            compare(ShopTest.orderAuditCount(order, "fulfillment_step_completed"), 2)
        }

        // A step the service refuses (an order not yet paid) shows unticked again.
        function test_refusedStepShowsUnticked() {
            const user = t.unique("unpaid")
            const product = ShopTest.addSellable(t.unique("unpaid"), 5, 3000, "physical")
            const order = ShopTest.placeOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            const row = rowOf(order)
            const box = buttonOf(order, "step_received")
            waitForRendering(box)
            mouseClick(box)
            verify(dangerShown(), page.statusMessage)
            verify(rowOf(order) === row, "no reload after a refusal")
            verify(!box.checked, "the refused step is not shown as done")
            compare(ShopTest.orderAuditCount(order, "fulfillment_step_completed"), 0)
        }

        // The text as it reads, without the marks that give its parts their directions.
        function shown(text) {
            return String(text).replace(/[\u200E\u200F\u2066-\u2069]/g, "")
        }

        // A card's lines read right to left, laid out against the card's right edge, when a
        // line begins with Latin letters (the order number, a product's title); a customer
        // without a name leaves no separator hanging after the number.
        function test_rowLinesReadRightToLeft() {
            const user = t.unique("rtl")
            const product = ShopTest.addSellable(t.unique("rtl"), 5, 1200, "physical", "Notebook A5")
            const order = ShopTest.paidOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            const row = rowOf(order)
            verify(row, "row of order " + order)
            compare(page.orderRows[0].customerName, "")
            const title = findChild(row, "orderTitleLine")
            compare(shown(title.text), page.orderRows[0].orderNumber)
            const amount = findChild(row, "orderAmountLine")
            verify(/^[A-Za-z]/.test(page.orderRows[0].itemsSummary), page.orderRows[0].itemsSummary)
            verify(shown(amount.text).indexOf(page.orderRows[0].itemsSummary + "  ·  ۱٬۲۰۰ ریال") === 0, amount.text)
            for (const line of [title, amount])
                compare(line.effectiveHorizontalAlignment, Text.AlignRight, line.objectName + ": " + line.text)
        }

        // The order number is a code read back to a customer: its own characters. Amounts read
        // with separators and the currency's name; the payment by its number and a Persian state.
        function test_rowTexts() {
            const user = t.unique("texts")
            const product = ShopTest.addSellable(t.unique("texts"), 5, 250000, "physical")
            const order = ShopTest.paidOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            const number = page.orderRows[0].orderNumber
            verify(/[0-9]/.test(number), number)
            const title = shown(findChild(rowOf(order), "orderTitleLine").text)
            verify(title.indexOf(number) === 0, title)
            verify(findChild(rowOf(order), "orderAmountLine").text.indexOf("۲۵۰٬۰۰۰ ریال") >= 0,
                   findChild(rowOf(order), "orderAmountLine").text)
            const payment = findChild(rowOf(order), "orderPaymentLine").text
            verify(payment.indexOf("پرداخت #" + page.toPersianDigits(ShopTest.paymentOf(order)) + ": تأییدشده") >= 0, payment)
            verify(!/verified|submitted|refunded/.test(payment), payment)
        }

        function test_digitalOrderCompletesFromProcessing() {
            const user = t.unique("dig")
            const product = ShopTest.addSellable(t.unique("dig"), 0, 4000, "digital")
            const order = ShopTest.paidOrder(user, product, 1)
            verify(order > 0)
            openPage(0)
            search("order", user)
            compare(findChild(rowOf(order), "step_received"), null, "no steps without physical items")
            click(buttonOf(order, "startPreparationButton"))
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "processing")
            tryVerify(function() { return buttonOf(order, "completeOrderButton") && buttonOf(order, "completeOrderButton").visible })
            click(buttonOf(order, "completeOrderButton"))
            tryCompare(page, "deferredShopActions", [])
            compare(ShopTest.orderStatus(order), "completed")
        }
    }
}
