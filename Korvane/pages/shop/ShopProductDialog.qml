import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Creates or edits a product of the local store, with an optional image stored after the
// save. A saved product waits for review.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    property int editingProductId: 0
    readonly property Item host: Overlay.overlay
    readonly property var categoryChoices: activeCategories(page ? page.categoryRows : [])
    property alias titleField: productTitleField
    property alias skuField: productSkuField
    property alias categoryField: productCategoryField
    property alias descriptionField: productDescriptionField
    property alias priceField: productPriceField
    property alias costField: productCostField
    property alias typeField: productTypeField

    modal: true
    width: Math.min(500, (host ? host.width : 536) - 36)
    height: Math.min(700, (host ? host.height : 736) - 36)
    dialogIcon: "shop_products"
    title: editingProductId > 0 ? "ویرایش محصول" : "ثبت محصول جدید"
    standardButtons: Dialog.NoButton
    // Only Escape or its own buttons close it: a stray click must not lose what was typed.
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        color: Theme.productDialogSurface
        radius: Theme.radiusLg
        border.width: 1
        border.color: Theme.border
    }
    dialogIconBackgroundColor: Theme.productDialogIconBackground
    palette.highlightedText: Theme.textOnPrimary
    palette.midlight: Theme.productDialogMidlight

    function activeCategories(rows) {
        const list = (rows || []).filter(function(row) { return row.active === true })
                                 .map(function(row) { return { id: Number(row.id), title: ShopView.text(row.title) } })
        list.push({ id: 0, title: "بدون دسته‌بندی" })
        return list
    }

    function categoryIndexOf(categoryId) {
        for (let i = 0; i < categoryChoices.length; ++i)
            if (categoryChoices[i].id === categoryId)
                return i
        return 0
    }

    function resetImageChoice() {
        page.selectedProductImagePath = ""
        page.selectedProductImageUrl = ""
        page.imagePickerTargetProductId = 0
    }

    function openNewProductEditor() {
        editingProductId = 0
        productTitleField.text = ""
        productDescriptionField.text = ""
        productPriceField.text = ""
        productCostField.text = ""
        productSkuField.text = "SKU-" + Date.now()
        productTypeField.currentIndex = 0
        productCategoryField.currentIndex = 0
        resetImageChoice()
        open()
    }

    function openProductEditor(product) {
        const id = Number(product.id) || 0
        const cost = product.costAmount === undefined || product.costAmount === null ? "" : product.costAmount
        editingProductId = id
        productTitleField.text = ShopView.text(product.title)
        productSkuField.text = ShopView.text(product.sku)
        productDescriptionField.text = ShopView.text(product.description)
        productPriceField.text = page.toPersianDigits(ShopView.number(product.priceAmount))
        productCostField.text = cost === "" ? "" : page.toPersianDigits(cost)
        productTypeField.currentIndex = product.productType === "digital" ? 1 : 0
        productCategoryField.currentIndex = categoryIndexOf(ShopView.number(product.categoryId))
        resetImageChoice()
        open()
    }

    // Each opening starts at the title field, also after the last one was scrolled down.
    onAboutToShow: formScroll.contentItem.contentY = 0
    onOpened: if (editingProductId <= 0) productCategoryField.currentIndex = 0

    function save() {
        const editing = editingProductId > 0
        const price = ShopView.fieldNumber(productPriceField.text)
        const costText = page.normalizeDigits(productCostField.text.trim())
        const cost = costText === "" ? null : Number(costText)
        if (productTitleField.text.trim() === "" || productSkuField.text.trim() === ""
                || !ShopView.isWholeInRange(price, 0, ShopView.maxSafeAmount)
                || (cost !== null && !ShopView.isWholeInRange(cost, 0, ShopView.maxSafeAmount))) {
            page.report({ ok: false, error: "عنوان، شناسه، قیمت فروش و بهای تمام‌شده واردشده باید معتبر باشند." }, "")
            return
        }
        const choice = categoryChoices[productCategoryField.currentIndex]
        const payload = {
            sellerId: Shop.localStoreSellerId(),
            categoryId: choice ? choice.id : 0,
            productType: productTypeField.currentIndex === 1 ? "digital" : "physical",
            sku: productSkuField.text.trim(),
            title: productTitleField.text.trim(),
            description: productDescriptionField.text,
            priceAmount: price,
            costAmount: cost,
            currencyCode: ShopView.text(page.profile.currencyCode) !== "" ? page.profile.currencyCode : "IRR"
        }
        const answer = editing ? Shop.updateProduct(editingProductId, payload) : Shop.createProduct(payload)
        if (!answer || answer.ok !== true) {
            page.report(answer, "")
            return
        }
        if (String(page.selectedProductImageUrl) !== "" && page.selectedProductImagePath !== "") {
            const productId = editing ? editingProductId : Number(answer.id)
            const stored = Shop.addProductImageFromUrl(productId, page.selectedProductImageUrl,
                                                       productTitleField.text.trim())
            if (stored && stored.ok === true) {
                page.productImageRevision += 1
            } else {
                close()
                page.setStatus(editing ? "محصول ویرایش شد، اما تصویر جدید ذخیره نشد."
                                       : "محصول ثبت شد، اما تصویر ذخیره نشد.", Theme.danger)
                return
            }
        }
        page.selectedProductImageUrl = ""
        page.selectedProductImagePath = ""
        editingProductId = 0
        close()
        page.report(answer, editing ? "محصول ویرایش شد و برای تأیید مجدد به صف بررسی رفت."
                                    : "محصول ثبت شد و برای انتشار آماده بررسی است.")
    }

    component Caption: Label {
        font.family: Theme.fontFamily
        color: Theme.textSecondary
    }
    component Hint: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        // As tall as the body the dialog shows (below its header): the form scrolls, the
        // buttons under it stay in view. The dialog's available height also counts the header's
        // room, which left the buttons below the body, out of the wheel's reach.
        Layout.preferredHeight: dialog.bodyRoomHeight
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 9

        // The form scrolls inside the room the dialog leaves it (the wheel reaches it there),
        // with its bar in a lane of its own beside the fields.
        ScrollView {
            id: formScroll
            objectName: "formScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            implicitHeight: 200
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            readonly property real barRoom: ScrollBar.vertical.visible && ScrollBar.vertical.size < 1
                                            ? ScrollBar.vertical.width + 4 : 0

            ColumnLayout {
                x: formScroll.ScrollBar.vertical.x < formScroll.width / 2 ? formScroll.barRoom : 0
                width: formScroll.availableWidth - formScroll.barRoom
                spacing: 9
                Caption { text: "عنوان محصول" }
                AppTextField { id: productTitleField; objectName: "productTitleField"; Layout.fillWidth: true; placeholderText: "نام محصول" }
                Caption { text: "شناسه محصول (SKU)" }
                AppTextField { id: productSkuField; objectName: "productSkuField"; Layout.fillWidth: true }
                Caption { text: "دسته‌بندی محصول" }
                AppComboBox {
                    id: productCategoryField
                    objectName: "productCategoryField"
                    Layout.fillWidth: true
                    model: dialog.categoryChoices
                    textRole: "title"
                    valueRole: "id"
                }
                Hint {
                    text: dialog.categoryChoices.length <= 1 ? "هنوز دسته‌بندی فعالی ندارید؛ ابتدا از بخش دسته‌بندی‌ها یک مورد بسازید."
                                                             : "می‌توانید محصول را به یکی از دسته‌بندی‌های فعال متصل کنید."
                }
                Caption { text: "توضیحات" }
                AppTextArea {
                    id: productDescriptionField
                    objectName: "productDescriptionField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 72
                    wrapMode: TextEdit.Wrap
                    placeholderText: "توضیحات محصول"
                }
                Caption { text: "قیمت (عدد صحیح، به واحد پول فروشگاه)" }
                AppTextField {
                    id: productPriceField
                    objectName: "productPriceField"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    placeholderText: "مثلاً 250000"
                }
                Caption { text: "بهای تمام‌شده هر واحد (اختیاری)" }
                AppTextField {
                    id: productCostField
                    objectName: "productCostField"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    placeholderText: "برای محاسبه سود وارد کنید"
                }
                Hint { text: "این مقدار هنگام ثبت سفارش در سابقه همان سفارش ذخیره می‌شود؛ تغییر بعدی قیمت خرید، گزارش سفارش‌های قبلی را تغییر نمی‌دهد." }
                Caption { text: "نوع محصول" }
                AppComboBox {
                    id: productTypeField
                    objectName: "productTypeField"
                    Layout.fillWidth: true
                    model: ["فیزیکی", "دیجیتال"]
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppButton {
                        objectName: "chooseImageButton"
                        Layout.fillWidth: false
                        Layout.preferredWidth: 150
                        text: "انتخاب تصویر"
                        iconName: "tab_file"
                        btnColor: Theme.surfaceMuted
                        onClicked: {
                            dialog.page.imagePickerTargetProductId = 0
                            dialog.page.scheduleShopAction("openProductImagePicker")
                        }
                    }
                    Image {
                        Layout.preferredWidth: 52
                        Layout.preferredHeight: 52
                        visible: String(dialog.page.selectedProductImageUrl) !== ""
                        source: dialog.page.selectedProductImageUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                        onStatusChanged: if (status === Image.Error)
                                             console.warn("[ShopImage] selected image preview failed", source)
                    }
                    Text {
                        objectName: "chosenImageText"
                        Layout.fillWidth: true
                        text: dialog.page.selectedProductImagePath !== "" ? "تصویر انتخاب شد" : "بدون تصویر"
                        color: dialog.page.selectedProductImagePath !== "" ? Theme.successText : Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        elide: Text.ElideMiddle
                    }
                }
                Hint { text: "فرمت‌های PNG، JPG و WEBP؛ حداکثر ۱۲ مگابایت. تصویر در پوشه محلی برنامه ذخیره می‌شود." }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                id: saveButton
                objectName: "productSaveButton"
                text: dialog.editingProductId > 0 ? "ذخیره تغییرات" : "ثبت محصول"
                iconName: "action_save"
                btnColor: Theme.primary
                onClicked: dialog.save()
            }
            AppButton {
                text: "انصراف"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                onClicked: dialog.close()
            }
        }
    }
}
