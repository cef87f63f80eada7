import QtQuick
import QtQuick.Layouts
import Korvane

// The campaign workspace's entry: a new campaign, the campaign list or the templates.
CampaignSectionPanel {
    id: section
    objectName: "campaignHomeSection"
    sectionKey: "campaignHome"

    Text {
        text: "مرکز کمپین"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLg
        font.bold: true
        color: Theme.textColor
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
    }
    CampaignSectionText {
        text: "از اینجا می‌توانید کمپین جدید بسازید، کمپین‌های قبلی را مدیریت کنید یا قالب پیام انتخاب کنید."
    }
    CampaignButtonGrid {
        AppButton {
            objectName: "homeNewCampaign"
            Layout.fillWidth: true
            text: "ساخت کمپین جدید"
            iconName: "action_add"
            onClicked: section.page.wizardStartRequested()
        }
        AppButton {
            objectName: "homeAllCampaigns"
            Layout.fillWidth: true
            text: "مدیریت همه کمپین‌ها"
            iconName: "campaign_send"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.activeSection = "campaigns"
        }
        AppButton {
            objectName: "homeTemplates"
            Layout.fillWidth: true
            text: "قالب‌های پیام"
            iconName: "emoji_document"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.activeSection = "templates"
        }
    }
}
