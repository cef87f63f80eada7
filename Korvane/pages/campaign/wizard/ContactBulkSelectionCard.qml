import QtQuick
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Selecting or unselecting the whole audience of the selected draft at once, whatever the
// list's filters, and deleting every contact (a global operation, no campaign needed).
Rectangle {
    id: card

    property var page: null

    readonly property bool idle: page !== null && !page.bulkSelectionBusy
    readonly property bool anyContact: page !== null && Number(page.contactTotal) > 0
    readonly property bool draftSelected: page !== null && Number(page.selectedCampaign) > 0
                                          && page.selectedCampaignStatus() === "draft"

    objectName: "contactBulkSelectionCard"
    Layout.fillWidth: true
    implicitHeight: grid.implicitHeight + 20
    radius: Theme.radiusMd
    color: Theme.surfaceMuted
    border.color: Theme.border

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.margins: 10
        columns: Wizard.columnsFor(width, [[1120, 4], [760, 2]])
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        AppButton {
            objectName: "selectAllForCampaignButton"
            Layout.fillWidth: true
            text: "انتخاب همه برای کمپین"
            iconName: "action_check"
            enabled: card.idle && card.anyContact && card.draftSelected
            onClicked: card.page.selectAllCampaignContacts()
        }

        AppButton {
            objectName: "clearAllForCampaignButton"
            Layout.fillWidth: true
            text: "لغو انتخاب همه"
            iconName: "action_stop"
            btnColor: Theme.surface
            enabled: card.idle && card.anyContact && card.draftSelected
            onClicked: card.page.clearAllCampaignContacts()
        }

        AppButton {
            objectName: "deleteAllContactsButton"
            Layout.fillWidth: true
            text: "حذف همه مخاطبان"
            iconName: "action_delete"
            btnColor: Theme.dangerLight
            labelColor: Theme.dangerText
            enabled: card.idle && card.anyContact
            onClicked: card.page.deleteAllContacts()
        }

        Text {
            objectName: "bulkSelectionStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            readonly property string status: card.page ? String(card.page.bulkSelectionStatus || "") : ""
            color: status !== "" ? Theme.primary : Theme.textSecondary
            text: status !== "" ? status : "انتخاب مخاطب مستقل از سایر کمپین\u200Cهاست؛ مخاطب مسدودشده قابل انتخاب نیست."
        }
    }
}
