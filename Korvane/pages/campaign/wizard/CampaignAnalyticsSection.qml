import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Campaigns created in an optional Jalali date range with their delivery counts and success
// rate, and the entry to the CSV export of the same range. The rows and the two date texts are
// the page's; its reloads and the export chooser read the texts.
Rectangle {
    id: analyticsSection

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    readonly property bool active: page !== null && page.activeSection === "analytics"
    readonly property var rows: page ? page.campaignAnalyticsRows : []

    objectName: "analyticsSection"
    visible: active
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? column.implicitHeight + 28 : 0
    implicitHeight: visible ? column.implicitHeight + 28 : 0
    radius: Theme.radiusLg
    color: Theme.surface
    border.color: Theme.border

    function reload() {
        if (page.refreshAnalytics()) {
            page.notice = "گزارش تحلیلی به\u200Cروزرسانی شد؛ تعداد کمپین\u200Cها: " + page.faNumber(page.campaignAnalyticsRows.length)
            page.noticeColor = Theme.noticeInfo
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        SectionHeaderBand {
            iconName: "emoji_chart"
            title: "تحلیل و مقایسه عملکرد کمپین\u200Cها"
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            text: "بازه بر اساس تاریخ ایجاد کمپین فیلتر می\u200Cشود. نرخ موفقیت برابر است با ارسال موفق تقسیم بر مجموع ارسال\u200Cهای موفق و ناموفق؛ پیام\u200Cهای در انتظار، لغوشده و نامشخص در مخرج محاسبه نمی\u200Cشوند."
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            WizardLabel {
                Layout.fillWidth: false
                font.bold: false
                text: "از تاریخ (اختیاری)"
            }

            AppTextField {
                id: analyticsFrom
                objectName: "analyticsFrom"
                Layout.fillWidth: true
                placeholderText: "۱۴۰۵/۰۹/۰۲"
                inputMethodHints: Qt.ImhNoPredictiveText
                text: analyticsSection.page ? analyticsSection.page.analyticsFrom : ""
                onTextEdited: analyticsSection.page.analyticsFrom = text
            }

            WizardLabel {
                Layout.fillWidth: false
                font.bold: false
                text: "تا تاریخ (اختیاری)"
            }

            AppTextField {
                id: analyticsTo
                objectName: "analyticsTo"
                Layout.fillWidth: true
                placeholderText: "۱۴۰۵/۰۹/۰۲"
                inputMethodHints: Qt.ImhNoPredictiveText
                text: analyticsSection.page ? analyticsSection.page.analyticsTo : ""
                onTextEdited: analyticsSection.page.analyticsTo = text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                objectName: "analyticsRefreshButton"
                Layout.fillWidth: true
                text: "تحلیل / بروزرسانی"
                iconName: "action_refresh"
                onClicked: analyticsSection.reload()
            }

            AppButton {
                objectName: "analyticsExportButton"
                Layout.fillWidth: true
                text: "خروجی CSV گزارش\u200Cها"
                iconName: "action_export"
                btnColor: Theme.surfaceMuted
                onClicked: analyticsSection.page.openPageDialog("campaignReportsExportDialog")
            }
        }

        Repeater {
            objectName: "analyticsCards"
            model: analyticsSection.active ? analyticsSection.rows : []

            Rectangle {
                id: card
                required property var modelData
                readonly property real sent: Wizard.num(modelData.sent)
                readonly property real failed: Wizard.num(modelData.failed)
                readonly property CampaignPageState page: analyticsSection.page
                objectName: "analyticsCard"
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + 18
                radius: 8
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 9
                    spacing: 3

                    Text {
                        objectName: "analyticsTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: card.page.campaignStatusColor(card.modelData.status)
                        text: String(card.modelData.title || "") + "  |  " + card.page.campaignStatusLabel(card.modelData.status)
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        text: "تاریخ ایجاد: " + card.page.jalaliDateForDisplay(card.modelData.created_at)
                    }

                    Text {
                        objectName: "analyticsCounts"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        text: "کل: " + card.page.faNumber(Wizard.num(card.modelData.total))
                              + " | موفق: " + card.page.faNumber(card.sent)
                              + " | ناموفق: " + card.page.faNumber(card.failed)
                              + " | نرخ موفقیت: " + Wizard.rateText(card.modelData.success_rate) + "%"
                    }

                    SuccessBar {
                        objectName: "analyticsSuccessBar"
                        Layout.fillWidth: true
                        visible: card.sent + card.failed > 0
                        rate: Wizard.num(card.modelData.success_rate)
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        text: "در انتظار: " + card.page.faNumber(Wizard.num(card.modelData.pending))
                              + " | لغو ارسال با توقف: " + card.page.faNumber(Wizard.num(card.modelData.cancelled))
                              + " | ردشده: " + card.page.faNumber(Wizard.num(card.modelData.skipped))
                              + " | لغو اشتراک: " + card.page.faNumber(Wizard.num(card.modelData.unsubscribed))
                              + " | مخاطب لغو اشتراک: " + card.page.faNumber(Wizard.num(card.modelData.unsubscribed_contacts))
                              + " | نامشخص: " + card.page.faNumber(Wizard.num(card.modelData.uncertain))
                              + " | دارای خطا: " + card.page.faNumber(Wizard.num(card.modelData.error_count))
                    }
                }
            }
        }

        Text {
            objectName: "analyticsEmptyText"
            Layout.fillWidth: true
            visible: !analyticsSection.rows || analyticsSection.rows.length === 0
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            text: "برای این بازه کمپینی یافت نشد؛ تاریخ\u200Cها را خالی بگذارید تا همه کمپین\u200Cها نمایش داده شوند."
        }
    }
}
