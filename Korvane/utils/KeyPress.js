.pragma library

// Enter on a focused push button presses it, as Space does: a checkable one changes its state
// first. A disabled button leaves the key to whatever holds it (a dialog's default action).
function pressButton(button, event) {
    if (!button.enabled || !button.visible) {
        event.accepted = false
        return
    }
    if (button.checkable) {
        button.toggle()
        button.toggled()
    }
    button.clicked()
    event.accepted = true
}
