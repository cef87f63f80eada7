import QtQuick
import QtTest
import Korvane

// The engine drops the documents nothing holds once it has loaded many; a page made after that
// must not refer to a type that went with them. The settings and backup pages are made here
// before their window shows them, as a start that sends the operator to one of them does.
TestCase {
    id: root
    name: "PageTypes"
    when: windowShown

    Component {
        id: settingsPage
        SettingsPage {
            starter: null
            confirmDialog: null
            dialogs: null
        }
    }

    Component {
        id: backupPage
        BackupPage {
            actions: null
            dialogs: null
        }
    }

    function test_typesNamedByFunctionsStayLoaded_data() {
        return [
            { tag: "settings page", page: settingsPage },
            { tag: "backup page", page: backupPage },
        ]
    }

    function test_typesNamedByFunctionsStayLoaded(data) {
        const page = createTemporaryObject(data.page, root)
        verify(page)
        const types = TestSupport.functionTypes(page)
        verify(types.length > 0)
        compare(TestSupport.typesDroppedWithUnusedDocuments(page, types), [])
    }
}
