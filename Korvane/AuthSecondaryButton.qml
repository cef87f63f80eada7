import QtQuick
// The style's module by name, not the module that chooses the style: Qt 6.4's compiler finds
// the controls only there and compiles the bindings ahead of time only on a control it knows,
// and the loader resolves two modules fewer for the document.
import QtQuick.Controls.Material
import QtQuick.Layouts
import "utils/KeyPress.js" as KeyPress

// The login overlay's mode buttons: an icon and a label; flat (forgot password) or on a muted
// rounded surface (the two ways back).
Button {
    id: button

    property string iconName: ""
    property color iconColor: Theme.textColor
    property color labelColor: Theme.textColor
    property int labelSize: 12
    signal tabRequested(var item, int step)

    Keys.onReturnPressed: event => KeyPress.pressButton(button, event)
    Keys.onEnterPressed: event => KeyPress.pressButton(button, event)
    Keys.onTabPressed: function(event) { button.tabRequested(button, 1); event.accepted = true }
    Keys.onBacktabPressed: function(event) { button.tabRequested(button, -1); event.accepted = true }

    FocusRing { controlRadius: 9 }

    contentItem: RowLayout {
        spacing: Theme.spacingXs

        AppIcon {
            iconName: button.iconName
            iconColor: button.iconColor
            iconSize: 15
            Layout.alignment: Qt.AlignVCenter
        }

        Label {
            Layout.fillWidth: true
            // Laid out once the button shows: the two ways back are hidden on the first frame,
            // and a hidden text is shaped all the same.
            text: button.visible ? button.text : ""
            color: button.labelColor
            font.family: Theme.fontFamily
            font.pixelSize: button.labelSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
