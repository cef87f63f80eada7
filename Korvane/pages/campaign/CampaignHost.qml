import QtQuick
import QtQuick.Layouts
import Korvane
import "../../utils/BackgroundBuild.js" as BackgroundBuild

// A component the page hosts: made asynchronously when it is first shown, kept loaded for the
// page's life and only hidden afterwards, so that it keeps its own state. It is handed the page's
// state as `controller`, and the audience sources as `audience` where it takes them. A component
// that cannot be loaded leaves the host empty and takes no room.
Loader {
    id: host

    property CampaignPageState page
    property CampaignAudienceController audience: null
    property bool shown: false
    property bool loadedOnce: false

    active: shown || loadedOnce
    asynchronous: true
    visible: shown
    Layout.fillWidth: true
    // A loader takes the implicit size of what it loaded.
    Layout.preferredHeight: shown && item ? implicitHeight : 0

    onLoaded: {
        loadedOnce = true
        if ("controller" in item)
            item["controller"] = host.page
        if ("audience" in item)
            item["audience"] = host.audience
        BackgroundBuild.settle(item)
    }
}
