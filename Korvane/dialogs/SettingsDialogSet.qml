import QtQuick
import Korvane

// The settings page's dialogs: the recovery code, the username change and the commands help.
// Made by the window when the page is first shown.
Item {
    id: set
    readonly property alias recoveryCode: recoveryCodeDialog
    readonly property alias usernameChange: usernameChangeDialog
    readonly property alias commandsHelp: commandsHelpDialog
    RecoveryCodeDialog { id: recoveryCodeDialog; objectName: "recoveryCodeDialog" }
    UsernameChangeDialog { id: usernameChangeDialog; objectName: "usernameChangeDialog" }
    CommandsHelpDialog { id: commandsHelpDialog; objectName: "commandsHelpDialog" }

    function closeAll() {
        recoveryCodeDialog.close()
        usernameChangeDialog.close()
        commandsHelpDialog.close()
    }
}
