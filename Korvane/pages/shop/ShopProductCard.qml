import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One product of the catalogue. Actions that open a dialog hand over copies of the product's
// plain values and run on a later turn, since a reload of the list destroys the card.
Rectangle {
    id: card

    property var product
    required property ShopPageState page
    readonly property int productId: Number(product.id)
    readonly property string status: ShopView.text(product.status)
    readonly property bool physical: product.productType === "physical"

    // The operator's review of a product waiting for it: published or rejected.
    signal reviewRequested(int productId, bool publish)

    objectName: "productCard_" + productId
    implicitHeight: body.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.surface
    border.color: Theme.border

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 7

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            spacing: 8
            Rectangle {
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                radius: 8
                color: Theme.surfaceMuted
                border.color: Theme.border
                clip: true
                Image {
                    id: thumbnail
                    objectName: "productThumbnail"
                    anchors.fill: parent
                    anchors.margins: 2
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                    source: card.page.productImageRevision >= 0 ? Shop.productImageUrl(card.productId) : ""
                    onStatusChanged: if (status === Image.Error)
                                         console.warn("[ShopImage] failed to load product", card.productId, source)
                }
                Text {
                    anchors.centerIn: parent
                    visible: thumbnail.status !== Image.Ready
                    text: "بدون تصویر"
                    font.family: Theme.fontFamily
                    font.pixelSize: 9
                    color: Theme.textMuted
                }
            }
            AppCheckBox {
                objectName: "productSelectBox"
                visible: card.status === "pending_review"
                checked: card.page.selectedProductIds.indexOf(card.productId) >= 0
                onToggled: card.page.toggleProductSelection(card.productId, checked)
            }
            Text {
                Layout.fillWidth: true
                text: ShopView.text(card.product.title)
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
            }
            Text {
                text: ShopView.productStatusLabel(card.status)
                font.family: Theme.fontFamily
                font.pixelSize: 10
                color: card.status === "published" ? Theme.successText
                     : card.status === "pending_review" ? Theme.warningText : Theme.textMuted
            }
        }

        Text {
            objectName: "productDetailsText"
            Layout.fillWidth: true
            text: ShopView.productDetails(card.product)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: Theme.textSecondary
            elide: Text.ElideRight
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "editProductButton"
                text: "ویرایش محصول"
                iconName: "action_edit"
                btnColor: Theme.surface
                enabled: card.status !== "archived"
                onClicked: {
                    const p = card.product
                    card.page.deferredProductEditorData = {
                        id: p.id, title: p.title, sku: p.sku, description: p.description,
                        priceAmount: p.priceAmount, costAmount: p.costAmount, productType: p.productType,
                        categoryId: p.categoryId
                    }
                    card.page.scheduleShopAction("openProductEditor")
                }
            }
            AppButton {
                objectName: "productImageButton"
                text: "افزودن/تغییر تصویر"
                iconName: "tab_file"
                btnColor: Theme.surface
                onClicked: {
                    card.page.imagePickerTargetProductId = card.productId
                    card.page.scheduleShopAction("openProductImagePicker")
                }
            }
            AppButton {
                objectName: "variantsButton"
                visible: card.physical
                text: "تنوع‌ها"
                iconName: "tab_settings"
                btnColor: Theme.surface
                onClicked: {
                    const id = isFinite(card.productId) ? card.productId : 0
                    if (id <= 0) {
                        card.page.setStatus("شناسه محصول معتبر نیست.", Theme.danger)
                        return
                    }
                    card.page.deferredVariantEditorData = { productId: id, productTitle: ShopView.text(card.product.title) }
                    card.page.scheduleShopAction("openVariantEditor")
                }
            }
            AppButton {
                objectName: "digitalContentButton"
                visible: !card.physical
                text: "مدیریت محتوای دیجیتال"
                iconName: "emoji_document"
                btnColor: Theme.primary
                onClicked: card.page.openDigitalContentEditor(card.productId, ShopView.text(card.product.title))
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.status === "pending_review"
            spacing: 8
            AppButton {
                objectName: "publishProductButton"
                text: "انتشار محصول"
                iconName: "check"
                btnColor: Theme.success
                onClicked: card.reviewRequested(card.productId, true)
            }
            AppButton {
                objectName: "rejectProductButton"
                text: "رد محصول"
                iconName: "close"
                btnColor: Theme.danger
                onClicked: card.reviewRequested(card.productId, false)
            }
        }
    }
}
