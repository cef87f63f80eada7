.pragma library
.import "InboxMessages.js" as InboxMessages

// Rules of the inbox's group settings and join links: what the service's answers hold and
// what the page sends back. Pure functions, so that the views only bind to them.

// The rights of ordinary members that the settings offer, in the order they are shown and sent.
const defaultAccessOptions = [
    { key: "SendMessages", title: "ارسال پیام" },
    { key: "AddMember", title: "افزودن عضو" },
    { key: "ViewMembers", title: "مشاهده اعضا" },
    { key: "ViewAdmins", title: "مشاهده مدیران" }
]

// The rights an admin of a group may be given, in the order the permission dialog shows them.
const adminPermissionOptions = [
    { key: "SetAdmin", title: "مدیریت مدیران", description: "افزودن یا تغییر مدیران گروه" },
    { key: "BanMember", title: "مسدودسازی اعضا", description: "مسدود یا رفع مسدودیت اعضای گروه" },
    { key: "ChangeInfo", title: "تغییر اطلاعات گروه", description: "ویرایش نام و توضیحات گروه" },
    { key: "PinMessages", title: "سنجاق پیام‌ها", description: "سنجاق یا برداشتن سنجاق پیام‌ها" },
    { key: "SetJoinLink", title: "مدیریت لینک ورود", description: "مدیریت لینک عضویت گروه" },
    { key: "SetMemberAccess", title: "مدیریت دسترسی اعضا", description: "تغییر محدودیت‌های اعضای گروه" },
    { key: "DeleteGlobalAllMessages", title: "حذف سراسری پیام‌ها", description: "حذف پیام‌ها برای همه اعضا" },
    { key: "DeleteMessages", title: "حذف پیام‌ها", description: "حذف پیام‌های گروه" },
    { key: "EditMessages", title: "ویرایش پیام‌ها", description: "ویرایش پیام‌های قابل ویرایش" }
]

// The permission keys of an access answer, as texts: an object gives its name, key or value;
// empty texts are dropped.
function accessKeys(data) {
    return InboxMessages.firstArray(data, ["access_list", "accessList", "access", "items"])
        .map(function(item) {
            if (item && typeof item === "object")
                return InboxMessages.firstText(item, ["name", "key", "value"])
            return String(item === undefined || item === null ? "" : item)
        })
        .filter(function(text) { return text !== "" })
}

// A copy of the keys with one key taken out and, when on, put back at the end.
function toggledKey(keys, key, on) {
    const out = (keys ? keys : []).filter(function(k) { return k !== key })
    if (on)
        out.push(key)
    return out
}

// The default access to send: the offered keys present in the list, in the offered order, so
// that keys the settings do not offer never reach the service.
function defaultAccessToSend(keys) {
    const list = keys ? keys : []
    return defaultAccessOptions.map(function(option) { return option.key })
        .filter(function(key) { return list.indexOf(key) >= 0 })
}

// The group's join link in a link answer; empty when it holds none.
function groupLinkOf(data) {
    return InboxMessages.firstText(data, ["join_link", "joinLink", "link", "url"])
}

// The join-link objects of a join-links answer, unchanged.
function joinLinksOf(data) {
    return InboxMessages.firstArray(data, ["links", "join_links", "joinLinks", "items"])
}

// What a join-link row shows and revokes with.
function joinLinkView(link) {
    return {
        title: InboxMessages.firstText(link, ["title", "name"]),
        link: InboxMessages.firstText(link, ["link", "join_link", "joinLink", "url", "hash_link", "hashLink"]),
        usageLimit: InboxMessages.firstText(link, ["usage_limit", "usageLimit"]),
        hash: InboxMessages.firstText(link, ["hash_link", "hashLink", "link", "join_link"])
    }
}

// A whole number of at least 0 for an expiry or a usage limit; 0 means none.
function nonNegative(value) {
    const n = Math.floor(Number(value))
    return isFinite(n) && n > 0 ? n : 0
}

// Chats of the account whose administration the inbox offers.
function isGroupChat(guid) {
    return String(guid === undefined || guid === null ? "" : guid).trim().indexOf("g0") === 0
}
