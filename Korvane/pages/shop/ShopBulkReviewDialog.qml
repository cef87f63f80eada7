import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Asks before the ticked products are published or rejected together.
AppDialog {
    id: dialog

    required property ShopPageState page
    property string decision: "published"

    modal: true
    width: 440
    // As tall as the question needs: a bulk change must be read whole before it is confirmed.
    dialogIcon: "action_warn"
    dialogAccent: decision === "published" ? Theme.success : Theme.danger
    title: "تأیید عملیات گروهی"
    standardButtons: Dialog.Yes | Dialog.No

    onAccepted: page.runBulkProductReview(decision)

    Text {
        objectName: "bulkReviewText"
        Layout.fillWidth: true
        Layout.margins: 12
        color: Theme.textColor
        font.family: Theme.fontFamily
        wrapMode: Text.WordWrap
        text: "آیا از " + (dialog.decision === "published" ? "انتشار" : "رد کردن") + " "
              + dialog.page.toPersianDigits(dialog.page.selectedProductIds.length)
              + " محصول انتخاب‌شده مطمئن هستید؟ فقط محصولاتی که هنوز در انتظار بررسی هستند تغییر می‌کنند."
    }
}
