.pragma library

// The options of a poll as the operator typed them: split at every ASCII comma, each piece
// trimmed, empty pieces dropped, and each distinct text kept once where it first appears.
function distinctOptions(text) {
    const pieces = (text === undefined || text === null) ? [] : String(text).split(",")
    const result = []
    for (let i = 0; i < pieces.length; ++i) {
        const option = pieces[i].trim()
        if (option !== "" && result.indexOf(option) < 0)
            result.push(option)
    }
    return result
}
