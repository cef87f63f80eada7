import QtQuick
import QtQuick.Layouts
import Korvane

// The buttons of one row of a group or chat list; each runs its action on the row while
// connected.
RowLayout {
    id: buttons

    // Whether the part the rows belong to (the page's InboxGroupAdmin, AccountChats) is
    // connected: only then do the buttons run.
    property bool connected: false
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
            enabled: buttons.connected
            onClicked: button.modelData.run(buttons.row)
        }
    }
}
