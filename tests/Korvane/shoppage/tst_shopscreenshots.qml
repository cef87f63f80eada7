import QtQuick
import QtTest
import Korvane

Item {
    width: 1200
    height: 900

    ShopPageCase {
        id: t
        name: "ShopPageScreenshots"

        function cleanupTestCase() {
            if (AppController.darkMode)
                AppController.setDarkMode(false)
        }

        function shot(name) {
            let saved = false
            page.grabToImage(function(result) {
                saved = result.saveToFile(ShopTest.screenshotDir + "/" + name + ".png")
            })
            tryVerify(function() { return saved }, 10000, "screenshot " + name)
        }

        // Pictures of every section for the reviewer: <build>/screenshots/shoppage-<n>-{light,dark}.png.
        function test_eachSectionLightAndDark() {
            openPage(0)
            for (let pass = 0; pass < 2; ++pass) {
                const dark = pass === 1
                if (AppController.darkMode !== dark)
                    AppController.setDarkMode(dark)
                tryCompare(AppController, "darkMode", dark)
                for (let section = 0; section < 8; ++section) {
                    showSection(section)
                    shot("shoppage-" + section + (dark ? "-dark" : "-light"))
                }
            }
        }
    }
}
