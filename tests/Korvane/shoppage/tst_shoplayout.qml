import QtQuick
import QtQuick.Layouts
import QtTest
import Korvane
import "../CollapsedItems.js" as CollapsedItems

// The shop page as the window builds it, in the background on its first visit inside the
// window's page stack, its section chosen first and then made active, at the widths a 1600 and
// a 1200 wide window leave it beside the expanded sidebar: in every section, no item of a row or
// a grid is left at no width or height.
ShopPageCase {
    name: "ShopPageLayout"

    readonly property int sidebarWidth: 248
    property int firstSection: 0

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
            sourceComponent: Component {
                ShopAdminPage {
                    Component.onCompleted: {
                        currentSection = firstSection
                        active = true
                    }
                }
            }
        }
    }

    function cleanup() {
        pageLoader.active = false
        page = null
    }

    function test_nothingCollapsed_data() {
        return [
            { tag: "1600, from the orders", window: 1600, first: 0 },
            { tag: "1200, from the orders", window: 1200, first: 0 },
            { tag: "1600, from the dashboard", window: 1600, first: 5 },
            { tag: "1200, from the store", window: 1200, first: 2 }
        ]
    }

    function test_nothingCollapsed(data) {
        verify(ShopTest.signIn())
        firstSection = data.first
        pageStack.width = data.window - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        page = pageLoader.item
        settle()
        const order = [data.first, 0, 1, 2, 3, 4, 5, 6, 7]
        for (let k = 0; k < order.length; ++k) {
            showSection(order[k])
            verify(Frames.rendered(page), "frames of section " + order[k])
            compare(CollapsedItems.within(page).join("\n"), "", "section " + order[k])
        }
    }

    // In the right-to-left window the page's scroll bar stands at the right edge, beside the
    // sidebar, as on the window's other pages.
    function test_scrollBarStandsAtTheRightEdge() {
        verify(ShopTest.signIn())
        firstSection = 2
        pageStack.width = 1366 - sidebarWidth
        pageLoader.active = true
        tryCompare(pageLoader, "status", Loader.Ready, 30000)
        page = pageLoader.item
        settle()
        showSection(2)
        const bar = item("shopScrollBar")
        verify(bar !== null)
        compare(bar.mapToItem(page, 0, 0).x, page.width - bar.width)
    }
}
