import QtQuick
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// Selecting or unselecting the whole audience of the selected draft at once, whatever the
// list's filters, and deleting every contact (a global operation, no campaign needed). The list
// hands it the figures it shows and answers its requests.
Rectangle {
    id: card

    // A whole-audience selection runs; the buttons wait for it.
    property bool busy: true
    property int contactTotal: 0
    // A draft campaign is selected, the only kind whose audience can change.
    property bool draftSelected: false
    // What the last whole-audience selection did; empty before the first.
    property string status: ""

    signal selectAllRequested()
    signal clearAllRequested()
    signal deleteAllRequested()

    readonly property bool idle: !busy
    readonly property bool anyContact: contactTotal > 0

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

        // Every cell asks for the same width, so that the columns share the row evenly: the
        // status line wraps in its share while a selection runs, and the buttons beside it keep
        // their width.
        AppButton {
            objectName: "selectAllForCampaignButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "انتخاب همه برای کمپین"
            iconName: "action_check"
            enabled: card.idle && card.anyContact && card.draftSelected
            onClicked: card.selectAllRequested()
        }

        AppButton {
            objectName: "clearAllForCampaignButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "لغو انتخاب همه"
            iconName: "action_stop"
            btnColor: Theme.surface
            enabled: card.idle && card.anyContact && card.draftSelected
            onClicked: card.clearAllRequested()
        }

        AppButton {
            objectName: "deleteAllContactsButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "حذف همه مخاطبان"
            iconName: "action_delete"
            btnColor: Theme.dangerLight
            labelColor: Theme.dangerText
            enabled: card.idle && card.anyContact
            onClicked: card.deleteAllRequested()
        }

        Text {
            objectName: "bulkSelectionStatus"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            color: card.status !== "" ? Theme.primary : Theme.textSecondary
            text: card.status !== "" ? card.status : "انتخاب مخاطب مستقل از سایر کمپین\u200Cهاست؛ مخاطب مسدودشده قابل انتخاب نیست."
        }
    }
}
