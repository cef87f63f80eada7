import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The card-to-card receipts customers sent: newest first, filtered by review status and a
// search text, each with its image and the approve and reject buttons.
Card {
    id: section

    required property ShopPageState page
    readonly property var statuses: [["pending", "در انتظار بررسی"], ["approved", "تأییدشده"],
                                     ["rejected", "ردشده"], ["", "همه وضعیت‌ها"]]

    title: "بررسی رسیدهای پرداخت دستی"
    iconName: "shop_payments"
    contentSpacing: 9

    function loadReceiptPage(beforeId, resetHistory) {
        const answer = Shop.paymentReceiptsPage(page.receiptStatusFilter, Number(beforeId), page.adminPageSize,
                                                page.normalizeDigits(page.receiptSearchText))
        if (!answer || answer.ok !== true) {
            page.setStatus(answer && answer.error ? String(answer.error) : "دریافت رسیدها ناموفق بود.", Theme.danger)
            return false
        }
        page.takePage("receipt", answer, resetHistory, 0)
        return true
    }

    function nextReceiptPage() {
        const rows = page.receiptRows
        if (!page.receiptHasMore || rows.length === 0)
            return false
        return page.pageForward("receipt", Number(rows[rows.length - 1].receiptId), loadReceiptPage)
    }

    function previousReceiptPage() {
        return page.pageBack("receipt", loadReceiptPage)
    }

    function reloadFirst() {
        loadReceiptPage(0, true)
    }

    function reviewReceipt(receiptId, decision) {
        const approve = decision === "approved"
        const result = Shop.reviewManualReceipt(Number(receiptId), decision, "local-store-owner",
                                                approve ? "تأیید توسط مدیر فروشگاه محلی"
                                                        : "رسید توسط مدیر فروشگاه تأیید نشد")
        if (result && result.ok === true) {
            page.setStatus(approve ? "رسید تأیید و پرداخت ثبت شد." : "رسید رد شد.", Theme.success)
            loadReceiptPage(0, true)
            page.reloadOrders()
            return
        }
        page.setStatus(result && result.error ? String(result.error) : "عملیات بررسی رسید انجام نشد.", Theme.danger)
    }

    ShopSearchRow {
        id: searchRow
        namePrefix: "receipt"
        placeholder: "جست‌وجو با شناسه مشتری یا شماره سفارش"
        searchText: section.page.receiptSearchText
        filterWidth: 145
        filterLabels: section.statuses.map(function(entry) { return entry[1] })
        onSearched: function(text) {
            section.page.receiptSearchText = text
            section.reloadFirst()
        }
        onCleared: {
            section.page.receiptSearchText = ""
            section.reloadFirst()
        }
        onFilterChosen: function(index) {
            section.page.receiptStatusFilter = section.statuses[index][0]
            section.reloadFirst()
        }
    }

    // The filter box follows the filter when another section sets it (the orders' receipt
    // button), so that what it shows is what is listed.
    Connections {
        target: section.page
        function onReceiptStatusFilterChanged() {
            for (let i = 0; i < section.statuses.length; ++i)
                if (section.statuses[i][0] === section.page.receiptStatusFilter)
                    searchRow.filter.currentIndex = i
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "receiptCountText"
            Layout.fillWidth: true
            text: section.page.toPersianDigits(section.page.receiptTotalCount) + " رسید در انتظار بررسی · صفحه "
                  + section.page.toPersianDigits(section.page.receiptPageIndex + 1)
            font.family: Theme.fontFamily
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "receiptReloadButton"
            Layout.fillWidth: false
            Layout.preferredWidth: 150
            text: "بروزرسانی"
            iconName: "action_refresh"
            btnColor: Theme.surface
            onClicked: section.reloadFirst()
        }
    }

    Repeater {
        model: section.page.modelFor(1, section.page.receiptModel)
        delegate: Rectangle {
            id: receiptRow
            required property var row
            // Copied when the row is made: the buttons never read the row after a review.
            readonly property int receiptId: Number(row.receiptId)
            readonly property ShopPageState pageRef: section.page
            objectName: "receiptRow_" + receiptId
            Layout.fillWidth: true
            implicitHeight: 132
            radius: Theme.radiusMd
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8

                Image {
                    id: thumbnail
                    objectName: "receiptThumbnail"
                    Layout.preferredWidth: 104
                    Layout.preferredHeight: 104
                    source: Shop.receiptLocalPath(ShopView.text(receiptRow.row.privateStorageKey))
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                    MouseArea {
                        anchors.fill: parent
                        enabled: thumbnail.status === Image.Ready
                        cursorShape: thumbnail.status === Image.Ready ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: {
                            receiptRow.pageRef.openReceiptImage(String(thumbnail.source))
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: "رسید #" + receiptRow.pageRef.toPersianDigits(receiptRow.receiptId) + "  ·  سفارش #"
                              + receiptRow.pageRef.toPersianDigits(receiptRow.row.orderId)
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                    }
                    Text {
                        Layout.fillWidth: true
                        text: ShopView.amountText(receiptRow.row.amount, receiptRow.row.currencyCode) + "  ·  مشتری: "
                              + ShopView.text(receiptRow.row.submittedBy)
                        // Mirrored to the right with its row, although it starts with digits.
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.textSecondary
                        elide: Text.ElideMiddle
                    }
                }
                AppButton {
                    objectName: "approveReceiptButton"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 130
                    text: "تأیید رسید"
                    iconName: "check"
                    btnColor: Theme.success
                    onClicked: section.reviewReceipt(receiptRow.receiptId, "approved")
                }
                AppButton {
                    objectName: "rejectReceiptButton"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 110
                    text: "رد رسید"
                    iconName: "close"
                    btnColor: Theme.danger
                    onClicked: section.reviewReceipt(receiptRow.receiptId, "rejected")
                }
            }
        }
    }

    ShopPagerRow {
        namePrefix: "receipt"
        caption: "نمایش " + section.page.toPersianDigits(section.page.receiptRows.length) + " مورد از "
                 + section.page.toPersianDigits(section.page.receiptTotalCount)
        canGoBack: section.page.receiptPageIndex > 0
        canGoForward: section.page.receiptHasMore
        onBack: section.previousReceiptPage()
        onForward: section.nextReceiptPage()
    }

    Text {
        objectName: "receiptEmptyText"
        visible: section.page.receiptRows.length === 0
        text: "رسید پرداختی برای بررسی وجود ندارد."
        font.family: Theme.fontFamily
        color: Theme.textMuted
    }

    Text {
        Layout.fillWidth: true
        text: "تأیید رسید، پرداخت را نهایی می‌کند و موجودی رزروشده کالاهای فیزیکی را کسر می‌کند. تصویر رسید از فضای خصوصی محلی برنامه بارگذاری می‌شود و به نشانی عمومی تبدیل نمی‌شود."
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
}
