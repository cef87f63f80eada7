import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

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
    // Made when their page is first shown; null until then.
    property AdminDialogSet adminDialogs: null
    property MemberDialogSet memberDialogs: null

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

    Connections {
        target: pageStack
        function onCurrentIndexChanged() {
            if (pageStack.currentIndex === Pages.Dashboard)
                shell.dashboard.queueDashboardLoad(false)
        }
    }

    MainSidebar {
        id: sideBar
        objectName: "sideBar"
        appVersion: shell.appVersion
        operatorName: Auth && Auth.username ? String(Auth.username) : ""
        navigation: shell.navigation
        shopAdminPageRef: shopAdminLoader.item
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
                sourceComponent: Component {
                    DashboardPage {
                        dashboard: shell.dashboard
                        onNavigateRequested: page => shell.navigation.currentPage = page
                    }
                }
            }
            LazyPage {
                page: Pages.BotInfo
                asynchronous: false
                sourceComponent: Component { BotInfoPage { calls: shell.calls } }
            }
            LazyPage {
                page: Pages.ChatInfo
                asynchronous: false
                sourceComponent: Component { ChatInfoPage { calls: shell.calls } }
            }
            LazyPage {
                page: Pages.Admin
                asynchronous: false
                sourceComponent: Component {
                    AdminPage { admin: shell.admin; dialogs: shell.adminDialogs; confirm: shell.confirm }
                }
            }
            LazyPage {
                page: Pages.Advanced
                asynchronous: false
                sourceComponent: Component { AdvancedPage { confirm: shell.confirm } }
            }
            LazyPage {
                page: Pages.Members
                asynchronous: false
                sourceComponent: Component {
                    MembersPage { members: shell.members; dialogs: shell.memberDialogs; confirm: shell.confirm }
                }
            }
            LazyPage {
                page: Pages.Messages
                asynchronous: false
                sourceComponent: Component { MessagesPage { calls: shell.calls } }
            }
            LazyPage {
                page: Pages.BotEngine
                asynchronous: false
                sourceComponent: Component { BotEnginePage { starter: shell.starter; calls: shell.calls; log: shell.log } }
            }
            LazyPage {
                page: Pages.Warnings
                asynchronous: false
                sourceComponent: Component { WarningsPage {} }
            }
            LazyPage {
                page: Pages.FileManager
                asynchronous: false
                sourceComponent: Component { FileManagerPage { calls: shell.calls; dialogs: shell.filePageDialogs } }
            }
            LazyPage {
                page: Pages.Backup
                asynchronous: false
                sourceComponent: Component { BackupPage { actions: shell.backup; dialogs: shell.filePageDialogs } }
            }
            LazyPage {
                page: Pages.ApiTools
                asynchronous: false
                sourceComponent: Component { ApiToolsPage { calls: shell.calls } }
            }
            LazyPage {
                id: shopAdminLoader
                objectName: "shopAdminLoader"
                page: Pages.Shop
                // The section chosen in the sidebar before the page existed.
                sourceComponent: Component {
                    ShopAdminPage {
                        Component.onCompleted: {
                            currentSection = sideBar.pendingShopSection
                            active = true
                        }
                    }
                }
            }
            LazyPage {
                id: campaignLoader
                objectName: "campaignLoader"
                page: Pages.Campaigns
                sourceComponent: Component { CampaignPage {} }
            }
            LazyPage {
                id: accountsLoader
                objectName: "accountsLoader"
                page: Pages.Accounts
                sourceComponent: Component { AccountsPage { confirm: shell.confirm } }
            }
            LazyPage {
                id: personalInboxLoader
                objectName: "personalInboxLoader"
                page: Pages.PersonalInbox
                sourceComponent: Component { PersonalInboxPage {} }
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
    // being built discards the partly built page.
    component LazyPage: Loader {
        // Which page this is; its place in the stack is the same value.
        required property int page
        property bool keepLoaded: false
        active: shell.navigation.currentPage === page || keepLoaded
        asynchronous: true
        onStatusChanged: if (status === Loader.Ready) keepLoaded = true
    }
}
