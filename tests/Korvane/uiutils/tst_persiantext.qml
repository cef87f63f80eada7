import QtQuick
import QtTest
import "qrc:/Korvane/utils/PersianText.js" as PersianText

// Commands, phone numbers and JSON inside Persian lines keep their own reading order.
TestCase {
    name: "PersianText"

    function test_ltrRuns_data() {
        return [
            { tag: "command in a sentence", text: "مثال: /setname علی", shown: "مثال: \u200E/setname علی" },
            { tag: "command alone", text: "/setname <نام>", shown: "\u200E/setname <نام>" },
            { tag: "phone number alone", text: "+989121234000", shown: "\u200E+989121234000" },
            { tag: "phone number in a sentence", text: "شماره +989121234000 ثبت شد", shown: "شماره \u200E+989121234000 ثبت شد" },
            { tag: "user name", text: "کاربر @ali_2024", shown: "کاربر \u200E@ali_2024" },
            { tag: "marked once only", text: "\u200E/start", shown: "\u200E/start" },
            { tag: "a date keeps its slashes", text: "۱۴۰۳/۰۱/۰۱", shown: "۱۴۰۳/۰۱/۰۱" },
            { tag: "a path inside a word", text: "a/b", shown: "a/b" },
            { tag: "nothing", text: undefined, shown: "" },
        ]
    }

    function test_ltrRuns(data) {
        compare(PersianText.ltrRuns(data.text), data.shown)
    }

    function test_ltrBlockEmbedsEveryLine() {
        compare(PersianText.ltrBlock("{\n  \"chat_id\": \"g0x\"\n}"),
                "\u202A{\u202C\n\u202A  \"chat_id\": \"g0x\"\u202C\n\u202A}\u202C")
        compare(PersianText.ltrBlock("a\n\nb"), "\u202Aa\u202C\n\n\u202Ab\u202C")
        compare(PersianText.ltrBlock(null), "")
    }

    // Parts of a right-to-left line, each isolated; a list part's entries isolated one by one.
    function test_rtlLine_data() {
        const sep = "  \u00B7  "
        return [
            { tag: "two parts", parts: ["KV-12", "سارا"], shown: "\u200F\u2068KV-12\u2069" + sep + "\u2068سارا\u2069" },
            { tag: "an empty part takes its separator", parts: ["KV-12", ""], shown: "\u200F\u2068KV-12\u2069" },
            { tag: "a missing first part", parts: [null, "سارا"], shown: "\u200F\u2068سارا\u2069" },
            { tag: "a list part", parts: [["Pen × 2", "کتاب × 1"], "۱۰ ریال"],
              shown: "\u200F\u2068Pen × 2\u2069\u060C \u2068کتاب × 1\u2069" + sep + "\u2068۱۰ ریال\u2069" },
            { tag: "an empty list", parts: [[], "۱۰ ریال"], shown: "\u200F\u2068۱۰ ریال\u2069" },
            { tag: "nothing", parts: ["", []], shown: "" }
        ]
    }

    function test_rtlLine(data) {
        compare(PersianText.rtlLine(data.parts, "  \u00B7  "), data.shown)
    }
}
