import QtQuick
import Korvane

// What the members page's cards, rows and panels share: the group of the field and whether the
// page may use it, the digits, and the page's exports and sync, over the window's member loaders,
// dialogs and confirmation. `MembersPage`, which is one, lays the cards out.
TabPage {
    id: page

    required property MemberLoaders members
    // The page's dialogs, made by the window when the page is first shown; null until then.
    required property MemberDialogSet dialogs
    required property ConfirmDialog confirm

    // The group of the field (the page binds the field's text here), trimmed, and whether this
    // page may use it.
    property string chatIdText: ""
    readonly property string chatId: Validation.normalizeChatId(chatIdText)
    readonly property bool chatIdUsable: Validation.isGroupManagementChatId(chatId)
    // Moderation acts on the group the list was loaded for, and only while the field still
    // names that group: a row never goes to another group than the one it was read from.
    readonly property string loadedChatId: BotSession.memberModel.chatId
    readonly property bool moderationUsable: chatIdUsable && chatId === loadedChatId

    function digits(value) {
        return PersianDigits.toPersianDigits(value)
    }

    // The database's failure text, caught while the membership report is read: a report that
    // could not be read is an error, not a group without history.
    property string _reportReadError: ""
    Connections {
        target: DB
        function onErrorOccurred(message) { page._reportReadError = String(message) }
    }

    function exportMembershipReport() {
        const id = chatId
        _reportReadError = ""
        const rows = DB.getMembershipStatusReport(id, 10000)
        if (_reportReadError !== "") {
            Toasts.error(_reportReadError)
            return
        }
        if (rows.length === 0) {
            Toasts.info("برای این گروه تاریخچه عضویتی ثبت نشده است")
            return
        }
        const picker = dialogs ? dialogs.membershipReportSave : null
        if (!picker) {
            Toasts.error("پنجره ذخیره فایل در دسترس نیست")
            return
        }
        picker.pendingEvents = rows
        picker.targetChatId = id
        const path = String(Exporter.defaultMembershipReportPath(id))
        picker.selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        picker.open()
    }

    function exportMembersCsv() {
        const id = chatId
        // Asked without reading the list: for a large group the list itself takes long. A
        // failed read is shown as such, not as a group without members.
        const members = DB.hasUsersWithRoles(id)
        if (!members.ok) {
            Toasts.error(members.error)
            return
        }
        if (!members.hasUsers) {
            Toasts.warning("لیستی برای خروجی نیست")
            return
        }
        const picker = dialogs ? dialogs.membersSave : null
        if (!picker) {
            Toasts.error("پنجره ذخیره فایل در دسترس نیست")
            return
        }
        picker.targetChatId = id
        const path = String(Exporter.defaultMembersPath(id))
        picker.selectedFile = "file://" + (path.startsWith("/") ? "" : "/") + path
        picker.open()
    }

    function syncMembers() {
        BotSession.handler.syncMemberInfo(chatId)
        Toasts.info("در حال همگام\u200cسازی اطلاعات اعضا...")
    }
}
