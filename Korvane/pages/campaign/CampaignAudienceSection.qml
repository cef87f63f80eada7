import QtQuick
import QtQuick.Layouts
import Korvane

// Contacts brought in from their sources (connected personal accounts, a phone file, managed
// groups, a CSV file) and an imported source chosen for the selected draft. It is also the
// wizard's audience step, with the way back to the basics and on to the message.
CampaignSectionPanel {
    id: section
    objectName: "audienceSection"
    sectionKey: "audience"
    bottomSpace: 24
    spacing: Theme.spacingSm

    readonly property int campaignId: Number(page.selectedCampaign) || 0
    readonly property bool draft: campaignId > 0 && page.selectedCampaignStatus() === "draft"
    readonly property bool hasPersonal: page.personalAccountRows.length > 0
    readonly property alias segmentField: audienceSegmentField

    function accountIndex() {
        const rows = page.personalAccountRows
        for (let i = 0; i < rows.length; ++i)
            if ((Number(rows[i].id) || 0) === page.selectedAudienceAccountId)
                return i
        return rows.length > 0 ? 0 : -1
    }

    Text {
        text: "مرکز مخاطبان"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLg
        font.bold: true
        color: Theme.textColor
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
    }
    RowLayout {
        objectName: "audienceWizardRow"
        visible: section.draft
        Layout.fillWidth: true
        spacing: 8
        AppButton {
            objectName: "audienceBackToBasics"
            Layout.fillWidth: true
            text: "بازگشت به اطلاعات کمپین"
            iconName: "action_chevron_right"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.wizardStepRequested(1)
        }
        AppButton {
            objectName: "audienceToMessage"
            Layout.fillWidth: true
            text: "ادامه به مرحله پیام"
            iconName: "action_chevron_left"
            enabled: section.campaignId > 0
            onClicked: section.page.wizardStepRequested(3)
        }
    }
    CampaignSectionText {
        objectName: "audienceLockNote"
        visible: section.campaignId > 0 && !section.draft
        color: Theme.warningText
        text: "مخاطبان این کمپین پس از تأیید ثابت شده‌اند؛ برای تغییر آن‌ها از ساخت کپی استفاده کنید."
    }
    CampaignSectionText {
        text: "مخاطبان را مستقیماً از حساب‌های متصل، داده‌های گروه‌های مدیریت‌شده یا CSV وارد کنید؛ chat_id برای منابع متصل خودکار استخراج می‌شود."
    }
    CampaignButtonGrid {
        wideWidth: 1000
        mediumWidth: 620
        columnSpacing: 8
        rowSpacing: 8
        AppComboBox {
            id: audienceAccountCombo
            objectName: "audienceAccountCombo"
            Layout.fillWidth: true
            enabled: !section.page.phoneContactsImportBusy && section.hasPersonal
            model: section.page.personalAccountRows.map(function(row) {
                return (row.name ? row.name : "حساب") + " • " + row.id
            })
            currentIndex: section.accountIndex()
            // Without a personal account the box says so, as the inbox does, instead of standing empty.
            displayText: section.hasPersonal ? currentText : "حساب شخصی ثبت نشده است"
            onActivated: index => section.page.selectedAudienceAccountId = Number(section.page.personalAccountRows[index].id) || 0
        }
        AppTextField {
            id: audienceSegmentField
            objectName: "audienceSegmentField"
            Layout.fillWidth: true
            placeholderText: "سگمنت مخاطبان واردشده"
            text: section.page.audienceSegment
            onTextEdited: section.page.audienceSegment = text
        }
        AppButton {
            objectName: "importConnectedButton"
            Layout.fillWidth: true
            text: "افزودن از حساب‌های متصل"
            iconName: "auth_user"
            enabled: section.hasPersonal
            onClicked: section.page.connectedAudienceImportRequested()
        }
        AppButton {
            objectName: "phoneContactsButton"
            Layout.fillWidth: true
            text: "مخاطبین تلفن"
            iconName: "auth_user"
            enabled: !section.page.phoneContactsImportBusy && section.hasPersonal
            onClicked: section.page.openPageDialog("phoneContactsImportDialog")
        }
        AppButton {
            objectName: "activateSourceButton"
            Layout.fillWidth: true
            text: "فعال‌سازی منبع"
            iconName: "action_check"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            enabled: section.draft && section.hasPersonal
            onClicked: {
                const segment = String(audienceSegmentField.text).trim()
                section.page.importedSourceActivateRequested("connected_account_contact", segment === "" ? "connected" : segment, 0)
            }
        }
    }
    CampaignButtonGrid {
        wideWidth: 820
        mediumWidth: 560
        columnSpacing: 8
        rowSpacing: 8
        AppButton {
            objectName: "managedGroupButton"
            Layout.fillWidth: true
            text: "افزودن اعضای گروه مجاز"
            iconName: "emoji_group"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            enabled: section.page.managedGroupRows.length > 0
            onClicked: section.page.openPageDialog("managedGroupDialog")
        }
        AppButton {
            objectName: "csvImportButton"
            Layout.fillWidth: true
            text: "ورود CSV"
            iconName: "action_load"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.openPageDialog("contactsImportDialog")
        }
        AppButton {
            objectName: "savedContactsButton"
            Layout.fillWidth: true
            text: "مشاهده مخاطبان ذخیره‌شده"
            iconName: "action_chevron_left"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.activeSection = "list"
        }
    }
}
