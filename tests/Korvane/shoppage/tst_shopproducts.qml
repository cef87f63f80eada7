import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

Item {
    width: 1200
    height: 900

    Component {
        id: noteLine
        TextEdit { textFormat: TextEdit.PlainText; readOnly: true; width: 900 }
    }
    Component {
        id: clickSpy
        SignalSpy { signalName: "clicked" }
    }

    ShopPageCase {
        id: t
        name: "ShopPageProducts"

        function productsWith(sku) {
            return JSON.parse(Shop.productsPageJson("", Shop.localStoreSellerId(), 0, 0, 0, 10, sku)).items
        }

        function test_editorChecksBeforeSending_data() {
            return [
                { tag: "valid", title: "کتاب", price: "2500", cost: "", saved: true, priceAmount: 2500, costAmount: null },
                { tag: "persian digits", title: "کتاب", price: "۲۵۰۰", cost: "۱۲۰۰", saved: true, priceAmount: 2500, costAmount: 1200 },
                { tag: "empty price is zero", title: "کتاب", price: "", cost: "", saved: true, priceAmount: 0, costAmount: null },
                { tag: "blank title", title: "   ", price: "2500", cost: "", saved: false },
                { tag: "fraction", title: "کتاب", price: "12.5", cost: "", saved: false },
                { tag: "negative", title: "کتاب", price: "-1", cost: "", saved: false },
                { tag: "thousands separator", title: "کتاب", price: "1,000", cost: "", saved: false },
                { tag: "cost not a number", title: "کتاب", price: "10", cost: "abc", saved: false }
            ]
        }

        function test_editorChecksBeforeSending(data) {
            openPage(3)
            page.openNewProductEditor()
            const dialog = page.productDialog
            tryCompare(dialog, "opened", true)
            verify(/^SKU-[0-9]+$/.test(dialog.skuField.text), dialog.skuField.text)
            const sku = t.unique("ed").toUpperCase()
            dialog.skuField.text = sku
            dialog.titleField.text = data.title
            dialog.priceField.text = data.price
            dialog.costField.text = data.cost
            dialog.save()
            if (!data.saved) {
                expectStatus("عنوان، شناسه، قیمت فروش و بهای تمام‌شده واردشده باید معتبر باشند.")
                compare(dialog.visible, true)
                compare(productsWith(sku).length, 0)
                dialog.close()
                return
            }
            tryCompare(dialog, "visible", false)
            const rows = productsWith(sku)
            compare(rows.length, 1)
            compare(rows[0].priceAmount, data.priceAmount)
            compare(rows[0].costAmount === undefined ? null : rows[0].costAmount, data.costAmount)
            compare(rows[0].status, "pending_review")
            settle()
            // The save's outcome is what the status line keeps after the refresh it started.
            compare(page.statusMessage, "محصول ثبت شد و برای انتشار آماده بررسی است.")
        }

        // The image picker opens above the editor; cancelling it leaves the editor open with
        // what was typed.
        function test_imagePickerOpensAboveTheEditor() {
            openPage(3)
            page.openNewProductEditor()
            const dialog = page.productDialog
            tryCompare(dialog, "opened", true)
            dialog.titleField.text = "کتاب تازه"
            click(findChild(dialog.contentItem, "chooseImageButton"))
            const picker = page.productImagePicker
            tryCompare(picker, "opened", true)
            verify(picker.z > dialog.z, picker.z + " over " + dialog.z)
            mouseClick(findChild(picker.contentItem, "filePickerList"))
            mouseClick(findChild(picker.footer, "filePickerCancelButton"))
            tryCompare(picker, "visible", false)
            verify(dialog.opened)
            compare(dialog.titleField.text, "کتاب تازه")
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        // The mouse wheel scrolls the editor's form, and the next opening starts at its top.
        function test_editorScrollsWithTheWheelAndReopensAtTheTop_data() {
            return [{ tag: "product", dialog: "productDialog" }, { tag: "profile", dialog: "profileDialog" }]
        }

        function test_editorScrollsWithTheWheelAndReopensAtTheTop(data) {
            openPage(3)
            const dialog = page[data.dialog]
            dialog.open()
            tryCompare(dialog, "opened", true)
            const form = findChild(dialog.contentItem, "formScroll")
            verify(form !== null)
            verify(Frames.rendered(form, 1))
            const flick = form.contentItem
            verify(flick.contentHeight > flick.height, flick.contentHeight + " in " + flick.height)
            compare(flick.contentY, 0)
            for (let i = 0; i < 4; ++i)
                mouseWheel(form, form.width / 2, form.height / 2, 0, -120)
            tryVerify(function() { return flick.contentY > 0 }, 3000, "wheel did not scroll: " + flick.contentY)
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(flick.contentY, 0)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        // Scrolled with the wheel alone, the editor shows its save button, and the button itself
        // takes the press.
        function test_wheelReachesTheSaveButton_data() {
            return [{ tag: "product", dialog: "productDialog", button: "productSaveButton" },
                    { tag: "profile", dialog: "profileDialog", button: "profileSaveButton" }]
        }

        function test_wheelReachesTheSaveButton(data) {
            openPage(3)
            const dialog = page[data.dialog]
            dialog.open()
            tryCompare(dialog, "opened", true)
            const form = findChild(dialog.contentItem, "formScroll")
            verify(Frames.rendered(form, 1))
            const button = findChild(dialog.contentItem, data.button)
            verify(button !== null)
            const shown = function() {
                const top = button.mapToItem(dialog.contentItem, 0, 0).y
                const spot = button.mapToItem(null, 0, 0)
                return button.visible && top >= 0 && top + button.height <= dialog.contentItem.height + 0.5
                       && spot.y >= 0 && spot.y + button.height <= page.Window.height
            }
            for (let i = 0; i < 40 && !shown(); ++i) {
                mouseWheel(form, form.width / 2, form.height / 2, 0, -120)
                verify(Frames.rendered(form, 1))
            }
            verify(shown(), "the save button is in view: " + button.mapToItem(dialog.contentItem, 0, 0).y
                   + " of " + dialog.contentItem.height)
            const pressed = createTemporaryObject(clickSpy, t, { target: button })
            mouseClick(button)
            compare(pressed.count, 1)
            if (dialog.opened) {
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        // Tab through the editor's form: each control that takes the keys comes into the part of
        // the form in view, so that a person sees what they type.
        function test_tabKeepsTheFocusedFieldInSight_data() {
            return [{ tag: "product", dialog: "productDialog", first: "productTitleField" },
                    { tag: "profile", dialog: "profileDialog", first: "storeNameField" }]
        }

        function test_tabKeepsTheFocusedFieldInSight(data) {
            openPage(3)
            const dialog = page[data.dialog]
            dialog.open()
            tryCompare(dialog, "opened", true)
            const form = findChild(dialog.contentItem, "formScroll")
            verify(Frames.rendered(form, 1))
            const first = findChild(form, data.first)
            mouseClick(first)
            tryVerify(function() { return first.activeFocus })
            let inForm = 0
            for (let i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = form.Window.activeFocusItem
                let inside = false
                for (let p = focused ? focused.parent : null; p; p = p.parent)
                    inside = inside || p === form
                if (!inside)
                    continue
                ++inForm
                const top = focused.mapToItem(form, 0, 0).y
                verify(top >= -0.5 && top + focused.height <= form.height + 0.5,
                       "Tab " + (i + 1) + ": " + (focused.objectName || focused.placeholderText || focused.text)
                       + " at " + top + "+" + focused.height + " in " + form.height)
            }
            verify(inForm > 3, "Tab went through the form: " + inForm)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        // The profile's note names the bot's command as it is typed: the slash before the name.
        function test_profileNoteCommandReadsAsTyped() {
            openPage(3)
            const dialog = page.profileDialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            const note = findChild(dialog.contentItem, "publishNote")
            verify(note !== null)
            const laidOut = createTemporaryObject(noteLine, t, { text: note.text, font: note.font })
            const at = note.text.indexOf("/start")
            verify(at >= 0, note.text)
            // Just after the slash, and inside the name: positions away from the run's two ends,
            // where the directions meet.
            const slash = laidOut.positionToRectangle(at + 1).x
            const name = laidOut.positionToRectangle(at + 3).x
            verify(slash < name, "slash at " + slash + ", name at " + name)
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function test_serviceRefusalKeepsTheEditorOpen() {
            const taken = t.unique("dup").toUpperCase()
            verify(ShopTest.addPendingProduct(taken, "physical") > 0)
            openPage(3)
            page.openNewProductEditor()
            const dialog = page.productDialog
            tryCompare(dialog, "opened", true)
            dialog.titleField.text = "دوم"
            dialog.skuField.text = taken
            dialog.priceField.text = "10"
            dialog.save()
            verify(Qt.colorEqual(page.statusColor, Theme.danger))
            verify(joinless(page.statusMessage).indexOf(joinless("ثبت محصول انجام نشد: ")) === 0, page.statusMessage)
            compare(dialog.visible, true)
            compare(dialog.titleField.text, "دوم")
            dialog.close()
        }

        function test_editingFromACardAndClearingTheCost() {
            const sku = t.unique("edit").toUpperCase()
            const id = ShopTest.addPendingProduct(sku, "physical")
            verify(JSON.parse(Shop.updateProductJson(id, JSON.stringify({ productType: "physical", sku: sku, title: "با هزینه",
                                                                          priceAmount: 900, costAmount: 400 }))).ok)
            openPage(3)
            page.productSearchText = sku
            verify(page.loadProductPage({ createdAt: 0, id: 0 }, true))
            const card = item("productCard_" + id)
            verify(card)
            const editButton = findChild(card, "editProductButton")
            // Editing shows the pencil the other edit actions show, not the save drawing.
            compare(editButton.iconName, "action_edit")
            click(editButton)
            const dialog = page.productDialog
            tryCompare(dialog, "opened", true)
            compare(page.deferredProductEditorData, null)
            compare(dialog.editingProductId, id)
            compare(dialog.priceField.text, "۹۰۰")
            compare(dialog.costField.text, "۴۰۰")
            dialog.costField.text = ""
            dialog.save()
            tryCompare(dialog, "visible", false)
            const row = productsWith(sku)[0]
            compare(row.costAmount, undefined)
            compare(row.title, "با هزینه")
        }

        function test_bulkReviewCountsEachProduct() {
            const first = ShopTest.addPendingProduct(t.unique("bulk").toUpperCase(), "physical")
            const second = ShopTest.addPendingProduct(t.unique("bulk").toUpperCase(), "digital")
            openPage(3)
            page.productStatusFilter = "pending_review"
            verify(page.loadProductPage({ createdAt: 0, id: 0 }, true))
            verify(!item("bulkPublishButton").enabled)
            page.toggleProductSelection(first, true)
            page.toggleProductSelection(second, true)
            page.toggleProductSelection(second, true)
            compare(page.selectedProductIds, [first, second])
            compare(item("productSelectionText").text, "۲ محصول انتخاب شده")
            click(item("bulkPublishButton"))
            const dialog = page.bulkReviewDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.decision, "published")
            // The whole question shows: every line inside the dialog's body.
            verify(Frames.rendered(dialog.contentItem, 1))
            const question = findChild(dialog.contentItem, "bulkReviewText")
            verify(question.lineCount >= 2, "lines " + question.lineCount)
            verify(question.mapToItem(dialog.contentItem, 0, 0).y + question.contentHeight <= dialog.contentItem.height + 1,
                   "question cut: " + question.contentHeight + " in " + dialog.contentItem.height)
            dialog.accept()
            expectStatus("۲ محصول با موفقیت منتشر شد")
            verify(Qt.colorEqual(page.statusColor, Theme.success))
            compare(page.selectedProductIds, [])

            // A product no longer waiting for review counts as a failure.
            page.toggleProductSelection(first, true)
            page.runBulkProductReview("rejected")
            expectStatus("۰ محصول با موفقیت رد شد؛ ۱ مورد انجام نشد")
            verify(Qt.colorEqual(page.statusColor, Theme.warning))
        }

        // A variant made from the keyboard alone: Enter in the attribute fields adds the pair and
        // goes back to its name field, Enter in the other fields saves the variant.
        function test_variantFromTheKeyboard() {
            const product = ShopTest.addSellable(t.unique("kbvar"), 3, 5000, "physical")
            openPage(3)
            page.productSearchText = ""
            verify(page.loadProductPage({ createdAt: 0, id: 0 }, true))
            tryVerify(function() { return item("productCard_" + product) !== null })
            click(findChild(item("productCard_" + product), "variantsButton"))
            const dialog = page.variantDialog
            tryCompare(dialog, "opened", true)
            tryCompare(dialog.skuField, "activeFocus", true)
            const sku = t.unique("KB").toUpperCase()
            KeyboardTyping.press(t, [sku, Qt.Key_Tab, "Blue", Qt.Key_Tab, "10", Qt.Key_Tab, "Color", Qt.Key_Tab, "x"])
            verify(dialog.attributeValueField.activeFocus)
            KeyboardTyping.press(t, ["", Qt.Key_Return])
            expectStatus("نام و مقدار ویژگی را وارد کنید.")
            compare(page.variantAttributesModel.count, 0)
            compare(dialog.attributeKeyField.text, "Color", "a refused pair stays typed")
            KeyboardTyping.press(t, ["Blue", Qt.Key_Return])
            compare(page.variantAttributesModel.count, 1)
            compare(dialog.rows.length, 0, "the pair's Enter saves nothing")
            verify(dialog.attributeKeyField.activeFocus, "the next pair starts in the name field")
            dialog.titleField.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            expectStatus("تنوع محصول ذخیره شد.")
            compare(dialog.rows.length, 1)
            compare(dialog.rows[0].sku, sku)
            compare(dialog.rows[0].priceDelta, 10)
            compare(JSON.parse(dialog.rows[0].attributesJson), { Color: "Blue" })
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        function test_variantAttributesAndSave() {
            const product = ShopTest.addSellable(t.unique("var"), 3, 5000, "physical")
            openPage(3)
            page.productSearchText = ""
            verify(page.loadProductPage({ createdAt: 0, id: 0 }, true))
            tryVerify(function() { return item("productCard_" + product) !== null })
            click(findChild(item("productCard_" + product), "variantsButton"))
            const dialog = page.variantDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.productId, product)
            compare(dialog.rows.length, 0)
            dialog.attributeKeyField.text = "Color"
            dialog.attributeValueField.text = "قرمز"
            dialog.addAttribute()
            dialog.attributeKeyField.text = "color"
            dialog.attributeValueField.text = "آبی"
            dialog.addAttribute()
            compare(page.variantAttributesModel.count, 1)
            compare(page.variantAttributesModel.get(0).key, "Color")
            compare(page.variantAttributesModel.get(0).value, "آبی")
            dialog.attributeKeyField.text = "  "
            dialog.attributeValueField.text = "x"
            dialog.addAttribute()
            expectStatus("نام و مقدار ویژگی را وارد کنید.")
            dialog.skuField.text = t.unique("V").toUpperCase()
            dialog.titleField.text = "آبی"
            dialog.deltaField.text = "-۵۰"
            dialog.save()
            expectStatus("تنوع محصول ذخیره شد.")
            compare(dialog.rows.length, 1)
            compare(dialog.rows[0].priceDelta, -50)
            compare(JSON.parse(dialog.rows[0].attributesJson), { Color: "آبی" })
            compare(dialog.attributeValueField.text, "x", "untaken text stays in the fields")
            verify(page.inventoryRows.some(function(r) { return r.productId === product && r.variantId === dialog.rows[0].id }))

            // Switched off from its row: the rows reload and the button offers switching on.
            const variant = dialog.rows[0].id
            const toggle = findChild(findChild(dialog.contentItem, "variantRow_" + variant), "variantToggleButton")
            compare(joinless(toggle.text), "غیرفعال")
            click(toggle)
            compare(dialog.rows[0].active, false)
            tryVerify(function() {
                const row = findChild(dialog.contentItem, "variantRow_" + variant)
                return row && findChild(row, "variantToggleButton").text === "فعال"
            })
            verify(page.refreshInProgress)
            settle()
            dialog.close()
        }

        function test_selectionSurvivesPaging() {
            const prefix = t.unique("SEL").toUpperCase()
            const older = ShopTest.addPendingProduct(prefix + "-A", "physical")
            const newer = ShopTest.addPendingProduct(prefix + "-B", "physical")
            openPage(3)
            page.adminPageSize = 1
            item("productSearchField").text = prefix
            click(item("productSearchButton"))
            compare(page.productTotalCount, 2)
            compare(page.productRows[0].id, newer)
            const box = findChild(item("productCard_" + newer), "productSelectBox")
            verify(box.visible)
            box.checked = true
            box.toggled()
            compare(page.selectedProductIds, [newer])
            click(item("productNextButton"))
            compare(page.productRows[0].id, older)
            verify(!item("productNextButton").enabled)
            click(item("productPreviousButton"))
            tryVerify(function() { return item("productCard_" + newer) !== null })
            verify(findChild(item("productCard_" + newer), "productSelectBox").checked)
            compare(item("productSelectionText").text, "۱ محصول انتخاب شده")
            // A new search clears the selection, and the box of the card that stayed with it.
            click(item("productSearchButton"))
            compare(page.selectedProductIds, [])
            verify(!findChild(item("productCard_" + newer), "productSelectBox").checked)
            compare(item("productSelectionText").text, "۰ محصول انتخاب شده")
        }

        function test_inventoryQuantity_data() {
            return [
                { tag: "persian digits", text: "۲۵", saved: 25 },
                { tag: "empty is zero", text: "", saved: 0 },
                { tag: "fraction", text: "25.5", saved: -1 },
                { tag: "negative", text: "-1", saved: -1 },
                { tag: "over a billion", text: "1000000001", saved: -1 }
            ]
        }

        function test_inventoryQuantity(data) {
            const product = ShopTest.addSellable(t.unique("inv"), 7, 100, "physical")
            openPage(6)
            page.openInventoryEditor(product, 0, "کالا", 7)
            const dialog = page.inventoryDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.quantityField.text, "۷")
            dialog.quantityField.text = data.text
            dialog.save()
            const onHand = JSON.parse(Shop.inventoryPageJson(product - 1, 2147483647, 1)).items[0].onHand
            if (data.saved < 0) {
                expectStatus("مقدار موجودی باید عدد صحیح بین صفر تا یک میلیارد باشد.")
                compare(dialog.visible, true)
                compare(onHand, 7)
                dialog.close()
            } else {
                expectStatus("موجودی کالا ذخیره شد و گردش انبار ثبت شد.")
                tryCompare(dialog, "visible", false)
                compare(onHand, data.saved)
            }
        }
    }
}
