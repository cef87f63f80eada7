import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The CSV file choosers of the page: the contacts import and the three exports (contacts, the
// do-not-contact list, the analytics report). Each hands the chosen path to the manager, which
// does the file work, and shows the outcome on the notice line.
Item {
    id: holder

    property CampaignPageState page: null

    property alias contactsImportDialog: contactsImportDialog
    property alias contactsExportDialog: contactsExportDialog
    property alias suppressionExportDialog: suppressionExportDialog
    property alias campaignReportsExportDialog: campaignReportsExportDialog

    visible: false

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    // The chosen file goes to the manager's worker; the answer comes with contactWorkFinished,
    // while the progress popup shows the file's size, its rows and the rows done.
    function acceptContactsImport(url) {
        startContactsImport(page.localPathFromUrl(url), false)
    }

    function startContactsImport(path, allowLarge) {
        const started = Campaigns.startContactsCsvImport(path, allowLarge)
        if (started && started.ok) {
            pendingImportPath = path
            _notice("در حال ورود مخاطبان از فایل...", Theme.primary)
            return
        }
        _notice(started && started.error ? String(started.error) : "ورود فایل ناموفق بود", Theme.noticeFailure)
        page.reloadRequested()
    }

    property string pendingImportPath: ""

    function faNumber(value) { return PersianDigits.toPersianDigits(String(value)) }

    // A file over the row limit: its size and rows, and whether to go on.
    function confirmLargeImport(result) {
        largeImportDialog.path = pendingImportPath
        largeImportDialog.rows = Number(result.rows || 0)
        largeImportDialog.bytes = Number(result.bytes || 0)
        largeImportDialog.limit = Number(result.limit || 0)
        largeImportDialog.open()
    }

    function showContactsImport(result) {
        if (result && result.needs_confirmation) {
            _notice("فایل بزرگ است؛ پیش از ورود، تأیید شما لازم است.", Theme.noticeWarning)
            confirmLargeImport(result)
            return
        }
        const ok = result && result.ok
        const imported = ok ? Number(result.added || 0) + Number(result.updated || 0) : 0
        // The rejected lines by their numbers, with why, and the columns no field was read from.
        const lines = (ok && result.rejected_summary ? ". " + String(result.rejected_summary) : "")
                + (result && result.ignored_summary ? ". " + String(result.ignored_summary) : "")
        if (result && result.cancelled)
            _notice(String(result.error), Theme.noticeWarning)
        else if (ok && imported === 0)
            // Nothing came in: not a success, and the operator learns what the file must hold.
            _notice("هیچ مخاطبی وارد نشد" + (Number(result.rejected || 0) > 0
                        ? "؛ " + page.faNumber(Number(result.rejected)) + " سطر رد شد" : "؛ فایل سطری نداشت")
                    + ". هر سطر باید نام و شماره (یا chat_id) را با ویرگول جدا داشته باشد، مانند «علی,09121234567»؛"
                    + " فهرست ساده شماره\u200Cها را با «ورود شماره\u200Cها به گروه» وارد کنید" + (lines || "."), Theme.noticeWarning)
        else if (ok)
            _notice("ورود انجام شد؛ جدید: " + page.faNumber(Number(result.added || 0))
                    + "، به\u200Cروزشده: " + page.faNumber(Number(result.updated || 0))
                    + "، ردشده: " + page.faNumber(Number(result.rejected || 0)) + lines, Theme.noticeSuccess)
        else if (result && Number(result.failed || 0) > 0)
            // Stopped part way (a full disk among the causes): what was kept, and what was not.
            _notice(String(result.error) + " ذخیره\u200Cشده — جدید: " + page.faNumber(Number(result.added || 0))
                    + "، به\u200Cروزشده: " + page.faNumber(Number(result.updated || 0))
                    + "؛ ذخیره\u200Cنشده: " + page.faNumber(Number(result.failed)) + " سطر.", Theme.noticeFailure)
        else
            _notice(result && result.error ? String(result.error) : "ورود فایل ناموفق بود", Theme.noticeFailure)
        page.reloadRequested()
        if (ok && imported > 0)
            page.activeSection = "list"
    }

    Connections {
        target: Campaigns
        function onContactWorkFinished(kind, result) {
            if (kind === "import" && holder.page)
                holder.showContactsImport(result)
        }
    }

    AppDialog {
        id: largeImportDialog
        objectName: "largeImportDialog"
        modal: true
        dialogIcon: "emoji_warn"
        dialogAccent: Theme.warning
        title: "ورود فایل بزرگ مخاطبان"
        standardButtons: Dialog.Yes | Dialog.Cancel
        implicitWidth: 520
        property string path: ""
        property int rows: 0
        property real bytes: 0
        property int limit: 0
        onAccepted: holder.startContactsImport(path, true)
        onRejected: holder._notice("ورود فایل بزرگ انجام نشد؛ چیزی ذخیره نشد.", Theme.noticeWarning)

        Label {
            objectName: "largeImportText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            text: "این فایل " + holder.faNumber((largeImportDialog.bytes / (1024 * 1024)).toFixed(1))
                  + " مگابایت و " + holder.faNumber(largeImportDialog.rows) + " سطر دارد؛ بیش از "
                  + holder.faNumber(largeImportDialog.limit) + " سطری که بی\u200Cپرسش وارد می\u200Cشود."
                  + " ورود آن چند دقیقه طول می\u200Cکشد و در این مدت می\u200Cتوانید آن را لغو کنید؛ با لغو، هیچ سطری از آن باقی نمی\u200Cماند. ادامه می\u200Cدهید؟"
        }
    }

    function acceptContactsExport(url) {
        if (Campaigns.exportContactsCsv(page.localPathFromUrl(url)))
            _notice("خروجی CSV ذخیره شد.", Theme.noticeSuccess)
        else
            _notice("ذخیره خروجی CSV ناموفق بود.", Theme.noticeFailure)
    }

    function acceptSuppressionExport(url) {
        if (Campaigns.exportSuppressionCsv(page.localPathFromUrl(url)))
            _notice("فهرست عدم دریافت صادر شد.", Theme.noticeSuccess)
        else
            _notice("خروجی فهرست عدم دریافت ناموفق بود.", Theme.noticeFailure)
    }

    // The range is the one in the fields at the moment of saving, which may differ from the
    // range last shown in the analytics list.
    function acceptReportsExport(url) {
        const from = page.jalaliDateToIso(page.analyticsFrom)
        const to = page.jalaliDateToIso(page.analyticsTo)
        if (from === null || to === null) {
            _notice("تاریخ شمسی معتبر نیست؛ نمونه: ۱۴۰۵/۰۹/۰۲", Theme.noticeFailure)
            return
        }
        if (Campaigns.exportCampaignReportsCsv(page.localPathFromUrl(url), from, to))
            _notice("گزارش تحلیلی کمپین\u200Cها در قالب CSV ذخیره شد.", Theme.noticeSuccess)
        else
            _notice("خروجی ناموفق بود؛ مجوز نوشتن فایل را بررسی کنید.", Theme.noticeFailure)
    }

    AppFileDialog {
        id: contactsImportDialog
        objectName: "contactsImportDialog"
        rememberedFolderKey: "contactsCsv"
        title: "انتخاب فایل CSV مخاطبان"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["CSV (*.csv)", "All Files (*)"]
        onAccepted: holder.acceptContactsImport(selectedFile)
    }

    AppFileDialog {
        id: contactsExportDialog
        objectName: "contactsExportDialog"
        title: "ذخیره خروجی مخاطبان"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["CSV (*.csv)"]
        proposedName: function() { return "contacts_" + Qt.formatDateTime(new Date(), "yyyyMMdd_HHmmss") + ".csv" }
        onAccepted: holder.acceptContactsExport(selectedFile)
    }

    AppFileDialog {
        id: suppressionExportDialog
        objectName: "suppressionExportDialog"
        title: "ذخیره فهرست عدم دریافت"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["CSV (*.csv)"]
        proposedName: function() { return "suppression_list_" + Qt.formatDateTime(new Date(), "yyyyMMdd_HHmmss") + ".csv" }
        onAccepted: holder.acceptSuppressionExport(selectedFile)
    }

    AppFileDialog {
        id: campaignReportsExportDialog
        objectName: "campaignReportsExportDialog"
        title: "ذخیره گزارش تحلیلی کمپین\u200Cها"
        fileMode: AppFileDialog.SaveFile
        nameFilters: ["CSV (*.csv)"]
        proposedName: function() { return "campaign_reports_" + Qt.formatDateTime(new Date(), "yyyyMMdd_HHmmss") + ".csv" }
        onAccepted: holder.acceptReportsExport(selectedFile)
    }
}
