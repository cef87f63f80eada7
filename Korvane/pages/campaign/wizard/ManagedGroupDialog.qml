import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Imports the members of a managed group as contacts and, for a selected draft, selects that
// source for the campaign in one step.
AppDialog {
    id: dialog

    property CampaignPageState page: null

    readonly property var groups: page ? page.managedGroupRows : []
    readonly property var accounts: page ? page.personalAccountRows : []

    property alias managedGroupCombo: managedGroupCombo
    property alias managedGroupAccountCombo: managedGroupAccountCombo
    property alias managedGroupSegment: managedGroupSegment

    objectName: "managedGroupDialog"
    modal: false
    title: "افزودن اعضای گروه مجاز"
    standardButtons: Dialog.Ok | Dialog.Cancel
    onAccepted: acceptImport()

    function acceptImport() {
        const group = managedGroupCombo.currentIndex >= 0 && managedGroupCombo.currentIndex < groups.length
                ? groups[managedGroupCombo.currentIndex] : null
        const account = managedGroupAccountCombo.currentIndex >= 0 && managedGroupAccountCombo.currentIndex < accounts.length
                ? Number(accounts[managedGroupAccountCombo.currentIndex].id) : 0
        const typed = managedGroupSegment.text.trim()
        const segment = typed !== "" ? typed : "managed-group"
        const imported = group
                ? Campaigns.importManagedGroupMembers(String(group.chat_id), segment, "managed_group", account)
                : { ok: false, error: "گروه مجازی برای درون\u200Cریزی پیدا نشد." }
        if (imported && imported.ok) {
            const selected = Number(page.selectedCampaign) > 0
            let activation = null
            if (selected && page.selectedCampaignStatus() === "draft")
                activation = Campaigns.activateAudienceSourceForCampaign(Number(page.selectedCampaign), "managed_group",
                                                                        segment, account)
            const notice = Wizard.managedGroupNotice(imported, activation, selected)
            page.notice = notice.text
            page.noticeColor = notice.color
        } else {
            page.notice = imported && imported.error ? String(imported.error) : "درون\u200Cریزی ناموفق بود."
            page.noticeColor = Theme.noticeFailure
        }
        page.reloadRequested()
        if (imported && imported.ok)
            page.activeSection = "list"
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        color: Theme.textSecondary
        text: "گروه را از فهرست داده\u200Cهای همگام\u200Cشده انتخاب کنید؛ chat_id لازم نیست وارد شود. با ثبت درون\u200Cریزی، همان منبع به\u200Cصورت یکجا برای کمپین فعال می\u200Cشود و نیازی به بررسی تک\u200Cتک مخاطبان نیست."
    }

    AppComboBox {
        id: managedGroupCombo
        objectName: "managedGroupCombo"
        Layout.fillWidth: true
        enabled: dialog.groups.length > 0
        model: dialog.groups.map(function(row) {
            const title = String(row.title || "") !== "" ? String(row.title) : String(row.chat_id || "")
            return title + " • " + Wizard.fa(Wizard.num(row.member_count)) + " عضو"
        })
        currentIndex: dialog.groups.length > 0 ? 0 : -1
    }

    AppComboBox {
        id: managedGroupAccountCombo
        objectName: "managedGroupAccountCombo"
        Layout.fillWidth: true
        enabled: dialog.accounts.length > 0
        model: dialog.accounts.map(function(row) {
            return (String(row.name || "") !== "" ? String(row.name) : "حساب") + " • " + row.id
        })
        currentIndex: dialog.accounts.length > 0 ? 0 : -1
    }

    AppTextField {
        id: managedGroupSegment
        objectName: "managedGroupSegment"
        Layout.fillWidth: true
        placeholderText: "نام سگمنت"
        text: "managed-group"
    }
}
