import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

// Renders the gallery in the light and the dark palette and writes the pictures into the build
// folder (screenshots/). They are for looking at, not compared with earlier ones.
Item {
    id: root
    width: 1200
    height: 900

    Gallery { id: gallery }

    TestCase {
        name: "Gallery"
        when: windowShown

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }

        function shoot(name) {
            verify(Frames.rendered(root, 1))
            const image = grabImage(Overlay.overlay.parent)
            const path = TestSupport.screenshotDir + "/" + name + ".png"
            image.save(path)
            compare(image.width, root.width)
        }

        function cleanupTestCase() { setMode(false) }

        function test_pictures_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }

        function test_pictures(data) {
            setMode(data.dark)
            gallery.toast.success("تنظیمات ذخیره شد")
            tryCompare(gallery.toast, "opacity", 1)
            shoot("gallery-" + data.tag)

            gallery.confirm.ask("گروه «نمونه» از فهرست حذف شود؟", "حذف", Theme.danger, null)
            tryCompare(gallery.confirm, "opened", true)
            wait(0)
            shoot("confirm-" + data.tag)
            gallery.confirm.close()
            tryCompare(gallery.confirm, "visible", false)
        }
    }
}
