import QtQuick
import QtQuick.Layouts
import Korvane

// Every campaign as a card with its status and the manage, report and delete actions, with a
// text search, a status filter and four summary tiles that are quick filters too. Whether a
// campaign may be deleted is the store's decision, never derived here from the status.
CampaignSectionPanel {
    id: section
    objectName: "campaignsSection"
    sectionKey: "campaigns"

    readonly property var filterKeys: ["all", "draft", "approved", "scheduled", "running", "paused",
                                       "completed", "completed_with_failures", "stopped"]
    readonly property var shownRows: visible ? page.filteredCampaignRows() : []
    // The cards, each named by its campaign's id: a reload of the list changes only the cards
    // whose campaign changed, so a card stays while its campaign is listed.
    readonly property KeyedRowModel shownModel: KeyedRowModel { keyField: "id" }
    onShownRowsChanged: shownModel.setRows(shownRows)
    Component.onCompleted: shownModel.setRows(shownRows)

    function openReport(id) {
        page.selectedCampaign = Number(id) || 0
        page.reloadRequested()
        page.activeSection = "reports"
        page.reloadIssues()
        page.reloadAccountAnalytics()
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(112, guide.implicitHeight + 28)
        radius: Theme.radiusMd
        color: Theme.primaryLight
        border.color: Theme.border
        ColumnLayout {
            id: guide
            anchors.fill: parent
            anchors.margins: 14
            spacing: 7
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: "راهنمای سریع مدیریت کمپین"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.bold: true
                color: Theme.textColor
            }
            CampaignSectionText {
                text: "۱) کمپین را بسازید  ←  ۲) مخاطبان را انتخاب کنید  ←  ۳) پیام/رسانه و اتصالات را تنظیم کنید  ←  ۴) بازبینی و تأیید  ←  ۵) شروع یا زمان‌بندی"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSm
                AppButton {
                    objectName: "listNewCampaign"
                    Layout.preferredWidth: 200
                    Layout.fillWidth: false
                    text: "ساخت کمپین جدید"
                    iconName: "action_add"
                    onClicked: section.page.wizardStartRequested()
                }
                CampaignSectionText {
                    font.pixelSize: 10
                    color: Theme.textMuted
                    text: "کمپین‌های تأییدشده دیگر قابل ویرایش Audience و متن نیستند؛ برای تغییر، از «ساخت کپی» استفاده کنید."
                }
            }
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: width >= 820 ? 2 : 1
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm
        AppTextField {
            objectName: "campaignListSearch"
            Layout.fillWidth: true
            placeholderText: "جستجو بر اساس نام، شناسه یا وضعیت..."
            text: section.page.campaignSearch
            onTextEdited: section.page.campaignSearch = text
        }
        AppComboBox {
            objectName: "campaignStatusFilterCombo"
            Layout.fillWidth: true
            model: ["همه", "پیش‌نویس", "تأییدشده", "زمان‌بندی‌شده", "در حال ارسال", "متوقف موقت",
                    "تکمیل‌شده", "تکمیل‌شده با خطا", "متوقف"]
            currentIndex: Math.max(0, section.filterKeys.indexOf(section.page.campaignListStatusFilter))
            onActivated: index => section.page.campaignListStatusFilter = section.filterKeys[index]
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: width >= 1120 ? 4 : (width >= 760 ? 2 : 1)
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm
        Repeater {
            model: [
                { key: "all", label: "همه", icon: "campaign_send" },
                { key: "draft", label: "پیش‌نویس", icon: "emoji_document" },
                { key: "scheduled", label: "زمان‌بندی", icon: "emoji_calendar" },
                { key: "running", label: "در حال اجرا", icon: "action_play" }
            ]
            delegate: Rectangle {
                id: tile
                required property var modelData
                objectName: "campaignTile_" + modelData.key
                readonly property bool current: section.page.campaignListStatusFilter === modelData.key
                function choose() { section.page.campaignListStatusFilter = modelData.key }
                readonly property string count: section.page.faNumber(modelData.key === "all"
                    ? section.page.campaignRows.length : section.page.campaignCount(modelData.key))
                Layout.fillWidth: true
                Layout.preferredHeight: 58
                radius: Theme.radiusMd
                color: current ? Theme.primaryLight : Theme.card
                border.color: current ? Theme.primary : Theme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    AppIcon { iconName: tile.modelData.icon; iconSize: 18; iconColor: Theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text { text: tile.modelData.label; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.textMuted }
                        Text { objectName: "tileCount"; text: tile.count; font.family: Theme.fontFamily; font.bold: true; color: Theme.textColor }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tile.choose()
                }
            }
        }
    }
    Repeater {
        model: section.shownModel
        delegate: Rectangle {
            id: card
            required property var row
            required property int index
            objectName: "campaignCard" + index
            readonly property bool current: (Number(row.id) || 0) === (Number(section.page.selectedCampaign) || 0)
            Layout.fillWidth: true
            Layout.preferredHeight: cardColumn.implicitHeight + 24
            radius: Theme.radiusMd
            color: current ? Theme.primaryLight : Theme.card
            border.color: current ? Theme.primary : Theme.border
            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Item {
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 34
                        AppIcon { anchors.centerIn: parent; iconName: "campaign_send"; iconSize: 19
                                  iconColor: section.page.campaignStatusColor(card.row.status) }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "campaignCardTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.bold: true
                            color: Theme.textColor
                            text: card.row.title ? card.row.title : "بدون عنوان"
                        }
                        Text {
                            objectName: "campaignCardLine"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            color: Theme.textMuted
                            text: "شناسه " + section.page.faNumber(card.row.id) + "  •  "
                                  + section.page.campaignStatusLabel(card.row.status) + "  •  "
                                  + section.page.jalaliDateForDisplay(card.row.created_at)
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    AppButton {
                        objectName: "campaignManageButton"
                        width: 120
                        text: "مدیریت"
                        iconName: "action_edit"
                        btnColor: Theme.surfaceMuted
                        labelColor: Theme.textColor
                        onClicked: section.page.campaignOpenRequested(card.row.id)
                    }
                    AppButton {
                        objectName: "campaignReportButton"
                        width: 120
                        text: "گزارش"
                        iconName: "emoji_chart"
                        btnColor: Theme.surfaceMuted
                        labelColor: Theme.textColor
                        onClicked: section.openReport(card.row.id)
                    }
                    AppButton {
                        objectName: "campaignDeleteButton"
                        width: 140
                        text: "حذف کمپین"
                        iconName: "action_delete"
                        btnColor: Theme.dangerLight
                        labelColor: Theme.dangerText
                        enabled: section.page.canDeleteCampaignRow(card.row)
                        onClicked: section.page.openDeleteCampaignDialog(card.row.id)
                    }
                }
            }
        }
    }
    CampaignSectionText {
        objectName: "campaignListEmpty"
        visible: section.shownRows.length === 0
        text: section.page.campaignRows.length === 0
              ? "هنوز کمپینی ندارید. برای شروع روی «ساخت کمپین جدید» بزنید."
              : "کمپینی با این فیلتر پیدا نشد."
    }
}
