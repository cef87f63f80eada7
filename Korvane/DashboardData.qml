import QtQuick
import Korvane

// The dashboard's counters and chart series for the group in the administration page's field,
// loaded into stats, chartData and maxCount 40 ms after a request. Made once by the window; the
// dashboard page takes it.
Item {
    id: data

    readonly property var emptyStats: ({ totalMessages: 0, todayMessages: 0, activeMembers: 0, exemptMembers: 0,
                                         recentWarnings: 0, activeLocks: 0, hasData: false })
    property var stats: emptyStats
    property var chartData: []
    property int maxCount: 1
    property bool loading: false
    property bool hasLoaded: false
    property bool busyRequested: false

    visible: false

    function _number(value) {
        const n = Number(value)
        return isFinite(n) ? n : 0
    }

    function _dayLabel(entry) {
        const parts = String(entry.date || "").split("-")
        if (parts.length === 3) {
            const jalali = JalaliCalendar.gregorianToJalaliParts(Number(parts[0]), Number(parts[1]), Number(parts[2]))
            if (jalali && jalali.length >= 3)
                return PersianDigits.toPersianDigits(jalali[2]) + " " + String(JalaliCalendar.monthName(jalali[1])).substring(0, 3)
        }
        return String(entry.dayName || "")
    }

    function loadDashboard() {
        const chatId = SelectedGroup.adminFieldText.trim()
        if (chatId === "") {
            data.stats = emptyStats
            chartData = []
            return
        }
        const groupStats = DB.getGroupStats(chatId)
        const locks = DB.getAllLocks(chatId)
        const warnings = DB.getAllWarningHistory(chatId, 100)
        const daily = DB.getDailyMessageStats(chatId, 7)
        let activeLocks = 0
        for (const key in locks)
            if (locks[key] === true)
                ++activeLocks
        const today = daily.length > 0 ? _number(daily[daily.length - 1].count) : 0
        const next = {
            totalMessages: _number(groupStats.total_messages), todayMessages: today,
            activeMembers: _number(groupStats.active_users), exemptMembers: _number(groupStats.exempt_count),
            recentWarnings: warnings.length, activeLocks: activeLocks
        }
        next.hasData = next.totalMessages > 0 || next.activeMembers > 0 || next.recentWarnings > 0
                       || next.activeLocks > 0 || next.exemptMembers > 0
        data.stats = next
        const chart = []
        let max = 1
        for (let i = 0; i < daily.length; ++i) {
            const count = _number(daily[i].count)
            chart.push({ shortDay: _dayLabel(daily[i]), count: count })
            max = Math.max(max, count)
        }
        chartData = chart
        maxCount = max
    }

    // showBusy false refreshes silently; the first load shows the busy state anyway.
    function queueDashboardLoad(showBusy) {
        if (busyRequested && loading)
            return
        busyRequested = showBusy !== false
        loading = busyRequested || !hasLoaded
        loadTimer.restart()
    }

    Timer {
        id: loadTimer
        interval: 40
        repeat: false
        onTriggered: {
            try {
                data.loadDashboard()
                data.hasLoaded = true
            } catch (e) {
                console.error("[loadDashboard]", e)
                Toasts.error("خطا در بارگذاری داشبورد")
            }
            data.loading = false
            data.busyRequested = false
        }
    }
}
