import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Sets the new on-hand total of one inventory row, with a note for the stock journal.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    property int productId: 0
    property int variantId: 0
    property string productTitle: ""
    property alias quantityField: inventoryQuantityField
    property alias noteField: inventoryNoteField

    modal: true
    width: Math.min(440, (page ? page.width : 476) - 36)
    dialogIcon: "shop_products"
    title: "تنظیم موجودی · " + productTitle
    standardButtons: Dialog.NoButton

    function save() {
        const quantity = ShopView.fieldNumber(inventoryQuantityField.text)
        if (!ShopView.isWholeInRange(quantity, 0, 1000000000)) {
            page.report({ ok: false, error: "مقدار موجودی باید عدد صحیح بین صفر تا یک میلیارد باشد." }, "")
            return
        }
        const answer = Shop.setInventory(productId, variantId, quantity, inventoryNoteField.text)
        if (!answer || answer.ok !== true) {
            page.report(answer, "")
            return
        }
        close()
        page.loadInventory()
        page.loadDashboard()
        page.setStatus("موجودی کالا ذخیره شد و گردش انبار ثبت شد.", Theme.success)
    }

    ColumnLayout {
        Layout.fillWidth: true
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Label { text: "موجودی کل جدید (شامل موجودی رزروشده)"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField {
            id: inventoryQuantityField
            objectName: "inventoryQuantityField"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "مثلاً 25"
        }
        Label { text: "یادداشت گردش موجودی (اختیاری)"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField {
            id: inventoryNoteField
            objectName: "inventoryNoteField"
            Layout.fillWidth: true
            placeholderText: "مثلاً خرید جدید یا اصلاح شمارش انبار"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                id: saveButton
                objectName: "inventorySaveButton"
                text: "ذخیره موجودی"
                iconName: "action_save"
                btnColor: Theme.primary
                onClicked: dialog.save()
            }
            AppButton {
                text: "انصراف"
                iconName: "action_close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
    }
}
