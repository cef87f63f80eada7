import QtQuick
import Korvane

// Covers the page while a resource request of the service runs; the page's own loading
// display (switching accounts, the first load) takes precedence.
//
// What it expects of `page`: resourceLoading, resourceLoadingMessage, resourceTitle,
// accountSwitchLoading and inboxInitialLoading.
LoadingOverlay {
    property InboxPageState page: null

    anchors.fill: parent
    z: 100
    loading: page !== null && page.resourceLoading && !page.accountSwitchLoading && !page.inboxInitialLoading
    message: page ? page.resourceLoadingMessage : ""
    detail: page && page.resourceTitle !== "" ? page.resourceTitle : "اطلاعات در حال دریافت است."
}
