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
    // Set at the first showing, not at the end of the load: a host hidden again while it still
    // loads (the operator quick on a slow machine) lets the load finish instead of breaking it
    // off with the component half made.
    property bool shownOnce: false
    // Set once the component is whole and has been handed what the host gives it. A background
    // build puts its item in the loader before the build ends, and it would be drawn there half
    // made, with its defaults (no campaign, empty texts, the first workspace), for a frame or more
    // before it has the page.
    property bool handedOver: false

    active: shown || shownOnce
    asynchronous: true
    visible: shown && handedOver
    Layout.fillWidth: true
    // A loader takes the implicit size of what it loaded.
    Layout.preferredHeight: shown && item ? implicitHeight : 0

    onShownChanged: {
        if (shown)
            shownOnce = true
    }
    Component.onCompleted: {
        if (shown)
            shownOnce = true
    }

    onLoaded: {
        if ("controller" in item)
            item["controller"] = host.page
        if ("audience" in item)
            item["audience"] = host.audience
        // The bindings the page puts on the item once it is ready have run before this signal,
        // so the component shows with all it is given. Shown, a panel reads its data
        // and its repeaters make their items; the layouts are settled after that.
        handedOver = true
        BackgroundBuild.settle(item)
        // A section asked to be brought into view while it was being made had nowhere to go.
        if (shown && host.page)
            host.page.scrollRequested()
    }
}
