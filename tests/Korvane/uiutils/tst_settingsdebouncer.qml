import QtQuick
import QtTest
import Korvane

Item {
    id: root

    QtObject {
        id: store
        property var value: "initial"
        property int writes: 0
        onValueChanged: writes += 1
    }

    SettingsDebouncer { id: debouncer; settings: store; key: "value" }
    Component { id: settingsComponent; AppSettings { property int stored: 0 } }

    TestCase {
        name: "SettingsDebouncer"

        function init() {
            debouncer.settings = store
            debouncer.key = "value"
            debouncer._timer.stop()
            store.value = "initial"
            store.writes = 0
        }

        function test_onlyTheLastValueIsWritten() {
            debouncer.save("a")
            debouncer.save("b")
            debouncer.save("c")
            compare(store.writes, 0)
            verify(debouncer._timer.running)
            compare(debouncer._timer.interval, 600)
            verify(!debouncer._timer.repeat)
            debouncer._timer.triggered()
            compare(store.value, "c")
            compare(store.writes, 1)
        }

        function test_delayFollowsTheProperty() {
            debouncer.delay = 50
            compare(debouncer._timer.interval, 50)
            debouncer.delay = 600
        }

        function test_nothingWrittenWithoutTarget_data() {
            return [ { tag: "no settings", settings: null, key: "value" }, { tag: "no key", settings: store, key: "" } ]
        }

        function test_nothingWrittenWithoutTarget(data) {
            debouncer.settings = data.settings
            debouncer.key = data.key
            debouncer.save(42)
            debouncer._timer.triggered()
            compare(store.writes, 0)
            compare(debouncer.pendingValue, 42)
            debouncer.settings = store
            debouncer.key = "value"
            debouncer.save(43)
            debouncer._timer.triggered()
            compare(store.value, 43)
        }

        function test_writesThroughThePersistentSettings() {
            const settings = createTemporaryObject(settingsComponent, root, { category: "KorvaneTest" })
            debouncer.settings = settings
            debouncer.key = "stored"
            debouncer.save(7)
            debouncer._timer.triggered()
            compare(settings.stored, 7)
        }
    }
}
