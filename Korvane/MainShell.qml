import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// What the window holds beneath the login overlay once the operator has signed in: the sidebar,
// the page stack (each page built on its first visit and kept) and the damaged-file banner. The
// window makes it at sign-in and hands it its typed parts.
Item {
    id: shell

    // The window's hidden navigation: its current index is the page shown.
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
            if (pageStack.currentIndex === 1)
                shell.dashboard.queueDashboardLoad(false)
        }
    }

    MainSidebar {
        id: sideBar
        objectName: "sideBar"
        appVersion: shell.appVersion
        operatorName: Auth && Auth.username ? String(Auth.username) : ""
        tabBarRef: shell.navigation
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
            currentIndex: shell.navigation.currentIndex
            clip: true
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            LazyPage {
                slotIndex: 0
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
                slotIndex: 1
                sourceComponent: Component {
                    DashboardPage {
                        dashboard: shell.dashboard
                        onNavigateRequested: index => shell.navigation.currentIndex = index
                    }
                }
            }
            LazyPage {
                slotIndex: 2
                asynchronous: false
                page: "pages/BotInfoPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                slotIndex: 3
                asynchronous: false
                page: "pages/ChatInfoPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                slotIndex: 4
                asynchronous: false
                sourceComponent: Component {
                    AdminPage { admin: shell.admin; dialogs: shell.adminDialogs; confirm: shell.confirm }
                }
            }
            LazyPage {
                slotIndex: 5
                asynchronous: false
                page: "pages/AdvancedPage.qml"
                pageProperties: ({ confirm: shell.confirm })
            }
            LazyPage {
                slotIndex: 6
                asynchronous: false
                sourceComponent: Component {
                    MembersPage { members: shell.members; dialogs: shell.memberDialogs; confirm: shell.confirm }
                }
            }
            LazyPage {
                slotIndex: 7
                asynchronous: false
                page: "pages/MessagesPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                slotIndex: 8
                asynchronous: false
                page: "pages/BotEnginePage.qml"
                pageProperties: ({ starter: shell.starter, calls: shell.calls, log: shell.log })
            }
            LazyPage {
                slotIndex: 9
                asynchronous: false
                page: "pages/WarningsPage.qml"
            }
            LazyPage {
                slotIndex: 10
                asynchronous: false
                page: "pages/FileManagerPage.qml"
                pageProperties: ({ calls: shell.calls, dialogs: shell.filePageDialogs })
            }
            LazyPage {
                slotIndex: 11
                asynchronous: false
                page: "pages/BackupPage.qml"
                pageProperties: ({ actions: shell.backup, dialogs: shell.filePageDialogs })
            }
            LazyPage {
                slotIndex: 12
                asynchronous: false
                page: "pages/ApiToolsPage.qml"
                pageProperties: ({ calls: shell.calls })
            }
            LazyPage {
                id: shopAdminLoader
                objectName: "shopAdminLoader"
                slotIndex: 13
                // The section chosen in the sidebar before the page existed, given once the page
                // is complete; the page starts its work after that.
                page: "pages/ShopAdminPage.qml"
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
                slotIndex: 14
                page: "pages/CampaignPage.qml"
            }
            LazyPage {
                id: accountsLoader
                objectName: "accountsLoader"
                slotIndex: 15
                page: "pages/AccountsPage.qml"
                pageProperties: ({ confirm: shell.confirm })
            }
            LazyPage {
                id: personalInboxLoader
                objectName: "personalInboxLoader"
                slotIndex: 16
                page: "pages/PersonalInboxPage.qml"
            }
        }

        HeavyPageOverlay {
            id: heavyPageOverlay
            objectName: "heavyPageOverlay"
            shownIndex: shell.navigation.currentIndex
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
    // being built discards the partly built page. A page given as a file is made from it with
    // the properties: the shell, made at sign-in, then loads none of its many types before the
    // page is first shown.
    component LazyPage: Loader {
        property int slotIndex: 0
        property bool keepLoaded: false
        property url page
        property var pageProperties: ({})
        active: shell.navigation.currentIndex === slotIndex || keepLoaded
        asynchronous: true
        onStatusChanged: if (status === Loader.Ready) keepLoaded = true
        onActiveChanged: makePage()
        Component.onCompleted: makePage()

        function makePage() {
            if (active && String(page) !== "" && status === Loader.Null)
                setSource(page, pageProperties)
        }
    }
}
