import QtQuick

// Inside a popup that shows running work, beside its cancel button: Escape asks for what the
// button does, while the popup is open and the button would take a press. The popup itself
// stays open: it closes when the work ends, never while the work runs on out of sight.
Shortcut {
    required property AppButton button
    required property bool open

    sequence: "Escape"
    context: Qt.WindowShortcut
    enabled: open && button.visible && button.enabled
    onActivated: button.clicked()
}
