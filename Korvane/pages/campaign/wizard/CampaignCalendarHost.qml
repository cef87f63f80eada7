import QtQuick
import QtQuick.Layouts
import Korvane

// The section "calendar": hosts the scheduler calendar, made with the page and kept for its
// life, so that its month and rows survive visits to other sections. It loads its data itself.
Rectangle {
    id: calendarSection

    property var page: null
    // The scheduler calendar's component, given by the page.
    property Component schedulerComponent: null
    readonly property var schedulerView: schedulerLoader.item

    readonly property bool active: page !== null && page.activeSection === "calendar"
    readonly property real wanted: Math.max(schedulerView ? schedulerView.implicitHeight : 0, 860)

    objectName: "calendarSection"
    visible: active
    color: Theme.background
    Layout.fillWidth: true
    Layout.fillHeight: false
    Layout.preferredHeight: active ? wanted : 0
    Layout.minimumHeight: active ? 760 : 0
    implicitHeight: active ? wanted : 0

    Loader {
        id: schedulerLoader
        objectName: "schedulerLoader"
        anchors.fill: parent
        sourceComponent: calendarSection.schedulerComponent
    }

    Binding {
        target: schedulerLoader.item
        property: "controller"
        value: calendarSection.page
        when: schedulerLoader.item !== null
    }
}
