import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The selected personal account's contact book on the service, shown in the resource popup,
// and the copy of a contact into the shared campaign address book (which adds it to no
// campaign). The book arrives page by page; the pages of one walk are gathered, so the list
// shows the whole book and not only its last page.
//
// The contact book and the campaign contact being written (remoteContacts, contactsLoading,
// campaignContact*, campaignTags, campaignResultMessage) are the page's state, read and
// changed through `page`. It also uses inboxConnected, inboxAccountId, remoteUserProfiles,
// avatarSource(value), and the resource popup's state resourceTitle, resourcePopupVisible and
// resourceLoading. The page header's contacts
// button calls requestContacts(true). It applies the contact answers of the page's account
// itself (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: contacts

    property InboxMediaState page: null
    // The page's InboxGroupAdmin: while it administers a group, a contact can be added to it.
    property InboxGroupAdmin groups: null
    property bool listensToAccounts: true

    // The contact as typed in the add dialog.
    property alias contactPhone: addDialog.phone
    property alias contactFirstName: addDialog.firstName
    property alias contactLastName: addDialog.lastName
    // A walk started here gathers its pages from an empty list until the registry says it
    // ended; only the pages of such a walk are shown.
    property bool gatheringWalk: false

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0

    property alias contactDialog: addDialog
    property alias campaignContactDialog: campaignDialog
    property alias contactRowButtons: rowButtonsComponent

    // Asks for the account's contact book; fromHeader marks the header button's wait.
    function requestContacts(fromHeader) {
        if (accountId <= 0)
            return false
        if (fromHeader)
            page.contactsLoading = true
        const started = Accounts.requestPersonalContacts(accountId)
        if (started) {
            gatheringWalk = true
            page.remoteContacts = []
        } else {
            // No answer comes for a request that never went out to end the wait.
            page.contactsLoading = false
        }
        return started
    }

    function canAddContact() {
        return connected && accountId > 0 && contactPhone.trim() !== "" && contactFirstName.trim() !== ""
    }

    function addContact() {
        if (!canAddContact())
            return
        if (!Accounts.addPersonalContact(accountId, contactPhone, contactFirstName, contactLastName))
            return
        contactPhone = ""
        contactFirstName = ""
        contactLastName = ""
        addDialog.close()
        requestContacts(false)
    }

    // Deletes at once, without a confirmation.
    function deleteContact(row) {
        if (row && Accounts.deletePersonalContact(accountId, row.guid))
            requestContacts(false)
    }

    function openCampaignContact(contact) {
        const c = contact ? contact : {}
        const name = InboxMessages.firstText(c, ["title", "name", "first_name", "firstName"])
        page.campaignContactName = name !== "" ? name : "مخاطب روبیکا"
        page.campaignContactPhone = InboxMessages.firstText(c, ["phone", "mobile", "phone_number", "phoneNumber"])
        page.campaignContactChatId = InboxMessages.firstText(c, ["guid", "object_guid", "objectGuid", "user_guid", "userGuid",
                                                            "chat_id", "chatId"])
        page.campaignTags = "personal_rubika"
        page.campaignResultMessage = ""
        campaignDialog.open()
    }

    function canAddCampaignContact() {
        return page.campaignContactName.trim() !== ""
            && (page.campaignContactPhone.trim() !== "" || page.campaignContactChatId.trim() !== "")
    }

    function addCampaignContact() {
        if (!canAddCampaignContact()) {
            page.campaignResultMessage = "نام و حداقل یکی از شماره یا شناسه گفتگو لازم است."
            return
        }
        const result = Campaigns.addContactFromSource(page.campaignContactName, page.campaignContactPhone, page.campaignContactChatId,
                                                      "personal_rubika", page.campaignTags, "personal_inbox")
        if (result && result.ok === true) {
            page.campaignResultMessage = "مخاطب در فهرست مخاطبان کمپین ذخیره شد؛ برای ارسال، آن را در کمپین موردنظر انتخاب کنید."
            Toasts.success(page.campaignResultMessage)
            campaignDialog.close()
            return
        }
        page.campaignResultMessage = result && result.error ? String(result.error) : "ذخیره مخاطب در فهرست کمپین ناموفق بود."
    }

    function showList() {
        page.resourceTitle = "مخاطبان روبیکا"
        page.resourcePopupVisible = true
    }

    // The shown contacts followed by those of a further page that are not among them yet. Its own
    // function: on Qt 6.4 a closure over a block's constants makes a block context that a garbage
    // collection can meet half made.
    function _withNewContacts(shown, rows) {
        const known = {}
        shown.forEach(function(r) { known[r.guid] = true })
        return shown.concat(rows.filter(function(r) { return !known[r.guid] }))
    }

    function handleAccountEvent(eventType, data) {
        const d = data ? data : {}
        // A walk of the book that another part of the window started (the phone imports of
        // the campaign page) passes its pages and its end through the same events; they are
        // not this page's answer and open nothing here.
        const asked = gatheringWalk || page.contactsLoading
        if (eventType === "contacts_sync_finished") {
            gatheringWalk = false
            return false
        }
        const failed = eventType === "contacts_sync_failed" || (eventType === "request_error" && d.request === "contacts")
        if (!asked && (failed || eventType === "contacts_result"))
            return false
        if (eventType === "contacts_result") {
            const list = InboxMessages.firstArray(InboxMessages.parseResult(d), ["contacts", "users", "items"])
            const rows = InboxMessages.normalizeRemoteRows(list, "contact", page.remoteUserProfiles,
                                                           function(v) { return page.avatarSource(v) })
            if (gatheringWalk) {
                page.remoteContacts = _withNewContacts(page.remoteContacts, rows)
            } else {
                page.remoteContacts = rows
            }
            page.contactsLoading = false
            showList()
            return true
        }
        // The registry tells of a failed walk before the bridge's error reaches the page, and
        // of a walk it gave up (no answer in time) without one.
        if (failed) {
            page.contactsLoading = false
            gatheringWalk = false
            page.resourceLoading = false
            showList()
            return true
        }
        return false
    }

    Connections {
        target: contacts.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === contacts.accountId && contacts.accountId > 0)
                contacts.handleAccountEvent(eventType, payload)
        }
    }

    Component {
        id: rowButtonsComponent
        RowLayout {
            property var row: null
            spacing: 4
            AppButton {
                objectName: "contactToGroup"
                Layout.fillWidth: false
                visible: contacts.groups !== null && contacts.groups.activeGroupGuid !== ""
                text: "افزودن به گروه"
                btnColor: Theme.surface
                enabled: contacts.connected
                onClicked: contacts.groups.addContactToGroup(parent.row.guid)
            }
            AppButton {
                objectName: "contactToCampaign"
                Layout.fillWidth: false
                text: "کمپین"
                btnColor: Theme.surface
                onClicked: contacts.openCampaignContact(parent.row)
            }
            AppButton {
                objectName: "contactDelete"
                Layout.fillWidth: false
                text: "حذف"
                btnColor: Theme.danger
                enabled: contacts.connected
                onClicked: contacts.deleteContact(parent.row)
            }
        }
    }

    ContactDialog {
        id: addDialog
        canSave: contacts.canAddContact()
        onSaveRequested: contacts.addContact()
    }
    CampaignContactDialog {
        id: campaignDialog
        page: contacts.page
        canSave: contacts.page !== null && contacts.canAddCampaignContact()
        onSaveRequested: contacts.addCampaignContact()
    }
}
