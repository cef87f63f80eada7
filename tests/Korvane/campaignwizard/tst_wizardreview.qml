import QtQuick
import QtTest
import Korvane

// The review step on the real campaign manager: the readiness check, the approval that freezes
// the queue, the start, scheduling once and recurring, and the confirmations whose Cancel
// leaves everything as it was.
Item {
    id: root
    width: 1100
    height: 900

    TestCase {
        id: testCase
        name: "WizardReview"
        when: windowShown

        property int botId: 0
        property int serial: 0

        Component { id: pageComponent; WizardPage {} }

        function initTestCase() {
            botId = WizardSupport.addReadyBot("Review bot")
            verify(botId > 0)
        }

        function makePage() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page !== null)
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }

        function addReader(campaignId) {
            ++serial
            const contact = Campaigns.addContact("Reader " + serial, "", "u0review" + serial, "all", "")
            verify(contact.ok, JSON.stringify(contact))
            verify(Campaigns.setCampaignContactEnabled(campaignId, contact.id, true).ok)
            return contact.id
        }

        // A draft with readers, its message saved, at the review step.
        function draftAtReview(page, readers) {
            page.campaignTitle = "Review " + (++serial)
            child(page, "wizardBasicsButton").clicked()
            const id = Number(page.selectedCampaign)
            verify(id > 0)
            for (let i = 0; i < readers; ++i)
                addReader(id)
            verify(page.goCampaignWizardStep(3))
            page.campaignBody = "سلام {name}"
            child(page, "wizardSaveMessageButton").clicked()
            compare(page.campaignWizardStep, 4)
            return id
        }

        function approve(page) {
            child(page, "preflightButton").clicked()
            verify(page.campaignPreflightReady, JSON.stringify(page.campaignPreflightChecks))
            child(page, "approveButton").clicked()
            const dialog = page.lifecycleDialogs.approvalDialog
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            // The approval runs on the manager's worker.
            tryVerify(function() { return !Campaigns.approvalRunning && !page.lifecycleDialogs.approvalProgressPopup.visible })
        }

        function test_approvalNeedsAFreshReadinessCheck() {
            const page = makePage()
            draftAtReview(page, 1)
            compare(child(page, "reviewStatusLine").text,
                    "بازبینی نهایی: ابتدا کمپین را تأیید کنید؛ پس از ثبت تأیید، دکمه شروع کمپین فعال می\u200Cشود.")
            verify(child(page, "approveButton").visible)
            verify(!child(page, "approveButton").enabled)
            verify(!child(page, "startButton").visible)
            child(page, "preflightButton").clicked()
            verify(page.campaignPreflightReady)
            verify(child(page, "approveButton").enabled)
            compare(child(page, "readinessTitle").text, "آمادگی ارسال تأیید شد")
            page.refresh()
            verify(!child(page, "approveButton").enabled)
        }

        function test_notReadyCheckColoursTheBlockingItems() {
            const page = makePage()
            page.campaignTitle = "No readers"
            child(page, "wizardBasicsButton").clicked()
            const id = Number(page.selectedCampaign)
            page.activeSection = "create"
            verify(Frames.rendered(page))
            page.campaignWizardStep = 4
            verify(!page.runCampaignPreflight(true))
            verify(!child(page, "approveButton").enabled)
            const checks = child(page, "readinessChecks")
            compare(checks.count, page.campaignPreflightChecks.length)
            let blockingRed = 0
            let red = 0
            for (let i = 0; i < checks.count; ++i) {
                const check = page.campaignPreflightChecks[i]
                const text = findChild(checks.itemAt(i), "readinessCheckText")
                const icon = findChild(checks.itemAt(i), "readinessCheckIcon")
                if (!check.ok && check.blocking) {
                    ++blockingRed
                    compare(icon.iconName, "emoji_error")
                }
                if (Qt.colorEqual(text.color, Theme.dangerText))
                    ++red
            }
            verify(blockingRed > 0)
            compare(red, blockingRed)
        }

        function test_approvalCancelChangesNothing() {
            const page = makePage()
            const id = draftAtReview(page, 2)
            child(page, "preflightButton").clicked()
            child(page, "approveButton").clicked()
            const dialog = page.lifecycleDialogs.approvalDialog
            tryVerify(function() { return dialog.opened })
            compare(page.approvalRecipientCount, 2)
            compare(page.approvalMessage, "سلام Reader " + (serial - 1))
            verify(child(page, "approvalCountText").text.indexOf("پیش\u200Cنمایش: ۲") >= 0)
            const notice = page.notice
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(Campaigns.campaignDetails(id).status, "draft")
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?", [id])), 0)
            compare(page.notice, notice)
        }

        // The sample of the message reads in its own script's direction under the Persian label:
        // a Latin message from the left edge, a Persian one from the right.
        function test_approvalSampleReadsInItsOwnDirection_data() {
            return [
                { tag: "Latin message", body: "Hello {name}, your order update.", start: "Hello", align: Text.AlignLeft },
                { tag: "Persian message", body: "سلام {name}، سفارش شما رسید.", start: "سلام", align: Text.AlignRight }
            ]
        }

        function test_approvalSampleReadsInItsOwnDirection(data) {
            const page = makePage()
            page.campaignTitle = "Sample " + (++serial)
            child(page, "wizardBasicsButton").clicked()
            const id = Number(page.selectedCampaign)
            verify(id > 0)
            addReader(id)
            verify(page.goCampaignWizardStep(3))
            page.campaignBody = data.body
            child(page, "wizardSaveMessageButton").clicked()
            compare(page.campaignWizardStep, 4)
            child(page, "preflightButton").clicked()
            child(page, "approveButton").clicked()
            const dialog = page.lifecycleDialogs.approvalDialog
            tryVerify(function() { return dialog.opened })
            const sample = child(page, "approvalSampleText")
            verify(page.approvalMessage.indexOf(data.start) === 0 && sample.text.indexOf(page.approvalMessage) >= 0,
                   sample.text)
            compare(sample.effectiveHorizontalAlignment, data.align)
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
        }

        function test_approvalRefusedWhenTheAudienceChanged() {
            const page = makePage()
            const id = draftAtReview(page, 1)
            child(page, "preflightButton").clicked()
            child(page, "approveButton").clicked()
            const dialog = page.lifecycleDialogs.approvalDialog
            tryVerify(function() { return dialog.opened })
            addReader(id)
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            tryCompare(page, "notice", "تأیید انجام نشد؛ فهرست واجدان شرایط تغییر کرده یا کمپین گیرنده معتبری ندارد.")
            compare(page.noticeColor, "#dc2626")
            compare(Campaigns.campaignDetails(id).status, "draft")
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?", [id])), 0)
        }

        // The approval runs on the manager's worker: while it runs, a popup shows its stage and
        // how far it got in Persian digits, and its Cancel, pressed (or asked for with Escape),
        // rolls it back whole.
        function test_approvalProgressAndCancel_data() {
            return [{ tag: "Cancel pressed", escape: false }, { tag: "Escape", escape: true }]
        }

        function test_approvalProgressAndCancel(data) {
            const page = makePage()
            const id = draftAtReview(page, 0)
            const prefix = "Bulk" + (++serial) + " "
            verify(WizardSupport.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                                      + "INSERT INTO campaign_contacts(name,phone,chat_id,segment) "
                                      + "SELECT ?||i,'',?||i,'all' FROM n", [prefix, "u0" + prefix.trim().toLowerCase() + "x"]))
            verify(WizardSupport.exec("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source) "
                                      + "SELECT ?,id,1,'bulk_operator' FROM campaign_contacts WHERE name LIKE ?", [id, prefix + "%"]))
            child(page, "preflightButton").clicked()
            verify(page.campaignPreflightReady, JSON.stringify(page.campaignPreflightChecks))
            child(page, "approveButton").clicked()
            const dialog = page.lifecycleDialogs.approvalDialog
            tryVerify(function() { return dialog.opened })
            compare(page.approvalRecipientCount, 300)
            WizardSupport.holdApprovalHalfWay()
            dialog.accept()

            const popup = page.lifecycleDialogs.approvalProgressPopup
            tryVerify(function() { return popup.opened })
            tryVerify(function() { return WizardSupport.approvalHeld() })
            verify(Campaigns.approvalRunning)
            const bar = findChild(popup.contentItem, "approvalProgressBar")
            const count = findChild(popup.contentItem, "approvalProgressCount")
            const stage = findChild(popup.contentItem, "approvalStageText")
            const cancel = findChild(popup.contentItem, "approvalCancelButton")
            verify(bar && count && stage && cancel)
            tryCompare(stage, "text", "ثبت گیرندگان در صف ارسال")
            verify(bar.visible && !bar.indeterminate && bar.value > 0 && bar.value < 1, String(bar.value))
            verify(/^[۰-۹]+ از ۳۰۰$/.test(count.text), count.text)
            verify(Frames.rendered(popup.contentItem, 1))
            verify(cancel.visible && cancel.enabled)
            if (data.escape) {
                keyClick(Qt.Key_Escape)
                verify(popup.opened, "Escape hid the popup over the running approval")
            } else {
                mouseClick(cancel)
            }
            verify(!cancel.enabled)
            compare(stage.text, "در حال لغو تأیید؛ چیزی از آن ثبت نمی\u200Cشود...")
            WizardSupport.releaseApproval()
            tryVerify(function() { return !popup.visible })
            verify(!Campaigns.approvalRunning)
            compare(page.notice, "تأیید لغو شد؛ چیزی در صف ثبت نشد و کمپین پیش\u200Cنویس ماند.")
            compare(Campaigns.campaignDetails(id).status, "draft")
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?", [id])), 0)
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND action='campaign_approved'", [id])), 0)

            // Approved again without a cancel, the popup closes on its own with the rows written.
            approve(page)
            compare(page.notice, "کمپین تأیید و فهرست گیرندگان ثابت شد؛ برای ارسال، پیش\u200Cنمایش صف را تأیید کنید.")
            compare(Number(Campaigns.campaignQueueStatusCounts(id).pending), 300)
        }

        function test_approvalScheduleAndCancel() {
            const page = makePage()
            const id = draftAtReview(page, 3)
            approve(page)
            compare(page.notice, "کمپین تأیید و فهرست گیرندگان ثابت شد؛ برای ارسال، پیش\u200Cنمایش صف را تأیید کنید.")
            compare(Campaigns.campaignDetails(id).status, "approved")
            compare(Number(Campaigns.campaignQueueStatusCounts(id).pending), 3)
            compare(page.selectedCampaignStatus(), "approved")
            compare(child(page, "reviewStatusLine").text,
                    "کمپین آماده اجراست؛ می\u200Cتوانید ارسال را همین حالا شروع کنید یا برای آن زمان\u200Cبندی ثبت کنید.")
            verify(!child(page, "approveButton").visible)
            verify(child(page, "startButton").visible)
            verify(child(page, "copyCampaignButton").enabled)
            verify(!child(page, "reloadDraftButton").enabled)

            const field = child(page, "campaignScheduleDateTime")
            const button = child(page, "scheduleButton")
            verify(!button.enabled)
            field.text = "۱۴۰۵/۹/۲ 25:00"
            button.clicked()
            compare(page.notice, "تاریخ و ساعت شمسی معتبر نیست؛ نمونه: ۱۴۰۵/۰۹/۰۲ ۱۰:۰۰")
            compare(Campaigns.campaignDetails(id).status, "approved")

            field.text = "۱۴۰۵/۰۹/۰۲ ۱۰:۰۰"
            button.clicked()
            compare(page.notice, "زمان\u200Cبندی کمپین ثبت شد.")
            const details = Campaigns.campaignDetails(id)
            compare(details.status, "scheduled")
            compare(details.scheduled_at, page.jalaliDateTimeToIso("1405/09/02 10:00"))
            compare(page.selectedCampaignStatus(), "scheduled")
            verify(!child(page, "scheduleButton").enabled)
            verify(child(page, "cancelScheduleButton").enabled)
            verify(!child(page, "startButton").visible)

            child(page, "cancelScheduleButton").clicked()
            compare(page.notice, "زمان\u200Cبندی لغو شد؛ کمپین تأییدشده باقی ماند.")
            compare(Campaigns.campaignDetails(id).status, "approved")
            compare(Number(Campaigns.campaignQueueStatusCounts(id).pending), 3)
        }

        function test_recurringSchedule_data() {
            return [
                { tag: "weekly without a day", kind: 2, days: [], end: "", notice: "برای تکرار هفتگی حداقل یک روز را انتخاب کنید.", status: "approved" },
                { tag: "malformed end", kind: 1, days: [], end: "1405/13/01", notice: "تاریخ پایان تکرار معتبر نیست؛ نمونه: ۱۴۰۵/۱۲/۲۹", status: "approved" },
                { tag: "weekly", kind: 2, days: [5, 1], end: "۱۴۰۵/۱۲/۲۹", notice: "زمان\u200Cبندی کمپین ثبت شد.", status: "scheduled", type: "weekly", stored: "1,5" },
                { tag: "daily keeps toggled days", kind: 1, days: [3], end: "", notice: "زمان\u200Cبندی کمپین ثبت شد.", status: "scheduled", type: "daily", stored: "3" },
                { tag: "end before the start", kind: 3, days: [], end: "1405/01/01", notice: "زمان\u200Cبندی انجام نشد؛ وضعیت تأیید، ایمنی و تاریخ را بررسی کنید.", status: "approved" }
            ]
        }

        function test_recurringSchedule(data) {
            const page = makePage()
            const id = draftAtReview(page, 1)
            approve(page)
            const box = child(page, "recurrenceTypeBox")
            box.currentIndex = data.kind
            for (let i = 0; i < data.days.length; ++i)
                child(page, "weekday" + data.days[i]).clicked()
            child(page, "recurrenceEndDate").text = data.end
            child(page, "campaignScheduleDateTime").text = "1405/09/02T10:00"
            child(page, "scheduleButton").clicked()
            compare(page.notice, data.notice)
            const details = Campaigns.campaignDetails(id)
            compare(details.status, data.status)
            if (data.type) {
                compare(String(WizardSupport.scalar("SELECT recurrence_type FROM campaigns WHERE id=?", [id])), data.type)
                compare(String(WizardSupport.scalar("SELECT recurrence_days FROM campaigns WHERE id=?", [id])), data.stored)
                verify(Campaigns.cancelScheduledCampaign(id))
            }
        }

        function test_startDialog() {
            const page = makePage()
            const id = draftAtReview(page, 2)
            approve(page)
            const start = child(page, "startButton")
            compare(start.text, "شروع کمپین")
            verify(start.enabled)
            start.clicked()
            const dialog = page.lifecycleDialogs.startCampaignDialog
            tryVerify(function() { return dialog.opened })
            compare(dialog.dialogSubtitle, "ارسال فقط از snapshot تأییدشده انجام می\u200Cشود.")
            compare(page.approvedSnapshotCount, 2)
            verify(child(page, "startCampaignText").text.indexOf("صف ثابتی با ۲ رکورد") >= 0)
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(Campaigns.campaignDetails(id).status, "approved")
            verify(!Campaigns.running)

            // Accepted with nothing to send, the manager is not asked.
            page.approvedSnapshotCount = 0
            page.lifecycleDialogs.acceptStart()
            compare(page.notice, "شروع نشد؛ وضعیت اتصال، snapshot تأییدشده و جزئیات خطا را بررسی کنید.")
            compare(Campaigns.campaignDetails(id).status, "approved")
        }

        // An approved campaign whose frozen list holds no row left to send: the start says so
        // and opens no dialog, whatever became of the rows.
        function test_startWithNothingLeft_data() {
            return [
                { tag: "every row sent", status: "sent" },
                { tag: "every row failed", status: "failed" },
                { tag: "every row uncertain", status: "uncertain" }
            ]
        }

        function test_startWithNothingLeft(data) {
            const page = makePage()
            const id = draftAtReview(page, 2)
            approve(page)
            verify(WizardSupport.exec("UPDATE campaign_queue SET status=? WHERE campaign_id=?", [data.status, id]))
            page.runtimeDashboard = { queue: { uncertain: 0 } }
            const start = child(page, "startButton")
            verify(start.enabled)
            start.clicked()
            compare(page.approvedSnapshotCount, 0)
            compare(page.notice, "در snapshot گیرنده آماده\u200Cای برای ارسال باقی نمانده است.")
            verify(Qt.colorEqual(page.noticeColor, "#DC2626"))
            verify(!page.lifecycleDialogs.startCampaignDialog.visible)
            compare(Campaigns.campaignDetails(id).status, "approved")
        }

        function test_startEnabling_data() {
            return [
                { tag: "no dashboard yet", dashboard: {}, enabled: true },
                { tag: "settled", dashboard: { queue: { uncertain: 0 } }, enabled: true },
                { tag: "an uncertain row", dashboard: { queue: { uncertain: 1 } }, enabled: false,
                  line: "نتیجه نامشخص وجود دارد؛ ابتدا از گزارش ارسال وضعیت این موارد را تعیین کنید." },
                { tag: "failed dashboard", dashboard: { ok: false, queue: {} }, enabled: false }
            ]
        }

        function test_startEnabling(data) {
            const page = makePage()
            draftAtReview(page, 1)
            approve(page)
            page.runtimeDashboard = data.dashboard
            compare(child(page, "startButton").enabled, data.enabled)
            if (data.line)
                compare(child(page, "reviewStatusLine").text, data.line)
            else
                verify(child(page, "reviewStatusLine").text.indexOf("کمپین آماده اجراست") === 0)
        }

        function test_copyOfAnApprovedCampaign() {
            const page = makePage()
            const id = draftAtReview(page, 1)
            approve(page)
            child(page, "copyCampaignButton").clicked()
            const copy = Number(page.selectedCampaign)
            verify(copy > id)
            compare(page.activeSection, "campaigns")
            compare(page.notice, "یک پیش\u200Cنویس جدید با Audience و تنظیمات کمپین ساخته شد.")
            compare(Campaigns.campaignDetails(copy).status, "draft")
        }

        function test_deleteConfirmation() {
            const page = makePage()
            const id = draftAtReview(page, 1)
            const button = child(page, "deleteCampaignButton")
            verify(button.enabled)
            button.clicked()
            const dialog = page.lifecycleDialogs.deleteCampaignDialog
            tryVerify(function() { return dialog.opened })
            verify(child(page, "deleteCampaignText").text.indexOf("» با وضعیت «پیش\u200Cنویس» به\u200Cصورت دائمی حذف می\u200Cشود.") > 0)
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(Campaigns.campaignDetails(id).status, "draft")
            compare(Number(page.selectedCampaign), id)

            page.selectedCampaign = 999999
            verify(child(page, "deleteCampaignText").text.indexOf("کمپین «کمپین انتخاب\u200Cشده» با وضعیت «-»") === 0)
            page.selectedCampaign = id
            button.clicked()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, "کمپین به\u200Cصورت دائمی حذف شد.")
            compare(Number(page.selectedCampaign), 0)
            compare(page.activeSection, "campaigns")
            compare(Campaigns.campaignDetails(id).ok, false)
        }

        function test_editorReplacementCancelKeepsTheEditor() {
            const page = makePage()
            page.campaignTitle = "Unsaved"
            page.pendingEditorAction = "open"
            page.pendingEditorCampaignId = 7
            page.pendingEditorWizardStep = 0
            const dialog = page.lifecycleDialogs.editorReplacementDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(page.pendingEditorAction, "")
            compare(page.pendingEditorCampaignId, 0)
            compare(page.campaignTitle, "Unsaved")
            compare(page.continuedEditorActions, 0)
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.continuedEditorActions, 1)
        }

        function test_emergencyStopWithNothingRunning() {
            const page = makePage()
            const dialog = page.lifecycleDialogs.emergencyStopDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, "")
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, "توقف اضطراری ثبت شد؛ نتیجه درخواست جاری را در گزارش بررسی کنید.")
            compare(page.noticeColor, Theme.dangerText)
            verify(!Campaigns.running)
        }
    }
}
