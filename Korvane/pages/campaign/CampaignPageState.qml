import QtQuick
import Korvane
import "CampaignFormat.js" as Format
import "CampaignSections.js" as Sections

// What the campaign page shows of itself to the panels it hosts and the lines of its frame: the
// selected campaign and section, the campaign list, the audience figures, the notice line, the
// requests for the page's dialogs, and the reading of numbers, statuses and section names.
// `CampaignPage`, which is one, keeps the rest of the page's state and its reloads.
Item {
    property var selectedCampaign: 0
    property string activeSection: "overview"
    property var campaignRows: []
    property var audienceStats: ({})

    // ---- the notice line ----
    property string notice: ""
    property color noticeColor: Theme.noticeInfo

    // The page's dialogs live in the hosted dialog set; the page asks for one by name
    // ("policyDialog", "deleteCampaignDialog", "editorReplacementDialog", "groupEditorDialog",
    // "permanentContactDeleteDialog", "deleteAllContactsDialog", "phoneContactsImportDialog",
    // "phoneImportPreviewDialog", "managedGroupDialog", "contactsImportDialog",
    // "emergencyStopDialog") and closes one the same way.
    signal dialogRequested(string name)
    signal dialogCloseRequested(string name)
    property string lastRequestedDialog: ""

    function setNotice(text, color) {
        notice = text
        noticeColor = color
    }

    function openPageDialog(name) {
        lastRequestedDialog = name
        dialogRequested(name)
    }

    function closePageDialog(name) {
        dialogCloseRequested(name)
    }

    function campaignIndex(id) {
        const wanted = Number(id) || 0
        for (let i = 0; i < campaignRows.length; ++i)
            if ((Number(campaignRows[i].id) || 0) === wanted)
                return i
        return -1
    }

    function selectedCampaignStatus() {
        const at = campaignIndex(selectedCampaign)
        return at >= 0 && campaignRows[at].status !== undefined ? String(campaignRows[at].status) : ""
    }

    function sectionTitle(section) { return Sections.title(section) }
    function faNumber(value) { return Format.faNumber(value) }
    function campaignStatusLabel(status) { return Format.statusLabel(status) }
    function campaignStatusColor(status) { return Theme[Format.statusColorRole(status)] }
    function toPlainJsArray(value, context) { return Format.toPlainJsArray(value, context) }
}
