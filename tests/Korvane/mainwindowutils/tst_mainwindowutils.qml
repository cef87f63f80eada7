import QtQuick
import QtTest
import "qrc:/Korvane/utils/BotUpdates.js" as BotUpdates
import "qrc:/Korvane/utils/ApiErrors.js" as ApiErrors
import "qrc:/Korvane/utils/MemberSelection.js" as MemberSelection
import "qrc:/Korvane/utils/StatusBadge.js" as StatusBadge

TestCase {
    name: "MainWindowUtils"

    function test_chatIdOfAnUpdate_data() {
        return [
            { tag: "top level", update: { chat_id: "g0abcdef" }, expected: "g0abcdef" },
            { tag: "inside new_message", update: { type: "NewMessage", new_message: { chat_id: "g0group12" } }, expected: "g0group12" },
            { tag: "short group id ignored", update: { new_message: { chat_id: "g0abc" } }, expected: "" },
            { tag: "own id before nested", update: { chat_id: "b0private9", new_message: { chat_id: "g0group12" } }, expected: "b0private9" },
            { tag: "nested update first", update: { update: { chat_id: "c0chan123" }, chat: { id: "g0later99" } }, expected: "c0chan123" },
            { tag: "chat id then chat.id", update: { chat: { id: "g0fromchat" } }, expected: "g0fromchat" },
            { tag: "user id", update: { message: { chat_id: "u0user1" } }, expected: "u0user1" },
            { tag: "numbers are no ids", update: { chat_id: 123456789 }, expected: "" },
            { tag: "trimmed", update: { chat_id: "  g0spaced1 " }, expected: "g0spaced1" },
            { tag: "not an object", update: "g0abcdef", expected: "" },
            { tag: "array", update: [{ chat_id: "g0abcdef" }], expected: "" },
        ]
    }

    function test_chatIdOfAnUpdate(data) {
        compare(BotUpdates.extractChatId(data.update), data.expected)
    }

    function test_maskedKeys_data() {
        return [
            { tag: "chat_id", key: "chat_id", masked: true },
            { tag: "chatId", key: "chatId", masked: true },
            { tag: "first_name", key: "first_name", masked: true },
            { tag: "name", key: "name", masked: true },
            { tag: "text", key: "text", masked: true },
            { tag: "containing text", key: "reply_text_markup", masked: true },
            { tag: "containing title", key: "group_title", masked: true },
            { tag: "bot token", key: "botToken", masked: true },
            { tag: "type", key: "type", masked: false },
            { tag: "status", key: "status", masked: false },
            { tag: "names is not name", key: "filenames", masked: false },
        ]
    }

    function test_maskedKeys(data) {
        const raw = JSON.stringify({ data: { updates: [{ [data.key]: { deep: "value" } }] } })
        const shown = JSON.parse(BotUpdates.redacted(raw, 0))
        const value = shown.data.updates[0][data.key]
        if (data.masked)
            compare(value, BotUpdates.maskedText)
        else
            compare(value.deep, "value")
    }

    function test_rawThatIsNotJsonIsNeverShown() {
        compare(BotUpdates.redacted("{not json token=123", 100), BotUpdates.privacyText)
        compare(BotUpdates.redacted("", 100), "")
    }

    function test_longAnswersAreCut() {
        const raw = JSON.stringify({ status: "OK", items: new Array(200).fill("x") })
        const shown = BotUpdates.redacted(raw, 120)
        compare(shown, JSON.stringify(JSON.parse(raw), null, 2).substring(0, 120) + "\n" + BotUpdates.truncatedSuffix)
        verify(BotUpdates.redacted(raw, "many").indexOf(BotUpdates.truncatedSuffix) < 0)
    }

    function test_apiErrorTexts_data() {
        const network = "ارتباط با سرور برقرار نشد. اتصال اینترنت و دسترسی شبکه را بررسی کنید."
        return [
            { tag: "empty", error: "  ", expected: "خطای نامشخصی از سرویس دریافت شد." },
            { tag: "network with detail", error: "NETWORK_ERROR: HTTP_STATUS_429|RETRY_AFTER=7",
              expected: network + "\nجزئیات: HTTP_STATUS_429|RETRY_AFTER=7" },
            { tag: "network without detail", error: "NETWORK_ERROR", expected: network },
            { tag: "no answer after the request went out",
              error: "NETWORK_ERROR: NO_RESPONSE: x",
              expected: "نتیجه نامشخص است: درخواست به سرور رفت ولی پاسخ آن نرسید و ممکن است انجام شده باشد. "
                        + "پیش از تکرار، گفتگو را بررسی کنید.\nجزئیات: NO_RESPONSE: x" },
            { tag: "answer cut after its status",
              error: "NETWORK_ERROR: HTTP_STATUS_200|DETAIL=NO_RESPONSE: x",
              expected: "نتیجه نامشخص است: درخواست به سرور رفت ولی پاسخ آن نرسید و ممکن است انجام شده باشد. "
                        + "پیش از تکرار، گفتگو را بررسی کنید.\nجزئیات: HTTP_STATUS_200|DETAIL=NO_RESPONSE: x" },
            { tag: "upload without answer",
              error: "UPLOAD_ERROR: بارگذاری فایل ناموفق بود: NO_RESPONSE: x",
              expected: "نتیجه نامشخص است: درخواست به سرور رفت ولی پاسخ آن نرسید و ممکن است انجام شده باشد. "
                        + "پیش از تکرار، گفتگو را بررسی کنید.\nجزئیات: بارگذاری فایل ناموفق بود: NO_RESPONSE: x" },
            { tag: "invalid access drops the detail", error: "INVALID_ACCESS: token revoked",
              expected: "توکن روبیکا نامعتبر است یا دیگر اعتبار ندارد. توکن را از منبع صادرکننده دوباره دریافت و در تنظیمات جایگزین کنید." },
            { tag: "unknown alone", error: "UNKNOWN_ERROR", expected: "پاسخ سرور فاقد وضعیت معتبر است." },
            { tag: "unknown with detail", error: "UNKNOWN_ERROR: odd", expected: "odd" },
            { tag: "other codes unchanged", error: " CHAT_NOT_FOUND: g0x ", expected: "CHAT_NOT_FOUND: g0x" },
        ]
    }

    function test_apiErrorTexts(data) {
        compare(ApiErrors.apiErrorText(data.error), data.expected)
    }

    function ids(from, to) {
        const out = []
        for (let i = from; i <= to; ++i)
            out.push("u0m" + i)
        return out
    }

    function test_toggleSelection() {
        let selection = ["u0a", "u0b"]
        compare(MemberSelection.toggled(selection, "u0a", true), ["u0a", "u0b"])
        compare(MemberSelection.toggled(selection, "u0a", false), ["u0b"])
        compare(MemberSelection.toggled(selection, "u0c", true), ["u0a", "u0b", "u0c"])
        compare(selection, ["u0a", "u0b"], "the former array stays as it was")
    }

    function test_addFilteredKeepsWhatIsSelected() {
        const selection = ids(1, 5)
        const added = MemberSelection.withAdded(selection, ids(1, 12).concat([""]))
        compare(added.length, 12)
    }

    function test_invertTwiceRestores() {
        const selection = ids(1, 5)
        const filter = ids(3, 9)
        const twice = MemberSelection.inverted(MemberSelection.inverted(selection, filter), filter)
        compare(twice.slice().sort(), selection.slice().sort())
    }

    function test_syncPercent() {
        compare(MemberSelection.syncPercent(1, 3), 33)
        compare(MemberSelection.syncPercent(2, 3), 67)
        compare(MemberSelection.syncPercent(5, 0), 0)
    }

    function test_badgeRole_data() {
        return [
            { tag: "error", text: "خطا در اتصال", role: "danger" },
            { tag: "stop sign", text: "⛔ رد شد", role: "danger" },
            { tag: "ready", text: "آماده", role: "success" },
            { tag: "tick after blanks", text: "  ✓ انجام شد", role: "success" },
            { tag: "waiting", text: "در انتظار پاسخ", role: "warning" },
            { tag: "method name", text: " getMe", role: "muted" },
            { tag: "empty", text: "", role: "muted" },
        ]
    }

    function test_badgeRole(data) {
        compare(StatusBadge.role(data.text), data.role)
    }

    // The badge names a method in Persian; a text of a page stands as written.
    function test_statusBadgeDisplay_data() {
        return [
            { tag: "answer of getMe", text: " getMe", shown: "✓ بررسی اتصال ربات انجام شد" },
            { tag: "answer of a ban", text: " banChatMember", shown: "✓ مسدودسازی عضو انجام شد" },
            { tag: "running getChat", text: "در حال اجرای getChat...", shown: "در حال اجرای دریافت اطلاعات چت…" },
            { tag: "method the window does not know", text: " fooBar", shown: "✓ درخواست fooBar انجام شد" },
            { tag: "ready", text: "آماده", shown: "آماده" },
            { tag: "error text", text: " خطا در اتصال", shown: " خطا در اتصال" },
            { tag: "copied", text: " کپی شد", shown: " کپی شد" },
        ]
    }

    function test_statusBadgeDisplay(data) {
        compare(StatusBadge.display(data.text), data.shown)
    }
}
