import QtQuick
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The selected campaign's audience counts; zeros without a campaign or when they could not be read.
Rectangle {
    id: strip

    property CampaignPageState page: null
    readonly property var health: page && page.audienceStats && page.audienceStats.health ? page.audienceStats.health : ({})

    objectName: "audienceHealthStrip"
    Layout.fillWidth: true
    Layout.preferredHeight: 62
    implicitHeight: 62
    radius: Theme.radiusMd
    color: Theme.surfaceMuted
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Repeater {
            model: [
                { label: "انتخاب\u200Cشده: ", key: "selected", tone: Theme.primary },
                { label: "مسدود در انتخاب: ", key: "selected_suppressed", tone: Theme.dangerText },
                { label: "انتخاب\u200Cنشده: ", key: "unselected", tone: Theme.textSecondary },
                { label: "فهرست کل: ", key: "total_members", tone: Theme.textColor }
            ]

            Text {
                required property var modelData
                objectName: "health_" + modelData.key
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.bold: true
                color: modelData.tone
                text: modelData.label + (strip.page ? strip.page.faNumber(Wizard.num(strip.health[modelData.key])) : "")
            }
        }
    }
}
