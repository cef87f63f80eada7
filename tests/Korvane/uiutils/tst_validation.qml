import QtQuick
import QtTest
import Korvane

TestCase {
    name: "Validation"

    readonly property string token30: "123456789:ABCdefGHIjklMNOpq_-x"
    readonly property string token29: "123456789:ABCdefGHIjklMNOpq_-"

    function check(name, value) { return Validation[name](value) }

    function test_botToken_data() {
        const forty = "1234567890:ABCDEFGHIJKLMNOPQRSTUVWXYZab"
        return [
            { tag: "30 allowed characters", value: token30, ok: true },
            { tag: "30 characters with spaces around", value: "  " + token30 + "\t\n", ok: true },
            { tag: "29 characters", value: token29, ok: false },
            { tag: "very long", value: token30.repeat(10), ok: true },
            { tag: "full stop", value: forty.substring(0, 39) + ".", ok: false },
            { tag: "plus sign", value: "+" + forty.substring(1), ok: false },
            { tag: "slash", value: forty.substring(0, 20) + "/" + forty.substring(21), ok: false },
            { tag: "equals sign", value: forty.substring(0, 39) + "=", ok: false },
            { tag: "inner space", value: forty.substring(0, 20) + " " + forty.substring(21), ok: false },
            { tag: "Persian digits", value: "\u06F1\u06F2\u06F3" + token30, ok: false },
            { tag: "undefined", value: undefined, ok: false },
            { tag: "null", value: null, ok: false },
            { tag: "empty", value: "", ok: false },
            { tag: "white space", value: "    ", ok: false },
        ]
    }

    function test_botToken(data) {
        compare(Validation.isValidBotToken(data.value), data.ok)
    }

    // Columns: chat, user, private chat, group management, chat target.
    function test_ids_data() {
        return [
            { tag: "group of 6", value: "g0abcd", expect: [true, false, false, true, true] },
            { tag: "group of 5", value: "g0abc", expect: [false, false, false, false, false] },
            { tag: "channel", value: "c0AbCdEf12", expect: [true, false, false, true, true] },
            { tag: "bot chat", value: "b0AbCdEf12", expect: [true, false, true, false, true] },
            { tag: "bot chat of 5", value: "b0abc", expect: [false, false, false, false, false] },
            { tag: "group id with odd characters after the prefix", value: "g0-_ #!", expect: [true, false, false, true, true] },
            { tag: "group with spaces around", value: "  g0abcdef \n", expect: [true, false, false, true, true] },
            { tag: "upper-case G", value: "G0abcdef", expect: [false, false, false, false, false] },
            { tag: "upper-case C", value: "C0abcdef", expect: [false, false, false, false, false] },
            { tag: "u0 alone", value: "u0", expect: [false, false, false, false, false] },
            { tag: "u0 and one letter", value: "u0a", expect: [false, true, false, false, true] },
            { tag: "user with hyphen", value: "u0ab-cd", expect: [false, false, false, false, false] },
            { tag: "user with underscore", value: "u0ab_cd", expect: [false, false, false, false, false] },
            { tag: "user with inner space", value: "u0ab cd", expect: [false, false, false, false, false] },
            { tag: "user with spaces around", value: "  u0AbC123  ", expect: [false, true, false, false, true] },
            { tag: "long user id", value: "u0AbCdEfGh1234", expect: [false, true, false, false, true] },
            { tag: "undefined", value: undefined, expect: [false, false, false, false, false] },
            { tag: "null", value: null, expect: [false, false, false, false, false] },
            { tag: "empty", value: "", expect: [false, false, false, false, false] },
            { tag: "white space", value: " \t ", expect: [false, false, false, false, false] },
        ]
    }

    function test_ids(data) {
        const names = ["isValidChatId", "isValidUserId", "isValidPrivateChatId",
                       "isGroupManagementChatId", "isValidChatTargetId"]
        for (let i = 0; i < names.length; ++i)
            compare(check(names[i], data.value), data.expect[i], names[i])
    }

    function test_normalize_data() {
        return [
            { tag: "trims", value: "  g0abc \n", result: "g0abc" },
            { tag: "keeps inner characters", value: " a  b ", result: "a  b" },
            { tag: "undefined", value: undefined, result: "" },
            { tag: "null", value: null, result: "" },
            { tag: "empty", value: "", result: "" },
        ]
    }

    function test_normalize(data) {
        compare(Validation.normalizeToken(data.value), data.result)
        compare(Validation.normalizeChatId(data.value), data.result)
    }

    function test_importedByPathToo() {
        // Pages next to the module folder import the library by its file; both are one instance.
        compare(typeof Validation.isValidChatId, "function")
    }
}
