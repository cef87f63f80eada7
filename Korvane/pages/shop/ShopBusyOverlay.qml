import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Dims the page and swallows clicks while a refresh, a dashboard load or a section
// preparation runs.
Rectangle {
    id: overlay

    required property ShopPageState page

    objectName: "shopBusyOverlay"
    color: Theme.busyScrim
    z: 100

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(340, overlay.width - 40)
        height: 118
        radius: Theme.radiusLg
        color: Theme.card
        border.color: Theme.border

        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingLg
            spacing: Theme.spacingMd

            BusyIndicator {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                running: overlay.visible
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "shopBusyTitle"
                    Layout.fillWidth: true
                    text: overlay.page.dashboardLoading ? "در حال بارگذاری گزارش فروشگاه..."
                        : overlay.page.refreshInProgress ? "در حال آماده‌سازی فروشگاه..."
                        : "در حال آماده‌سازی این بخش..."
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: overlay.page.dashboardLoading ? "آمار فروش و موجودی در حال دریافت است."
                        : overlay.page.refreshInProgress ? "اطلاعات بخش‌ها به‌صورت مرحله‌ای بارگذاری می‌شود."
                        : "محتوای بخش انتخاب‌شده در حال آماده‌سازی است."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
