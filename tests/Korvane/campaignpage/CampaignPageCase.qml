import QtQuick
import QtTest
import Korvane

// A test case on a fresh campaign page over the real campaign manager and account registry,
// with the campaign and contact tables emptied first. Controls are found by object name.
TestCase {
    id: pageCase

    property var page: null
    width: 1000
    height: 700
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        CampaignPage { width: 1000; height: 700 }
    }

    // The page's properties, where given, are those the window makes it with (a remembered section).
    function openPage(properties) {
        CampaignTest.clearCampaignData()
        page = createTemporaryObject(pageComponent, pageCase, properties || {})
        verify(page !== null)
        tryVerify(function() { return page.campaignPageReady })
        return page
    }

    // Switches the page to a section as the navigation does, and lets two frames render: the
    // layouts of a section run on polish, so a fault there shows only when a frame is drawn.
    function showSection(section) {
        page.activeSection = section
        verify(Frames.rendered(page), "frames after switching to " + section)
    }

    // The same for a workspace of the navigation, which opens its home section.
    function showWorkspace(name) {
        page.setWorkspace(name)
        verify(Frames.rendered(page), "frames after switching to the workspace " + name)
    }

    function item(name) {
        const found = findChild(page, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // A draft made through the store, with the page's list reloaded and the draft selected.
    function makeDraft(title, body) {
        const id = Number(Campaigns.createCampaign(title, body || "", "all", ""))
        verify(id > 0)
        page.selectedCampaign = id
        verify(page.refreshCampaignRows())
        return id
    }

    // An approved campaign: a reachable contact selected for a draft, then the approval.
    function makeApproved(title) {
        const account = CampaignTest.addReadyPersonal("Personal " + title)
        const contact = CampaignTest.addContact("Reza " + title, "", "u" + account + title.length, "all", "")
        verify(CampaignTest.addEndpoint(contact, account, "u" + account + title.length))
        const id = makeDraft(title, "سلام {{name}}")
        verify(Campaigns.setCampaignContactEnabled(id, contact, true).ok)
        verify(Campaigns.approveCampaign(id, true, -1), "the campaign could not be approved")
        verify(page.refreshCampaignRows())
        compare(page.selectedCampaignStatus(), "approved")
        return id
    }

    // Scrolls the page until the control stands whole in the view, then presses it with the
    // mouse: the press reaches only what is drawn there.
    function press(name) {
        let control = null
        tryVerify(function() { control = findChild(page, name); return control !== null && control.visible
                                   && control.enabled }, 5000, name + " shown and enabled")
        // A section just made is still being laid out: its place is taken again each frame.
        const flick = page.campaignScroll
        let shown = false
        for (let i = 0; i < 60 && !shown; ++i) {
            const top = control.mapToItem(page.campaignContent, 0, 0).y
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, top - 40))
            verify(Frames.rendered(page))
            shown = Frames.inView(control)
        }
        verify(shown, name + " in view")
        mouseClick(control)
        verify(Frames.rendered(page), "frames after pressing " + name)
    }

    function sameColour(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }
}
