import QtQuick
import QtTest
import Korvane

// The window's one confirmation dialog as the pages ask it: a question whose action deletes or
// replaces stored data opens with Cancel holding the keys, so that Enter at once keeps the data;
// a question that deletes nothing opens on its confirm button, as before.
BotWindowCase {
    id: t
    name: "DeletingQuestions"

    readonly property string group: "g0questionGroup"

    function initTestCase() {
        openWindow([Pages.Advanced, Pages.Backup, Pages.Settings])
        verify(DB.importGroupSettings(group, { warn_limit: 3 }))
    }

    function cleanupTestCase() {
        closeWindow()
    }

    function init() {
        clearToast()
    }

    function askOtherGroupsBackup() {
        setText("backupChatIdField", group)
        setText("backupTextArea", "{\"chat_id\":\"g0otherGroup\",\"warn_limit\":7}")
        click("importSettingsButton")
    }

    function askOnMember(button) {
        setText("advChatIdField", group)
        setText("advUserIdField", "u0questioned")
        click(button)
    }

    function test_enterAtOpening_data() {
        return [
            { tag: "another group's backup over this group's settings", page: Pages.Backup, deletes: true,
              ask: function() { t.askOtherGroupsBackup() },
              kept: function() { return DB.exportGroupSettings(t.group).warn_limit === 3 } },
            { tag: "clearing the stored settings", page: Pages.Settings, deletes: true,
              ask: function() { t.click("clearSettingsButton") },
              kept: function() { return t.starter.token === t.keptToken } },
            { tag: "clearing a member's warnings", page: Pages.Advanced, deletes: true,
              ask: function() { t.askOnMember("advResetWarnButton") }, kept: null },
            { tag: "warning a member", page: Pages.Advanced, deletes: false,
              ask: function() { t.askOnMember("advWarnButton") }, kept: null }
        ]
    }

    property string keptToken: ""

    function test_enterAtOpening(data) {
        showPage(data.page)
        keptToken = starter.token
        const confirm = item("confirmDialog")
        data.ask()
        tryCompare(confirm, "opened", true)
        const cancel = findChild(confirm.contentItem, "confirmCancelButton")
        const accept = findChild(confirm.contentItem, "confirmAcceptButton")
        const focused = data.deletes ? cancel : accept
        tryCompare(focused, "activeFocus", true)
        verify(findChild(focused, "focusRing").visible, "the button that has the keys shows it")
        if (!data.deletes) {
            // Confirming here does something on the service: the question is left unanswered.
            keyClick(Qt.Key_Escape)
            tryCompare(confirm, "visible", false)
            return
        }
        keyClick(Qt.Key_Return)
        tryCompare(confirm, "visible", false)
        if (data.kept)
            verify(data.kept(), "the stored data is kept")
        compare(Toasts.currentMessage, "", "nothing was done")
    }
}
