#pragma once

// The monospace family of logs, ids and commands (the theme's logFontFamily) is a Windows font.
// Where it is not installed, the font configuration puts a monospace face in its place and takes
// the Persian letters from a monospace face that has them, which draws each letter apart. This
// names the family after the face put in its place, when that face has no Persian letters, and
// then the program's font: Latin ids stay monospace and Persian text is drawn joined, in the
// program's font. Once the program's fonts are added, before any text is laid out in the family.
void joinPersianInMonospace();
