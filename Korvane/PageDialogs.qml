import QtQuick

// A page's dialogs, made when the page (or its other page) is first shown, or when need() asks
// for them, and kept from then on. need() answers the loaded set, finishing a set that is still
// being made.
Loader {
    // The pages (values of Pages) whose dialogs these are.
    property int page: -1
    property int otherPage: -1
    // The page the window shows; -1 while it shows none (before sign-in).
    property int shownPage: -1
    readonly property bool pageShown: shownPage >= 0 && (shownPage === page || shownPage === otherPage)

    anchors.fill: parent
    active: false
    onPageShownChanged: if (pageShown) active = true
    Component.onCompleted: if (pageShown) active = true

    function need() {
        asynchronous = false
        active = true
        return item
    }
}
