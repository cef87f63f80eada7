import QtQuick
import Korvane

// The CSV file choosers of the page: the contacts import and the three exports (contacts, the
// do-not-contact list, the analytics report). Each hands the chosen path to the manager, which
// does the file work, and shows the outcome on the notice line.
Item {
    id: holder

    property var page: null

    property alias contactsImportDialog: contactsImportDialog
    property alias contactsExportDialog: contactsExportDialog
    property alias suppressionExportDialog: suppressionExportDialog
    property alias campaignReportsExportDialog: campaignReportsExportDialog

    visible: false

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    function acceptContactsImport(url) {
        const result = Campaigns.importCsv(page.localPathFromUrl(url))
        const ok = result && result.ok
        const imported = ok ? Number(result.added || 0) + Number(result.updated || 0) : 0
        // The rejected lines by their numbers, with why.
        const lines = ok && result.rejected_summary ? ". " + String(result.rejected_summary) : ""
        if (ok && imported === 0)
            // Nothing came in: not a success, and the operator learns what the file must hold.
            _notice("هیچ مخاطبی وارد نشد" + (Number(result.rejected || 0) > 0
                        ? "؛ " + page.faNumber(Number(result.rejected)) + " سطر رد شد" : "؛ فایل سطری نداشت")
                    + ". هر سطر باید نام و شماره (یا chat_id) را با ویرگول جدا داشته باشد، مانند «علی,09121234567»؛"
                    + " فهرست ساده شماره\u200Cها را با «ورود شماره\u200Cها به گروه» وارد کنید" + (lines || "."), "#B45309")
        else if (ok)
            _notice("ورود انجام شد؛ جدید: " + page.faNumber(Number(result.added || 0))
                    + "، به\u200Cروزشده: " + page.faNumber(Number(result.updated || 0))
                    + "، ردشده: " + page.faNumber(Number(result.rejected || 0)) + lines, "#15803D")
        else if (result && Number(result.failed || 0) > 0)
            // Stopped part way (a full disk among the causes): what was kept, and what was not.
            _notice(String(result.error) + " ذخیره\u200Cشده — جدید: " + page.faNumber(Number(result.added || 0))
                    + "، به\u200Cروزشده: " + page.faNumber(Number(result.updated || 0))
                    + "؛ ذخیره\u200Cنشده: " + page.faNumber(Number(result.failed)) + " سطر.", "#DC2626")
        else
            _notice(result && result.error ? String(result.error) : "ورود فایل ناموفق بود", "#DC2626")
        page.refresh()
        if (ok && imported > 0)
            page.activeSection = "list"
    }

    function acceptContactsExport(url) {
        if (Campaigns.exportContactsCsv(page.localPathFromUrl(url)))
            _notice("خروجی CSV ذخیره شد.", "#15803D")
        else
            _notice("ذخیره خروجی CSV ناموفق بود.", "#DC2626")
    }

    function acceptSuppressionExport(url) {
        if (Campaigns.exportSuppressionCsv(page.localPathFromUrl(url)))
            _notice("فهرست عدم دریافت صادر شد.", "#15803D")
        else
            _notice("خروجی فهرست عدم دریافت ناموفق بود.", "#DC2626")
    }

    // The range is the one in the fields at the moment of saving, which may differ from the
    // range last shown in the analytics list.
    function acceptReportsExport(url) {
        const from = page.jalaliDateToIso(page.analyticsFrom)
        const to = page.jalaliDateToIso(page.analyticsTo)
        if (from === null || to === null) {
            _notice("تاریخ شمسی معتبر نیست؛ نمونه: ۱۴۰۵/۰۹/۰۲", "#DC2626")
            return
        }
        if (Campaigns.exportCampaignReportsCsv(page.localPathFromUrl(url), from, to))
            _notice("گزارش تحلیلی کمپین\u200Cها در قالب CSV ذخیره شد.", "#15803D")
        else
            _notice("خروجی ناموفق بود؛ مجوز نوشتن فایل را بررسی کنید.", "#DC2626")
    }

    AppFileDialog {
        id: contactsImportDialog
        objectName: "contactsImportDialog"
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
