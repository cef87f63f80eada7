import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One receipt's image, large. The image is held only while the dialog is open.
AppDialog {
    id: dialog
    defaultButton: closeButton

    required property ShopPageState page
    readonly property Item host: (Overlay.overlay ? Overlay.overlay : page) as Item

    modal: true
    dialogIcon: "shop_payments"
    title: "مشاهده بزرگ تصویر رسید"
    standardButtons: Dialog.NoButton
    padding: 10 - Theme.focusRingOutset
    width: Math.max(280, (host ? host.width : 320) - 40)
    height: Math.max(300, (host ? host.height : 340) - 40)
    // The image takes the height the window-sized dialog has, above its close button.
    bodyFillsHeight: true

    onClosed: page.selectedReceiptImageSource = ""

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            color: Theme.imageViewerBackground
            radius: 6
            clip: true
            Image {
                objectName: "receiptLargeImage"
                anchors.fill: parent
                anchors.margins: 6
                source: dialog.page.selectedReceiptImageSource
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }
        }
        AppButton {
            id: closeButton
            text: "بستن تصویر"
            iconName: "close"
            btnColor: Theme.surface
            onClicked: dialog.close()
        }
    }
}
