import QtQuick
import QtQuick.Layouts
import Korvane

// The live monitor of the dashboard section: the selected campaign's runtime figures, with the
// pause, resume and emergency-stop requests answered by the page.
CampaignHost {
    id: host
    objectName: "liveMonitorHost"

    readonly property int campaignId: Number(page.selectedCampaign) || 0
    readonly property var selectedRow: page.selectedCampaignRow()
    // The board is read anew on every pause, stop and refresh, the campaign list only now and
    // then: the board's status of this campaign is the newer word.
    readonly property var board: page.runtimeDashboard
    readonly property bool boardIsThisCampaign: board !== null && typeof board === "object" && board.ok === true
        && Number(board.campaignId) === campaignId && board.status !== undefined
    readonly property string campaignStatus: boardIsThisCampaign ? String(board.status) : page.selectedCampaignStatus()
    readonly property string campaignTitle: selectedRow && selectedRow.title ? String(selectedRow.title) : "کمپین"
    // Control belongs to the store's active campaign, or to a paused one while nothing runs.
    // Read by name: the linter of this Qt has no type for the store's 64-bit id property.
    readonly property string activeIdKey: "activeCampaignId"
    readonly property bool canControl: campaignId > 0
        && (Number(Campaigns[activeIdKey]) === campaignId || (!Campaigns.running && campaignStatus === "paused"))
    readonly property bool live: campaignId > 0 && (campaignStatus === "running" || campaignStatus === "paused" || campaignStatus === "scheduled")

    // The dashboard's monitor, and the monitoring workspace's "مانیتور زنده": the run as it goes,
    // where "صف ارسال" lists the rows.
    shown: page.activeSection === "overview" || page.activeSection === "live"
    source: "monitor/CampaignLiveMonitor.qml"

    Binding { target: host.item; property: "campaignTitle"; value: host.campaignTitle; when: host.status === Loader.Ready }
    Binding { target: host.item; property: "campaignStatus"; value: host.campaignStatus; when: host.status === Loader.Ready }
    Binding { target: host.item; property: "dashboard"; value: host.page.runtimeDashboard; when: host.status === Loader.Ready }
    Binding { target: host.item; property: "campaignId"; value: host.campaignId; when: host.status === Loader.Ready }
    Binding { target: host.item; property: "canControl"; value: host.canControl; when: host.status === Loader.Ready }
    Binding { target: host.item; property: "live"; value: host.live; when: host.status === Loader.Ready }

    function pauseCampaign() {
        Campaigns.pause()
        page.runtimeDashboardReloadRequested()
        page.setNotice("ارسال کمپین موقتاً متوقف شد.", Theme.warningText)
    }

    function resumeCampaign() {
        const resumed = Campaigns.resumeCampaign(campaignId)
        page.runtimeDashboardReloadRequested()
        if (resumed)
            page.setNotice("کمپین از صف باقی‌مانده ادامه یافت.", Theme.successText)
        else
            page.setNotice(String(Campaigns.status) !== "" ? String(Campaigns.status) : "ادامه کمپین انجام نشد.",
                           Theme.warningText)
    }

    Connections {
        target: host.item
        ignoreUnknownSignals: true
        function onPauseRequested() { host.pauseCampaign() }
        function onResumeRequested() { host.resumeCampaign() }
        function onEmergencyStopRequested() { host.page.openPageDialog("emergencyStopDialog") }
        function onRefreshRequested() {
            host.page.runtimeDashboardReloadRequested()
            host.page.campaignRowsReloadRequested()
        }
        function onOpenDetailsRequested() { host.page.activeSection = "reports" }
        function onNavigateRequested(section) { host.page.activeSection = section }
    }
}
