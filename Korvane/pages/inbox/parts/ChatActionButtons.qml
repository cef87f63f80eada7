import QtQuick
import QtQuick.Layouts
import Korvane

// The actions on the selected conversation as full-width buttons, labelled after its current
// flags; used by the information pane and the chat actions dialog.
ColumnLayout {
    id: buttons

    // The page's ChatActions.
    property var chat: null
    property bool showSearch: true
    // Emitted before an action runs, so that a dialog can close first.
    signal acting()

    readonly property bool hasChat: chat !== null && chat.chatId !== ""
    readonly property bool pinned: hasChat && chat.selectedChatIsPinned()
    readonly property bool archived: hasChat && chat.selectedChatIsArchived()
    readonly property bool muted: hasChat && chat.selectedChatIsMuted()

    Layout.fillWidth: true
    spacing: Theme.spacingSm

    AppButton {
        objectName: "chatMarkRead"
        text: "خوانده‌شده"
        iconName: "action_read"
        btnColor: Theme.surface
        onClicked: { buttons.acting(); buttons.chat.markChatSeen() }
    }
    AppButton {
        objectName: "chatPin"
        text: buttons.pinned ? "برداشتن سنجاق" : "سنجاق گفتگو"
        iconName: buttons.pinned ? "action_unpin" : "action_pin"
        btnColor: Theme.surface
        onClicked: { buttons.acting(); buttons.chat.applyChatAction(buttons.pinned ? "Unpin" : "Pin") }
    }
    AppButton {
        objectName: "chatArchive"
        text: buttons.archived ? "خارج کردن از بایگانی" : "بایگانی گفتگو"
        iconName: buttons.archived ? "action_unarchive" : "action_archive"
        btnColor: Theme.surface
        onClicked: { buttons.acting(); buttons.chat.applyChatAction(buttons.archived ? "UnArchive" : "Archive") }
    }
    AppButton {
        objectName: "chatMute"
        text: buttons.muted ? "فعال کردن صدا" : "بی‌صدا کردن"
        iconName: buttons.muted ? "action_unmute" : "action_mute"
        btnColor: Theme.surface
        onClicked: {
            buttons.acting()
            if (buttons.muted)
                buttons.chat.unmuteSelectedChat()
            else
                buttons.chat.openMuteOptions()
        }
    }
    AppButton {
        objectName: "chatSearch"
        visible: buttons.showSearch
        text: "جستجو در گفتگو"
        iconName: "action_search"
        btnColor: Theme.surface
        onClicked: { buttons.acting(); buttons.chat.searchPopup.open() }
    }
    AppButton {
        objectName: "chatRemove"
        text: "حذف گفتگو از صندوق ورودی"
        iconName: "action_delete"
        btnColor: Theme.danger
        onClicked: { buttons.acting(); buttons.chat.askConversationRemoval() }
    }
}
