import QtQuick
import QtQuick.Controls
import Korvane

// Stands in for a page whose subsystem is not built yet: it holds the members the window
// reaches (as hidden controls) and tells the operator that the page is not available yet.
Item {
    id: page

    // Hidden controls of the page contract go here.
    default property alias contractControls: contract.data

    Label {
        objectName: "placeholderNotice"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        text: "این بخش هنوز در دسترس نیست."
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Item {
        id: contract
        visible: false
    }
}
