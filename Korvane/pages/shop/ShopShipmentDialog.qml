import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Carrier, tracking code and notes of one order's shipment; registering it ships the order.
AppDialog {
    id: dialog
    defaultButton: registerButton

    required property ShopPageState page
    property alias carrierField: shipmentCarrierField
    property alias trackingField: shipmentTrackingField
    property alias notesField: shipmentNotesField

    modal: true
    width: Math.min(460, (page ? page.width : 500) - 36)
    dialogIcon: "shop_orders"
    title: "ثبت اطلاعات ارسال سفارش"
    standardButtons: Dialog.NoButton

    function fill(carrier, trackingCode, notes) {
        shipmentCarrierField.text = carrier
        shipmentTrackingField.text = trackingCode
        shipmentNotesField.text = notes
    }

    function registerShipmentFromDialog() {
        const result = Shop.registerShipment(page.shipmentOrderId, shipmentCarrierField.text,
                                             shipmentTrackingField.text, shipmentNotesField.text)
        if (result && result.ok === true) {
            close()
            page.setStatus("اطلاعات مرسوله ثبت شد و سفارش به وضعیت ارسال‌شده تغییر کرد.", Theme.success)
            page.scheduleShopAction("refreshOrdersAndDashboard")
            return
        }
        page.setStatus(result && result.error ? String(result.error) : "ثبت مرسوله انجام نشد.", Theme.danger)
    }

    ColumnLayout {
        Layout.fillWidth: true
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 9

        Label { text: "شرکت حمل‌ونقل / پیک"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField {
            id: shipmentCarrierField
            objectName: "shipmentCarrierField"
            Layout.fillWidth: true
            placeholderText: "مثلاً پست، تیپاکس یا پیک محلی"
        }
        Label { text: "شماره یا کد رهگیری"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField {
            id: shipmentTrackingField
            objectName: "shipmentTrackingField"
            Layout.fillWidth: true
            placeholderText: "کد رهگیری مرسوله"
        }
        Label { text: "توضیحات (اختیاری)"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextArea {
            id: shipmentNotesField
            objectName: "shipmentNotesField"
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            wrapMode: TextEdit.Wrap
            placeholderText: "اطلاعات تکمیلی ارسال"
        }
        Text {
            Layout.fillWidth: true
            text: "با ثبت مرسوله، وضعیت سفارش به «ارسال‌شده» تغییر می‌کند. زمان ثبت ارسال به‌صورت خودکار ذخیره می‌شود."
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                id: registerButton
                objectName: "shipmentSaveButton"
                text: "ثبت مرسوله"
                iconName: "action_save"
                btnColor: Theme.primary
                onClicked: dialog.registerShipmentFromDialog()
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
