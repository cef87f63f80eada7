import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "utils/PersianDigits.js" as PersianDigits
import "utils/PersianText.js" as PersianText

// The navigation column of the main window. It navigates only by writing the window's current
// page; the shop entries also pick the shop page's section first.
Rectangle {
    id: sidebar

    // The window's navigation: the sidebar shows its page and writes it.
    required property PageNavigation navigation
    property ShopPageState shopAdminPageRef
    // The search in effect: the field's text, trimmed, in lower case and without non-joiners.
    property string searchText: ""
    readonly property int shopAttentionOrderCount: shopAdminPageRef ? (Number(shopAdminPageRef.attentionOrderCount) || 0) : 0
    readonly property int shopCurrentSection: shopAdminPageRef ? (Number(shopAdminPageRef.currentSection) || 0) : 0

    // The narrow form (icons only) and the open shop menu; the window remembers the first.
    property bool compact: false
    property bool shopMenuExpanded: false
    // The shop section asked for last, which the shop page opens on when it is first made.
    property int pendingShopSection: 0
    property string appVersion: ""
    property string operatorName: ""
    // A low sidebar (a small screen, a large scale) gives its height to the list: tighter
    // margins and the brand without its line below the name. The footer stays below the list.
    readonly property bool low: height < 600
    readonly property int currentPage: navigation.currentPage
    // The shop's sections stay listed while its page shows, however it was reached.
    onCurrentPageChanged: {
        if (currentPage === Pages.Shop)
            shopMenuExpanded = true
        Qt.callLater(revealCurrentEntry) // qmllint disable type
    }
    readonly property color _controlColor: Theme.sidebarControl

    // The section is set before the page index changes, and remembered while the shop page does
    // not exist yet.
    function setShopSection(section) {
        const value = Number(section)
        pendingShopSection = value
        if (shopAdminPageRef)
            shopAdminPageRef.currentSection = value
    }

    // Scrolls the list just far enough that the entry of the page shown stands whole in it
    // (a shop section rather than the shop's header): a page reached by a shortcut, a link or
    // at start-up, or a window made smaller, never leaves it out of view.
    function revealCurrentEntry() {
        let target = null
        for (let i = 0; i < entryRepeater.count; ++i) {
            const item = entryRepeater.itemAt(i)
            if (item && item.visible && item.active)
                target = item
        }
        const flick = entryView.contentItem
        if (!target || !flick || entryView.height <= 0)
            return
        const top = target.y
        const bottom = top + target.height
        const shown = flick.height
        let y = flick.contentY
        if (top < y)
            y = top
        else if (bottom > y + shown)
            y = bottom - shown
        y = Math.max(0, Math.min(y, flick.contentHeight - shown))
        if (Math.abs(y - flick.contentY) > 0.5)
            flick.contentY = y
    }

    onShopCurrentSectionChanged: {
        // A section the shop page chose itself (a link on one of its sections) is the one a
        // restart comes back to, as one chosen here.
        if (shopAdminPageRef)
            pendingShopSection = shopCurrentSection
        Qt.callLater(revealCurrentEntry) // qmllint disable type
    }
    onShopMenuExpandedChanged: Qt.callLater(revealCurrentEntry) // qmllint disable type
    // What a search finds is shown from its first entry: a list scrolled down before would
    // otherwise keep its place above the few entries left.
    onSearchTextChanged: {
        if (entryView.contentItem)
            entryView.contentItem.contentY = 0
    }
    onCompactChanged: Qt.callLater(revealCurrentEntry) // qmllint disable type

    // Whether an entry is in the list: the narrow form lists the pages alone, a search the
    // entries whose label holds it, and the shop's sections show while its menu is open.
    function entryShown(kind, label) {
        if (compact)
            return kind === "item" || kind === "shopHeader"
        if (kind === "section")
            return searchText === ""
        if (searchText !== "")
            return PersianText.foldForSearch(label).indexOf(searchText) >= 0
        return kind !== "shopSubitem" || shopMenuExpanded
    }

    function shopSectionLabel(section) {
        for (let i = 0; i < sidebarModel.count; ++i) {
            const row = sidebarModel.get(i)
            if (row.kind === "shopSubitem" && row.shopSection === section)
                return row.label
        }
        return ""
    }

    // The shop section shown has its entry in the list, which is then the current entry rather
    // than the shop's header.
    readonly property bool shopSectionShown: entryShown("shopSubitem", shopSectionLabel(shopCurrentSection))

    function _navigate(page) {
        navigation.currentPage = page
    }

    function activate(kind, page, section) {
        if (kind === "item") {
            _navigate(page)
        } else if (kind === "shopHeader") {
            if (currentPage === Pages.Shop) {
                shopMenuExpanded = !shopMenuExpanded
            } else {
                shopMenuExpanded = true
                setShopSection(0)
            }
            _navigate(Pages.Shop)
        } else if (kind === "shopSubitem") {
            shopMenuExpanded = true
            setShopSection(section)
            _navigate(Pages.Shop)
        }
    }

    anchors.top: parent ? parent.top : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottomMargin: Theme.spacingMd
    width: compact ? 82 : 248
    color: Theme.sidebarBg
    Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    ListModel {
        id: sidebarModel
        objectName: "sidebarModel"
        ListElement { kind: "section"; page: -1; shopSection: -1; icon: ""; label: "نمای کلی"; fb: "" }
        ListElement { kind: "item"; page: Pages.Dashboard; shopSection: -1; icon: "dashboard_management"; label: "داشبورد"; fb: "" }
        ListElement { kind: "section"; page: -1; shopSection: -1; icon: ""; label: "مدیریت گروه"; fb: "" }
        ListElement { kind: "item"; page: Pages.Members; shopSection: -1; icon: "tab_members"; label: "مدیریت اعضا"; fb: "" }
        ListElement { kind: "item"; page: Pages.Messages; shopSection: -1; icon: "tab_messages"; label: "پیام‌ها"; fb: "" }
        ListElement { kind: "item"; page: Pages.Admin; shopSection: -1; icon: "tab_admin"; label: "مدیر و قوانین"; fb: "" }
        ListElement { kind: "item"; page: Pages.Warnings; shopSection: -1; icon: "tab_warnings"; label: "اخطارها و محدودیت‌ها"; fb: "" }
        ListElement { kind: "section"; page: -1; shopSection: -1; icon: ""; label: "ابزارهای ربات"; fb: "" }
        ListElement { kind: "item"; page: Pages.BotEngine; shopSection: -1; icon: "tab_botengine"; label: "هسته ربات"; fb: "" }
        ListElement { kind: "item"; page: Pages.Advanced; shopSection: -1; icon: "tab_advanced"; label: "قابلیت‌های پیشرفته"; fb: "" }
        ListElement { kind: "item"; page: Pages.BotInfo; shopSection: -1; icon: "tab_chatid"; label: "شناسه chat_id"; fb: "#" }
        ListElement { kind: "item"; page: Pages.ChatInfo; shopSection: -1; icon: "tab_chatinfo"; label: "اطلاعات چت"; fb: "ⓘ" }
        ListElement { kind: "shopHeader"; page: Pages.Shop; shopSection: -1; icon: "shop_store"; label: "فروشگاه"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 0; icon: "shop_orders"; label: "سفارش‌ها"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 1; icon: "shop_payments"; label: "پرداخت‌ها و رسیدها"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 2; icon: "tab_settings"; label: "تنظیمات فروشگاه"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 3; icon: "shop_products"; label: "محصولات"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 4; icon: "shop_categories"; label: "دسته‌بندی‌ها"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 5; icon: "emoji_chart"; label: "داشبورد و گزارش فروش"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 6; icon: "shop_products"; label: "مدیریت موجودی"; fb: "" }
        ListElement { kind: "shopSubitem"; page: Pages.Shop; shopSection: 7; icon: "tab_settings"; label: "مالی، ارسال و بازپرداخت"; fb: "" }
        ListElement { kind: "section"; page: -1; shopSection: -1; icon: ""; label: "ابزارها و سیستم"; fb: "" }
        ListElement { kind: "item"; page: Pages.FileManager; shopSection: -1; icon: "tab_file"; label: "مدیریت فایل"; fb: "" }
        ListElement { kind: "item"; page: Pages.Backup; shopSection: -1; icon: "tab_backup"; label: "پشتیبان‌گیری"; fb: "" }
        ListElement { kind: "item"; page: Pages.ApiTools; shopSection: -1; icon: "tab_apitools"; label: "ابزارهای API"; fb: "{}" }
        ListElement { kind: "item"; page: Pages.Settings; shopSection: -1; icon: "tab_settings"; label: "تنظیمات"; fb: "" }
        ListElement { kind: "section"; page: -1; shopSection: -1; icon: ""; label: "ارتباط با مخاطبان"; fb: "" }
        ListElement { kind: "item"; page: Pages.Campaigns; shopSection: -1; icon: "action_campaign"; label: "مرکز کمپین‌ها"; fb: "" }
        ListElement { kind: "item"; page: Pages.Accounts; shopSection: -1; icon: "account_connections"; label: "مدیریت اتصال‌ها"; fb: "" }
        ListElement { kind: "item"; page: Pages.PersonalInbox; shopSection: -1; icon: "emoji_mail"; label: "صندوق ورودی شخصی"; fb: "" }
    }

    // Mirrored, so that the start side is the right edge: a text aligned to the left and an
    // anchor on the left stand on the right, beside their icon.
    ColumnLayout {
        id: sidebarColumn
        anchors.fill: parent
        anchors.margins: sidebar.compact || sidebar.low ? 8 : 14
        spacing: sidebar.low ? 6 : 10
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        RowLayout {
            objectName: "sidebarHeader"
            Layout.fillWidth: true
            Layout.bottomMargin: sidebar.low ? 0 : 12
            spacing: sidebar.compact ? 4 : 10

            Rectangle {
                objectName: "brandTile"
                Layout.preferredWidth: sidebar.compact || sidebar.low ? 36 : 44
                Layout.preferredHeight: sidebar.compact || sidebar.low ? 36 : 44
                radius: 14
                color: Theme.sidebarBrandTile

                AppIcon {
                    anchors.centerIn: parent
                    iconName: "app_brand"
                    iconSize: 34
                    preserveColors: true
                    iconColor: Theme.textOnPrimary
                    fallbackColor: Theme.textOnPrimary
                    fallbackText: ""
                }
            }

            ColumnLayout {
                visible: !sidebar.compact
                Layout.fillWidth: true
                spacing: 1

                Label {
                    objectName: "appTitle"
                    Layout.fillWidth: true
                    text: "Velmora"
                    font.pixelSize: 16
                    font.bold: true
                    font.family: Theme.fontFamily
                    color: Theme.sidebarTitle
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    objectName: "appSubtitle"
                    visible: !sidebar.low
                    Layout.fillWidth: true
                    text: "مدیریت یکپارچه روبیکا"
                    font.pixelSize: 10
                    font.family: Theme.fontFamily
                    color: Theme.sidebarTextSecondary
                    horizontalAlignment: Text.AlignLeft
                }
            }

            Item {
                visible: sidebar.compact
                Layout.fillWidth: true
            }

            SidebarToolButton {
                objectName: "collapseButton"
                Layout.preferredWidth: sidebar.compact ? 26 : 30
                Layout.preferredHeight: 34
                name: sidebar.compact ? "باز کردن منوی کناری" : "جمع‌کردن منوی کناری"
                iconName: sidebar.compact ? "action_chevron_left" : "action_chevron_right"
                glyph: sidebar.compact ? "\u2039" : "\u203A"
                glyphSize: 18
                onClicked: sidebar.compact = !sidebar.compact
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.sidebarBorder
        }

        AppTextField {
            id: searchField
            objectName: "sidebarSearch"
            visible: !sidebar.compact
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            placeholderText: "جستجوی بخش‌ها"
            Accessible.name: "جستجوی بخش‌های برنامه"
            onTextChanged: sidebar.searchText = PersianText.foldForSearch(text.trim())
        }

        ScrollView {
            id: entryView
            objectName: "sidebarEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            // The bar lies over the content's end side; the entries keep clear of it while the
            // list is longer than the view.
            readonly property real scrollBarSpace: ScrollBar.vertical.size < 1 ? ScrollBar.vertical.width : 0
            leftPadding: mirrored ? scrollBarSpace : 0
            rightPadding: mirrored ? 0 : scrollBarSpace
            onHeightChanged: Qt.callLater(sidebar.revealCurrentEntry) // qmllint disable type

            Column {
                id: entryColumn
                objectName: "entryColumn"
                width: entryView.availableWidth
                spacing: 4
                // The entries stand in their places only once the column has laid them out.
                onPositioningComplete: sidebar.revealCurrentEntry()

                Repeater {
                    id: entryRepeater
                    model: sidebarModel
                    delegate: SidebarEntry {
                        width: entryView.availableWidth
                        compact: sidebar.compact
                        shown: sidebar.entryShown(kind, label)
                        shopSectionShown: sidebar.shopSectionShown
                        currentPage: sidebar.currentPage
                        shopCurrentSection: sidebar.shopCurrentSection
                        shopAttentionOrderCount: sidebar.shopAttentionOrderCount
                        onActivated: (entryKind, entryPage, entrySection) => sidebar.activate(entryKind, entryPage, entrySection)
                    }
                }
            }
        }

        // The operator, the version and the theme switch, always in sight below the list.
        ColumnLayout {
            id: footerBlock
            Layout.fillWidth: true
            spacing: sidebar.low ? 6 : 10

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.sidebarBorder
            }

            RowLayout {
                objectName: "sidebarFooter"
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                spacing: sidebar.compact ? 4 : 8

                Rectangle {
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    radius: 15
                    color: Theme.sidebarAvatar

                    Text {
                        anchors.centerIn: parent
                        text: "VL"
                        font.pixelSize: 10
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: Theme.sidebarTitle
                    }
                }

                ColumnLayout {
                    visible: !sidebar.compact
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        objectName: "operatorName"
                        Layout.fillWidth: true
                        text: sidebar.operatorName !== "" ? sidebar.operatorName : "کاربر"
                        color: Theme.sidebarTitle
                        font.pixelSize: 11
                        font.bold: true
                        font.family: Theme.fontFamily
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "versionLabel"
                        Layout.fillWidth: true
                        text: "نسخه " + PersianDigits.toPersianDigits(sidebar.appVersion)
                        color: Theme.sidebarVersionText
                        font.pixelSize: 9
                        font.family: Theme.fontFamily
                        horizontalAlignment: Text.AlignLeft
                    }
                }

                Item {
                    visible: sidebar.compact
                    Layout.fillWidth: true
                }

                SidebarToolButton {
                    objectName: "themeSwitch"
                    Layout.preferredWidth: sidebar.compact ? 28 : 32
                    Layout.preferredHeight: 32
                    name: Theme.darkMode ? "فعال‌کردن تم روشن" : "فعال‌کردن تم تیره"
                    iconName: Theme.darkMode ? "action_sun" : "action_moon"
                    glyph: Theme.darkMode ? "\u2600" : "\u25D0"
                    glyphSize: 17
                    onClicked: Theme.toggleDarkMode()
                }
            }
        }
    }

    component SidebarToolButton: ToolButton {
        id: tool
        property string name
        property string iconName
        property string glyph
        property int glyphSize: 18

        text: glyph
        padding: 0
        leftInset: 0
        rightInset: 0
        topInset: 0
        bottomInset: 0
        hoverEnabled: true
        Accessible.name: name
        ToolTip.visible: hovered
        ToolTip.text: name

        background: Rectangle {
            radius: Theme.radiusSm
            color: tool.hovered ? Theme.sidebarHover : "transparent"
        }

        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                iconName: tool.iconName
                fallbackText: tool.glyph
                iconSize: tool.glyphSize
                iconColor: sidebar._controlColor
                fallbackColor: sidebar._controlColor
            }
        }
    }
}
