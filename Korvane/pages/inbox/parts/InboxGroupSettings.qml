import QtQuick
import QtQuick.Controls
import Korvane

// The settings of the group being administered, in the resource popup: its join link and a
// new one, its join links (list, create, revoke), the default rights of ordinary members, the
// slow mode and the sending lock. Every call only hands a command to the bridge; the answer
// arrives later as an event of the account and the last answer decides the view shown.
//
// The group itself, its slow mode and the status line (activeGroupGuid, groupSlowMode,
// groupEditStatus) are the group administration's, reached through `groups`. It also uses the
// page's inboxConnected, inboxAccountId and the resource popup's state resourceTitle and
// resourcePopupVisible. It applies the settings answers of the page's account itself
// (handleAccountEvent) unless listensToAccounts is false.
Item {
    id: settings

    property InboxPageState page: null
    property InboxGroupAdmin groups: null
    property bool listensToAccounts: true

    property string remoteGroupLink: ""
    property var remoteGroupJoinLinks: []
    // Edited in place by the settings view; sent only by saveGroupDefaultAccess.
    property var remoteGroupDefaultAccess: []
    readonly property var groupDefaultAccessOptions: InboxGroupRules.defaultAccessOptions
    // The link being set up, as typed in the creation dialog.
    property alias joinLinkTitle: createDialog.linkTitle
    property alias joinLinkExpirationSec: createDialog.expirationSec
    property alias joinLinkUsageLimit: createDialog.usageLimit
    property alias joinLinkRequestNeeded: createDialog.requestNeeded
    property string joinLinkStatus: ""

    readonly property bool connected: page !== null && page.inboxConnected === true
    readonly property int accountId: page ? Number(page.inboxAccountId) || 0 : 0
    readonly property string groupGuid: groups ? groups.activeGroupGuid : ""
    readonly property bool ready: connected && accountId > 0 && groupGuid !== ""

    readonly property string settingsTitle: "تنظیمات گروه"
    readonly property string joinLinksTitle: "لینک\u200cهای ورود گروه"

    property alias createJoinLinkDialog: createDialog

    function showView(title) {
        page.resourceTitle = title
        page.resourcePopupVisible = true
    }

    // An empty group keeps the one being administered.
    function openGroupSettings(groupGuid) {
        if (!connected)
            return
        const guid = String(groupGuid || "").trim()
        if (guid !== "")
            groups.activeGroupGuid = guid
        remoteGroupLink = ""
        remoteGroupDefaultAccess = []
        groups.groupSlowMode = 0
        showView(settingsTitle)
        if (!ready)
            return
        Accounts.requestPersonalGroupLink(accountId, settings.groupGuid)
        Accounts.requestPersonalGroupDefaultAccess(accountId, settings.groupGuid)
    }

    function openGroupJoinLinks() {
        if (!connected)
            return
        remoteGroupJoinLinks = []
        joinLinkStatus = ""
        showView(joinLinksTitle)
        if (ready)
            Accounts.requestPersonalGroupJoinLinks(accountId, groupGuid)
    }

    // The account manager refuses these itself while the account or the group is missing.
    function requestGroupLink() { Accounts.requestPersonalGroupLink(accountId, groupGuid) }
    // The new link shows only after the next reading of the link.
    function regenerateGroupLink() { Accounts.regeneratePersonalGroupLink(accountId, groupGuid) }
    function refreshJoinLinks() { Accounts.requestPersonalGroupJoinLinks(accountId, groupGuid) }

    function openCreateJoinLink() {
        if (!connected)
            return
        joinLinkTitle = ""
        joinLinkStatus = ""
        joinLinkExpirationSec = 0
        joinLinkUsageLimit = 0
        joinLinkRequestNeeded = false
        createDialog.open()
    }

    function createJoinLink() {
        if (!ready)
            return
        if (!Accounts.createPersonalGroupJoinLink(accountId, groupGuid, joinLinkTitle.trim(),
                                                  InboxGroupRules.nonNegative(joinLinkExpirationSec),
                                                  InboxGroupRules.nonNegative(joinLinkUsageLimit),
                                                  joinLinkRequestNeeded)) {
            joinLinkStatus = "ارسال درخواست ایجاد لینک ناموفق بود."
            return
        }
        joinLinkStatus = "در حال ایجاد لینک..."
        createDialog.close()
    }

    // Revokes at once, without a confirmation.
    function revokeJoinLink(hashLink) {
        const hash = String(hashLink || "").trim()
        if (hash === "" || !ready)
            return
        if (Accounts.revokePersonalGroupJoinLink(accountId, groupGuid, hash))
            joinLinkStatus = "در حال ابطال لینک..."
    }

    function setDefaultAccess(key, on) {
        remoteGroupDefaultAccess = InboxGroupRules.toggledKey(remoteGroupDefaultAccess, key, on)
    }

    function saveGroupDefaultAccess() {
        if (!ready)
            return
        const list = InboxGroupRules.defaultAccessToSend(remoteGroupDefaultAccess)
        if (!Accounts.setPersonalGroupDefaultAccess(accountId, groupGuid, list))
            return
        remoteGroupDefaultAccess = list
        Accounts.requestPersonalGroupDefaultAccess(accountId, groupGuid)
    }

    function saveSlowMode() {
        if (Accounts.editPersonalGroupSlowMode(accountId, groupGuid, groups.groupSlowMode))
            groups.groupEditStatus = "در حال ذخیره حالت آهسته..."
    }

    function lockSending() {
        if (Accounts.lockPersonalGroup(accountId, groupGuid))
            groups.groupEditStatus = "در حال قفل کردن ارسال پیام..."
    }

    function unlockSending() {
        if (Accounts.unlockPersonalGroup(accountId, groupGuid))
            groups.groupEditStatus = "در حال بازکردن ارسال پیام..."
    }

    // After a slow-mode or lock change the information and the default access are read again;
    // whichever answer arrives last chooses the view.
    function readGroupAgain(status) {
        groups.groupEditStatus = status
        if (!connected)
            return
        Accounts.requestPersonalGroupInfo(accountId, groupGuid)
        Accounts.requestPersonalGroupDefaultAccess(accountId, groupGuid)
    }

    function handleAccountEvent(eventType, payload) {
        const data = InboxMessages.parseResult(payload ? payload : {})
        switch (eventType) {
        case "group_link_result":
            remoteGroupLink = InboxGroupRules.groupLinkOf(data)
            showView(settingsTitle)
            return true
        case "group_join_links_result":
            remoteGroupJoinLinks = InboxGroupRules.joinLinksOf(data)
            showView(joinLinksTitle)
            return true
        case "group_default_access_result":
        case "set_group_default_access_result":
            remoteGroupDefaultAccess = InboxGroupRules.accessKeys(data)
            showView(settingsTitle)
            return true
        case "edit_group_slow_mode_result":
            readGroupAgain("حالت آهسته با موفقیت ذخیره شد.")
            return true
        case "group_lock_result":
            readGroupAgain("وضعیت ارسال پیام گروه به\u200cروزرسانی شد.")
            return true
        }
        return false
    }

    Connections {
        target: settings.listensToAccounts ? Accounts : null
        function onUserAccountEvent(accountId, eventType, payload) {
            if (accountId === settings.accountId && settings.accountId > 0)
                settings.handleAccountEvent(eventType, payload)
        }
    }

    CreateJoinLinkDialog {
        id: createDialog
        status: settings.joinLinkStatus
        connected: settings.connected
        onCreateRequested: settings.createJoinLink()
    }
}
