import QtQuick

// The main window's shortcuts: dashboard, settings, start/stop the bot and quit. They act while
// the window is active and this item is enabled (the window enables it only after sign-in).
Item {
    id: shortcuts

    property var botEngine

    signal navigateToTab(int index)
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
        onActivated: shortcuts.navigateToTab(1)
    }

    Shortcut {
        objectName: "settingsShortcut"
        sequences: ["Ctrl+,"]
        enabled: shortcuts.enabled
        onActivated: shortcuts.navigateToTab(0)
    }

    Shortcut {
        objectName: "botShortcut"
        sequences: ["F5"]
        enabled: shortcuts.enabled
        onActivated: shortcuts.toggleBot()
    }

    Shortcut {
        objectName: "quitShortcut"
        sequences: [StandardKey.Quit]
        enabled: shortcuts.enabled
        onActivated: shortcuts.quitRequested()
    }
}
