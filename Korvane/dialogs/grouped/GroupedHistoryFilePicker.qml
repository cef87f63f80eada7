import QtQuick
import Korvane

// A file or folder picker of the grouped member history. Every opening proposes anew: a save
// picker a file named with the time in the folder its kind of file goes to (the exports in the
// Downloads folder, the reports in its reports folder), a folder picker the folder that is in
// use. The handlers that make the one call on acceptance are the holder's.
AppFileDialog {
    id: picker

    // Where a save picker proposes its file: a function answering the folder's path; the
    // Downloads folder when none is given.
    property var proposedFolder: null
    // The folder a folder picker opens at, as a function answering a path or a file URL.
    property var startFolder: null

    function ask() {
        if (fileMode === AppFileDialog.SaveFile) {
            const folder = typeof proposedFolder === "function" ? String(proposedFolder()) : Exporter.getDownloadsPath()
            const name = typeof proposedName === "function" ? String(proposedName()) : String(proposedName)
            selectedFile = _fileUrl(_joined(folder, name))
        } else if (fileMode === AppFileDialog.Folder && typeof startFolder === "function") {
            selectedFolder = _fileUrl(Exporter.existingFolder(String(startFolder())))
        }
        open()
    }
}
