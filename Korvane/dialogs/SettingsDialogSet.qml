import QtQuick
import Korvane

// The settings page's dialogs: the recovery code, the username change and the commands help.
// Made by the window when the page is first shown.
Item {
    id: set
    // The window; what the dialogs use of it.
    property var appRoot: null
    readonly property alias recoveryCode: recoveryCodeDialog
    readonly property alias usernameChange: usernameChangeDialog
    readonly property alias commandsHelp: commandsHelpDialog
    RecoveryCodeDialog { id: recoveryCodeDialog; objectName: "recoveryCodeDialog"; appRoot: set.appRoot }
    UsernameChangeDialog { id: usernameChangeDialog; objectName: "usernameChangeDialog"; appRoot: set.appRoot }
    CommandsHelpDialog { id: commandsHelpDialog; objectName: "commandsHelpDialog"; appRoot: set.appRoot }
}
