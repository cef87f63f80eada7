import QtQuick

// Keeps a text field of a section and a text property of the page the same, both ways, so that
// the page's functions read the page and the operator types in the field.
QtObject {
    id: sync

    property var page
    property var field: null
    property string key: ""

    property Binding toField: Binding {
        target: sync.field
        property: "text"
        value: sync.page ? String(sync.page[sync.key]) : ""
        when: sync.field !== null && sync.key !== ""
    }
    property Connections fromField: Connections {
        target: sync.field
        function onTextChanged() {
            if (sync.page && sync.key !== "" && String(sync.page[sync.key]) !== sync.field.text)
                sync.page[sync.key] = sync.field.text
        }
    }
}
