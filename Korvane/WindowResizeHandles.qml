import QtQuick

// Invisible resize zones along the four sides and at the four corners of the area it fills, for
// the frameless window. Hidden while the window is maximised or full screen. Every zone sits on
// the screen edge or corner that it resizes: nothing here is mirrored.
Item {
    id: handles

    // The window the zones resize.
    property Window targetWindow: null
    property int handleSize: 6

    anchors.fill: parent
    z: 10000
    visible: !!targetWindow && targetWindow.visibility !== Window.Maximized
             && targetWindow.visibility !== Window.FullScreen
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    function _startResize(edges) {
        if (targetWindow)
            targetWindow.startSystemResize(edges)
    }

    component Zone: MouseArea {
        property int edges
        acceptedButtons: Qt.LeftButton
        onPressed: handles._startResize(edges)
    }

    Zone {
        objectName: "leftStrip"
        anchors.left: parent.left; anchors.top: parent.top; anchors.bottom: parent.bottom
        width: handles.handleSize
        cursorShape: Qt.SizeHorCursor
        edges: Qt.LeftEdge
    }
    Zone {
        objectName: "rightStrip"
        anchors.right: parent.right; anchors.top: parent.top; anchors.bottom: parent.bottom
        width: handles.handleSize
        cursorShape: Qt.SizeHorCursor
        edges: Qt.RightEdge
    }
    Zone {
        objectName: "topStrip"
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        height: handles.handleSize
        cursorShape: Qt.SizeVerCursor
        edges: Qt.TopEdge
    }
    Zone {
        objectName: "bottomStrip"
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: handles.handleSize
        cursorShape: Qt.SizeVerCursor
        edges: Qt.BottomEdge
    }
    Zone {
        objectName: "topLeftCorner"
        anchors.left: parent.left; anchors.top: parent.top
        width: handles.handleSize; height: handles.handleSize
        cursorShape: Qt.SizeFDiagCursor
        edges: Qt.LeftEdge | Qt.TopEdge
    }
    Zone {
        objectName: "topRightCorner"
        anchors.right: parent.right; anchors.top: parent.top
        width: handles.handleSize; height: handles.handleSize
        cursorShape: Qt.SizeBDiagCursor
        edges: Qt.RightEdge | Qt.TopEdge
    }
    Zone {
        objectName: "bottomLeftCorner"
        anchors.left: parent.left; anchors.bottom: parent.bottom
        width: handles.handleSize; height: handles.handleSize
        cursorShape: Qt.SizeBDiagCursor
        edges: Qt.LeftEdge | Qt.BottomEdge
    }
    Zone {
        objectName: "bottomRightCorner"
        anchors.right: parent.right; anchors.bottom: parent.bottom
        width: handles.handleSize; height: handles.handleSize
        cursorShape: Qt.SizeFDiagCursor
        edges: Qt.RightEdge | Qt.BottomEdge
    }
}
