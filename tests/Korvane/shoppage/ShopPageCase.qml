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

    // Compares the page's property with the value once it holds it, or its time is up: the wait
    // ends when the property changes to it.
    function become(property, value) {
        Frames.until(page, property, function(current) { return qtest_compareInternal(current, value) }, 5000)
        tryCompare(page, property, value, 5000)
    }

    // Waits for the running refresh and the section preparation to end.
    function settle() {
        become("refreshInitialized", true)
        become("refreshInProgress", false)
        become("sectionLoading", false)
        become("deferredShopActions", [])
    }

    // Switches the section and lets two frames render once it is prepared: its layouts run on
    // polish, so a fault there shows only when a frame is drawn.
    function showSection(section) {
        page.currentSection = section
        become("sectionContentReady", true)
        become("sectionLoading", false)
        verify(Frames.rendered(page), "frames after switching to section " + section)
    }

    function item(name) {
        return findChild(page, name)
    }

    function joinless(text) {
        return String(text).replace(/\u200c/g, "")
    }

    function expectStatus(text) {
        const shown = function() { return joinless(page.statusMessage) === joinless(text) }
        Frames.until(page, "statusMessage", shown, 5000)
        tryVerify(shown, 5000, "status line: " + page.statusMessage)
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
