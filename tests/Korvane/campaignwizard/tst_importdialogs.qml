import QtQuick
import QtTest
import Korvane
import "../../../Korvane/pages/campaign/wizard/CampaignWizard.js" as Wizard

// The phone-number, managed-group, group-editor and policy dialogs on the real campaign manager
// and account registry: the checks that end a chooser before any call, the registry's refusals
// and what they leave of the page's import state; and the calendar and queue-monitor hosts.
Item {
    id: root
    width: 1100
    height: 900

    TestCase {
        id: testCase
        name: "ImportDialogs"
        when: windowShown

        property int personalId: 0

        Component { id: pageComponent; WizardPage {} }

        function initTestCase() {
            personalId = WizardSupport.addReadyPersonal("Phone book")
            verify(personalId > 0)
        }

        function makePage(properties) {
            const page = createTemporaryObject(pageComponent, root, properties || {})
            verify(page !== null)
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }

        function test_phoneFileChecks_data() {
            return [
                { tag: "no account", account: 0, url: "file:///tmp/book.vcf", busy: false,
                  notice: "ابتدا یک حساب شخصی روبیکا را انتخاب کنید." },
                { tag: "no path", account: 1, url: "", busy: false, notice: "مسیر فایل مخاطبین قابل تشخیص نیست." },
                { tag: "an import runs", account: 1, url: "file:///tmp/book.vcf", busy: true,
                  notice: "یک عملیات بارگذاری مخاطبین در حال اجراست؛ ابتدا منتظر پایان آن بمانید." }
            ]
        }

        function test_phoneFileChecks(data) {
            const page = makePage()
            page.selectedAudienceAccountId = data.account ? personalId : 0
            page.groupPhoneImportBusy = data.busy
            verify(!page.phoneDialogs.acceptPhoneContactsFile(data.url))
            compare(page.notice, data.notice)
            compare(page.pendingPhoneImportPath, "")
            compare(page.pendingPhoneImportAccountId, 0)
            compare(page.phoneContactsImportBusy, false)
            compare(page.progressResets, 0)
        }

        // The registry refuses a file it cannot read; the chooser forgets the pending import
        // and its own notice is the one that stays.
        function test_phoneFileRefusedByTheRegistry() {
            const page = makePage()
            page.selectedAudienceAccountId = personalId
            page.audienceSegment = "   "
            const missing = WizardSupport.pathOf("missing.vcf")
            verify(!page.phoneDialogs.acceptPhoneContactsFile("file://" + missing))
            compare(page.notice, "شروع همگام\u200Cسازی برای پیش\u200Cنمایش مخاطبین ناموفق بود.")
            compare(page.noticeColor, Theme.dangerText)
            compare(page.pendingPhoneImportSegment, "phone-rubika")
            compare(page.pendingPhoneImportPath, "")
            compare(page.pendingPhoneImportAccountId, 0)
            verify(!page.phoneContactsImportBusy)
            verify(!page.phoneContactsCanCancel)
        }

        function test_previewDialog() {
            const page = makePage()
            page.personalAccountRows = [{ id: personalId, name: "" }]
            page.pendingPhoneImportAccountId = personalId
            page.pendingPhoneImportPath = WizardSupport.writeFile("book.vcf", "BEGIN:VCARD\nTEL:+989121112233\nEND:VCARD\n")
            page.phoneImportPreview = { ok: true, total: 12, matched: 7, duplicates: 1, unmatched: 3, invalid: 1 }
            const dialog = page.phoneDialogs.phoneImportPreviewDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            compare(child(page, "previewAccountLine").text, "حساب مبنا: حساب شخصی • نتیجه تطبیق را پیش از ثبت بررسی کنید.")
            const tiles = child(page, "previewTiles")
            compare(tiles.count, 6)
            const shown = []
            for (let i = 0; i < tiles.count; ++i)
                shown.push(findChild(tiles.itemAt(i), "previewTileValue").text)
            compare(shown, ["۱۲", "۷", "۱", "۳", "۱", "۰"])
            page.personalAccountRows = []
            compare(child(page, "previewAccountLine").text, "حساب مبنا: حساب انتخاب\u200Cشده • نتیجه تطبیق را پیش از ثبت بررسی کنید.")

            // Cancel while an import runs keeps the pending values; otherwise they are forgotten.
            page.phoneContactsImportBusy = true
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(page.pendingPhoneImportAccountId, personalId)
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, "یک درون\u200Cریزی مخاطب در حال اجراست؛ تا پایان آن صبر کنید.")
            page.phoneContactsImportBusy = false
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(page.pendingPhoneImportPath, "")
            compare(page.pendingPhoneImportAccountId, 0)
        }

        // The notice that the contact book is fetched first has said its part once the preview
        // is shown: it is gone while the preview stands and after Escape or Cancel; another
        // notice is left as it is.
        function test_waitingNoticeGoesWithThePreview_data() {
            return [
                { tag: "Escape on the preview", waiting: true, how: "escape" },
                { tag: "Cancel on the preview", waiting: true, how: "cancel" },
                { tag: "another notice", waiting: false, how: "escape" }
            ]
        }
        function test_waitingNoticeGoesWithThePreview(data) {
            const page = makePage()
            page.personalAccountRows = [{ id: personalId, name: "Phone book" }]
            page.pendingPhoneImportAccountId = personalId
            page.pendingPhoneImportPath = WizardSupport.writeFile("waiting.vcf", "BEGIN:VCARD\nTEL:+989121112233\nEND:VCARD\n")
            page.phoneImportPreview = { ok: true, total: 1, matched: 1 }
            const other = "مخاطب برای کمپین انتخاب شد."
            const dialogs = page.phoneDialogs
            page.notice = data.waiting ? dialogs.waitingForPreviewNotice : other
            verify(dialogs.waitingForPreviewNotice.indexOf("ابتدا دفترچه مخاطبین روبیکا دریافت") === 0)
            const dialog = dialogs.phoneImportPreviewDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            compare(page.notice, data.waiting ? "" : other)
            if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, data.waiting ? "" : other)
            compare(page.pendingPhoneImportAccountId, 0)
        }

        function test_previewYesDecidesTheCampaignNow() {
            const page = makePage()
            const approved = Number(Campaigns.createCampaign("Locked for phones", "", "all", ""))
            page.refreshCampaignRows()
            page.selectedCampaign = approved
            page.campaignRows = page.campaignRows.map(function(row) {
                if (Number(row.id) === approved)
                    row.status = "approved"
                return row
            })
            page.pendingPhoneImportAccountId = personalId
            page.pendingPhoneImportPath = WizardSupport.pathOf("gone.vcf")
            // The registry cannot start on a file that is gone: everything pending is forgotten.
            verify(!page.phoneDialogs.acceptPreview())
            compare(page.notice, "شروع بررسی مخاطبین تلفن ناموفق بود.")
            verify(!page.phoneContactsImportBusy)
            compare(page.pendingPhoneImportCampaignLocked, false)
            compare(page.pendingPhoneImportAccountId, 0)
        }

        function test_groupPhoneChecks_data() {
            return [
                { tag: "no group, valid file and account", group: 0, url: "file:///tmp/a.vcf", account: 1,
                  notice: "ابتدا یک گروه را انتخاب کنید." },
                { tag: "no path before no account", group: 5, url: "", account: 0,
                  notice: "مسیر فایل انتخاب\u200Cشده قابل تشخیص نیست." },
                { tag: "no account", group: 5, url: "file:///tmp/a.vcf", account: 0,
                  notice: "ابتدا یک حساب شخصی روبیکا را انتخاب کنید." },
                { tag: "refused by the registry", group: 999999, url: "file:///no/such/a.vcf", account: 1,
                  notice: "شروع تطبیق مخاطبین گروه ناموفق بود.", started: true },
                { tag: "account not signed in", group: 999999, url: "file:///no/such/a.vcf", account: 2,
                  notice: "تطبیق شماره\u200Cها به یک حساب شخصی متصل نیاز دارد؛ حساب «بی\u200Cاتصال» به روبیکا وارد نشده است."
                          + " در صفحه حساب\u200Cها آن را متصل کنید و دوباره تلاش کنید.", started: true }
            ]
        }

        function test_groupPhoneChecks(data) {
            const page = makePage()
            page.selectedContactGroupId = data.group
            let offline = 0
            if (data.account === 2) {
                offline = Accounts.saveUserAccount("بی\u200Cاتصال", "+989121237700").id
                verify(offline > 0)
                page.audienceSources.refreshSources()
            }
            page.selectedAudienceAccountId = data.account === 2 ? offline : data.account ? personalId : 0
            verify(!page.phoneDialogs.acceptGroupPhoneFile(data.url))
            compare(page.notice, data.notice)
            compare(page.noticeColor, Theme.dangerText)
            verify(!page.groupPhoneImportBusy)
            compare(page.popupSyncs, data.started ? 1 : 0)
            if (offline > 0)
                verify(Accounts.deleteAccount(offline))
        }

        function test_managedGroupWithoutGroups() {
            const page = makePage({ activeSection: "audience" })
            page.managedGroupRows = []
            const dialog = page.managedGroupDialog
            compare(dialog.managedGroupCombo.currentIndex, -1)
            verify(!dialog.managedGroupCombo.enabled)
            compare(dialog.managedGroupSegment.text, "managed-group")
            const refreshes = page.refreshCount
            dialog.acceptImport()
            compare(page.notice, "گروه مجازی برای درون\u200Cریزی پیدا نشد.")
            compare(String(page.noticeColor), "#dc2626")
            compare(page.refreshCount, refreshes + 1)
            compare(page.activeSection, "audience")
        }

        function test_managedGroupNotices_data() {
            return [
                { tag: "no campaign", activation: null, selected: false,
                  text: "درون\u200Cریزی انجام شد؛ افزوده: ۳، به\u200Cروزرسانی: ۰", color: "#15803D" },
                { tag: "not a draft", activation: null, selected: true,
                  text: "درون\u200Cریزی انجام شد؛ افزوده: ۳، به\u200Cروزرسانی: ۰، کمپین تأییدشده تغییر نکرد", color: "#15803D" },
                { tag: "selected for the draft", activation: { ok: true, changed: 2 }, selected: true,
                  text: "درون\u200Cریزی انجام شد؛ افزوده: ۳، به\u200Cروزرسانی: ۰، انتخاب\u200Cشده برای کمپین: ۲", color: "#15803D" },
                { tag: "selection failed", activation: { ok: false }, selected: true,
                  text: "درون\u200Cریزی انجام شد، اما فعال\u200Cسازی برای کمپین کامل نشد: خطای نامشخص", color: "#D97706" }
            ]
        }

        function test_managedGroupNotices(data) {
            const notice = Wizard.managedGroupNotice({ ok: true, added: 3 }, data.activation, data.selected)
            compare(notice.text, data.text)
            compare(notice.color, data.color)
        }

        function test_groupEditor() {
            const page = makePage()
            const dialog = page.groupEditorDialog
            compare(dialog.title, "ایجاد گروه مخاطبان")
            page.editingContactGroupId = 4
            compare(dialog.title, "ویرایش گروه مخاطبان")
            dialog.open()
            tryVerify(function() { return dialog.opened })
            page.contactGroupName = "   "
            verify(!child(page, "groupEditorSaveButton").enabled)
            verify(!child(page, "contactGroupSaveError").visible)
            page.contactGroupName = "Tehran"
            child(page, "groupEditorSaveButton").clicked()
            compare(page.groupSaves, 1)
            page.contactGroupSaveError = "گروهی با این نام وجود دارد؛ نام دیگری انتخاب کنید."
            verify(child(page, "contactGroupSaveError").visible)
            verify(dialog.opened)
            child(page, "groupEditorCancelButton").clicked()
            tryVerify(function() { return !dialog.visible })
        }

        function test_policyDialog() {
            const page = makePage()
            const dialog = page.policyDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            compare(dialog.policyFromField.placeholderText, "از ساعت 00:00")
            compare(dialog.policyDailyField.inputMethodHints & Qt.ImhDigitsOnly, Qt.ImhDigitsOnly)
            compare(dialog.policyFromField.inputMethodHints & Qt.ImhDigitsOnly, 0)
            child(page, "policySaveButton").clicked()
            compare(page.policySaves, 1)
            verify(dialog.opened)
            child(page, "policyCancelButton").clicked()
            tryVerify(function() { return !dialog.visible })
            compare(page.policySaves, 1)
        }

        // A number typed outside its field's range is refused by the save button with the range,
        // and the page is not asked to save; within the range it is.
        function test_policyDialogOutOfRange_data() {
            return [
                { tag: "minimum delay of 0", key: "delay", field: "policyDelayField", typed: "0",
                  refusal: "مقدار «حداقل فاصله (ثانیه)» باید بین ۱ و ۸۶٬۴۰۰ باشد." },
                { tag: "minimum delay of 00", key: "delay", field: "policyDelayField", typed: "00",
                  refusal: "مقدار «حداقل فاصله (ثانیه)» باید بین ۱ و ۸۶٬۴۰۰ باشد." },
                { tag: "minimum delay of 1", key: "delay", field: "policyDelayField", typed: "1", refusal: "" }
            ]
        }

        function test_policyDialogOutOfRange(data) {
            const page = makePage()
            page.policyForm = { daily: "60", campaign: "60", delay: "60" }
            const dialog = page.policyDialog
            dialog.open()
            tryVerify(function() { return dialog.opened })
            const field = child(page, data.field)
            field.forceActiveFocus()
            field.selectAll()
            for (let i = 0; i < data.typed.length; ++i)
                keyClick(data.typed.charCodeAt(i))
            compare(page.policyForm[data.key], data.typed)
            // The buttons are in view wherever the fields are scrolled to, and so is a refusal.
            const button = child(page, "policySaveButton")
            const flick = child(dialog, "dialogFlickable")
            verify(flick.contentHeight > flick.height, "the form no longer scrolls")
            flick.contentY = 0
            verify(Frames.rendered(dialog.contentItem))
            verify(Frames.inView(button), "the save button is out of view")
            verify(Frames.inView(child(page, "policyCancelButton")), "the cancel button is out of view")
            mouseClick(button)
            compare(child(page, "policyRefusalText").text, data.refusal)
            compare(child(page, "policyRefusalText").visible, data.refusal !== "")
            if (data.refusal !== "") {
                verify(Frames.rendered(dialog.contentItem))
                verify(Frames.inView(child(page, "policyRefusalText")), "the refusal is out of view")
                verify(Frames.inView(button), "the refusal pushed the save button out of view")
            }
            compare(page.policySaves, data.refusal === "" ? 1 : 0)
            child(page, "policyCancelButton").clicked()
            tryVerify(function() { return !dialog.visible })
        }

        function test_calendarSection() {
            const page = makePage({ activeSection: "overview" })
            const section = page.calendarSection
            compare(section.schedulerView.controller, page)
            verify(!section.visible)
            compare(section.implicitHeight, 0)
            page.activeSection = "calendar"
            verify(Frames.rendered(page))
            verify(section.visible)
            compare(section.implicitHeight, Math.max(section.schedulerView.implicitHeight, 860))
            verify(section.implicitHeight >= 860)
        }

        function test_monitorSection_data() {
            return [
                { tag: "queue", section: "queue", mode: "queue" },
                { tag: "live", section: "live", mode: "live" },
                { tag: "issues", section: "issues", mode: "issues" },
                { tag: "elsewhere", section: "analytics", mode: "queue" }
            ]
        }

        function test_monitorSection(data) {
            const page = makePage({ activeSection: data.section })
            const monitor = page.monitorSection.monitor
            compare(monitor.mode, data.mode)
            compare(monitor.controller, page)
            compare(monitor.campaignId, 0)
            page.selectedCampaign = 7
            compare(monitor.campaignId, 7)
        }

        function test_dialogsByName() {
            const page = makePage()
            const names = ["editorReplacementDialog", "approvalDialog", "startCampaignDialog", "deleteCampaignDialog",
                           "emergencyStopDialog", "issueResolutionDialog", "permanentContactDeleteDialog",
                           "deleteAllContactsDialog", "phoneImportPreviewDialog", "managedGroupDialog", "policyDialog",
                           "groupEditorDialog"]
            for (let i = 0; i < names.length; ++i)
                openAndCloseByName(page, names[i])
            compare(page.pageDialogs.dialogNamed("noSuchDialog"), null)
        }

        // Its own function, so that no closure captures a constant of a loop's body: on Qt 6.4
        // such a block context can meet a garbage collection half made.
        function openAndCloseByName(page, name) {
            const dialog = page.pageDialogs.dialogNamed(name)
            verify(dialog !== null, name)
            page.openPageDialog(name)
            tryVerify(function() { return dialog.opened }, 3000, name)
            page.closePageDialog(name)
            tryVerify(function() { return !dialog.visible }, 3000, name)
        }
    }
}
