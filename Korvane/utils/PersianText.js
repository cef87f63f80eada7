.pragma library

// Typed Persian compared with the program's own texts: a word is typed both with and without
// the zero-width non-joiner (U+200C) between its parts, and both forms mean the same word.

// The text in lower case without non-joiners, for a search that finds either form.
function foldForSearch(value) {
    if (value === undefined || value === null)
        return ""
    return String(value).toLowerCase().replace(/\u200c/g, "")
}
