import QtQuick
import QtQuick.Layouts
import Korvane

// The sections "queue", "live" and "issues": one queue monitor of the selected campaign, whose
// mode the section switches; its host makes it on the first visit and keeps it afterwards. The
// monitor polls by itself while it is visible.
Item {
    id: section

    // The page object, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    property alias monitor: monitor

    readonly property string activeSection: page ? page.activeSection : ""
    readonly property string mode: activeSection === "issues" ? "issues" : (activeSection === "live" ? "live" : "queue")

    objectName: "queueMonitorSection"
    Layout.fillWidth: true
    implicitHeight: 620

    CampaignQueueMonitor {
        id: monitor
        objectName: "queueMonitor"
        anchors.fill: parent
        controller: section.page
        campaignId: section.page ? Number(section.page.selectedCampaign) : 0
        mode: section.mode
    }
}
