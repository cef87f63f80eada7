import QtQuick

// Keeps what the operator sees in a scrolled page where it stands when the page's column
// changes above it: the column's part at the top of the view (the section the operator works
// far down in) stays at its place in the window when a line above it comes, grows or goes (a
// notice said at the foot of a long list takes its line at the top of the column), and when the
// view's own top moves (the pinned copy of that notice taking room above the view). Otherwise
// the next press would land beside the control aimed at. The operator's own scrolling, and
// the page's scrolls to a section, choose the part anew; at the top of the view there is none.
QtObject {
    id: anchor

    // The view and the column that it scrolls, whose children are laid out one below another.
    property Flickable view: null
    property Item column: null

    // The part at the top of the view and where its top stood, in the view's parent.
    property Item _part: null
    property real _place: 0
    property bool _keeping: false

    function _top(item) {
        return item.mapToItem(view.contentItem, 0, 0).y
    }

    // At the top of the view nothing is kept: the page shows from its start, as it is built and
    // read, and what comes at the top pushes the rest down in sight.
    function pick() {
        _part = null
        if (!view || !column || view.contentY <= 0)
            return
        const kids = column.children
        for (let i = 0; i < kids.length; ++i) {
            const kid = kids[i]
            if (!kid.visible || kid.height <= 0)
                continue
            const top = _top(kid)
            if (top + kid.height > view.contentY) {
                hold(kid)
                return
            }
        }
    }

    // Keeps the given part where it stands in the window from now on, at the top of the view as
    // well, until the operator scrolls: a page calls it when a line is about to come, grow or go
    // above the part the operator works in (a save's notice over the form it was said for).
    function hold(part) {
        if (!view || !part || !part.visible)
            return
        _part = part
        _place = view.y + _top(part) - view.contentY
    }

    // Brings the part back to its place, as far as the view's bounds allow: a bound reached
    // half-way through a change (the view's top moved before its height) is made up by the
    // change's next step.
    function keep() {
        if (!view || !_part)
            return
        if (!_part.visible || view.moving) {
            pick()
            return
        }
        const wanted = view.y + _top(_part) - _place
        const bounded = Math.max(0, Math.min(wanted, view.contentHeight - view.height))
        if (Math.abs(bounded - view.contentY) < 0.5)
            return
        _keeping = true
        view.contentY = bounded
        _keeping = false
    }

    onViewChanged: pick()
    onColumnChanged: pick()
    Component.onCompleted: pick()

    readonly property Connections _viewWatch: Connections {
        target: anchor.view
        function onContentYChanged() {
            if (!anchor._keeping)
                anchor.pick()
        }
        function onYChanged() { anchor.keep() }
        function onHeightChanged() { anchor.keep() }
        function onContentHeightChanged() { anchor.keep() }
    }
    readonly property Connections _partWatch: Connections {
        target: anchor._part
        function onYChanged() { anchor.keep() }
        function onVisibleChanged() { anchor.keep() }
    }
}
