import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// The caption of the frameless main window: brand, title, minimise, maximise/restore and close,
// moving by drag, maximising by double-click and resizing along the top edge. Nothing in it is
// mirrored: every placement is a screen placement.
Item {
    id: bar

    // The window it moves, resizes, maximises and closes.
    property Window targetWindow: null
    readonly property bool maximized: !!targetWindow && targetWindow.visibility === Window.Maximized

    implicitHeight: 44
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    function _toggleMaximized() {
        if (!targetWindow)
            return
        if (maximized)
            targetWindow.showNormal()
        else
            targetWindow.showMaximized()
    }

    function _startResize(edges) {
        if (targetWindow)
            targetWindow.startSystemResize(edges)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.card
        border.width: 1
        border.color: Theme.border
    }

    MouseArea {
        objectName: "titleDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: if (bar.targetWindow) bar.targetWindow.startSystemMove()
        onDoubleClicked: bar._toggleMaximized()
    }

    RowLayout {
        z: 1
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        spacing: 10

        Image {
            objectName: "titleBrand"
            source: "image://brand/mark"
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            Layout.alignment: Qt.AlignVCenter
            sourceSize.width: 50
            sourceSize.height: 50
            fillMode: Image.PreserveAspectFit
            smooth: true
        }

        Label {
            objectName: "titleLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: bar.targetWindow ? bar.targetWindow.title : ""
            color: Theme.textColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            font.bold: true
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }

        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            TitleBarButton {
                id: minimizeWindowButton
                objectName: "minimizeWindowButton"
                glyph: "\u2212"
                glyphSize: 19
                Accessible.name: "کوچک‌کردن پنجره"
                tip: "کوچک‌کردن"
                onClicked: if (bar.targetWindow) bar.targetWindow.showMinimized()
            }

            TitleBarButton {
                id: maximizeWindowButton
                objectName: "maximizeWindowButton"
                glyph: bar.maximized ? "\u2750" : "\u25A1"
                // Drawn: the program's font has no boxes, and a fallback font for them would be
                // looked for and read before the first frame.
                outline: true
                // Its text, empty, is measured all the same: in the face of the minimise glyph,
                // which is loaded anyway, instead of one of its own.
                textFaceSize: 19
                stacked: bar.maximized
                Accessible.name: bar.maximized ? "بازگردانی پنجره" : "بیشینه‌کردن پنجره"
                tip: bar.maximized ? "بازگردانی" : "بیشینه‌کردن"
                onClicked: bar._toggleMaximized()
            }

            TitleBarButton {
                id: closeWindowButton
                objectName: "closeWindowButton"
                glyph: "\u00D7"
                glyphSize: 21
                danger: true
                Accessible.name: "بستن برنامه"
                tip: "بستن"
                onClicked: if (bar.targetWindow) bar.targetWindow.close()
            }
        }
    }

    MouseArea {
        objectName: "topResizeStrip"
        z: 2
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 6
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeVerCursor
        onPressed: bar._startResize(Qt.TopEdge)
    }

    MouseArea {
        objectName: "topLeftResizeCorner"
        z: 3
        anchors.left: parent.left
        anchors.top: parent.top
        width: 6
        height: 6
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeFDiagCursor
        onPressed: bar._startResize(Qt.LeftEdge | Qt.TopEdge)
    }

    MouseArea {
        objectName: "topRightResizeCorner"
        z: 3
        anchors.right: parent.right
        anchors.top: parent.top
        width: 6
        height: 6
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeBDiagCursor
        onPressed: bar._startResize(Qt.RightEdge | Qt.TopEdge)
    }

    component TitleBarButton: Button {
        id: button
        property string glyph
        property int glyphSize: 16
        // The face the glyph's text is laid out in: its own size, but where the glyph is drawn.
        property int textFaceSize: glyphSize
        // The glyph drawn as a window's outline instead of written; two stacked ones (restore)
        // when stacked.
        property bool outline: false
        property bool stacked: false
        readonly property color glyphColour: button.danger && (button.hovered || button.pressed)
                                             ? Theme.textOnPrimary : Theme.textSecondary
        property bool danger: false
        property string tip

        width: 32
        height: 32
        implicitWidth: 32
        implicitHeight: 32
        padding: 0
        leftInset: 0
        rightInset: 0
        topInset: 0
        bottomInset: 0
        clip: true
        hoverEnabled: true

        ToolTip.visible: hovered
        ToolTip.text: tip

        background: Rectangle {
            id: buttonFace
            radius: button.width / 2
            color: button.pressed ? (button.danger ? Theme.danger : Theme.surfaceMuted)
                 : button.hovered ? (button.danger ? Theme.danger : Theme.surfaceRaised)
                 : "transparent"
        }

        contentItem: Item {
            Text {
                anchors.fill: parent
                visible: !button.outline
                text: button.outline ? "" : button.glyph
                font.family: Theme.fontFamily
                font.pixelSize: button.textFaceSize
                color: button.glyphColour
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            // The window behind, seen above and beside the front one.
            Rectangle {
                objectName: "backOutline"
                visible: button.outline && button.stacked
                x: Math.round(parent.width / 2) - 3
                y: Math.round(parent.height / 2) - 6
                width: 9
                height: 9
                color: "transparent"
                border.width: 1
                border.color: button.glyphColour
            }

            Rectangle {
                objectName: "frontOutline"
                visible: button.outline
                x: Math.round(parent.width / 2) - (button.stacked ? 6 : 5)
                y: Math.round(parent.height / 2) - (button.stacked ? 3 : 5)
                width: button.stacked ? 9 : 10
                height: button.stacked ? 9 : 10
                // Filled as the button is where it covers the window behind.
                color: !button.stacked ? "transparent"
                       : buttonFace.color.a > 0 ? buttonFace.color : Theme.card
                border.width: 1
                border.color: button.glyphColour
            }
        }
    }
}
