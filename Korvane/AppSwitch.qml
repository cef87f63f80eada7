import QtQuick
import QtQuick.Controls

// A switch in the interface's style. Its name is written in the theme's text colour in both
// modes and, disabled, the whole switch is drawn faded: the style's own disabled label takes the
// light theme's hint colour, which the dark surfaces swallow, so a switch that waits for a group
// could not be read at all. The keyboard's focus shows as the buttons' ring, not as the style's
// faint disc behind the knob. The track of a switch that is off, and in the dark mode that of a
// disabled one, takes the theme's colour: the style's own is made for a light surface.
Switch {
    id: control

    font.family: Theme.fontFamily
    opacity: enabled ? 1 : Theme.disabledOpacity
    Behavior on opacity { NumberAnimation { duration: Theme.animFast } }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: Theme.textColor
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    // The style's indicator draws its track first, under the knob.
    Binding {
        target: control.indicator ? control.indicator.children[0] : null
        property: "color"
        value: control.enabled ? Theme.switchOffTrack : Theme.switchDisabledTrackDark
        when: control.enabled ? !control.checked : Theme.darkMode
    }

    FocusRing { controlRadius: height / 2 }
}
