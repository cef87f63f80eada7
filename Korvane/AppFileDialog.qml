import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Korvane

// The program's file and folder picker: a dialog of the window's own frame, in Persian, that
// lists one folder, whose path it shows above the list. A save picker proposes the file it was
// given (selectedFile) in that file's folder, or the nearest folder that exists, names it in its
// file-name field and saves under whatever name is typed there, with the extension of the chosen
// filter; a file that exists is replaced only after a second press. Its users read selectedFile
// (selectedFolder for a folder picker) in their accepted handler, as with Qt's own dialog.
AppDialog {
    id: picker
    defaultButton: acceptButton

    enum Mode { OpenFile, SaveFile, Folder }

    property int fileMode: AppFileDialog.OpenFile
    // Filters as "Description (*.a *.b)"; shown in Persian, kept as given. A picker given none
    // lists every file and says so in its type box.
    property var nameFilters: []
    readonly property var shownNameFilters: nameFilters.length > 0 ? nameFilters : ["All Files (*)"]
    property int selectedNameFilterIndex: 0
    property url selectedFile
    property url selectedFolder
    // The listed folder; set by open() from the proposal, or by the operator.
    property url currentFolder
    property string defaultSuffix: ""
    // Names the folder this picker remembers, between openings and between runs: an open picker
    // with a name opens in the folder the last file it handed on came from (while that folder
    // is there). Pickers that share a name share the folder. Empty: nothing is remembered.
    property string rememberedFolderKey: ""
    property AppSettings _folderMemory: AppSettings { category: "KorvaneFolders" }
    // The name a save picker proposes in the Downloads folder when no file was proposed: a text,
    // or a function answering one at each opening (a name with the time in it).
    property var proposedName: ""
    property string acceptLabel: fileMode === AppFileDialog.SaveFile ? "ذخیره"
                               : fileMode === AppFileDialog.Folder ? "انتخاب این پوشه" : "بازکردن"

    readonly property string currentFolderPath: _localPath(String(currentFolder))
    readonly property var selectedNameFilterGlobs: _globsOf(
        shownNameFilters[Math.max(0, Math.min(selectedNameFilterIndex, shownNameFilters.length - 1))])
    // The file an accept would hand on, as a local path (empty while there is none).
    readonly property string pendingPath: _pendingPath(fileNameField.text, _chosenFile)
    readonly property bool canAccept: fileMode === AppFileDialog.Folder || pendingPath !== ""
    property string _chosenFile: ""
    property string _overwriteAsked: ""

    dialogIcon: fileMode === AppFileDialog.SaveFile ? "action_save" : "action_open"
    modal: true
    // Above the dialog that opened it: a picker opened from an editor must never open behind it.
    z: 10050
    width: 680
    // The list, the name row and the buttons stand whole without the body scrolling: the file
    // list takes the height the window leaves, down to a few rows.
    bodyMaxHeight: 600
    readonly property real listLeastHeight: 112
    readonly property real listFullHeight: 260
    bodyFillsHeight: true
    height: parent ? Math.min(implicitHeight + listFullHeight - listLeastHeight,
                              Math.max(280, parent.height * 0.82))
                   : implicitHeight + listFullHeight - listLeastHeight
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape

    function _localPath(url) {
        let text = url === undefined || url === null ? "" : String(url)
        if (text.startsWith("file://"))
            text = text.substring(7)
        try {
            return decodeURIComponent(text)
        } catch (e) {
            return text
        }
    }

    function _fileUrl(path) {
        return "file://" + path.split("/").map(function(part) { return encodeURIComponent(part) }).join("/")
    }

    function _joined(folder, name) {
        if (name.startsWith("/"))
            return name
        return folder.endsWith("/") ? folder + name : folder + "/" + name
    }

    function _globsOf(filter) {
        const match = /\(([^)]*)\)/.exec(String(filter))
        const globs = (match ? match[1] : String(filter)).split(/\s+/).filter(function(g) { return g !== "" })
        return globs.length > 0 ? globs : ["*"]
    }

    // The extension a saved name gets when it has none of the chosen filter's.
    function _suffixed(name) {
        const globs = selectedNameFilterGlobs
        const lower = name.toLowerCase()
        for (let i = 0; i < globs.length; ++i) {
            if (globs[i] === "*" || globs[i] === "*.*")
                return name
            if (globs[i].startsWith("*.") && lower.endsWith(globs[i].substring(1).toLowerCase()))
                return name
        }
        const suffix = defaultSuffix !== "" ? defaultSuffix
                     : globs[0].startsWith("*.") ? globs[0].substring(2) : ""
        return suffix === "" || name.endsWith(".") ? name : name + "." + suffix
    }

    function _pendingPath(typed, chosen) {
        if (fileMode === AppFileDialog.SaveFile) {
            const name = String(typed).trim()
            return name === "" ? "" : _suffixed(_joined(currentFolderPath, name))
        }
        if (fileMode === AppFileDialog.OpenFile)
            return chosen
        return ""
    }

    // Persian names of the filters' descriptions; the patterns stay as they are.
    function filterLabel(filter) {
        const text = String(filter)
        const names = [
            [/^All Files/i, "همه فایل‌ها"], [/^SQLite Database/i, "پایگاه داده SQLite"],
            [/^CSV( files)?/i, "فایل‌های CSV"], [/^JSON( files)?/i, "فایل‌های JSON"],
            [/^HTML( files)?/i, "فایل‌های HTML"], [/^Images/i, "تصاویر"], [/^Videos/i, "ویدیوها"],
            [/^Audio/i, "فایل‌های صوتی"], [/^GIFs?/i, "تصاویر متحرک GIF"], [/^vCard/i, "vCard"],
            [/^Text/i, "فایل‌های متنی"]
        ]
        const paren = text.indexOf("(")
        const patterns = paren >= 0 ? text.substring(paren) : ""
        for (let i = 0; i < names.length; ++i) {
            if (names[i][0].test(text))
                return names[i][1] + (patterns !== "" ? " \u200E" + patterns : "")
        }
        return text
    }

    // The folder and its parents, root first, for the path row.
    function pathSegments() {
        const path = currentFolderPath
        const parts = path.split("/").filter(function(p) { return p !== "" })
        const segments = [{ label: "/", path: "/" }]
        let walked = ""
        for (let i = 0; i < parts.length; ++i) {
            walked += "/" + parts[i]
            segments.push({ label: parts[i], path: walked })
        }
        return segments
    }

    function goTo(path) {
        const folder = Exporter.existingFolder(path)
        currentFolder = _fileUrl(folder)
        _chosenFile = ""
        _overwriteAsked = ""
    }

    function goUp() {
        const path = currentFolderPath
        const cut = path.lastIndexOf("/")
        goTo(cut <= 0 ? "/" : path.substring(0, cut))
    }

    function chooseFile(path) {
        _overwriteAsked = ""
        if (fileMode === AppFileDialog.SaveFile)
            fileNameField.text = path.substring(path.lastIndexOf("/") + 1)
        else
            _chosenFile = path
    }

    // The accept button and Enter: hands the file (or folder) on, unless a folder was named
    // (it opens) or an existing file would be replaced without a second press.
    function acceptChosen() {
        if (fileMode === AppFileDialog.Folder) {
            selectedFolder = currentFolder
            accept()
            return
        }
        const path = pendingPath
        if (path === "")
            return
        if (Exporter.existingFolder(path) === path.replace(/\/+$/, "") && !Exporter.fileExists(path)) {
            goTo(path)
            if (fileMode === AppFileDialog.SaveFile)
                fileNameField.text = ""
            return
        }
        if (fileMode === AppFileDialog.SaveFile && Exporter.fileExists(path) && _overwriteAsked !== path) {
            _overwriteAsked = path
            return
        }
        if (fileMode === AppFileDialog.OpenFile && !Exporter.fileExists(path))
            return
        selectedFile = _fileUrl(path)
        accept()
    }

    function _proposal() {
        const given = _localPath(String(selectedFile))
        if (given !== "" || fileMode !== AppFileDialog.SaveFile)
            return given
        const name = typeof proposedName === "function" ? String(proposedName()) : String(proposedName)
        if (name === "")
            return ""
        const folder = String(currentFolder) !== "" ? _localPath(String(currentFolder)) : Exporter.getDownloadsPath()
        return _joined(folder, name)
    }

    function _rememberedFolder() {
        if (rememberedFolderKey === "" || fileMode !== AppFileDialog.OpenFile)
            return ""
        const value = _folderMemory.value(rememberedFolderKey, "")
        return value === undefined || value === null ? "" : String(value)
    }

    onAccepted: {
        if (rememberedFolderKey === "" || fileMode !== AppFileDialog.OpenFile)
            return
        const path = _localPath(String(selectedFile))
        const cut = path.lastIndexOf("/")
        if (cut >= 0)
            _folderMemory.setValue(rememberedFolderKey, cut === 0 ? "/" : path.substring(0, cut))
    }

    onAboutToShow: {
        const proposal = _proposal()
        const remembered = _rememberedFolder()
        const start = fileMode === AppFileDialog.Folder
            ? _localPath(String(selectedFolder !== "" ? selectedFolder : currentFolder))
            : proposal !== "" ? proposal : remembered !== "" ? remembered : _localPath(String(currentFolder))
        currentFolder = _fileUrl(Exporter.existingFolder(start))
        _chosenFile = ""
        _overwriteAsked = ""
        fileNameField.text = fileMode === AppFileDialog.SaveFile && proposal !== ""
            ? proposal.substring(proposal.lastIndexOf("/") + 1) : ""
        const sel = selectedNameFilterIndex
        filterBox.currentIndex = sel >= 0 && sel < shownNameFilters.length ? sel : 0
    }
    onOpened: {
        if (fileMode === AppFileDialog.SaveFile) {
            fileNameField.forceActiveFocus()
            const name = fileNameField.text
            const dot = name.lastIndexOf(".")
            fileNameField.select(0, dot > 0 ? dot : name.length)
        } else {
            folderList.forceActiveFocus()
        }
    }

    FolderListModel {
        id: folderModel
        folder: picker.currentFolder
        nameFilters: picker.selectedNameFilterGlobs
        showDirs: true
        showDirsFirst: true
        showFiles: picker.fileMode !== AppFileDialog.Folder
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    RowLayout {
        objectName: "filePickerPathRow"
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        IconButton {
            objectName: "filePickerUpButton"
            iconName: "action_chevron_up"
            fallbackText: "↑"
            tooltip: "پوشه بالاتر"
            enabled: picker.currentFolderPath !== "/"
            onClicked: picker.goUp()
        }

        // Paths read left to right, root first, whatever the window's direction.
        Flow {
            objectName: "filePickerBreadcrumb"
            Layout.fillWidth: true
            spacing: 2
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true

            Repeater {
                model: picker.pathSegments()
                delegate: Button {
                    required property var modelData
                    required property int index
                    flat: true
                    padding: 4
                    topInset: 0
                    bottomInset: 0
                    // As wide as its name: the style's least button width would space the
                    // folders of one path apart like separate words.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    text: (index > 1 ? "/ " : "") + modelData.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    // A folder is named as it is on disk: the style's capitals would rename it.
                    font.capitalization: Font.MixedCase
                    font.bold: modelData.path === picker.currentFolderPath
                    onClicked: picker.goTo(modelData.path)
                }
            }
        }
    }

    Rectangle {
        objectName: "filePickerListFrame"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: picker.listLeastHeight
        Layout.preferredHeight: picker.listLeastHeight
        radius: Theme.radiusMd
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        ListView {
            id: folderList
            objectName: "filePickerList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: folderModel
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string fileName
                required property string filePath
                required property bool fileIsDir
                width: ListView.view.width - 12
                height: 36
                highlighted: fileIsDir ? folderList.currentIndex === index
                    : (picker.fileMode === AppFileDialog.SaveFile
                    ? picker.fileNameField_text === fileName : picker._chosenFile === filePath)
                // A click marks an entry (a file is chosen); a folder opens on a double click,
                // so that the second click of it never lands on whatever the new folder shows
                // under the pointer.
                onClicked: {
                    // The row takes no focus of its own: the list does, so that Enter after a
                    // click reaches the row even when the path row or the up button had the keys.
                    folderList.forceActiveFocus(Qt.MouseFocusReason)
                    folderList.currentIndex = index
                    if (!fileIsDir)
                        picker.chooseFile(filePath)
                }
                onDoubleClicked: entry.activate()
                // Enter on the marked entry (clicked, or reached with the arrows) is its
                // double click: a folder opens, a file is handed on.
                function activate() {
                    if (fileIsDir) {
                        picker.goTo(filePath)
                    } else {
                        picker.chooseFile(filePath)
                        picker.acceptChosen()
                    }
                }
                Keys.onReturnPressed: entry.activate()
                Keys.onEnterPressed: entry.activate()
                contentItem: RowLayout {
                    spacing: Theme.spacingSm
                    AppIcon {
                        objectName: "filePickerEntryIcon"
                        // The set's folder drawing for a folder, its page drawing for a file.
                        iconName: entry.fileIsDir ? "tab_file" : "action_file"
                        fallbackText: entry.fileIsDir ? "▸" : "•"
                        iconSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.fileName + (entry.fileIsDir ? "/" : "")
                        elide: Text.ElideMiddle
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSm
                        font.bold: entry.fileIsDir
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: folderList.count === 0
                text: picker.fileMode === AppFileDialog.Folder ? "زیرپوشه‌ای در این پوشه نیست."
                                                               : "فایلی با این نوع در این پوشه نیست."
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }
        }
    }

    // The text of the file-name field, for the list's highlight.
    readonly property string fileNameField_text: fileNameField.text

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Theme.spacingSm
        rowSpacing: Theme.spacingSm

        Label {
            visible: picker.fileMode === AppFileDialog.SaveFile
            text: "نام فایل"
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
        AppTextField {
            id: fileNameField
            objectName: "filePickerNameField"
            visible: picker.fileMode === AppFileDialog.SaveFile
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            placeholderText: "نام فایل را بنویسید"
            onTextChanged: picker._overwriteAsked = ""
            ownsEnter: true
            onAccepted: picker.acceptChosen()
        }

        Label {
            visible: picker.fileMode !== AppFileDialog.Folder
            text: "نوع فایل"
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }
        AppComboBox {
            id: filterBox
            objectName: "filePickerFilterBox"
            visible: picker.fileMode !== AppFileDialog.Folder
            Layout.fillWidth: true
            model: picker.shownNameFilters.map(function(f) { return picker.filterLabel(f) })
            onActivated: function(index) {
                picker.selectedNameFilterIndex = index
                picker._chosenFile = ""
            }
        }
    }

    // The notice and the buttons stand below the body, in view however far the list scrolls.
    footer: Rectangle {
        objectName: "filePickerFooter"
        color: "transparent"
        implicitHeight: footerColumn.implicitHeight + 2 * Theme.spacingSm
        Keys.onReturnPressed: event => picker._handleEnter(event)
        Keys.onEnterPressed: event => picker._handleEnter(event)
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: picker.dialogBorderColor
            opacity: 0.65
        }

        ColumnLayout {
            id: footerColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.spacingMd
            anchors.rightMargin: Theme.spacingMd
            spacing: Theme.spacingSm

            Label {
                objectName: "filePickerNotice"
                Layout.fillWidth: true
                visible: text !== ""
                wrapMode: Text.Wrap
                color: Theme.warningText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                horizontalAlignment: Text.AlignLeft
                text: picker._overwriteAsked !== "" && picker._overwriteAsked === picker.pendingPath
                      ? "فایلی با این نام در این پوشه هست. برای جایگزینی آن دوباره «" + picker.acceptLabel + "» را بزنید."
                      : ""
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSm

                Item { Layout.fillWidth: true }

                AppButton {
                    objectName: "filePickerCancelButton"
                    text: "انصراف"
                    iconName: "action_close"
                    btnColor: Theme.muted
                    Layout.fillWidth: false
                    Layout.preferredWidth: 120
                    onClicked: picker.reject()
                }

                AppButton {
                    id: acceptButton
                    objectName: "filePickerAcceptButton"
                    text: picker.acceptLabel
                    iconName: picker.fileMode === AppFileDialog.SaveFile ? "action_save" : "action_check"
                    btnColor: Theme.primary
                    enabled: picker.canAccept
                    Layout.fillWidth: false
                    Layout.preferredWidth: 160
                    onClicked: picker.acceptChosen()
                }
            }
        }
    }
}
