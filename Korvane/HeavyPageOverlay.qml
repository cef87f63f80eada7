import QtQuick
import Korvane

// The notice over the content while the shown page is one of those that take long to build on
// their first visit (shop, campaigns, accounts, personal inbox).
LoadingOverlay {
    // The page the window shows (a value of Pages), and the loaders of those pages.
    property int shownPage: -1
    required property Loader shopLoader
    required property Loader campaignLoader
    required property Loader accountsLoader
    required property Loader inboxLoader

    readonly property Loader _shown: shownPage === Pages.Shop ? shopLoader
                                   : shownPage === Pages.Campaigns ? campaignLoader
                                   : shownPage === Pages.Accounts ? accountsLoader
                                   : shownPage === Pages.PersonalInbox ? inboxLoader : null

    loading: _shown !== null && _shown.status === Loader.Loading
    modal: false
    compact: true
    message: {
        switch (shownPage) {
        case Pages.Shop: return "در حال بارگذاری مدیریت فروشگاه…"
        case Pages.Campaigns: return "در حال بارگذاری مرکز کمپین‌ها…"
        case Pages.Accounts: return "در حال بارگذاری حساب‌ها…"
        case Pages.PersonalInbox: return "در حال بارگذاری صندوق ورودی شخصی…"
        default: return "در حال بارگذاری صفحه…"
        }
    }
    detail: "رابط این بخش فقط در اولین ورود ساخته می‌شود؛ بعد از آن فوراً از حافظه نمایش داده خواهد شد."
}
