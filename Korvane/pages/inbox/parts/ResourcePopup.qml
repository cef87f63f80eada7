import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The one popup in which the inbox shows what it fetched from the service on demand; its
// title chooses the view. It shows whenever the page's resourcePopupVisible is set, so every
// answer that sets it shows the popup again, and closing it cancels nothing.
//
// What it expects of `page` (the inbox page core): resourceTitle, resourcePopupVisible and
// resourceLoading (read and written). The contact list and its buttons come from `contacts`
// (the page's InboxContacts), the group views and lists from `groups` (InboxGroupAdmin), the
// group settings and join links from `settings` (InboxGroupSettings), the account's chats and
// their buttons from `chats` (AccountChats), the pinned messages from `actions` (MessageActions). It ends the loading state on every resource
// answer of the page's account unless listensToAccounts is false.
InboxDialog {
    id: popup

    property InboxPageState page: null
    property MessageActions actions: null
    property InboxContacts contacts: null
    property InboxGroupAdmin groups: null
    property InboxGroupSettings settings: null
    property AccountChats chats: null
    property bool listensToAccounts: true

    readonly property string resourceTitle: page ? page.resourceTitle : ""
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property var commonLists: ({
        "مخاطبان روبیکا": "contacts",
        "اعضای گروه": "remoteGroupMembers",
        "مدیران گروه": "remoteGroupAdmins",
        "اعضای مسدود‌شده": "remoteBannedMembers",
        "گفتگوهای حساب": "remoteChats"
    })
    readonly property string commonList: commonLists[resourceTitle] !== undefined ? commonLists[resourceTitle] : ""

    readonly property var answers: ["contacts_result", "group_members_result", "group_info_result",
        "banned_group_members_result", "group_admin_access_result", "group_link_result", "group_join_links_result",
        "group_default_access_result", "set_group_default_access_result", "group_join_requests_result",
        "group_admins_result", "pinned_messages_result", "group_message_read_participants_result",
        "search_messages_result", "search_messages_global_result"]
    readonly property var failedRequests: ["contacts", "group_members", "group_info", "banned_group_members",
        "group_admin_access", "group_link", "group_join_links", "group_default_access", "group_join_requests",
        "group_admins", "pinned_messages", "group_message_read_participants", "search_messages"]

    title: resourceTitle
    maxWidth: 620
    maxHeight: 520
    visible: page !== null && page.resourcePopupVisible
    onClosed: if (page) page.resourcePopupVisible = false

    function rowsOf(name) {
        if (name === "contacts")
            return contacts ? contacts.page.remoteContacts : []
        // The member list is the page's; the group administration keeps the other lists.
        const rows = page && page[name] !== undefined ? page[name] : (groups ? groups[name] : undefined)
        return rows ? rows : []
    }

    function buttonsOf(name) {
        if (name === "contacts")
            return contacts ? contacts.contactRowButtons : null
        if (name === "remoteChats")
            return chats ? chats.chatRowButtons : null
        if (!groups)
            return null
        return name === "remoteGroupMembers" ? groups.memberRowButtons
             : name === "remoteGroupAdmins" ? groups.adminRowButtons
             : name === "remoteBannedMembers" ? groups.bannedRowButtons : null
    }

    // True when the event ends the loading state of a resource request.
    function endsLoading(eventType, data) {
        if (answers.indexOf(eventType) >= 0)
            return true
        return eventType === "request_error" && data && failedRequests.indexOf(String(data.request)) >= 0
    }

    Connections {
        target: popup.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === popup.accountId && popup.accountId > 0 && popup.endsLoading(eventType, payload))
                popup.page.resourceLoading = false
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingMd

        GroupInfoView {
            objectName: "resourceGroupInfo"
            visible: popup.resourceTitle === "اطلاعات گروه" && popup.groups !== null
            groups: popup.groups
            settings: popup.settings
        }
        GroupSettingsView {
            objectName: "resourceGroupSettings"
            visible: popup.settings !== null && popup.resourceTitle === popup.settings.settingsTitle
            settings: popup.settings
        }
        JoinLinksView {
            objectName: "resourceJoinLinks"
            visible: popup.settings !== null && popup.resourceTitle === popup.settings.joinLinksTitle
            settings: popup.settings
        }
        GroupMembersHeader {
            objectName: "resourceMembersHeader"
            visible: popup.resourceTitle === "اعضای گروه" && popup.groups !== null
            groups: popup.groups
            contacts: popup.contacts
        }
        AdminAccessView {
            objectName: "resourceAdminAccess"
            visible: popup.resourceTitle === "دسترسی مدیر" && popup.groups !== null
            groups: popup.groups
        }
        JoinRequestsView {
            objectName: "resourceJoinRequests"
            visible: popup.resourceTitle === "درخواست‌های عضویت" && popup.groups !== null
            groups: popup.groups
        }
        RemoteRowList {
            objectName: "resourceCommonList"
            visible: popup.commonList !== ""
            rows: popup.rowsOf(popup.commonList)
            rowButtons: popup.buttonsOf(popup.commonList)
        }
        PinnedMessagesView {
            objectName: "resourcePinnedView"
            visible: popup.resourceTitle === "پیام‌های سنجاق‌شده"
            actions: popup.actions
        }
    }
}
