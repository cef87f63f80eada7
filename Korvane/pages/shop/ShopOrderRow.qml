import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One order of the orders section: its lines, address and shipment, the preparation steps of a
// physical order and the actions its state allows.
Rectangle {
    id: row

    property var order
    required property ShopPageState page

    readonly property int orderId: Number(order.id)
    readonly property bool physical: order.hasPhysicalItems === true
    readonly property string status: ShopView.text(order.status)
    readonly property string separator: ShopView.orderSeparator

    // The actions the operator asks of the order; the section carries them out.
    signal receiptReviewRequested(int orderId)
    signal stepToggled(int orderId, string key, bool completed)
    signal preparationRequested(int orderId, bool physical, string stepsJson)
    signal shipmentRequested(int orderId, string carrier, string trackingCode, string notes)
    signal completionRequested(int orderId)

    objectName: "orderRow_" + orderId
    implicitHeight: physical ? 470 : 230
    radius: Theme.radiusMd
    color: Theme.surface
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                objectName: "orderTitleLine"
                // The order number is a code the operator reads back to a customer: its own digits.
                text: ShopView.orderTitleLine(row.order)
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
            }
            Text {
                objectName: "orderStatusLabel"
                text: ShopView.orderStatusLabel(row.status)
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: row.status === "paid" || row.status === "completed" ? Theme.successText : Theme.warningText
            }
        }
        Text {
            Layout.fillWidth: true
            objectName: "orderAmountLine"
            text: ShopView.orderAmountLine(row.order)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            objectName: "orderPaymentLine"
            text: "مشتری: " + ShopView.text(row.order.customerRubikaId) + row.separator + "پرداخت"
                  + (Number(row.order.paymentId) > 0 ? " #" + row.page.toPersianDigits(row.order.paymentId) : "") + ": "
                  + ShopView.paymentStatusLabel(row.order.paymentStatus)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            elide: Text.ElideMiddle
        }
        Text {
            objectName: "orderAddressLine"
            Layout.fillWidth: true
            visible: row.physical && ShopView.hasAddress(row.order.address)
            text: visible ? ShopView.addressLine(row.order.address) : ""
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textColor
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: row.physical && ShopView.text(row.order.trackingCode) !== ""
            text: "حمل‌ونقل: " + ShopView.text(row.order.carrier) + "  ·  کد رهگیری: " + ShopView.text(row.order.trackingCode)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: row.physical && ShopView.text(row.order.shipmentNotes) !== ""
            text: "توضیحات ارسال: " + ShopView.text(row.order.shipmentNotes)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textMuted
            wrapMode: Text.Wrap
        }

        AppButton {
            objectName: "reviewReceiptButton"
            visible: row.order.paymentStatus === "submitted"
            text: "مشاهده و بررسی رسید پرداخت"
            iconName: "shop_payments"
            btnColor: Theme.warning
            onClicked: row.receiptReviewRequested(row.orderId)
        }

        Text {
            visible: row.physical
            text: "مراحل آماده‌سازی و ارسال (با هر تأیید، مشتری مطلع می‌شود)"
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
            color: Theme.primary
        }
        Flow {
            Layout.fillWidth: true
            visible: row.physical
            spacing: 6
            Repeater {
                model: row.physical ? ShopView.fulfillmentStepDefinitions : []
                delegate: AppCheckBox {
                    required property string modelData
                    readonly property string stepKey: ShopView.stepKey(modelData)
                    objectName: "step_" + stepKey
                    text: ShopView.stepTitle(modelData)
                    font.family: Theme.fontFamily
                    checked: ShopView.stepDone(row.order.fulfillmentStepsJson, stepKey)
                    // Handing over to the carrier is recorded by registering the shipment; the
                    // box only shows it, as the service takes that step from nowhere else.
                    enabled: stepKey !== "handed_to_carrier"
                    // The box shows again what the service holds, after a refused step as after
                    // a taken one: the row stays when its order is read again.
                    onToggled: {
                        row.stepToggled(row.orderId, stepKey, checked)
                        checked = Qt.binding(function() {
                            return ShopView.stepDone(row.order.fulfillmentStepsJson, stepKey)
                        })
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "startPreparationButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 170
                visible: row.status === "paid"
                text: "شروع آماده‌سازی"
                iconName: "check"
                btnColor: Theme.primary
                onClicked: row.preparationRequested(row.orderId, row.physical, ShopView.text(row.order.fulfillmentStepsJson))
            }
            AppButton {
                objectName: "registerShipmentButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 180
                visible: row.status === "processing" && row.physical
                text: "ثبت اطلاعات مرسوله"
                iconName: "action_send"
                btnColor: Theme.primary
                onClicked: row.shipmentRequested(row.orderId, ShopView.text(row.order.carrier),
                                                     ShopView.text(row.order.trackingCode),
                                                     ShopView.text(row.order.shipmentNotes))
            }
            AppButton {
                objectName: "completeOrderButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 150
                visible: (row.status === "processing" && !row.physical) || row.status === "shipped"
                text: "تکمیل سفارش"
                iconName: "check"
                btnColor: Theme.success
                onClicked: row.completionRequested(row.orderId)
            }
        }
    }
}
