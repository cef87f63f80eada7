import QtQuick
import Korvane

// Chooses a product image: stored at once for the card that opened it, or kept for the
// editor's save.
AppFileDialog {
    id: picker

    required property ShopPageState page

    title: "انتخاب تصویر محصول"
    fileMode: AppFileDialog.OpenFile
    nameFilters: ["تصاویر (*.png *.jpg *.jpeg *.webp)", "همه فایل‌ها (*)"]

    function take(url) {
        const target = page.imagePickerTargetProductId
        if (target > 0) {
            page.imagePickerTargetProductId = 0
            const answer = Shop.addProductImageFromUrl(target, url, "تصویر محصول")
            if (answer && answer.ok === true) {
                page.productImageRevision += 1
                page.setStatus("تصویر محصول ذخیره شد؛ ممکن است برای انتشار مجدد نیاز به بررسی داشته باشد.", Theme.success)
                page.scheduleShopAction("refreshProducts")
            } else {
                page.setStatus(answer && answer.error ? String(answer.error) : "ذخیره تصویر محصول ناموفق بود.", Theme.danger)
            }
            return
        }
        page.selectedProductImageUrl = url
        page.selectedProductImagePath = String(url)
    }

    onAccepted: take(selectedFile)
}
