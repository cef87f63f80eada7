import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The three lock cards and the lock-all row. Each switch shows its lock of the group the admin
// logic loaded; a change by the operator stores that lock with an audit row.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    property bool editable: false
    property bool groupIdValid: false

    // The switches and their cards come from the database's lock table. Key and label joined by
    // "|": plain texts keep the switch delegate away from records.
    readonly property var lockTable: DB.lockSwitches()
    function locksOf(card) {
        return lockTable.filter(function(lock) { return lock.section === card })
                        .map(function(lock) { return lock.name + "|" + lock.label })
    }
    readonly property var contentLocks: locksOf("content")
    readonly property var mediaLocks: locksOf("media")
    readonly property var otherLocks: locksOf("other")

    Layout.fillWidth: true
    spacing: Theme.spacingLg

    component LockGrid: GridLayout {
        id: grid
        property var locks: []
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Theme.spacingMd
        rowSpacing: Theme.spacingSm

        Repeater {
            model: grid.locks

            AppSwitch {
                id: lockSwitch
                required property string modelData
                readonly property string lockKey: modelData.split("|")[0]
                readonly property string lockLabel: modelData.substring(modelData.indexOf("|") + 1)
                objectName: "lock_" + lockKey
                Layout.fillWidth: true
                text: lockLabel
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                enabled: section.editable
                function show() { checked = section.admin.locks[lockKey] === true }
                Component.onCompleted: if (section.admin.hasSettings) show()
                onToggled: if (!section.admin.applyLockSwitch(lockKey, lockLabel, checked)) checked = !checked

                Connections {
                    target: section.admin
                    function onLoaded() { lockSwitch.show() }
                }
            }
        }
    }

    Card {
        title: "قفل‌های محتوا"
        iconName: "emoji_lock"
        LockGrid { objectName: "lockGrid_content"; locks: section.contentLocks }
    }

    Card {
        title: "قفل رسانه"
        iconName: "emoji_mobile"
        LockGrid { objectName: "lockGrid_media"; locks: section.mediaLocks }
    }

    Card {
        title: "قفل‌های دیگر"
        iconName: "emoji_shield"
        LockGrid { objectName: "lockGrid_other"; locks: section.otherLocks }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.buttonHeight
        spacing: Theme.spacingSm

        AppButton {
            objectName: "lockAllButton"
            text: "قفل همه"
            iconName: "lock_on"
            enabled: section.editable && section.groupIdValid
            onClicked: section.admin.setAllLocks(true)
        }

        AppButton {
            objectName: "openAllButton"
            text: "باز همه"
            iconName: "lock_off"
            enabled: section.editable && section.groupIdValid
            onClicked: section.admin.setAllLocks(false)
        }
    }
}
