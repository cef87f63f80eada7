import QtQuick

// Inside a popup that shows running work, beside its cancel button: Escape asks for what the
// button does, while the popup shows and the button would take a press. `open` is the popup's
// visible, not its opened: an Escape pressed while the popup still fades in is the operator's
// answer to what is shown. The popup itself stays open: it closes when the work ends, never
// while the work runs on out of sight.
Shortcut {
    required property AppButton button
    required property bool open

    sequence: "Escape"
    context: Qt.WindowShortcut
    enabled: open && button.visible && button.enabled
    onActivated: button.clicked()
}
