import QtQuick
import QtQuick.Layouts
import "utils/PersianText.js" as PersianText

// The window's one notification pill: it shows the latest message of Toasts, coloured by kind,
// for 3 seconds after the latest call, 40 px above the foot of its parent. It lies in the window's
// content area with the loading overlays; dialogs open above it.
Rectangle {
    id: toast

    readonly property string typeInfo: Toasts.typeInfo
    readonly property string typeSuccess: Toasts.typeSuccess
    readonly property string typeWarning: Toasts.typeWarning
    readonly property string typeError: Toasts.typeError
    readonly property string currentType: Toasts.currentType
    readonly property string currentMessage: Toasts.currentMessage
    // Whether the pill is on its way in (true) or out (false); the opacity follows it.
    readonly property bool shown: _shown
    property bool _shown: false

    readonly property color _kindColor: currentType === typeSuccess ? Theme.successAction
                                      : currentType === typeWarning ? Theme.warningAction
                                      : currentType === typeError ? Theme.dangerAction
                                      : Theme.primary
    readonly property string _kindIcon: currentType === typeSuccess ? "action_unban"
                                      : currentType === typeWarning ? "action_warn"
                                      : currentType === typeError ? "action_ban"
                                      : "tab_chatinfo"
    readonly property string _kindFallback: currentType === typeSuccess || currentType === typeWarning
                                            || currentType === typeError ? "" : "\u2139"

    function show(msg, type) { Toasts.show(msg, type) }
    function success(msg) { Toasts.success(msg) }
    function error(msg) { Toasts.error(msg) }
    function warning(msg) { Toasts.warning(msg) }
    function info(msg) { Toasts.info(msg) }

    Connections {
        target: Toasts
        function onShown() {
            toast.lift = toast.liftToClear(Toasts.clearOf)
            toast._shown = true
            hideTimer.restart()
        }
    }

    // How far the pill rises above its place so as to clear the item, with a little room between.
    function liftToClear(item) {
        if (!item || !parent || !item.visible)
            return 0
        const top = item.mapToItem(parent, 0, 0).y
        return Math.max(0, parent.height - anchors.bottomMargin - top + Theme.spacingSm)
    }

    function _hide() {
        hideTimer.stop()
        _shown = false
    }

    // How far the pill stands above its place to clear Toasts.clearOf, measured when a message
    // is shown.
    property real lift: 0
    transform: Translate { y: -toast.lift }

    height: 58
    radius: Theme.radiusPill
    z: 9999
    anchors.bottomMargin: 40
    opacity: _shown ? 1 : 0
    visible: opacity > 0
    color: _kindColor
    // The row at its one-line width: icon, spacing and the whole message.
    implicitWidth: Math.max(240, toastIcon.implicitWidth + contentRow.spacing + toastMessage.implicitWidth
                                 + 2 * Theme.spacingLg)
    width: parent ? Math.min(parent.width - 32, implicitWidth) : implicitWidth

    Accessible.name: currentMessage

    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
    Behavior on color { ColorAnimation { duration: 200 } }

    Timer {
        id: hideTimer
        objectName: "hideTimer"
        interval: 3000
        repeat: false
        onTriggered: toast._hide()
    }

    // A press puts the pill away and goes on to what lies under it: the operator aimed at the
    // button the pill happened to cover.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onPressed: function(mouse) {
            toast._hide()
            mouse.accepted = false
        }
    }

    // The row keeps the pill's side margins; vertically it is centred, so that a second line of
    // the message still fits inside the 58 px pill.
    RowLayout {
        id: contentRow
        objectName: "contentRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.spacingLg
        anchors.rightMargin: Theme.spacingLg
        spacing: Theme.spacingSm

        AppIcon {
            id: toastIcon
            objectName: "toastIcon"
            Layout.alignment: Qt.AlignVCenter
            iconName: toast._kindIcon
            fallbackText: toast._kindFallback
            iconSize: 18
            iconColor: "white"
            fallbackColor: "transparent"
        }

        Text {
            id: toastMessage
            objectName: "toastMessage"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: PersianText.rtlParagraph(toast.currentMessage)
            color: "white"
            font.pixelSize: Theme.fontMd
            font.bold: true
            font.family: Theme.fontFamily
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
    }
}
