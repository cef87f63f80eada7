import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 600

    TestCase {
        id: testCase
        name: "Containers"
        when: windowShown

        Component {
            id: cardComponent
            Card {
                width: 400
                Label { objectName: "cardContent"; text: "محتوا" }
            }
        }
        Component {
            id: emptyComponent
            EmptyState {}
        }
        Component {
            id: pageComponent
            TabPage {
                width: 500
                height: 300
                Rectangle { objectName: "section"; Layout.fillWidth: true; Layout.preferredHeight: 100 }
            }
        }
        Component { id: backgroundComponent; DialogBackground {} }

        function sameColour(a, b) { return Qt.colorEqual(a, b) }

        function test_cardWithoutHeader() {
            const card = createTemporaryObject(cardComponent, root)
            verify(!findChild(card, "cardHeader").visible)
            verify(!findChild(card, "cardDivider").visible)
            const content = findChild(card, "cardContent")
            verify(Frames.rendered(card, 1))
            compare(content.mapToItem(card, 0, 0).y, Theme.cardPadding)
        }

        function test_cardBadge_data() {
            return [
                { tag: "bar", icon: "", compact: false, w: 5, h: 24 },
                { tag: "compact bar", icon: "", compact: true, w: 5, h: 20 },
                { tag: "badge", icon: "tab_members", compact: false, w: 34, h: 34 },
                { tag: "compact badge", icon: "tab_members", compact: true, w: 30, h: 30 },
            ]
        }

        function test_cardBadge(data) {
            const card = createTemporaryObject(cardComponent, root,
                                               { title: "اعضا", iconName: data.icon, compactHeader: data.compact })
            verify(Frames.rendered(card, 1))
            const badge = findChild(card, "cardBadge")
            compare(badge.width, data.w)
            compare(badge.height, data.h)
            compare(findChild(card, "cardIcon").visible, data.icon !== "")
            compare(badge.border.width, data.icon !== "" ? 1 : 0)
            verify(findChild(card, "cardDivider").visible)
            compare(findChild(card, "cardTitle").font.pixelSize, data.compact ? Theme.fontMd : Theme.fontLg)
        }

        function test_accentColourRecolours() {
            const card = createTemporaryObject(cardComponent, root, { title: "اعضا", iconName: "tab_members" })
            card.accentColor = "#ff0000"
            verify(sameColour(findChild(card, "cardStrip").color, "#ff0000"))
            verify(sameColour(findChild(card, "cardBadge").border.color, "#ff0000"))
            verify(sameColour(findChild(card, "cardIcon").iconColor, "#ff0000"))
            verify(sameColour(findChild(card, "cardIcon").fallbackColor, "#ff0000"))
        }

        function test_longCardTitleIsElided() {
            let longText = ""
            for (let i = 0; i < 40; ++i)
                longText += "عنوان بلند "
            const card = createTemporaryObject(cardComponent, root, { title: longText, subtitle: longText })
            verify(Frames.rendered(card, 1))
            const title = findChild(card, "cardTitle")
            verify(title.truncated)
            compare(title.lineCount, 1)
            verify(findChild(card, "cardSubtitle").truncated)
        }

        function test_emptyStatePanelWidth_data() {
            return [
                { tag: "wide parent", width: 600, panel: 430 },
                { tag: "narrow parent", width: 300, panel: 300 - 48 },
            ]
        }

        function test_emptyStatePanelWidth(data) {
            const empty = createTemporaryObject(emptyComponent, root, { width: data.width, title: "خالی" })
            compare(findChild(empty, "emptyPanel").width, data.panel)
        }

        function test_emptyStateAccessibleName_data() {
            return [
                { tag: "both", title: "چیزی نیست", subtitle: "بعداً", name: "چیزی نیست. بعداً" },
                { tag: "subtitle only", title: "", subtitle: "بعداً", name: "بعداً" },
                { tag: "none", title: "", subtitle: "", name: "" },
            ]
        }

        function test_emptyStateAccessibleName(data) {
            const empty = createTemporaryObject(emptyComponent, root, { title: data.title, subtitle: data.subtitle })
            compare(empty.Accessible.name, data.name)
            verify(findChild(empty, "emptyDisc").visible)
            compare(findChild(empty, "emptyTitle").visible, data.title !== "")
        }

        function test_emptyStateWraps() {
            let longText = ""
            for (let i = 0; i < 30; ++i)
                longText += "متن بلند "
            const empty = createTemporaryObject(emptyComponent, root, { width: 400, title: longText })
            verify(Frames.rendered(empty, 1))
            verify(findChild(empty, "emptyTitle").lineCount > 1)
        }

        function test_shortTabPageDoesNotScroll() {
            const page = createTemporaryObject(pageComponent, root)
            verify(Frames.rendered(page, 1))
            const bar = findChild(page, "pageScrollBar")
            verify(bar.size >= 1.0)
            compare(page.contentWidth, page.availableWidth)
            const section = findChild(page, "section")
            compare(section.width, page.availableWidth - 2 * Theme.pagePadding)
            compare(section.mapToItem(page.contentItem, 0, 0).y, Theme.pagePadding)
            // The view is not mirrored, so the bar stays at the physical right edge.
            compare(bar.x, page.width - bar.width)
            verify(findChild(page, "pageContent").LayoutMirroring.enabled)
        }

        function test_dialogBackgroundAccentLine_data() {
            return [
                { tag: "wide", width: 200, line: 200 - 32 },
                { tag: "narrower than two radii", width: 20, line: 0 },
            ]
        }

        function test_dialogBackgroundAccentLine(data) {
            const background = createTemporaryObject(backgroundComponent, root, { width: data.width, height: 100 })
            const line = findChild(background, "dialogAccentLine")
            compare(line.width, data.line)
            compare(line.x, Theme.radiusLg)
            compare(line.height, 3)
        }
    }
}
