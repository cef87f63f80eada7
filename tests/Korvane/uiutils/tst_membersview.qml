import QtQuick
import QtTest
import "qrc:/Korvane/utils/MembersView.js" as MembersView

// The members page's pure helpers: leaderboard names and entries, captions, level colours,
// day ranges and the dashboard's number rules.
TestCase {
    name: "MembersView"

    function test_leaderboardName_data() {
        return [
            { tag: "both names", row: { first_name: "Ali", last_name: "Rezaei" }, name: "Ali Rezaei" },
            { tag: "first only", row: { first_name: "Ali", last_name: "" }, name: "Ali" },
            { tag: "username", row: { username: "ali" }, name: "@ali" },
            { tag: "id of sixteen", row: { user_id: "u0TestUser000001" }, name: "u0TestUser000001" },
            { tag: "long id keeps both ends", row: { user_id: "u0TestUserAAAAAA0001" }, name: "u0TestUs\u2026AA0001" },
            { tag: "its neighbour reads apart", row: { user_id: "u0TestUserAAAAAA0002" }, name: "u0TestUs\u2026AA0002" },
            { tag: "id of ten", row: { user_id: "u0abcdefgh" }, name: "u0abcdefgh" },
            { tag: "nothing", row: {}, name: "کاربر" },
        ]
    }

    function test_leaderboardName(data) {
        compare(MembersView.leaderboardName(data.row), data.name)
    }

    function test_leaderboardEntryDefaults() {
        const xp = MembersView.leaderboardEntry({ user_id: "u0a", xp: 50 }, true)
        compare(xp.level, 1)
        compare(xp.role, "member")
        compare(xp.xp, 50)
        const top = MembersView.leaderboardEntry({ user_id: "u0a", message_count: "7", role: "admin" }, false)
        compare(top.message_count, 7)
        compare(top.role, "admin")
        verify(top.xp === undefined)
    }

    function test_membershipCaption_data() {
        return [
            { tag: "left", s: "LEFT", caption: "خارج\u200cشده", inactive: true, active: false },
            { tag: "kicked", s: "kicked", caption: "اخراج\u200cشده", inactive: true, active: false },
            { tag: "member", s: "Member", caption: "عضو فعال", inactive: false, active: true },
            { tag: "creator", s: "creator", caption: "مالک روبیکا", inactive: false, active: true },
            { tag: "unknown value", s: "restricted", caption: "restricted", inactive: false, active: false },
            { tag: "empty", s: "", caption: "وضعیت نامشخص", inactive: false, active: false },
        ]
    }

    function test_membershipCaption(data) {
        compare(MembersView.membershipCaption(data.s), data.caption)
        compare(MembersView.isInactiveMember(data.s), data.inactive)
        compare(MembersView.isKnownActiveMember(data.s), data.active)
    }

    function test_levelColours_data() {
        return [
            { tag: "1", level: 1, badge: "", disc: "#4CAF50" },
            { tag: "2", level: 2, badge: "#15803d", disc: "#4CAF50" },
            { tag: "4", level: 4, badge: "#15803d", disc: "#4CAF50" },
            { tag: "5", level: 5, badge: "#1d4ed8", disc: "#2196F3" },
            { tag: "9", level: 9, badge: "#1d4ed8", disc: "#2196F3" },
            { tag: "10", level: 10, badge: "#b45309", disc: "#FF9800" },
            { tag: "19", level: 19, badge: "#b45309", disc: "#FF9800" },
            { tag: "20", level: 20, badge: "#9C27B0", disc: "#9C27B0" },
        ]
    }

    function test_levelColours(data) {
        compare(MembersView.levelBadgeColor(data.level), data.badge)
        compare(MembersView.levelDiscColor(data.level), data.disc)
    }

    function test_quickFilterLabels() {
        compare(MembersView.memberQuickFilterLabel(""), "همه اعضا")
        compare(MembersView.memberQuickFilterLabel("سکوت"), "در سکوت")
        compare(MembersView.memberQuickFilterLabel("هرچیز"), "هرچیز")
        compare(MembersView.quickFilters.length, 9)
    }

    function test_dashboardNumbers() {
        compare(MembersView.count(-3), 0)
        compare(MembersView.count("4"), 4)
        compare(MembersView.number(-2), -2)
        compare(MembersView.number(undefined), 0)
        compare(MembersView.trendMax([]), 1)
        compare(MembersView.trendMax([{ total_count: 0 }, { total_count: 0 }]), 1)
        compare(MembersView.trendMax([{ total_count: 3 }, { total_count: 9 }]), 9)
        compare(MembersView.signedDelta(1, -2), "+3")
        compare(MembersView.signedDelta(-4, -1), "-3")
        compare(MembersView.oneDecimal(12.345), "12.3")
        compare(MembersView.oneDecimal(0), "0.0")
    }

    function test_clampDays_data() {
        return [
            { tag: "missing", days: undefined, held: 30 }, { tag: "text", days: "x", held: 30 },
            { tag: "zero", days: 0, held: 1 }, { tag: "big", days: 1000, held: 365 }, { tag: "90", days: 90, held: 90 },
        ]
    }

    function test_clampDays(data) {
        compare(MembersView.clampDays(data.days), data.held)
    }
}
