import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The lists of the sales report: the two bar charts, collected, profit, outstanding, best
// sellers and stock alerts.
ColumnLayout {
    id: lists

    required property ShopPageState page
    // Whether the dashboard section is shown; its lists are filled only then.
    required property bool shown
    // The sales report the lists show (the service's answer as it is).
    required property var report

    spacing: 10

    function emptyList(key) {
        return !Array.isArray(report[key]) || report[key].length === 0
    }

    component Heading: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.bold: true
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    component EmptyText: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
    component Small: Text {
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textColor
    }

    Text { text: "روند دریافتی روزانه · ۱۲ روز دارای تراکنش اخیر"; font.family: Theme.fontFamily; font.pixelSize: 13; font.bold: true; color: Theme.textColor }
    Repeater {
        objectName: "dailyRevenueRows"
        model: lists.shown ? lists.page.dailyRevenueDisplayModel : null
        delegate: RowLayout {
            id: dayRow
            required property string day
            required property real amount
            Layout.fillWidth: true
            spacing: 6
            Text { Layout.preferredWidth: 92; text: lists.page.toPersianDigits(dayRow.day); font.family: Theme.fontFamily; font.pixelSize: 9; color: Theme.textMuted }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 13
                radius: 6
                color: Theme.surfaceMuted
                clip: true
                Rectangle {
                    objectName: "dailyRevenueBar"
                    height: parent.height
                    radius: 6
                    width: parent.width * ShopView.barFraction(dayRow.amount, lists.page.dailyRevenueMaximumValue, 0.025)
                    color: Theme.success
                }
            }
            Text { Layout.preferredWidth: 105; text: lists.page.toPersianDigits(dayRow.amount); font.family: Theme.fontFamily; font.pixelSize: 9; color: Theme.textColor }
        }
    }
    EmptyText { objectName: "dailyRevenueEmpty"; visible: lists.emptyList("dailyRevenue"); text: "برای این بازه دریافتی تأییدشده‌ای ثبت نشده است." }

    Text { text: "مقایسه محصولات پرفروش"; font.family: Theme.fontFamily; font.pixelSize: 13; font.bold: true; color: Theme.textColor }
    Repeater {
        model: lists.shown ? lists.page.bestSellersDisplayModel : null
        delegate: RowLayout {
            id: bestRow
            required property string title
            required property real quantity
            Layout.fillWidth: true
            spacing: 7
            Text { Layout.preferredWidth: 150; text: bestRow.title; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.textSecondary; elide: Text.ElideRight }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 15
                radius: 7
                color: Theme.surfaceMuted
                clip: true
                Rectangle {
                    objectName: "bestSellerBar"
                    height: parent.height
                    radius: 7
                    width: parent.width * ShopView.barFraction(bestRow.quantity, lists.page.bestSellerMaximumQuantity, 0.03)
                    color: Theme.primary
                }
            }
            Text { Layout.preferredWidth: 48; text: lists.page.toPersianDigits(bestRow.quantity); font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
        }
    }
    EmptyText { visible: lists.emptyList("bestSellers"); text: "برای مقایسه محصول، هنوز فروش تأییدشده‌ای وجود ندارد." }

    Heading { text: "مبالغ دریافتی تأییدشده پس از کسر بازپرداخت‌های انجام‌شده · تفکیک‌شده بر اساس واحد پول" }
    Repeater {
        model: lists.shown ? lists.page.currencyTotalsDisplayModel : null
        delegate: Rectangle {
            id: totalBox
            required property string currencyCode
            required property real grossCollected
            required property real processedRefunds
            required property real netCollected
            Layout.fillWidth: true
            implicitHeight: 72
            radius: Theme.radiusMd
            color: Theme.surface
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                Text { text: totalBox.currencyCode; font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
                ColumnLayout {
                    Layout.fillWidth: true
                    Small { text: "دریافتی ناخالص: " + lists.page.toPersianDigits(totalBox.grossCollected) }
                    Small { text: "بازپرداخت: " + lists.page.toPersianDigits(totalBox.processedRefunds); color: Theme.textMuted }
                }
                Text { text: "خالص: " + lists.page.toPersianDigits(totalBox.netCollected); font.family: Theme.fontFamily; font.bold: true; color: Theme.successText }
            }
        }
    }
    EmptyText { visible: lists.emptyList("currencyTotals"); text: "در این بازه پرداخت تأییدشده‌ای ثبت نشده است." }

    Heading { text: "برآورد سود ناخالص" }
    Repeater {
        model: lists.shown ? lists.page.grossProfitDisplayModel : null
        delegate: RowLayout {
            id: profitRow
            required property string currencyCode
            required property bool costDataAvailable
            required property real grossProfitValue
            required property real missingCostItemCount
            Layout.fillWidth: true
            Text { text: profitRow.currencyCode; font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
            Small {
                objectName: "grossProfitText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: profitRow.costDataAvailable ? lists.page.toPersianDigits(profitRow.grossProfitValue)
                    : "اطلاعات بهای تمام‌شده برای " + lists.page.toPersianDigits(profitRow.missingCostItemCount) + " قلم ناقص است"
                color: profitRow.costDataAvailable ? Theme.successText : Theme.warningText
            }
        }
    }
    EmptyText { visible: lists.emptyList("grossProfitTotals"); text: "برای این بازه داده کافی جهت محاسبه سود وجود ندارد." }

    Heading { text: "مطالبات سفارش‌های در انتظار پرداخت" }
    Repeater {
        model: lists.shown ? lists.page.outstandingTotalsDisplayModel : null
        delegate: RowLayout {
            id: owedRow
            required property string currencyCode
            required property real orderCount
            required property real amount
            Layout.fillWidth: true
            Text { text: owedRow.currencyCode; font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
            Small { Layout.fillWidth: true; text: lists.page.toPersianDigits(owedRow.orderCount) + " سفارش"; color: Theme.textSecondary }
            Small { text: lists.page.toPersianDigits(owedRow.amount); color: Theme.warningText }
        }
    }
    EmptyText { visible: lists.emptyList("outstandingTotals"); text: "مطالبه پرداخت‌نشده‌ای وجود ندارد." }

    Heading { text: "کالاهای پرفروش در سفارش‌های پرداخت‌شده" }
    Repeater {
        model: lists.shown ? lists.page.bestSellersDisplayModel : null
        delegate: RowLayout {
            id: sellerRow
            required property string title
            required property string sku
            required property real quantity
            required property real salesAmount
            required property string currencyCode
            Layout.fillWidth: true
            Small { Layout.fillWidth: true; text: sellerRow.title + " · " + sellerRow.sku; elide: Text.ElideRight }
            Small { text: lists.page.toPersianDigits(sellerRow.quantity) + " عدد" }
            Small { text: lists.page.toPersianDigits(sellerRow.salesAmount) + " " + sellerRow.currencyCode }
        }
    }
    EmptyText { visible: lists.emptyList("bestSellers"); text: "داده‌ای برای کالاهای پرفروش این بازه وجود ندارد." }

    Heading { text: "هشدار موجودی (حداکثر ۱۲ مورد)" }
    Repeater {
        model: lists.shown ? lists.page.stockAlertsDisplayModel : null
        delegate: RowLayout {
            id: alertRow
            required property string title
            required property string sku
            required property real availableQuantity
            Layout.fillWidth: true
            Small { Layout.fillWidth: true; text: alertRow.title + " · " + alertRow.sku; elide: Text.ElideRight }
            Small {
                text: alertRow.availableQuantity <= 0 ? "ناموجود" : "موجودی آزاد: " + lists.page.toPersianDigits(alertRow.availableQuantity)
                color: alertRow.availableQuantity <= 0 ? Theme.dangerText : Theme.warningText
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: ShopView.text(lists.report.profitNote) !== "" ? ShopView.text(lists.report.profitNote)
                                                                     : "سود در این گزارش محاسبه نمی‌شود."
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }
}
