import QtQuick
import QtTest
import Korvane

TestCase {
    name: "PersianDigits"

    function test_digits_data() {
        return [
            { tag: "ascii", value: "0123456789", result: "\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9" },
            { tag: "arabic-indic", value: "\u0660\u0665\u0669", result: "\u06F0\u06F5\u06F9" },
            { tag: "persian stays", value: "\u06F3", result: "\u06F3" },
            { tag: "number", value: 1404, result: "\u06F1\u06F4\u06F0\u06F4" },
            { tag: "version", value: "1.0.4", result: "\u06F1.\u06F0.\u06F4" },
            { tag: "mixed text", value: "g0ab12", result: "g0ab\u06F1\u06F2".replace("0", "\u06F0") },
            { tag: "undefined", value: undefined, result: "" },
            { tag: "null", value: null, result: "" },
            { tag: "zero", value: 0, result: "\u06F0" },
        ]
    }

    function test_digits(data) {
        compare(PersianDigits.toPersianDigits(data.value), data.result)
    }
}
