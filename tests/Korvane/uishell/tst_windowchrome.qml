import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 900
    height: 600
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    // Stands in for the main window, never shown: a window that records the window operations
    // the chrome asks for instead of doing them, and whose visibility the cases set.
    Window {
        id: fakeWindow
        title: "Velmora"
        property int visibility: Window.Windowed
        property var calls: []
        function startSystemMove() { calls.push("move"); return true }
        function startSystemResize(edges) { calls.push("resize:" + edges); return true }
        function showNormal() { calls.push("normal") }
        function showMaximized() { calls.push("maximized") }
        function showMinimized() { calls.push("minimized") }
        function close() { calls.push("close") }
    }

    WindowTitleBar { id: bar; width: root.width; targetWindow: fakeWindow }
    WindowTitleBar { id: unsetBar; y: 50; width: root.width }

    Item {
        id: content
        y: 120
        width: root.width
        height: 400
        WindowResizeHandles { id: handles; targetWindow: fakeWindow }
    }
    WindowResizeHandles { id: unsetHandles }

    TestCase {
        name: "WindowChrome"
        when: windowShown

        function init() {
            fakeWindow.calls = []
            fakeWindow.visibility = Window.Windowed
            handles.handleSize = 6
        }

        function callsAfter(action) {
            fakeWindow.calls = []
            action()
            return fakeWindow.calls.join(",")
        }

        function test_titleAndButtons() {
            compare(bar.height, 44)
            compare(findChild(bar, "titleLabel").text, "Velmora")
            const close = findChild(bar, "closeWindowButton")
            const maximize = findChild(bar, "maximizeWindowButton")
            const minimize = findChild(bar, "minimizeWindowButton")
            // Not mirrored: minimise, maximise, close from left to right, close 10 px from the right.
            const right = close.mapToItem(bar, close.width, 0).x
            compare(right, bar.width - 10)
            verify(minimize.mapToItem(bar, 0, 0).x < maximize.mapToItem(bar, 0, 0).x)
            verify(maximize.mapToItem(bar, 0, 0).x < close.mapToItem(bar, 0, 0).x)
            compare(close.mapToItem(bar, 0, 0).y, 6)
            compare(findChild(bar, "titleBrand").mapToItem(bar, 0, 0).x, 14)
            compare(close.Accessible.name, "بستن برنامه")
            compare(minimize.Accessible.name, "کوچک‌کردن پنجره")
        }

        function test_buttons_data() {
            return [
                { tag: "minimise", name: "minimizeWindowButton", visibility: Window.Windowed, calls: "minimized" },
                { tag: "maximise", name: "maximizeWindowButton", visibility: Window.Windowed, calls: "maximized" },
                { tag: "restore", name: "maximizeWindowButton", visibility: Window.Maximized, calls: "normal" },
                { tag: "full screen maximises", name: "maximizeWindowButton", visibility: Window.FullScreen, calls: "maximized" },
                { tag: "close", name: "closeWindowButton", visibility: Window.Windowed, calls: "close" },
            ]
        }

        function test_buttons(data) {
            fakeWindow.visibility = data.visibility
            compare(callsAfter(function() { mouseClick(findChild(bar, data.name)) }), data.calls)
        }

        // The drawn outlines of a window button shown, or -1 when it writes a text.
        function outlinesShown(button) {
            const written = Array.from(button.contentItem.children).filter(function(c) { return c.text !== undefined && c.text !== "" })
            if (written.length > 0)
                return -1
            return [findChild(button, "frontOutline"), findChild(button, "backOutline")]
                .filter(function(o) { return o !== null && o.visible && o.width > 0 }).length
        }

        function test_maximisedLook() {
            const maximize = findChild(bar, "maximizeWindowButton")
            compare(maximize.glyph, "\u25A1")
            compare(maximize.tip, "بیشینه‌کردن")
            // Its box is drawn, one window's outline, and written in no font.
            compare(outlinesShown(maximize), 1)
            fakeWindow.visibility = Window.Maximized
            verify(bar.maximized)
            compare(maximize.glyph, "\u2750")
            compare(outlinesShown(maximize), 2)
            compare(maximize.Accessible.name, "بازگردانی پنجره")
            compare(maximize.tip, "بازگردانی")
            fakeWindow.visibility = Window.FullScreen
            verify(!bar.maximized)
        }

        function test_barGestures_data() {
            return [
                { tag: "press on the title moves", x: 300, y: 22, action: "press", calls: "move" },
                { tag: "press on the brand moves", x: 20, y: 22, action: "press", calls: "move" },
                { tag: "top strip above a button resizes", x: 900 - 20, y: 3, action: "press", calls: "resize:" + Qt.TopEdge },
                { tag: "top-left corner", x: 2, y: 2, action: "press", calls: "resize:" + (Qt.LeftEdge | Qt.TopEdge) },
                { tag: "top-right corner", x: 898, y: 2, action: "press", calls: "resize:" + (Qt.RightEdge | Qt.TopEdge) },
                { tag: "right button does nothing", x: 300, y: 22, action: "right", calls: "" },
            ]
        }

        function test_barGestures(data) {
            const calls = callsAfter(function() {
                if (data.action === "right") {
                    mousePress(bar, data.x, data.y, Qt.RightButton)
                    mouseRelease(bar, data.x, data.y, Qt.RightButton)
                } else {
                    mousePress(bar, data.x, data.y)
                    mouseRelease(bar, data.x, data.y)
                }
            })
            compare(calls, data.calls)
        }

        function test_topZonesStayWhenMaximised() {
            fakeWindow.visibility = Window.Maximized
            compare(callsAfter(function() { mousePress(bar, 400, 3); mouseRelease(bar, 400, 3) }), "resize:" + Qt.TopEdge)
            compare(callsAfter(function() { mouseDoubleClickSequence(bar, 300, 22) }).split(",").filter(function(c) { return c !== "move" }).join(","), "normal")
        }

        function test_unsetTargetDoesNothing() {
            compare(findChild(unsetBar, "titleLabel").text, "")
            verify(!unsetBar.maximized)
            compare(findChild(unsetBar, "maximizeWindowButton").glyph, "\u25A1")
            mouseClick(findChild(unsetBar, "closeWindowButton"))
            mousePress(unsetBar, 300, 22); mouseRelease(unsetBar, 300, 22)
            compare(fakeWindow.calls.length, 0)
            verify(!unsetHandles.visible)
        }

        function test_handleZones_data() {
            const w = 900, h = 400
            return [
                { tag: "left", x: 2, y: 200, edges: Qt.LeftEdge },
                { tag: "right", x: w - 2, y: 200, edges: Qt.RightEdge },
                { tag: "top", x: 450, y: 2, edges: Qt.TopEdge },
                { tag: "bottom", x: 450, y: h - 2, edges: Qt.BottomEdge },
                { tag: "top-left", x: 2, y: 2, edges: Qt.LeftEdge | Qt.TopEdge },
                { tag: "top-right", x: w - 2, y: 2, edges: Qt.RightEdge | Qt.TopEdge },
                { tag: "bottom-left", x: 2, y: h - 2, edges: Qt.LeftEdge | Qt.BottomEdge },
                { tag: "bottom-right", x: w - 2, y: h - 2, edges: Qt.RightEdge | Qt.BottomEdge },
                { tag: "inside", x: 450, y: 200, edges: -1 },
            ]
        }

        function test_handleZones(data) {
            const calls = callsAfter(function() { mousePress(content, data.x, data.y); mouseRelease(content, data.x, data.y) })
            compare(calls, data.edges === -1 ? "" : "resize:" + data.edges)
        }

        function test_handleSize() {
            handles.handleSize = 10
            compare(callsAfter(function() { mousePress(content, 8, 200); mouseRelease(content, 8, 200) }), "resize:" + Qt.LeftEdge)
            compare(findChild(handles, "topLeftCorner").width, 10)
        }

        function test_handlesHideWhenMaximisedOrFullScreen() {
            verify(handles.visible)
            fakeWindow.visibility = Window.Maximized
            verify(!handles.visible)
            fakeWindow.visibility = Window.FullScreen
            verify(!handles.visible)
            fakeWindow.visibility = Window.Windowed
            verify(handles.visible)
        }

        function test_rightButtonInAZoneStartsNoResize() {
            compare(callsAfter(function() { mousePress(content, 2, 200, Qt.RightButton); mouseRelease(content, 2, 200, Qt.RightButton) }), "")
        }
    }
}
