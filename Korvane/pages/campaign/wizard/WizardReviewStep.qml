import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The wizard's review: the readiness check, the final approval, start or resume, reloading the
// draft, copying and deleting the campaign, and its scheduling. It follows the selected
// campaign's status as the page last loaded it; the approval and start re-check what they need
// because that status may change between two handlers.
ColumnLayout {
    id: review

    required property CampaignPageState page

    property alias scheduleBlock: scheduleBlock

    readonly property string status: page ? page.selectedCampaignStatus() : ""
    readonly property bool selected: page !== null && Number(page.selectedCampaign) > 0
    readonly property bool isDraft: status === "draft"
    readonly property bool ready: page !== null && page.campaignPreflightReady === true
    readonly property var dashboard: page ? page.runtimeDashboard : ({})

    spacing: 10

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    function requestApproval() {
        if (!selected)
            return false
        if (!page.checkReadiness(true))
            return false
        const details = Campaigns.campaignDetails(Number(page.selectedCampaign))
        if (!details || !details.ok || String(details.status) !== "draft" || Number(details.approved) !== 0) {
            _notice("برای تأیید، ابتدا یک پیش\u200Cنویس تأییدنشده انتخاب کنید.", Theme.noticeFailure)
            return false
        }
        const report = page.campaignPreflightSnapshot
        if (!report || !report.ok)
            return false
        if (Number(report.eligible) < 1 || !isFinite(Number(report.eligible))) {
            _notice("کمپین گیرنده واجد شرایط ندارد؛ انتخاب مخاطبان، مقصد و وضعیت اتصال را بررسی کنید.", Theme.noticeFailure)
            return false
        }
        page.approvalRecipientCount = Number(report.eligible)
        page.approvalMessage = String(report.sample_message || "") !== ""
                ? String(report.sample_message) : "نمونه\u200Cای برای نمایش موجود نیست."
        page.openPageDialog("approvalDialog")
        return true
    }

    function requestStart() {
        if (!selected)
            return false
        const counts = Campaigns.campaignQueueStatusCounts(Number(page.selectedCampaign)) || {}
        page.approvedSnapshotCount = Wizard.num(counts.pending) + Wizard.num(counts.retry)
        if (page.approvedSnapshotCount < 1) {
            _notice("در snapshot گیرنده آماده\u200Cای برای ارسال باقی نمانده است.", Theme.noticeFailure)
            return false
        }
        page.openPageDialog("startCampaignDialog")
        return true
    }

    // The copy keeps the audience and settings but no schedule; the page moves to the campaign
    // list with it selected, without loading it into the editor.
    function copyCampaign() {
        const id = Number(Campaigns.cloneCampaign(Number(page.selectedCampaign)))
        if (id > 0) {
            _notice("یک پیش\u200Cنویس جدید با Audience و تنظیمات کمپین ساخته شد.", Theme.successText)
            page.selectedCampaign = id
            page.reloadRequested()
            page.workspaceRequested("campaign")
        } else {
            _notice("کپی کمپین ناموفق بود.", Theme.dangerText)
        }
    }

    Text {
        objectName: "reviewStatusLine"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        text: review.page ? Wizard.reviewStatusText(review.status, review.dashboard,
                                                    review.page.campaignStatusLabel(review.status)) : ""
    }

    Rectangle {
        objectName: "readinessPanel"
        Layout.fillWidth: true
        implicitHeight: readinessColumn.implicitHeight + 20
        radius: Theme.radiusMd
        color: review.ready ? Theme.successLight : Theme.card
        border.color: review.ready ? Theme.success : Theme.border

        ColumnLayout {
            id: readinessColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                AppIcon {
                    iconName: review.ready ? "action_check" : "auth_shield"
                    iconSize: 18
                    iconColor: review.ready ? Theme.success : Theme.warning
                }

                Text {
                    objectName: "readinessTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: review.ready ? Theme.successText : Theme.textColor
                    text: review.ready ? "آمادگی ارسال تأیید شد" : "قبل از تأیید، آمادگی ارسال را بررسی کنید"
                }
            }

            Repeater {
                objectName: "readinessChecks"
                model: review.page ? review.page.campaignPreflightChecks : []

                RowLayout {
                    id: checkRow
                    required property var modelData
                    readonly property bool passed: modelData.ok === true
                    readonly property bool blocking: modelData.blocking === true
                    readonly property color tone: passed ? Theme.successText : (blocking ? Theme.dangerText : Theme.warningText)
                    objectName: "readinessCheck"
                    Layout.fillWidth: true
                    spacing: 6

                    AppIcon {
                        objectName: "readinessCheckIcon"
                        iconName: checkRow.passed ? "action_check" : (checkRow.blocking ? "emoji_error" : "emoji_warn")
                        iconSize: 16
                        iconColor: checkRow.tone
                    }

                    Text {
                        objectName: "readinessCheckText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.WordWrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: checkRow.passed ? Theme.textSecondary : checkRow.tone
                        text: String(checkRow.modelData.label || "") + " • " + String(checkRow.modelData.detail || "")
                    }
                }
            }
        }
    }

    GridLayout {
        id: actionGrid
        Layout.fillWidth: true
        columns: Wizard.columnsFor(width, [[1040, 3], [640, 2]])
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        AppButton {
            objectName: "preflightButton"
            Layout.fillWidth: true
            visible: review.isDraft
            text: "بررسی آمادگی ارسال"
            iconName: "auth_shield"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: review.page.checkReadiness(true)
        }

        AppButton {
            objectName: "approveButton"
            Layout.fillWidth: true
            visible: review.isDraft
            enabled: review.isDraft && review.ready
            text: "تأیید نهایی کمپین"
            iconName: "action_warn"
            onClicked: review.requestApproval()
        }

        AppButton {
            objectName: "startButton"
            Layout.fillWidth: true
            visible: review.status === "approved" || review.status === "paused"
            enabled: Wizard.startEnabled(Campaigns.running, review.status, review.dashboard)
            text: review.status === "paused" ? "ادامه کمپین" : "شروع کمپین"
            iconName: "action_play"
            btnColor: Theme.success
            onClicked: review.requestStart()
        }

        AppButton {
            objectName: "reloadDraftButton"
            Layout.fillWidth: true
            enabled: review.isDraft
            text: "بارگذاری پیش\u200Cنویس"
            iconName: "action_load"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: review.page.campaignOpenRequested(Number(review.page.selectedCampaign))
        }

        AppButton {
            objectName: "copyCampaignButton"
            Layout.fillWidth: true
            enabled: review.selected && !review.isDraft
            text: "ساخت کپی از کمپین"
            iconName: "action_copy"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: review.copyCampaign()
        }

        AppButton {
            objectName: "deleteCampaignButton"
            Layout.fillWidth: true
            enabled: review.page !== null && review.page.canDeleteCampaignRow(review.page.selectedCampaignRow())
            text: "حذف کمپین"
            iconName: "action_delete"
            btnColor: Theme.dangerLight
            labelColor: Theme.dangerText
            onClicked: review.page.openDeleteCampaignDialog(review.page.selectedCampaign)
        }
    }

    WizardScheduleBlock {
        id: scheduleBlock
        objectName: "wizardScheduleBlock"
        Layout.fillWidth: true
        page: review.page
        status: review.status
    }
}
