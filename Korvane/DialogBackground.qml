import QtQuick

// The background panel of every dialog: a soft top-to-bottom gradient with an accent line along
// the straight part of the top edge.
Rectangle {
    id: background

    clip: true
    color: Theme.card
    radius: Theme.radiusLg
    border.width: 1
    border.color: Theme.border
    gradient: Gradient {
        GradientStop { position: 0.0; color: Qt.lighter(Theme.card, Theme.darkMode ? 1.045 : 1.015) }
        GradientStop { position: 1.0; color: Theme.card }
    }

    Rectangle {
        objectName: "dialogAccentLine"
        x: background.radius
        y: 0
        width: Math.max(0, background.width - 2 * background.radius)
        height: 3
        radius: 1.5
        color: Theme.primary
        opacity: Theme.darkMode ? 0.8 : 0.55
    }
}
