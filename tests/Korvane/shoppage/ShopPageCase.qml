import QtQuick
import QtTest
import Korvane

// A shop page of its own for each test, over the real shop service, and the helpers the
// cases share.
TestCase {
    id: t

    property var page: null
    when: windowShown

    Component {
        id: pageComponent
        ShopAdminPage { width: 1200; height: 900 }
    }

    function createPage(properties) {
        return createTemporaryObject(pageComponent, t.parent, properties)
    }

    // A page as the window makes it: the section first, then active.
    function openPage(section) {
        verify(ShopTest.signIn())
        page = createPage({ currentSection: section })
        verify(page)
        page.active = true
        settle()
        return page
    }

    // Waits for the running refresh and the section preparation to end.
    function settle() {
        tryCompare(page, "refreshInitialized", true, 5000)
        tryCompare(page, "refreshInProgress", false, 5000)
        tryCompare(page, "sectionLoading", false, 5000)
        tryCompare(page, "deferredShopActions", [], 5000)
    }

    // Switches the section and lets two frames render once it is prepared: its layouts run on
    // polish, so a fault there shows only when a frame is drawn.
    function showSection(section) {
        page.currentSection = section
        tryCompare(page, "sectionContentReady", true, 5000)
        tryCompare(page, "sectionLoading", false, 5000)
        verify(Frames.rendered(page), "frames after switching to section " + section)
    }

    function item(name) {
        return findChild(page, name)
    }

    function joinless(text) {
        return String(text).replace(/\u200c/g, "")
    }

    function expectStatus(text) {
        tryVerify(function() { return joinless(page.statusMessage) === joinless(text) }, 5000,
                  "status line: " + page.statusMessage)
    }

    function click(control) {
        verify(control, "control exists")
        verify(control.visible && control.enabled, "control usable: " + control.objectName)
        control.clicked()
    }

    function unique(prefix) {
        return prefix + "-" + Date.now() + "-" + Math.floor(Math.random() * 100000)
    }
}
