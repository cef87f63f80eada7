import QtQuick
import Korvane

// The members page's dialogs: a member's history, the title and the grouped history.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias membershipHistory: membershipHistoryDialog
    readonly property alias title: titleDialog
    readonly property alias grouped: groupedHistoryDialogs
    MembershipHistoryDialog { id: membershipHistoryDialog; objectName: "membershipHistoryDialog"; appRoot: set.appRoot }
    TitleDialog { id: titleDialog; objectName: "titleDialog"; appRoot: set.appRoot }
    GroupedHistoryDialogs { id: groupedHistoryDialogs; appRoot: set.appRoot }
}
