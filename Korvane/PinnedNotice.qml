import QtQuick
import QtQuick.Layouts

// A page's notice line kept in sight: while the line in the page's column is scrolled out of
// the view (the operator acted far below it: an import, a test send), this copy stands at the
// top of the view, so that the outcome is read where the operator is. The copy itself never
// scrolls the page; the page gives it room of its own above the view (it lies over no control).
Rectangle {
    id: pinned

    // The notice line in the page's column, and the view that scrolls it.
    property Item source: null
    property Flickable view: null
    property string text: ""
    property color accent: Theme.primary

    signal closeRequested()

    // Whether the whole line is above the view. Measured once the view and the column have
    // settled rather than bound: the copy's own showing moves the view's top and its hiding
    // may pull the view back within its bounds, which a binding would read half-way and keep
    // (the copy and the line shown at once, or neither).
    readonly property bool sourceOutOfView: _outOfView
    property bool _outOfView: false

    function _measure() {
        if (!source || !view || !view.contentItem || !source.visible) {
            _outOfView = false
            return
        }
        const top = source.mapToItem(view.contentItem, 0, 0).y
        _outOfView = top + Math.max(source.height, 1) <= view.contentY
    }
    function _remeasure() { Qt.callLater(_measure) } // qmllint disable type

    onSourceChanged: _remeasure()
    onViewChanged: _remeasure()
    onTextChanged: _remeasure()
    Component.onCompleted: _remeasure()
    Connections {
        target: pinned.view
        function onContentYChanged() { pinned._remeasure() }
        function onContentHeightChanged() { pinned._remeasure() }
        function onHeightChanged() { pinned._remeasure() }
    }
    Connections {
        target: pinned.source
        function onYChanged() { pinned._remeasure() }
        function onHeightChanged() { pinned._remeasure() }
        function onVisibleChanged() { pinned._remeasure() }
    }

    visible: String(text).trim() !== "" && sourceOutOfView
    implicitHeight: Math.max(pinnedText.implicitHeight, pinnedClose.implicitHeight) + 16
    height: implicitHeight
    radius: Theme.radiusMd
    color: Theme.tint(Theme.card, 0.97)
    border.color: accent

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.tint(pinned.accent, Theme.darkMode ? 0.17 : 0.09)
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Text {
            id: pinnedText
            objectName: "pinnedNoticeText"
            Layout.fillWidth: true
            text: pinned.text
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
        AppButton {
            id: pinnedClose
            objectName: "pinnedNoticeClose"
            Layout.preferredWidth: Math.max(76, implicitWidth)
            Layout.fillWidth: false
            text: "بستن"
            iconName: "action_close"
            btnColor: Theme.surfaceMuted
            labelColor: Theme.textColor
            onClicked: pinned.closeRequested()
        }
    }
}
