import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "../CampaignFormat.js" as CampaignFormat
import "CampaignWizard.js" as Wizard

// The selected campaign's one-line delivery report, the delivery figures of each sending
// connection, and its failed and uncertain deliveries with the operator's two decisions.
Rectangle {
    id: reportsSection

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    readonly property bool active: page !== null && page.activeSection === "reports"
    readonly property bool selected: page !== null && Number(page.selectedCampaign) > 0
    readonly property var issues: page ? page.campaignIssueRows : []

    objectName: "reportsSection"
    visible: active
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? column.implicitHeight + 28 : 0
    implicitHeight: visible ? column.implicitHeight + 28 : 0
    radius: Theme.radiusLg
    color: Theme.surface
    border.color: Theme.border

    function showReport() {
        if (!selected)
            return
        page.notice = Wizard.reportNotice(Campaigns.report(Number(page.selectedCampaign)))
        page.noticeColor = Theme.noticeInfo
    }

    function pickIssue(issue, resolution) {
        page.selectedIssue = issue
        page.issueResolution = resolution
        page.openPageDialog("issueResolutionDialog")
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        SectionHeaderBand {
            iconName: "tab_warnings"
            title: "گزارش و رسیدگی"
        }

        AppButton {
            objectName: "showReportButton"
            Layout.fillWidth: true
            text: "نمایش گزارش"
            iconName: "emoji_chart"
            onClicked: reportsSection.showReport()
        }

        AppButton {
            objectName: "accountAnalyticsButton"
            Layout.fillWidth: true
            text: "بروزرسانی عملکرد اتصالات"
            iconName: "campaign_analytics"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            enabled: reportsSection.selected
            onClicked: reportsSection.page.reloadAccountAnalytics()
        }

        Repeater {
            model: reportsSection.active ? reportsSection.page.campaignAccountAnalyticsRows : []

            Rectangle {
                id: accountCard
                required property var modelData
                readonly property CampaignPageState page: reportsSection.page
                readonly property bool troubled: Wizard.num(modelData.failed) > 0 || Wizard.num(modelData.uncertain) > 0
                objectName: "accountAnalyticsCard"
                Layout.fillWidth: true
                implicitHeight: accountColumn.implicitHeight + 18
                radius: 8
                color: Theme.card
                border.color: Theme.border

                ColumnLayout {
                    id: accountColumn
                    anchors.fill: parent
                    anchors.margins: 9
                    spacing: 4

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        text: (String(accountCard.modelData.name || "") !== "" ? String(accountCard.modelData.name) : "اتصال بدون نام")
                              + "  •  " + CampaignFormat.providerLabel(accountCard.modelData.provider_type)
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                        text: "صف: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.queue_total))
                              + " | موفق: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.sent))
                              + " | ناموفق: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.failed))
                              + " | نامشخص: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.uncertain))
                              + " | در انتظار: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.pending))
                    }

                    Text {
                        objectName: "accountRateText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        color: accountCard.troubled ? Theme.warningText : Theme.successText
                        text: "تلاش\u200Cها: " + accountCard.page.faNumber(Wizard.num(accountCard.modelData.attempts))
                              + " | نرخ موفقیت قطعی: " + Wizard.rateText(accountCard.modelData.success_rate) + "%"
                    }
                }
            }
        }

        AppButton {
            objectName: "issuesButton"
            Layout.fillWidth: true
            text: "نمایش جزئیات خطاها و درخواست\u200Cهای نامشخص"
            iconName: "action_warn"
            btnColor: Theme.warning
            enabled: reportsSection.selected
            onClicked: reportsSection.page.reloadIssues()
        }

        Repeater {
            model: reportsSection.active ? reportsSection.issues : []

            Rectangle {
                id: issueCard
                required property var modelData
                readonly property CampaignPageState page: reportsSection.page
                readonly property string status: String(modelData.status || "")
                objectName: "issueCard"
                Layout.fillWidth: true
                implicitHeight: issueColumn.implicitHeight + 16
                radius: 6
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: issueColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 6

                    Text {
                        objectName: "issueText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        color: Theme.textColor
                        text: "صف: " + issueCard.page.faNumber(Wizard.num(issueCard.modelData.queue_id))
                              + " | مخاطب: " + String(issueCard.modelData.name || "")
                              + " | وضعیت: " + issueCard.status
                              + " | تلاش: " + issueCard.page.faNumber(Wizard.num(issueCard.modelData.attempts))
                              + "\n" + (String(issueCard.modelData.error || "") !== ""
                                 ? Wizard.isolatedError(issueCard.modelData.error) : "جزئیات خطا ثبت نشده است")
                    }
                    // The recorded error is the service's own words; this says it in Persian.
                    Text {
                        objectName: "issueReason"
                        Layout.fillWidth: true
                        visible: text !== ""
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        color: Theme.textSecondary
                        text: Wizard.issueReason(issueCard.modelData.error)
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: issueCard.status === "failed" || issueCard.status === "uncertain"
                        spacing: Theme.spacingSm

                        AppButton {
                            objectName: "issueDeliveredButton"
                            Layout.fillWidth: true
                            text: "تأیید تحویل در سوابق روبیکا"
                            iconName: "emoji_success"
                            btnColor: Theme.success
                            onClicked: reportsSection.pickIssue(issueCard.modelData, "delivered")
                        }

                        AppButton {
                            objectName: "issueNotDeliveredButton"
                            Layout.fillWidth: true
                            text: "تأیید عدم تحویل و اجازه ارسال مجدد"
                            iconName: "action_warn"
                            btnColor: Theme.warning
                            onClicked: reportsSection.pickIssue(issueCard.modelData, "confirm_not_delivered")
                        }
                    }
                }
            }
        }

        Text {
            objectName: "issuesEmptyText"
            Layout.fillWidth: true
            visible: !reportsSection.issues || reportsSection.issues.length === 0
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            text: "برای کمپین انتخاب\u200Cشده خطای ثبت\u200Cشده یا درخواست نامشخصی وجود ندارد؛ برای بارگذاری جزئیات، دکمه بالا را بزنید."
        }

        Text {
            objectName: "reportsNoticeEcho"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            color: reportsSection.page ? reportsSection.page.noticeColor : Theme.textColor
            text: reportsSection.page ? reportsSection.page.notice : ""
        }
    }
}
