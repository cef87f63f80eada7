import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "../CampaignFormat.js" as CampaignFormat
import "CampaignWizard.js" as Wizard
import "../../../utils/PersianText.js" as PersianText

// One saved contact: its tick for group work, its selection for the campaign and its
// suppression, and the three actions on it. The list hands it the contact and its tick, and
// answers its requests.
Rectangle {
    id: card

    property var contact: ({})
    // Ticked for the group work, and whether a tick can change now (not while a group is assigned).
    property bool ticked: false
    property bool tickEnabled: true
    // The selected campaign is a draft, the only kind whose audience can change.
    property bool draftSelected: false

    signal tickToggled(int contactId)
    signal campaignToggleRequested(var contact)
    signal deleteRequested(var contact)
    // After the contact was unsubscribed; the list reloads.
    signal unsubscribed()

    readonly property bool chosen: Wizard.num(contact.campaign_enabled) > 0 || contact.campaign_enabled === true
    readonly property bool suppressed: Wizard.num(contact.suppressed) > 0 || contact.suppressed === true

    objectName: "contactCard"
    Layout.fillWidth: true
    implicitHeight: contactCardColumn.implicitHeight + 20
    radius: Theme.radiusMd
    color: chosen ? Theme.primaryLight : Theme.surface
    border.color: chosen ? Theme.primary : Theme.border

    function text(value, fallback) {
        const t = value === undefined || value === null ? "" : String(value)
        return t !== "" ? t : fallback
    }

    // Unsubscribing acts at once; the reload shows the result.
    function unsubscribe() {
        Campaigns.unsubscribeContact(Number(contact.id))
        unsubscribed()
    }

    ColumnLayout {
        id: contactCardColumn
        anchors.fill: parent
        anchors.margins: 10
        spacing: 7

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            AppCheckBox {
                objectName: "contactTick"
                Layout.alignment: Qt.AlignVCenter
                checked: card.ticked
                enabled: card.tickEnabled
                onToggled: {
                    card.tickToggled(Number(card.contact.id))
                    checked = Qt.binding(function() { return card.ticked })
                }
            }

            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 10
                color: card.chosen ? Theme.primary : Theme.surfaceMuted

                AppIcon {
                    anchors.centerIn: parent
                    iconName: card.chosen ? "action_check" : "auth_user"
                    iconSize: 18
                    iconColor: card.chosen ? Theme.textOnPrimary : Theme.textSecondary
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "contactNameLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideLeft
                    font.family: Theme.fontFamily
                    font.bold: true
                    color: Theme.textColor
                    text: card.text(card.contact.name, "بدون نام")
                          + (String(card.contact.segment || "") !== "" ? "  •  " + CampaignFormat.segmentLabel(card.contact.segment) : "")
                }

                Text {
                    objectName: "contactAddressLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    // The phone keeps its leading "+" in front of its digits in the right-to-left line.
                    text: PersianText.ltrRuns(card.text(card.contact.phone, "بدون شماره")) + "  •  " + card.text(card.contact.chat_id, "بدون شناسه گفت\u200cوگو")
                }
            }

            Rectangle {
                Layout.preferredWidth: 105
                Layout.preferredHeight: 28
                radius: 14
                color: card.suppressed ? Theme.dangerLight : (card.chosen ? Theme.primaryLight : Theme.surfaceMuted)

                Text {
                    objectName: "contactPill"
                    anchors.centerIn: parent
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    color: card.suppressed ? Theme.dangerText : (card.chosen ? Theme.primary : Theme.textSecondary)
                    text: card.suppressed ? "مسدود" : (card.chosen ? "انتخاب\u200Cشده" : "انتخاب\u200Cنشده")
                }
            }
        }

        Text {
            objectName: "contactStatusLine"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: 10
            color: card.suppressed ? Theme.warningText : Theme.textSecondary
            text: card.suppressed ? "این مخاطب در فهرست مسدودشده قرار دارد." : "آماده بررسی برای ارسال"
        }

        GridLayout {
            Layout.fillWidth: true
            columns: Wizard.columnsFor(width, [[900, 3], [620, 2]])
            columnSpacing: 6
            rowSpacing: 6

            AppButton {
                objectName: "contactSelectButton"
                Layout.fillWidth: true
                text: card.chosen ? "لغو انتخاب" : "انتخاب برای کمپین"
                iconName: card.chosen ? "action_stop" : "action_check"
                btnColor: card.chosen ? Theme.surfaceMuted : Theme.primary
                labelColor: card.chosen ? Theme.textColor : Theme.textOnPrimary
                enabled: !card.suppressed && card.draftSelected
                onClicked: card.campaignToggleRequested(card.contact)
            }

            AppButton {
                objectName: "contactDeleteButton"
                Layout.fillWidth: true
                text: "حذف کامل"
                iconName: "action_delete"
                btnColor: Theme.dangerLight
                labelColor: Theme.dangerText
                onClicked: card.deleteRequested(card.contact)
            }

            AppButton {
                objectName: "contactUnsubscribeButton"
                Layout.fillWidth: true
                text: "لغو دریافت"
                iconName: "action_stop"
                btnColor: Theme.danger
                enabled: !card.suppressed
                onClicked: card.unsubscribe()
            }
        }
    }
}
