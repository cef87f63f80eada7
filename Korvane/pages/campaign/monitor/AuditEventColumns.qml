import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "MonitorFormat.js" as MonitorFormat

// The columns of the audit list: time, action, detail and id, as the header names them or as one
// event fills them.
RowLayout {
    id: columns

    property bool header: false
    property var event: ({})
    property bool opened: false

    spacing: 8

    Label {
        objectName: "eventTime"
        Layout.preferredWidth: 150
        text: columns.header ? "زمان" : (String(columns.event.created_at_jalali || "") || "-")
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: columns.header ? Theme.textMuted : Theme.textSecondary
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        objectName: "eventAction"
        Layout.preferredWidth: 180
        text: columns.header ? "رویداد" : MonitorFormat.eventTitle(columns.event.action)
        font.family: Theme.fontFamily
        font.pixelSize: columns.header ? 10 : 11
        font.bold: !columns.header
        color: columns.header ? Theme.textMuted : Theme.textColor
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        objectName: "eventDetail"
        Layout.fillWidth: true
        text: columns.header ? "جزئیات" : (MonitorFormat.eventDetail(columns.event.detail) || "بدون جزئیات")
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: columns.header ? Theme.textMuted : Theme.textSecondary
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
    }
    Label {
        objectName: "eventId"
        Layout.preferredWidth: 70
        text: columns.header ? "شناسه" : String(columns.event.id === undefined ? "" : columns.event.id)
        font.family: Theme.fontFamily
        font.pixelSize: columns.header ? 10 : 9
        color: Theme.textMuted
        horizontalAlignment: Text.AlignLeft
    }
    AppIcon {
        visible: !columns.header
        Layout.preferredWidth: 16
        Layout.preferredHeight: 16
        iconName: columns.opened ? "action_chevron_up" : "action_chevron_down"
        iconSize: 15
        iconColor: Theme.textSecondary
    }
}
