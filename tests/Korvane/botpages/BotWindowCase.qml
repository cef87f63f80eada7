import QtQuick
import QtTest
import Korvane

// A test case on the program's real main window, signed in, on the test's database and the
// fake Bot API service. Test cases find the window's controls by their object names.
TestCase {
    id: windowCase

    property var win: null
    // The window's typed parts that the bot pages take.
    property BotToolCalls calls: null
    property BotStarter starter: null
    property EngineLog engineLog: null
    property DashboardData dashboard: null
    property BackupActions backup: null
    // The window's notice pill, which shows what Toasts holds.
    readonly property var toast: win ? findChild(win, "toastHost") : null

    when: windowShown

    // Opens the window signed in and shows each of `pages` once (the bot pages from Settings
    // to ApiTools when not given), then the page the window opened on.
    function openWindow(pages) {
        const component = Qt.createComponent("qrc:/Korvane/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        calls = item("botToolCalls")
        starter = item("botStarter")
        engineLog = item("engineLog")
        dashboard = item("dashboardData")
        backup = item("backupActions")
        verify(TestSupport.signIn())
        tryCompare(item("authOverlay"), "visible", false)
        // A page is built when first shown, and its first frames must be drawn then; the cases
        // reach controls of the pages they name, so each is shown once here. A control of a page
        // not named is not there to find, and the case fails on it.
        const shown = item("pageNavigation").currentPage
        if (pages === undefined) {
            pages = []
            for (let page = Pages.Settings; page <= Pages.ApiTools; ++page)
                pages.push(page)
        }
        for (const page of pages)
            showPage(page)
        showPage(shown)
    }

    // The closure below captures a constant of the function, never of a block: on Qt 6.4 a block
    // context that a closure keeps can meet a garbage collection half made.
    function closeWindow() {
        const closing = win
        if (!closing)
            return
        BotSession.engine.stop()
        closing.flushSettings()
        closing.destroy()
        win = null
        // destroy() only schedules the deletion; wait until it has run, so that the window
        // and everything it holds go before the engine does.
        tryVerify(() => closing.objectName === undefined)
    }

    // Shows a page (a value of Pages) and lets two frames render: a page's layouts run on
    // polish, so a fault there shows only when a frame is drawn.
    function showPage(page) {
        item("pageNavigation").currentPage = page
        verify(Frames.rendered(win.contentItem), "frames after switching to page " + page)
    }

    function item(name) {
        const found = findChild(win, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // Clicks a button the way the operator can: only while it is enabled.
    function click(name) {
        const button = item(name)
        verify(button.enabled, name + " is disabled")
        button.clicked()
    }

    function setText(name, text) {
        item(name).text = text
    }

    // Texts are compared without their zero-width non-joiners, which older texts lack.
    function joinless(text) {
        return String(text).replace(/\u200c/g, "")
    }

    function expectToast(type, message) {
        tryVerify(function() { return joinless(toast.currentMessage) === joinless(message) },
                  5000, "toast \"" + message + "\", shown \"" + toast.currentMessage + "\"")
        compare(toast.currentType, type)
    }

    function clearToast() {
        toast._hide()
        Toasts.clear()
    }

    function colourIs(control, colour) {
        return Qt.colorEqual(control.color, colour)
    }

    // The frame drawn around a box: its own background, or that of the scroll view it is in.
    function frameOf(area) {
        if (area.background)
            return area.background
        let view = area.parent
        while (view && view.background === undefined)
            view = view.parent
        verify(view !== null && view.background !== null, "no frame around " + area.objectName)
        return view.background
    }

    // A box's text stands clear of its frame: a left-to-right text (JSON) begins off the frame's
    // left edge, its first line below the frame's top.
    function verifyTextClearOfFrame(name, text) {
        setText(name, text)
        const area = item(name)
        verify(Frames.rendered(win.contentItem), "frames after writing into " + name)
        const frameItem = frameOf(area)
        const frame = frameItem.mapToItem(area, 0, 0, frameItem.width, frameItem.height)
        const start = area.positionToRectangle(0)
        verify(start.x - frame.x >= Theme.spacingSm, name + ": text begins at " + start.x + " of a frame starting at " + frame.x)
        verify(start.y - frame.y >= Theme.spacingSm, name + ": first line at " + start.y + ", frame at " + frame.y)
    }

    // A box scrolled halfway down its text cuts its lines at the frame's inside edge, as the
    // other scrolling boxes do: what clips the text stands within the frame's line, focused or
    // not, and leaves no empty band between that line and a cut line.
    function verifyScrolledTextCutAtFrame(name) {
        const lines = []
        for (let i = 0; i < 80; ++i)
            lines.push("{\"line\": " + i + "}")
        setText(name, lines.join("\n"))
        const area = item(name)
        verify(Frames.rendered(win.contentItem), "frames after writing into " + name)
        let view = area.parent
        while (view && view.contentY === undefined)
            view = view.parent
        verify(view !== null, name + " scrolls in no view")
        verify(view.contentHeight > view.height, name + ": the text is taller than its view")
        view.contentY = (view.contentHeight - view.height) / 2
        verify(Frames.rendered(win.contentItem), "frames after scrolling " + name)
        let clipper = area
        while (clipper && !clipper.clip)
            clipper = clipper.parent
        verify(clipper !== null, "nothing clips " + name)
        const frame = frameOf(area)
        function verifyCut(state) {
            const cut = clipper.mapToItem(frame, 0, 0, clipper.width, clipper.height)
            const below = frame.height - cut.y - cut.height
            for (const [side, room] of [["top", cut.y], ["bottom", below]]) {
                verify(room >= frame.border.width - 0.5,
                       name + " " + state + ": lines cut " + room + " px inside the frame's " + side
                       + ", over its line of " + frame.border.width)
                verify(room <= Theme.focusBorderWidth + 0.5,
                       name + " " + state + ": lines cut " + room + " px inside the frame's " + side)
            }
        }
        verifyCut("at rest")
        // The frame still shows where the typing goes, and the lines keep off its wider line.
        area.forceActiveFocus()
        tryVerify(function() { return Qt.colorEqual(frame.border.color, Theme.primary) }, 5000,
                  name + ": the frame of the focused box")
        verify(Frames.rendered(win.contentItem), "frames after focusing " + name)
        verifyCut("focused")
        setText(name, "")
    }

    // A box's hint stands in the window's face; what is typed into it, in the fixed-width face.
    function verifyHintInWindowFace(name, typed) {
        setText(name, "")
        compare(item(name).font.family, Theme.fontFamily, name + ": the hint's face")
        setText(name, typed)
        compare(item(name).font.family, Theme.logFontFamily, name + ": the typed text's face")
        setText(name, "")
    }

    function useToken() {
        setText("tokenField", BotApi.token)
    }

    // Saves a picture of the window's content under the test's picture folder.
    function screenshot(name) {
        let saved = false
        item("shell").grabToImage(function(result) {
            saved = result.saveToFile(TestSupport.screenshotDir + "/" + name + ".png")
        })
        tryVerify(function() { return saved }, 10000, "screenshot " + name)
    }
}
