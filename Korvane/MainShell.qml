import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "utils/BackgroundBuild.js" as BackgroundBuild
import "pages/campaign/CampaignSections.js" as CampaignSections

// What the window holds beneath the login overlay once the operator has signed in: the sidebar,
// the page stack (each page built on its first visit and kept) and the damaged-file banner. The
// window makes it at sign-in and hands it its typed parts.
Item {
    id: shell

    // The window's navigation: its current page is the page shown.
    required property PageNavigation navigation
    required property string appVersion
    required property BotToolCalls calls
    required property BotStarter starter
    required property EngineLog log
    required property DashboardData dashboard
    required property BackupActions backup
    required property GroupAdmin admin
    required property MemberLoaders members
    required property ConfirmDialog confirm
    required property PageDialogs settingsPageDialogs
    required property PageDialogs filePageDialogs
    // The group administration and members pages' dialog sets, made when their page is first
    // shown. The shell holds their loaders: naming the sets' types would load them at sign-in.
    required property PageDialogs adminPageDialogs
    required property PageDialogs memberPageDialogs

    // The window's sidebar values, kept in step with the sidebar both ways.
    property bool compactSidebar: false
    property bool shopMenuExpanded: false
    property int pendingShopSection: 0
    Binding { target: sideBar; property: "compact"; value: shell.compactSidebar }
    Binding { target: sideBar; property: "shopMenuExpanded"; value: shell.shopMenuExpanded }
    Binding { target: sideBar; property: "pendingShopSection"; value: shell.pendingShopSection }

    // The shop, campaign, accounts and inbox pages take long to build: an overlay says so meanwhile.
    readonly property alias heavyPageLoading: heavyPageOverlay.loading
    readonly property alias heavyPageLoadingMessage: heavyPageOverlay.message

    // The campaign editor holds text or choices that no saved campaign has yet (false while the
    // campaign page has not been made).
    function campaignTextUnsaved() {
        const page = campaignLoader.item
        return !!page && page.campaignEditorHasUnsavedChanges() // qmllint disable type
    }

    // A start restored on the dashboard shows it first, without a change of page: its figures
    // are loaded as at a visit.
    Component.onCompleted: {
        if (pageStack.currentIndex === Pages.Dashboard)
            shell.dashboard.queueDashboardLoad(false)
    }

    Connections {
        target: pageStack
        function onCurrentIndexChanged() {
            if (pageStack.currentIndex === Pages.Dashboard)
                shell.dashboard.queueDashboardLoad(false)
            // A field of the page left keeps the keyboard while hidden, and would take what is
            // typed on the page shown: the keyboard goes to the page stack until a control is chosen.
            const focused = shell.Window.activeFocusItem
            if (focused && !focused.visible)
                pageStack.forceActiveFocus()
        }
    }

    MainSidebar {
        id: sideBar
        objectName: "sideBar"
        appVersion: shell.appVersion
        operatorName: Auth && Auth.username ? String(Auth.username) : ""
        navigation: shell.navigation
        shopAdminPageRef: shopAdminLoader.item as ShopPageState
        onCompactChanged: shell.compactSidebar = compact
        onShopMenuExpandedChanged: shell.shopMenuExpanded = shopMenuExpanded
        onPendingShopSectionChanged: shell.pendingShopSection = pendingShopSection
    }

    Item {
        id: contentHost
        objectName: "contentHost"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingMd
        anchors.left: parent.left
        anchors.right: sideBar.left
        clip: true

        StackLayout {
            id: pageStack
            objectName: "pageStack"
            anchors.fill: parent
            anchors.topMargin: dbIntegrityBanner.visible ? 58 : 0
            // One page per value of Pages, in their order.
            currentIndex: shell.navigation.currentPage
            clip: true
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            LazyPage {
                page: Pages.Settings
                asynchronous: false
                sourceComponent: Component {
                    SettingsPage {
                        starter: shell.starter
                        confirmDialog: shell.confirm
                        dialogs: shell.settingsPageDialogs
                        appVersion: shell.appVersion
                    }
                }
            }
            LazyPage {
                id: dashboardLoader
                objectName: "dashboardLoader"
                page: Pages.Dashboard
                document: "pages/DashboardPage.qml"
                pageProperties: ({ dashboard: shell.dashboard })
                Connections {
                    target: dashboardLoader.item
                    ignoreUnknownSignals: true
                    function onNavigateRequested(page) { shell.navigation.currentPage = page }
                }
            }
            LazyPage {
                page: Pages.BotInfo
                asynchronous: false
                document: "pages/BotInfoPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                page: Pages.ChatInfo
                asynchronous: false
                document: "pages/ChatInfoPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                id: adminLoader
                page: Pages.Admin
                asynchronous: false
                document: "pages/AdminPage.qml"
                pageProperties: ({ admin: shell.admin, dialogs: shell.adminPageDialogs.item, confirm: shell.confirm })
                // The page's dialogs are made from their file when the page is first shown.
                Binding { target: adminLoader.item; property: "dialogs"; value: shell.adminPageDialogs.item }
            }
            LazyPage {
                page: Pages.Advanced
                asynchronous: false
                document: "pages/AdvancedPage.qml"
                pageProperties: ({ confirm: shell.confirm })
            }
            LazyPage {
                id: membersLoader
                page: Pages.Members
                asynchronous: false
                document: "pages/MembersPage.qml"
                pageProperties: ({ members: shell.members, dialogs: shell.memberPageDialogs.item, confirm: shell.confirm })
                Binding { target: membersLoader.item; property: "dialogs"; value: shell.memberPageDialogs.item }
            }
            LazyPage {
                page: Pages.Messages
                asynchronous: false
                document: "pages/MessagesPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                page: Pages.BotEngine
                asynchronous: false
                document: "pages/BotEnginePage.qml"
                pageProperties: ({ starter: shell.starter, calls: shell.calls, log: shell.log })
            }
            LazyPage {
                page: Pages.Warnings
                asynchronous: false
                document: "pages/WarningsPage.qml"
            }
            LazyPage {
                page: Pages.FileManager
                asynchronous: false
                document: "pages/FileManagerPage.qml"
                pageProperties: ({ calls: shell.calls, dialogs: shell.filePageDialogs })
            }
            LazyPage {
                page: Pages.Backup
                asynchronous: false
                document: "pages/BackupPage.qml"
                pageProperties: ({ actions: shell.backup, dialogs: shell.filePageDialogs })
            }
            LazyPage {
                page: Pages.ApiTools
                asynchronous: false
                document: "pages/ApiToolsPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                id: shopAdminLoader
                objectName: "shopAdminLoader"
                page: Pages.Shop
                // The section chosen in the sidebar before the page existed, given once the page
                // is complete; the page starts its work after that.
                document: "pages/ShopAdminPage.qml"
                property bool sectionGiven: false
                onLoaded: {
                    sideBar.setShopSection(sideBar.pendingShopSection)
                    sectionGiven = true
                }
                Binding {
                    target: shopAdminLoader.item
                    when: shopAdminLoader.sectionGiven
                    property: "active"
                    value: true
                }
            }
            LazyPage {
                id: campaignLoader
                objectName: "campaignLoader"
                page: Pages.Campaigns
                document: "pages/CampaignPage.qml"
                pageProperties: ({ activeSection: CampaignSections.entry(shell.navigation.campaignSection)
                                                  ? shell.navigation.campaignSection : "overview",
                                   reopenedWizardCampaign: shell.navigation.campaignWizardCampaign })
                Connections {
                    target: campaignLoader.item
                    ignoreUnknownSignals: true
                    function onActiveSectionChanged() {
                        shell.navigation.campaignSection = String(campaignLoader.item.activeSection) // qmllint disable type
                    }
                    function onCampaignEditorCampaignIdChanged() {
                        shell.navigation.campaignWizardCampaign = Number(campaignLoader.item.campaignEditorCampaignId) || 0 // qmllint disable type
                    }
                }
            }
            LazyPage {
                id: accountsLoader
                objectName: "accountsLoader"
                page: Pages.Accounts
                document: "pages/AccountsPage.qml"
                pageProperties: ({ confirm: shell.confirm })
            }
            LazyPage {
                id: personalInboxLoader
                objectName: "personalInboxLoader"
                page: Pages.PersonalInbox
                document: "pages/PersonalInboxPage.qml"
            }
        }

        HeavyPageOverlay {
            id: heavyPageOverlay
            objectName: "heavyPageOverlay"
            shownPage: shell.navigation.currentPage
            shopLoader: shopAdminLoader
            campaignLoader: campaignLoader
            accountsLoader: accountsLoader
            inboxLoader: personalInboxLoader
        }
    }

    DatabaseBanner {
        id: dbIntegrityBanner
        objectName: "dbIntegrityBanner"
        z: 1000
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        fileDialogs: shell.filePageDialogs
    }

    // A page built on its first visit and kept from then on. Leaving it while it is still
    // being built lets the build finish out of sight: on this Qt, a background build broken
    // off destroys controls that are only partly made, which can bring the program down. A page
    // given as a file is made from it with the properties: the shell, made at sign-in, then
    // loads none of its many types before the page is first shown.
    component LazyPage: Loader {
        // Which page this is; its place in the stack is the same value.
        required property int page
        // The page is built and stays: once shown, the loader is never turned off again.
        readonly property bool keepLoaded: status === Loader.Ready
        // The page was shown once: its build, begun then, goes on to its end.
        property bool shownOnce: false
        property url document
        property var pageProperties: ({})
        active: shell.navigation.currentPage === page || shownOnce
        asynchronous: true
        onStatusChanged: {
            if (status === Loader.Ready)
                BackgroundBuild.settle(item)
        }
        onActiveChanged: makePage()
        Component.onCompleted: makePage()

        function makePage() {
            if (!active)
                return
            shownOnce = true
            if (String(document) !== "" && status === Loader.Null)
                setSource(document, pageProperties)
        }
    }
}
