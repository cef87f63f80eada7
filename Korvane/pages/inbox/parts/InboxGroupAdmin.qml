import QtQuick
import QtQuick.Controls
import Korvane

// Administration of one personal group of the selected account at a time, in the resource
// popup: its information and editor, its members with their search, ban and unban, its banned
// members, its administrators with their permissions, and its join requests; its settings and
// join links are InboxGroupSettings'. Every call only hands a command to the bridge; the answer
// arrives later as an event of the account and the last answer decides what is shown.
//
// The member list and its status (remoteGroupMembers, groupMembersStatus) are the page's state,
// which names senders after them; they are read and changed through `page`. It also uses
// inboxConnected, inboxAccountId,
// remoteUserProfiles, avatarSource(value), and the resource popup's state resourceTitle,
// resourcePopupVisible, resourceLoading and resourceLoadingMessage. It applies the group
// answers of the page's account itself (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: admin

    property InboxMediaState page: null
    property bool listensToAccounts: true

    property string activeGroupGuid: ""
    property var remoteGroupInfo: ({})
    property var remoteGroupAdmins: []
    property var remoteBannedMembers: []
    property string pendingGroupUserGuid: ""
    property string pendingGroupUserTitle: ""
    property string pendingGroupAction: ""
    property string groupSearchText: ""
    property string groupEditTitle: ""
    property string groupEditDescription: ""
    property string groupEditStatus: ""
    property int groupSlowMode: 0
    property var remoteGroupJoinRequests: []
    property var remoteAdminAccess: []
    property var selectedAdminPermissions: []
    property string adminPermissionMode: "view"

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property bool ready: connected && accountId > 0 && activeGroupGuid !== ""

    property alias groupEditDialog: editDialog
    property alias groupActionConfirm: confirmDialog
    property alias adminPermissionDialog: permissionDialog
    property alias memberRowButtons: memberButtons
    property alias adminRowButtons: adminButtons
    property alias bannedRowButtons: bannedButtons

    function showView(title) {
        page.resourceTitle = title
        page.resourcePopupVisible = true
    }

    function startLoading(message) {
        page.resourceLoading = true
        page.resourceLoadingMessage = message
    }

    function rowsOf(data, keys, kind) {
        return InboxMessages.normalizeRemoteRows(InboxMessages.firstArray(data, keys), kind, page.remoteUserProfiles,
                                                 function(v) { return page.avatarSource(v) })
    }

    function openGroupInfo(groupGuid) {
        if (!connected)
            return
        activeGroupGuid = String(groupGuid || "")
        remoteGroupInfo = ({})
        startLoading("در حال بارگذاری اطلاعات...")
        showView("اطلاعات گروه")
        Accounts.requestPersonalGroupInfo(accountId, activeGroupGuid)
    }

    function openGroupMembers(groupGuid) {
        if (!connected)
            return
        activeGroupGuid = String(groupGuid || "")
        groupSearchText = ""
        page.remoteGroupMembers = []
        page.groupMembersStatus = "در حال دریافت فهرست اعضا..."
        startLoading("در حال بارگذاری اطلاعات...")
        showView("اعضای گروه")
        Accounts.requestPersonalGroupMembers(accountId, activeGroupGuid, "")
    }

    function searchGroupMembers() {
        if (!ready)
            return
        startLoading("در حال جستجوی اعضا...")
        page.remoteGroupMembers = []
        page.groupMembersStatus = "در حال جستجو بین اعضا..."
        Accounts.requestPersonalGroupMembers(accountId, activeGroupGuid, groupSearchText.trim())
    }

    function openBannedMembers(groupGuid) {
        if (!connected)
            return
        activeGroupGuid = String(groupGuid || "")
        remoteBannedMembers = []
        startLoading("در حال بارگذاری اطلاعات...")
        showView("اعضای مسدود\u200cشده")
        Accounts.requestPersonalBannedGroupMembers(accountId, activeGroupGuid)
    }

    function openGroupAdmins(groupGuid) {
        if (!connected)
            return
        activeGroupGuid = String(groupGuid || "")
        remoteGroupAdmins = []
        startLoading("در حال بارگذاری اطلاعات...")
        showView("مدیران گروه")
        Accounts.requestPersonalGroupAdmins(accountId, activeGroupGuid)
    }

    function openGroupJoinRequests(groupGuid) {
        if (!connected)
            return
        activeGroupGuid = String(groupGuid || "")
        remoteGroupJoinRequests = []
        startLoading("در حال بارگذاری اطلاعات...")
        showView("درخواست‌های عضویت")
        Accounts.requestPersonalGroupJoinRequests(accountId, activeGroupGuid)
    }

    function actionGroupJoinRequest(userGuid, action) {
        const user = String(userGuid || "")
        if (!ready || user === "")
            return
        if (Accounts.actionPersonalGroupJoinRequest(accountId, activeGroupGuid, user, action))
            groupEditStatus = action === "accept" ? "در حال پذیرش درخواست..." : "در حال رد درخواست..."
    }

    function openGroupAdminAccess(userGuid, title) {
        if (!connected)
            return
        pendingGroupUserGuid = String(userGuid || "")
        pendingGroupUserTitle = title ? String(title) : pendingGroupUserGuid !== "" ? pendingGroupUserGuid : "مدیر"
        remoteAdminAccess = []
        startLoading("در حال بارگذاری اطلاعات...")
        showView("دسترسی مدیر")
        Accounts.requestPersonalGroupAdminAccess(accountId, activeGroupGuid, pendingGroupUserGuid)
    }

    function promoteGroupAdmin(userGuid, title) {
        if (!connected)
            return
        pendingGroupUserGuid = String(userGuid || "")
        pendingGroupUserTitle = title ? String(title) : pendingGroupUserGuid !== "" ? pendingGroupUserGuid : "عضو"
        adminPermissionMode = "new"
        selectedAdminPermissions = ["BanMember", "PinMessages"]
        permissionDialog.open()
    }

    function permissionKeysFromRemote() {
        return remoteAdminAccess.map(function(k) { return String(k) })
    }

    function openAdminPermissionEditor(userGuid, title) {
        pendingGroupUserGuid = String(userGuid || "")
        pendingGroupUserTitle = title ? String(title) : pendingGroupUserGuid !== "" ? pendingGroupUserGuid : "مدیر"
        adminPermissionMode = "edit"
        selectedAdminPermissions = permissionKeysFromRemote()
        permissionDialog.open()
    }

    // Ticking appends the key at the end; keys outside the nine stay and are sent.
    function setPermission(key, on) {
        selectedAdminPermissions = InboxGroupRules.toggledKey(selectedAdminPermissions, key, on)
    }

    function saveAdminPermissions() {
        if (!ready || pendingGroupUserGuid === "")
            return
        adminPermissionMode = "saving"
        if (!Accounts.setPersonalGroupAdmin(accountId, activeGroupGuid, pendingGroupUserGuid, "SetAdmin",
                                            selectedAdminPermissions)) {
            adminPermissionMode = "edit"
            return
        }
        permissionDialog.close()
        page.resourceTitle = "مدیران گروه"
        remoteGroupAdmins = []
        Accounts.requestPersonalGroupAdmins(accountId, activeGroupGuid)
    }

    function openGroupEditor() {
        groupEditTitle = InboxMessages.firstText(remoteGroupInfo, ["title", "group_title", "name"])
        groupEditDescription = InboxMessages.firstText(remoteGroupInfo, ["description", "desc"])
        groupEditStatus = ""
        editDialog.open()
    }

    function saveGroupInfo() {
        if (!ready)
            return
        const title = groupEditTitle.trim()
        const description = groupEditDescription.trim()
        if (title === "" && description === "") {
            groupEditStatus = "عنوان یا توضیحات را وارد کنید."
            return
        }
        groupEditStatus = "در حال ذخیره اطلاعات گروه..."
        if (!Accounts.editPersonalGroupInfo(accountId, activeGroupGuid, title, description)) {
            groupEditStatus = "ارسال درخواست ویرایش ناموفق بود."
            return
        }
        editDialog.close()
        const info = Object.assign({}, remoteGroupInfo)
        if (title !== "")
            info.title = title
        if (description !== "")
            info.description = description
        remoteGroupInfo = info
        Accounts.requestPersonalGroupInfo(accountId, activeGroupGuid)
    }

    function confirmGroupMemberAction(userGuid, action, title) {
        if (!connected)
            return
        pendingGroupUserGuid = String(userGuid || "")
        pendingGroupAction = action
        pendingGroupUserTitle = title ? String(title) : pendingGroupUserGuid !== "" ? pendingGroupUserGuid : "عضو"
        confirmDialog.open()
    }

    function executeGroupMemberAction() {
        if (!ready || pendingGroupUserGuid === "")
            return
        if (!Accounts.managePersonalGroupMember(accountId, activeGroupGuid, pendingGroupUserGuid, pendingGroupAction))
            return
        confirmDialog.close()
        Accounts.requestPersonalGroupMembers(accountId, activeGroupGuid, "")
    }

    // A contact of the account joins the group; the member list follows (the old one stays
    // until the answer).
    function addContactToGroup(userGuid) {
        if (!ready || !Accounts.managePersonalGroupMember(accountId, activeGroupGuid, String(userGuid || ""), "add"))
            return
        page.resourcePopupVisible = false
        showView("اعضای گروه")
        Accounts.requestPersonalGroupMembers(accountId, activeGroupGuid, groupSearchText.trim())
    }

    // Unbans at once, without a confirmation.
    function unbanMember(userGuid) {
        if (ready && Accounts.managePersonalGroupMember(accountId, activeGroupGuid, userGuid, "unban"))
            Accounts.requestPersonalBannedGroupMembers(accountId, activeGroupGuid)
    }

    function demoteGroupAdmin(userGuid, title) {
        if (!connected)
            return
        pendingGroupUserGuid = String(userGuid || "")
        pendingGroupUserTitle = title ? String(title) : pendingGroupUserGuid !== "" ? pendingGroupUserGuid : "مدیر"
        if (!Accounts.setPersonalGroupAdmin(accountId, activeGroupGuid, pendingGroupUserGuid, "UnsetAdmin", []))
            return
        page.resourceTitle = "مدیران گروه"
        remoteGroupAdmins = []
        Accounts.requestPersonalGroupAdmins(accountId, activeGroupGuid)
    }

    function handleAccountEvent(eventType, payload) {
        const d = payload ? payload : {}
        const data = InboxMessages.parseResult(d)
        switch (eventType) {
        case "group_info_result": {
            remoteGroupInfo = data && typeof data === "object" && !Array.isArray(data) ? data : ({})
            const slow = InboxMessages.deepValue(remoteGroupInfo, ["slow_mode", "slowMode", "timer"])
            if (slow !== undefined) {
                const n = Number(slow)
                groupSlowMode = isFinite(n) ? Math.max(0, Math.floor(n)) : 0
            }
            showView("اطلاعات گروه")
            return true
        }
        case "group_members_result":
            page.remoteGroupMembers = rowsOf(data, ["in_chat", "members", "users", "items", "in_chat_members"], "member")
            page.groupMembersStatus = page.remoteGroupMembers.length > 0 ? ""
                : "پاسخ دریافت شد، اما عضوی برای نمایش برگردانده نشد."
            showView("اعضای گروه")
            return true
        case "banned_group_members_result":
            remoteBannedMembers = rowsOf(data, ["members", "users", "items", "banned_members"], "banned")
            showView("اعضای مسدود\u200cشده")
            return true
        case "group_admins_result":
            remoteGroupAdmins = rowsOf(data, ["members", "users", "items", "in_chat_members"], "admin")
            showView("مدیران گروه")
            return true
        case "group_admin_access_result":
            remoteAdminAccess = InboxGroupRules.accessKeys(data)
            showView("دسترسی مدیر")
            return true
        case "group_join_requests_result":
            remoteGroupJoinRequests = rowsOf(data, ["requests", "join_requests", "users", "members", "items"], "join_request")
            showView("درخواست‌های عضویت")
            return true
        case "group_join_request_action_result":
            groupEditStatus = "عملیات درخواست عضویت با موفقیت انجام شد."
            if (connected)
                Accounts.requestPersonalGroupJoinRequests(accountId, activeGroupGuid)
            return true
        case "set_group_admin_result":
            page.resourceTitle = "مدیران گروه"
            remoteGroupAdmins = []
            if (connected)
                Accounts.requestPersonalGroupAdmins(accountId, activeGroupGuid)
            return true
        case "group_member_action_result":
            page.resourceTitle = "اعضای گروه"
            page.remoteGroupMembers = []
            page.groupMembersStatus = "در حال تازه\u200cسازی فهرست اعضا..."
            if (connected)
                Accounts.requestPersonalGroupMembers(accountId, activeGroupGuid, "")
            return true
        case "edit_group_info_result":
            groupEditStatus = "اطلاعات گروه با موفقیت ذخیره شد."
            if (connected)
                Accounts.requestPersonalGroupInfo(accountId, activeGroupGuid)
            return true
        case "request_error":
            if (d.request === "group_members") {
                page.resourceLoading = false
                page.groupMembersStatus = "دریافت فهرست اعضا ناموفق بود: " + (d.message ? String(d.message) : "خطای نامشخص")
                showView("اعضای گروه")
                return true
            }
            return false
        }
        return false
    }

    Connections {
        target: admin.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === admin.accountId && admin.accountId > 0)
                admin.handleAccountEvent(eventType, payload)
        }
    }

    Component {
        id: memberButtons
        GroupRowButtons {
            connected: admin.connected
            actions: [
                { name: "memberBan", label: "مسدود", run: function(row) { admin.confirmGroupMemberAction(row.guid, "ban", row.title) } },
                { name: "memberUnban", label: "رفع مسدودیت", run: function(row) { admin.confirmGroupMemberAction(row.guid, "unban", row.title) } },
                { name: "memberPromote", label: "مدیر", run: function(row) { admin.promoteGroupAdmin(row.guid, row.title) } }
            ]
        }
    }
    Component {
        id: adminButtons
        GroupRowButtons {
            connected: admin.connected
            actions: [
                { name: "adminAccess", label: "دسترسی", run: function(row) { admin.openGroupAdminAccess(row.guid, row.title) } },
                { name: "adminDemote", label: "تنزل", run: function(row) { admin.demoteGroupAdmin(row.guid, row.title) } }
            ]
        }
    }
    Component {
        id: bannedButtons
        GroupRowButtons {
            connected: admin.connected
            actions: [
                { name: "bannedUnban", label: "رفع مسدودیت", run: function(row) { admin.unbanMember(row.guid) } }
            ]
        }
    }

    GroupEditDialog {
        id: editDialog
        groupTitle: admin.groupEditTitle
        groupDescription: admin.groupEditDescription
        status: admin.groupEditStatus
        ready: admin.ready
        onTitleEdited: text => admin.groupEditTitle = text
        onDescriptionEdited: text => admin.groupEditDescription = text
        onSaveRequested: admin.saveGroupInfo()
    }
    AdminPermissionDialog {
        id: permissionDialog
        mode: admin.adminPermissionMode
        adminTitle: admin.pendingGroupUserTitle
        chosenKeys: admin.selectedAdminPermissions
        onPermissionToggled: (key, on) => admin.setPermission(key, on)
        onSaveRequested: admin.saveAdminPermissions()
    }
    GroupActionConfirmDialog {
        id: confirmDialog
        action: admin.pendingGroupAction
        memberTitle: admin.pendingGroupUserTitle
        onConfirmed: admin.executeGroupMemberAction()
    }
}
