import QtQuick
import Korvane

// The warnings page's save dialog.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias warningsSave: warningsSaveDialog
    WarningsSaveDialog { id: warningsSaveDialog; objectName: "warningsSaveDialog"; appRoot: set.appRoot }
}
