import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The product categories, active or not, and the button that adds a top-level one. The seller
// requests card stays hidden: each installation manages only its own local store.
ColumnLayout {
    id: section

    required property ShopPageState page

    spacing: 14

    Card {
        Layout.fillWidth: true
        title: "دسته‌بندی‌های محصولات"
        iconName: "shop_categories"

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "categoryCountText"
                Layout.fillWidth: true
                text: section.page.toPersianDigits(section.page.categoryRows.length) + " دسته‌بندی"
                font.family: Theme.fontFamily
                color: Theme.textSecondary
            }
            AppButton {
                objectName: "addCategoryButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 170
                text: "افزودن دسته‌بندی"
                iconName: "shop_categories"
                btnColor: Theme.primary
                onClicked: section.page.openCategoryDialog()
            }
        }
        Repeater {
            model: section.page.rowsFor(4, section.page.categoryRows)
            delegate: Rectangle {
                id: categoryRow
                required property var modelData
                objectName: "categoryRow_" + modelData.id
                Layout.fillWidth: true
                implicitHeight: 48
                radius: Theme.radiusMd
                color: Theme.surface
                border.color: Theme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    Text {
                        Layout.fillWidth: true
                        text: ShopView.text(categoryRow.modelData.title) + "  ·  " + ShopView.text(categoryRow.modelData.slug)
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "categoryState"
                        text: categoryRow.modelData.active ? "فعال" : "غیرفعال"
                        color: categoryRow.modelData.active ? Theme.successText : Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                    }
                }
            }
        }
        Text {
            visible: section.page.categoryRows.length === 0
            text: "هنوز دسته‌بندی‌ای ثبت نشده است."
            font.family: Theme.fontFamily
            color: Theme.textMuted
        }
    }

    ShopSellerRequestsCard {
        Layout.fillWidth: true
        page: section.page
        visible: false
    }
}
