import QtQuick
import Korvane

// The page's dialogs, asked for by name. The texts of the policy and group editors live on the
// page while a dialog is closed, so that the page's functions read one place: they are copied
// into the fields when a dialog opens and back before the page saves them.
Item {
    id: holder

    property var page
    property var segmentField: null
    property var analyticsFromField: null
    property var analyticsToField: null

    readonly property alias lifecycle: lifecycleDialogs
    readonly property alias delivery: deliveryDialogs
    readonly property alias files: csvDialogs
    readonly property alias phone: phoneDialogs
    readonly property alias campaignMediaDialog: campaignMediaDialog
    readonly property alias policyDialog: policyDialog
    readonly property alias groupEditorDialog: groupEditorDialog
    readonly property alias managedGroupDialog: managedGroupDialog

    function dialogFor(name) {
        const dialogs = {
            policyDialog: policyDialog, groupEditorDialog: groupEditorDialog,
            managedGroupDialog: managedGroupDialog, campaignMediaDialog: campaignMediaDialog,
            editorReplacementDialog: lifecycleDialogs.editorReplacementDialog,
            approvalDialog: lifecycleDialogs.approvalDialog,
            startCampaignDialog: lifecycleDialogs.startCampaignDialog,
            deleteCampaignDialog: lifecycleDialogs.deleteCampaignDialog,
            emergencyStopDialog: lifecycleDialogs.emergencyStopDialog,
            issueResolutionDialog: deliveryDialogs.issueResolutionDialog,
            permanentContactDeleteDialog: deliveryDialogs.permanentContactDeleteDialog,
            deleteAllContactsDialog: deliveryDialogs.deleteAllContactsDialog,
            contactsImportDialog: csvDialogs.contactsImportDialog,
            phoneContactsImportDialog: phoneDialogs.phoneContactsImportDialog,
            phoneImportPreviewDialog: phoneDialogs.phoneImportPreviewDialog,
            groupPhoneImportDialog: phoneDialogs.groupPhoneImportDialog
        }
        return dialogs[name] || null
    }

    function writePolicyFields() {
        const f = page.policyForm
        policyDialog.policyDailyField.text = String(f.daily)
        policyDialog.policyCampaignField.text = String(f.campaign)
        policyDialog.policyDelayField.text = String(f.delay)
        policyDialog.policyRestAfterField.text = String(f.restAfter)
        policyDialog.policyRestDurationField.text = String(f.restDuration)
        policyDialog.policyFromField.text = String(f.from)
        policyDialog.policyToField.text = String(f.to)
        policyDialog.policyEnabledCheck.checked = f.enabled !== false
        policyDialog.policyRateMaxField.text = String(f.rateMax)
        policyDialog.policyRateCooldownField.text = String(f.rateCooldown)
        policyDialog.policyRouteFailureCooldownField.text = String(f.routeFailureCooldown)
    }

    function readPolicyFields() {
        page.policyForm = {
            daily: policyDialog.policyDailyField.text, campaign: policyDialog.policyCampaignField.text,
            delay: policyDialog.policyDelayField.text, restAfter: policyDialog.policyRestAfterField.text,
            restDuration: policyDialog.policyRestDurationField.text, from: policyDialog.policyFromField.text,
            to: policyDialog.policyToField.text, enabled: policyDialog.policyEnabledCheck.checked,
            rateMax: policyDialog.policyRateMaxField.text, rateCooldown: policyDialog.policyRateCooldownField.text,
            routeFailureCooldown: policyDialog.policyRouteFailureCooldownField.text
        }
    }

    function writeGroupFields() {
        groupEditorDialog.contactGroupName.text = page.contactGroupName
        groupEditorDialog.contactGroupDescription.text = page.contactGroupDescription
        groupEditorDialog.contactGroupTags.text = page.contactGroupTags
    }

    function readGroupFields() {
        page.contactGroupName = groupEditorDialog.contactGroupName.text
        page.contactGroupDescription = groupEditorDialog.contactGroupDescription.text
        page.contactGroupTags = groupEditorDialog.contactGroupTags.text
    }

    Connections {
        target: holder.page
        function onDialogRequested(name) {
            if (name === "policyDialog")
                holder.writePolicyFields()
            else if (name === "groupEditorDialog")
                holder.writeGroupFields()
            const dialog = holder.dialogFor(name)
            if (dialog)
                dialog.open()
        }
        function onDialogCloseRequested(name) {
            const dialog = holder.dialogFor(name)
            if (dialog)
                dialog.close()
        }
    }

    CampaignLifecycleDialogs { id: lifecycleDialogs; page: holder.page }
    DeliveryAndContactDialogs { id: deliveryDialogs; page: holder.page }
    CsvFileDialogs {
        id: csvDialogs
        page: holder.page
        analyticsFromField: holder.analyticsFromField
        analyticsToField: holder.analyticsToField
    }
    CampaignMediaDialog { id: campaignMediaDialog; page: holder.page }
    PhoneImportDialogs { id: phoneDialogs; page: holder.page; segmentField: holder.segmentField }
    ManagedGroupDialog { id: managedGroupDialog; page: holder.page }
    ConnectionPolicyDialog { id: policyDialog; page: holder.page }
    ContactGroupEditorDialog { id: groupEditorDialog; page: holder.page }
}
