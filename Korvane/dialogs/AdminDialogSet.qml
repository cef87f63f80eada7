import QtQuick
import Korvane

// The group administration page's dialogs: responses, commands, scheduled messages, contests.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias autoResp: autoRespDialog
    readonly property alias customCmd: customCmdDialog
    readonly property alias scheduled: scheduledDialog
    readonly property alias giveaway: giveawayDialog
    readonly property alias quiz: quizDialog
    AutoRespDialog { id: autoRespDialog; objectName: "autoRespDialog"; appRoot: set.appRoot }
    CustomCmdDialog { id: customCmdDialog; objectName: "customCmdDialog"; appRoot: set.appRoot }
    ScheduledDialog { id: scheduledDialog; objectName: "scheduledDialog"; appRoot: set.appRoot }
    GiveawayDialog { id: giveawayDialog; objectName: "giveawayDialog"; appRoot: set.appRoot }
    QuizDialog { id: quizDialog; objectName: "quizDialog"; appRoot: set.appRoot }
}
