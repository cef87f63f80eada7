import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageSections"

        SignalSpy { id: dashboardLoads; signalName: "dashboardDataChanged" }
        SignalSpy { id: dashboardLoadingChanges; signalName: "dashboardLoadingChanged" }

        function test_dashboardLoadsOnEnteringItsSection() {
            const product = ShopTest.addSellable(t.unique("dash"), 2, 7000, "physical")
            verify(ShopTest.paidOrder(t.unique("dash-user"), product, 1) > 0)
            openPage(0)
            verify(page.dashboardData.ok)
            dashboardLoads.target = page
            dashboardLoads.clear()
            dashboardLoadingChanges.target = page
            dashboardLoadingChanges.clear()
            page.currentSection = 5
            // The loading state comes and goes between two timers, which a busy machine can fire
            // in one pass of the event loop: its changes are counted rather than looked at.
            tryVerify(function() { return dashboardLoadingChanges.count >= 2 && !page.dashboardLoading }, 5000)
            compare(dashboardLoads.count, 1)
            compare(page.dashboardMetricsModel.count, 8)
            verify(page.dashboardMetricsModel.get(0).value >= 1)
            tryCompare(page, "sectionLoading", false)
            verify(Frames.rendered(page))
            verify(findChild(page, "dashboardGeneratedText").text.indexOf("-") < 0)
            click(item("dashboardOrdersButton"))
            compare(page.currentSection, 0)
            verify(Frames.rendered(page))
        }

        function test_dailyRevenueChartsOneCurrency() {
            const rows = [{ day: "2026-01-01", currencyCode: "IRR", amount: 10 },
                          { day: "2026-01-02", currencyCode: "USD", amount: 99 }]
            for (let d = 3; d <= 16; ++d)
                rows.push({ day: "2026-01-" + (d < 10 ? "0" : "") + d, currencyCode: "IRR", amount: d })
            const chart = ShopView.dailyRevenueChart(rows)
            compare(chart.rows.length, 12)
            compare(chart.rows[0].day, "2026-01-05")
            compare(chart.maximum, 16)
            verify(chart.rows.every(function(r) { return r.amount !== 99 }))
            compare(ShopView.barFraction(0, 16, 0.025), 0.025)
        }

        function test_profileChecks_data() {
            return [
                { tag: "name only", name: "فروشگاه", bank: "", card: "", holder: "", sheba: "", message: "" },
                { tag: "blank name", name: "   ", bank: "", card: "", holder: "", sheba: "", message: "نام فروشگاه الزامی است." },
                { tag: "sheba alone", name: "ف", bank: "", card: "", holder: "", sheba: "IR123456789012345678901234",
                  message: "برای اطلاعات کارت‌به‌کارت، نام بانک، شماره کارت و نام صاحب کارت باید کامل وارد شوند." },
                { tag: "card with spaces", name: "ف", bank: "ملت", card: "6037 9911 2233 4455", holder: "علی", sheba: "", message: "" },
                { tag: "persian card", name: "ف", bank: "ملت", card: "۶۰۳۷۹۹۱۱۲۲۳۳۴۴۵۵", holder: "علی", sheba: "", message: "" },
                { tag: "short card", name: "ف", bank: "ملت", card: "6037", holder: "علی", sheba: "", message: "شماره کارت باید دقیقاً ۱۶ رقم باشد." },
                { tag: "bad sheba", name: "ف", bank: "ملت", card: "6037991122334455", holder: "علی", sheba: "IR12",
                  message: "شماره شبا باید با IR و سپس ۲۴ رقم وارد شود." }
            ]
        }

        function test_profileChecks(data) {
            compare(joinless(ShopView.profileValidationError(data.name, data.bank, data.card, data.holder, data.sheba)),
                    joinless(data.message))
        }

        function test_profileSaveRoundTrip() {
            openPage(2)
            const dialog = page.profileDialog
            click(item("customiseStoreButton"))
            tryCompare(dialog, "opened", true)
            dialog.storeNameField.text = "فروشگاه آزمون"
            dialog.bankNameField.text = "ملت"
            dialog.cardNumberField.text = "۶۰۳۷۹۹۱۱۲۲۳۳۴۴۵۵"
            dialog.cardHolderField.text = ""
            dialog.save()
            verify(dialog.paymentValidationError !== "")
            compare(dialog.visible, true)
            dialog.cardHolderField.text = "علی رضایی"
            compare(dialog.paymentValidationError, "", "a bank field edit clears the message")
            dialog.enabledField.checked = true
            dialog.themeField.currentIndex = 2
            dialog.save()
            tryCompare(dialog, "visible", false)
            settle()
            compare(page.profile.storeName, "فروشگاه آزمون")
            compare(page.profile.cardNumber, "6037991122334455")
            compare(page.profile.themeKey, "violet")
            verify(page.storeEnabled)
            compare(item("storeStateText").text, "فروشگاه در حالت فعال تنظیم شده است")
            // The stored card shows in Persian digits on the next opening.
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.cardNumberField.text, "۶۰۳۷۹۹۱۱۲۲۳۳۴۴۵۵")
            dialog.close()
        }

        function test_profileIsNotSavedBeforeItWasRead() {
            const stored = JSON.parse(Shop.storeProfileJson())
            verify(stored.ok)
            page = createPage({ currentSection: 2 })
            compare(page.storeProfileLoaded, false)
            page.profileDialog.open()
            tryCompare(page.profileDialog, "opened", true)
            compare(page.profileDialog.storeNameField.text, "فروشگاه من")
            page.profileDialog.save()
            verify(page.profileDialog.saveError !== "")
            compare(page.profileDialog.visible, true)
            compare(JSON.parse(Shop.storeProfileJson()), stored, "the stored profile is untouched")
            page.profileDialog.close()
        }

        function test_categoryCreation() {
            const slug = "Cat" + Date.now()
            openPage(4)
            const before = page.categoryRows.length
            const dialog = page.categoryDialog
            click(item("addCategoryButton"))
            tryCompare(dialog, "opened", true)
            dialog.titleField.text = "لوازم"
            dialog.slugField.text = slug
            dialog.create()
            tryCompare(dialog, "visible", false)
            settle()
            compare(page.categoryRows.length, before + 1)
            verify(page.categoryRows.some(function(c) { return c.slug === slug.toLowerCase() }))
            // The same slug again is refused and the dialog keeps it.
            dialog.open()
            dialog.titleField.text = "دوباره"
            dialog.slugField.text = slug
            dialog.create()
            verify(Qt.colorEqual(page.statusColor, Theme.danger), page.statusMessage)
            compare(dialog.visible, true)
            dialog.close()
        }

        // The category, product and stock dialogs from the keyboard alone: the first field has the keys at
        // opening and Enter saves as the dialog's button does, or shows the button's refusal.
        function test_shopDialogsFromTheKeyboard_data() {
            const slug = "Kb" + Date.now()
            return [
                { tag: "category", section: 4, open: "category", first: "categoryTitle",
                  keys: ["Lamps", Qt.Key_Tab, slug, Qt.Key_Return], slug: slug.toLowerCase() },
                { tag: "category without a title", section: 4, open: "category", first: "categoryTitle",
                  keys: ["", Qt.Key_Tab, slug + "x", Qt.Key_Return], refused: true },
                { tag: "product, the description passed by Tab", section: 3, open: "product", first: "productTitleField",
                  keys: ["Book", Qt.Key_Tab, slug.toUpperCase(), Qt.Key_Tab, Qt.Key_Tab, "about it", Qt.Key_Tab, "2500",
                         Qt.Key_Return],
                  sku: slug.toUpperCase(), status: "محصول ثبت شد و برای انتشار آماده بررسی است." },
                { tag: "product with a price in letters", section: 3, open: "product", first: "productTitleField",
                  keys: ["Book", Qt.Key_Tab, slug.toUpperCase() + "X", Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab, "abc",
                         Qt.Key_Return], refused: true,
                  status: "عنوان، شناسه، قیمت فروش و بهای تمام‌شده واردشده باید معتبر باشند." },
                { tag: "stock", section: 6, open: "inventory", first: "inventoryQuantityField",
                  keys: ["12", Qt.Key_Tab, "counted", Qt.Key_Return], onHand: 12,
                  status: "موجودی کالا ذخیره شد و گردش انبار ثبت شد." },
                { tag: "stock in letters", section: 6, open: "inventory", first: "inventoryQuantityField",
                  keys: ["abc", Qt.Key_Return], onHand: 7, refused: true,
                  status: "مقدار موجودی باید عدد صحیح بین صفر تا یک میلیارد باشد." },
            ]
        }

        function test_shopDialogsFromTheKeyboard(data) {
            const product = data.open === "inventory" ? ShopTest.addSellable(t.unique("kb"), 7, 100, "physical") : 0
            openPage(data.section)
            let dialog = null
            if (data.open === "category") {
                dialog = page.categoryDialog
                click(item("addCategoryButton"))
            } else if (data.open === "product") {
                dialog = page.productDialog
                page.openNewProductEditor()
            } else {
                dialog = page.inventoryDialog
                page.openInventoryEditor(product, 0, "کالا", 7)
            }
            tryCompare(dialog, "opened", true)
            const first = findChild(dialog.contentItem, data.first)
            tryCompare(first, "activeFocus", true)
            KeyboardTyping.press(t, data.keys)
            if (data.status !== undefined)
                expectStatus(data.status)
            if (data.refused === true) {
                verify(Qt.colorEqual(page.statusColor, Theme.danger), page.statusMessage)
                compare(dialog.visible, true)
                keyClick(Qt.Key_Escape)
            }
            tryCompare(dialog, "visible", false)
            if (data.slug !== undefined) {
                settle()
                verify(page.categoryRows.some(function(c) { return c.slug === data.slug }))
            }
            if (data.sku !== undefined) {
                const rows = JSON.parse(Shop.productsPageJson("", Shop.localStoreSellerId(), 0, 0, 0, 10, data.sku)).items
                compare(rows.length, 1)
                compare(rows[0].title, "Book")
                compare(rows[0].description, "about it")
                compare(rows[0].priceAmount, 2500)
            }
            if (data.onHand !== undefined)
                compare(JSON.parse(Shop.inventoryPageJson(product - 1, 2147483647, 1)).items[0].onHand, data.onHand)
        }

        function test_digitalResourcesSaveAsOneList() {
            const product = ShopTest.addSellable(t.unique("dl"), 0, 100, "digital")
            openPage(3)
            verify(page.loadProductPage({ createdAt: 0, id: 0 }, true))
            tryVerify(function() { return item("productCard_" + product) !== null })
            click(findChild(item("productCard_" + product), "digitalContentButton"))
            const editor = page.digitalContentEditor
            tryCompare(editor, "opened", true)
            compare(page.digitalEditorProductId, product)
            const model = editor.resourcesModel
            compare(model.count, 0)
            editor.addResource("video")
            editor.addResource("link")
            model.setProperty(0, "title", "جلسه اول")
            model.setProperty(0, "url", "https://example.org/1")
            model.setProperty(1, "title", "پیوند")
            model.setProperty(1, "url", "http://example.org/plain")
            editor.saveDigitalResources()
            verify(Qt.colorEqual(page.statusColor, Theme.danger), page.statusMessage)
            compare(editor.visible, true)
            model.setProperty(1, "url", "https://example.org/2")
            model.setProperty(1, "active", false)
            model.move(1, 0, 1)
            editor.saveDigitalResources()
            expectStatus("محتوای دیجیتال ذخیره شد (۲ منبع).")
            tryCompare(editor, "visible", false)
            const stored = JSON.parse(Shop.digitalDeliveryItemsJson(product))
            compare(stored.map(function(r) { return r.title }), ["پیوند", "جلسه اول"])
            compare(stored[0].active, false)
        }

        function test_unreadableResourcesAreNeverSavedOver() {
            const product = ShopTest.addSellable(t.unique("keep"), 0, 100, "digital")
            verify(JSON.parse(Shop.saveDigitalDeliveryItemsJson(product, JSON.stringify([
                { contentType: "file", title: "فایل", url: "https://example.org/f" }]))).ok)
            openPage(3)
            verify(ShopTest.breakTable("shop_digital_delivery_items"))
            page.digitalContentEditor.openFor(product, "دوره")
            verify(ShopTest.repairTable("shop_digital_delivery_items"))
            const editor = page.digitalContentEditor
            tryCompare(editor, "opened", true)
            verify(editor.loadFailed)
            verify(page.statusMessage.indexOf("shop_digital_delivery_items") >= 0, page.statusMessage)
            editor.saveDigitalResources()
            compare(JSON.parse(Shop.digitalDeliveryItemsJson(product)).length, 1, "the stored list is kept")
            editor.close()
            // Read again, the list is there and may be saved.
            page.digitalContentEditor.openFor(product, "دوره")
            verify(!editor.loadFailed)
            compare(editor.resourcesModel.count, 1)
            editor.close()
        }

        function test_commissionRuleLines_data() {
            return [
                { tag: "category", rule: { scope: "category", scopeId: 4, rateBps: 250, priority: 0 }, text: "دسته‌بندی #۴ · ۲.۵۰% · اولویت ۰" },
                { tag: "global", rule: { scope: "global", rateBps: 1000, priority: 2 }, text: "عمومی · ۱۰.۰۰% · اولویت ۲" }
            ]
        }

        function test_commissionRuleLines(data) {
            compare(joinless(ShopView.commissionRuleText(data.rule)), joinless(data.text))
        }

        function test_rates_data() {
            return [
                { tag: "two and a half", text: "2.5", bps: 250 },
                { tag: "rounded", text: "0.015", bps: 2 },
                { tag: "persian digits", text: "۳", bps: 300 },
                { tag: "persian decimal separator", text: "۲٫۵", bps: 250 }
            ]
        }

        function test_rates(data) {
            compare(ShopView.rateBps(data.text), data.bps)
        }

        function test_mistypedAmountsAreRefusedNotStoredAsZero_data() {
            return [
                { tag: "rate", field: "commissionRateField", text: "دو", button: "commissionSaveButton",
                  message: "نرخ کمیسیون باید عدد باشد.", table: "shop_commission_rules" },
                { tag: "shipping fee", field: "shippingFlatField", text: "abc", button: "shippingSaveButton",
                  message: "هزینه ارسال و آستانه ارسال رایگان باید عدد باشند.", table: "shop_audit_logs" }
            ]
        }

        function test_mistypedAmountsAreRefusedNotStoredAsZero(data) {
            openPage(7)
            const before = ShopTest.count(data.table)
            item(data.field).text = data.text
            click(item(data.button))
            expectStatus(data.message)
            compare(page.refreshInProgress, false)
            compare(ShopTest.count(data.table), before)
        }
    }
}
