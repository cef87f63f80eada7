import QtQuick
import Korvane

// The main window's shortcuts: dashboard, settings, start/stop the bot and quit. They act while
// the window is active and this item is enabled (the window enables it only after sign-in).
Item {
    id: shortcuts

    // The bot that F5 stops, or asks the window to start.
    property BotEngine botEngine: null

    // A page to show, by its value in Pages.
    signal pageRequested(int page)
    // The bot is to start (the window checks the token first) or the window to close.
    signal startBotRequested()
    signal quitRequested()

    width: 0
    height: 0

    function toggleBot() {
        if (!botEngine)
            return
        if (botEngine.running) {
            botEngine.stop()
            Toasts.warning("ربات متوقف شد")
        } else {
            shortcuts.startBotRequested()
        }
    }

    Shortcut {
        objectName: "dashboardShortcut"
        sequences: ["Ctrl+D"]
        enabled: shortcuts.enabled
        onActivated: shortcuts.pageRequested(Pages.Dashboard)
    }

    Shortcut {
        objectName: "settingsShortcut"
        sequences: ["Ctrl+,"]
        enabled: shortcuts.enabled
        onActivated: shortcuts.pageRequested(Pages.Settings)
    }

    Shortcut {
        objectName: "botShortcut"
        sequences: ["F5"]
        enabled: shortcuts.enabled
        onActivated: shortcuts.toggleBot()
    }

    // The platform's Quit key; where the platform binds none (a session without a platform
    // theme), Ctrl+Q, the key of other desktop programs. Never takes a press itself.
    Shortcut {
        id: platformQuit
        sequence: StandardKey.Quit
        enabled: false
    }

    // Also over a modal popup (a long work's progress, a dialog): a window shortcut is held back
    // there, and leaving must still bring its question.
    Shortcut {
        objectName: "quitShortcut"
        sequences: platformQuit.nativeText !== "" ? [StandardKey.Quit] : ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        enabled: shortcuts.enabled
        onActivated: shortcuts.quitRequested()
    }
}
