import QtQuick

// A page's dialogs, made when the page (or its other page) is first shown, or when need() asks
// for them, and kept from then on. need() answers the loaded set, finishing a set that is still
// being made. A set given as a document is made from that file with the initial properties: the
// window names no dialog set's type, so that none is loaded before the login's first frame.
Loader {
    // The pages (values of Pages) whose dialogs these are.
    property int page: -1
    property int otherPage: -1
    // The page the window shows; -1 while it shows none (before sign-in).
    property int shownPage: -1
    readonly property bool pageShown: shownPage >= 0 && (shownPage === page || shownPage === otherPage)
    property url document
    property var initialProperties: ({})

    anchors.fill: parent
    active: false
    onPageShownChanged: if (pageShown) active = true
    Component.onCompleted: if (pageShown) active = true
    onActiveChanged: if (active && String(document) !== "" && status === Loader.Null)
                         setSource(document, initialProperties)

    function need() {
        asynchronous = false
        active = true
        return item
    }

    // Closes every dialog of the set, when it was made.
    function closeAll() {
        if (status === Loader.Ready)
            _call("closeAll")
    }

    // A method of the set by name: its type is not known here.
    function _call(method) {
        const set = item
        return set[method]()
    }
}
