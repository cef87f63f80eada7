.pragma library

// Drives the focused control from the keyboard as a person does. Each entry of `keys` is a text
// typed over what the focused field holds (after Ctrl+A; "" empties the field), a key, a
// [key, modifiers] pair, or a function that waits for what a person would see before going on.
function press(testCase, keys) {
    for (const key of keys) {
        if (typeof key === "function") {
            key()
        } else if (typeof key === "string") {
            testCase.keyClick(Qt.Key_A, Qt.ControlModifier)
            if (key === "")
                testCase.keyClick(Qt.Key_Delete)
            for (let c = 0; c < key.length; ++c)
                testCase.keyClick(key[c])
        } else if (Array.isArray(key)) {
            testCase.keyClick(key[0], key[1])
        } else {
            testCase.keyClick(key)
        }
    }
}
