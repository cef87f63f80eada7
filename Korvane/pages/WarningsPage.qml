import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the warnings page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_historyChatIdField: historyChatIdField
    property alias exported_historyResult: historyResult

    TextField {
        id: historyChatIdField
        onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastHistoryChatId", text)
    }
    Label { id: historyResult }
}
