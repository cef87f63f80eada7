import QtQuick
import QtQuick.Controls
import "utils/KeyPress.js" as KeyPress
import QtQuick.Layouts

// The push button of the interface: icon, label, colour role and busy state.
Button {
    id: control

    property string iconName: ""
    property string fallbackText: ""
    property bool busy: false
    property string busyText: ""
    property color btnColor: Theme.primary

    // Colour values, not token names, decide the role: any colour equal to a token counts as it.
    readonly property bool neutralSurface: Qt.colorEqual(btnColor, Theme.surface)
        || Qt.colorEqual(btnColor, Theme.muted) || Qt.colorEqual(btnColor, Theme.surfaceMuted)
        || Qt.colorEqual(btnColor, Theme.sidebarBg)
    property color labelColor: neutralSurface ? Theme.textColor : Theme.textOnPrimary
    readonly property color effectiveBtnColor: neutralSurface ? Theme.buttonNeutral
        : Qt.colorEqual(btnColor, Theme.dangerLight) ? Theme.dangerAction
        : Qt.colorEqual(btnColor, Theme.success) ? Theme.successAction
        : Qt.colorEqual(btnColor, Theme.warning) ? Theme.warningAction
        : Qt.colorEqual(btnColor, Theme.danger) ? Theme.dangerAction
        : btnColor
    readonly property color effectiveLabelColor: neutralSurface ? Theme.textColor
        : Qt.colorEqual(btnColor, Theme.dangerLight) ? Theme.textOnPrimary
        : labelColor
    readonly property color effectiveIconColor: effectiveLabelColor
    readonly property bool _normalLook: enabled || busy

    Layout.fillWidth: true
    // A button of a set width still shows its whole label: a layout never makes it narrower
    // than its icon and text.
    Layout.minimumWidth: Layout.fillWidth ? 0 : implicitWidth
    Layout.preferredHeight: Theme.buttonHeight
    implicitHeight: Theme.buttonHeight
    leftPadding: Theme.spacingMd
    rightPadding: Theme.spacingMd
    topPadding: Theme.spacingSm
    bottomPadding: Theme.spacingSm
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.name: busy && busyText !== "" ? busyText : text

    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: event => KeyPress.pressButton(control, event)
    Keys.onEnterPressed: event => KeyPress.pressButton(control, event)

    FocusRing { controlRadius: Theme.controlRadius }

    background: Rectangle {
        objectName: "appButtonBackground"
        radius: Theme.controlRadius
        color: !control.enabled && !control.busy ? Theme.buttonDisabled
             : control.pressed ? (control.neutralSurface ? Theme.buttonNeutralPressed : Qt.darker(control.effectiveBtnColor, 1.16))
             : control.hovered ? (control.neutralSurface ? Theme.buttonNeutralHover : Qt.lighter(control.effectiveBtnColor, 1.07))
             : control.effectiveBtnColor
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focus
                    : !control.enabled && !control.busy ? Theme.buttonDisabledBorder
                    : Qt.darker(control.effectiveBtnColor, 1.10)
        opacity: control._normalLook ? 1.0 : 0.72
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
        Behavior on opacity { NumberAnimation { duration: Theme.animFast } }
    }

    contentItem: RowLayout {
        spacing: Theme.spacingSm

        BusyIndicator {
            objectName: "appButtonBusy"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
            running: control.busy
            visible: control.busy
            // Enabled on its own so that it also turns inside a disabled button.
            enabled: true
        }

        AppIcon {
            objectName: "appButtonIcon"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            iconSize: 18
            iconName: control.iconName
            fallbackText: control.fallbackText
            fallbackColor: "transparent"
            whiteIcon: false
            iconColor: control._normalLook ? control.effectiveIconColor : Theme.buttonDisabledText
            visible: !control.busy && (control.iconName !== "" || control.fallbackText !== "")
        }

        Label {
            objectName: "appButtonLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: control.busy && control.busyText !== "" ? control.busyText : control.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            font.bold: true
            color: control._normalLook ? control.effectiveLabelColor : Theme.buttonDisabledText
        }
    }
}
