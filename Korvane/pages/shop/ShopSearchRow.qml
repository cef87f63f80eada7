import QtQuick
import QtQuick.Layouts
import Korvane

// A list's search row: the field, the status filter, search and clear. The field shows the
// search text in force; searching stores its trimmed text.
RowLayout {
    id: searchRow

    property string namePrefix: ""
    property string placeholder: ""
    property string searchText: ""
    property var filterLabels: []
    property int filterWidth: 150
    property alias field: searchField
    property alias filter: filterBox
    signal searched(string text)
    signal cleared()
    signal filterChosen(int index)

    Layout.fillWidth: true
    spacing: 8

    // Another section may set the search text (the orders' receipt button); the field shows it
    // even after the operator has typed in it.
    onSearchTextChanged: searchField.text = searchText

    AppTextField {
        id: searchField
        objectName: searchRow.namePrefix + "SearchField"
        Layout.fillWidth: true
        placeholderText: searchRow.placeholder
        text: searchRow.searchText
        onAccepted: searchRow.searched(text.trim())
    }
    AppComboBox {
        id: filterBox
        objectName: searchRow.namePrefix + "StatusFilter"
        Layout.preferredWidth: searchRow.filterWidth
        model: searchRow.filterLabels
        onActivated: function(index) { searchRow.filterChosen(index) }
    }
    AppButton {
        objectName: searchRow.namePrefix + "SearchButton"
        Layout.fillWidth: false
        Layout.preferredWidth: 135
        text: "جست‌وجو"
        iconName: "action_search"
        btnColor: Theme.primary
        onClicked: searchRow.searched(searchField.text.trim())
    }
    AppButton {
        objectName: searchRow.namePrefix + "ClearButton"
        Layout.fillWidth: false
        Layout.preferredWidth: 135
        text: "پاک‌کردن"
        iconName: "action_delete"
        btnColor: Theme.surfaceMuted
        labelColor: Theme.textColor
        onClicked: {
            searchField.text = ""
            searchRow.cleared()
        }
    }
}
