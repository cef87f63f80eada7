.pragma library

// Typed Persian compared with the program's own texts: a word is typed both with and without
// the zero-width non-joiner (U+200C) between its parts, and both forms mean the same word.

// The text in lower case without non-joiners, for a search that finds either form.
function foldForSearch(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).toLowerCase().replace(/\u200c/g, "")
}

// A text that mixes Persian with commands, numbers or ids, made to read in its own order in a
// right-to-left line: a left-to-right mark before every "/", "+" or "@" that starts a Latin word
// or a number keeps "/setname" from showing as "setname/" and "+98912…" as "98912…+".
function ltrRuns(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).replace(/(^|[^\u200E\w])([\/+@])(?=[A-Za-z0-9])/g, "$1\u200E$2")
}

// Left-to-right text (JSON, a path, a log line in English) inside a right-to-left text: every
// line is embedded left to right, so that its brackets and punctuation are not mirrored.
function ltrBlock(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).split("\n").map(function(line) {
        return line === "" ? line : "\u202A" + line + "\u202C"
    }).join("\n")
}

// A text isolated from its neighbours (first-strong isolate): it reads in the direction of its
// own first letter and does not change theirs. An empty text stays empty.
function isolate(value) {
    const text = value === undefined || value === null ? "" : String(value)
    return text === "" ? "" : "\u2068" + text + "\u2069"
}

// A sentence of the right-to-left interface that may begin with a Latin word (the program's
// name): it reads right to left all the same, that word at its right end and its full stop at
// the left, instead of taking the direction of its first letter. An empty text stays empty.
function rtlParagraph(value) {
    const text = value === undefined || value === null ? "" : String(value)
    return text === "" ? "" : "\u200F" + text
}

// A line of the right-to-left interface joined from parts that may each be in Latin letters (an
// order number, a product's title, a name): every part is isolated, so that it reads in its own
// direction without drawing its neighbours into it, and the line reads right to left, its first
// part at the right, whichever letter comes first. A part may be a list, whose entries are
// isolated one by one and joined by "، ". Empty parts and entries are left out with their
// separators.
function rtlLine(parts, separator) {
    const shown = []
    for (let i = 0; i < parts.length; ++i) {
        const part = Array.isArray(parts[i])
            ? parts[i].map(isolate).filter(function(entry) { return entry !== "" }).join("\u060C ")
            : isolate(parts[i])
        if (part !== "")
            shown.push(part)
    }
    return shown.length === 0 ? "" : "\u200F" + shown.join(separator)
}
