import QtQuick
import QtQuick.Controls
import Korvane

// The context menu of one message (the message actions' contextMessage); every entry asks the
// message actions for its action and closes the menu. Where the room is lower than its entries
// (a small or scaled window) the menu is given that room's height and its entries scroll inside it.
Popup {
    id: menu

    // The message the menu is for, and whether its media is in the cache to be opened.
    property var message: null
    property bool hasCachedMedia: false
    readonly property bool hasMessage: message !== null && message !== undefined

    // The entries' actions on the message, which the page's MessageActions carries out.
    signal reactionRequested()
    signal replyRequested(var message)
    signal forwardRequested(var message)
    signal selectionRequested(var message)
    signal copyRequested(var message)
    signal autoDeleteRequested(var message)
    signal retryRequested(var message)
    signal mediaOpenRequested(var message)
    signal pinRequested(var message)
    signal editRequested(var message)
    signal deleteRequested(var message)

    // The height that shows every entry the message offers, laid out at once: the entries shown
    // follow the message, which has just changed when the menu is placed.
    function entriesHeight() {
        entries.forceLayout()
        return entries.implicitHeight + 2 * entriesView.ringRoom + topPadding + bottomPadding
    }

    width: 220
    // With the entries' focus ring room inside the list, the entries stand where the menu's
    // padding alone would put them.
    padding: 6 - Theme.focusRingOutset
    modal: false
    // The menu takes the keyboard while open: Tab goes through its entries and Escape closes it.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.card
        border.color: Theme.border
        radius: Theme.radiusMd
    }

    function act(callback) {
        callback()
        close()
    }

    contentItem: Flickable {
        id: entriesView
        objectName: "menuEntries"
        // Room around the entries for the focus ring of the one with the keys: the list clips.
        readonly property real ringRoom: Theme.focusRingOutset
        implicitHeight: entries.implicitHeight + 2 * ringRoom
        contentWidth: width
        contentHeight: entries.implicitHeight + 2 * ringRoom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height + 0.5
        ScrollBar.vertical: ScrollBar {
            id: entriesBar
            policy: entriesView.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: entries
            // While the entries scroll, the bar has a lane of its own beside them.
            readonly property real barRoom: entriesView.interactive ? entriesBar.width + 4 : 0
            x: entriesView.ringRoom + (entriesBar.x < entriesView.width / 2 ? barRoom : 0)
            y: entriesView.ringRoom
            width: entriesView.width - 2 * entriesView.ringRoom - barRoom
            spacing: 2

            AppButton {
                width: entries.width
                objectName: "menuReaction"
                text: "واکنش"
                iconName: "action_reaction"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.reactionRequested() })
            }
            AppButton {
                width: entries.width
                objectName: "menuReply"
                text: "پاسخ"
                iconName: "action_reply"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.replyRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuForward"
                text: "انتقال"
                iconName: "action_forward"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.forwardRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuSelect"
                text: "انتخاب"
                iconName: "action_select"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.selectionRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuCopy"
                text: "کپی"
                iconName: "action_copy"
                btnColor: Theme.surface
                enabled: menu.hasMessage && !!menu.message.text
                onClicked: menu.act(function() { menu.copyRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuAutoDelete"
                text: "حذف خودکار"
                iconName: "auth_clock"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.autoDeleteRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuRetry"
                text: "تلاش مجدد ارسال"
                iconName: "action_refresh"
                btnColor: Theme.surface
                visible: menu.hasMessage && menu.message.delivery_status === "failed"
                onClicked: menu.act(function() { menu.retryRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuOpenMedia"
                text: "باز کردن رسانه"
                iconName: "action_open_media"
                btnColor: Theme.surface
                visible: menu.hasMessage && menu.hasCachedMedia
                onClicked: menu.act(function() { menu.mediaOpenRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuPin"
                text: "سنجاق"
                iconName: "action_pin"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.pinRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuEdit"
                text: "ویرایش"
                iconName: "action_edit"
                btnColor: Theme.surface
                visible: menu.hasMessage && menu.message.direction === "outgoing"
                onClicked: menu.act(function() { menu.editRequested(menu.message) })
            }
            AppButton {
                width: entries.width
                objectName: "menuDelete"
                text: "حذف"
                iconName: "action_delete"
                btnColor: Theme.surface
                enabled: menu.hasMessage
                onClicked: menu.act(function() { menu.deleteRequested(menu.message) })
            }
        }
    }
}
