import QtQuick
import Korvane

// Every dialog and file chooser of the campaign page, made once with it. The page asks for one
// by its name (openPageDialog / closePageDialog); nothing here takes room in the page's column.
Item {
    id: dialogs

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller
    // The audience sources, through which the phone import dialogs start their work.
    property CampaignAudienceController audience: null

    property alias lifecycle: lifecycle
    property alias delivery: delivery
    property alias files: files
    property alias phone: phone
    property alias campaignMediaDialog: campaignMediaDialog
    property alias managedGroupDialog: managedGroupDialog
    property alias policyDialog: policyDialog
    property alias groupEditorDialog: groupEditorDialog

    visible: false
    implicitHeight: 0

    // The set is made after the page; a dialog the page asked for before the hand-over is
    // opened once the page arrives.
    property bool pageReceived: false
    onPageChanged: {
        if (!page || pageReceived)
            return
        pageReceived = true
        const pending = page.lastRequestedDialog ? String(page.lastRequestedDialog) : ""
        if (pending.length > 0)
            Qt.callLater(openNamed, pending)
    }

    // The dialog or chooser of that name; null for a name no dialog has.
    function dialogNamed(name) {
        switch (String(name)) {
        case "editorReplacementDialog": return lifecycle.editorReplacementDialog
        case "approvalDialog": return lifecycle.approvalDialog
        case "startCampaignDialog": return lifecycle.startCampaignDialog
        case "deleteCampaignDialog": return lifecycle.deleteCampaignDialog
        case "emergencyStopDialog": return lifecycle.emergencyStopDialog
        case "issueResolutionDialog": return delivery.issueResolutionDialog
        case "permanentContactDeleteDialog": return delivery.permanentContactDeleteDialog
        case "deleteAllContactsDialog": return delivery.deleteAllContactsDialog
        case "contactsImportDialog": return files.contactsImportDialog
        case "contactsExportDialog": return files.contactsExportDialog
        case "suppressionExportDialog": return files.suppressionExportDialog
        case "campaignReportsExportDialog": return files.campaignReportsExportDialog
        case "phoneContactsImportDialog": return phone.phoneContactsImportDialog
        case "phoneImportPreviewDialog": return phone.phoneImportPreviewDialog
        case "groupPhoneImportDialog": return phone.groupPhoneImportDialog
        case "campaignMediaDialog": return campaignMediaDialog
        case "managedGroupDialog": return managedGroupDialog
        case "policyDialog": return policyDialog
        case "groupEditorDialog": return groupEditorDialog
        }
        return null
    }

    function openNamed(name) {
        const dialog = dialogNamed(name)
        if (dialog)
            dialog.open()
        else
            console.warn("[Campaign] no dialog named", name)
    }

    function closeNamed(name) {
        const dialog = dialogNamed(name)
        if (dialog)
            dialog.close()
    }

    Connections {
        target: dialogs.page
        ignoreUnknownSignals: true
        function onDialogRequested(name) { dialogs.openNamed(name) }
        function onDialogCloseRequested(name) { dialogs.closeNamed(name) }
    }

    CampaignLifecycleDialogs { id: lifecycle; page: dialogs.page }
    DeliveryAndContactDialogs { id: delivery; page: dialogs.page }
    CsvFileDialogs { id: files; page: dialogs.page }
    PhoneImportDialogs { id: phone; page: dialogs.page; audience: dialogs.audience }
    CampaignMediaDialog { id: campaignMediaDialog; page: dialogs.page }
    ManagedGroupDialog { id: managedGroupDialog; page: dialogs.page }
    ConnectionPolicyDialog { id: policyDialog; page: dialogs.page }
    ContactGroupEditorDialog { id: groupEditorDialog; page: dialogs.page }
}
