import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The three lock cards and the lock-all row. Each switch registers itself with the window;
// the window's fill sets them, and a change by the operator stores that lock with an audit row.
ColumnLayout {
    id: section

    required property GroupAdmin admin
    property bool editable: false
    property bool groupIdValid: false

    // Key and label joined by "|": plain texts keep the switch delegate away from records.
    readonly property var contentLocks: ["link|لینک", "english|کلمات انگلیسی", "phone|شماره موبایل",
        "hashtag|هشتگ", "emoji|ایموجی", "mention|منشن", "number|عدد", "code|کد"]
    readonly property var mediaLocks: ["photo|عکس", "video|ویدیو", "music|آهنگ", "voice|ویس", "gif|گیف",
        "file|فایل", "sticker|استیکر", "poll|نظرسنجی"]
    readonly property var otherLocks: ["forward|فوروارد", "edit|ویرایش", "reply|ریپلای"]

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

            Switch {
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
        LockGrid { locks: section.contentLocks }
    }

    Card {
        title: "قفل رسانه"
        iconName: "emoji_mobile"
        LockGrid { locks: section.mediaLocks }
    }

    Card {
        title: "قفل‌های دیگر"
        iconName: "emoji_shield"
        LockGrid { locks: section.otherLocks }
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
