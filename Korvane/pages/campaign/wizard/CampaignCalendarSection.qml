import QtQuick
import QtQuick.Layouts
import Korvane

// The section "calendar": the scheduler calendar of scheduled and recurring campaigns, which
// loads its data itself while it is visible. It never stretches, and while shown it is never
// shorter than 760 px and prefers at least 860 px, however short the calendar's content.
Rectangle {
    id: calendarSection

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    property alias schedulerView: schedulerView

    readonly property bool active: page !== null && page.activeSection === "calendar"
    readonly property real wanted: Math.max(schedulerView.implicitHeight, 860)

    objectName: "calendarSection"
    visible: active
    color: Theme.background
    Layout.fillWidth: true
    Layout.fillHeight: false
    Layout.preferredHeight: active ? wanted : 0
    Layout.minimumHeight: active ? 760 : 0
    implicitHeight: active ? wanted : 0

    CampaignScheduler {
        id: schedulerView
        objectName: "schedulerView"
        anchors.fill: parent
        controller: calendarSection.page
    }
}
