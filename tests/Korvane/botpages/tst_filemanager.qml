import QtQuick
import QtTest
import Korvane

Item {
    SignalSpy {
        id: files
        target: t.win ? BotSession.api : null
        signalName: "fileSent"
    }

    BotWindowCase {
        id: t
        name: "FileManagerPage"

        property string picture: ""

        function initTestCase() {
            openWindow([Pages.FileManager, Pages.Settings])
            showPage(Pages.FileManager)
            picture = TestSupport.writeFile("عکس من.jpg", "jpeg bytes")
        }

        function cleanupTestCase() {
            closeWindow()
        }

        function init() {
            clearToast()
            useToken()
        }

        function test_pickerPaths_data() {
            return [
                { tag: "posix url", url: "file:///tmp/%D8%B9%DA%A9%D8%B3%20%D9%85%D9%86.jpg", path: "/tmp/عکس من.jpg" },
                { tag: "drive letter", url: "file:///C:/photo.jpg", path: "C:/photo.jpg" },
                { tag: "no file url", url: "/tmp/a%20b.jpg", path: "/tmp/a b.jpg" },
            ]
        }

        function test_pickerPaths(data) {
            item("fileOperationsDialogs").acceptSendFile(data.url)
            compare(item("filePathField").text, data.path)
        }

        function test_filtersFollowTheType_data() {
            return [
                { tag: "Image", index: 0, first: "Images (*.jpg *.jpeg *.png *.webp *.bmp)", count: 2 },
                { tag: "Voice", index: 3, first: "Audio (*.mp3 *.wav *.ogg *.opus)", count: 2 },
                { tag: "File", index: 5, first: "All Files (*)", count: 1 },
            ]
        }

        function test_filtersFollowTheType(data) {
            item("fileTypeCombo").currentIndex = data.index
            const filters = item("sendFileDialog").nameFilters
            compare(filters.length, data.count)
            compare(filters[0], data.first)
        }

        function test_sendAFile() {
            setText("fileChatIdField", "b0privateChat")
            item("fileTypeCombo").currentIndex = 1
            item("fileOperationsDialogs").acceptSendFile("file://" + picture)
            compare(item("filePathField").text, picture)
            setText("fileCaptionField", "  عکس 1  ")
            click("sendFileButton")
            verify(calls.loadingSendFile)
            compare(item("fileStatusLabel").text, "در حال ارسال و بارگذاری فایل...")
            tryCompare(calls, "loadingSendFile", false, 10000)
            compare(BotApi.lastRequest("requestSendFile").type, "Video")
            const sent = BotApi.lastRequest("sendFile")
            compare(sent.type, "Video")
            compare(sent.chat_id, "b0privateChat")
            compare(sent.text, "عکس ۱")
            compare(BotApi.lastUploadData(), "jpeg bytes")
            verify(colourIs(item("fileStatusLabel"), Theme.successText))
            expectToast("success", "فایل با موفقیت ارسال شد")
        }

        function test_blankCaptionSendsNoText() {
            setText("fileChatIdField", "g0fileGroup")
            item("fileOperationsDialogs").acceptSendFile("file://" + picture)
            setText("fileCaptionField", "   ")
            click("sendFileButton")
            tryCompare(calls, "loadingSendFile", false, 10000)
            verify(BotApi.lastRequest("sendFile").text === undefined)
        }

        function test_missingFileFailsAtOnce() {
            setText("fileChatIdField", "g0fileGroup")
            setText("filePathField", TestSupport.pathOf("missing.png"))
            click("sendFileButton")
            verify(!calls.loadingSendFile)
            verify(item("fileStatusLabel").text.indexOf("وجود ندارد یا مسیر آن معتبر نیست.") > 0, item("fileStatusLabel").text)
            verify(colourIs(item("fileStatusLabel"), Theme.dangerText))
            compare(toast.currentType, "error")
        }

        function test_anotherSendersFileIsNotThePages() {
            setText("fileChatIdField", "g0fileGroup")
            item("fileOperationsDialogs").acceptSendFile("file://" + picture)
            BotApi.holdNext("sendFile")
            click("sendFileButton")
            tryVerify(function() { return BotApi.heldCount() === 1 }, 10000)
            // A product picture of the shop goes through the same client meanwhile.
            files.clear()
            BotSession.api.sendFile("g0shopGroup", picture, "Image", "")
            files.wait(10000)
            verify(calls.loadingSendFile)
            compare(item("fileStatusLabel").text, "در حال ارسال و بارگذاری فایل...")
            BotApi.releaseHeld()
            tryCompare(calls, "loadingSendFile", false, 10000)
            compare(item("fileStatusLabel").text, " held-1")
        }
    }
}
