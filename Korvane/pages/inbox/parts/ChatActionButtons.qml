import QtQuick
import QtQuick.Layouts
import Korvane

// The actions on the selected conversation as full-width buttons, labelled after its current
// flags; used by the information pane and the chat actions dialog.
ColumnLayout {
    id: buttons

    // The selected conversation's flags, as the page's ChatActions reads them.
    property bool pinned: false
    property bool archived: false
    property bool muted: false
    property bool showSearch: true
    // Emitted before an action runs, so that a dialog can close first.
    signal acting()
    // The action asked for, which ChatActions runs (its runAction): "seen", "Pin", "Unpin",
    // "Archive", "UnArchive", "unmute", "muteOptions", "search" or "remove".
    signal actionChosen(string action)

    function choose(action) {
        acting()
        actionChosen(action)
    }

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    AppButton {
        objectName: "chatMarkRead"
        text: "خوانده‌شده"
        iconName: "action_read"
        btnColor: Theme.surface
        onClicked: buttons.choose("seen")
    }
    AppButton {
        objectName: "chatPin"
        text: buttons.pinned ? "برداشتن سنجاق" : "سنجاق گفتگو"
        iconName: buttons.pinned ? "action_unpin" : "action_pin"
        btnColor: Theme.surface
        onClicked: buttons.choose(buttons.pinned ? "Unpin" : "Pin")
    }
    AppButton {
        objectName: "chatArchive"
        text: buttons.archived ? "خارج کردن از بایگانی" : "بایگانی گفتگو"
        iconName: buttons.archived ? "action_unarchive" : "action_archive"
        btnColor: Theme.surface
        onClicked: buttons.choose(buttons.archived ? "UnArchive" : "Archive")
    }
    AppButton {
        objectName: "chatMute"
        text: buttons.muted ? "فعال کردن صدا" : "بی‌صدا کردن"
        iconName: buttons.muted ? "action_unmute" : "action_mute"
        btnColor: Theme.surface
        onClicked: buttons.choose(buttons.muted ? "unmute" : "muteOptions")
    }
    AppButton {
        objectName: "chatSearch"
        visible: buttons.showSearch
        text: "جستجو در گفتگو"
        iconName: "action_search"
        btnColor: Theme.surface
        onClicked: buttons.choose("search")
    }
    AppButton {
        objectName: "chatRemove"
        text: "حذف گفتگو از صندوق ورودی"
        iconName: "action_delete"
        btnColor: Theme.danger
        onClicked: buttons.choose("remove")
    }
}
