import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The operator's decision on a failed or uncertain delivery and the two permanent contact
// deletions. Their subjects (selectedIssue with issueResolution, selectedContact) are set by
// the openers on the page; Cancel leaves them and everything else as it was.
Item {
    id: holder

    property CampaignPageState page: null
    readonly property real dialogRoom: page ? page.width - 30 : 560

    property alias issueResolutionDialog: issueResolutionDialog
    property alias permanentContactDeleteDialog: permanentContactDeleteDialog
    property alias deleteAllContactsDialog: deleteAllContactsDialog

    visible: false

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    // The remembered queue id is sent even when the issue list was reloaded without it since:
    // the manager refuses a row that is no longer failed or uncertain with its own reason.
    function acceptIssueResolution() {
        const issue = page.selectedIssue
        if (!issue)
            return
        const resolution = String(page.issueResolution)
        const result = Campaigns.resolveDeliveryIssue(Number(issue.queue_id), resolution)
        if (result && result.ok) {
            _notice(resolution === "delivered"
                    ? "تحویل پیام ثبت شد."
                    : "عدم تحویل ثبت شد؛ کمپین در حالت توقف است و برای ارسال مجدد باید آن را ادامه دهید.", Theme.noticeSuccess)
        } else {
            _notice(result && result.error ? String(result.error) : "ثبت نتیجه ناموفق بود.", Theme.noticeFailure)
        }
        page.reloadRequested()
        page.reloadIssues()
    }

    function acceptContactDelete() {
        const contact = page.selectedContact
        const ok = Campaigns.deleteContactPermanently(contact ? Number(contact.id) : 0)
        if (ok)
            _notice("مخاطب به\u200Cصورت کامل حذف شد.", Theme.successText)
        else
            _notice("حذف کامل مخاطب انجام نشد.", Theme.dangerText)
        page.selectedContact = null
        page.reloadRequested()
    }

    // The deletion runs on the manager's worker in batches; the progress popup can cancel it
    // between two, and the answer comes with contactWorkFinished.
    function acceptDeleteAllContacts() {
        const started = Campaigns.startDeleteAllContacts()
        if (started && started.ok)
            return
        showDeleteAllContacts(started)
    }

    function showDeleteAllContacts(result) {
        if (result && result.ok)
            _notice("همه مخاطبان حذف شدند: " + page.faNumber(Number(result.deleted || 0)) + " رکورد.", Theme.successText)
        else if (result && result.cancelled)
            _notice(String(result.error), Theme.warningText)
        else
            _notice(result && result.error ? String(result.error) : "حذف همه مخاطبان ناموفق بود.", Theme.dangerText)
        page.selectedContact = null
        page.contactPage = 0
        page.reloadRequested()
    }

    Connections {
        target: Campaigns
        function onContactWorkFinished(kind, result) {
            if (kind === "delete" && holder.page)
                holder.showDeleteAllContacts(result)
        }
    }

    AppDialog {
        id: issueResolutionDialog
        objectName: "issueResolutionDialog"
        modal: true
        dialogIcon: "emoji_warn"
        dialogAccent: Theme.warning
        readonly property bool delivered: holder.page !== null && holder.page.issueResolution === "delivered"
        title: delivered ? "ثبت تحویل پیام" : "اجازه ارسال مجدد"
        dialogSubtitle: "این تصمیم در گزارش ممیزی ذخیره می\u200Cشود."
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 560)
        onAccepted: holder.acceptIssueResolution()

        Label {
            objectName: "issueResolutionText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: issueResolutionDialog.delivered
                  ? "فقط پس از مشاهده تحویل همین پیام در سوابق روبیکا تأیید کنید. رکورد صف به\u200Cعنوان ارسال\u200Cشده ثبت خواهد شد."
                  : "هشدار: اگر پیام قبلاً تحویل شده باشد، ارسال مجدد باعث پیام تکراری می\u200Cشود. فقط پس از بررسی سوابق روبیکا و تأیید قطعی عدم تحویل ادامه دهید."
        }
    }

    AppDialog {
        id: permanentContactDeleteDialog
        objectName: "permanentContactDeleteDialog"
        modal: true
        dialogIcon: "action_delete"
        dialogAccent: Theme.danger
        title: "حذف کامل مخاطب"
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: Math.min(holder.dialogRoom, 520)
        onAccepted: holder.acceptContactDelete()

        Label {
            objectName: "permanentContactDeleteText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: Wizard.contactDeleteText(holder.page ? holder.page.selectedContact : null)
        }
    }

    AppDialog {
        id: deleteAllContactsDialog
        objectName: "deleteAllContactsDialog"
        modal: true
        dialogIcon: "action_delete"
        dialogAccent: Theme.danger
        title: "پاک\u200Cسازی کامل همه مخاطبان"
        standardButtons: Dialog.Yes | Dialog.Cancel
        // Every contact goes for good: Enter at opening must not be the delete.
        safeChoiceFocused: true
        implicitWidth: Math.min(holder.dialogRoom, 560)
        onAccepted: holder.acceptDeleteAllContacts()

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: "تمام مخاطبان ثبت\u200Cشده در فهرست کمپین، چه عضو گروه باشند و چه خارج از گروه، به\u200Cصورت دائمی حذف می\u200Cشوند. عضویت\u200Cهای گروهی نیز با حذف مخاطبان پاک می\u200Cشوند؛ اما خودِ تعریف گروه\u200Cها حذف نمی\u200Cشود و گروه\u200Cها باقی می\u200Cمانند.\n\n"
                  + "این عملیات قابل بازگشت نیست. کمپین\u200Cها و قالب\u200Cهای پیام حذف نمی\u200Cشوند.\n\n"
                  + "اگر فقط می\u200Cخواهید یک گروه را حذف کنید، از دکمه «حذف گروه» همان گروه استفاده کنید؛ حذف گروه، مخاطبان آن را حذف نمی\u200Cکند.\n\n"
                  + "اگر به مخاطبان بعداً نیاز دارید، قبل از ادامه از فهرست آن\u200Cها خروجی بگیرید."
        }
    }
}
