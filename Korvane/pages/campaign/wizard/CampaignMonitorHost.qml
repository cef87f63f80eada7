import QtQuick
import QtQuick.Layouts

// The sections "queue", "live" and "issues": one queue monitor, made on the first visit of one
// of them and kept loaded afterwards; the section only switches its mode. The monitor polls by
// itself while it is visible.
Loader {
    id: host

    property var page: null
    // The queue monitor's component, given by the page.
    property Component monitorComponent: null
    property bool keepLoaded: false

    readonly property string section: page ? page.activeSection : ""
    readonly property bool shown: section === "queue" || section === "live" || section === "issues"
    readonly property string mode: section === "issues" ? "issues" : (section === "live" ? "live" : "queue")

    objectName: "queueMonitorLoader"
    Layout.fillWidth: true
    Layout.preferredHeight: 620
    asynchronous: true
    active: shown || keepLoaded
    visible: shown
    sourceComponent: monitorComponent
    onLoaded: keepLoaded = true

    Binding {
        target: host.item
        property: "controller"
        value: host.page
        when: host.item !== null
    }

    Binding {
        target: host.item
        property: "campaignId"
        value: host.page ? Number(host.page.selectedCampaign) : 0
        when: host.item !== null
    }

    Binding {
        target: host.item
        property: "mode"
        value: host.mode
        when: host.item !== null
    }
}
