import QtQuick
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Adding ticked contacts, all results or every contact to the target group, and removing ticked
// contacts from it. The ticks are the page's and never reach a campaign.
Rectangle {
    id: bar

    required property CampaignPageState page

    readonly property var groups: page ? page.contactGroupRows : []
    readonly property int ticked: page && page.selectedContactIds ? page.selectedContactIds.length : 0
    readonly property bool idle: page !== null && !page.contactGroupAssignBusy
    readonly property bool hasTarget: page !== null && Number(page.selectedContactGroupId) > 0

    objectName: "contactGroupAssignBar"
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.primaryLight
    border.color: Theme.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            AppIcon {
                iconName: "campaign_audience"
                iconSize: 20
                iconColor: Theme.primary
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.textColor
                text: "گروه\u200Cبندی مخاطبین"
            }

            Text {
                objectName: "tickedCount"
                font.family: Theme.fontFamily
                font.bold: true
                color: Theme.primary
                text: bar.page ? bar.page.faNumber(bar.ticked) + " انتخاب\u200Cشده" : ""
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: Wizard.columnsFor(width, [[980, 4], [650, 2]])
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            AppComboBox {
                id: contactGroupTargetCombo
                objectName: "contactGroupTargetCombo"
                Layout.fillWidth: true
                enabled: bar.groups.length > 0
                model: bar.groups.map(function(group) { return Wizard.groupEntry(group) })
                // Showing the first group does not make it the target.
                currentIndex: {
                    const at = Wizard.indexOfId(bar.groups, bar.page ? bar.page.selectedContactGroupId : 0)
                    return at >= 0 ? at : (bar.groups.length > 0 ? 0 : -1)
                }
                onActivated: function(index) {
                    bar.page.selectedContactGroupId = Number(bar.groups[index].id)
                }
            }

            AppButton {
                objectName: "selectAllResultsButton"
                Layout.fillWidth: true
                text: "انتخاب همه نتایج"
                iconName: "action_check"
                btnColor: Theme.surface
                enabled: bar.idle && bar.page !== null && Number(bar.page.contactTotal) > 0
                onClicked: bar.page.currentResultsSelectRequested()
            }

            AppButton {
                objectName: "assignCheckedButton"
                Layout.fillWidth: true
                text: "افزودن به گروه"
                iconName: "action_add"
                enabled: bar.idle && bar.ticked > 0 && bar.hasTarget
                onClicked: bar.page.checkedContactsAssignRequested()
            }

            AppButton {
                objectName: "addAllResultsButton"
                Layout.fillWidth: true
                text: "افزودن همه نتایج به گروه"
                iconName: "action_load"
                btnColor: Theme.surface
                enabled: bar.idle && bar.page !== null && Number(bar.page.contactTotal) > 0 && bar.hasTarget
                onClicked: bar.page.currentResultsAddRequested()
            }

            AppButton {
                objectName: "addAllContactsButton"
                Layout.fillWidth: true
                text: "افزودن کل مخاطبین"
                iconName: "emoji_group"
                btnColor: Theme.surface
                enabled: bar.idle && bar.page !== null && Number(bar.page.allContactTotal) > 0 && bar.hasTarget
                onClicked: bar.page.allContactsAddRequested()
            }

            AppButton {
                objectName: "removeCheckedButton"
                Layout.fillWidth: true
                text: "حذف از گروه"
                iconName: "action_remove"
                btnColor: Theme.surfaceMuted
                enabled: bar.idle && bar.ticked > 0 && bar.hasTarget
                onClicked: bar.page.checkedContactsRemoveRequested()
            }

            AppButton {
                objectName: "clearTicksButton"
                Layout.fillWidth: true
                text: "پاک\u200Cکردن انتخاب"
                iconName: "action_close"
                btnColor: Theme.surfaceMuted
                enabled: bar.ticked > 0
                onClicked: bar.page.clearContactChecked()
            }
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: Theme.textSecondary
            text: bar.groups.length > 0
                  ? "گروه مقصد را انتخاب کنید. می\u200Cتوانید چند مخاطب را تیک بزنید، همه نتایج را انتخاب کنید، یا کل مخاطبین را یکجا به گروه اضافه کنید. یک مخاطب می\u200Cتواند عضو چند گروه باشد."
                  : "ابتدا در بخش گروه\u200Cهای مخاطبان یک گروه بسازید."
        }
    }
}
