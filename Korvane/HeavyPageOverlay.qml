import QtQuick
import Korvane

// The notice over the content while the shown page is one of those that take long to build on
// their first visit (shop, campaigns, accounts, personal inbox).
LoadingOverlay {
    // The tab index the window shows, and the loaders of those pages.
    property int shownIndex: -1
    required property Loader shopLoader
    required property Loader campaignLoader
    required property Loader accountsLoader
    required property Loader inboxLoader

    readonly property Loader _shown: shownIndex === 13 ? shopLoader
                                   : shownIndex === 14 ? campaignLoader
                                   : shownIndex === 15 ? accountsLoader
                                   : shownIndex === 16 ? inboxLoader : null

    loading: _shown !== null && _shown.status === Loader.Loading
    modal: false
    compact: true
    message: {
        switch (shownIndex) {
        case 13: return "در حال بارگذاری مدیریت فروشگاه…"
        case 14: return "در حال بارگذاری مرکز کمپین‌ها…"
        case 15: return "در حال بارگذاری حساب‌ها…"
        case 16: return "در حال بارگذاری صندوق ورودی شخصی…"
        default: return "در حال بارگذاری صفحه…"
        }
    }
    detail: "رابط این بخش فقط در اولین ورود ساخته می‌شود؛ بعد از آن فوراً از حافظه نمایش داده خواهد شد."
}
