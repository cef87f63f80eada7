import QtQuick
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn { id: inboxPage; anchors.fill: parent }
    InboxContacts { id: inboxContacts; page: inboxPage; groups: groupAdmin }
    InboxGroupAdmin { id: groupAdmin; page: inboxPage }
    InboxGroupSettings { id: groupSettings; page: inboxPage; groups: groupAdmin }
    AccountChats { id: accountChats; page: inboxPage; groups: groupAdmin }
    ResourcePopup {
        id: resourcePopup
        page: inboxPage
        contacts: inboxContacts
        groups: groupAdmin
        settings: groupSettings
        chats: accountChats
    }

    TestCase {
        id: settingsCase
        name: "InboxGroupSettings"
        when: windowShown

        readonly property string settingsTitle: "تنظیمات گروه"
        readonly property string joinLinksTitle: "لینک\u200cهای ورود گروه"

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.resourcePopupVisible = false
            inboxPage.resourceLoading = false
            inboxPage.resourceTitle = ""
            inboxPage.calls = []
            groupAdmin.activeGroupGuid = "g0shop"
            groupAdmin.groupEditStatus = ""
            groupAdmin.groupSlowMode = 0
            groupSettings.remoteGroupLink = ""
            groupSettings.remoteGroupJoinLinks = []
            groupSettings.remoteGroupDefaultAccess = []
            groupSettings.joinLinkStatus = ""
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            for (const popup of [resourcePopup, groupSettings.createJoinLinkDialog]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
        }

        function answer(event, result) {
            InboxBackEnd.feed(event, { resultJson: JSON.stringify(result) })
        }

        function view(name) {
            return findChild(resourcePopup.contentItem, name)
        }

        // Every item below the root with that object name, in the order they were made.
        function allNamed(item, name) {
            let found = item.objectName === name ? [item] : []
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(allNamed(item.children[i], name))
            return found
        }

        function test_settingsAskForTheLinkAndTheDefaultAccess_data() {
            return [
                { tag: "another group", argument: "g0team", group: "g0team" },
                { tag: "no group given keeps the active one", argument: "", group: "g0shop" }
            ]
        }
        function test_settingsAskForTheLinkAndTheDefaultAccess(data) {
            groupSettings.remoteGroupLink = "https://old"
            groupSettings.remoteGroupDefaultAccess = ["SendMessages"]
            groupAdmin.groupSlowMode = 30
            groupSettings.openGroupSettings(data.argument)
            compare(groupAdmin.activeGroupGuid, data.group)
            compare(groupSettings.remoteGroupLink, "")
            compare(groupSettings.remoteGroupDefaultAccess, [])
            compare(groupAdmin.groupSlowMode, 0)
            verify(!inboxPage.resourceLoading, "the settings start no loading overlay")
            const sent = InboxBackEnd.takeCommands()
            compare(sent.map(function(c) { return c.command }), ["get_group_link", "get_group_default_access"])
            compare(sent[0].groupGuid, data.group)
            compare(sent[0].action, undefined)
            compare(sent[1].action, undefined)
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, settingsTitle)
            verify(view("resourceGroupSettings").visible)
            verify(!view("resourceJoinLinks").visible)
            verify(!view("resourceCommonList").visible)
            compare(findChild(view("resourceGroupSettings"), "groupLinkLine").text, "لینک گروه دریافت نشده است.")

            answer("group_link_result", { join_link: "https://rubika.ir/joing/ABC" })
            compare(findChild(view("resourceGroupSettings"), "groupLinkLine").text, "https://rubika.ir/joing/ABC")
            answer("group_default_access_result", { access_list: [{ name: "ViewMembers" }, "AddMember", { key: "" }] })
            compare(groupSettings.remoteGroupDefaultAccess, ["ViewMembers", "AddMember"])
            const settingsView = view("resourceGroupSettings")
            verify(findChild(settingsView, "defaultAccess_ViewMembers").checked)
            verify(findChild(settingsView, "defaultAccess_AddMember").checked)
            verify(!findChild(settingsView, "defaultAccess_SendMessages").checked)
        }

        // Only the four offered keys reach the service, in the offered order; the shown list
        // becomes what was sent and is read again.
        function test_defaultAccessSendsTheOfferedKeysInOrder_data() {
            return [
                { tag: "unknown key dropped", shown: ["ViewAdmins", "DeleteEverything", "SendMessages"],
                  sent: ["SendMessages", "ViewAdmins"] },
                { tag: "all four, reversed", shown: ["ViewAdmins", "ViewMembers", "AddMember", "SendMessages"],
                  sent: ["SendMessages", "AddMember", "ViewMembers", "ViewAdmins"] },
                { tag: "none", shown: [], sent: [] }
            ]
        }
        function test_defaultAccessSendsTheOfferedKeysInOrder(data) {
            groupSettings.openGroupSettings("")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            groupSettings.remoteGroupDefaultAccess = data.shown
            // The view scrolls; the buttons below its fold are pressed where they are.
            findChild(view("resourceGroupSettings"), "groupDefaultAccessSave").clicked()
            const sent = InboxBackEnd.takeCommands()
            compare(sent.length, 2)
            compare(sent[0].command, "get_group_default_access")
            compare(sent[0].action, "set")
            compare(sent[0].accessList, data.sent)
            compare(sent[1].command, "get_group_default_access")
            compare(sent[1].action, undefined)
            compare(groupSettings.remoteGroupDefaultAccess, data.sent)
        }

        // Ticking adds at the end and unticking removes; nothing goes out until the save, and a
        // save the bridge does not take leaves the choice as it was.
        function test_defaultAccessIsEditedInPlace() {
            groupSettings.openGroupSettings("")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            groupSettings.remoteGroupDefaultAccess = ["ViewAdmins", "Other"]
            const settingsView = view("resourceGroupSettings")
            mouseClick(findChild(settingsView, "defaultAccess_SendMessages"))
            mouseClick(findChild(settingsView, "defaultAccess_ViewAdmins"))
            compare(groupSettings.remoteGroupDefaultAccess, ["Other", "SendMessages"])
            compare(InboxBackEnd.takeCommands().length, 0)
            InboxBackEnd.setWritesFail(true)
            groupSettings.saveGroupDefaultAccess()
            compare(groupSettings.remoteGroupDefaultAccess, ["Other", "SendMessages"])
        }

        function test_slowModeAndSendingLock_data() {
            return [
                { tag: "slow mode", button: "groupSlowModeSave", command: "edit_group_slow_mode",
                  status: "در حال ذخیره حالت آهسته...", answer: "edit_group_slow_mode_result",
                  done: "حالت آهسته با موفقیت ذخیره شد." },
                { tag: "lock", button: "groupLock", command: "lock_group",
                  status: "در حال قفل کردن ارسال پیام...", answer: "group_lock_result",
                  done: "وضعیت ارسال پیام گروه به\u200cروزرسانی شد." },
                { tag: "unlock", button: "groupUnlock", command: "unlock_group",
                  status: "در حال بازکردن ارسال پیام...", answer: "group_lock_result",
                  done: "وضعیت ارسال پیام گروه به\u200cروزرسانی شد." }
            ]
        }
        function test_slowModeAndSendingLock(data) {
            groupSettings.openGroupSettings("")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            groupAdmin.groupSlowMode = 45
            InboxBackEnd.takeCommands()
            const settingsView = view("resourceGroupSettings")
            findChild(settingsView, data.button).clicked()
            let sent = InboxBackEnd.takeCommands()
            compare(sent.length, 1)
            compare(sent[0].command, data.command)
            compare(sent[0].groupGuid, "g0shop")
            if (data.command === "edit_group_slow_mode")
                compare(sent[0].slowMode, 45)
            compare(groupAdmin.groupEditStatus, data.status)
            compare(findChild(settingsView, "groupSettingsStatus").text, data.status)

            // The information answer of the reading again shows the information view, the
            // default-access answer the settings: the last one decides.
            answer(data.answer, {})
            compare(groupAdmin.groupEditStatus, data.done)
            sent = InboxBackEnd.takeCommands()
            compare(sent.map(function(c) { return c.command }), ["get_group_info", "get_group_default_access"])
            answer("group_info_result", { title: "فروشگاه", slow_mode: 45 })
            compare(inboxPage.resourceTitle, "اطلاعات گروه")
            answer("group_default_access_result", { access_list: ["SendMessages"] })
            compare(inboxPage.resourceTitle, settingsTitle)
        }

        // The settings view from the keyboard: each part saves on its own button, and Enter in
        // a part presses that part's button (the interval typed in its box is taken first).
        function test_settingsPartsTakeEnter_data() {
            return [
                { tag: "slow mode typed", control: "groupSlowModeBox", keys: ["30", Qt.Key_Return],
                  command: "edit_group_slow_mode", field: "slowMode", value: 30 },
                { tag: "a default access ticked", control: "defaultAccess_SendMessages", keys: [Qt.Key_Space, Qt.Key_Return],
                  command: "get_group_default_access", field: "accessList", value: ["SendMessages"] },
            ]
        }
        function test_settingsPartsTakeEnter(data) {
            groupSettings.openGroupSettings("")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            groupSettings.remoteGroupDefaultAccess = []
            InboxBackEnd.takeCommands()
            const control = findChild(view("resourceGroupSettings"), data.control)
            // An editable spin box takes the keys in its text.
            const target = control.editable === true ? control.contentItem : control
            target.forceActiveFocus(Qt.TabFocusReason)
            KeyboardTyping.press(settingsCase, data.keys)
            const sent = InboxBackEnd.takeCommands().filter(function(c) { return c.command === data.command })
            verify(sent.length >= 1, "Enter sent " + data.command)
            compare(sent[0][data.field], data.value)
        }

        // A new link is only asked for: what is shown changes with the next reading.
        function test_regeneratingLeavesTheShownLink() {
            groupSettings.openGroupSettings("")
            answer("group_link_result", { join_link: "https://old" })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            const settingsView = view("resourceGroupSettings")
            mouseClick(findChild(settingsView, "groupLinkRegenerate"))
            let sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "get_group_link")
            compare(sent[0].action, "regenerate")
            answer("group_link_regenerated_result", { join_link: "https://new" })
            compare(groupSettings.remoteGroupLink, "https://old")
            mouseClick(findChild(settingsView, "groupLinkRead"))
            sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "get_group_link")
            compare(sent[0].action, undefined)
            answer("group_link_result", { link: "https://new" })
            compare(findChild(settingsView, "groupLinkLine").text, "https://new")
        }

        function test_joinLinksListAndRows() {
            groupSettings.openGroupSettings("")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            groupSettings.joinLinkStatus = "old"
            mouseClick(findChild(view("resourceGroupSettings"), "groupLinkAll"))
            compare(groupSettings.joinLinkStatus, "")
            const sent = InboxBackEnd.takeCommands()
            compare(sent.length, 1)
            compare(sent[0].command, "manage_group_join_links")
            compare(sent[0].action, "list")
            compare(sent[0].groupGuid, "g0shop")
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, joinLinksTitle)
            verify(view("resourceJoinLinks").visible)
            verify(!view("resourceGroupSettings").visible)

            answer("group_join_links_result", { result: { links: [
                { link: "https://rubika.ir/joing/L1", usage_limit: 1250, hash_link: "h1" },
                { name: "VIP", joinLink: "https://rubika.ir/joing/L2" }] } })
            const rows = allNamed(view("resourceJoinLinks"), "joinLinkRow")
            compare(rows.length, 2)
            compare(findChild(rows[0], "joinLinkTitle").text, "لینک ورود")
            compare(findChild(rows[0], "joinLinkAddress").text, "https://rubika.ir/joing/L1")
            compare(findChild(rows[0], "joinLinkUsage").text, "محدودیت استفاده: ۱۲۵۰")
            compare(findChild(rows[1], "joinLinkTitle").text, "VIP")
            compare(findChild(rows[1], "joinLinkUsage").text, "محدودیت استفاده: ۰")
        }

        // The hash comes from hash_link, hashLink, link or join_link; a link with none sends
        // nothing.
        function test_revokeJoinLink_data() {
            return [
                { tag: "hash", link: { hash_link: " h1 ", link: "https://x/1" }, hash: "h1" },
                { tag: "camel hash", link: { hashLink: "h2" }, hash: "h2" },
                { tag: "link only", link: { link: "https://x/3" }, hash: "https://x/3" },
                { tag: "join_link only", link: { join_link: "https://x/4" }, hash: "https://x/4" },
                { tag: "no hash and no link", link: { title: "plain", url: "https://x/5" }, hash: "" }
            ]
        }
        function test_revokeJoinLink(data) {
            groupSettings.openGroupJoinLinks()
            answer("group_join_links_result", { links: [data.link] })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            mouseClick(findChild(view("resourceJoinLinks"), "joinLinkRevoke"))
            const sent = InboxBackEnd.takeCommands()
            if (data.hash === "") {
                compare(sent.length, 0)
                compare(groupSettings.joinLinkStatus, "")
                return
            }
            compare(sent.length, 1)
            compare(sent[0].action, "revoke")
            compare(sent[0].hashLink, data.hash)
            compare(groupSettings.joinLinkStatus, "در حال ابطال لینک...")
        }

        // Expiry and usage limit of 0 mean none and are sent as 0; the title is trimmed.
        function test_createJoinLink_data() {
            return [
                { tag: "no expiry and no limit", title: "  ", expiry: 0, limit: 0, approval: false,
                  sentTitle: "", sentExpiry: 0, sentLimit: 0 },
                { tag: "expiry, limit and approval", title: " VIP ", expiry: 3600, limit: 25, approval: true,
                  sentTitle: "VIP", sentExpiry: 3600, sentLimit: 25 },
                { tag: "below zero counts as none", title: "x", expiry: -5, limit: -1, approval: false,
                  sentTitle: "x", sentExpiry: 0, sentLimit: 0 }
            ]
        }
        function test_createJoinLink(data) {
            groupSettings.openGroupJoinLinks()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            groupSettings.joinLinkTitle = "left over"
            groupSettings.joinLinkUsageLimit = 9
            mouseClick(findChild(view("resourceJoinLinks"), "joinLinksCreate"))
            const dialog = groupSettings.createJoinLinkDialog
            tryCompare(dialog, "opened", true)
            compare(groupSettings.joinLinkTitle, "")
            compare(groupSettings.joinLinkUsageLimit, 0)
            compare(groupSettings.joinLinkExpirationSec, 0)
            verify(!groupSettings.joinLinkRequestNeeded)
            groupSettings.joinLinkTitle = data.title
            groupSettings.joinLinkExpirationSec = data.expiry
            groupSettings.joinLinkUsageLimit = data.limit
            if (data.approval)
                mouseClick(findChild(dialog.contentItem, "joinLinkRequestNeeded"))
            compare(groupSettings.joinLinkRequestNeeded, data.approval)
            mouseClick(findChild(dialog.contentItem, "joinLinkCreate"))
            const sent = InboxBackEnd.takeCommands()
            compare(sent.length, 1)
            compare(sent[0].command, "manage_group_join_links")
            compare(sent[0].action, "create")
            compare(sent[0].linkTitle, data.sentTitle)
            compare(sent[0].expirationSec, data.sentExpiry)
            compare(sent[0].usageLimit, data.sentLimit)
            compare(sent[0].requestNeeded, data.approval)
            compare(groupSettings.joinLinkStatus, "در حال ایجاد لینک...")
            tryCompare(dialog, "visible", false)
        }

        function test_createThatCannotBeSentStaysOpen() {
            groupSettings.openCreateJoinLink()
            const dialog = groupSettings.createJoinLinkDialog
            tryCompare(dialog, "opened", true)
            InboxBackEnd.setWritesFail(true)
            mouseClick(findChild(dialog.contentItem, "joinLinkCreate"))
            compare(groupSettings.joinLinkStatus, "ارسال درخواست ایجاد لینک ناموفق بود.")
            compare(findChild(dialog.contentItem, "joinLinkDialogStatus").text, "ارسال درخواست ایجاد لینک ناموفق بود.")
            verify(dialog.visible)
        }

        // Before any group was opened the views open empty and nothing goes out.
        function test_withoutAGroupNothingIsSent() {
            groupAdmin.activeGroupGuid = ""
            groupSettings.remoteGroupJoinLinks = [{ link: "https://x/1" }]
            groupSettings.openGroupJoinLinks()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, joinLinksTitle)
            compare(allNamed(view("resourceJoinLinks"), "joinLinkRow").length, 0)
            groupSettings.openGroupSettings("")
            compare(inboxPage.resourceTitle, settingsTitle)
            compare(groupAdmin.activeGroupGuid, "")
            groupSettings.remoteGroupDefaultAccess = ["SendMessages"]
            groupSettings.saveGroupDefaultAccess()
            groupSettings.revokeJoinLink("h1")
            groupSettings.joinLinkTitle = "x"
            groupSettings.createJoinLink()
            const settingsView = view("resourceGroupSettings")
            for (const name of ["groupLinkRead", "groupLinkRegenerate", "groupSlowModeSave", "groupLock", "groupUnlock"])
                findChild(settingsView, name).clicked()
            compare(InboxBackEnd.takeCommands().length, 0)
            compare(groupSettings.joinLinkStatus, "")
            compare(groupAdmin.groupEditStatus, "")
        }

        function test_withoutAConnectionThePageStaysAsItWas() {
            groupSettings.remoteGroupLink = "https://kept"
            groupSettings.joinLinkStatus = "kept"
            inboxPage.inboxConnected = false
            groupSettings.openGroupSettings("g0other")
            groupSettings.openGroupJoinLinks()
            groupSettings.openCreateJoinLink()
            groupSettings.createJoinLink()
            groupSettings.revokeJoinLink("h1")
            groupSettings.saveGroupDefaultAccess()
            accountChats.openAccountChats()
            compare(InboxBackEnd.takeCommands().length, 0)
            compare(groupAdmin.activeGroupGuid, "g0shop")
            compare(groupSettings.remoteGroupLink, "https://kept")
            compare(groupSettings.joinLinkStatus, "kept")
            compare(inboxPage.resourceTitle, "")
            verify(!inboxPage.resourcePopupVisible)
            verify(!groupSettings.createJoinLinkDialog.visible)
            // The buttons that need the connection say so.
            inboxPage.resourceTitle = settingsTitle
            verify(!findChild(view("resourceGroupSettings"), "groupLinkRead").enabled)
            verify(!findChild(view("resourceJoinLinks"), "joinLinksCreate").enabled)
            verify(!findChild(view("resourceJoinLinks"), "joinLinksRefresh").enabled)
            verify(!findChild(groupSettings.createJoinLinkDialog.contentItem, "joinLinkCreate").enabled)
        }

        // An answer switches the popup to its view, open or closed; answers of the settings'
        // requests that failed only end the loading.
        function test_answersChooseTheView_data() {
            return [
                { tag: "link", event: "group_link_result", result: { url: "https://u" }, title: "تنظیمات گروه" },
                { tag: "join links", event: "group_join_links_result", result: { items: [] },
                  title: "لینک\u200cهای ورود گروه" },
                { tag: "default access", event: "group_default_access_result", result: {}, title: "تنظیمات گروه" },
                { tag: "default access set", event: "set_group_default_access_result", result: {},
                  title: "تنظیمات گروه" },
                { tag: "information", event: "group_info_result", result: {}, title: "اطلاعات گروه" },
                { tag: "link failed", event: "request_error", keys: { request: "group_link" }, title: "" },
                { tag: "join links failed", event: "request_error", keys: { request: "group_join_links" }, title: "" },
                { tag: "default access failed", event: "request_error", keys: { request: "group_default_access" },
                  title: "" }
            ]
        }
        function test_answersChooseTheView(data) {
            inboxPage.resourceLoading = true
            if (data.keys)
                InboxBackEnd.feed(data.event, data.keys)
            else
                answer(data.event, data.result)
            verify(!inboxPage.resourceLoading)
            compare(inboxPage.resourceTitle, data.title)
            compare(inboxPage.resourcePopupVisible, data.title !== "")
        }

        // The settings button of the information view opens the settings of that group.
        function test_informationLeadsToTheSettings() {
            groupAdmin.openGroupInfo("g0info")
            answer("group_info_result", { title: "گروه نمونه" })
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            InboxBackEnd.takeCommands()
            mouseClick(findChild(view("resourceGroupInfo"), "groupInfoSettings"))
            compare(inboxPage.resourceTitle, settingsTitle)
            const sent = InboxBackEnd.takeCommands()
            compare(sent.map(function(c) { return c.command + ":" + c.groupGuid }),
                    ["get_group_link:g0info", "get_group_default_access:g0info"])
            tryVerify(function() { return view("resourceGroupSettings").visible })
        }

        function test_accountChatsOfferGroupsTheirAdministration() {
            inboxPage.remoteChats = [{ guid: "g0team", title: "Team", subtitle: "" },
                                     { guid: "u0friend", title: "Friend", subtitle: "" }]
            accountChats.openAccountChats()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, "گفتگوهای حساب")
            const list = view("resourceCommonList")
            verify(list.visible)
            const rows = allNamed(list, "remoteRow")
            compare(rows.length, 2)
            const shown = function(row, name) { return findChild(row, name).visible }
            for (const name of ["chatGroupInfo", "chatGroupMembers", "chatGroupAdmins", "chatGroupLeave", "chatMute", "chatOpen"])
                verify(shown(rows[0], name), name)
            for (const name of ["chatGroupInfo", "chatGroupMembers", "chatGroupAdmins", "chatGroupLeave"])
                verify(!shown(rows[1], name), name)
            verify(shown(rows[1], "chatMute") && shown(rows[1], "chatOpen"))
            verify(Frames.rendered(list))

            mouseClick(findChild(rows[1], "chatMute"))
            let sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "chat_action")
            compare(sent[0].target, "u0friend")
            compare(sent[0].action, "Mute")

            mouseClick(findChild(rows[0], "chatGroupLeave"))
            sent = InboxBackEnd.takeCommands()
            compare(sent[0].command, "leave_group")
            compare(sent[0].target, "g0team")
            compare(inboxPage.calls, ["refreshInbox"])

            mouseClick(findChild(rows[0], "chatGroupAdmins"))
            compare(groupAdmin.activeGroupGuid, "g0team")
            compare(InboxBackEnd.takeCommands()[0].command, "get_group_admins")
            compare(inboxPage.resourceTitle, "مدیران گروه")
        }

        function test_accountChatsOpenAConversation() {
            inboxPage.remoteChats = [{ guid: "u0friend", title: "Friend", subtitle: "" }]
            accountChats.openAccountChats()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            const button = findChild(view("resourceCommonList"), "chatOpen")
            verify(Frames.rendered(view("resourceCommonList")))
            mouseClick(button)
            tryCompare(resourcePopup, "visible", false)
            verify(!inboxPage.resourcePopupVisible)
            compare(inboxPage.calls, ["selectConversation:u0friend"])
            compare(inboxPage.selectedChatId, "u0friend")
            inboxPage.selectedChatId = "u0chat"
        }

        // The popup and the dialogs mirror their content for right-to-left reading, so a
        // Persian line there stands at the right edge only when its alignment says "left".
        function persianLinesStandingLeft(item, found) {
            if (!item || !item.visible)
                return found
            const text = item.text === undefined ? "" : String(item.text)
            if (item.effectiveHorizontalAlignment === Text.AlignLeft && /[\u0600-\u06FF]/.test(text)
                    && item.width > item.contentWidth + 1)
                found.push(item.objectName + ": " + text)
            for (let i = 0; i < item.children.length; ++i)
                persianLinesStandingLeft(item.children[i], found)
            return found
        }

        function test_persianLinesStandAtTheRight_data() {
            return [
                { tag: "group information", popup: "resource", open: function() {
                    groupAdmin.openGroupInfo("g0shop")
                    answer("group_info_result", { group: { title: "فروشگاه", description: "گروه خرید" } })
                } },
                { tag: "group settings", popup: "resource", open: function() {
                    groupSettings.openGroupSettings("g0shop")
                } },
                { tag: "join links", popup: "resource", open: function() {
                    groupSettings.openGroupJoinLinks()
                    answer("group_join_links_result", { links: [{ title: "ویترین", link: "https://rubika.ir/joing/A", usage_limit: 5 }] })
                } },
                { tag: "join requests", popup: "resource", open: function() {
                    groupAdmin.openGroupJoinRequests("g0shop")
                    answer("group_join_requests_result", { requests: [{ user_guid: "u0a", first_name: "مریم" }] })
                } },
                { tag: "members", popup: "resource", open: function() {
                    groupAdmin.openGroupMembers("g0shop")
                    answer("group_members_result", { in_chat_members: [{ member_guid: "u0b", user_guid: "u0b", first_name: "رضا" }] })
                } },
                { tag: "new join link", popup: "createJoinLink", open: function() {
                    groupSettings.openCreateJoinLink()
                } },
                { tag: "group editor", popup: "groupEdit", open: function() {
                    groupAdmin.openGroupEditor()
                } },
                { tag: "ban confirmation", popup: "groupActionConfirm", open: function() {
                    groupAdmin.confirmGroupMemberAction("u0b", "ban", "رضا")
                } }
            ]
        }
        function test_persianLinesStandAtTheRight(data) {
            const popups = {
                resource: resourcePopup,
                createJoinLink: groupSettings.createJoinLinkDialog,
                groupEdit: groupAdmin.groupEditDialog,
                groupActionConfirm: groupAdmin.groupActionConfirm
            }
            const popup = popups[data.popup]
            data.open()
            tryCompare(popup, "opened", true)
            verify(Frames.rendered(popup.contentItem))
            compare(persianLinesStandingLeft(popup.contentItem, []), [])
            if (popup !== resourcePopup) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
        }
    }
}
