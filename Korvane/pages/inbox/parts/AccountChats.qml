import QtQuick
import Korvane

// The chats of the selected account as its last chat list from the service gave them
// (page.remoteChats), in the resource popup: the way into the administration of its groups,
// and for every chat a mute and the way to its conversation. The conversation pane's button
// next to the conversations heading opens it.
//
// It uses the page's inboxConnected, inboxAccountId and remoteChats, asks the page for a refresh
// (inboxRefreshRequested) and a conversation (conversationRequested), and sets the resource
// popup's state resourceTitle and resourcePopupVisible; the group views are those of `groups` (InboxGroupAdmin).
Item {
    id: chats

    required property InboxPageState page
    property InboxGroupAdmin groups: null

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string title: "گفتگوهای حساب"

    property alias chatRowButtons: rowButtons

    // Only groups are administered from here.
    function isGroupRow(row) {
        return InboxGroupRules.isGroupChat(row ? row.guid : "")
    }

    function openAccountChats() {
        if (!connected)
            return
        page.resourceTitle = title
        page.resourcePopupVisible = true
    }

    // The conversation list follows the group's removal at the service.
    function leaveGroup(groupGuid) {
        if (connected && Accounts.leavePersonalGroup(accountId, String(groupGuid || "")))
            page.inboxRefreshRequested()
    }

    function muteChat(chatGuid) {
        if (connected)
            Accounts.setPersonalChatAction(accountId, String(chatGuid || ""), "Mute")
    }

    function openConversation(chatGuid) {
        const guid = String(chatGuid || "")
        if (guid === "")
            return
        page.resourcePopupVisible = false
        page.conversationRequested(guid)
    }

    Component {
        id: rowButtons
        GroupRowButtons {
            connected: chats.connected
            actions: [
                { name: "chatGroupInfo", label: "اطلاعات", shows: chats.isGroupRow,
                  run: function(row) { chats.groups.openGroupInfo(row.guid) } },
                { name: "chatGroupMembers", label: "اعضا", shows: chats.isGroupRow,
                  run: function(row) { chats.groups.openGroupMembers(row.guid) } },
                { name: "chatGroupAdmins", label: "مدیران", shows: chats.isGroupRow,
                  run: function(row) { chats.groups.openGroupAdmins(row.guid) } },
                { name: "chatGroupLeave", label: "خروج", shows: chats.isGroupRow,
                  run: function(row) { chats.leaveGroup(row.guid) } },
                { name: "chatMute", label: "بی\u200cصدا", run: function(row) { chats.muteChat(row.guid) } },
                { name: "chatOpen", label: "بازکردن", run: function(row) { chats.openConversation(row.guid) } }
            ]
        }
    }
}
