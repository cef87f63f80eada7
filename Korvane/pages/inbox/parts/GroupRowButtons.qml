import QtQuick
import QtQuick.Layouts
import Korvane

// The buttons of one row of a group list; each runs its action on the row while connected.
RowLayout {
    id: buttons

    // The page's InboxGroupAdmin.
    property var groups: null
    property var row: null
    // {name, label, run(row)} for each button.
    property var actions: []

    spacing: 4

    Repeater {
        model: buttons.actions
        delegate: AppButton {
            id: button
            required property var modelData
            objectName: modelData.name
            Layout.fillWidth: false
            text: modelData.label
            btnColor: Theme.surface
            enabled: buttons.groups !== null && buttons.groups.connected
            onClicked: button.modelData.run(buttons.row)
        }
    }
}
