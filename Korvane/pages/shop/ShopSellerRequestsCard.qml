import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Seller applications with their approve and reject buttons.
Card {
    id: card

    required property ShopPageState page

    title: "درخواست‌های فروشندگی"
    iconName: "role_owner"

    Text {
        Layout.fillWidth: true
        text: "درخواست‌های تأییدنشده را بررسی کنید. فقط فروشندگان تأییدشده می‌توانند محصول ثبت کنند."
        font.family: Theme.fontFamily
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Repeater {
        model: card.visible ? card.page.sellerRows : []
        delegate: Rectangle {
            id: sellerRow
            required property var modelData
            readonly property int sellerId: Number(modelData.id)
            Layout.fillWidth: true
            implicitHeight: 76
            radius: Theme.radiusMd
            color: Theme.surface
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    Text { Layout.fillWidth: true; text: ShopView.text(sellerRow.modelData.displayName); font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor; elide: Text.ElideRight }
                    Text {
                        Layout.fillWidth: true
                        text: "شناسه: " + ShopView.text(sellerRow.modelData.rubikaUserId) + "  ·  وضعیت: " + ShopView.sellerStatusLabel(sellerRow.modelData.status)
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.textSecondary
                        elide: Text.ElideMiddle
                    }
                }
                AppButton {
                    Layout.fillWidth: false
                    Layout.preferredWidth: 100
                    visible: sellerRow.modelData.status === "pending"
                    text: "تأیید"
                    iconName: "action_check"
                    btnColor: Theme.success
                    onClicked: card.page.report(Shop.setSellerStatus(sellerRow.sellerId, "approved"),
                                                "فروشنده تأیید شد.")
                }
                AppButton {
                    Layout.fillWidth: false
                    Layout.preferredWidth: 120
                    visible: sellerRow.modelData.status === "pending"
                    text: "رد درخواست"
                    iconName: "action_close"
                    btnColor: Theme.danger
                    onClicked: card.page.report(Shop.setSellerStatus(sellerRow.sellerId, "rejected"),
                                                "درخواست فروشندگی رد شد.")
                }
                Text {
                    visible: sellerRow.modelData.status !== "pending"
                    text: ShopView.sellerStatusLabel(sellerRow.modelData.status)
                    color: sellerRow.modelData.status === "approved" ? Theme.successText : Theme.textMuted
                    font.family: Theme.fontFamily
                }
            }
        }
    }
    Text {
        visible: card.page.sellerRows.length === 0
        text: "درخواستی برای فروشندگی ثبت نشده است."
        font.family: Theme.fontFamily
        color: Theme.textMuted
    }
}
