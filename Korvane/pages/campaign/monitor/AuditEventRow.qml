import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// One audit event of the explorer: its line, the strip that opens it, and, while opened, the
// event's action, contact and full detail.
Rectangle {
    id: eventRow

    required property var modelData
    // The id of the event the explorer has open; empty while none is.
    property string expandedId: ""
    // The strip asks to open this event (`eventId`) or to close it (an empty id).
    signal expandRequested(string eventId)

    readonly property bool opened: expandedId !== "" && expandedId === String(modelData.id)

    objectName: "auditEventRow"
    implicitHeight: rowColumn.implicitHeight + 18
    radius: Theme.radiusMd
    color: Theme.card
    border.width: 1
    border.color: opened ? Theme.primary : Theme.border

    ColumnLayout {
        id: rowColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 9
        spacing: 5

        AuditEventColumns {
            Layout.fillWidth: true
            event: eventRow.modelData
            opened: eventRow.opened
        }
        MouseArea {
            objectName: "toggleStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            cursorShape: Qt.PointingHandCursor
            onClicked: eventRow.expandRequested(eventRow.opened ? "" : String(eventRow.modelData.id))
        }
        Rectangle {
            objectName: "eventDetails"
            Layout.fillWidth: true
            visible: eventRow.opened
            implicitHeight: eventRow.opened ? detailsColumn.implicitHeight + 14 : 0
            radius: Theme.radiusSm
            color: Theme.surfaceMuted
            border.width: 1
            border.color: Theme.border
            ColumnLayout {
                id: detailsColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 7
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    // The stored key too, as the action filter lists it.
                    text: "رویداد: " + MonitorFormat.eventTitle(eventRow.modelData.action)
                          + (eventRow.modelData.action ? " (\u2066" + String(eventRow.modelData.action) + "\u2069)" : "")
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textColor
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "eventContact"
                    Layout.fillWidth: true
                    text: "مخاطب: " + String(Number(eventRow.modelData.contact_id) || 0)
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    Layout.fillWidth: true
                    text: "جزئیات کامل: " + (String(eventRow.modelData.detail || "") || "-")
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }
}
