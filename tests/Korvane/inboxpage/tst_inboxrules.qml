import QtQuick
import QtTest

import "../../../Korvane/utils/InboxRows.js" as InboxRows
import "../../../Korvane/utils/InboxMediaRules.js" as MediaRules
import "../../../Korvane/utils/InboxMessages.js" as InboxMessages

// The inbox page's pure rules: labels, filters and categories, the service's answers, message
// presentation, search merges, emoji and the media readers.
TestCase {
    name: "InboxRules"

    function test_accountLabel_data() {
        return [
            { tag: "verified", entry: { id: 3, name: "کاری", status: "verified" }, label: "کاری — متصل" },
            { tag: "awaiting code", entry: { id: 3, name: "کاری", status: "awaiting_code" }, label: "کاری — در انتظار کد" },
            { tag: "checking", entry: { id: 3, name: "کاری", status: "checking" }, label: "کاری — در حال اتصال" },
            { tag: "reconnecting", entry: { id: 3, name: "کاری", status: "reconnecting" }, label: "کاری — در حال اتصال" },
            { tag: "stopping", entry: { id: 3, name: "کاری", status: "stopping" }, label: "کاری — در حال قطع" },
            { tag: "error", entry: { id: 3, name: "کاری", status: "error" }, label: "کاری — دارای خطا" },
            { tag: "expired", entry: { id: 3, name: "کاری", status: "expired" }, label: "کاری — غیرفعال" },
            { tag: "no name", entry: { id: 7, name: "", status: "configured" }, label: "حساب 7 — غیرفعال" }
        ]
    }
    function test_accountLabel(data) {
        compare(InboxRows.accountLabel(data.entry), data.label)
    }

    readonly property var conversations: [
        { chat_id: "u0ali", title: "Ali", last_text: "salam", unread: 2, is_pinned: true },
        { chat_id: "g0team", title: "Team", last_text: "", unread: 0, draft_text: "  later  " },
        { chat_id: "c0news", title: "News", last_text: "headline", unread: 0, is_muted: 1 },
        { chat_id: "u0old", title: "Old", last_text: "", unread: 4, is_archived: true },
        { chat_id: "u0quiet", title: "Quiet", last_text: "", unread: 0, is_muted: 0, mute_until: 4102444800 },
        { chat_id: "x1", title: "Channel room", chat_type: "Channel", last_text: "", unread: 0, pinned: "TRUE" }
    ]
    function ids(rows) { return rows.map(function(row) { return row.chat_id }) }

    // A group sender without a name reads as its id, whole or with both ends kept.
    function test_senderById_data() {
        return [
            { tag: "short id", id: " u0sara ", text: "u0sara" },
            { tag: "long id", id: "u0AbCdEfGh1234567890", text: "u0AbCdEf\u2026567890" },
            { tag: "its neighbour", id: "u0AbCdEfGh1234567891", text: "u0AbCdEf\u2026567891" },
        ]
    }
    function test_senderById(data) {
        compare(InboxRows.senderById(data.id), data.text)
    }

    function test_filters_data() {
        return [
            { tag: "all", filter: "all", query: "", ids: ["u0ali", "g0team", "c0news", "u0quiet", "x1"] },
            { tag: "personal", filter: "personal", query: "", ids: ["u0ali", "u0quiet"] },
            { tag: "groups by prefix", filter: "groups", query: "", ids: ["g0team"] },
            { tag: "channels by prefix or type", filter: "channels", query: "", ids: ["c0news", "x1"] },
            { tag: "unread without archived", filter: "unread", query: "", ids: ["u0ali"] },
            { tag: "pinned in any spelling", filter: "pinned", query: "", ids: ["u0ali", "x1"] },
            { tag: "archived only", filter: "archived", query: "", ids: ["u0old"] },
            { tag: "muted flag, not the time", filter: "muted", query: "", ids: ["c0news"] },
            { tag: "drafts", filter: "drafts", query: "", ids: ["g0team"] },
            { tag: "id prefix in any case", filter: "all", query: "G0", ids: ["g0team"] },
            { tag: "preview text", filter: "all", query: "HEAD", ids: ["c0news"] },
            { tag: "search inside archived", filter: "archived", query: "old", ids: ["u0old"] }
        ]
    }
    function test_filters(data) {
        compare(ids(InboxRows.filterConversations(conversations, data.filter, data.query)), data.ids)
    }

    function test_previewAndTitleLines() {
        compare(InboxRows.previewLine({ draft_text: " a\n\tb ", last_text: "x" }), { text: "پیش‌نویس: a b", draft: true })
        compare(InboxRows.previewLine({ last_text: "one\r\ntwo   three" }), { text: "one two three", draft: false })
        compare(InboxRows.previewLine({ last_text: "", message_type: "Photo" }).text, "Photo")
        // A bot's bold markers are not shown in the one-line preview.
        compare(InboxRows.previewLine({ last_text: " **قرعه‌کشی جدید!**\n\n جایزه: **کتاب**" }),
                { text: "قرعه‌کشی جدید! جایزه: کتاب", draft: false })
        compare(InboxRows.previewLine({}).text, "بدون پیام")
        compare(InboxRows.titleLine({ title: "a\n\nb" }), "a b")
        compare(InboxRows.titleLine({ title: "" }), "در حال دریافت اطلاعات…")
    }

    function test_remoteRows() {
        const rows = InboxRows.normalizeRemoteRows([
            { object_guid: "u0a", abs_object: { object_guid: "u0a", title: "u0a", type: "User", avatar_thumbnail: "https://x/a.jpg" },
              last_message: { text: "hi" } },
            { abs_object: { object_guid: "g0b", title: "Group B", type: "Group" } },
            { title: "no id" }
        ], "chat", { "u0a": { first_name: "Sara", last_name: "Karimi", username: "sara" } }, MediaRules.avatarSource)
        compare(rows.length, 2)
        compare(rows[0].title, "Sara Karimi")
        compare(rows[0].subtitle, "hi")
        compare(rows[0].username, "sara")
        compare(rows[0].avatarThumbnail, "https://x/a.jpg")
        compare(rows[1].guid, "g0b")
        compare(rows[1].title, "Group B")
        compare(rows[1].subtitle, "Group")
        compare(rows[1].objectType, "Group")
    }

    function test_mergeRemoteChats() {
        const merged = InboxRows.mergeRemoteChats([{ guid: "a", title: "A" }, { guid: "b", title: "B" }],
                                                  [{ guid: "b", title: "B2" }, { guid: "c", title: "C" }])
        compare(merged.map(function(c) { return c.guid + ":" + c.title }), ["a:A", "b:B2", "c:C"])
    }

    function test_dates() {
        const now = new Date(2025, 2, 5, 12, 0, 0)
        const day = 86400
        const noon = Math.floor(now.getTime() / 1000)
        compare(InboxRows.dateSeparatorText({ sent_at: noon - 3600 }, now), "امروز")
        compare(InboxRows.dateSeparatorText({ sent_at: noon - day }, now), "دیروز")
        compare(InboxRows.dateSeparatorText({ sent_at: noon - 3 * day }, now), "۲۰۲۵/۰۳/۰۲")
        compare(InboxRows.dateSeparatorText({ sent_at: "x" }, now), "")
        const rows = [{ sent_at: noon - day, sender_id: "u", direction: "incoming" },
                      { sent_at: noon, sender_id: "u", direction: "incoming" },
                      { sent_at: noon + 60, sender_id: "u", direction: "incoming" },
                      { sent_at: noon + 120, sender_id: "u", direction: "outgoing" }]
        verify(InboxRows.shouldShowDateSeparator(rows, 0))
        verify(InboxRows.shouldShowDateSeparator(rows, 1))
        verify(!InboxRows.shouldShowDateSeparator(rows, 2))
        verify(!InboxRows.messageGroupedWithPrevious(rows, 1, rows[1]))
        verify(InboxRows.messageGroupedWithPrevious(rows, 2, rows[2]))
        verify(!InboxRows.messageGroupedWithPrevious(rows, 3, rows[3]))
        compare(InboxRows.messageTimeText(noon * 1000), InboxRows.messageTimeText(noon))
        compare(InboxRows.messageTimeText(noon), "۱۲:۰۰")
        compare(InboxRows.messageTimeText(0), "")
    }

    // How an event's result and the list inside it are read, by the page and by the message
    // parts alike.
    function test_serviceAnswers_data() {
        return [
            { tag: "no payload", payload: null, result: null, keys: ["chats"], list: [] },
            { tag: "no result", payload: {}, result: null, keys: ["chats"], list: [] },
            { tag: "empty text", payload: { resultJson: "" }, result: null, keys: ["chats"], list: [] },
            { tag: "unreadable text", payload: { resultJson: "{oops" }, result: null, keys: ["chats"], list: [] },
            { tag: "JSON text", payload: { resultJson: "{\"chats\":[1,2]}" }, result: { chats: [1, 2] },
              keys: ["chats"], list: [1, 2] },
            { tag: "object as it came", payload: { resultJson: { items: [3] } }, result: { items: [3] },
              keys: ["chats", "items"], list: [3] },
            { tag: "a list itself", payload: { resultJson: "[4]" }, result: [4], keys: ["chats"], list: [4] },
            { tag: "the first key wins, even empty", payload: { resultJson: { items: [5], chats: [] } },
              result: { items: [5], chats: [] }, keys: ["chats", "items"], list: [] },
            { tag: "found in a member", payload: { resultJson: { data: { inner: { chats: [6] } } } },
              result: { data: { inner: { chats: [6] } } }, keys: ["chats"], list: [6] },
            { tag: "a number", payload: { resultJson: "7" }, result: 7, keys: ["chats"], list: [] }
        ]
    }
    function test_serviceAnswers(data) {
        for (const library of [InboxRows, InboxMessages]) {
            const result = library.parseResult(data.payload)
            compare(result, data.result)
            compare(library.firstArray(result, data.keys), data.list)
        }
    }

    function test_reactions_data() {
        return [
            { tag: "JSON list, count 0", value: JSON.stringify([{ reaction_id: "👍", count: 0 }]),
              chips: [{ emoji: "👍", count: 1, mine: false }] },
            { tag: "invalid JSON", value: "[oops", chips: [] },
            { tag: "object of counts", value: { "🔥": 3, "❤️": { total: 2, selected: true } },
              chips: [{ emoji: "🔥", count: 3, mine: false }, { emoji: "❤️", count: 2, mine: true }] },
            { tag: "list without ids", value: [{ count: 4 }], chips: [] }
        ]
    }
    function test_reactions(data) {
        compare(InboxRows.messageReactionSummary({ reactions: data.value }), data.chips)
    }

    function test_typeLabels_data() {
        return [
            { tag: "photo", type: "Photo", label: "تصویر" }, { tag: "video", type: "Video", label: "ویدئو" },
            { tag: "voice", type: "Voice", label: "پیام صوتی" }, { tag: "music", type: "Music", label: "موسیقی" },
            { tag: "file", type: "File", label: "فایل" }, { tag: "sticker", type: "Sticker", label: "استیکر" },
            { tag: "text", type: "Text", label: "پیام" }
        ]
    }
    function test_typeLabels(data) {
        compare(InboxRows.messageTypeLabel(data.type), data.label)
    }

    function test_unreadDivider() {
        compare(InboxRows.computeUnreadDividerIndex([{ direction: "incoming", is_read: true },
                                                    { direction: "outgoing", is_read: false },
                                                    { direction: "incoming", is_read: false }]), 2)
        compare(InboxRows.computeUnreadDividerIndex([{ direction: "incoming", is_read: 1 }]), -1)
    }

    function test_searchMerge() {
        const local = InboxMessages.mergeSearchRows([], InboxMessages.searchRowsOf([
            { message_id: "1", text: "a", sent_at: 10 }, { message_id: "2", text: "b", sent_at: 20 }], false))
        const merged = InboxMessages.mergeSearchRows(local, InboxMessages.searchRowsOf([
            { messageId: "2", message: "b", time: 20 }, { id: "3", caption: "c", time: 30 }, { text: "a", time: 5 }], false))
        compare(merged.map(function(r) { return r.message_id + ":" + r.text }), ["3:c", "2:b", "1:a", ":a"])
        const global = InboxMessages.searchRowsOf([{ message_id: "9", chat_id: "u0x", text: "t", sent_at: 1 },
                                                   { message_id: "8", chat_id: "u0y", chat_title: "Y" },
                                                   { message_id: "7" }], true)
        compare(global.map(function(r) { return r.chat_title }), ["u0x", "Y"])
    }

    function test_emoji() {
        compare(InboxRows.quickEmoji.length, 40)
        compare(InboxMessages.filterEmoji(InboxRows.quickEmoji, "").length, 40)
        compare(InboxMessages.filterEmoji(InboxRows.quickEmoji, "fire"), [])
        compare(InboxMessages.filterEmoji(InboxRows.quickEmoji, "🔥"), ["🔥"])
    }

    function test_avatarSource_data() {
        const base64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"
        return [
            { tag: "https", value: "https://a/b.png", source: "https://a/b.png" },
            { tag: "data URI", value: "DATA:image/png;base64,AAAA", source: "DATA:image/png;base64,AAAA" },
            { tag: "drive path", value: "C:\\cache\\a.avatar.png", source: "file:///C:/cache/a.avatar.png" },
            { tag: "posix path", value: "/home/x/a.avatar.png", source: "file:///home/x/a.avatar.png" },
            { tag: "base64", value: " " + base64 + " ", source: "data:image/jpeg;base64," + base64 },
            { tag: "jpeg base64 with slashes", value: "/9j/4AAQSkZJRgABAQAAAQABAAD", source: "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD" },
            { tag: "short text", value: "abc", source: "" },
            { tag: "object text", value: "[object Object]", source: "" },
            { tag: "nested object", value: { thumbnail: { url: "https://n/x" } }, source: "https://n/x" }
        ]
    }
    function test_avatarSource(data) {
        compare(MediaRules.avatarSource(data.value, 0), data.source)
    }

    function test_mediaFileUrl() {
        compare(MediaRules.mediaFileUrl("C:\\Users\\علی\\my file.jpg"),
                "file:///C:/Users/" + encodeURIComponent("علی") + "/my%20file.jpg")
        compare(MediaRules.mediaFileUrl("/tmp/a b.png"), "file:///tmp/a%20b.png")
        compare(MediaRules.mediaFileUrl("FILE:///x"), "FILE:///x")
        compare(MediaRules.mediaFileUrl(""), "")
    }

    function test_imageSource_data() {
        const ref = { file_id: "f1", access_hash_rec: "h", dc_id: 2, thumb_inline: "AAAA" }
        return [
            { tag: "png thumbnail", row: { message_type: "Image", media_json: JSON.stringify({ mime: "image/png", file_inline: ref }) },
              full: {}, source: "data:image/png;base64,AAAA" },
            { tag: "no mime gives jpeg", row: { message_type: "Image", media_json: JSON.stringify({ file_inline: ref }) },
              full: {}, source: "data:image/jpeg;base64,AAAA" },
            { tag: "cached file wins", row: { message_type: "Image", media_json: JSON.stringify({ file_inline: ref }) },
              full: { "f1": "/c/f1.jpg" }, source: "file:///c/f1.jpg" },
            { tag: "stored preview path", row: { message_type: "File", media_json: JSON.stringify({ file_inline: ref, preview_path: "/c/p.png" }) },
              full: {}, source: "file:///c/p.png" },
            { tag: "local path never used", row: { message_type: "File", media_json: JSON.stringify({ file_inline: ref, local_path: "/x/y.png" }) },
              full: {}, source: "" },
            { tag: "broken descriptor", row: { media_json: "{" }, full: {}, source: "" }
        ]
    }
    function test_imageSource(data) {
        if (data.tag === "broken descriptor")
            ignoreWarning(new RegExp("\\[PersonalInbox\\] Cannot resolve image:"))
        compare(MediaRules.messageImageSource(data.row, data.full, {}), data.source)
    }

    function test_mediaKinds_data() {
        return [
            { tag: "image mime", row: { media_json: JSON.stringify({ file_id: "a", mime: "image/jpeg" }) }, kind: "image", id: "a" },
            { tag: "video type", row: { message_type: "Video", media_json: JSON.stringify({ fileId: "b" }) }, kind: "video", id: "b" },
            { tag: "voice", row: { message_type: "Voice", media_json: JSON.stringify({ document_id: "c" }) }, kind: "audio", id: "c" },
            { tag: "file", row: { message_type: "File", media_json: JSON.stringify({ file: { file_id: "d", file_name: "x.pdf" } }) }, kind: "file", id: "d" },
            { tag: "no descriptor", row: { message_type: "Text" }, kind: "file", id: "" }
        ]
    }
    function test_mediaKinds(data) {
        compare(InboxMessages.mediaKind(MediaRules.mediaMime(data.row), MediaRules.mediaIsImage(data.row),
                                        data.row.message_type), data.kind)
        compare(MediaRules.mediaFileId(data.row), data.id)
    }
}
