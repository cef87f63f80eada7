import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 800

    InboxPageStandIn {
        id: inboxPage
        anchors.fill: parent
        property bool accountSwitchLoading: false
        property bool inboxInitialLoading: false
        property var remoteGroupMembers: []
    }
    MessageComposer { id: messageComposer; page: inboxPage; visible: false }
    MessageSelection { id: messageSelection; page: inboxPage; actions: messageActions }
    MessageActions { id: messageActions; page: inboxPage; composer: messageComposer; anchors.fill: parent }
    InboxContacts { id: inboxContacts; page: inboxPage }
    ResourcePopup { id: resourcePopup; page: inboxPage; actions: messageActions; contacts: inboxContacts }
    ResourceLoadingOverlay { id: overlay; page: inboxPage }

    SignalSpy { id: accountEvents; target: Accounts; signalName: "userAccountEvent" }

    TestCase {
        name: "ContactsAndResources"
        when: windowShown

        function init() {
            InboxBackEnd.setWritesFail(false)
            inboxPage.inboxConnected = true
            inboxPage.inboxAccountId = InboxBackEnd.accountId
            inboxPage.selectedChatId = "u0chat"
            inboxPage.resourceLoading = false
            inboxPage.resourcePopupVisible = false
            inboxPage.resourceTitle = ""
            inboxPage.accountSwitchLoading = false
            inboxPage.inboxInitialLoading = false
            inboxPage.remoteContacts = []
            inboxContacts.gatheringWalk = false
            inboxPage.contactsLoading = false
            InboxBackEnd.takeCommands()
        }

        function cleanup() {
            for (const popup of [resourcePopup, inboxContacts.contactDialog, inboxContacts.campaignContactDialog,
                                 messageActions.messageEditDialog, messageActions.messageDeleteDialog]) {
                popup.close()
                tryCompare(popup, "visible", false)
            }
            // Ends a contact walk that the tests left running.
            InboxBackEnd.feed("request_error", { request: "contacts", message: "end" })
            InboxBackEnd.takeCommands()
        }

        function commandsNamed(name) {
            return InboxBackEnd.takeCommands().filter(function(c) { return c.command === name })
        }

        function page(contacts, next) {
            return { resultJson: JSON.stringify({ contacts: contacts, has_continue: next !== "", next_start_id: next }) }
        }

        // Every page of one walk adds to the list, so the whole book shows, not the last page; the
        // rows shown stay while the next page is added beneath them.
        function test_contactBookOfSeveralPages() {
            verify(inboxContacts.requestContacts(true))
            verify(inboxPage.contactsLoading)
            compare(commandsNamed("get_contacts").length, 1)
            // The registry stores each page before it passes it on.
            InboxBackEnd.feed("contacts_result", page([{ user_guid: "u0a", first_name: "Ali", phone: "989121111111" }], "n1"))
            tryCompare(inboxPage, "contactsLoading", false)
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.resourceTitle, "مخاطبان روبیکا")
            const list = findChild(resourcePopup.contentItem, "resourceCommonList")
            const shown = findChild(list, "remoteRows")
            compare(shown.count, 1)
            const first = shown.itemAt(0)
            InboxBackEnd.feed("contacts_result", page([{ user_guid: "u0b", first_name: "Bita" }], ""))
            tryVerify(function() { return inboxPage.remoteContacts.length === 2 })
            compare(inboxPage.remoteContacts.map(function(r) { return r.guid }), ["u0a", "u0b"])
            compare(inboxPage.remoteContacts[0].subtitle, "989121111111")
            verify(list.visible)
            compare(list.rows.length, 2)
            compare(shown.count, 2)
            verify(shown.itemAt(0) === first, "the first page's row was made again")
            compare(findChild(shown.itemAt(1), "remoteRowTitle").text, "Bita")
            compare(findChild(first, "remoteRowSubtitle").text, "989121111111")
        }

        // The campaign page's phone imports walk the same book through the registry: their
        // pages and their end are no answer to this page and open nothing over the window.
        function test_aWalkStartedElsewhereOpensNothing_data() {
            return [
                { tag: "its pages", event: "contacts_result", keys: page([{ user_guid: "u0x", first_name: "Xana" }], ""),
                  end: "contacts_sync_finished" },
                { tag: "its failure", event: "request_error", keys: { request: "contacts", message: "TIMEOUT" },
                  end: "contacts_sync_failed" }
            ]
        }

        function test_aWalkStartedElsewhereOpensNothing(data) {
            inboxPage.remoteContacts = [{ guid: "u0old", title: "قبلی", subtitle: "" }]
            verify(Accounts.requestPersonalContacts(InboxBackEnd.accountId))
            compare(commandsNamed("get_contacts").length, 1)
            accountEvents.clear()
            InboxBackEnd.feed(data.event, data.keys)
            tryVerify(function() {
                for (let i = 0; i < accountEvents.count; ++i)
                    if (accountEvents.signalArguments[i][1] === data.end)
                        return true
                return false
            })
            verify(!inboxPage.resourcePopupVisible)
            verify(!resourcePopup.visible)
            compare(inboxPage.remoteContacts.map(function(r) { return r.guid }), ["u0old"])
            // The page's own walk afterwards shows its pages as before.
            verify(inboxContacts.requestContacts(true))
            InboxBackEnd.feed("contacts_result", page([{ user_guid: "u0a", first_name: "Ali" }], ""))
            tryCompare(resourcePopup, "opened", true)
            compare(inboxPage.remoteContacts.map(function(r) { return r.guid }), ["u0a"])
        }

        function test_contactErrorShowsThePreviousList() {
            inboxPage.remoteContacts = [{ guid: "u0old", title: "قبلی", subtitle: "" }]
            inboxPage.contactsLoading = true
            inboxPage.resourceLoading = true
            InboxBackEnd.feed("request_error", { request: "contacts", message: "TIMEOUT" })
            verify(!inboxPage.contactsLoading)
            verify(!inboxPage.resourceLoading)
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            compare(inboxPage.remoteContacts.length, 1)
        }

        function test_deleteAContactAtOnce() {
            inboxPage.remoteContacts = [{ guid: "u0del", title: "حذفی", subtitle: "" }]
            inboxContacts.showList()
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            mouseClick(findChild(resourcePopup.contentItem, "contactDelete"))
            const sent = InboxBackEnd.takeCommands()
            const deleted = sent.filter(function(c) { return c.command === "delete_contact" })
            compare(deleted.length, 1)
            compare(deleted[0].target, "u0del")
            // The book is asked for again.
            compare(sent.filter(function(c) { return c.command === "get_contacts" }).length, 1)
        }

        function test_addContactToTheBook() {
            inboxContacts.contactDialog.open()
            const dialog = inboxContacts.contactDialog
            tryCompare(dialog, "opened", true)
            const save = findChild(dialog.contentItem, "contactSave")
            inboxContacts.contactPhone = "09121234567"
            verify(!save.enabled)
            inboxContacts.contactFirstName = "  "
            verify(!save.enabled)
            inboxContacts.contactFirstName = "Sara"
            verify(save.enabled)
            inboxPage.inboxConnected = false
            verify(!save.enabled)
            inboxPage.inboxConnected = true
            mouseClick(save)
            const added = commandsNamed("add_contact")
            compare(added.length, 1)
            compare(added[0].phone, "09121234567")
            compare(added[0].firstName, "Sara")
            compare(inboxContacts.contactPhone, "")
            tryCompare(dialog, "visible", false)
        }

        function test_campaignContactFromARow() {
            inboxContacts.openCampaignContact({ guid: "u0camp", title: "مشتری", subtitle: "" })
            const dialog = inboxContacts.campaignContactDialog
            tryCompare(dialog, "opened", true)
            compare(inboxPage.campaignContactName, "مشتری")
            compare(inboxPage.campaignContactChatId, "u0camp")
            compare(inboxPage.campaignContactPhone, "")
            compare(inboxPage.campaignTags, "personal_rubika")
            mouseClick(findChild(dialog.contentItem, "campaignSave"))
            compare(inboxPage.campaignResultMessage,
                    "مخاطب در فهرست مخاطبان کمپین ذخیره شد؛ برای ارسال، آن را در کمپین موردنظر انتخاب کنید.")
            tryCompare(dialog, "visible", false)
            compare(InboxBackEnd.sqlValue("SELECT source_key || '|' || segment || '|' || name FROM campaign_contacts WHERE chat_id='u0camp'"),
                    "personal_inbox|personal_rubika|مشتری")
            // The same chat id again updates the one contact.
            inboxContacts.openCampaignContact({ guid: "u0camp", title: "مشتری تازه" })
            inboxContacts.addCampaignContact()
            compare(InboxBackEnd.sqlValue("SELECT count(*) FROM campaign_contacts WHERE chat_id='u0camp'"), 1)
            compare(InboxBackEnd.sqlValue("SELECT name FROM campaign_contacts WHERE chat_id='u0camp'"), "مشتری تازه")
        }

        function test_campaignContactRefusals_data() {
            return [
                { tag: "only blanks for chat id", name: "Ali", phone: "", chat: "   ",
                  message: "نام و حداقل یکی از شماره یا شناسه گفتگو لازم است." },
                { tag: "no name", name: " ", phone: "09121234567", chat: "",
                  message: "نام و حداقل یکی از شماره یا شناسه گفتگو لازم است." },
                { tag: "invalid phone", name: "Ali", phone: "12", chat: "",
                  message: "قالب شماره موبایل معتبر نیست. شماره از شماره\u200Cهای کشورش کوتاه\u200Cتر است." }
            ]
        }

        function test_campaignContactRefusals(data) {
            inboxContacts.openCampaignContact({})
            tryCompare(inboxContacts.campaignContactDialog, "opened", true)
            compare(inboxPage.campaignContactName, "مخاطب روبیکا")
            inboxPage.campaignContactName = data.name
            inboxPage.campaignContactPhone = data.phone
            inboxPage.campaignContactChatId = data.chat
            inboxContacts.addCampaignContact()
            compare(inboxPage.campaignResultMessage, data.message)
            verify(inboxContacts.campaignContactDialog.visible)
        }

        function test_pinnedViewActsOnItsRows() {
            messageActions.remotePinnedMessages = [{ message_id: "p1", text: "سنجاق", sender_name: "Sara", sent_at: 1 }]
            inboxPage.resourceTitle = "پیام\u200cهای سنجاق\u200cشده"
            inboxPage.resourcePopupVisible = true
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            const view = findChild(resourcePopup.contentItem, "resourcePinnedView")
            verify(view.visible)
            verify(!findChild(resourcePopup.contentItem, "resourceCommonList").visible)
            mouseClick(findChild(view, "pinnedUnpin"))
            const sent = commandsNamed("message_action")
            compare(sent.length, 1)
            compare(sent[0].action, "unpin")
            compare(sent[0].messageId, "p1")
            mouseClick(findChild(view, "pinnedEdit"))
            tryCompare(messageActions.messageEditDialog, "opened", true)
            compare(messageActions.pendingMessageText, "سنجاق")
        }

        function test_popupShowsAgainAfterItWasClosed() {
            inboxPage.resourceTitle = "مخاطبان روبیکا"
            inboxPage.resourcePopupVisible = true
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
            keyClick(Qt.Key_Escape)
            tryCompare(resourcePopup, "visible", false)
            verify(!inboxPage.resourcePopupVisible)
            inboxPage.resourcePopupVisible = true
            tryCompare(resourcePopup, "opened", true)
            verify(Frames.rendered(resourcePopup.contentItem))
        }

        function test_answersEndTheLoading_data() {
            return [
                { tag: "group members", event: "group_members_result", data: {}, ends: true },
                { tag: "pinned error", event: "request_error", data: { request: "pinned_messages" }, ends: true },
                { tag: "message action error", event: "request_error", data: { request: "message_action" }, ends: false },
                { tag: "a sent text", event: "send_success", data: {}, ends: false }
            ]
        }

        function test_answersEndTheLoading(data) {
            inboxPage.resourceLoading = true
            InboxBackEnd.feed(data.event, data.data)
            compare(inboxPage.resourceLoading, !data.ends)
            inboxPage.resourceLoading = false
        }

        function test_overlayGivesWayToThePagesOwnLoading() {
            inboxPage.resourceLoading = true
            inboxPage.resourceLoadingMessage = "در حال بارگذاری اطلاعات..."
            verify(overlay.loading)
            compare(overlay.detail, "اطلاعات در حال دریافت است.")
            inboxPage.resourceTitle = "اعضای گروه"
            compare(overlay.detail, "اعضای گروه")
            inboxPage.accountSwitchLoading = true
            verify(!overlay.loading)
            inboxPage.accountSwitchLoading = false
            inboxPage.inboxInitialLoading = true
            verify(!overlay.loading)
            inboxPage.resourceLoading = false
        }
    }
}
