import QtQuick
import Korvane

// The members page's dialogs: a member's history, the title, the grouped history and the
// save pickers of the members CSV, the membership report and a member's history.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias membershipHistory: membershipHistoryDialog
    readonly property alias title: titleDialog
    readonly property alias grouped: groupedHistoryDialogs
    readonly property alias membersSave: membersSaveDialog
    readonly property alias membershipReportSave: membershipReportSaveDialog
    readonly property alias memberHistorySave: memberHistorySaveDialog
    MembershipHistoryDialog {
        id: membershipHistoryDialog
        objectName: "membershipHistoryDialog"
        appRoot: set.appRoot
        savePicker: memberHistorySaveDialog
    }
    MemberHistorySaveDialog { id: memberHistorySaveDialog; objectName: "memberHistorySaveDialog" }
    TitleDialog { id: titleDialog; objectName: "titleDialog"; appRoot: set.appRoot }
    GroupedHistoryDialogs { id: groupedHistoryDialogs; appRoot: set.appRoot }
    MembersSaveDialog { id: membersSaveDialog; objectName: "membersSaveDialog"; appRoot: set.appRoot }
    MembershipReportSaveDialog {
        id: membershipReportSaveDialog
        objectName: "membershipReportSaveDialog"
        appRoot: set.appRoot
    }
}
