import QtQuick
import Korvane

// The members page's dialogs: a member's history, the title, the grouped history and the
// save pickers of the members CSV (with the progress of its export), the membership report and
// a member's history.
// Made by the window when the page is first shown.
Item {
    id: set
    // The grouped history's settings and report clock, and the window's confirmation.
    required property PresetReportClock reports
    required property ConfirmDialog confirm
    readonly property alias membershipHistory: membershipHistoryDialog
    readonly property alias title: titleDialog
    readonly property alias grouped: groupedHistoryDialogs
    readonly property alias membersSave: membersSaveDialog
    readonly property alias membersExportProgress: membersExportProgressPopup
    readonly property alias membershipReportSave: membershipReportSaveDialog
    readonly property alias memberHistorySave: memberHistorySaveDialog

    // Closes whichever of them is open (the login overlay stands above them).
    function closeAll() {
        const dialogs = [membershipHistoryDialog, titleDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i].opened || dialogs[i].visible)
                dialogs[i].close()
        groupedHistoryDialogs.closeAll()
    }
    MembershipHistoryDialog {
        id: membershipHistoryDialog
        objectName: "membershipHistoryDialog"
        savePicker: memberHistorySaveDialog
    }
    MemberHistorySaveDialog { id: memberHistorySaveDialog; objectName: "memberHistorySaveDialog" }
    TitleDialog { id: titleDialog; objectName: "titleDialog" }
    GroupedHistoryDialogs { id: groupedHistoryDialogs; reports: set.reports; confirm: set.confirm }
    MembersSaveDialog { id: membersSaveDialog; objectName: "membersSaveDialog" }
    MembersExportProgress { id: membersExportProgressPopup; objectName: "membersExportProgress" }
    MembershipReportSaveDialog {
        id: membershipReportSaveDialog
        objectName: "membershipReportSaveDialog"
    }
}
