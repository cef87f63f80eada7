import QtQuick
import QtQuick.Layouts
import Korvane

// The card of one section: shown only while its section is active, and then as high as its
// content, so that a hidden section takes no room in the page's column.
Rectangle {
    id: panel

    required property CampaignPageState page
    property string sectionKey: ""
    property int bottomSpace: 28
    default property alias content: body.data
    property alias spacing: body.spacing
    property alias margins: body.anchors.margins

    visible: page !== null && page.activeSection === sectionKey
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? implicitHeight : 0
    implicitHeight: body.implicitHeight + bottomSpace
    radius: Theme.radiusLg
    color: Theme.surface
    border.color: Theme.border

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMd
        spacing: Theme.spacingMd
    }
}
