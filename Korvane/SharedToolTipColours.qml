import QtQuick
import QtQuick.Controls

// Gives the engine's shared tool tip (the one behind every attached ToolTip) the theme's tool tip
// colours. The style draws it on dark grey with the window's text colour, which is dark in light
// mode and unreadable there.
Item {
    id: holder

    readonly property var tip: holder.ToolTip.toolTip

    width: 0
    height: 0
    visible: false

    Binding {
        target: holder.tip ? holder.tip.contentItem : null
        property: "color"
        value: Theme.tooltipText
    }
    Binding {
        target: holder.tip ? holder.tip.background : null
        property: "color"
        value: Theme.tooltipBackground
    }
}
