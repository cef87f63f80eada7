.pragma library

// Enter on a focused push button presses it, as Space does: a checkable one changes its state
// first. A disabled button leaves the key to whatever holds it (a dialog's default action).
function pressButton(button, event) {
    if (!button.enabled || !button.visible) {
        event.accepted = false
        return
    }
    // A held Enter repeats the key: the button is pressed once, as Space presses it, unless it
    // repeats itself. The repeats are taken here, so that the dialog around it does not act.
    if (event.isAutoRepeat === true && button.autoRepeat !== true) {
        event.accepted = true
        return
    }
    if (button.checkable) {
        button.toggle()
        button.toggled()
    }
    button.clicked()
    event.accepted = true
}

// An editable spin box takes a typed number only when Enter is released; a dialog that acts on
// the press takes the number first, as the spin box would, so that its action sees it.
function commitTypedValue(item) {
    const box = item ? item.parent : null
    if (!box || box.editable !== true || box.contentItem !== item || typeof box.valueFromText !== "function")
        return
    const typed = box.valueFromText(item.text, box.locale)
    if (typeof typed !== "number" || isNaN(typed))
        return
    const value = Math.min(Math.max(typed, Math.min(box.from, box.to)), Math.max(box.from, box.to))
    if (value !== box.value) {
        box.value = value
        box.valueModified()
    }
}
