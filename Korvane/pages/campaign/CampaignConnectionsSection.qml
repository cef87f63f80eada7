import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "../accounts/AccountVocabulary.js" as Vocabulary

// Which accounts a draft may send through: the connection mode, the frequency cap between
// campaigns and, in manual mode, each account; every account's sending policy opens from here.
CampaignSectionPanel {
    id: section
    objectName: "connectionsSection"
    sectionKey: "connections"
    bottomSpace: 24
    spacing: Theme.spacingSm

    readonly property var modes: ["pool", "bots", "users", "selected"]
    readonly property var capDays: [0, 1, 3, 7, 30]
    readonly property int campaignId: Number(page.selectedCampaign) || 0
    readonly property bool draft: campaignId > 0 && page.selectedCampaignStatus() === "draft"
    readonly property string mode: page.campaignConnectionMode

    function chooseMode(index) {
        if (!draft)
            return
        const result = Campaigns.setCampaignDeliveryOptions(campaignId, modes[index], page.campaignFrequencyCapDays)
        // The colour of the previous notice stays.
        page.notice = result && result.ok ? "حالت اتصالات ذخیره شد."
                                          : (result && result.error ? result.error : "خطا در ذخیره حالت اتصالات")
        page.reloadRequested()
    }

    function chooseCap(index) {
        if (!draft)
            return
        const result = Campaigns.setCampaignDeliveryOptions(campaignId, page.campaignConnectionMode, capDays[index])
        if (result && result.ok)
            page.setNotice("محدودیت تکرار ذخیره شد.", Theme.successText)
        else
            page.setNotice(result && result.error ? result.error : "ذخیره محدودیت تکرار ناموفق بود.", Theme.dangerText)
        page.reloadRequested()
    }

    function toggleConnection(row, checked) {
        const result = Campaigns.setCampaignConnectionEnabled(campaignId, Number(row.id) || 0, checked)
        if (!result || !result.ok)
            page.notice = result && result.error ? result.error : "خطای اتصال"
        page.reloadRequested()
    }

    Text {
        text: "اتصالات ارسال کمپین"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLg
        font.bold: true
        color: Theme.textColor
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
    }
    CampaignSectionText {
        objectName: "connectionModeText"
        visible: section.mode !== "selected"
        font.pixelSize: Theme.fontSm
        text: section.mode === "pool"
              ? "استخر ترکیبی هوشمند: Botها و حساب‌های شخصی با Route معتبر و Policy مستقل می‌توانند برای همان Audience استفاده شوند."
              : (section.mode === "bots" ? "فقط Botهای Verified و APIبارگذاری‌شده در نظر گرفته می‌شوند."
                                         : "فقط حساب‌های شخصی Verified و متصل در نظر گرفته می‌شوند.")
    }
    GridLayout {
        Layout.fillWidth: true
        columns: width >= 760 ? 2 : 1
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm
        AppComboBox {
            id: campaignConnectionCombo
            objectName: "campaignConnectionCombo"
            Layout.fillWidth: true
            enabled: section.draft
            model: ["استخر ترکیبی هوشمند", "فقط Botها", "فقط حساب‌های شخصی", "انتخاب دستی"]
            currentIndex: Math.max(0, section.modes.indexOf(section.mode))
            onActivated: index => section.chooseMode(index)
        }
        AppComboBox {
            id: campaignFrequencyCombo
            objectName: "campaignFrequencyCombo"
            Layout.fillWidth: true
            enabled: section.draft
            model: ["بدون سقف بین کمپین‌ها", "۱ روز", "۳ روز", "۷ روز", "۳۰ روز"]
            currentIndex: Math.max(0, section.capDays.indexOf(section.page.campaignFrequencyCapDays))
            onActivated: index => section.chooseCap(index)
        }
    }
    Repeater {
        model: section.visible ? section.page.connectionRows : []
        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            objectName: "connectionCard" + index
            readonly property bool personal: modelData.provider_type === "rubika_user_account"
            function n(key) { return section.page.faNumber(Number(modelData[key]) || 0) }
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            radius: Theme.radiusMd
            color: Theme.card
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 9
                spacing: 8
                AppCheckBox {
                    objectName: "connectionCheck"
                    checked: section.mode === "selected" && (card.modelData.enabled === true || Number(card.modelData.enabled) === 1)
                    enabled: section.mode === "selected" && section.draft
                    onToggled: section.toggleConnection(card.modelData, checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                        text: (card.modelData.name ? card.modelData.name : "اتصال") + " • " + (card.personal ? "حساب شخصی" : "ربات")
                    }
                    Text {
                        objectName: "connectionFigures"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        color: Theme.textSecondary
                        text: card.n("sent_today") + " / " + card.n("daily_capacity") + " روزانه • " + card.n("campaign_capacity")
                              + " ظرفیت کمپین • محدودیت نرخ: " + card.n("rate_limit_events_today") + " از " + card.n("rate_limit_max_events")
                              + " • " + Vocabulary.statusText(card.modelData.status)
                    }
                }
                IconButton {
                    objectName: "connectionPolicyButton"
                    iconName: "action_edit"
                    tooltip: "ویرایش سیاست ارسال"
                    btnSize: 34
                    iconSize: 17
                    baseColor: Theme.buttonNeutral
                    iconColor: Theme.textSecondary
                    enabled: section.draft || section.campaignId <= 0
                    onClicked: section.page.policyEditRequested(card.modelData.id)
                }
                AppIcon {
                    iconName: card.personal ? "action_user" : "emoji_robot"
                    iconSize: 21
                    iconColor: Theme.primary
                }
            }
        }
    }
}
