import QtQuick
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The wizard's four steps, done ones ticked and the current one in the accent colour. It only
// shows the step; moving between steps is the buttons' work.
Rectangle {
    id: bar

    property int step: 1
    readonly property color accent: Theme.campaignAccent
    readonly property var steps: [
        { glyph: "۱", title: "اطلاعات پایه", subtitle: "عنوان و گروه هدف" },
        { glyph: "۲", title: "مخاطبان", subtitle: "انتخاب گیرندگان" },
        { glyph: "۳", title: "محتوای پیام", subtitle: "متن و رسانه" },
        { glyph: "۴", title: "بازبینی نهایی", subtitle: "تأیید و اجرا" }
    ]

    Layout.fillWidth: true
    Layout.preferredHeight: 82
    implicitHeight: 82
    radius: Theme.radiusMd
    color: Theme.campaignStepBar
    border.color: Theme.campaignStepBarBorder

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.margins: 8
        columns: Wizard.columnsFor(width, [[900, 4], [540, 2]])
        columnSpacing: 8
        rowSpacing: 4

        Repeater {
            model: bar.steps

            RowLayout {
                id: cell
                required property var modelData
                required property int index
                readonly property int number: index + 1
                objectName: "wizardStepCell" + number
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    objectName: "wizardStepMarker" + cell.number
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    radius: 15
                    readonly property bool reached: cell.number <= bar.step
                    color: reached ? bar.accent : Theme.card
                    border.color: reached ? bar.accent : Theme.border

                    Text {
                        objectName: "wizardStepGlyph" + cell.number
                        anchors.centerIn: parent
                        text: cell.number < bar.step ? "✓" : cell.modelData.glyph
                        color: cell.number <= bar.step ? Theme.textOnPrimary : Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.bold: true
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: cell.modelData.title
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.bold: cell.number === bar.step
                        color: cell.number === bar.step ? bar.accent : Theme.textColor
                        elide: Text.ElideRight
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: cell.modelData.subtitle
                        font.family: Theme.fontFamily
                        font.pixelSize: 8
                        color: Theme.textMuted
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
