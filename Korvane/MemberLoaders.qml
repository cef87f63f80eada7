import QtQuick
import Korvane
import "utils/Validation.js" as Validation
import "utils/MembersView.js" as MembersView
import "utils/MemberSelection.js" as MemberSelection

// The members page's state and its loaders: the staged loads of the member list, the two
// leaderboards and the membership dashboard, the selection of members, the progress of a
// member sync and the command handler's member signals. The page and its parts bind to it;
// it never reaches into a control. The group is the one typed in the page's field
// (SelectedGroup.membersFieldText).
Item {
    id: loaders

    visible: false

    // The selected members' ids; replaced on every change, never changed in place.
    property var selectedMemberIds: []
    property string memberSyncChatId: ""
    property bool memberSyncActive: false
    property int memberSyncTotal: 0
    property int memberSyncCompleted: 0
    property int memberSyncSucceeded: 0
    property int memberSyncFailed: 0
    property int memberSyncRemaining: 0
    property int memberSyncRetryable: 0
    readonly property int memberSyncPercent: MemberSelection.syncPercent(memberSyncCompleted, memberSyncTotal)
    property bool membersLoading: false
    property bool topMembersLoading: false
    property bool xpLeaderboardLoading: false
    property int membershipDashboardRangeDays: 14
    property string pendingMembersChatId: ""
    property string pendingTopMembersChatId: ""
    property string pendingXpLeaderboardChatId: ""
    property string pendingMembershipStatsChatId: ""
    property bool membershipDashboardLoading: false
    property string membershipDashboardChatId: ""
    property int membershipActiveMembers: 0
    property int membershipLeftMembers: 0
    property int membershipKickedMembers: 0
    property int membershipUnknownMembers: 0
    property int membershipTrackedMembers: 0
    property int membershipTotalTransitions: 0
    property int membershipRejoinedEvents: 0
    property int membershipRecentEvents: 0
    property var membershipTrendData: []
    property int membershipTrendMax: 1
    property int membershipCompareLeftCurrent: 0
    property int membershipCompareLeftPrevious: 0
    property int membershipCompareKickedCurrent: 0
    property int membershipCompareKickedPrevious: 0
    property int membershipCompareRejoinedCurrent: 0
    property int membershipCompareRejoinedPrevious: 0
    property int membershipCompareNetCurrent: 0
    property int membershipCompareNetPrevious: 0
    property bool membershipCompareHasData: false
    property bool membershipAnalyticsHasHistory: false
    property int membershipAnalyticsRecordedEvents: 0
    property int membershipAnalyticsUniqueMembers: 0
    property int membershipAnalyticsDepartureEvents: 0
    property int membershipAnalyticsRejoinedEvents: 0
    property real membershipAnalyticsDepartureShare: 0
    property real membershipAnalyticsRejoinedShare: 0
    property int membershipAnalyticsFullDays: 0
    property int membershipAnalyticsDaysWithEvents: 0
    property real membershipAnalyticsMedian: 0
    property real membershipAnalyticsThreshold: 0
    property string membershipAnalyticsFirstDay: ""
    property string membershipAnalyticsLastDay: ""
    property var membershipAnalyticsAnomalyDays: []
    property var membershipRepeatedTransitionMembers: []
    // The two leaderboards of the loaded group.
    property ListModel topMembersModel: ListModel {}
    property ListModel xpLeaderboardModel: ListModel {}

    // ---- Selection ------------------------------------------------------------------------

    function toggleMemberSelection(userId, selected) {
        selectedMemberIds = MemberSelection.toggled(selectedMemberIds, userId, selected)
    }

    function selectStaleMembers() {
        selectedMemberIds = MemberSelection.withAdded([], BotSession.memberModel.staleMemberIds())
    }

    function selectFilteredMembers() {
        const ids = BotSession.memberModel.filteredUserIds()
        selectedMemberIds = MemberSelection.withAdded(selectedMemberIds, ids)
        Toasts.info(String(ids.length) + " نتیجه فیلترشده به انتخاب‌ها اضافه شد")
    }

    function invertFilteredMemberSelection() {
        selectedMemberIds = MemberSelection.inverted(selectedMemberIds, BotSession.memberModel.filteredUserIds())
        Toasts.info("انتخاب نتایج فیلترشده معکوس شد")
    }

    function clearMemberSelection() {
        selectedMemberIds = []
    }

    // ---- Loads ----------------------------------------------------------------------------

    function _fieldId() {
        return Validation.normalizeChatId(SelectedGroup.membersFieldText)
    }

    function loadMembersList() {
        const id = _fieldId()
        if (id === "")
            return
        clearMemberSelection()
        if (!Validation.isGroupManagementChatId(id)) {
            Toasts.error("این بخش فقط برای شناسه گروه یا کانال (g0 / c0) قابل استفاده است؛ شناسه b0 مربوط به گفت\u200cوگوی خصوصی است.")
            return
        }
        BotSession.memberModel.searchText = ""
        loaders.pendingMembersChatId = id
        loaders.membersLoading = true
        membersLoadTimer.restart()
        loadTopMembers()
        loadXpLeaderboard()
        loaders.pendingMembershipStatsChatId = id
        membershipStatsLoadTimer.restart()
    }

    function loadTopMembers() {
        topMembersModel.clear()
        const id = _fieldId()
        if (id === "")
            return
        loaders.pendingTopMembersChatId = id
        loaders.topMembersLoading = true
        topMembersLoadTimer.restart()
    }

    function loadXpLeaderboard() {
        xpLeaderboardModel.clear()
        const id = _fieldId()
        if (id === "")
            return
        loaders.pendingXpLeaderboardChatId = id
        loaders.xpLeaderboardLoading = true
        xpLeaderboardLoadTimer.restart()
    }

    function _fill(model, rows, withXp) {
        model.clear()
        for (let i = 0; i < rows.length; ++i)
            model.append(MembersView.leaderboardEntry(rows[i], withXp))
    }

    function populateTopMembers(chatId) {
        _fill(topMembersModel, DB.getTopActiveMembers(chatId, 10), false)
    }

    function populateXpLeaderboard(chatId) {
        _fill(xpLeaderboardModel, DB.getTopXpMembers(chatId, 10), true)
    }

    function resetMembershipDashboardStats() {
        const r = loaders
        r.membershipActiveMembers = 0
        r.membershipLeftMembers = 0
        r.membershipKickedMembers = 0
        r.membershipUnknownMembers = 0
        r.membershipTrackedMembers = 0
        r.membershipTotalTransitions = 0
        r.membershipRejoinedEvents = 0
        r.membershipRecentEvents = 0
        r.membershipCompareLeftCurrent = 0
        r.membershipCompareLeftPrevious = 0
        r.membershipCompareKickedCurrent = 0
        r.membershipCompareKickedPrevious = 0
        r.membershipCompareRejoinedCurrent = 0
        r.membershipCompareRejoinedPrevious = 0
        r.membershipCompareNetCurrent = 0
        r.membershipCompareNetPrevious = 0
        r.membershipCompareHasData = false
        r.membershipTrendData = []
        r.membershipTrendMax = 1
        r.membershipAnalyticsHasHistory = false
        r.membershipAnalyticsRecordedEvents = 0
        r.membershipAnalyticsUniqueMembers = 0
        r.membershipAnalyticsDepartureEvents = 0
        r.membershipAnalyticsRejoinedEvents = 0
        r.membershipAnalyticsDepartureShare = 0
        r.membershipAnalyticsRejoinedShare = 0
        r.membershipAnalyticsFullDays = 0
        r.membershipAnalyticsDaysWithEvents = 0
        r.membershipAnalyticsMedian = 0
        r.membershipAnalyticsThreshold = 0
        r.membershipAnalyticsFirstDay = ""
        r.membershipAnalyticsLastDay = ""
        r.membershipAnalyticsAnomalyDays = []
        r.membershipRepeatedTransitionMembers = []
        r.membershipDashboardChatId = ""
    }

    // One side of one kind of the period comparison; 0 when the comparison lacks it.
    function _comparisonPart(comparison, key, side) {
        const o = comparison[key]
        return (o !== null && typeof o === "object") ? MembersView.number(o[side]) : 0
    }

    // No closure in here captures a constant of the try block: on Qt 6.4 that makes a block
    // context that a garbage collection can meet half made.
    function loadMembershipDashboardStats(chatId) {
        const r = loaders
        if (r.membershipDashboardLoading)
            return
        const given = Validation.normalizeChatId(chatId)
        const id = given !== "" ? given : _fieldId()
        if (!Validation.isGroupManagementChatId(id)) {
            resetMembershipDashboardStats()
            return
        }
        r.membershipDashboardLoading = true
        r.membershipDashboardChatId = id
        try {
            const days = r.membershipDashboardRangeDays
            const stats = DB.getMembershipDashboardStats(id, days)
            const trend = DB.getMembershipStatusTrend(id, days)
            const cmp = DB.getMembershipPeriodComparison(id, days)
            const ana = DB.getMembershipAdvancedAnalytics(id, days)
            const repeated = DB.getMembershipRepeatedTransitions(id, days)

            r.membershipActiveMembers = MembersView.count(stats.active_members)
            r.membershipLeftMembers = MembersView.count(stats.left_members)
            r.membershipKickedMembers = MembersView.count(stats.kicked_members)
            r.membershipUnknownMembers = MembersView.count(stats.unknown_members)
            r.membershipTrackedMembers = MembersView.count(stats.tracked_members)
            r.membershipTotalTransitions = MembersView.count(stats.total_transitions)
            r.membershipRejoinedEvents = MembersView.count(stats.rejoined_events)
            r.membershipRecentEvents = MembersView.count(stats.recent_events)

            r.membershipCompareLeftCurrent = _comparisonPart(cmp, "left", "current")
            r.membershipCompareLeftPrevious = _comparisonPart(cmp, "left", "previous")
            r.membershipCompareKickedCurrent = _comparisonPart(cmp, "kicked", "current")
            r.membershipCompareKickedPrevious = _comparisonPart(cmp, "kicked", "previous")
            r.membershipCompareRejoinedCurrent = _comparisonPart(cmp, "rejoined", "current")
            r.membershipCompareRejoinedPrevious = _comparisonPart(cmp, "rejoined", "previous")
            r.membershipCompareNetCurrent = _comparisonPart(cmp, "net", "current")
            r.membershipCompareNetPrevious = _comparisonPart(cmp, "net", "previous")
            r.membershipCompareHasData = cmp.has_history === true

            r.membershipAnalyticsHasHistory = ana.has_history === true
            r.membershipAnalyticsRecordedEvents = MembersView.count(ana.recorded_events)
            r.membershipAnalyticsUniqueMembers = MembersView.count(ana.unique_affected_members)
            r.membershipAnalyticsDepartureEvents = MembersView.count(ana.departure_events)
            r.membershipAnalyticsRejoinedEvents = MembersView.count(ana.rejoined_events)
            r.membershipAnalyticsDepartureShare = MembersView.count(ana.departure_event_share_percent)
            r.membershipAnalyticsRejoinedShare = MembersView.count(ana.rejoined_event_share_percent)
            r.membershipAnalyticsFullDays = MembersView.count(ana.full_days_analyzed)
            r.membershipAnalyticsDaysWithEvents = MembersView.count(ana.days_with_events)
            r.membershipAnalyticsMedian = MembersView.number(ana.daily_median)
            r.membershipAnalyticsThreshold = MembersView.number(ana.anomaly_threshold)
            r.membershipAnalyticsFirstDay = ana.first_recorded_day === undefined || ana.first_recorded_day === null
                                            ? "" : String(ana.first_recorded_day)
            r.membershipAnalyticsLastDay = ana.last_recorded_day === undefined || ana.last_recorded_day === null
                                           ? "" : String(ana.last_recorded_day)
            r.membershipAnalyticsAnomalyDays = Array.isArray(ana.anomaly_days) ? ana.anomaly_days : []

            r.membershipRepeatedTransitionMembers = repeated
            r.membershipTrendData = trend
            r.membershipTrendMax = MembersView.trendMax(trend)
        } catch (error) {
            console.warn("[membership dashboard]", error)
            Toasts.error("بارگذاری آمار چرخه عضویت ناموفق بود")
        }
        r.membershipDashboardLoading = false
    }

    // ---- Lookups of the dashboard tiles ---------------------------------------------------

    function membershipCompareTitle(key) {
        switch (key) {
        case "left": return "خروج"
        case "kicked": return "اخراج"
        case "rejoined": return "بازگشت"
        case "net": return "تراز چرخه"
        default: return ""
        }
    }

    function membershipCompareIcon(key) {
        switch (key) {
        case "left": return "metric_leave"
        case "kicked": return "metric_kick"
        case "rejoined": return "metric_rejoin"
        case "net": return "metric_net"
        default: return ""
        }
    }

    function membershipCompareColor(key) {
        switch (key) {
        case "left": return Theme.warning
        case "kicked": return Theme.danger
        case "rejoined": return Theme.success
        case "net": return Theme.primary
        default: return Theme.textColor
        }
    }

    function membershipCompareValue(key, currentPeriod) {
        const r = loaders
        const current = currentPeriod === true
        switch (key) {
        case "left": return current ? r.membershipCompareLeftCurrent : r.membershipCompareLeftPrevious
        case "kicked": return current ? r.membershipCompareKickedCurrent : r.membershipCompareKickedPrevious
        case "rejoined": return current ? r.membershipCompareRejoinedCurrent : r.membershipCompareRejoinedPrevious
        case "net": return current ? r.membershipCompareNetCurrent : r.membershipCompareNetPrevious
        default: return 0
        }
    }

    function membershipCompareDelta(key) {
        return PersianDigits.toPersianDigits(MembersView.signedDelta(membershipCompareValue(key, true),
                                                              membershipCompareValue(key, false)))
    }

    function membershipStatTitle(key) {
        switch (key) {
        case "active_members": return "اعضای فعال"
        case "left_members": return "خارج\u200cشده"
        case "kicked_members": return "اخراج\u200cشده"
        case "rejoined_events": return "ورود مجدد"
        case "total_transitions": return "کل تغییر وضعیت"
        case "recent_events": return "رویدادهای بازه انتخابی"
        default: return ""
        }
    }

    function membershipStatColor(key) {
        switch (key) {
        case "active_members": return Theme.success
        case "left_members": return Theme.warning
        case "kicked_members": return Theme.danger
        case "rejoined_events": return Theme.primary
        case "recent_events": return Theme.primary
        default: return Theme.textColor
        }
    }

    function membershipStatValue(key) {
        const r = loaders
        switch (key) {
        case "active_members": return r.membershipActiveMembers
        case "left_members": return r.membershipLeftMembers
        case "kicked_members": return r.membershipKickedMembers
        case "rejoined_events": return r.membershipRejoinedEvents
        case "total_transitions": return r.membershipTotalTransitions
        case "recent_events": return r.membershipRecentEvents
        default: return 0
        }
    }

    // ---- Staged loads -----------------------------------------------------------------------

    Timer {
        id: membersLoadTimer
        interval: 70
        repeat: false
        onTriggered: {
            const r = loaders
            try {
                const model = BotSession.memberModel
                if (model.chatId === r.pendingMembersChatId)
                    model.reload()
                else
                    model.chatId = r.pendingMembersChatId
            } catch (error) {
                console.warn("[members] member list load failed:", error)
                Toasts.error("بارگذاری اعضای گروه ناموفق بود")
            }
            // A large group is read on a worker thread: the page shows it loading until the
            // model has listed its last rows.
            r.membersLoading = BotSession.memberModel.loading
        }
    }

    Connections {
        target: BotSession.memberModel
        function onLoadingChanged() {
            if (!BotSession.memberModel.loading && !membersLoadTimer.running)
                loaders.membersLoading = false
        }
    }

    Timer {
        id: topMembersLoadTimer
        interval: 100
        repeat: false
        onTriggered: {
            const r = loaders
            try {
                loaders.populateTopMembers(r.pendingTopMembersChatId)
            } catch (error) {
                console.warn("[members] active members load failed:", error)
                Toasts.error("بارگذاری اعضای فعال ناموفق بود")
            }
            r.topMembersLoading = false
        }
    }

    Timer {
        id: xpLeaderboardLoadTimer
        interval: 130
        repeat: false
        onTriggered: {
            const r = loaders
            try {
                loaders.populateXpLeaderboard(r.pendingXpLeaderboardChatId)
            } catch (error) {
                console.warn("[members] XP leaderboard load failed:", error)
                Toasts.error("بارگذاری جدول امتیازات ناموفق بود")
            }
            r.xpLeaderboardLoading = false
        }
    }

    Timer {
        id: membershipStatsLoadTimer
        interval: 160
        repeat: false
        onTriggered: loaders.loadMembershipDashboardStats(loaders.pendingMembershipStatsChatId)
    }

    // ---- The command handler's member signals ------------------------------------------------

    Connections {
        target: BotSession.handler
        function onMemberModerationUpdated(chatId, userId, success, action) {
            const r = loaders
            if (BotSession.memberModel.chatId === chatId)
                BotSession.memberModel.refreshUser(userId)
            if (!success)
                Toasts.error(action === "ban" ? " بن انجام نشد یا وضعیت دیتابیس همگام نشد."
                                                            : " آنبن انجام نشد یا وضعیت دیتابیس همگام نشد.")
        }
        function onMemberStatusUpdated(chatId, userId) {
            const r = loaders
            if (BotSession.memberModel.chatId === chatId)
                BotSession.memberModel.refreshUser(userId)
        }
        function onMemberSyncProgress(chatId, active, total, completed, succeeded, failed, remaining, retryable) {
            const r = loaders
            const wasActive = r.memberSyncActive
            const previousChat = r.memberSyncChatId
            r.memberSyncChatId = chatId
            r.memberSyncActive = active
            r.memberSyncTotal = total
            r.memberSyncCompleted = completed
            r.memberSyncSucceeded = succeeded
            r.memberSyncFailed = failed
            r.memberSyncRemaining = remaining
            r.memberSyncRetryable = retryable
            if (wasActive && !active && previousChat === chatId) {
                if (failed > 0)
                    Toasts.warning("همگام\u200cسازی پایان یافت؛ موفق: " + succeeded + "، ناموفق: "
                                                 + failed + "، قابل تلاش مجدد: " + retryable)
                else
                    Toasts.success("همگام\u200cسازی " + succeeded + " عضو با موفقیت پایان یافت")
            }
        }
    }
}
