import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// The program's file picker as the operator uses it: it opens where the proposed file can be
// written, names the file, saves under a typed name with the filter's extension, asks before it
// replaces a file, and stands above the dialog that opened it.
Item {
    id: root
    width: 1200
    height: 900


    Component {
        id: savePicker
        AppFileDialog {
            title: "ذخیره فایل CSV اخطارها"
            fileMode: AppFileDialog.SaveFile
            nameFilters: ["CSV Files (*.csv)", "All Files (*)"]
        }
    }
    Component {
        id: openPicker
        AppFileDialog {
            title: "انتخاب فایل"
            fileMode: AppFileDialog.OpenFile
            nameFilters: ["CSV Files (*.csv)", "All Files (*)"]
        }
    }
    Component {
        id: editorDialog
        AppDialog {
            title: "ویرایش محصول"
            modal: true
            width: 500
            AppTextField { objectName: "typed"; implicitWidth: 300 }
        }
    }
    // The part of the window the picker opens over: a 1366x768 screen at 1.5 times the
    // interface's size leaves 910x512 of it.
    Item {
        id: shortWindow
        width: 910
        height: 512
    }
    Item {
        id: tallWindow
        width: 1200
        height: 900
    }

    Component {
        id: spy
        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "AppFileDialog"
        when: windowShown

        // A private folder below the downloads folder of the test's own home.
        function folder(name) {
            const path = Exporter.getDownloadsPath() + "/picker-" + name
            verify(TestSupport.makeFolder(path), path)
            return path
        }

        // A file with one line in it, in a folder that is made for it.
        function writeFile(path) {
            verify(TestSupport.makeFolder(path.replace(/\/[^/]*$/, "")), path)
            verify(Exporter.exportMembersToCsvAtPath("g0test", [{ user_id: "u0a" }], path) === path, path)
        }

        function openAndSettle(dialog) {
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(Frames.rendered(dialog.contentItem, 1))
        }

        function part(dialog, name) {
            const found = findChild(dialog.contentItem, name) || findChild(dialog.footer, name)
            verify(found !== null, name)
            return found
        }

        function breadcrumbPath(dialog) {
            const segments = dialog.pathSegments()
            return segments[segments.length - 1].path
        }

        function test_proposalInAFolderThatIsNotThereOpensItsNearestParent() {
            const home = Exporter.getDownloadsPath().replace(/\/Downloads$/, "")
            const dialog = createTemporaryObject(savePicker, root,
                { selectedFile: "file://" + home + "/never-made/deeper/warnings_g0x.csv" })
            openAndSettle(dialog)
            compare(dialog.currentFolderPath, home)
            // The path row names the folder the list shows.
            compare(breadcrumbPath(dialog), dialog.currentFolderPath)
            compare(String(dialog.contentItem ? findChild(dialog.contentItem, "filePickerList").model.folder : ""),
                    String(dialog.currentFolder))
            compare(part(dialog, "filePickerNameField").text, "warnings_g0x.csv")
            compare(part(dialog, "filePickerAcceptButton").text, "ذخیره")
            verify(part(dialog, "filePickerAcceptButton").enabled)
        }

        // Typing a name is enough: the save button takes it, not only Enter.
        function test_saveButtonTakesATypedName() {
            const target = folder("typed")
            writeFile(target + "/existing.csv")
            const dialog = createTemporaryObject(savePicker, root, { selectedFile: "file://" + target + "/existing.csv" })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const field = part(dialog, "filePickerNameField")
            const button = part(dialog, "filePickerAcceptButton")
            field.text = ""
            verify(!button.enabled)
            field.forceActiveFocus()
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_P)
            verify(button.enabled)
            // The button stands in the part of the dialog that is shown, below a body that
            // does not scroll.
            const body = dialog.contentItem
            compare(body.objectName, "dialogFlickable")
            verify(body.contentHeight <= body.height + 0.5, "body " + body.contentHeight + " in " + body.height)
            const frame = body.parent
            const spot = button.mapToItem(frame, 0, 0)
            verify(spot.y >= body.y + body.height && spot.y + button.height <= frame.height,
                   "button at " + spot.y + " of " + frame.height)
            mouseClick(button)
            compare(accepted.count, 1)
            compare(fileUrlsCheck.localPathOf(dialog.selectedFile), target + "/rep.csv")
        }

        // From the keyboard alone: the name field has the keys, and Enter from the type list
        // (a closed drop-down) saves under the typed name as the button does.
        function test_enterFromTheTypeListSaves() {
            const target = folder("keys")
            const dialog = createTemporaryObject(savePicker, root, { selectedFile: "file://" + target + "/first.csv" })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const field = part(dialog, "filePickerNameField")
            tryCompare(field, "activeFocus", true)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_K)
            keyClick(Qt.Key_Tab)
            verify(part(dialog, "filePickerFilterBox").activeFocus)
            keyClick(Qt.Key_Return)
            compare(accepted.count, 1)
            compare(fileUrlsCheck.localPathOf(dialog.selectedFile), target + "/k.csv")
        }

        // The type box names the filter the list follows; a picker given no filters lists
        // every file and names that.
        function test_typeBoxShowsTheChosenFilter_data() {
            return [
                { tag: "no filters given", filters: [], index: 0, shown: "همه فایل‌ها \u200E(*)" },
                { tag: "first filter", filters: ["CSV Files (*.csv)", "All Files (*)"], index: 0,
                  shown: "فایل‌های CSV \u200E(*.csv)" },
                { tag: "second filter", filters: ["CSV Files (*.csv)", "All Files (*)"], index: 1,
                  shown: "همه فایل‌ها \u200E(*)" },
            ]
        }

        function test_typeBoxShowsTheChosenFilter(data) {
            const target = folder("typebox")
            writeFile(target + "/a.csv")
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target,
                                                                    nameFilters: data.filters,
                                                                    selectedNameFilterIndex: data.index })
            openAndSettle(dialog)
            compare(part(dialog, "filePickerFilterBox").displayText, data.shown)
            tryCompare(part(dialog, "filePickerList"), "count", 1)
        }

        function test_savedNameGetsTheFilterExtension_data() {
            return [
                { tag: "csv filter adds it", filter: 0, typed: "report", file: "report.csv" },
                { tag: "given in other letter case", filter: 0, typed: "report.CSV", file: "report.CSV" },
                { tag: "another extension gets it too", filter: 0, typed: "report.txt", file: "report.txt.csv" },
                { tag: "all files keeps the name", filter: 1, typed: "report", file: "report" },
            ]
        }

        function test_savedNameGetsTheFilterExtension(data) {
            const target = folder("suffix")
            writeFile(target + "/seed.csv")
            const dialog = createTemporaryObject(savePicker, root, { selectedFile: "file://" + target + "/seed.csv",
                                                                    selectedNameFilterIndex: data.filter })
            openAndSettle(dialog)
            part(dialog, "filePickerNameField").text = data.typed
            compare(dialog.pendingPath, target + "/" + data.file)
        }

        function test_anExistingFileIsReplacedOnlyOnTheSecondPress() {
            const target = folder("replace")
            writeFile(target + "/kept.csv")
            const dialog = createTemporaryObject(savePicker, root, { selectedFile: "file://" + target + "/kept.csv" })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const button = part(dialog, "filePickerAcceptButton")
            mouseClick(button)
            compare(accepted.count, 0)
            verify(dialog.opened)
            verify(part(dialog, "filePickerNotice").visible)
            mouseClick(button)
            compare(accepted.count, 1)
        }

        function test_openPickerHandsOnTheClickedFile() {
            const target = folder("open")
            writeFile(target + "/a.csv")
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const list = part(dialog, "filePickerList")
            const button = part(dialog, "filePickerAcceptButton")
            compare(button.text, "بازکردن")
            verify(!button.enabled)
            tryCompare(list, "count", 1)
            verify(Frames.rendered(list, 1))
            const entry = list.itemAtIndex(0)
            verify(entry !== null)
            mouseClick(entry)
            verify(button.enabled)
            mouseClick(button)
            compare(accepted.count, 1)
            compare(fileUrlsCheck.localPathOf(dialog.selectedFile), target + "/a.csv")
        }

        // A picker that remembers its folder opens, the next time and in a new run (a picker
        // made anew), in the folder the last file came from; a picker without a name for it
        // keeps to where it is pointed; the folder of a file that was not taken is not kept.
        function test_openPickerComesBackToTheLastFilesFolder() {
            const key = "picker-test-" + Date.now()
            const first = folder("remembered-first")
            const second = folder("remembered-second")
            writeFile(first + "/a.csv")
            writeFile(second + "/b.csv")
            const plain = Exporter.getDownloadsPath()
            function pick(target, accept) {
                const dialog = createTemporaryObject(openPicker, root, { rememberedFolderKey: key })
                openAndSettle(dialog)
                const opened = dialog.currentFolderPath
                dialog.goTo(target)
                const list = part(dialog, "filePickerList")
                // The list shows the folder gone to, not still the one it opened in.
                tryVerify(function() {
                    return list.count === 1 && String(list.model.get(0, "filePath")).indexOf(target + "/") === 0
                })
                verify(Frames.rendered(list, 1))
                mouseClick(list.itemAtIndex(0))
                compare(dialog.pendingPath.indexOf(target + "/"), 0)
                if (accept) {
                    mouseClick(part(dialog, "filePickerAcceptButton"))
                } else {
                    keyClick(Qt.Key_Escape)
                }
                tryCompare(dialog, "visible", false)
                return opened
            }
            compare(pick(first, true), plain, "nothing remembered yet: the downloads folder")
            compare(pick(second, false), first, "the last file's folder")
            compare(pick(second, true), first, "a cancelled pick moves nothing")
            compare(pick(first, true), second)
            const other = createTemporaryObject(openPicker, root, { currentFolder: "file://" + second })
            openAndSettle(other)
            compare(other.currentFolderPath, second, "a picker without the name keeps to its own folder")
        }

        // A double click on a folder opens it and picks nothing: the folder's second click must
        // not land on the file the new folder shows under the pointer. A single click opens no
        // folder.
        function test_folderOpensOnDoubleClickOnly() {
            const target = folder("nested")
            writeFile(target + "/inner/deep.csv")
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const list = part(dialog, "filePickerList")
            tryCompare(list, "count", 1)
            verify(Frames.rendered(list, 1))
            const folderEntry = list.itemAtIndex(0)
            mouseClick(folderEntry)
            verify(Frames.rendered(list, 1))
            compare(fileUrlsCheck.localPathOf(dialog.currentFolder), target)
            mouseDoubleClickSequence(folderEntry)
            tryVerify(function() { return fileUrlsCheck.localPathOf(dialog.currentFolder) === target + "/inner" })
            verify(Frames.rendered(list, 1))
            compare(accepted.count, 0)
            verify(dialog.opened)
            verify(!part(dialog, "filePickerAcceptButton").enabled)
        }

        // A click marks the entry and Enter then does what a double click does: a file is
        // handed on, a folder opens. Return and the keypad's Enter alike.
        function test_enterAfterAClick_data() {
            return [
                { tag: "file, return", key: Qt.Key_Return, entry: "a.csv", opens: false },
                { tag: "file, keypad enter", key: Qt.Key_Enter, entry: "a.csv", opens: false },
                { tag: "folder, return", key: Qt.Key_Return, entry: "Inner", opens: true },
                { tag: "folder, keypad enter", key: Qt.Key_Enter, entry: "Inner", opens: true },
                // The folder reached by the up button, which then held the keys.
                { tag: "file after the up button", key: Qt.Key_Return, entry: "a.csv", opens: false, up: true },
                { tag: "folder after the up button", key: Qt.Key_Return, entry: "Inner", opens: true, up: true },
            ]
        }

        function test_enterAfterAClick(data) {
            const target = folder("enter")
            writeFile(target + "/a.csv")
            writeFile(target + "/Inner/deep.csv")
            const start = data.up ? target + "/Inner" : target
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + start })
            const accepted = createTemporaryObject(spy, root, { target: dialog, signalName: "accepted" })
            openAndSettle(dialog)
            const list = part(dialog, "filePickerList")
            if (data.up) {
                tryCompare(list, "count", 1)
                const up = part(dialog, "filePickerUpButton")
                mouseClick(up)
                verify(up.activeFocus, "the up button holds the keys after its click")
            }
            tryCompare(list, "count", 2)
            verify(Frames.rendered(list, 1))
            let entry = null
            for (let i = 0; i < list.count; ++i)
                if (list.itemAtIndex(i).fileName === data.entry)
                    entry = list.itemAtIndex(i)
            verify(entry !== null, data.entry)
            mouseClick(entry)
            keyClick(data.key)
            if (data.opens) {
                tryVerify(function() { return fileUrlsCheck.localPathOf(dialog.currentFolder) === target + "/Inner" })
                compare(accepted.count, 0)
                verify(dialog.opened)
            } else {
                compare(accepted.count, 1)
                compare(fileUrlsCheck.localPathOf(dialog.selectedFile), target + "/a.csv")
            }
        }

        // A folder shows the set's folder drawing and a file the page drawing, each drawn.
        function test_entriesShowAFolderOrAFile() {
            const target = folder("icons")
            writeFile(target + "/a.csv")
            writeFile(target + "/Inner/deep.csv")
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target })
            openAndSettle(dialog)
            const list = part(dialog, "filePickerList")
            tryCompare(list, "count", 2)
            verify(Frames.rendered(list, 1))
            const drawings = {}
            for (let i = 0; i < list.count; ++i) {
                const entry = list.itemAtIndex(i)
                const icon = findChild(entry, "filePickerEntryIcon")
                verify(icon !== null, entry.fileName)
                verify(findChild(icon, "img").visible, entry.fileName + " has its drawing")
                drawings[entry.fileName] = icon.resolvedIconName
            }
            compare(drawings, { "Inner": "tab_file", "a.csv": "action_file" })
        }

        // The path row writes each folder as it is named on disk, in its own letter case.
        function test_pathRowKeepsTheFoldersLetterCase() {
            const target = folder("Case") + "/MixedCase/lower"
            verify(TestSupport.makeFolder(target), target)
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target })
            openAndSettle(dialog)
            const row = part(dialog, "filePickerBreadcrumb")
            const shown = []
            for (let i = 0; i < row.children.length; ++i) {
                const button = row.children[i]
                if (button.text === undefined || !button.visible)
                    continue
                // What a person reads: the text as the style draws it.
                const caps = button.font.capitalization
                verify(caps === Font.MixedCase, button.text + " drawn with capitalization " + caps)
                shown.push(button.text)
            }
            verify(shown.indexOf("/ MixedCase") >= 0, shown.join(" | "))
            verify(shown.indexOf("/ lower") >= 0, shown.join(" | "))
            verify(shown.indexOf("/ picker-Case") >= 0, shown.join(" | "))
        }

        // The path reads as one path: the blank between one folder's name and the next is the
        // crumbs' own padding, never the width of a button of the style. The row is left to right.
        function test_pathRowSetsTheFoldersClose() {
            const target = folder("Near") + "/a"
            verify(TestSupport.makeFolder(target), target)
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + target })
            openAndSettle(dialog)
            const row = part(dialog, "filePickerBreadcrumb")
            const texts = []
            for (let i = 0; i < row.children.length; ++i) {
                const crumb = row.children[i]
                if (crumb.text === undefined || !crumb.visible)
                    continue
                const label = crumb.contentItem
                const left = crumb.x + label.x + (label.width - label.implicitWidth) / 2
                texts.push({ text: crumb.text, left: left, right: left + label.implicitWidth, top: crumb.y })
            }
            texts.sort(function(a, b) { return a.left - b.left })
            verify(texts.length >= 3, JSON.stringify(texts))
            compare(texts[0].text, "/")
            compare(texts[texts.length - 1].text, "/ a")
            const widest = 2 * 4 + row.spacing + 1
            for (let j = 1; j < texts.length; ++j) {
                compare(texts[j].top, texts[0].top, texts[j].text)
                const blank = texts[j].left - texts[j - 1].right
                verify(blank >= 0 && blank <= widest,
                       "between «" + texts[j - 1].text + "» and «" + texts[j].text + "»: " + blank + " px")
            }
        }

        function test_filtersReadInPersian() {
            const dialog = createTemporaryObject(savePicker, root)
            compare(dialog.filterLabel("CSV Files (*.csv)"), "فایل‌های CSV \u200E(*.csv)")
            compare(dialog.filterLabel("All Files (*)"), "همه فایل‌ها \u200E(*)")
            compare(dialog.nameFilters[0], "CSV Files (*.csv)")
        }

        // On a short window the buttons stay in view without scrolling the body (the list
        // gives up its height instead, down to a few rows); on a tall one the list has its
        // full height. Cancel shows the close drawing the other dialogs' Cancel shows.
        function test_buttonsStayInView_data() {
            return [
                { tag: "short window", window: shortWindow, fullList: false },
                { tag: "tall window", window: tallWindow, fullList: true },
            ]
        }

        function test_buttonsStayInView(data) {
            const dialog = createTemporaryObject(savePicker, root, { parent: data.window,
                                                 currentFolder: "file://" + folder("short") })
            openAndSettle(dialog)
            verify(dialog.height <= data.window.height)
            const body = dialog.contentItem
            verify(body.contentHeight <= body.height + 0.5,
                   "body " + body.contentHeight + " in " + body.height)
            const frame = part(dialog, "filePickerListFrame")
            verify(frame.height >= dialog.listLeastHeight, "list " + frame.height)
            if (data.fullList)
                compare(frame.height, dialog.listFullHeight)
            for (const name of ["filePickerCancelButton", "filePickerAcceptButton"]) {
                const button = part(dialog, name)
                const bottom = button.mapToItem(data.window, 0, button.height)
                verify(bottom.y <= data.window.height, name + " ends at " + bottom.y)
            }
            compare(part(dialog, "filePickerCancelButton").iconName, "action_close")
            mouseClick(part(dialog, "filePickerCancelButton"))
            tryCompare(dialog, "visible", false)
        }

        // Opened from an editor, the picker stands above it and a click in the picker leaves
        // the editor open with what was typed in it.
        function test_pickerStandsAboveTheDialogThatOpenedIt() {
            const editor = createTemporaryObject(editorDialog, root)
            openAndSettle(editor)
            findChild(editor.contentItem, "typed").text = "نام محصول"
            const dialog = createTemporaryObject(openPicker, root, { currentFolder: "file://" + folder("open") })
            openAndSettle(dialog)
            verify(dialog.z > editor.z)
            mouseClick(part(dialog, "filePickerList"))
            mouseClick(part(dialog, "filePickerCancelButton"))
            tryCompare(dialog, "visible", false)
            verify(editor.opened)
            compare(findChild(editor.contentItem, "typed").text, "نام محصول")
        }
    }

    QtObject {
        id: fileUrlsCheck
        function localPathOf(url) {
            return decodeURIComponent(String(url).replace(/^file:\/\//, ""))
        }
    }
}
