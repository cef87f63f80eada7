import QtQuick
import QtQuick.Controls
import QtTest
import Korvane
import "../KeyboardTyping.js" as KeyboardTyping

// The members page in the real window on a real database file: loading, search and quick
// filters, row actions and the group they go to, the membership dashboard and the two
// member dialogs.
TestCase {
    id: tc
    name: "MembersPage"

    readonly property string group: "g0members01"
    readonly property string otherGroup: "g0members02"
    property var win: null
    // The members page's state and loaders in the window.
    property var members: null

    function initTestCase() {
        verify(TestSupport.signIn(), "signed in")
        const component = Qt.createComponent("qrc:/Korvane/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        // Tall enough for the whole page, so that every control can be clicked where it is.
        win.height = 4600
        win.visible = true
        win.showPage(Pages.Members)
        verify(Frames.rendered(win.contentItem))
        members = item("membersPage").members
    }

    function cleanupTestCase() {
        if (!win)
            return
        const closing = win
        win.destroy()
        win = null
        // destroy() only schedules the deletion; wait until it has run, so that the window and
        // everything it holds go before the engine does.
        tryVerify(() => closing.objectName === undefined)
    }

    function init() {
        verify(Seed.clear())
        members.clearMemberSelection()
        item("memberSearchField").text = ""
        item("membersChatIdField").text = ""
        BotSession.memberModel.chatId = ""
        members.resetMembershipDashboardStats()
        members.membershipDashboardRangeDays = 14
        members.memberSyncTotal = 0
        members.memberSyncActive = false
        SelectedGroup.extractedChatId = ""
    }

    function cleanup() {
        const dialogs = [win.memberDialogSet().membershipHistory, win.memberDialogSet().title,
                         win.memberDialogSet().membersSave, findChild(win, "confirmDialog")]
        // A modal dialog blocks the window until its closing has ended.
        for (let i = 0; i < dialogs.length; ++i) {
            if (dialogs[i].visible)
                dialogs[i].close()
            tryCompare(dialogs[i], "visible", false)
        }
    }

    function dialogItem(dialog, name) {
        const found = findChild(dialog.contentItem, name)
        verify(found !== null, "no dialog item " + name)
        return found
    }

    function item(name) {
        const found = findChild(win.contentItem, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function overlayItem(name) {
        const found = findChild(win.Overlay.overlay, name)
        verify(found !== null, "no overlay item " + name)
        return found
    }

    function addMember(chatId, userId, first, username, role, status, syncedAt) {
        verify(DB.ensureGroupExists(chatId, "گروه آزمایشی"))
        verify(DB.ensureUserExists(userId, first))
        if (username !== "")
            verify(DB.updateUserSetting(userId, "username", username))
        verify(DB.setMemberRole(chatId, userId, role === "banned" ? "member" : role))
        if (role === "banned")
            verify(DB.setMemberBanState(chatId, userId, true))
        if (status !== "")
            verify(Seed.exec("UPDATE group_members SET rubika_status = ? WHERE chat_id = ? AND user_id = ?",
                             [status, chatId, userId]))
        verify(Seed.exec("UPDATE group_members SET last_synced_at = ? WHERE chat_id = ? AND user_id = ?",
                         [syncedAt, chatId, userId]))
    }

    function addHistory(chatId, userId, previous, current, observedAt) {
        verify(Seed.exec("INSERT INTO membership_status_history (chat_id, user_id, previous_status, current_status, observed_at) "
                         + "VALUES (?, ?, ?, ?, ?)", [chatId, userId, previous, current, observedAt]))
    }

    function seedGroup() {
        const now = Seed.nowSecs()
        addMember(group, "u0alice", "Alice", "alice", "admin", "member", now)
        addMember(group, "u0bahram", "بهرام", "", "muted", "member", 0)
        addMember(group, "u0cyrus", "کوروش", "cyrus", "banned", "kicked", now)
        addMember(group, "u0dara", "دارا", "", "exempt", "left", now)
        addMember(group, "u0elham", "الهام", "", "owner", "creator", now)
        addMember(group, "u0farid", "فرید", "", "member", "", now)
        for (let i = 0; i < 5; ++i)
            verify(DB.recordMessage(group, "u0alice", "text", "a" + i))
        for (let i = 0; i < 2; ++i)
            verify(DB.recordMessage(group, "u0bahram", "text", "b" + i))
        verify(DB.recordMessage(group, "u0cyrus", "text", "c0"))
        verify(Seed.exec("UPDATE users SET xp = ?, level = ? WHERE user_id = ?", [120, 3, "u0alice"]))
        verify(Seed.exec("UPDATE users SET xp = ?, level = ? WHERE user_id = ?", [900, 12, "u0bahram"]))
    }

    function loadGroup(chatId) {
        item("membersChatIdField").text = chatId
        const button = item("loadMembersButton")
        tryCompare(button, "enabled", true)
        mouseClick(button)
        tryCompare(members, "membersLoading", false)
        tryCompare(members, "topMembersLoading", false)
        tryCompare(members, "xpLeaderboardLoading", false)
        tryCompare(members, "membershipDashboardChatId", chatId)
    }

    function row(userId) {
        let found = null
        const list = item("memberList")
        tryVerify(function() { found = findChild(list, "memberRow_" + userId); return found !== null })
        list.positionViewAtIndex(found.index, ListView.Contain)
        return found
    }

    function test_loadFillsTheListsAndTheCount() {
        seedGroup()
        loadGroup(group)
        compare(BotSession.memberModel.chatId, group)
        compare(BotSession.memberModel.count, 6)
        compare(item("memberCountLabel").text, PersianDigits.toPersianDigits(6) + " عضو")
        const top = members.topMembersModel
        compare(top.count, 3)
        compare(top.get(0).user_id, "u0alice")
        compare(top.get(0).message_count, 5)
        const xp = members.xpLeaderboardModel
        compare(xp.count, 2)
        compare(xp.get(0).user_id, "u0bahram")
        verify(xp.get(0).level >= 1)
    }

    // The chip and the caption count the selection in Latin digits beside the stale and filtered
    // counts in Persian ones.
    function test_selectionCounts_data() {
        return [
            { tag: "none", ids: [] },
            { tag: "two", ids: ["u0alice", "u0dara"] },
            { tag: "one outside the list too", ids: ["u0alice", "u0bahram", "u0cyrus", "u0elsewhere"] }
        ]
    }

    function test_selectionCounts(data) {
        seedGroup()
        loadGroup(group)
        members.selectedMemberIds = data.ids
        const stale = PersianDigits.toPersianDigits(BotSession.memberModel.staleMemberCount)
        compare(item("selectionChip").text,
                "قدیمی\u200cتر از ۲۴ ساعت: " + stale + "  |  انتخاب\u200cشده: " + data.ids.length)
        compare(item("selectionCaption").text,
                "نتایج فیلترشده: " + PersianDigits.toPersianDigits(BotSession.memberModel.count) + "  |  انتخاب کل: "
                + data.ids.length + "  |  انتخاب همه/معکوس فقط روی نتایج فیلتر فعلی اعمال می\u200cشود.")
    }

    function test_privateOrShortIdsKeepTheGroupActionsOff_data() {
        return [
            { tag: "empty", id: "", usable: false },
            { tag: "private", id: "b0private01", usable: false },
            { tag: "five characters", id: "g0abc", usable: false },
            { tag: "group with spaces", id: "  g0members01  ", usable: true },
            { tag: "channel", id: "c0channel01", usable: true },
        ]
    }

    function test_privateOrShortIdsKeepTheGroupActionsOff(data) {
        item("membersChatIdField").text = data.id
        const names = ["loadMembersButton", "syncMembersButton", "membershipReportButton", "membersCsvButton", "rangeButton_30"]
        for (let i = 0; i < names.length; ++i)
            compare(item(names[i]).enabled, data.usable, names[i])
    }

    // Enter in the group field, typed there, does what the load button does: the typed group's
    // members load; an id the button refuses loads nothing.
    function test_enterInTheFieldLoads_data() {
        return [
            { tag: "a group", typed: group, loaded: group },
            { tag: "a private chat", typed: "b0private01", loaded: "" },
        ]
    }

    function test_enterInTheFieldLoads(data) {
        seedGroup()
        const field = item("membersChatIdField")
        mouseClick(field)
        tryVerify(function() { return field.activeFocus })
        KeyboardTyping.press(tc, [data.typed])
        compare(field.text, data.typed)
        keyClick(Qt.Key_Return)
        if (data.loaded !== "") {
            tryCompare(BotSession.memberModel, "chatId", data.loaded)
            tryCompare(members, "membersLoading", false)
            compare(BotSession.memberModel.count, 6)
        } else {
            compare(members.membersLoading, false)
            compare(BotSession.memberModel.chatId, "")
        }
    }

    function test_privateIdLoadsNothing() {
        seedGroup()
        members.selectedMemberIds = ["u0alice"]
        item("membersChatIdField").text = "b0private01"
        members.loadMembersList()
        compare(members.selectedMemberIds.length, 0)
        compare(members.membersLoading, false)
        compare(BotSession.memberModel.chatId, "")
    }

    function test_quickFiltersSearchByRoleWords_data() {
        return [
            { tag: "all", query: "", label: "همه اعضا", ids: ["u0alice", "u0bahram", "u0cyrus", "u0dara", "u0elham", "u0farid"] },
            { tag: "muted", query: "سکوت", label: "در سکوت", ids: ["u0bahram"] },
            { tag: "banned", query: "مسدود", label: "مسدود", ids: ["u0cyrus"] },
            { tag: "admin", query: "مدیر", label: "مدیر", ids: ["u0alice"] },
            { tag: "owner", query: "مالک", label: "مالک", ids: ["u0elham"] },
            { tag: "exempt", query: "معاف", label: "معاف", ids: ["u0dara"] },
            { tag: "left", query: "خارج\u200cشده", label: "خارج\u200cشده", ids: ["u0dara"] },
            { tag: "kicked", query: "اخراج\u200cشده", label: "اخراج\u200cشده", ids: ["u0cyrus"] },
        ]
    }

    function test_quickFiltersSearchByRoleWords(data) {
        seedGroup()
        loadGroup(group)
        const chip = item("quickFilter_" + data.query)
        mouseClick(chip)
        compare(item("memberSearchField").text, data.query)
        compare(chip.active, true)
        compare(MembersView.memberQuickFilterLabel(data.query), data.label)
        const ids = BotSession.memberModel.filteredUserIds()
        compare(ids.slice().sort(), data.ids.slice().sort())
        if (data.query !== "")
            compare(item("quickFilter_").active, false)
    }

    function test_searchAcceptsTheSpellingWithoutTheJoiner() {
        seedGroup()
        loadGroup(group)
        item("memberSearchField").text = "خارجشده"
        compare(BotSession.memberModel.filteredUserIds(), ["u0dara"])
    }

    function test_rowsShowRoleStatusAndSync() {
        seedGroup()
        loadGroup(group)
        const bahram = row("u0bahram")
        compare(findChild(bahram, "roleBadge").text, "در حالت سکوت")
        compare(findChild(bahram, "statusBadge").text, "عضو فعال")
        verify(findChild(bahram, "syncLine").text.indexOf("ثبت نشده") >= 0)
        verify(findChild(bahram, "syncLine").text.indexOf("نیازمند Sync") >= 0)
        compare(findChild(bahram, "unmuteButton").visible, true)
        compare(findChild(bahram, "muteButton").visible, false)
        const cyrus = row("u0cyrus")
        compare(findChild(cyrus, "statusBadge").text, "اخراج\u200cشده")
        compare(findChild(cyrus, "warnButton").enabled, false)
        compare(findChild(cyrus, "titleButton").enabled, false)
        compare(findChild(cyrus, "unbanButton").enabled, true)
        compare(findChild(row("u0farid"), "statusBadge").text, "وضعیت نامشخص")
    }

    // A row's name and user name stand at its start, beside the avatar, whether they are written
    // in Latin or in Persian letters.
    function test_rowTextsStandBesideTheAvatarWhateverTheScript_data() {
        return [
            { tag: "Latin name and user name", userId: "u0alice" },
            { tag: "Persian name, no user name", userId: "u0bahram" },
        ]
    }

    function test_rowTextsStandBesideTheAvatarWhateverTheScript(data) {
        seedGroup()
        loadGroup(group)
        const shown = row(data.userId)
        const names = ["memberName", "memberUsername"]
        for (let i = 0; i < names.length; ++i) {
            const label = findChild(shown, names[i])
            verify(label !== null, "no " + names[i])
            compare(label.effectiveHorizontalAlignment, Text.AlignRight, names[i] + " " + label.text)
        }
    }

    // Tab from the search field goes on to the quick filters, and the one with the keys shows the
    // ring the other controls show.
    function test_tabShowsWhichQuickFilterHasTheKeys() {
        seedGroup()
        loadGroup(group)
        const search = item("memberSearchField")
        mouseClick(search)
        tryCompare(search, "activeFocus", true)
        let chip = null
        for (let i = 0; i < 6 && !chip; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = win.activeFocusItem
            if (focused && String(focused.objectName).indexOf("quickFilter_") === 0)
                chip = focused
        }
        verify(chip !== null, "Tab reaches a quick filter")
        const ring = findChild(chip, "focusRing")
        verify(ring !== null && ring.visible, "the quick filter with the keys shows its ring")
        keyClick(Qt.Key_Space)
        compare(search.text, chip.modelData.query)
    }

    function test_moderationGoesToTheLoadedGroupOnly() {
        seedGroup()
        addMember(otherGroup, "u0alice", "Alice", "alice", "member", "member", 0)
        loadGroup(group)
        const alice = row("u0alice")
        const warn = findChild(alice, "warnButton")
        compare(warn.enabled, true)
        item("membersChatIdField").text = otherGroup
        compare(warn.enabled, false)
        compare(findChild(alice, "titleButton").enabled, false)
        compare(findChild(alice, "banButton").enabled, false)
        compare(findChild(alice, "copyButton").enabled, true)
        item("membersChatIdField").text = "  " + group + " "
        compare(warn.enabled, true)
        mouseClick(warn)
        compare(DB.getWarnCount(group, "u0alice"), 1)
        compare(DB.getWarnCount(otherGroup, "u0alice"), 0)
    }

    function test_banAsksAndKeepsTheGroupOfTheClick() {
        seedGroup()
        loadGroup(group)
        BotSession.api.botToken = Seed.botToken
        const alice = row("u0alice")
        mouseClick(findChild(alice, "banButton"))
        const confirm = findChild(win, "confirmDialog")
        tryCompare(confirm, "opened", true)
        // The name reads in its own direction between the guillemets.
        compare(confirm.messageText, "آیا از بن «\u2068Alice\u2069» مطمئن هستید؟")
        compare(confirm.confirmLabel, "بن کن")
        confirm.close()
        tryCompare(confirm, "visible", false)

        // Asked again and confirmed after the operator typed another group into the field: the
        // ban goes to the group and member of the click.
        const before = Seed.requestBodies("banChatMember").length
        mouseClick(findChild(alice, "banButton"))
        tryCompare(confirm, "opened", true)
        item("membersChatIdField").text = otherGroup
        mouseClick(findChild(confirm.contentItem, "confirmAcceptButton"))
        tryCompare(confirm, "visible", false)
        tryVerify(function() { return Seed.requestBodies("banChatMember").length === before + 1 }, 10000)
        const ban = Seed.requestBodies("banChatMember")[before]
        compare(ban.chat_id, group)
        compare(ban.user_id, "u0alice")
    }

    function test_titleDialogStoresTheTitleForTheLoadedGroup() {
        seedGroup()
        loadGroup(group)
        const alice = row("u0alice")
        mouseClick(findChild(alice, "titleButton"))
        const dialog = win.memberDialogSet().title
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "تنظیم لقب برای Alice")
        const ok = dialogItem(dialog, "titleOkButton")
        compare(ok.enabled, false)
        dialogItem(dialog, "titleField").text = "  قهرمان  "
        compare(ok.enabled, true)
        mouseClick(ok)
        tryCompare(dialog, "visible", false)
        compare(DB.getUser("u0alice").title, "قهرمان")
        tryVerify(function() { return findChild(row("u0alice"), "memberName").text.indexOf("قهرمان") >= 0 })
        compare(dialogItem(dialog, "titleField").text, "")
    }

    function test_historyDialogShowsTheMembersChanges() {
        seedGroup()
        addHistory(group, "u0cyrus", "member", "left", Seed.noonDaysAgo(3))
        addHistory(group, "u0cyrus", "left", "kicked", Seed.noonDaysAgo(1))
        addHistory(otherGroup, "u0cyrus", "", "member", Seed.noonDaysAgo(1))
        loadGroup(group)
        mouseClick(findChild(row("u0cyrus"), "historyButton"))
        const dialog = win.memberDialogSet().membershipHistory
        tryCompare(dialog, "opened", true)
        compare(dialog.chatId, group)
        compare(dialog.memberName, "کوروش")
        compare(dialog.rangeCaption, "آخرین رویدادهای ثبت\u200cشده")
        compare(dialog.rows.length, 2)
        compare(dialog.rows[0].current_status, "kicked")
        compare(dialogItem(win.memberDialogSet().membershipHistory, "historyEmpty").visible, false)
    }

    function test_membershipReportTellsAFailedReadFromNoHistory_data() {
        return [
            { tag: "no history", fails: false, type: "info", message: "برای این گروه تاریخچه عضویتی ثبت نشده است" },
            { tag: "read fails", fails: true, type: "error", message: "خواندن گزارش چرخه عضویت ناموفق بود: " },
        ]
    }

    function test_membershipReportTellsAFailedReadFromNoHistory(data) {
        seedGroup()
        item("membersChatIdField").text = group
        const button = item("membershipReportButton")
        tryCompare(button, "enabled", true)
        Toasts.show("", "success")
        if (data.fails)
            verify(Seed.exec("ALTER TABLE membership_member_summary RENAME TO summary_away"))
        try {
            mouseClick(button)
        } finally {
            if (data.fails)
                verify(Seed.exec("ALTER TABLE summary_away RENAME TO membership_member_summary"))
        }
        compare(Toasts.currentType, data.type)
        verify(Toasts.currentMessage.startsWith(data.message), Toasts.currentMessage)
    }

    function test_membersCsvTellsAFailedReadFromNoMembers_data() {
        return [
            { tag: "no members", seeded: false, fails: false, type: "warning", message: "لیستی برای خروجی نیست" },
            { tag: "read fails", seeded: true, fails: true, type: "error", message: "خواندن فهرست اعضا ناموفق بود: " },
            { tag: "members", seeded: true, fails: false, type: "", message: "" },
        ]
    }

    function test_membersCsvTellsAFailedReadFromNoMembers(data) {
        if (data.seeded)
            seedGroup()
        item("membersChatIdField").text = group
        const button = item("membersCsvButton")
        tryCompare(button, "enabled", true)
        Toasts.show("", "success")
        if (data.fails)
            verify(Seed.exec("ALTER TABLE group_members RENAME TO members_away"))
        try {
            mouseClick(button)
        } finally {
            if (data.fails)
                verify(Seed.exec("ALTER TABLE members_away RENAME TO group_members"))
        }
        const message = Toasts.currentMessage
        if (data.type === "") {
            // A group with members goes on to the save dialog: neither answer above.
            verify(message !== "لیستی برای خروجی نیست", message)
            verify(!message.startsWith("خواندن فهرست اعضا ناموفق بود"), message)
            return
        }
        compare(Toasts.currentType, data.type)
        verify(message.startsWith(data.message), message)
    }

    // The members CSV and the membership report have save pickers of their own: the page opens
    // them with the group and the proposed file, and they write what the operator asked for.
    function test_membersExportsReachTheirFiles() {
        seedGroup()
        item("membersChatIdField").text = group
        const button = item("membersCsvButton")
        tryCompare(button, "enabled", true)
        mouseClick(button)
        const picker = win.memberDialogSet().membersSave
        verify(picker !== null, "the members page has its save picker")
        tryCompare(picker, "visible", true)
        compare(picker.targetChatId, group)
        verify(String(picker.selectedFile).indexOf("members_" + group.substring(0, 12)) >= 0, String(picker.selectedFile))
        picker.close()
        tryCompare(picker, "visible", false)
        const membersFile = Seed.folder + "/members-export.csv"
        Toasts.clear()
        picker.saveTo("file://" + membersFile)
        tryCompare(Toasts, "currentType", "success")
        compare(Exporter.membersExportRunning, false)
        const csv = Seed.readFile(membersFile)
        verify(csv.indexOf("u0alice") >= 0 && csv.indexOf("بهرام") >= 0, csv)
        picker.saveTo("")
        compare(Toasts.currentMessage, "مسیری انتخاب نشد")

        const report = win.memberDialogSet().membershipReportSave
        verify(report !== null, "the members page has the report's save picker")
        report.targetChatId = group
        report.pendingEvents = [{ user_id: "u0cyrus", first_name: "کوروش", current_status: "kicked",
                                  transitions: 2, departures: 1, returns: 1, latest_change_at: Seed.nowSecs() }]
        const reportFile = Seed.folder + "/membership-report.csv"
        report.saveTo("file://" + reportFile)
        compare(Toasts.currentType, "success")
        verify(Seed.readFile(reportFile).indexOf("u0cyrus") >= 0, Seed.readFile(reportFile))
        // The rows are written once: a second accept has none left.
        report.saveTo("file://" + reportFile)
        compare(Toasts.currentType, "info")
    }

    // A members export that runs for a while shows the rows written and the rows in all in
    // Persian digits with a Cancel button; Cancel stops it, the progress closes and no file is
    // written. The export is held on its worker as it opens the file, as a large group's would
    // still be running. Escape asks for the same cancel; it never just hides the progress.
    function test_membersExportProgressAndCancel_data() {
        return [{ tag: "Cancel pressed", escape: false }, { tag: "Escape", escape: true }]
    }

    function test_membersExportProgressAndCancel(data) {
        verify(DB.ensureGroupExists(group, "گروه آزمایشی"))
        verify(Seed.exec("INSERT INTO users (user_id, first_name) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                         + "SELECT i + 1 FROM n WHERE i + 1 < 1200) SELECT printf('u0m%05d', i), 'Member' || i FROM n"))
        verify(Seed.exec("INSERT INTO group_members (chat_id, user_id) SELECT ?, user_id FROM users", [group]))
        const picker = win.memberDialogSet().membersSave
        picker.targetChatId = group
        const progress = win.memberDialogSet().membersExportProgress
        // A file of its own for each row: the row before wrote its file whole at its end.
        const heldName = data.escape ? "members-held-escape.csv" : "members-held.csv"
        const membersFile = Seed.folder + "/" + heldName
        ExportHold.hold(true)
        try {
            Toasts.clear()
            picker.saveTo("file://" + membersFile)
            compare(Exporter.membersExportRunning, true)
            tryVerify(() => ExportHold.isHolding())
            tryCompare(progress, "opened", true)
            const counter = findChild(progress.contentItem, "membersExportCounter")
            tryCompare(counter, "text", "۰ از ۱۲۰۰ عضو")
            const bar = findChild(progress.contentItem, "membersExportBar")
            compare(bar.to, 1200)
            // A second export waits for this one.
            picker.saveTo("file://" + Seed.folder + "/second.csv")
            compare(Toasts.currentMessage, "ذخیره فایل اعضا در حال انجام است")
            const cancel = findChild(progress.contentItem, "membersExportCancel")
            verify(Frames.rendered(progress.contentItem, 1))
            const at = cancel.mapToItem(null, cancel.width / 2, cancel.height / 2)
            if (data.escape) {
                keyClick(Qt.Key_Escape)
                verify(progress.opened, "Escape hid the progress over the running export")
            } else {
                mouseClick(cancel)
            }
            compare(cancel.enabled, false)
        } finally {
            ExportHold.hold(false)
            ExportHold.resume()
        }
        tryCompare(Exporter, "membersExportRunning", false)
        tryCompare(progress, "visible", false)
        compare(Toasts.currentMessage, "ذخیره فایل اعضا لغو شد؛ فایلی نوشته نشد")
        compare(Seed.filesIn(Seed.folder).indexOf(heldName), -1)
        compare(Seed.filesIn(Seed.folder).indexOf("second.csv"), -1)

        // Let through, the same export writes every member.
        picker.saveTo("file://" + membersFile)
        tryCompare(Toasts, "currentType", "success")
        compare(Seed.readFile(membersFile).split("\n").length, 1200 + 2)
        tryCompare(progress, "visible", false)
    }

    function test_historyWithoutIdListsNothing() {
        win.memberDialogSet().membershipHistory.loadHistory(group, "", "")
        tryCompare(win.memberDialogSet().membershipHistory, "opened", true)
        compare(win.memberDialogSet().membershipHistory.rows.length, 0)
        compare(dialogItem(win.memberDialogSet().membershipHistory, "historyEmpty").visible, true)
        // The empty-state panel ends above the dialog's buttons.
        const dialog = win.memberDialogSet().membershipHistory
        verify(Frames.rendered(dialog.contentItem))
        const panel = findChild(dialogItem(dialog, "historyEmpty"), "emptyPanel")
        verify(panel !== null)
        const panelBottom = panel.mapToItem(dialog.contentItem, 0, panel.height).y
        for (const name of ["historyCount", "historyExportButton", "historyCloseButton"]) {
            const part = dialogItem(dialog, name)
            const top = part.mapToItem(dialog.contentItem, 0, 0).y
            if (name === "historyCount")
                verify(top + part.height <= panel.mapToItem(dialog.contentItem, 0, 0).y + 0.5, name + " under the panel")
            else
                verify(panelBottom <= top + 0.5, "panel ends at " + panelBottom + ", " + name + " starts at " + top)
        }
    }

    // The history dialog is as tall as its rows: a short history ends at its buttons, with no
    // empty area under them; a long one stops at 640 pixels and scrolls.
    function test_historyDialogFitsItsRows_data() {
        return [{ tag: "two changes", changes: 2, scrolls: false }, { tag: "forty changes", changes: 40, scrolls: true }]
    }

    function test_historyDialogFitsItsRows(data) {
        for (let i = 0; i < data.changes; ++i)
            addHistory(group, "u0dara", i % 2 ? "left" : "member", i % 2 ? "member" : "left", Seed.noonDaysAgo(data.changes - i))
        const dialog = win.memberDialogSet().membershipHistory
        dialog.loadHistory(group, "u0dara", "دارا")
        tryCompare(dialog, "opened", true)
        compare(dialog.rows.length, data.changes)
        const body = dialog.contentItem
        verify(dialog.height <= 640 + 0.5, "the dialog is " + dialog.height + " tall")
        compare(body.contentHeight > body.height + 0.5, data.scrolls)
        if (!data.scrolls) {
            const close = dialogItem(dialog, "historyCloseButton")
            // Under the buttons only the room their focus ring takes.
            const below = body.height - close.mapToItem(body, 0, close.height).y
            verify(below <= Theme.focusRingOutset + 1, below + " pixels under the buttons")
        }
    }

    // A member's history has its own save picker: the export button opens it with the shown
    // events and the proposed file, and it writes them once.
    function test_historyExportReachesItsFile() {
        addHistory(group, "u0dara", "member", "left", Seed.noonDaysAgo(2))
        addHistory(group, "u0dara", "left", "member", Seed.noonDaysAgo(1))
        const dialog = win.memberDialogSet().membershipHistory
        dialog.loadHistory(group, "u0dara", "دارا")
        tryCompare(dialog, "opened", true)
        compare(dialog.rows.length, 2)
        mouseClick(dialogItem(dialog, "historyExportButton"))
        const picker = win.memberDialogSet().memberHistorySave
        tryCompare(picker, "visible", true)
        compare(picker.targetUserId, "u0dara")
        compare(picker.pendingEvents.length, 2)
        verify(String(picker.selectedFile).indexOf("u0dara") >= 0, String(picker.selectedFile))
        picker.close()
        tryCompare(picker, "visible", false)
        dialog.close()
        const file = Seed.folder + "/member-history.csv"
        picker.targetChatId = group
        picker.targetUserId = "u0dara"
        picker.pendingEvents = dialog.rows.slice()
        picker.saveTo("file://" + file)
        compare(Toasts.currentType, "success")
        verify(Seed.readFile(file).indexOf("u0dara") >= 0, Seed.readFile(file))
        picker.saveTo("file://" + file)
        compare(Toasts.currentType, "info")
    }

    function test_historyInRangeHoldsTheDays_data() {
        return [
            { tag: "missing", days: undefined, held: 30 },
            { tag: "zero", days: 0, held: 1 },
            { tag: "above a year", days: 900, held: 365 },
            { tag: "fourteen", days: 14, held: 14 },
        ]
    }

    function test_historyInRangeHoldsTheDays(data) {
        addHistory(group, "u0dara", "member", "left", Seed.noonDaysAgo(20))
        addHistory(group, "u0dara", "left", "member", Seed.noonDaysAgo(0))
        const dialog = win.memberDialogSet().membershipHistory
        dialog.loadHistoryInRange(group, "u0dara", "", data.days)
        tryCompare(dialog, "opened", true)
        compare(dialog.memberName, "u0dara")
        compare(dialog.rangeCaption, "بازه " + PersianDigits.toPersianDigits(data.held) + " روزه داشبورد")
        compare(dialog.rows.length, data.held > 20 ? 2 : 1)
    }

    function test_dashboardRanges_data() {
        return [
            { tag: "14 days", days: 14, recent: 2 },
            { tag: "30 days", days: 30, recent: 4 },
            { tag: "90 days", days: 90, recent: 6 },
        ]
    }

    function test_dashboardRanges(data) {
        seedGroup()
        addHistory(group, "u0dara", "member", "left", Seed.noonDaysAgo(2))
        addHistory(group, "u0dara", "left", "member", Seed.noonDaysAgo(1))
        addHistory(group, "u0cyrus", "member", "left", Seed.noonDaysAgo(20))
        addHistory(group, "u0cyrus", "left", "kicked", Seed.noonDaysAgo(19))
        addHistory(group, "u0bahram", "member", "left", Seed.noonDaysAgo(60))
        addHistory(group, "u0bahram", "left", "member", Seed.noonDaysAgo(59))
        loadGroup(group)
        const button = item("rangeButton_" + data.days)
        mouseClick(button)
        tryCompare(members, "membershipDashboardLoading", false)
        compare(members.membershipDashboardRangeDays, data.days)
        compare(button.btnColor, Theme.primary)
        compare(members.membershipTrendData.length, data.days)
        compare(members.membershipRecentEvents, data.recent)
        compare(members.membershipTotalTransitions, 6)
        compare(members.membershipStatValue("recent_events"), data.recent)
        compare(members.membershipStatValue("unknown"), 0)
        compare(members.membershipAnalyticsFullDays, data.days - 1)
        // The coverage line shows its dates and counts with Latin digits, as they come.
        const coverage = item("coverageLine").text
        verify(/^پوشش تاریخچه: [0-9]{4}-[0-9]{2}-[0-9]{2} تا [0-9]{4}-[0-9]{2}-[0-9]{2}  \|  /.test(coverage), coverage)
        verify(coverage.indexOf("  |  روزهای کامل بررسی\u200cشده: " + (data.days - 1) + "  |  ") >= 0, coverage)
        verify(coverage.endsWith("  |  روزهای دارای رویداد: " + members.membershipAnalyticsDaysWithEvents), coverage)
        compare(findChild(item("trendRows").parent, "trendEmpty").visible, false)
        const titleDigits = data.days === 14 ? "۱۴" : data.days === 30 ? "۳۰" : "۹۰"
        compare(item("trendTitle").text, "روند روزانه تغییر وضعیت عضویت (" + titleDigits + " روز اخیر)")
        // The repeated members of the range: dara within 14 days, cyrus from 30 on.
        const ids = members.membershipRepeatedTransitionMembers.map(function(m) { return m.user_id })
        verify(ids.indexOf("u0dara") >= 0)
        compare(ids.indexOf("u0cyrus") >= 0, data.days >= 30)
        compare(item("groupedExportButton").enabled, true)
    }

    // The dashboard's title keeps to its own place beside the range buttons, in a roomy window
    // and in the one 1366x768 leaves at a scale of 1.5 (910 wide).
    function test_dashboardTitleBesideItsButtons_data() {
        return [
            { tag: "1280", width: 1280 },
            { tag: "910", width: 910 },
        ]
    }

    function test_dashboardTitleBesideItsButtons(data) {
        const before = win.width
        win.minimumWidth = 0
        win.width = data.width
        tryCompare(win, "width", data.width)
        verify(Frames.rendered(win.contentItem, 1))
        const title = item("membershipDashboardTitle")
        const first = item("rangeButton_14")
        verify(title.contentWidth <= title.width + 0.5, "the title runs " + title.contentWidth + " in " + title.width)
        verify(!title.truncated)
        const titleLeft = title.mapToItem(null, title.width - title.contentWidth, 0).x
        const buttonRight = first.mapToItem(null, first.width, 0).x
        verify(titleLeft >= buttonRight - 0.5, "the title from " + titleLeft + " reaches the button ending at " + buttonRight)
        win.width = before
        win.minimumWidth = 1024
    }

    function test_dashboardWithoutHistory() {
        seedGroup()
        loadGroup(group)
        compare(members.membershipTrendData.length, 14)
        compare(members.membershipTrendMax, 1)
        compare(item("compareNoData").visible, true)
        compare(item("anomalyEmpty").text, "برای تحلیل، هنوز تاریخچه عضویت ثبت نشده است.")
        compare(item("thresholdLabel").text, "آستانه: " + PersianDigits.toPersianDigits("3.0") + " رویداد")
        verify(item("coverageLine").text.indexOf("بدون داده تا —") >= 0)
        compare(item("groupedExportButton").enabled, false)
        compare(item("repeatedEmpty").visible, true)
    }

    function test_compareDeltaKeepsItsSign_data() {
        return [
            { tag: "rise", current: 1, previous: -2, delta: "+۳" },
            { tag: "fall", current: -4, previous: -1, delta: "-۳" },
            { tag: "same", current: 2, previous: 2, delta: "۰" },
        ]
    }

    function test_compareDeltaKeepsItsSign(data) {
        members.membershipCompareNetCurrent = data.current
        members.membershipCompareNetPrevious = data.previous
        compare(members.membershipCompareDelta("net"), data.delta)
        compare(members.membershipCompareValue("net", true), data.current)
        compare(members.membershipCompareValue("other", true), 0)
        compare(members.membershipCompareTitle("net"), "تراز چرخه")
        compare(members.membershipCompareTitle("other"), "")
    }

    function test_dashboardHistoryButtonUsesTheLoadedGroup() {
        seedGroup()
        addHistory(group, "u0dara", "member", "left", Seed.noonDaysAgo(2))
        addHistory(group, "u0dara", "left", "member", Seed.noonDaysAgo(1))
        loadGroup(group)
        item("membersChatIdField").text = otherGroup
        const button = item("repeatedHistoryButton_0")
        mouseClick(button)
        const dialog = win.memberDialogSet().membershipHistory
        tryCompare(dialog, "opened", true)
        compare(dialog.chatId, group)
        compare(dialog.userId, "u0dara")
        compare(dialog.rows.length, 2)
    }

    function test_twoLoadsWithinTheStagingLoadTheSecond() {
        seedGroup()
        addMember(otherGroup, "u0zed", "Zed", "", "member", "member", 0)
        item("membersChatIdField").text = group
        members.loadMembersList()
        item("membersChatIdField").text = otherGroup
        members.loadMembersList()
        tryCompare(members, "membersLoading", false)
        tryCompare(members, "membershipDashboardChatId", otherGroup)
        compare(BotSession.memberModel.chatId, otherGroup)
        compare(BotSession.memberModel.count, 1)
    }

    function test_syncPanelFollowsTheField() {
        item("membersChatIdField").text = group
        members.memberSyncChatId = group
        members.memberSyncTotal = 9
        members.memberSyncCompleted = 7
        members.memberSyncActive = true
        const panel = item("memberSyncPanel")
        compare(panel.visible, true)
        compare(findChild(panel, "syncPercent").text, "۷۸%")
        compare(findChild(panel, "syncRetryButton").visible, false)
        item("membersChatIdField").text = otherGroup
        compare(panel.visible, false)
        item("membersChatIdField").text = group
        members.memberSyncActive = false
        members.memberSyncRetryable = 3
        compare(findChild(panel, "syncTitle").text, "نتیجه آخرین همگام\u200cسازی اعضا")
        compare(findChild(panel, "syncRetryButton").visible, true)
        compare(findChild(panel, "syncRetryButton").text, "تلاش مجدد (۳)")
    }

    function test_syncAgainstTheServiceShowsItsProgress() {
        seedGroup()
        loadGroup(group)
        BotSession.api.botToken = Seed.botToken
        // Every member answers except farid, whose lookup fails.
        Seed.setMemberStatuses({ u0alice: "Admin", u0bahram: "Member", u0cyrus: "Left", u0dara: "Member", u0elham: "Creator" })
        const panel = item("memberSyncPanel")
        mouseClick(item("syncMembersButton"))
        compare(Toasts.currentMessage, "در حال همگام\u200cسازی اطلاعات اعضا...")
        tryCompare(members, "memberSyncActive", true)
        compare(members.memberSyncChatId, group)
        compare(panel.visible, true)
        compare(findChild(panel, "syncTitle").text, "همگام\u200cسازی اطلاعات اعضا در حال انجام است")
        tryCompare(members, "memberSyncActive", false, 20000)
        compare(members.memberSyncTotal, 6)
        compare(members.memberSyncCompleted, 6)
        compare(members.memberSyncSucceeded, 5)
        compare(members.memberSyncFailed, 1)
        compare(members.memberSyncPercent, 100)
        compare(findChild(panel, "syncPercent").text, "۱۰۰%")
        compare(findChild(panel, "syncTitle").text, "نتیجه آخرین همگام\u200cسازی اعضا")
        compare(Toasts.currentType, "warning")
        verify(Toasts.currentMessage.indexOf("موفق: 5، ناموفق: 1") >= 0)
        // Rows changed in place as answers came: dara is back to an active status.
        tryCompare(findChild(row("u0dara"), "statusBadge"), "text", "عضو فعال")
        compare(BotSession.memberModel.count, 6)
        verify(Seed.lookupCount() >= 6)
    }

    function test_screenshots_data() {
        return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
    }

    function test_screenshots(data) {
        seedGroup()
        addHistory(group, "u0dara", "member", "left", Seed.noonDaysAgo(2))
        addHistory(group, "u0dara", "left", "member", Seed.noonDaysAgo(1))
        if (Theme.darkMode !== data.dark)
            Theme.toggleDarkMode()
        tryCompare(Theme, "darkMode", data.dark)
        loadGroup(group)
        verify(Frames.rendered(win.contentItem, 1))
        const image = grabImage(win.contentItem)
        image.save(TestSupport.screenshotDir + "/members-page-" + data.tag + ".png")
        verify(Seed.filesIn(TestSupport.screenshotDir).indexOf("members-page-" + data.tag + ".png") >= 0)
        if (Theme.darkMode)
            Theme.toggleDarkMode()
    }
}
