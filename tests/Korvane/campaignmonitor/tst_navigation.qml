import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The workspace navigation and the active-campaign context bar with the part of the page they use.
TestCase {
    id: tc
    name: "Navigation"
    when: windowShown

    Window {
        id: stage
        visible: true
        width: 1400
        height: 900
    }

    PageStandIn {
        id: page
    }

    Component {
        id: navigationComponent
        CampaignNavigation {
            width: 1300
        }
    }
    Component {
        id: barComponent
        CampaignContextBar {
            width: 1300
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function init() {
        page.activeSection = "overview"
        page.selectedCampaign = 0
        page.campaignRows = []
    }

    function makeNavigation(properties) {
        const navigation = createTemporaryObject(navigationComponent, stage.contentItem, properties || {})
        verify(navigation !== null)
        return navigation
    }

    function makeBar(properties) {
        const bar = createTemporaryObject(barComponent, stage.contentItem, properties || {})
        verify(bar !== null)
        return bar
    }

    function test_tiles_data() {
        return [
            { tag: "dashboard", key: "dashboard", section: "overview" },
            { tag: "campaign", key: "campaign", section: "campaignHome" },
            { tag: "calendar", key: "calendar", section: "calendar" },
            { tag: "audience", key: "audience", section: "audienceHome" },
            { tag: "insights", key: "insights", section: "analytics" },
            { tag: "monitoring", key: "monitoring", section: "queue" },
            { tag: "safety", key: "safety", section: "safety" }
        ]
    }

    // A tile asks for its workspace's home section, also from another section of the same one.
    function test_tiles(data) {
        const navigation = makeNavigation({ workspace: "audience", activeSection: "list", controller: page })
        const spy = createTemporaryObject(spyComponent, tc, { target: navigation, signalName: "navigate" })
        verify(Frames.rendered(navigation, 1))
        mouseClick(findChild(navigation, "workspaceTile_" + data.key))
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], data.section)
        compare(navigation.workspace, "audience")
    }

    function test_submenu_data() {
        return [
            { tag: "dashboard", workspace: "dashboard", sections: [], panel: false, create: true },
            { tag: "calendar", workspace: "calendar", sections: [], panel: true, create: false },
            { tag: "campaign", workspace: "campaign", sections: ["campaignHome", "campaigns", "create", "templates"], panel: true, create: false },
            { tag: "audience", workspace: "audience", sections: ["audienceHome", "audience", "list", "connections", "contacts"], panel: true, create: false },
            { tag: "insights", workspace: "insights", sections: ["analytics", "optimization", "comparison", "routing", "reports"], panel: true, create: false },
            { tag: "monitoring", workspace: "monitoring", sections: ["queue", "live", "execution", "issues"], panel: true, create: false },
            { tag: "safety", workspace: "safety", sections: ["safety", "audit"], panel: true, create: false },
            { tag: "unknown", workspace: "elsewhere", sections: [], panel: true, create: false }
        ]
    }

    function test_submenu(data) {
        const navigation = makeNavigation({ workspace: data.workspace })
        compare(navigation.submenu().map(function (row) { return row[0] }), data.sections)
        compare(findChild(navigation, "submenuPanel").visible, data.panel)
        compare(findChild(navigation, "headerCreateButton").visible, data.create)
        if (data.sections.length > 0) {
            const spy = createTemporaryObject(spyComponent, tc, { target: navigation, signalName: "navigate" })
            verify(Frames.rendered(navigation, 1))
            const last = data.sections[data.sections.length - 1]
            mouseClick(findChild(navigation, "sectionButton_" + last))
            compare(spy.signalArguments[0][0], last)
        } else if (data.panel) {
            verify(!findChild(navigation, "submenuGrid").visible)
        }
    }

    function test_headerCreate() {
        const navigation = makeNavigation()
        const spy = createTemporaryObject(spyComponent, tc, { target: navigation, signalName: "navigate" })
        compare(findChild(navigation, "sectionTitle").text, "نمای کلی")
        navigation.controller = page
        compare(findChild(navigation, "sectionTitle").text, "مرکز کنترل کمپین")
        verify(Frames.rendered(navigation, 1))
        mouseClick(findChild(navigation, "headerCreateButton"))
        // A new campaign, as against the create tab, which goes back to the draft in progress.
        compare(spy.signalArguments[0][0], "createNew")
    }

    function test_highlight() {
        const navigation = makeNavigation({ workspace: "audience", activeSection: "list" })
        const current = findChild(navigation, "sectionButton_list")
        const other = findChild(navigation, "sectionButton_contacts")
        verify(current.current)
        verify(!other.current)
        verify(Qt.colorEqual(current.border.color, "#8B6CFF"))
        verify(Qt.colorEqual(other.color, Theme.card))
        const tile = findChild(navigation, "workspaceTile_audience")
        verify(tile.current)
        verify(Qt.colorEqual(tile.border.color, "#8B6CFF"))
        verify(!findChild(navigation, "workspaceTile_campaign").current)
    }

    function test_columns_data() {
        return [
            { tag: "seven tiles", grid: 1180, columns: 7 },
            { tag: "four tiles", grid: 1179, columns: 4 },
            { tag: "four at the step", grid: 860, columns: 4 },
            { tag: "two tiles", grid: 859, columns: 2 }
        ]
    }

    function test_columns(data) {
        const navigation = makeNavigation({ width: data.grid + 2 * Theme.spacingSm })
        const grid = findChild(navigation, "workspaceGrid")
        tryCompare(grid, "width", data.grid)
        compare(grid.columns, data.columns)
    }

    function test_submenuColumns_data() {
        return [
            { tag: "three", grid: 1120, columns: 3 },
            { tag: "two", grid: 1119, columns: 2 },
            { tag: "one", grid: 699, columns: 1 }
        ]
    }

    function test_submenuColumns(data) {
        const navigation = makeNavigation({ workspace: "insights", width: data.grid + 2 * Theme.spacingSm + 16 })
        const grid = findChild(navigation, "submenuGrid")
        tryVerify(function () { return grid.width >= data.grid - 1 })
        compare(Math.round(grid.width), data.grid)
        compare(grid.columns, data.columns)
    }

    readonly property var rows: [{ id: 9, title: "Newest", status: "running" }, { id: 5, title: "Middle", status: "draft" },
                                 { id: 2, title: "Oldest", status: "completed" }]

    // The selector follows the bound id after control returns to the event loop, and never asks
    // the page for a change itself.
    function test_barFollowsTheSelection() {
        page.campaignRows = rows
        page.selectedCampaign = 5
        const bar = makeBar({ controller: page, campaigns: rows, selectedCampaignId: 5 })
        const spy = createTemporaryObject(spyComponent, tc, { target: bar, signalName: "campaignChanged" })
        tryCompare(bar, "selectedIndex", 1)
        const newer = [{ id: 12, title: "Fresh", status: "draft" }].concat(rows)
        bar.campaigns = newer
        bar.selectedCampaignId = 5
        tryCompare(bar, "selectedIndex", 2)
        page.selectedCampaign = 77
        bar.selectedCampaignId = 77
        tryCompare(bar, "selectedIndex", -1)
        compare(spy.count, 0)

        // No row for the id: the id still counts as a selection.
        verify(findChild(bar, "previewButton").enabled)
        compare(findChild(bar, "manageButton").text, "مدیریت کمپین")
        verify(findChild(bar, "workflowGrid").visible)
        verify(!findChild(bar, "contextHint").visible)
        verify(!findChild(bar, "contextStatusChip").visible)
    }

    function test_barPick() {
        page.campaignRows = rows
        const bar = makeBar({ controller: page, campaigns: rows, selectedCampaignId: 9 })
        const spy = createTemporaryObject(spyComponent, tc, { target: bar, signalName: "campaignChanged" })
        const selector = findChild(bar, "campaignSelector")
        tryCompare(bar, "selectedIndex", 0)
        selector.activated(2)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 2)
        const manage = createTemporaryObject(spyComponent, tc, { target: bar, signalName: "manageCampaign" })
        const preview = createTemporaryObject(spyComponent, tc, { target: bar, signalName: "previewCampaign" })
        verify(Frames.rendered(bar, 1))
        mouseClick(findChild(bar, "manageButton"))
        mouseClick(findChild(bar, "previewButton"))
        compare(manage.count, 1)
        compare(preview.count, 1)
    }

    function test_barStages_data() {
        return [
            { tag: "draft", status: "draft", lit: [true, false, false], label: "پیش‌نویس" },
            { tag: "approved", status: "approved", lit: [true, true, false], label: "تأییدشده" },
            { tag: "scheduled", status: "scheduled", lit: [true, true, false], label: "زمان‌بندی‌شده" },
            { tag: "running", status: "running", lit: [true, true, true], label: "در حال ارسال" },
            { tag: "paused", status: "paused", lit: [true, true, true], label: "متوقف موقت" },
            { tag: "stopped", status: "stopped", lit: [true, true, true], label: "متوقف" },
            { tag: "completed", status: "completed", lit: [true, true, true], label: "تکمیل‌شده" },
            { tag: "failures", status: "completed_with_failures", lit: [true, true, true], label: "تکمیل‌شده با خطا" }
        ]
    }

    function test_barStages(data) {
        const one = [{ id: 4, title: "One", status: data.status }]
        page.campaignRows = one
        page.selectedCampaign = 4
        const bar = makeBar({ controller: page, campaigns: one, selectedCampaignId: 4 })
        for (let i = 0; i < 3; ++i)
            compare(findChild(bar, "stageTile" + i).lit, data.lit[i], "stage " + i)
        const chip = findChild(bar, "contextStatusChip")
        verify(chip.visible)
        compare(findChild(bar, "contextStatusLabel").text, data.label)
        verify(Qt.colorEqual(chip.border.color, page.campaignStatusColor(data.status)))
    }

    function test_barWithoutCampaigns_data() {
        return [
            { tag: "no campaign", rows: [], section: "list",
              hint: "هنوز کمپینی ثبت نشده است؛ برای شروع، «ساخت کمپین جدید» را انتخاب کنید.", visible: false },
            { tag: "creating", rows: [], section: "create",
              hint: "در حال ایجاد کمپین جدید هستید؛ پس از ذخیره پیش‌نویس، می‌توانید آن را از فهرست کمپین‌ها مدیریت کنید.", visible: true },
            { tag: "campaigns but none chosen", rows: [{ id: 3, title: "Three", status: "draft" }], section: "list",
              hint: "برای مدیریت یک کمپین، آن را از فهرست بالا انتخاب کنید؛ یا کمپین جدید بسازید.", visible: true }
        ]
    }

    function test_barWithoutCampaigns(data) {
        page.activeSection = data.section
        page.campaignRows = data.rows
        const bar = makeBar({ controller: page, campaigns: data.rows, selectedCampaignId: 0 })
        tryCompare(bar, "selectedIndex", -1)
        compare(bar.visible, data.visible)
        compare(findChild(bar, "contextHint").text, data.hint)
        compare(findChild(bar, "campaignSelector").enabled, data.rows.length > 0)
        verify(!findChild(bar, "previewButton").enabled)
        compare(findChild(bar, "manageButton").text, "ساخت کمپین جدید")
        verify(!findChild(bar, "workflowGrid").visible)
        verify(!findChild(bar, "contextStatusChip").visible)
    }
}
