import QtQuick

// A page's dialogs, made when the page (or its other page) is first shown, or when need() asks
// for them, and kept from then on. need() answers the loaded set, finishing a set that is still
// being made.
Loader {
    property int pageIndex: -1
    property int otherPageIndex: -1
    // The page the window shows.
    property int shownIndex: -1
    readonly property bool pageShown: shownIndex === pageIndex || shownIndex === otherPageIndex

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
