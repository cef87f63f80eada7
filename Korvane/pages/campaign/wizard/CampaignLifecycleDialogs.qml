import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The confirmations of the steps of a campaign's life that cannot be taken back: discarding
// unsaved editor content, approving (freezing the audience), starting or resuming, permanent
// deletion and the emergency stop. Each works on the page object and reports on its notice line;
// Cancel changes nothing (only the editor question forgets its waiting action).
Item {
    id: holder

    required property CampaignPageState page
    readonly property real dialogRoom: page ? page.width - 30 : 520

    property alias editorReplacementDialog: editorReplacementDialog
    property alias approvalDialog: approvalDialog
    property alias startCampaignDialog: startCampaignDialog
    property alias deleteCampaignDialog: deleteCampaignDialog
    property alias emergencyStopDialog: emergencyStopDialog
    property alias approvalProgressPopup: approvalProgressPopup

    // The approval running on the manager's worker, as its progress reports it.
    property real approvalCampaignId: 0
    property string approvalStage: ""
    property real approvalDone: 0
    property real approvalTotal: 0
    property bool approvalCancelling: false

    visible: false

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    function acceptEditorReplacement() {
        page.editorReplacementContinueRequested()
    }

    function rejectEditorReplacement() {
        page.pendingEditorAction = ""
        page.pendingEditorCampaignId = 0
        page.pendingEditorWizardStep = 0
    }

    // The manager recounts the eligible audience inside its transaction and freezes nothing
    // unless it still equals the count the operator saw. It runs on the manager's worker, so
    // the window keeps drawing; the progress popup shows it and can cancel it.
    function acceptApproval() {
        approvalStage = ""
        approvalDone = 0
        approvalTotal = 0
        approvalCancelling = false
        approvalCampaignId = Number(page.selectedCampaign)
        if (!Campaigns.startApproval(approvalCampaignId, Number(page.approvalRecipientCount))) {
            approvalCampaignId = 0
            _notice("تأیید انجام نشد؛ فهرست واجدان شرایط تغییر کرده یا کمپین گیرنده معتبری ندارد.", Theme.noticeFailure)
            page.reloadRequested()
            return
        }
        approvalProgressPopup.open()
    }

    function cancelApproval() {
        approvalCancelling = true
        Campaigns.cancelApproval()
    }

    function finishApproval(result) {
        approvalCampaignId = 0
        approvalProgressPopup.close()
        if (result.ok)
            _notice("کمپین تأیید و فهرست گیرندگان ثابت شد؛ برای ارسال، پیش\u200Cنمایش صف را تأیید کنید.", Theme.noticeSuccess)
        else if (result.cancelled)
            _notice("تأیید لغو شد؛ چیزی در صف ثبت نشد و کمپین پیش\u200Cنویس ماند.", Theme.warningText)
        else
            _notice("تأیید انجام نشد؛ فهرست واجدان شرایط تغییر کرده یا کمپین گیرنده معتبری ندارد.", Theme.noticeFailure)
        page.reloadRequested()
    }

    function approvalStageText() {
        if (approvalCancelling)
            return "در حال لغو تأیید؛ چیزی از آن ثبت نمی\u200Cشود..."
        if (approvalStage === "preparing")
            return "آماده\u200Cسازی شماره\u200Cهای مخاطبان"
        if (approvalStage === "reading")
            return "بررسی مخاطبان انتخاب\u200Cشده"
        if (approvalStage === "writing")
            return "ثبت گیرندگان در صف ارسال"
        return "در حال شروع تأیید..."
    }

    function approvalCountText() {
        if (approvalTotal <= 0)
            return ""
        return page.faNumber(approvalDone) + " از " + page.faNumber(approvalTotal)
    }

    Connections {
        target: Campaigns
        function onApprovalProgress(campaignId, stage, done, total) {
            if (Number(campaignId) !== holder.approvalCampaignId)
                return
            holder.approvalStage = stage
            holder.approvalDone = Number(done)
            holder.approvalTotal = Number(total)
        }
        function onApprovalFinished(campaignId, result) {
            if (Number(campaignId) === holder.approvalCampaignId)
                holder.finishApproval(result)
        }
    }

    // The start is synchronous and can take a while, so its duration is logged; the live state
    // then arrives through the manager's signals, collapsed by the page's refresh timer.
    function acceptStart() {
        const began = Date.now()
        let ok = false
        if (Number(page.approvedSnapshotCount) > 0)
            ok = Campaigns.startCampaign(Number(page.selectedCampaign), 5000)
        console.info("[Campaign] startCampaign returned; ok=", ok, "duration_ms=", Date.now() - began)
        if (ok)
            _notice("صف ارسال آغاز شد؛ وضعیت زنده بدون بازنشانی صفحه به\u200Cروزرسانی می\u200Cشود.", Theme.noticeSuccess)
        else
            _notice("شروع نشد؛ وضعیت اتصال، snapshot تأییدشده و جزئیات خطا را بررسی کنید.", Theme.noticeFailure)
        page.dataRefreshRequested()
    }

    function deleteText() {
        if (!page)
            return ""
        const index = page.campaignIndex(page.selectedCampaign)
        const row = index >= 0 ? page.campaignRows[index] : null
        return Wizard.deleteCampaignText(row, row ? page.campaignStatusLabel(row.status) : "-")
    }

    function acceptDelete() {
        const result = Campaigns.deleteCampaign(Number(page.selectedCampaign))
        if (result && result.ok) {
            _notice("کمپین به\u200Cصورت دائمی حذف شد.", Theme.successText)
            page.selectedCampaign = 0
            page.activeSection = "campaigns"
        } else {
            _notice(result && result.error ? String(result.error) : "حذف کمپین انجام نشد.", Theme.dangerText)
        }
        page.reloadRequested()
    }

    // The manager stops whatever it runs or holds paused, or nothing; the operator is told to
    // read the report either way, and the change signals refresh the page.
    function acceptEmergencyStop() {
        Campaigns.emergencyStop()
        _notice("توقف اضطراری ثبت شد؛ نتیجه درخواست جاری را در گزارش بررسی کنید.", Theme.dangerText)
    }

    AppDialog {
        id: editorReplacementDialog
        objectName: "editorReplacementDialog"
        modal: true
        dialogIcon: "emoji_warn"
        dialogAccent: Theme.warning
        title: "تغییرات ذخیره\u200Cنشده"
        dialogSubtitle: "ادامه\u200Cدادن بدون ذخیره، تغییرات فعلی را کنار می\u200Cگذارد."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 520)
        onAccepted: holder.acceptEditorReplacement()
        onRejected: holder.rejectEditorReplacement()

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: "اطلاعات کمپین یا پیام نسبت به آخرین نسخهٔ ذخیره\u200Cشده تغییر کرده است. می\u200Cخواهید تغییرات را کنار بگذارید و ادامه دهید؟"
        }
    }

    AppDialog {
        id: approvalDialog
        objectName: "approvalDialog"
        modal: true
        dialogIcon: "emoji_warn"
        dialogAccent: Theme.warning
        title: "بازبینی و تأیید کمپین"
        dialogSubtitle: "تأیید، مخاطبان و متن شخصی\u200Cسازی\u200Cشده را در صف پایدار ثبت می\u200Cکند."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 620)
        onAccepted: holder.acceptApproval()

        ColumnLayout {
            Layout.fillWidth: true
            implicitWidth: 560
            spacing: 10

            Label {
                objectName: "approvalCountText"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.textColor
                text: "تعداد دقیق گیرندگان واجد شرایط در لحظه پیش\u200Cنمایش: "
                      + (holder.page ? holder.page.faNumber(holder.page.approvalRecipientCount) : "")
                      + "\nبا تأیید، همین فهرست و پیام\u200Cهای شخصی\u200Cسازی\u200Cشده ثابت می\u200Cشوند؛ گیرندگان تازه اضافه نخواهند شد."
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: sampleColumn.implicitHeight + 20
                color: Theme.surfaceRaised
                border.color: Theme.border
                radius: Theme.radiusMd

                // The label and the message are paragraphs of their own: a message in a Latin
                // script reads left to right from the left edge (its full stop at its end), not in
                // the label's direction; its alignment follows its own text.
                Column {
                    id: sampleColumn
                    anchors.fill: parent
                    anchors.margins: 10

                    Label {
                        objectName: "approvalSampleLabel"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignLeft
                        color: Theme.textColor
                        text: "نمونه پیام:"
                    }
                    Label {
                        objectName: "approvalSampleText"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        color: Theme.textColor
                        text: holder.page ? holder.page.approvalMessage : ""
                    }
                }
            }
        }
    }

    // Open exactly while the approval runs; it cannot be dismissed, only cancelled (with its button
    // or Escape).
    Popup {
        id: approvalProgressPopup
        objectName: "approvalProgressPopup"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(holder.dialogRoom, 560)
        height: approvalColumn.implicitHeight + 48
        padding: 0

        background: Rectangle {
            radius: Theme.radiusLg
            color: Theme.card
            border.color: Theme.border
        }

        contentItem: Item {
            EscapeCancels { button: approvalCancelButton; open: approvalProgressPopup.visible }

            ColumnLayout {
                id: approvalColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 24
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                    color: Theme.textColor
                    text: "در حال تأیید کمپین"
                }
                Text {
                    objectName: "approvalStageText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    color: Theme.textSecondary
                    text: holder.approvalStageText()
                }
                ProgressBar {
                    objectName: "approvalProgressBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: holder.approvalTotal > 0 ? holder.approvalDone / holder.approvalTotal : 0
                    indeterminate: holder.approvalTotal <= 0
                }
                Text {
                    objectName: "approvalProgressCount"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.primary
                    text: holder.approvalCountText()
                }
                AppButton {
                    id: approvalCancelButton
                    objectName: "approvalCancelButton"
                    Layout.fillWidth: true
                    enabled: !holder.approvalCancelling
                    text: "لغو تأیید"
                    iconName: "action_close"
                    btnColor: Theme.surfaceMuted
                    labelColor: Theme.textColor
                    onClicked: holder.cancelApproval()
                }
            }
        }
    }

    AppDialog {
        id: startCampaignDialog
        objectName: "startCampaignDialog"
        modal: true
        dialogIcon: "emoji_send"
        dialogAccent: Theme.primary
        title: "تأیید شروع ارسال"
        dialogSubtitle: "ارسال فقط از snapshot تأییدشده انجام می\u200Cشود."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 560)
        onAccepted: holder.acceptStart()

        Label {
            objectName: "startCampaignText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: "این کمپین صف ثابتی با " + (holder.page ? holder.page.faNumber(holder.page.approvedSnapshotCount) : "")
                  + " رکورد دارد. شروع ارسال به\u200Cصورت زمان\u200Cبندی\u200Cشده انجام می\u200Cشود و وضعیت مسدودبودن مخاطبان پیش از ارسال دوباره بررسی خواهد شد."
        }
    }

    AppDialog {
        id: deleteCampaignDialog
        objectName: "deleteCampaignDialog"
        modal: true
        dialogIcon: "action_delete"
        dialogAccent: Theme.danger
        title: "حذف دائمی کمپین"
        dialogSubtitle: "این عملیات برای کمپین\u200Cهای در حال اجرا یا زمان\u200Cبندی\u200Cشده مجاز نیست."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 560)
        onAccepted: holder.acceptDelete()

        Label {
            objectName: "deleteCampaignText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            // Kept current from the campaign rows, which a refresh may replace while it is open.
            text: holder.page && holder.page.campaignRows !== undefined ? holder.deleteText() : ""
        }
    }

    AppDialog {
        id: emergencyStopDialog
        objectName: "emergencyStopDialog"
        modal: true
        dialogIcon: "action_stop"
        dialogAccent: Theme.danger
        title: "توقف اضطراری کمپین"
        dialogSubtitle: "این کار ارسال را متوقف می\u200Cکند؛ پاسخ پیامی که در راه است هنوز ثبت می\u200Cشود."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 520)
        onAccepted: holder.acceptEmergencyStop()

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: "آیا مطمئن هستید؟ این عملیات صف را حذف نمی\u200Cکند، اما اجرای کمپین را متوقف می\u200Cکند. اگر پیامی در حال ارسال باشد، پاسخ آن هنوز ثبت می\u200Cشود و اگر پاسخی نرسد، وضعیت آن نامشخص می\u200Cماند و باید در گزارش بررسی شود."
        }
    }
}
