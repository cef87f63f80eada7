import QtQuick
import QtQuick.Controls
import "utils/KeyPress.js" as KeyPress

// A square button that shows only an icon.
Button {
    id: control

    property string iconName: ""
    property string fallbackText: "?"
    property color fallbackColor: Theme.border
    property color iconColor: "transparent"
    property string tooltip: ""
    property color baseColor: Theme.buttonNeutral
    // "transparent" means: derived from baseColor.
    property color hoverColor: "transparent"
    property color pressColor: "transparent"
    property int btnSize: Theme.iconButtonSize
    property int iconSize: 22

    readonly property color effectiveBaseColor: baseColor
    readonly property color effectiveHoverColor: !Qt.colorEqual(hoverColor, "transparent") ? hoverColor
        : Qt.colorEqual(baseColor, "transparent") ? Theme.surfaceMuted : Qt.lighter(baseColor, 1.08)
    readonly property color effectivePressColor: !Qt.colorEqual(pressColor, "transparent") ? pressColor
        : Qt.colorEqual(baseColor, "transparent") ? Theme.buttonNeutralPressed : Qt.darker(baseColor, 1.08)

    flat: true
    padding: 0
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    implicitWidth: btnSize
    implicitHeight: btnSize
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.name: tooltip !== "" ? tooltip : fallbackText
    Accessible.description: tooltip

    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: event => KeyPress.pressButton(control, event)
    Keys.onEnterPressed: event => KeyPress.pressButton(control, event)

    FocusRing { controlRadius: Theme.radiusMd }

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.delay: 450
    ToolTip.text: tooltip

    background: Rectangle {
        objectName: "iconButtonBackground"
        radius: Theme.radiusMd
        color: !control.enabled ? Theme.buttonDisabled
             : control.pressed ? control.effectivePressColor
             : control.hovered ? control.effectiveHoverColor
             : control.effectiveBaseColor
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focus
                    : !control.enabled ? Theme.buttonDisabledBorder
                    : control.hovered ? Theme.buttonNeutralHover
                    : Theme.buttonNeutral
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
    }

    contentItem: Item {
        AppIcon {
            objectName: "iconButtonIcon"
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            iconSize: control.iconSize
            iconName: control.iconName
            fallbackText: control.fallbackText
            fallbackColor: control.enabled ? control.fallbackColor : Theme.textMuted
            iconColor: control.iconColor
            whiteIcon: false
        }
    }
}
