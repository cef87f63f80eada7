import QtQuick

// A hosted component as the page's hosts see one: it takes the page as its controller and
// keeps a little state of its own.
Item {
    property var controller: null
    property string filterText: ""
    implicitHeight: 120
}
