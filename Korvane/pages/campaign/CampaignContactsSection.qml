import QtQuick
import QtQuick.Layouts
import Korvane

// One contact saved by hand; the store normalises the phone and merges a contact it knows.
CampaignSectionPanel {
    id: section
    objectName: "contactsSection"
    sectionKey: "contacts"
    spacing: 12
    margins: 14

    function saveContact() {
        const result = Campaigns.addContact(contactName.text, contactPhone.text, "", contactSegment.text, contactTags.text)
        const ok = result && result.ok
        section.page.setNotice(ok ? "مخاطب ذخیره شد." : (result && result.error ? result.error : "ذخیره مخاطب ناموفق بود."),
                               ok ? Theme.noticeSuccess : Theme.noticeFailure)
        section.page.reloadRequested()
        if (ok)
            section.page.activeSection = "list"
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 50
        radius: Theme.radiusMd
        color: Theme.primaryLight
        border.color: Theme.border
        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 10
                color: Theme.primary
                AppIcon { anchors.centerIn: parent; iconName: "emoji_group"; iconSize: 21; iconColor: Theme.textOnPrimary }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: "افزودن و فعال‌سازی مخاطب"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
            }
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingSm
        CampaignSectionText { text: "نام"; Layout.fillWidth: false }
        AppTextField { id: contactName; objectName: "contactName"; Layout.fillWidth: true; placeholderText: "نام مخاطب" }
        CampaignSectionText { text: "شماره موبایل (اختیاری)"; Layout.fillWidth: false }
        AppTextField { id: contactPhone; objectName: "contactPhone"; Layout.fillWidth: true; placeholderText: "+989..." }
        CampaignSectionText { text: "گروه"; Layout.fillWidth: false }
        AppTextField { id: contactSegment; objectName: "contactSegment"; Layout.fillWidth: true; placeholderText: "مثلاً مشتریان" }
    }
    AppTextField {
        id: contactTags
        objectName: "contactTags"
        Layout.fillWidth: true
        placeholderText: "برچسب‌ها (با ویرگول جدا کنید)"
    }
    AppButton {
        objectName: "saveContactButton"
        Layout.fillWidth: true
        text: "ذخیره مخاطب"
        iconName: "action_save"
        onClicked: section.saveContact()
    }
    CampaignSectionText {
        text: "اطلاعات مخاطب را ثبت کنید یا از منابع متصل وارد کنید. مخاطبان مسدودشده در فهرست عدم دریافت باقی می‌مانند."
    }
}
