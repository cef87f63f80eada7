import QtQuick
import QtQuick.Layouts
import Korvane

// The audience workspace's entry: the saved contacts, adding contacts, or their sources.
CampaignSectionPanel {
    id: section
    objectName: "audienceHomeSection"
    sectionKey: "audienceHome"

    Text {
        text: "مرکز مخاطبان"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLg
        font.bold: true
        color: Theme.textColor
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
    }
    CampaignSectionText {
        text: "مخاطبان ذخیره‌شده را جدا از منابع ورودی ببینید؛ از این بخش می‌توانید آن‌ها را جست‌وجو، فیلتر و برای کمپین انتخاب کنید."
    }
    CampaignButtonGrid {
        AppButton {
            objectName: "audienceHomeList"
            Layout.fillWidth: true
            text: "نمایش مخاطبان ذخیره‌شده"
            iconName: "emoji_group"
            onClicked: section.page.activeSection = "list"
        }
        AppButton {
            objectName: "audienceHomeContacts"
            Layout.fillWidth: true
            text: "افزودن یا درون‌ریزی مخاطب"
            iconName: "action_add"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.activeSection = "contacts"
        }
        AppButton {
            objectName: "audienceHomeSources"
            Layout.fillWidth: true
            text: "مشاهده منابع مخاطب"
            iconName: "campaign_audience"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: section.page.activeSection = "audience"
        }
    }
}
