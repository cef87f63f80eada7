import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Adds a top-level category; the service checks and normalises the title and the slug.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    property alias titleField: categoryTitle
    property alias slugField: categorySlug

    modal: true
    width: Math.min(430, (page ? page.width : 466) - 36)
    dialogIcon: "shop_categories"
    title: "افزودن دسته‌بندی"
    standardButtons: Dialog.NoButton

    function create() {
        const answer = Shop.createCategory(categoryTitle.text, categorySlug.text, 0, 0)
        if (answer && answer.ok === true) {
            close()
            categoryTitle.text = ""
            categorySlug.text = ""
            page.report(answer, "دسته‌بندی ثبت شد.")
            return
        }
        page.report(answer, "")
    }

    ColumnLayout {
        Layout.fillWidth: true
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Label { text: "عنوان فارسی"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField { id: categoryTitle; objectName: "categoryTitle"; Layout.fillWidth: true; placeholderText: "مثلاً لوازم جانبی" }
        Label { text: "شناسه لاتین (Slug)"; font.family: Theme.fontFamily; color: Theme.textColor }
        AppTextField {
            id: categorySlug
            objectName: "categorySlug"
            Layout.fillWidth: true
            horizontalAlignment: TextInput.AlignLeft
            LayoutMirroring.enabled: false
            placeholderText: "accessories"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton { id: saveButton; objectName: "categorySaveButton"; text: "ثبت دسته‌بندی"; iconName: "check"; btnColor: Theme.primary; onClicked: dialog.create() }
            AppButton { text: "انصراف"; iconName: "action_close"; btnColor: Theme.surface; onClicked: dialog.close() }
        }
    }
}
