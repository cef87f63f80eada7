import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 800
    height: 600

    // A button the pill covers when it shows.
    Button {
        id: covered
        anchors.centerIn: toast
        width: 120
        height: 40
        text: "حذف پیام"
        property int presses: 0
        onClicked: ++presses
    }

    ToastHost { id: toast; anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom }

    // Lays a text out as the pill's label does, and tells where each of its letters stands.
    Component {
        id: layoutProbe
        TextEdit {
            width: 600
            LayoutMirroring.enabled: false
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
        }
    }

    TestCase {
        name: "ToastHost"
        when: windowShown

        readonly property var timer: findChild(toast, "hideTimer")

        function init() {
            toast._hide()
            tryCompare(toast, "visible", false)
        }

        function test_kinds_data() {
            return [
                { tag: "success", call: "success", type: "success", colour: "#15803d", icon: "action_unban" },
                { tag: "warning", call: "warning", type: "warning", colour: "#b45309", icon: "action_warn" },
                { tag: "error", call: "error", type: "error", colour: "#b91c1c", icon: "action_ban" },
                { tag: "info", call: "info", type: "info", colour: "#2563eb", icon: "tab_chatinfo" },
            ]
        }

        function test_kinds(data) {
            toast[data.call]("پیام")
            compare(toast.currentType, data.type)
            compare(toast.currentMessage, "پیام")
            compare(toast.Accessible.name, "پیام")
            compare(findChild(toast, "toastIcon").iconName, data.icon)
            tryVerify(function() { return Qt.colorEqual(toast.color, data.colour) })
            verify(toast.shown)
            tryCompare(toast, "opacity", 1)
        }

        function test_unknownKindLooksLikeInfo() {
            toast.show("پیام", "notice")
            compare(toast.currentType, "notice")
            compare(findChild(toast, "toastIcon").iconName, "tab_chatinfo")
            compare(findChild(toast, "toastIcon").fallbackText, "\u2139")
            toast.show("پیام")
            compare(toast.currentType, "info")
        }

        function test_hidesWhenTheTimerFires() {
            toast.info("پیام")
            verify(timer.running)
            compare(timer.interval, 3000)
            timer.triggered()
            verify(!toast.shown)
            tryCompare(toast, "visible", false)
            compare(toast.currentMessage, "پیام")
        }

        function test_secondMessageReplacesAndRestarts() {
            toast.success("اول")
            toast.error("دوم")
            compare(toast.currentMessage, "دوم")
            compare(findChild(toast, "toastIcon").iconName, "action_ban")
            verify(timer.running)
            timer.triggered()
            verify(!toast.shown)
        }

        function test_messageDuringFadeOutShowsAgain() {
            toast.info("اول")
            timer.triggered()
            verify(!toast.shown)
            toast.warning("دوم")
            verify(toast.shown)
            verify(timer.running)
            tryCompare(toast, "opacity", 1)
        }

        function test_clickHidesAndStopsTheTimer() {
            toast.info("پیام")
            tryCompare(toast, "visible", true)
            mouseClick(toast)
            verify(!timer.running)
            verify(!toast.shown)
            tryCompare(toast, "visible", false)
        }

        // The first press on a covered button is the button's, and the pill goes away.
        function test_pressReachesTheButtonUnderneath() {
            toast.info("پیام")
            tryCompare(toast, "opacity", 1)
            covered.presses = 0
            mouseClick(toast)
            compare(covered.presses, 1)
            verify(!toast.shown)
            verify(Frames.rendered(root, 1))
            mouseClick(covered)
            compare(covered.presses, 2)
        }

        function test_width_data() {
            return [
                { tag: "empty message", text: "", expect: function(w) { return w === 240 } },
                { tag: "long message stops 16 px from each side",
                  text: "پیام بسیار بلند ".repeat(40), expect: function(w) { return w === root.width - 32 } },
            ]
        }

        function test_width(data) {
            toast.info(data.text)
            verify(data.expect(toast.width), String(toast.width))
            compare(toast.height, 58)
            compare(toast.z, 9999)
        }

        // A Persian sentence that begins with the program's name reads right to left: the name
        // at its right end, not at the left as a line that took the direction of its first letter.
        function test_sentenceBeginningWithTheNameReadsRightToLeft() {
            toast.info("Velmora برای اجرای خودکار هنگام ورود به حساب ویندوز ثبت شد.")
            const label = findChild(toast, "toastMessage")
            const probe = createTemporaryObject(layoutProbe, root, { text: label.text })
            const nameAt = probe.positionToRectangle(label.text.indexOf("V")).x
            verify(nameAt > probe.width / 2, "the name begins at " + nameAt + " of " + probe.width)
        }

        function test_longMessageIsCutAfterTwoLines() {
            toast.info("پیام بسیار بلند ".repeat(60))
            const label = findChild(toast, "toastMessage")
            verify(Frames.rendered(toast, 1))
            verify(label.lineCount <= 2)
            verify(label.truncated)
        }
    }
}
