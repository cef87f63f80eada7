import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The variants of one physical product: the list with edit and on/off, and the form that adds
// or updates one, its attributes edited as name and value pairs.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    property int productId: 0
    property string productTitle: ""
    property int editingVariantId: 0
    property var rows: []
    readonly property Item host: Overlay.overlay
    readonly property ListModel attributes: page ? page.variantAttributesModel : null
    property alias skuField: variantSkuField
    property alias titleField: variantTitleField
    property alias deltaField: variantDeltaField
    property alias attributeKeyField: variantAttributeKeyField
    property alias attributeValueField: variantAttributeValueField

    modal: true
    width: Math.min(560, (page ? page.width : 596) - 36)
    height: Math.min(680, (host ? host.height : 728) - 48)
    dialogIcon: "shop_products"
    title: "تنوع‌های محصول: " + productTitle
    standardButtons: Dialog.NoButton

    function clearForm() {
        editingVariantId = 0
        variantSkuField.text = ""
        variantTitleField.text = ""
        variantDeltaField.text = ""
        attributes.clear()
    }

    function openFor(id, title) {
        productId = Number(id)
        productTitle = ShopView.text(title)
        clearForm()
        variantAttributeKeyField.text = ""
        variantAttributeValueField.text = ""
        loadRows()
        open()
    }

    function loadRows() {
        rows = Shop.productVariants(productId)
    }

    function loadVariantAttributes(attributesJson) {
        attributes.clear()
        const read = ShopView.attributePairs(attributesJson)
        if (read.error !== "") {
            console.warn("[ShopVariants] invalid attributes JSON:", read.error)
            page.setStatus("ویژگی‌های ذخیره‌شده این تنوع قابل خواندن نیستند.", Theme.warning)
            return
        }
        read.pairs.forEach(function(pair) { attributes.append(pair) })
    }

    function attributeList() {
        const list = []
        for (let i = 0; i < attributes.count; ++i)
            list.push({ key: attributes.get(i).key, value: attributes.get(i).value })
        return list
    }

    // Enter in the attribute fields adds the pair, as the button beside them does, and leaves
    // the keys in the name field for the next one; it never saves the variant with the pair
    // still typed.
    function addAttributeFromKeyboard() {
        addAttribute()
        if (variantAttributeKeyField.text === "")
            variantAttributeKeyField.forceActiveFocus(Qt.TabFocusReason)
    }

    function addAttribute() {
        const key = variantAttributeKeyField.text.trim()
        const value = variantAttributeValueField.text.trim()
        if (key === "" || value === "") {
            page.setStatus("نام و مقدار ویژگی را وارد کنید.", Theme.danger)
            return
        }
        const merged = ShopView.withAttribute(attributeList(), key, value)
        attributes.clear()
        merged.forEach(function(pair) { attributes.append(pair) })
        variantAttributeKeyField.text = ""
        variantAttributeValueField.text = ""
    }

    function edit(row) {
        editingVariantId = Number(row.id)
        variantSkuField.text = ShopView.text(row.sku)
        variantTitleField.text = ShopView.text(row.title)
        variantDeltaField.text = page.toPersianDigits(ShopView.number(row.priceDelta))
        loadVariantAttributes(row.attributesJson === undefined ? "{}" : row.attributesJson)
    }

    function toggle(variantId, active) {
        page.report(Shop.setProductVariantActive(Number(variantId), !active), "وضعیت تنوع تغییر کرد.")
        loadRows()
    }

    function save() {
        const object = {}
        attributeList().forEach(function(pair) { object[String(pair.key)] = String(pair.value) })
        const delta = ShopView.fieldNumber(variantDeltaField.text)
        if (variantSkuField.text.trim() === "" || variantTitleField.text.trim() === ""
                || !ShopView.isWholeInRange(delta, -ShopView.maxSafeAmount, ShopView.maxSafeAmount)) {
            page.setStatus("SKU، عنوان تنوع و اختلاف قیمت معتبر را وارد کنید.", Theme.danger)
            return
        }
        const payload = { sku: variantSkuField.text, title: variantTitleField.text, priceDelta: delta,
                          attributes: object }
        const answer = Shop.saveProductVariant(productId, editingVariantId, payload)
        if (!answer || answer.ok !== true) {
            page.report(answer, "")
            return
        }
        clearForm()
        loadRows()
        page.loadInventory()
        page.setStatus("تنوع محصول ذخیره شد.", Theme.success)
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 240
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: parent.width
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: "برای هر رنگ، سایز یا مدل، یک تنوع مستقل بسازید. موجودی هر تنوع از بخش مدیریت موجودی ثبت می‌شود."
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            Repeater {
                model: dialog.rows
                delegate: Rectangle {
                    id: variantRow
                    required property var modelData
                    readonly property int variantId: Number(modelData.id)
                    readonly property bool variantActive: modelData.active === true
                    objectName: "variantRow_" + variantId
                    Layout.fillWidth: true
                    implicitHeight: 48
                    color: Theme.surface
                    border.color: Theme.border
                    radius: Theme.radiusMd
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 7
                        Text {
                            Layout.fillWidth: true
                            text: ShopView.text(variantRow.modelData.title) + " · " + ShopView.text(variantRow.modelData.sku)
                                  + " · تغییر قیمت: " + dialog.page.toPersianDigits(ShopView.number(variantRow.modelData.priceDelta))
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            color: Theme.textColor
                            elide: Text.ElideRight
                        }
                        AppButton { objectName: "variantEditButton"; Layout.fillWidth: false; Layout.preferredWidth: 100; text: "ویرایش"; iconName: "action_edit"; btnColor: Theme.surface; onClicked: dialog.edit(variantRow.modelData) }
                        AppButton {
                            objectName: "variantToggleButton"
                            Layout.fillWidth: false
                            Layout.preferredWidth: 110
                            text: variantRow.variantActive ? "غیرفعال" : "فعال"
                            iconName: variantRow.variantActive ? "action_stop" : "action_play"
                            btnColor: variantRow.variantActive ? Theme.warning : Theme.success
                            onClicked: dialog.toggle(variantRow.variantId, variantRow.variantActive)
                        }
                    }
                }
            }
            AppTextField { id: variantSkuField; objectName: "variantSkuField"; Layout.fillWidth: true; placeholderText: "SKU تنوع" }
            AppTextField { id: variantTitleField; objectName: "variantTitleField"; Layout.fillWidth: true; placeholderText: "عنوان تنوع؛ مثلاً قرمز / XL" }
            AppTextField { id: variantDeltaField; objectName: "variantDeltaField"; Layout.fillWidth: true; inputMethodHints: Qt.ImhDigitsOnly; placeholderText: "اختلاف قیمت با محصول اصلی (عدد صحیح؛ صفر یعنی بدون تغییر)" }
            Text { text: "ویژگی‌های تنوع (بدون نیاز به JSON)"; font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppTextField { id: variantAttributeKeyField; objectName: "variantAttributeKeyField"; Layout.fillWidth: true; ownsEnter: true; onAccepted: dialog.addAttributeFromKeyboard(); placeholderText: "نام ویژگی؛ مثلاً رنگ یا سایز" }
                AppTextField { id: variantAttributeValueField; objectName: "variantAttributeValueField"; Layout.fillWidth: true; ownsEnter: true; onAccepted: dialog.addAttributeFromKeyboard(); placeholderText: "مقدار؛ مثلاً قرمز یا XL" }
                AppButton { objectName: "addAttributeButton"; Layout.fillWidth: false; Layout.preferredWidth: 140; text: "افزودن ویژگی"; iconName: "action_add"; btnColor: Theme.primary; onClicked: dialog.addAttribute() }
            }
            Repeater {
                model: dialog.attributes
                delegate: Rectangle {
                    id: attributeRow
                    required property int index
                    required property string key
                    required property string value
                    Layout.fillWidth: true
                    implicitHeight: 44
                    color: Theme.surface
                    border.color: Theme.border
                    radius: Theme.radiusSm
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 5
                        spacing: 6
                        Text { Layout.preferredWidth: 110; text: attributeRow.key; font.family: Theme.fontFamily; color: Theme.textColor; elide: Text.ElideRight }
                        Text { Layout.fillWidth: true; text: attributeRow.value; font.family: Theme.fontFamily; color: Theme.textSecondary; elide: Text.ElideRight }
                        AppButton { Layout.fillWidth: false; Layout.preferredWidth: 90; text: "حذف"; iconName: "action_delete"; btnColor: Theme.danger; onClicked: dialog.attributes.remove(attributeRow.index) }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: "برای مثال، ویژگی‌های رنگ=قرمز و سایز=XL را جداگانه اضافه کنید. نام تکراری ویژگی، مقدار قبلی را به‌روزرسانی می‌کند."
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppButton {
                    id: saveButton
                    objectName: "variantSaveButton"
                    text: dialog.editingVariantId > 0 ? "ذخیره ویرایش" : "افزودن تنوع"
                    iconName: dialog.editingVariantId > 0 ? "action_save" : "action_add"
                    btnColor: Theme.primary
                    onClicked: dialog.save()
                }
                AppButton {
                    text: "پاک‌کردن فرم"
                    iconName: "action_reset"
                    btnColor: Theme.surface
                    onClicked: {
                        dialog.clearForm()
                        variantAttributeKeyField.text = ""
                        variantAttributeValueField.text = ""
                    }
                }
                AppButton { text: "بستن"; iconName: "action_close"; btnColor: Theme.surface; onClicked: dialog.close() }
            }
        }
    }
}
