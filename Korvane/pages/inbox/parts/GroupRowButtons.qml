import QtQuick
import QtQuick.Layouts
import Korvane

// The buttons of one row of a group or chat list; each runs its action on the row while
// connected.
RowLayout {
    id: buttons

    // The part the rows belong to (the page's InboxGroupAdmin, AccountChats): its `connected`
    // enables the buttons.
    property var groups: null
    property var row: null
    // {name, label, run(row)} for each button, with shows(row) for a button that only some
    // rows have.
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
            visible: !button.modelData.shows || button.modelData.shows(buttons.row)
            enabled: buttons.groups !== null && buttons.groups.connected
            onClicked: button.modelData.run(buttons.row)
        }
    }
}
