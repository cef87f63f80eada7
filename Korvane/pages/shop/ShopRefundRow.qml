import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One refund request with the review its status allows; the bank's transaction reference
// lives only as long as the row.
Rectangle {
    id: row

    property var refund
    required property ShopPageState page
    readonly property int refundId: Number(refund.id)
    readonly property string status: ShopView.text(refund.status)
    property string transactionReference: ""

    // The operator's decision on the request (with the bank's reference once processed); the
    // section records it.
    signal reviewRequested(int refundId, string decision, string reference)

    objectName: "refundRow_" + refundId
    implicitHeight: 96
    radius: Theme.radiusMd
    color: Theme.surface
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4
        Text {
            Layout.fillWidth: true
            text: "بازپرداخت #" + row.page.toPersianDigits(row.refundId) + " · سفارش #" + row.page.toPersianDigits(row.refund.orderId)
                  + " · پرداخت #" + row.page.toPersianDigits(row.refund.paymentId)
                  + " · مبلغ " + ShopView.amountText(row.refund.amount, row.refund.currencyCode)
                  + " · وضعیت: " + ShopView.refundStatusLabel(row.status)
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.textColor
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppTextField {
                objectName: "refundReferenceField"
                Layout.fillWidth: true
                placeholderText: "شناسه تراکنش بانکی برای ثبت انجام‌شدن"
                text: row.transactionReference
                onTextChanged: row.transactionReference = text
            }
            AppButton {
                Layout.fillWidth: false
                Layout.preferredWidth: 100
                visible: row.status === "requested"
                text: "تأیید"
                iconName: "action_check"
                btnColor: Theme.success
                onClicked: row.reviewRequested(row.refundId, "approved", "")
            }
            AppButton {
                Layout.fillWidth: false
                Layout.preferredWidth: 90
                visible: row.status === "requested"
                text: "رد"
                iconName: "action_close"
                btnColor: Theme.danger
                onClicked: row.reviewRequested(row.refundId, "rejected", "")
            }
            AppButton {
                objectName: "refundProcessedButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 150
                visible: row.status === "approved"
                enabled: row.transactionReference.trim() !== ""
                text: "ثبت انجام‌شدن"
                iconName: "action_check"
                btnColor: Theme.primary
                onClicked: row.reviewRequested(row.refundId, "processed", row.transactionReference.trim())
            }
        }
    }
}
