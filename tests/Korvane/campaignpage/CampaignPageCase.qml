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

    function openPage() {
        CampaignTest.clearCampaignData()
        page = createTemporaryObject(pageComponent, pageCase)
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

    function sameColour(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }
}
