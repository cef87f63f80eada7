import QtQuick
import QtTest
import Korvane

// The mounted page end to end: the header's buttons, the right click on a message and the
// selection bar reach the inbox's components, and what they start reaches the bridge.
InboxPageCase {
    name: "InboxPageComponents"

    property int account: 0

    function openChat() {
        if (account === 0) {
            account = connectedAccount("components")
            const t = now()
            Inbox.storeChats(account, [{ guid: "u0parts", title: "Parts chat", text: "x", time: t },
                                       { guid: "u0target", title: "Target chat", text: "y", time: t - 10 }])
            Inbox.storeMessage(account, "u0parts", "pc-1", "first words", t - 100)
            Inbox.storeMessage(account, "u0parts", "pc-2", "second words", t - 50)
        }
        verify(Inbox.selectAccount(account))
        openPage()
        tryCompare(page, "selectedChatId", "u0parts")
        tryVerify(function() { return page.messageRows.length === 2 }, 5000)
        return page
    }

    function entryOf(messageId) {
        const list = findNamed(page, "messageList")
        tryVerify(function() { return findNamed(list, "messageEntry_" + messageId) !== null }, 5000)
        return findNamed(list, "messageEntry_" + messageId)
    }

    function rightClick(messageId) {
        const entry = entryOf(messageId)
        mouseClick(entry, entry.width / 2, entry.height / 2, Qt.RightButton)
        const menu = page.messageActions.messageContextMenu
        tryCompare(menu, "opened", true)
        verify(Frames.rendered(menu.contentItem))
        compare(page.contextMessage.message_id, messageId)
        return menu
    }

    function test_headerButtonsOpenTheirDialogs_data() {
        return [
            { tag: "search", button: "search", popup: "searchPopup" },
            { tag: "more", button: "more", popup: "chatActionsPopup" },
            { tag: "mute", button: "mute", popup: "muteDurationPopup" },
            { tag: "delete", button: "delete", popup: "conversationDeletePopup" }
        ]
    }
    function test_headerButtonsOpenTheirDialogs(data) {
        openChat()
        const popup = page.chatActions[data.popup]
        verify(!popup.visible)
        mouseClick(findNamed(page, "chatHeaderButton_" + data.button))
        tryCompare(popup, "opened", true)
        verify(Frames.rendered(popup.contentItem))
        popup.close()
        tryCompare(popup, "visible", false)
    }

    function test_headerSearchFindsTheStoredMessages() {
        openChat()
        mouseClick(findNamed(page, "chatHeaderButton_search"))
        const popup = page.chatActions.searchPopup
        tryCompare(popup, "opened", true)
        verify(Frames.rendered(popup.contentItem))
        page.searchText = "words"
        page.searchMessages()
        tryVerify(function() { return page.searchRows.length === 2 }, 5000)
        tryVerify(function() { return Inbox.commandCount("search_messages") > 0 }, 5000)
        popup.close()
    }

    function test_headerDeleteHidesTheConversation() {
        openChat()
        mouseClick(findNamed(page, "chatHeaderButton_delete"))
        const popup = page.chatActions.conversationDeletePopup
        tryCompare(popup, "opened", true)
        verify(Frames.rendered(popup.contentItem))
        compare(page.pendingConversationRemovalId, "u0parts")
        page.requestConversationRemoval()
        tryCompare(popup, "visible", false)
        verify(page.selectedChatId !== "u0parts")
        verify(page.conversationRows.every(function(r) { return r.chat_id !== "u0parts" }))
        compare(Number(Inbox.sqlValue("SELECT is_hidden FROM personal_conversations WHERE chat_id='u0parts'")), 1)
    }

    // The next case finds the conversation of this one shown again.
    function cleanup() {
        if (account !== 0)
            verify(Inbox.sql("UPDATE personal_conversations SET is_hidden=0 WHERE chat_id='u0parts'"))
    }

    function test_infoButtonShowsThePane() {
        openChat()
        const pane = findNamed(page, "chatInfoPane")
        verify(!pane.visible)
        mouseClick(findNamed(page, "chatHeaderButton_info"))
        verify(page.chatInfoVisible, "the button reached the page")
        tryCompare(pane, "visible", true)
        // The operator presses in the pane once it is drawn.
        verify(Frames.rendered(page, 1))
        // Its chat actions reach the bridge like the header's.
        const before = Inbox.commandCount("chat_action")
        mouseClick(findChild(pane, "chatPin"))
        tryVerify(function() { return Inbox.commandCount("chat_action") === before + 1 }, 5000)
        compare(Inbox.lastCommand("chat_action").action, "Pin")
        mouseClick(findNamed(pane, "paneClose"))
        verify(!page.chatInfoVisible)
        tryCompare(pane, "visible", false)
    }

    function test_rightClickReactionReachesTheBridge() {
        openChat()
        const menu = rightClick("pc-2")
        const before = Inbox.commandCount("message_reaction")
        mouseClick(findChild(menu, "menuReaction"))
        const reactions = page.messageActions.reactionPopup
        tryCompare(reactions, "opened", true)
        verify(Frames.rendered(reactions.contentItem))
        mouseClick(findChild(reactions.contentItem, "reactionButton"))
        tryVerify(function() { return Inbox.commandCount("message_reaction") === before + 1 }, 5000)
        const sent = Inbox.lastCommand("message_reaction")
        compare(sent.messageId, "pc-2")
        compare(sent.chatId, "u0parts")
        tryCompare(reactions, "visible", false)
    }

    function test_rightClickDeleteReachesTheBridge_data() {
        return [
            { tag: "for everyone", button: "deleteForEveryone", action: "delete" },
            { tag: "for this account", button: "deleteLocal", action: "delete_local" }
        ]
    }
    function test_rightClickDeleteReachesTheBridge(data) {
        openChat()
        const menu = rightClick("pc-1")
        const before = Inbox.commandCount("message_action")
        mouseClick(findChild(menu, "menuDelete"))
        const dialog = page.messageActions.messageDeleteDialog
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        mouseClick(findChild(dialog.contentItem, data.button))
        tryVerify(function() { return Inbox.commandCount("message_action") === before + 1 }, 5000)
        const sent = Inbox.lastCommand("message_action")
        compare(sent.action, data.action)
        compare(sent.messageId, "pc-1")
        tryCompare(dialog, "visible", false)
    }

    // One message forwarded from its context menu: the dialog's confirm button sends it.
    function test_menuForwardsOneMessage() {
        openChat()
        const menu = rightClick("pc-1")
        const before = Inbox.commandCount("forward_message")
        mouseClick(findChild(menu, "menuForward"))
        const dialog = page.messageSelection.forwardMessageDialog
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        // The heading stands in the header strip, as every dialog's does.
        const heading = findChild(dialog.header, "dialogTitle")
        compare(heading.text, "انتقال پیام")
        verify(heading.visible && heading.width > 0)
        const confirm = findChild(dialog.contentItem, "forwardConfirm")
        // Its buttons stand at its foot: no empty band under them.
        const bodyFoot = dialog.contentItem.mapToItem(null, 0, dialog.contentItem.height).y
        const buttonsFoot = confirm.mapToItem(null, 0, confirm.height).y
        verify(bodyFoot - buttonsFoot >= 0 && bodyFoot - buttonsFoot <= Theme.spacingSm,
               "buttons end at " + buttonsFoot + ", the body at " + bodyFoot)
        verify(confirm.enabled)
        mouseClick(confirm)
        tryVerify(function() { return Inbox.commandCount("forward_message") === before + 1 }, 5000)
        const sent = Inbox.lastCommand("forward_message")
        compare(sent.messageId, "pc-1")
        compare(sent.targetChatId, "u0target")
    }

    // The menu a right click opens takes the keyboard: Tab goes through its entries, Space presses
    // the one with the keys, and Escape closes it, as it closes every popup of the window.
    function test_menuTakesTheKeys() {
        openChat()
        const stageWindow = page.Window.window
        stageWindow.requestActivate()
        tryCompare(stageWindow, "active", true)
        let menu = rightClick("pc-1")
        function inMenu(item) {
            for (let p = item; p; p = p.parent)
                if (p === menu.contentItem)
                    return true
            return false
        }
        keyClick(Qt.Key_Tab)
        tryVerify(function() { return inMenu(stageWindow.activeFocusItem) }, 2000,
                  "Tab goes into the menu, not " + stageWindow.activeFocusItem)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        menu = rightClick("pc-1")
        const reply = findChild(menu, "menuReply")
        for (let i = 0; i < 12 && !reply.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(reply.activeFocus, "Tab reaches the reply entry")
        keyClick(Qt.Key_Space)
        tryCompare(menu, "visible", false)
        compare(page.replyToMessage.message_id, "pc-1")
        page.replyToMessage = null
    }

    // "پاسخ" from a message's menu leaves the keyboard in the composer, whatever field had it
    // before: the operator types the answer at once, and it is a reply.
    function test_menuReplyTypesIntoTheComposer() {
        openChat()
        // The page's window has the keyboard, which is still in another field, as after a search.
        const stageWindow = page.Window.window
        stageWindow.requestActivate()
        tryCompare(stageWindow, "active", true)
        const search = findNamed(page, "chatSearchField")
        mouseClick(search)
        tryVerify(function() { return search.activeFocus })
        const menu = rightClick("pc-1")
        mouseClick(findChild(menu, "menuReply"))
        tryCompare(menu, "visible", false)
        compare(page.replyToMessage.message_id, "pc-1")
        verify(findNamed(page, "composerReplyBar").visible)
        const field = findNamed(page, "composerField")
        tryVerify(function() { return field.activeFocus })
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_K)
        compare(field.text, "ok")
        compare(search.text, "")
        // Nothing is sent: the conversation stays as the other cases find it.
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Backspace)
        compare(page.composeText, "")
        page.replyToMessage = null
    }

    // The service's answer to a forward is what the operator sees: a refusal stays in the open
    // dialog with its reason, a success closes it with a notice.
    function test_forwardAnswerIsShown_data() {
        return [
            { tag: "refused", event: "request_error", keys: { request: "forward_message", message: "status_det=InvalidInput" },
              open: true, status: "انتقال پیام ناموفق بود: status_det=InvalidInput" },
            { tag: "forwarded", event: "message_forward_result", keys: { resultJson: "{}" }, open: false,
              status: "پیام با موفقیت منتقل شد." }
        ]
    }
    function test_forwardAnswerIsShown(data) {
        openChat()
        Toasts.show("", "success")
        const menu = rightClick("pc-1")
        mouseClick(findChild(menu, "menuForward"))
        const dialog = page.messageSelection.forwardMessageDialog
        tryCompare(dialog, "opened", true)
        const before = Inbox.commandCount("forward_message")
        mouseClick(findChild(dialog.contentItem, "forwardConfirm"))
        tryVerify(function() { return Inbox.commandCount("forward_message") === before + 1 }, 5000)
        Inbox.feed(data.event, account, data.keys)
        const status = findChild(dialog.contentItem, "forwardStatus")
        tryCompare(status, "text", data.status)
        tryCompare(dialog, "visible", data.open)
        if (!data.open)
            compare(Toasts.currentMessage, data.status)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    // A send the service has not confirmed has no id there: it is not offered for a forward
    // under its database row id.
    function test_unconfirmedSendIsNotForwarded_data() {
        return [
            { tag: "stored without an id, from its menu", id: "", menu: "menuForward" },
            { tag: "stored without an id, selected", id: "", menu: "menuSelect" }
        ]
    }
    function test_unconfirmedSendIsNotForwarded(data) {
        openChat()
        verify(Inbox.sql("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, text, message_type, "
                         + "direction, delivery_status, client_request_id, sent_at, received_at) VALUES("
                         + account + ", 'u0parts', '', 'on its way', 'text', 'outgoing', 'pending', 'req-way', "
                         + (now() - 10) + ", '')"))
        page.reloadOpenConversation()
        tryVerify(function() { return page.messageRows.length === 3 }, 5000)
        mouseClick(findChild(rightClick(data.id), data.menu))
        if (data.menu === "menuSelect") {
            const bar = findNamed(page, "selectionBar")
            tryCompare(bar, "visible", true)
            mouseClick(findChild(bar, "selectionForward"))
        }
        const dialog = page.messageSelection.forwardMessageDialog
        tryCompare(dialog, "opened", true)
        verify(!findChild(dialog.contentItem, "forwardConfirm").enabled)
        compare(findChild(dialog.contentItem, "forwardStatus").text,
                "این پیام هنوز در سرویس ثبت نشده و قابل انتقال نیست.")
        dialog.close()
        tryCompare(dialog, "visible", false)
        page.messageSelection.clearSelection()
        verify(Inbox.sql("DELETE FROM personal_messages WHERE client_request_id='req-way'"))
    }

    function test_selectionForwardsToAnotherConversation() {
        openChat()
        const menu = rightClick("pc-1")
        mouseClick(findChild(menu, "menuSelect"))
        verify(page.messageSelectMode)
        compare(page.selectedMessageCount(), 1)
        tryCompare(menu, "visible", false)
        // In selection mode a left click on another message selects it too.
        const second = entryOf("pc-2")
        mouseClick(second, second.width / 2, second.height / 2)
        compare(page.selectedMessageCount(), 2)
        tryVerify(function() { return findNamed(second, "selectionMark").visible })

        const bar = findNamed(page, "selectionBar")
        verify(bar.visible)
        const before = Inbox.commandCount("forward_message")
        mouseClick(findChild(bar, "selectionForward"))
        const dialog = page.messageSelection.forwardMessageDialog
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        compare(page.selectedForwardMessageIds.length, 2)
        mouseClick(findChild(dialog.contentItem, "forwardConfirm"))
        tryVerify(function() { return Inbox.commandCount("forward_message") === before + 2 }, 5000)
        compare(Inbox.lastCommand("forward_message").targetChatId, "u0target")
        tryCompare(dialog, "visible", false)
        verify(!page.messageSelectMode, "the forwarded selection is done with")

        // A change of conversation leaves selection mode.
        mouseClick(findChild(rightClick("pc-2"), "menuSelect"))
        verify(page.messageSelectMode)
        showConversation("u0target")
        verify(!page.messageSelectMode)
        compare(page.selectedMessageCount(), 0)
        verify(!findNamed(page, "selectionBar").visible)
    }

    // An uncertain send in the list offers its check, which asks before sending again.
    function test_uncertainSendAsksFromTheBubble() {
        openChat()
        Inbox.storeMessage(account, "u0parts", "pc-out", "maybe sent", now() - 20, "outgoing")
        verify(Inbox.sql("UPDATE personal_messages SET delivery_status='unknown' WHERE message_id='pc-out'"))
        page.reloadOpenConversation()
        const entry = entryOf("pc-out")
        const check = findNamed(entry, "bubbleCheckUnknown")
        tryVerify(function() { return check.visible })
        mouseClick(check)
        const dialog = page.messageActions.unknownSendPopup
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        compare(page.pendingUnknownMessage.message_id, "pc-out")
        compare(page.pendingUnknownChatId, "u0parts")
        dialog.close()
        tryCompare(dialog, "visible", false)
        verify(Inbox.sql("DELETE FROM personal_messages WHERE message_id='pc-out'"))
    }

    // The viewer opens at once on what is known and takes the full-size file when it arrives.
    function test_openingMediaShowsTheViewer() {
        openChat()
        const row = { message_id: "pc-pic", message_type: "Image",
                      media_json: JSON.stringify({ file_inline: { file_id: "f-viewer", mime: "image/jpeg" } }) }
        const viewer = page.inboxMedia.mediaViewerPopup
        page.openMessageMedia(row)
        tryCompare(viewer, "opened", true)
        verify(Frames.rendered(viewer.contentItem))
        compare(page.pendingMediaViewerFileId, "f-viewer")
        compare(page.mediaViewerKind, "image")
        const path = Inbox.writeFile("f-viewer.jpg", "x")
        Inbox.feed("media_preview_success", account, { fileId: "f-viewer", quality: "full", path: path })
        compare(page.mediaFullPaths["f-viewer"], path)
        verify(page.mediaViewerSource.indexOf("f-viewer.jpg") > 0, page.mediaViewerSource)
        viewer.close()
        tryCompare(viewer, "visible", false)
    }

    function answer(event, result) {
        Inbox.feed(event, account, { resultJson: JSON.stringify(result) })
    }

    // Every item below the root with that object name.
    function allNamed(item, name) {
        let found = item.objectName === name ? [item] : []
        for (let i = 0; i < item.children.length; ++i)
            found = found.concat(allNamed(item.children[i], name))
        return found
    }

    // From the group's information through its settings to the bridge: the link and the
    // default access are asked for, and the saved access holds only the offered keys.
    function test_groupSettingsFromTheInformationView() {
        openChat()
        const popup = page.resourcePopup
        page.groupAdmin.openGroupInfo("g0e2e")
        answer("group_info_result", { group: { title: "E2E group", slow_mode: 20 } })
        tryCompare(popup, "opened", true)
        verify(Frames.rendered(popup.contentItem))
        const info = findChild(popup.contentItem, "resourceGroupInfo")
        tryVerify(function() { return info.visible })
        verify(Frames.rendered(popup.contentItem))
        const links = Inbox.commandCount("get_group_link")
        const reads = Inbox.commandCount("get_group_default_access")
        mouseClick(findChild(info, "groupInfoSettings"))
        compare(page.resourceTitle, "تنظیمات گروه")
        tryVerify(function() { return Inbox.commandCount("get_group_default_access") === reads + 1 }, 5000)
        compare(Inbox.commandCount("get_group_link"), links + 1)
        compare(Inbox.lastCommand("get_group_link").groupGuid, "g0e2e")
        compare(page.groupAdmin.groupSlowMode, 0, "the settings forget the slow mode until the next information")

        answer("group_link_result", { join_link: "https://rubika.ir/joing/E2E" })
        answer("group_default_access_result", { access_list: ["ViewAdmins", "Odd"] })
        const settings = findChild(popup.contentItem, "resourceGroupSettings")
        tryVerify(function() { return settings.visible })
        compare(findChild(settings, "groupLinkLine").text, "https://rubika.ir/joing/E2E")
        mouseClick(findChild(settings, "defaultAccess_SendMessages"))
        // The view scrolls; the button below its fold is pressed where it is.
        findChild(settings, "groupDefaultAccessSave").clicked()
        tryVerify(function() { return Inbox.commandCount("get_group_default_access") === reads + 3 }, 5000)
        const sent = Inbox.commandsNamed("get_group_default_access")
        compare(sent[reads + 1].action, "set")
        compare(sent[reads + 1].accessList, ["SendMessages", "ViewAdmins"])
        compare(sent[reads + 2].action, undefined)

        // The join links of the same group, and a new one.
        const lists = Inbox.commandCount("manage_group_join_links")
        mouseClick(findChild(settings, "groupJoinLinksManage"))
        compare(page.resourceTitle, "لینک‌های ورود گروه")
        tryVerify(function() { return Inbox.commandCount("manage_group_join_links") === lists + 1 }, 5000)
        compare(Inbox.lastCommand("manage_group_join_links").action, "list")
        page.groupSettings.openCreateJoinLink()
        const dialog = page.groupSettings.createJoinLinkDialog
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        mouseClick(findChild(dialog.contentItem, "joinLinkCreate"))
        tryVerify(function() { return Inbox.commandCount("manage_group_join_links") === lists + 2 }, 5000)
        const created = Inbox.lastCommand("manage_group_join_links")
        compare(created.action, "create")
        compare(created.groupGuid, "g0e2e")
        compare(created.expirationSec, 0)
        compare(created.usageLimit, 0)
        tryCompare(dialog, "visible", false)
        popup.close()
        tryCompare(popup, "visible", false)
    }

    // The button beside the conversations heading lists the account's chats; a group leads
    // into its administration, any chat can be opened.
    function test_accountChatsLeadToTheGroupsAndConversations() {
        openChat()
        const t = now()
        Inbox.storeChats(account, [{ guid: "u0parts", title: "Parts chat", text: "x", time: t },
                                   { guid: "u0target", title: "Target chat", text: "y", time: t - 10 },
                                   { guid: "g0e2e", title: "E2E group", text: "z", time: t - 1000, type: "Group" }])
        tryVerify(function() { return page.remoteChats.length === 3 }, 5000)
        const button = findNamed(page, "accountChatsButton")
        verify(button.enabled)
        mouseClick(button)
        const popup = page.resourcePopup
        tryCompare(popup, "opened", true)
        verify(Frames.rendered(popup.contentItem))
        compare(page.resourceTitle, "گفتگوهای حساب")
        const rowOf = function(title) {
            return allNamed(popup.contentItem, "remoteRow").filter(function(row) {
                return findChild(row, "remoteRowTitle").text === title
            })[0]
        }
        tryVerify(function() { return rowOf("E2E group") !== undefined })
        verify(Frames.rendered(popup.contentItem))
        verify(!findChild(rowOf("Target chat"), "chatGroupInfo").visible)
        const before = Inbox.commandCount("get_group_info")
        mouseClick(findChild(rowOf("E2E group"), "chatGroupInfo"))
        tryVerify(function() { return Inbox.commandCount("get_group_info") === before + 1 }, 5000)
        compare(Inbox.lastCommand("get_group_info").groupGuid, "g0e2e")
        compare(page.resourceTitle, "اطلاعات گروه")
        // The loading cover over the page lasts until the answer.
        verify(page.resourceLoading)
        answer("group_info_result", { title: "E2E group" })
        verify(!page.resourceLoading)

        popup.close()
        tryCompare(popup, "visible", false)
        mouseClick(button)
        tryVerify(function() { return rowOf("Target chat") !== undefined && page.resourceTitle === "گفتگوهای حساب" })
        verify(Frames.rendered(popup.contentItem))
        mouseClick(findChild(rowOf("Target chat"), "chatOpen"))
        tryCompare(popup, "visible", false)
        compare(page.selectedChatId, "u0target")
    }

    function test_addContactButtonOpensTheContactDialog() {
        openChat()
        mouseClick(findNamed(page, "addContactButton"))
        const dialog = page.inboxContacts.contactDialog
        tryCompare(dialog, "opened", true)
        verify(Frames.rendered(dialog.contentItem))
        dialog.close()
    }
}
