import QtQuick
import QtQuick.Layouts
import QtTest
import Korvane
import "../CollapsedItems.js" as CollapsedItems
import "../StrayItems.js" as StrayItems

// The page as the window builds it, in the background on its first visit inside the window's
// page stack, at the widths a 1600 and a 1200 wide window leave it beside the expanded sidebar:
// in every section, no item of a row or a grid is left at no width or height, after the section
// shows and after the page's data is read again.
CampaignPageCase {
    name: "CampaignPageLayout"
    width: 1400
    height: 900

    readonly property int sidebarWidth: 248

    StackLayout {
        id: pageStack
        height: 900
        currentIndex: 1
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        Item {}
        Loader {
            id: pageLoader
            active: false
            asynchronous: true
            sourceComponent: Component { CampaignPage {} }
        }
    }

    function cleanup() {
        pageLoader.active = false
    }

    function test_nothingCollapsed_data() {
        return [
            { tag: "1600", window: 1600 },
            { tag: "1200", window: 1200 }
        ]
    }

    function test_nothingCollapsed(data) {
        CampaignTest.clearCampaignData()
        verify(CampaignTest.addReadyBot("Layout bot") > 0)
        for (let i = 0; i < 3; ++i)
            verify(Number(Campaigns.createCampaign("Layout " + i, "", "all", "")) > 0)
        pageStack.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        tryVerify(function() { return shown.campaignPageReady }, 30000)
        const sections = ["overview", "list", "create", "live", "calendar", "analytics", "reports", "issues", "templates"]
        for (let k = 0; k < sections.length; ++k) {
            shown.activeSection = sections[k]
            verify(Frames.rendered(shown), "frames of " + sections[k])
            verify(Frames.rendered(shown), "frames of " + sections[k])
            compare(CollapsedItems.within(shown).join("\n"), "", sections[k] + " built")
        }
        shown.refresh(true)
        verify(Frames.rendered(shown), "frames after reading again")
        compare(CollapsedItems.within(shown).join("\n"), "", "read again")
    }

    // Nothing of a section is drawn beside its column, over the page's margins (pieces of a
    // control left outside its place), with a bot and a personal account connected, campaigns
    // listed and one selected, at the widths of a 1600, a 1366 and (at a scale of 1.5) a 1067
    // wide window.
    function test_nothingDrawnInTheMargins_data() {
        return [
            { tag: "1600", window: 1600 },
            { tag: "1366", window: 1366 },
            { tag: "1067", window: 1067 }
        ]
    }

    function test_nothingDrawnInTheMargins(data) {
        CampaignTest.clearCampaignData()
        verify(CampaignTest.addReadyBot("Edge bot") > 0)
        verify(CampaignTest.addReadyPersonal("Edge phone") > 0)
        let first = 0
        for (let i = 0; i < 3; ++i) {
            const id = Number(Campaigns.createCampaign("Edge " + i, "سلام", "all", ""))
            verify(id > 0)
            if (first === 0)
                first = id
        }
        pageStack.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        tryVerify(function() { return shown.campaignPageReady }, 30000)
        shown.selectedCampaign = first
        verify(shown.refreshCampaignRows())
        const sections = ["overview", "list", "create", "audience", "connections", "contacts", "live",
                          "calendar", "analytics", "reports", "issues", "templates"]
        const margin = Theme.pagePadding
        const found = []
        for (let k = 0; k < sections.length; ++k) {
            shown.activeSection = sections[k]
            verify(Frames.rendered(shown), "frames of " + sections[k])
            verify(Frames.rendered(shown), "frames of " + sections[k])
            const stray = StrayItems.outside(shown, margin, shown.width - margin - 10)
            for (let j = 0; j < stray.length; ++j)
                found.push(sections[k] + ": " + stray[j])
        }
        for (let j = 0; j < found.length; ++j)
            console.log(found[j])
        compare(found.length, 0, "pieces drawn in the margins at " + data.window)
    }

    // In the right-to-left window the page's scroll bar stands at the right edge, beside the
    // sidebar, as on the window's other pages, while the page's content stays mirrored.
    function test_scrollBarStandsAtTheRightEdge() {
        CampaignTest.clearCampaignData()
        pageStack.width = 1366 - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        tryVerify(function() { return shown.campaignPageReady }, 30000)
        verify(Frames.rendered(shown))
        const flick = shown.campaignScroll
        const bar = findChild(flick, "campaignScrollBar")
        compare(bar.mapToItem(shown, 0, 0).x, shown.width - bar.width)
        verify(findChild(flick, "campaignContent").LayoutMirroring.enabled)
    }

    function collect(node, name, into) {
        if (!node)
            return
        if (node.objectName === name && node.visible)
            into.push(node)
        for (let i = 0; i < node.children.length; ++i)
            collect(node.children[i], name, into)
    }

    // The live monitor of a page built in the background, before and after the boards it asks
    // for every few seconds: its six figure tiles have their share of the width, the audience
    // and detail lines stand one below the other, and no tile of its queue counters or entry of
    // a row is left at no size or stacked on another.
    function test_liveMonitorIsLaidOutWhenBuilt_data() {
        return [
            { tag: "1600, nothing yet", window: 1600, campaign: false },
            { tag: "1600", window: 1600, campaign: true },
            { tag: "1366", window: 1366, campaign: true },
            { tag: "1200, nothing yet", window: 1200, campaign: false }
        ]
    }

    function test_liveMonitorIsLaidOutWhenBuilt(data) {
        CampaignTest.clearCampaignData()
        let id = 0
        if (data.campaign) {
            verify(CampaignTest.addReadyBot("Monitor bot") > 0)
            id = Number(Campaigns.createCampaign("Monitor", "سلام", "all", ""))
            verify(id > 0)
        }
        pageStack.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        const shown = pageLoader.item
        tryVerify(function() { return shown.campaignPageReady }, 30000)
        if (id > 0) {
            shown.selectedCampaign = id
            verify(shown.refreshCampaignRows())
        }
        verify(Frames.rendered(shown), "frames of the overview")
        const timer = findChild(shown, "liveTimer")
        verify(timer !== null)
        const found = []
        for (let round = 0; round < 3; ++round) {
            if (round > 0)
                timer.triggered()
            verify(Frames.rendered(shown), "frames, board " + round)
            verify(Frames.rendered(shown), "frames, board " + round)
            for (let i = 0; i < 6; ++i) {
                const tile = findChild(shown, "figureTile" + i)
                verify(tile !== null, "tile " + i)
                if (tile.width < 100)
                    found.push("board " + round + ": tile " + i + " " + tile.width + " wide")
            }
            for (const name of ["audienceLine", "detailLine"]) {
                const lines = []
                collect(shown, name, lines)
                verify(lines.length >= 4, name)
                for (let i = 1; i < lines.length; ++i)
                    if (lines[i].y < lines[i - 1].y + lines[i - 1].height - 0.5)
                        found.push("board " + round + ": " + name + " " + i + " at " + lines[i].y
                                   + ", the one before at " + lines[i - 1].y)
            }
            const collapsed = CollapsedItems.within(shown)
            for (let i = 0; i < collapsed.length; ++i)
                found.push("board " + round + ": " + collapsed[i].replace(/.*monitorColumn/, "monitor"))
        }
        compare(found.join("\n"), "")
    }
}
