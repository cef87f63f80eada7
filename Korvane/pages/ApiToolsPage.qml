import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the API tools page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_customMethodField: customMethodField
    property alias exported_customPayloadArea: customPayloadArea
    property alias exported_customResult: customResult

    TextField { id: customMethodField }
    TextArea { id: customPayloadArea }
    Label { id: customResult }
}
