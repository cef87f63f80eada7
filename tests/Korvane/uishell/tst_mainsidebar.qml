import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 1000
    height: 1100

    // The main window's navigation, and the shop page's state without its sections.
    PageNavigation { id: navigation; currentPage: Pages.Dashboard }
    ShopPageState { id: fakeShopPage }

    Item {
        id: shell
        anchors.fill: parent
        MainSidebar { id: sidebar; appVersion: "1.0.4"; navigation: navigation }
    }

    Popup {
        id: modal
        modal: true
        x: 100
        y: 100
        width: 800
        height: 800
    }

    TestCase {
        id: testCase
        name: "MainSidebar"
        when: windowShown

        function setMode(dark) {
            if (Theme.darkMode !== dark) {
                AppController.setDarkMode(dark)
                tryCompare(Theme, "darkMode", dark)
            }
        }

        function init() {
            setMode(false)
            sidebar.compact = false
            sidebar.shopMenuExpanded = false
            sidebar.pendingShopSection = 0
            navigation.currentPage = Pages.Dashboard
            fakeShopPage.currentSection = 0
            fakeShopPage.attentionOrderCount = 0
            sidebar.shopAdminPageRef = null
            findChild(sidebar, "sidebarSearch").text = ""
            sidebar.operatorName = ""
            tryCompare(sidebar, "width", 248)
        }

        function cleanupTestCase() { setMode(false) }

        function entry(i) { return findChild(sidebar, "sidebarEntry_" + i) }
        function entries() {
            let list = []
            for (let i = 0; i < 30; ++i)
                list.push(entry(i))
            return list
        }
        function shown() { return entries().filter(function(e) { return e.visible }) }
        function labelsShown() { return shown().map(function(e) { return e.label }) }
        function search(text) { findChild(sidebar, "sidebarSearch").text = text }
        Component {
            id: activatedSpy
            SignalSpy { signalName: "activated" }
        }

        function reveal(e) {
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            // The list's own move to the current page's entry runs first, so that the scroll
            // below is the last.
            wait(0)
            const view = findChild(sidebar, "sidebarEntries")
            view.contentItem.contentY = Math.max(0, e.mapToItem(view.contentItem.contentItem, 0, 0).y - 10)
            wait(0)
        }
        function click(e) {
            reveal(e)
            mouseClick(findChild(e, "entryPointer"))
        }

        function cleanup() { root.height = 1100 }

        // Right to left: every label stands at the right edge beside its icon, the active bar
        // at the right edge of its entry.
        function test_labelsStandBesideTheirIcons_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }

        function test_labelsStandBesideTheirIcons(data) {
            setMode(data.dark)
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            const e = entry(1)
            verify(e.active)
            const icon = findChild(e, "entryIcon")
            const label = findChild(e, "entryLabel")
            compare(label.effectiveHorizontalAlignment, Text.AlignRight)
            verify(label.contentWidth < label.width / 2)
            const gap = icon.mapToItem(sidebar, 0, 0).x - label.mapToItem(sidebar, label.width, 0).x
            verify(gap >= 0 && gap <= 16, "label to icon " + gap)
            const bar = findChild(e, "activeBar")
            verify(bar.mapToItem(e, 0, 0).x + bar.width >= e.width - 2)

            const section = findChild(entry(0), "sectionLabel")
            compare(section.effectiveHorizontalAlignment, Text.AlignRight)
            verify(section.mapToItem(sidebar, section.width, 0).x >= sidebar.width - 40)

            const title = findChild(sidebar, "appTitle")
            const tile = findChild(sidebar, "brandTile")
            compare(title.effectiveHorizontalAlignment, Text.AlignRight)
            const titleGap = tile.mapToItem(sidebar, 0, 0).x - title.mapToItem(sidebar, title.width, 0).x
            verify(titleGap >= 0 && titleGap <= 16, "title to tile " + titleGap)
            compare(findChild(sidebar, "operatorName").effectiveHorizontalAlignment, Text.AlignRight)
        }

        // While the list scrolls, its bar covers no entry.
        function test_scrollBarKeepsClearOfTheEntries() {
            sidebar.shopMenuExpanded = true
            root.height = 520
            const view = findChild(sidebar, "sidebarEntries")
            const bar = view.ScrollBar.vertical
            tryVerify(function() { return bar.size < 1 })
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            const barLeft = bar.mapToItem(sidebar, 0, 0).x
            const barRight = barLeft + bar.width
            for (const e of shown()) {
                const left = e.mapToItem(sidebar, 0, 0).x
                const right = left + e.width
                verify(right <= barLeft + 0.5 || left >= barRight - 0.5,
                       e.label + " [" + left + ", " + right + "] under the bar [" + barLeft + ", " + barRight + "]")
            }
            sidebar.shopMenuExpanded = false
            root.height = 1700
            tryVerify(function() { return bar.size >= 1 })
            // Without a bar, the entries take the whole width again.
            tryCompare(entry(1), "width", view.width)
        }

        // The entry of the page shown: a shop section rather than the shop's header.
        function activeEntry() {
            const active = shown().filter(function(e) { return e.active })
            return active[active.length - 1]
        }

        // Whether the entry stands whole in the part of the list that is shown.
        function inView(e) {
            const view = findChild(sidebar, "sidebarEntries")
            const top = e.mapToItem(view, 0, 0).y
            return top >= -0.5 && top + e.height <= view.height + 0.5
        }

        // A page reached some other way than the sidebar (a shortcut, a link, the page the window
        // reopens on) brings its entry into view in a short window; the list moves no further
        // than that.
        function test_currentEntryIsScrolledIntoView_data() {
            return [
                { tag: "last entry", page: Pages.PersonalInbox, section: -1 },
                { tag: "campaigns", page: Pages.Campaigns, section: -1 },
                { tag: "back to the first", page: Pages.Dashboard, section: -1 },
                { tag: "a shop section", page: Pages.Shop, section: 7 },
            ]
        }

        function test_currentEntryIsScrolledIntoView(data) {
            sidebar.shopAdminPageRef = fakeShopPage
            root.height = 420
            const view = findChild(sidebar, "sidebarEntries")
            tryVerify(function() { return view.ScrollBar.vertical.size < 1 })
            // The list starts at the other end from the entry.
            navigation.currentPage = data.page === Pages.Dashboard ? Pages.PersonalInbox : Pages.Dashboard
            tryVerify(function() { return inView(activeEntry()) })
            if (data.section >= 0)
                sidebar.setShopSection(data.section)
            navigation.currentPage = data.page
            tryVerify(function() { const e = activeEntry(); return !!e && e.page === data.page })
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            tryVerify(function() { return inView(activeEntry()) }, 3000, activeEntry().label)
            if (data.section >= 0)
                compare(activeEntry().shopSection, data.section)
        }

        // The window made smaller keeps the entry of its page in view.
        function test_currentEntryStaysInViewWhenTheWindowShrinks() {
            root.height = 1100
            navigation.currentPage = Pages.PersonalInbox
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            tryVerify(function() { return inView(activeEntry()) })
            root.height = 400
            tryVerify(function() { return inView(activeEntry()) }, 3000, activeEntry().label)
        }

        function test_expandedListWithoutSearch() {
            const visible = shown()
            compare(visible.filter(function(e) { return e.kind === "section" }).length, 5)
            compare(visible.filter(function(e) { return e.kind === "item" }).length, 16)
            compare(visible.filter(function(e) { return e.kind === "shopHeader" }).length, 1)
            compare(visible.length, 22)
            compare(entry(0).height, 32)
            compare(entry(1).height, 46)
            compare(entry(13).height, 38)
        }

        // Also in the 392 high sidebar that 1366x768 at a scale of 1.5 leaves beside the pages.
        function test_everyPageIsReachable_data() {
            return [ { tag: "tall", height: 1100 }, { tag: "low", height: 392 + Theme.spacingMd } ]
        }

        function test_everyPageIsReachable(data) {
            root.height = data.height
            let reached = {}
            for (const e of entries()) {
                if (e.kind === "section" || e.kind === "shopSubitem" || !e.visible)
                    continue
                navigation.currentPage = e.page === Pages.Dashboard ? Pages.Settings : Pages.Dashboard
                click(e)
                compare(navigation.currentPage, e.page, e.label)
                // The shop's header opens its menu, where the section shown is the current entry.
                const current = e.kind === "shopHeader" ? shopEntry(sidebar.shopCurrentSection) : e
                verify(current.active, e.label)
                reached[e.page] = true
            }
            for (let page = Pages.Settings; page <= Pages.PersonalInbox; ++page)
                verify(reached[page] === true, "page " + page)
        }

        // The sidebar's entry of a shop section. Its own function, so that no closure captures a
        // loop's variable: on Qt 6.4 such a block context can meet a garbage collection half made.
        function shopEntry(section) {
            return entries().filter(function(x) { return x.kind === "shopSubitem" && x.shopSection === section })[0]
        }

        function test_everyShopSectionIsReachable() {
            sidebar.shopMenuExpanded = true
            sidebar.shopAdminPageRef = fakeShopPage
            for (let section = 7; section >= 0; --section) {
                const e = shopEntry(section)
                verify(e.visible)
                navigation.currentPage = Pages.Dashboard
                click(e)
                compare(navigation.currentPage, Pages.Shop)
                compare(fakeShopPage.currentSection, section)
                compare(sidebar.pendingShopSection, section)
                verify(sidebar.shopMenuExpanded)
                verify(e.active)
                verify(findChild(e, "activeBar").visible)
            }
        }

        function test_shopHeader() {
            sidebar.shopAdminPageRef = fakeShopPage
            fakeShopPage.currentSection = 5
            const header = entry(12)
            compare(header.kind, "shopHeader")
            // From another page: the shop opens on orders with the block open.
            click(header)
            compare(navigation.currentPage, Pages.Shop)
            compare(fakeShopPage.currentSection, 0)
            verify(sidebar.shopMenuExpanded)
            // On the shop page: the block closes and opens, page and section stay.
            fakeShopPage.currentSection = 3
            click(header)
            verify(!sidebar.shopMenuExpanded)
            compare(fakeShopPage.currentSection, 3)
            compare(navigation.currentPage, Pages.Shop)
            // With its sections hidden, the header is the shop's entry; with them shown, the
            // section's entry is.
            verify(header.active)
            click(header)
            verify(sidebar.shopMenuExpanded)
            verify(!header.active)
            verify(shopEntry(3).active)
        }

        // One entry at a time is marked current: the shop's header only while the entry of the
        // section shown is not in the list (its menu closed, the narrow form, a search that
        // leaves it out).
        function test_oneCurrentEntryAtATime_data() {
            return [
                { tag: "another page", page: Pages.Members, section: 0, expanded: true, compact: false, search: "", current: "مدیریت اعضا" },
                { tag: "shop, sections shown", page: Pages.Shop, section: 4, expanded: true, compact: false, search: "", current: "دسته‌بندی‌ها" },
                { tag: "shop, sections hidden", page: Pages.Shop, section: 4, expanded: false, compact: false, search: "", current: "فروشگاه" },
                { tag: "shop, narrow form", page: Pages.Shop, section: 4, expanded: true, compact: true, search: "", current: "فروشگاه" },
                { tag: "shop, search finds the section", page: Pages.Shop, section: 2, expanded: false, compact: false, search: "فروشگاه", current: "تنظیمات فروشگاه" },
                { tag: "shop, search leaves the section out", page: Pages.Shop, section: 0, expanded: true, compact: false, search: "فروشگاه", current: "فروشگاه" },
            ]
        }

        function test_oneCurrentEntryAtATime(data) {
            sidebar.shopAdminPageRef = fakeShopPage
            fakeShopPage.currentSection = data.section
            navigation.currentPage = data.page
            sidebar.shopMenuExpanded = data.expanded
            sidebar.compact = data.compact
            search(data.search)
            const marked = shown().filter(function(e) { return e.active })
            compare(marked.map(function(e) { return e.label }), [data.current])
            compare(entries().filter(function(e) { return findChild(e, "activeBar").visible }).length, 1)
        }

        function test_sectionChosenBeforeThePageExists() {
            sidebar.shopMenuExpanded = true
            const products = entry(16)
            compare(products.shopSection, 3)
            click(products)
            compare(sidebar.pendingShopSection, 3)
            compare(sidebar.shopCurrentSection, 0)
            verify(entry(13).active)
            verify(!products.active)
            sidebar.shopAdminPageRef = fakeShopPage
            fakeShopPage.currentSection = 3
            verify(products.active)
            verify(!entry(13).active)
        }

        function test_search_data() {
            return [
                { tag: "api in capitals", text: "API", labels: ["ابزارهای API"] },
                { tag: "api in lower case with spaces", text: "  api ", labels: ["ابزارهای API"] },
                { tag: "chat id in capitals", text: "CHAT_ID", labels: ["شناسه chat_id"] },
                { tag: "shop word", text: "فروش", labels: ["فروشگاه", "تنظیمات فروشگاه", "داشبورد و گزارش فروش"] },
                { tag: "nothing matches", text: "zzz", labels: [] },
                // Typed with or without the non-joiner, a word finds the label either way.
                { tag: "typed without non-joiner", text: "پیامها", labels: ["پیام\u200cها"] },
                { tag: "typed with non-joiner", text: "پیام\u200cها", labels: ["پیام\u200cها"] },
                { tag: "part of a word with non-joiner", text: "سفارش\u200c", labels: ["سفارش\u200cها"] },
            ]
        }

        function test_search(data) {
            search(data.text)
            compare(labelsShown(), data.labels)
        }

        function test_spacesOnlyIsNoSearch() {
            search("   ")
            compare(sidebar.searchText, "")
            compare(shown().length, 22)
        }

        function test_compactMode() {
            search("api")
            mouseClick(findChild(sidebar, "collapseButton"))
            verify(sidebar.compact)
            tryCompare(sidebar, "width", 82)
            const visible = shown()
            compare(visible.length, 17)
            verify(visible.every(function(e) { return e.kind === "item" || e.kind === "shopHeader" }))
            verify(!findChild(sidebar, "sidebarSearch").visible)
            compare(findChild(sidebar, "collapseButton").Accessible.name, "باز کردن منوی کناری")
            mouseClick(findChild(sidebar, "collapseButton"))
            verify(!sidebar.compact)
            compare(sidebar.searchText, "api")
            compare(labelsShown(), ["ابزارهای API"])
        }

        function test_orderBadge_data() {
            return [
                { tag: "none", count: 0, visible: false, text: "" },
                { tag: "seven", count: 7, visible: true, text: "\u06F7" },
                { tag: "ninety-nine", count: 99, visible: true, text: "\u06F9\u06F9" },
                { tag: "hundred", count: 100, visible: true, text: "99+" },
            ]
        }

        function test_orderBadge(data) {
            sidebar.shopMenuExpanded = true
            sidebar.shopAdminPageRef = fakeShopPage
            fakeShopPage.attentionOrderCount = data.count
            const badge = findChild(entry(13), "orderBadge")
            compare(badge.visible, data.visible)
            if (data.visible)
                compare(findChild(entry(13), "orderBadgeText").text, data.text)
            compare(findChild(entry(14), "orderBadge").visible, false)
        }

        function test_badgeNeedsTheShopPage() {
            sidebar.shopMenuExpanded = true
            fakeShopPage.attentionOrderCount = 5
            compare(sidebar.shopAttentionOrderCount, 0)
            verify(!findChild(entry(13), "orderBadge").visible)
        }

        function test_footer() {
            compare(findChild(sidebar, "operatorName").text, "کاربر")
            sidebar.operatorName = "admin"
            compare(findChild(sidebar, "operatorName").text, "admin")
            compare(findChild(sidebar, "versionLabel").text, "نسخه \u06F1.\u06F0.\u06F4")
        }

        // A low sidebar gives its height to the list: several pages' entries show at once
        // under the search field, and the footer stays in sight below the list, at the
        // sidebar's foot, with the list at its top as it is just after signing in.
        function test_lowSidebarGivesTheListItsHeight() {
            root.height = 392 + Theme.spacingMd
            tryCompare(sidebar, "height", 392)
            const view = findChild(sidebar, "sidebarEntries")
            waitForItemPolished(findChild(sidebar, "entryColumn"))
            view.contentItem.contentY = 0
            const whole = shown().filter(function(e) { return e.kind !== "section" && inView(e) })
            verify(whole.length >= 3, "entries shown whole: " + whole.map(function(e) { return e.label }).join(", "))
            const footer = findChild(sidebar, "sidebarFooter")
            function footerAtTheFoot() {
                const top = footer.mapToItem(sidebar, 0, 0).y
                const bottom = top + footer.height
                return top >= view.mapToItem(sidebar, 0, view.height).y - 0.5
                        && bottom <= sidebar.height + 0.5 && bottom >= sidebar.height - 16
            }
            verify(footerAtTheFoot(), "the footer at " + footer.mapToItem(sidebar, 0, 0).y + " in " + sidebar.height)
            mouseClick(findChild(sidebar, "themeSwitch"))
            tryCompare(Theme, "darkMode", true)
            // Neither scrolling the list nor a search that finds a few entries moves it.
            view.contentItem.contentY = view.contentItem.contentHeight - view.contentItem.height
            verify(footerAtTheFoot(), "the footer after scrolling at " + footer.mapToItem(sidebar, 0, 0).y)
            search("api")
            tryVerify(footerAtTheFoot, 3000, "the footer at the sidebar's foot after a search")
        }

        function test_themeSwitch() {
            const button = findChild(sidebar, "themeSwitch")
            compare(button.Accessible.name, "فعال‌کردن تم تیره")
            compare(button.iconName, "action_moon")
            mouseClick(button)
            tryCompare(Theme, "darkMode", true)
            compare(button.Accessible.name, "فعال‌کردن تم روشن")
            compare(button.iconName, "action_sun")
        }

        // An entry lights up while the pointer is over it and goes dark once it has left: also
        // after a press that came without a move before it (a click the moment a popup closed,
        // a touch), after the pointer crossed a modal popup, and when it left while a modal
        // popup stood over the window and rests where it went once the popup has gone.
        function test_hoverEndsWhenThePointerLeaves_data() {
            return [ { tag: "moved onto it, then away", press: false, popup: false, restsAfterPopup: false },
                     { tag: "pressed where it rests, then away", press: true, popup: false, restsAfterPopup: false },
                     { tag: "away across a modal popup", press: false, popup: true, restsAfterPopup: false },
                     { tag: "away under a modal popup, resting after it", press: false, popup: true, restsAfterPopup: true } ]
        }

        function test_hoverEndsWhenThePointerLeaves(data) {
            const e = entry(3)
            const body = findChild(e, "entryBody")
            reveal(e)
            mouseMove(root, 900, 1090)
            tryCompare(e, "hovered", false)
            if (data.press) {
                const spy = createTemporaryObject(activatedSpy, testCase, { target: e })
                mousePress(findChild(e, "entryPointer"))
                mouseRelease(findChild(e, "entryPointer"))
                compare(spy.count, 1)
            } else {
                mouseMove(findChild(e, "entryPointer"))
                tryCompare(e, "hovered", true)
            }
            if (data.popup) {
                modal.open()
                tryCompare(modal, "opened", true)
                mouseMove(root, 500, 500)
                mouseMove(root, 510, 520)
                if (data.restsAfterPopup) {
                    mouseMove(root, 900, 1090)
                    mouseMove(root, 905, 1095)
                }
                modal.close()
                tryCompare(modal, "visible", false)
            }
            if (!data.restsAfterPopup) {
                mouseMove(root, 900, 1090)
                mouseMove(root, 905, 1095)
            }
            tryCompare(e, "hovered", false)
            tryVerify(function() { return Qt.colorEqual(body.color, "transparent") }, 2000, String(body.color))
            navigation.currentPage = Pages.Dashboard
        }

        function test_entryColours() {
            const active = entry(1)
            verify(active.active)
            const icon = findChild(active, "entryIcon")
            verify(Qt.colorEqual(icon.iconColor, "white"))
            verify(icon.whiteIcon)
            const other = entry(3)
            verify(!other.active)
            verify(Qt.colorEqual(findChild(other, "entryIcon").iconColor, "#D6E2F2"))
            verify(findChild(other, "entryIcon").whiteIcon)
            setMode(true)
            verify(!findChild(other, "entryIcon").whiteIcon)
            verify(Qt.colorEqual(findChild(other, "entryIcon").iconColor, Theme.textSecondary))
        }
    }
}
