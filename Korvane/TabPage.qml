import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A scrollable page: a column of sections. The view itself is not mirrored, so its scroll bar
// stays at the physical right edge; the content is mirrored again for right-to-left pages.
ScrollView {
    id: page

    default property alias content: pageColumn.data
    property alias columnSpacing: pageColumn.spacing
    // The column of sections, for what keeps the operator's place in it (ViewAnchor).
    readonly property Item column: pageColumn

    clip: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: false
    contentWidth: availableWidth
    contentHeight: contentRoot.height
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ScrollBar.vertical: PageScrollBar {
        objectName: "pageScrollBar"
        view: page
        y: page.topPadding
        height: page.availableHeight
    }

    Item {
        id: contentRoot
        objectName: "pageContent"
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        width: page.availableWidth
        implicitHeight: pageColumn.implicitHeight + 2 * Theme.pagePadding
        height: implicitHeight

        ColumnLayout {
            id: pageColumn
            objectName: "pageColumn"
            x: Theme.pagePadding
            y: Theme.pagePadding
            width: contentRoot.width - 2 * Theme.pagePadding
            spacing: Theme.spacingLg
        }
    }
}
