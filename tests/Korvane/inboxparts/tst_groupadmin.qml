import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage; anchors.fill: parent }
    InboxContacts { id: inboxContacts; page: inboxPage; groups: groupAdmin }
    InboxGroupAdmin { id: groupAdmin; page: inboxPage }
    ResourcePopup { id: resourcePopup; page: inboxPage; contacts: inboxContacts; groups: groupAdmin }

    TestCase {
        name: "InboxGroupAdmin"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.resourcePopupVisible = false
            inboxPage.resourceLoading = false
            groupAdmin.activeGroupGuid = ""
            groupAdmin.remoteGroupInfo = ({})
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            for (const popup of [resourcePopup, groupAdmin.groupEditDialog, groupAdmin.groupActionConfirm]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
        }

        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function answer(event, result) {
            InboxBackEnd.feed(event, { resultJson: JSON.stringify(result) })
        }

        function test_informationAndItsEditor() {
            groupAdmin.openGroupInfo("g0shop")
            verify(inboxPage.resourceLoading)
            compare(commandsNamed("get_group_info")[0].groupGuid, "g0shop")
            answer("group_info_result", { group: { title: "فروشگاه", description: "", slow_mode: "30" } })
            verify(!inboxPage.resourceLoading)
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(groupAdmin.groupSlowMode, 30)
            const view = findChild(resourcePopup.contentItem, "resourceGroupInfo")
            verify(view.visible)
            compare(findChild(view, "groupInfoTitle").text, "گروه")
            groupAdmin.remoteGroupInfo = { title: "فروشگاه", description: "" }
            compare(findChild(view, "groupInfoTitle").text, "فروشگاه")
            compare(findChild(view, "groupInfoDescription").text, "بدون توضیحات")

            mouseClick(findChild(view, "groupInfoEdit"))
            const editor = groupAdmin.groupEditDialog
            tryCompare(editor, "opened", true)
            compare(groupAdmin.groupEditTitle, "فروشگاه")
            groupAdmin.groupEditTitle = "  "
            groupAdmin.groupEditDescription = " "
            verify(!findChild(editor.contentItem, "groupEditSave").enabled)
            groupAdmin.saveGroupInfo()
            compare(groupAdmin.groupEditStatus, "عنوان یا توضیحات را وارد کنید.")
            compare(commandsNamed("edit_group_info").length, 0)
            groupAdmin.groupEditDescription = " فقط توضیح "
            verify(findChild(editor.contentItem, "groupEditSave").enabled)
            mouseClick(findChild(editor.contentItem, "groupEditSave"))
            const sent = InboxBackEnd.takeCommands()
            const edit = sent.filter(function(c) { return c.command === "edit_group_info" })[0]
            compare(edit.groupTitle, "")
            compare(edit.groupDescription, "فقط توضیح")
            compare(sent.filter(function(c) { return c.command === "get_group_info" }).length, 1)
            // The old title stays where the new one was left empty.
            compare(groupAdmin.remoteGroupInfo.title, "فروشگاه")
            compare(groupAdmin.remoteGroupInfo.description, "فقط توضیح")
            tryCompare(editor, "visible", false)
            answer("edit_group_info_result", {})
            compare(groupAdmin.groupEditStatus, "اطلاعات گروه با موفقیت ذخیره شد.")
        }

        function test_editThatCannotBeSent() {
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.openGroupEditor()
            tryCompare(groupAdmin.groupEditDialog, "opened", true)
            groupAdmin.groupEditTitle = "نو"
            InboxBackEnd.setWritesFail(true)
            groupAdmin.saveGroupInfo()
            compare(groupAdmin.groupEditStatus, "ارسال درخواست ویرایش ناموفق بود.")
            verify(groupAdmin.groupEditDialog.visible)
        }

        function test_membersAndTheirBan() {
            groupAdmin.openGroupMembers("g0shop")
            compare(inboxPage.groupMembersStatus, "در حال دریافت فهرست اعضا...")
            compare(commandsNamed("get_group_members")[0].searchText, "")
            answer("group_members_result", { in_chat_members: [{ member_guid: "x" }, { user_guid: "u0m1", first_name: "Mina" }] })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.remoteGroupMembers.map(function(r) { return r.guid }), ["u0m1"])
            compare(inboxPage.groupMembersStatus, "")
            verify(findChild(resourcePopup.contentItem, "resourceMembersHeader").visible)

            mouseClick(findChild(resourcePopup.contentItem, "memberBan"))
            const confirm = groupAdmin.groupActionConfirm
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm.contentItem, "groupConfirmHeading").text, "تأیید مسدودسازی عضو")
            compare(findChild(confirm.contentItem, "groupConfirmMember").text, "عضو: Mina")
            mouseClick(findChild(confirm.contentItem, "groupConfirmAccept"))
            const sent = InboxBackEnd.takeCommands()
            const action = sent.filter(function(c) { return c.command === "group_member_action" })[0]
            compare(action.action, "ban")
            compare(action.userGuid, "u0m1")
            compare(action.groupGuid, "g0shop")
            compare(sent.filter(function(c) { return c.command === "get_group_members" }).length, 1)
            tryCompare(confirm, "visible", false)
        }

        function test_memberSearchAndItsAnswers_data() {
            return [
                { tag: "nobody", event: "group_members_result", data: { resultJson: JSON.stringify({ in_chat_members: [] }) },
                  status: "پاسخ دریافت شد، اما عضوی برای نمایش برگردانده نشد." },
                { tag: "error", event: "request_error", data: { request: "group_members", message: "NOT_ADMIN" },
                  status: "دریافت فهرست اعضا ناموفق بود: NOT_ADMIN" },
                { tag: "error without text", event: "request_error", data: { request: "group_members" },
                  status: "دریافت فهرست اعضا ناموفق بود: خطای نامشخص" }
            ]
        }

        function test_memberSearchAndItsAnswers(data) {
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.groupSearchText = "  علی "
            groupAdmin.searchGroupMembers()
            compare(commandsNamed("get_group_members")[0].searchText, "علی")
            compare(inboxPage.groupMembersStatus, "در حال جستجو بین اعضا...")
            verify(inboxPage.resourceLoading)
            InboxBackEnd.feed(data.event, data.data)
            compare(inboxPage.groupMembersStatus, data.status)
            verify(!inboxPage.resourceLoading)
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, "اعضای گروه")
        }

        function test_bannedMembersAreUnbannedAtOnce() {
            groupAdmin.openBannedMembers("g0shop")
            compare(inboxPage.resourceTitle, "اعضای مسدود\u200cشده")
            answer("banned_group_members_result", { banned_members: [{ user_guid: "u0b1", first_name: "Bad" }] })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            mouseClick(findChild(resourcePopup.contentItem, "bannedUnban"))
            const sent = InboxBackEnd.takeCommands()
            compare(sent.map(function(c) { return c.command }), ["group_member_action", "get_banned_group_members"])
            compare(sent[0].action, "unban")
            verify(!groupAdmin.groupActionConfirm.visible)
        }

        function test_demoteAnAdministrator() {
            groupAdmin.openGroupAdmins("g0shop")
            answer("group_admins_result", { in_chat_members: [{ user_guid: "u0a1", first_name: "Boss" }] })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            mouseClick(findChild(resourcePopup.contentItem, "adminDemote"))
            const sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "set_group_admin")
            compare(sent[0].action, "UnsetAdmin")
            compare(sent[0].accessList, [])
            compare(sent[1].command, "get_group_admins")
            compare(groupAdmin.remoteGroupAdmins.length, 0)
        }

        // A new administrator starts from two permissions; ticking adds at the end, unticking
        // removes, and the choice goes to the service as it stands.
        function test_promoteWithChosenPermissions() {
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.promoteGroupAdmin("u0p1", "")
            const dialog = groupAdmin.adminPermissionDialog
            tryCompare(dialog, "opened", true)
            compare(groupAdmin.pendingGroupUserTitle, "u0p1")
            compare(findChild(dialog.contentItem, "permissionHeading").text, "افزودن مدیر گروه")
            compare(groupAdmin.selectedAdminPermissions, ["BanMember", "PinMessages"])
            compare(findChild(dialog.contentItem, "permissionCount").text, "تعداد دسترسی انتخاب‌شده: ۲")
            mouseClick(findChild(dialog.contentItem, "permission_BanMember"))
            mouseClick(findChild(dialog.contentItem, "permission_SetAdmin"))
            compare(groupAdmin.selectedAdminPermissions, ["PinMessages", "SetAdmin"])
            // The list scrolls; the button below it is pressed where it is.
            findChild(dialog.contentItem, "permissionSave").clicked()
            const sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "set_group_admin")
            compare(sent[0].action, "SetAdmin")
            compare(sent[0].accessList, ["PinMessages", "SetAdmin"])
            compare(sent[1].command, "get_group_admins")
            compare(inboxPage.resourceTitle, "مدیران گروه")
            tryCompare(dialog, "visible", false)
        }

        function test_permissionsThatCannotBeSavedStayOpen() {
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.remoteAdminAccess = ["ChangeInfo", "Unknown"]
            groupAdmin.openAdminPermissionEditor("u0p2", "Boss")
            const dialog = groupAdmin.adminPermissionDialog
            tryCompare(dialog, "opened", true)
            compare(groupAdmin.selectedAdminPermissions, ["ChangeInfo", "Unknown"])
            InboxBackEnd.setWritesFail(true)
            groupAdmin.saveAdminPermissions()
            compare(groupAdmin.adminPermissionMode, "edit")
            verify(dialog.visible)
        }

        function test_administratorAccessAnswer() {
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.openGroupAdminAccess("u0a2", "Boss")
            compare(commandsNamed("get_group_admin_access")[0].userGuid, "u0a2")
            answer("group_admin_access_result", { access_list: ["BanMember", { name: "PinMessages" }, { key: "" }, ""] })
            compare(groupAdmin.remoteAdminAccess, ["BanMember", "PinMessages"])
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(findChild(resourcePopup.contentItem, "adminAccessKeys").text, "BanMember، PinMessages")
        }

        function test_joinRequests() {
            groupAdmin.openGroupJoinRequests("g0shop")
            answer("group_join_requests_result", { requests: [{ user_guid: "u0j1", first_name: "Neda" }] })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            const view = findChild(resourcePopup.contentItem, "resourceJoinRequests")
            verify(view.visible)
            compare(findChild(view, "joinRequestsHeading").text, "درخواست‌های در انتظار بررسی")
            InboxBackEnd.takeCommands()
            mouseClick(findChild(view, "joinReject"))
            const sent = commandsNamed("get_group_join_requests")
            compare(sent.length, 1)
            compare(sent[0].action, "reject")
            compare(sent[0].userGuid, "u0j1")
            compare(groupAdmin.groupEditStatus, "در حال رد درخواست...")
            answer("group_join_request_action_result", {})
            compare(groupAdmin.groupEditStatus, "عملیات درخواست عضویت با موفقیت انجام شد.")
            compare(commandsNamed("get_group_join_requests").length, 1)
        }

        function test_contactJoinsTheActiveGroup() {
            inboxPage.remoteContacts = [{ guid: "u0c1", title: "Sara", subtitle: "" }]
            inboxContacts.showList()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            verify(!findChild(resourcePopup.contentItem, "contactToGroup").visible)
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.groupSearchText = " سا "
            const button = findChild(resourcePopup.contentItem, "contactToGroup")
            verify(button.visible)
            // The row makes room for the new button first.
            verify(Frames.rendered(resourcePopup.contentItem))
            mouseClick(button)
            const sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "group_member_action")
            compare(sent[0].action, "add")
            compare(sent[0].userGuid, "u0c1")
            compare(sent[1].command, "get_group_members")
            compare(sent[1].searchText, "سا")
            compare(inboxPage.resourceTitle, "اعضای گروه")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
        }

        function test_nothingOpensWithoutAConnection() {
            inboxPage.inboxConnected = false
            groupAdmin.openGroupInfo("g0shop")
            groupAdmin.openGroupMembers("g0shop")
            groupAdmin.confirmGroupMemberAction("u0x", "ban", "")
            compare(InboxBackEnd.takeCommands().length, 0)
            verify(!inboxPage.resourcePopupVisible)
            verify(!groupAdmin.groupActionConfirm.visible)
        }
    }
}
