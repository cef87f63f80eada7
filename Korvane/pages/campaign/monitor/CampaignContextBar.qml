import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat
import "NavigationModel.js" as NavigationModel

// The active campaign of the page: the one every campaign-bound action works on, chosen from the
// page's list, with its status and how far it has come through its three stages. The page owns
// the rows and the selection and answers the bar's signals.
Rectangle {
    id: contextBar

    property CampaignPageState controller: null
    property var campaigns: []
    property int selectedCampaignId: 0
    property alias selectedIndex: selector.currentIndex

    signal campaignChanged(int campaignId)
    signal manageCampaign()
    signal previewCampaign()

    readonly property var rowList: Array.isArray(campaigns) ? campaigns : []
    readonly property string status: controller ? String(controller.selectedCampaignStatus() || "") : ""
    readonly property string section: controller ? String(controller.activeSection || "") : ""
    readonly property color chipColor: controller && status !== "" ? controller.campaignStatusColor(status) : Theme.textSecondary
    readonly property var stages: [
        { title: "۱. پیش‌نویس", hint: "ساخت و ویرایش", icon: "emoji_document", lit: NavigationModel.stageReached(0, status) },
        { title: "۲. تأیید و زمان‌بندی", hint: "تأیید نهایی یا زمان‌بندی", icon: "emoji_calendar",
          lit: NavigationModel.stageReached(1, status) },
        { title: "۳. اجرا و نتیجه", hint: "ارسال، توقف یا تکمیل", icon: "campaign_analytics",
          lit: NavigationModel.stageReached(2, status) }
    ]

    // Shows the row of the selected campaign, or none; never emits `campaignChanged`.
    function syncCampaignSelection() {
        selector.currentIndex = MonitorFormat.rowIndexOfId(rowList, selectedCampaignId)
    }

    // Folds every request made before control returns to the event loop into one run.
    function scheduleSync() {
        syncTimer.restart()
    }

    onCampaignsChanged: scheduleSync()
    onSelectedCampaignIdChanged: scheduleSync()
    Component.onCompleted: scheduleSync()

    visible: rowList.length > 0 || section === "create"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    implicitHeight: barColumn.implicitHeight + 20
    radius: Theme.radiusLg
    color: Theme.card
    border.width: 1
    border.color: Theme.border

    Timer {
        id: syncTimer
        interval: 0
        repeat: false
        onTriggered: contextBar.syncCampaignSelection()
    }

    ColumnLayout {
        id: barColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppIcon {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                iconName: "campaign_send"
                iconSize: 21
                iconColor: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    Layout.fillWidth: true
                    text: "کمپین فعال"
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    Layout.fillWidth: true
                    text: "تمام عملیات وابسته به کمپین انتخاب‌شده انجام می‌شود."
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.textMuted
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Rectangle {
                objectName: "contextStatusChip"
                visible: contextBar.controller !== null && contextBar.status !== ""
                Layout.preferredHeight: 27
                Layout.preferredWidth: chipLabel.implicitWidth + 18
                radius: Theme.radiusPill
                color: Theme.tint(contextBar.chipColor, 0.13)
                border.width: 1
                border.color: contextBar.chipColor
                Label {
                    id: chipLabel
                    objectName: "contextStatusLabel"
                    anchors.centerIn: parent
                    text: contextBar.controller && contextBar.status !== "" ? contextBar.controller.campaignStatusLabel(contextBar.status) : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                    color: contextBar.chipColor
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppComboBox {
                id: selector
                objectName: "campaignSelector"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: contextBar.rowList
                textRole: "title"
                enabled: contextBar.rowList.length > 0
                onActivated: function (index) {
                    if (index >= 0 && index < contextBar.rowList.length)
                        contextBar.campaignChanged(Number(contextBar.rowList[index].id))
                }
            }
            AppButton {
                objectName: "previewButton"
                Layout.preferredWidth: 1
                text: "پیش‌نمایش"
                iconName: "emoji_chart"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                enabled: contextBar.selectedCampaignId !== 0
                onClicked: contextBar.previewCampaign()
            }
            AppButton {
                objectName: "manageButton"
                Layout.preferredWidth: 1
                text: contextBar.selectedCampaignId > 0 ? "مدیریت کمپین" : "ساخت کمپین جدید"
                iconName: contextBar.selectedCampaignId > 0 ? "campaign_send" : "action_add"
                btnColor: Theme.primary
                onClicked: contextBar.manageCampaign()
            }
        }

        Label {
            objectName: "contextHint"
            Layout.fillWidth: true
            visible: contextBar.selectedCampaignId === 0
            text: contextBar.section === "create"
                  ? "در حال ایجاد کمپین جدید هستید؛ پس از ذخیره پیش‌نویس، می‌توانید آن را از فهرست کمپین‌ها مدیریت کنید."
                  : contextBar.rowList.length > 0
                    ? "برای مدیریت یک کمپین، آن را از فهرست بالا انتخاب کنید؛ یا کمپین جدید بسازید."
                    : "هنوز کمپینی ثبت نشده است؛ برای شروع، «ساخت کمپین جدید» را انتخاب کنید."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
        }

        GridLayout {
            objectName: "workflowGrid"
            Layout.fillWidth: true
            visible: contextBar.selectedCampaignId !== 0
            columns: MonitorFormat.columnsFor(width, [[960, 3], [620, 2]], 1)
            rowSpacing: Theme.spacingSm
            columnSpacing: Theme.spacingSm
            Repeater {
                model: contextBar.stages
                Rectangle {
                    id: stageTile
                    required property var modelData
                    required property int index
                    readonly property bool lit: contextBar.controller !== null && modelData.lit

                    objectName: "stageTile" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 62
                    radius: Theme.radiusMd
                    color: lit ? Theme.tint(Theme.primary, Theme.darkMode ? 0.16 : 0.07)
                               : Theme.surfaceMuted
                    border.width: 1
                    border.color: lit ? Theme.primary : Theme.border
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 9
                        Item {
                            Layout.preferredWidth: 34
                            Layout.preferredHeight: 34
                            AppIcon {
                                anchors.centerIn: parent
                                iconName: stageTile.modelData.icon
                                iconSize: 18
                                whiteIcon: stageTile.lit
                                iconColor: stageTile.lit ? Theme.textOnPrimary : Theme.textSecondary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: stageTile.modelData.title
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSm
                                font.bold: stageTile.lit
                                color: Theme.textColor
                                horizontalAlignment: Text.AlignLeft
                            }
                            Label {
                                Layout.fillWidth: true
                                text: stageTile.modelData.hint
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                color: Theme.textMuted
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                }
            }
        }
    }
}
