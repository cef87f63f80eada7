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
}
