import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 800
    height: 600

    property int clicksBeneath: 0

    MouseArea { anchors.fill: parent; onClicked: root.clicksBeneath += 1 }

    Item {
        id: host
        x: 0
        y: 0
        width: 500
        height: 400
        LoadingOverlay { id: overlay }
    }

    Component { id: overlayComponent; LoadingOverlay {} }

    TestCase {
        name: "LoadingOverlay"
        when: windowShown

        function init() {
            overlay.loading = false
            overlay.modal = true
            overlay.compact = false
            host.width = 500
            root.clicksBeneath = 0
        }

        function test_defaults() {
            const overlay = createTemporaryObject(overlayComponent, host)
            compare(overlay.message, "در حال بارگذاری...")
            compare(overlay.detail, "لطفاً تا پایان عملیات منتظر بمانید")
            compare(overlay.Accessible.name, "در حال بارگذاری.... لطفاً تا پایان عملیات منتظر بمانید")
            verify(!overlay.visible)
            compare(overlay.z, 9999)
        }

        function test_cardSize_data() {
            return [
                { tag: "full", compact: false, hostWidth: 500, w: 360, h: 154 },
                { tag: "compact", compact: true, hostWidth: 500, w: 340, h: 116 },
                { tag: "narrow", compact: false, hostWidth: 390, w: 350, h: 154 },
                { tag: "narrow compact", compact: true, hostWidth: 370, w: 330, h: 116 },
            ]
        }

        function test_cardSize(data) {
            host.width = data.hostWidth
            overlay.compact = data.compact
            overlay.loading = true
            const card = findChild(overlay, "loadingCard")
            compare(card.width, data.w)
            compare(card.height, data.h)
            overlay.message = ""
            overlay.detail = ""
            compare(card.height, data.h)
        }

        function test_modalCatchesClicksInsideOnly() {
            overlay.loading = true
            verify(findChild(overlay, "scrim").visible)
            compare(findChild(overlay, "loadingCard").opacity, 1.0)
            mouseClick(root, 100, 100)
            compare(root.clicksBeneath, 0)
            mouseClick(root, 700, 500)
            compare(root.clicksBeneath, 1)
        }

        function test_nonModalLetsClicksThrough() {
            overlay.modal = false
            overlay.loading = true
            verify(!findChild(overlay, "scrim").visible)
            compare(findChild(overlay, "loadingCard").opacity, 0.98)
            mouseClick(root, 100, 100)
            compare(root.clicksBeneath, 1)
        }

        function test_animationsRunOnlyWhileVisible() {
            const busy = findChild(overlay, "loadingBusy")
            verify(!busy.running)
            overlay.loading = true
            verify(overlay.visible)
            verify(busy.running)
            host.visible = false
            verify(!busy.running)
            host.visible = true
            overlay.loading = false
            verify(!overlay.visible)
            verify(!busy.running)
        }

        function test_sweepWidth() {
            overlay.loading = true
            const track = findChild(overlay, "progressTrack")
            const sweep = findChild(overlay, "progressSweep")
            compare(sweep.width, Math.max(34, track.width * 0.3))
            verify(track.clip)
        }
    }
}
