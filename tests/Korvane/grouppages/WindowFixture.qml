import QtQuick
import QtTest
import Korvane

// A test case on the real main window: opens it once, signed in, with helpers that press
// controls the way the operator does (a disabled control refuses) and read the database.
TestCase {
    id: fixture

    property var win: null
    readonly property string botToken: "BOTTOKEN_group_pages_0123456789abcdef"

    when: true

    function openWindow() {
        const component = Qt.createComponent("qrc:/Korvane/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null, "the window was made")
        win.width = 1280
        win.height = 900
        win.show()
        BotSession.api.botToken = botToken
        tryVerify(function() { return win.visible })
        verify(Frames.rendered(win.contentItem))
    }

    // The closure below captures a constant of the function, never of a block: on Qt 6.4 a block
    // context that a closure keeps can meet a garbage collection half made.
    function closeWindow() {
        const closing = win
        if (!closing)
            return
        closing.allowClose = true
        closing.destroy()
        win = null
        // destroy() only schedules the deletion; wait until it has run, so that the window
        // and everything it holds go before the engine does.
        tryVerify(() => closing.objectName === undefined)
    }

    function item(name) {
        const found = findChild(win, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function inside(parentItem, name) {
        const found = findChild(parentItem, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // The switch of a lock name on the group settings page.
    function lockSwitch(name) {
        // Made by a repeater: among the page's items, not among the window's objects.
        return inside(item("adminPage"), "lock_" + name)
    }

    // The group administration the group settings page shows (the page is built once shown).
    function admin() {
        return item("adminPage").admin
    }

    // Presses a button as a click would: refused while it is disabled.
    function press(control) {
        verify(control.enabled, (control.objectName || control.text) + " is enabled")
        control.clicked()
    }

    function toggleSwitch(sw) {
        verify(sw.enabled, (sw.objectName || sw.text) + " is enabled")
        sw.toggle()
        sw.toggled()
    }

    function loadGroup(chatId) {
        item("adminChatIdField").text = chatId
        press(item("adminLoadButton"))
        verify(admin().loading, "the load is scheduled")
        tryCompare(admin(), "loading", false)
        compare(SelectedGroup.adminChatId, chatId.trim())
        verify(Frames.rendered(win.contentItem), "frames after loading " + chatId)
    }

    function groupRow(chatId) {
        const rows = GroupTest.rows("SELECT * FROM groups WHERE chat_id = ?", [chatId])
        return rows.length > 0 ? rows[0] : null
    }

    function count(sql, values) {
        return GroupTest.rows(sql, values).length
    }

    function toast() {
        return findChild(win, "toastHost")
    }

    function expectToast(type, text) {
        compare(toast().currentType, type, toast().currentMessage)
        if (text !== undefined)
            compare(toast().currentMessage, text)
    }

    function confirmPending() {
        const dialog = findChild(win, "confirmDialog")
        tryVerify(function() { return dialog.opened })
        const accept = findChild(dialog.contentItem, "confirmAcceptButton")
        verify(accept !== null)
        accept.clicked()
        tryVerify(function() { return !dialog.visible })
    }

    function screenshot(name) {
        verify(Frames.rendered(win.contentItem, 1))
        verify(GroupTest.saveScreenshot(win, name), "saved " + name)
    }
}
