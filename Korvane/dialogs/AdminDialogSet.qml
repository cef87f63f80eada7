import QtQuick
import Korvane

// The group administration page's dialogs: responses, commands, scheduled messages, contests.
// Made by the window when the page is first shown.
Item {
    id: set
    // The group administration the dialogs write for.
    required property GroupAdmin admin
    readonly property alias autoResp: autoRespDialog
    readonly property alias customCmd: customCmdDialog
    readonly property alias scheduled: scheduledDialog
    readonly property alias giveaway: giveawayDialog
    readonly property alias quiz: quizDialog

    // Closes whichever of them is open (the login overlay stands above them).
    function closeAll() {
        const dialogs = [autoRespDialog, customCmdDialog, scheduledDialog, giveawayDialog, quizDialog]
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i].opened || dialogs[i].visible)
                dialogs[i].close()
    }
    AutoRespDialog { id: autoRespDialog; objectName: "autoRespDialog"; admin: set.admin }
    CustomCmdDialog { id: customCmdDialog; objectName: "customCmdDialog"; admin: set.admin }
    ScheduledDialog { id: scheduledDialog; objectName: "scheduledDialog"; admin: set.admin }
    GiveawayDialog { id: giveawayDialog; objectName: "giveawayDialog"; admin: set.admin }
    QuizDialog { id: quizDialog; objectName: "quizDialog"; admin: set.admin }
}
