import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the members page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_membersChatIdField: membersChatIdField
    property alias exported_memberSearchField: memberSearchField
    property alias exported_topMembersModel: topMembersModel
    property alias exported_xpLeaderboardModel: xpLeaderboardModel

    TextField {
        id: membersChatIdField
        onTextChanged: if (page.appRoot) page.appRoot.saveSettingDebounced("lastMembersChatId", text)
    }
    TextField { id: memberSearchField }
    ListModel { id: topMembersModel }
    ListModel { id: xpLeaderboardModel }
}
