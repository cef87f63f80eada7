import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Phone-number files matched against a personal account's Rubika contact book: the chooser
// that starts the match preview, the preview that starts the import for the audience, and the
// chooser that imports the matches into the target contact group. The checks and notices are
// the dialogs' own; the page's audience controller starts the work, which runs in the account
// registry and answers through its signals, which the page handles.
Item {
    id: holder

    required property CampaignPageState page
    // The audience sources, which run the imports these dialogs start.
    required property CampaignAudienceController audience

    property alias phoneContactsImportDialog: phoneContactsImportDialog
    property alias phoneImportPreviewDialog: phoneImportPreviewDialog
    property alias groupPhoneImportDialog: groupPhoneImportDialog

    visible: false

    function _notice(text, color) {
        page.notice = text
        page.noticeColor = color
    }

    // What the page says while the contact book is fetched for the preview; it has said its
    // part once the preview is in front of the operator (or cancelled).
    readonly property string waitingForPreviewNotice:
        "ابتدا دفترچه مخاطبین روبیکا دریافت می\u200Cشود؛ سپس پیش\u200Cنمایش تطبیق نمایش داده خواهد شد."

    function _dropWaitingNotice() {
        if (page && page.notice === waitingForPreviewNotice)
            page.notice = ""
    }

    function acceptPhoneContactsFile(url) {
        const accountId = Number(page.selectedAudienceAccountId || 0)
        const path = page.localPathFromUrl(url)
        if (accountId <= 0) {
            _notice("ابتدا یک حساب شخصی روبیکا را انتخاب کنید.", Theme.dangerText)
            return false
        }
        if (String(path) === "") {
            _notice("مسیر فایل مخاطبین قابل تشخیص نیست.", Theme.dangerText)
            return false
        }
        if (page.phoneContactsImportBusy || page.groupPhoneImportBusy) {
            _notice("یک عملیات بارگذاری مخاطبین در حال اجراست؛ ابتدا منتظر پایان آن بمانید.", Theme.warningText)
            return false
        }
        _notice(waitingForPreviewNotice, Theme.primary)
        if (audience.beginContactsPreview(path, accountId))
            return true
        // A refused start has already told its reason through the preview signal; the
        // dialog's own text is the one that stays.
        _notice("شروع همگام\u200Cسازی برای پیش\u200Cنمایش مخاطبین ناموفق بود.", Theme.dangerText)
        return false
    }

    function previewAccountName() {
        const rows = page ? page.personalAccountRows : []
        for (let i = 0; i < (rows ? rows.length : 0); ++i) {
            if (Number(rows[i].id) === Number(page.pendingPhoneImportAccountId))
                return String(rows[i].name || "") !== "" ? String(rows[i].name) : "حساب شخصی"
        }
        return "حساب انتخاب\u200Cشده"
    }

    // Yes in the preview: the page's controller decides now, not when the file was chosen, which
    // campaign receives the imported contacts.
    function acceptPreview() {
        if (page.phoneContactsImportBusy) {
            _notice("یک درون\u200Cریزی مخاطب در حال اجراست؛ تا پایان آن صبر کنید.", Theme.warningText)
            return false
        }
        _notice("مخاطبین در حال بررسی هستند؛ لطفاً تا پایان عملیات صبر کنید.", Theme.primary)
        if (audience.beginContactsImport("در حال همگام\u200Cسازی دفترچه مخاطبین روبیکا و آماده\u200Cسازی تطبیق شماره\u200Cها..."))
            return true
        page.phoneContactsImportBusy = false
        page.phoneContactsCanCancel = false
        page.phoneContactsProgressResetRequested()
        const reason = notConnectedReason(Number(page.pendingPhoneImportAccountId || 0))
        audience.clearPendingContactsImport()
        _notice(reason !== "" ? reason : "شروع بررسی مخاطبین تلفن ناموفق بود.", Theme.dangerText)
        return false
    }

    function rejectPreview() {
        _dropWaitingNotice()
        if (!page.phoneContactsImportBusy)
            audience.clearPendingContactsImport()
    }

    function acceptGroupPhoneFile(url) {
        const path = page.localPathFromUrl(url)
        const accountId = Number(page.selectedAudienceAccountId || 0)
        const groupId = Number(page.selectedContactGroupId || 0)
        if (groupId <= 0) {
            _notice("ابتدا یک گروه را انتخاب کنید.", Theme.dangerText)
            return false
        }
        if (String(path) === "") {
            _notice("مسیر فایل انتخاب\u200Cشده قابل تشخیص نیست.", Theme.dangerText)
            return false
        }
        if (accountId <= 0) {
            _notice("ابتدا یک حساب شخصی روبیکا را انتخاب کنید.", Theme.dangerText)
            return false
        }
        _notice("در حال همگام\u200Cسازی مخاطبین روبیکا و تطبیق شماره\u200Cها...", Theme.primary)
        if (audience.beginGroupImport(path, accountId, groupId))
            return true
        const reason = notConnectedReason(accountId)
        _notice(reason !== "" ? reason : "شروع تطبیق مخاطبین گروه ناموفق بود.", Theme.dangerText)
        return false
    }

    function notConnectedReason(accountId) {
        return audience.notConnectedReason(accountId)
    }

    AppFileDialog {
        id: phoneContactsImportDialog
        objectName: "phoneContactsImportDialog"
        rememberedFolderKey: "phoneContacts"
        title: "انتخاب مخاطبین تلفن"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["vCard (*.vcf)", "CSV (*.csv)", "All Files (*)"]
        onAccepted: holder.acceptPhoneContactsFile(selectedFile)
    }

    AppFileDialog {
        id: groupPhoneImportDialog
        objectName: "groupPhoneImportDialog"
        rememberedFolderKey: "phoneContacts"
        title: "ورود شماره\u200Cها به گروه"
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["vCard (*.vcf *.vcard)", "CSV (*.csv)", "Text (*.txt)", "All Files (*)"]
        onAccepted: holder.acceptGroupPhoneFile(selectedFile)
    }

    AppDialog {
        id: phoneImportPreviewDialog
        objectName: "phoneImportPreviewDialog"
        modal: false
        dialogIcon: "action_import"
        dialogAccent: Theme.primary
        title: "پیش\u200Cنمایش وارد کردن مخاطبین"
        standardButtons: Dialog.Yes | Dialog.Cancel
        onAccepted: holder.acceptPreview()
        onRejected: holder.rejectPreview()
        onOpened: holder._dropWaitingNotice()

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                objectName: "previewAccountLine"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.textSecondary
                text: holder.page ? "حساب مبنا: " + holder.previewAccountName() + " • نتیجه تطبیق را پیش از ثبت بررسی کنید." : ""
            }

            GridLayout {
                id: tiles
                Layout.fillWidth: true
                columns: Wizard.columnsFor(width, [[960, 3], [640, 2]])
                rowSpacing: 8
                columnSpacing: 8

                Repeater {
                    objectName: "previewTiles"
                    model: [
                        { label: "کل فایل", key: "total" },
                        { label: "تطبیق با روبیکا", key: "matched" },
                        { label: "تکراری داخل فایل", key: "duplicates" },
                        { label: "بدون حساب روبیکا", key: "unmatched" },
                        { label: "شماره نامعتبر", key: "invalid" },
                        { label: "شماره یکتا", key: "unique" }
                    ]

                    Rectangle {
                        id: tile
                        required property var modelData
                        objectName: "previewTile_" + modelData.key
                        Layout.fillWidth: true
                        Layout.preferredHeight: 64
                        radius: Theme.radiusMd
                        color: Theme.surfaceMuted
                        border.color: Theme.border

                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 7
                            spacing: 2

                            Text {
                                objectName: "previewTileValue"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                font.family: Theme.fontFamily
                                font.bold: true
                                color: Theme.textColor
                                text: holder.page ? holder.page.faNumber(Wizard.num((holder.page.phoneImportPreview || {})[tile.modelData.key])) : ""
                            }

                            Text {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                                color: Theme.textMuted
                                text: tile.modelData.label
                            }
                        }
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
                color: Theme.textMuted
                text: "فقط مخاطبانی که حساب روبیکا برای شماره آن\u200Cها پیدا شود وارد Audience می\u200Cشوند."
            }
        }
    }
}
